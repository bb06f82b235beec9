#pragma once
// Command lists. The immediate list records into a Vulkan command buffer and submits at the end of every
// render command (and before any CPU read-back), so work runs in the order it was recorded.
#include "RHIResources.h"
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

struct FRHITransitionInfo
{
    enum class EType : uint8
    {
        Unknown,
        Texture,
        Buffer,
        UAV,
        SRV,
    };
    EType Type = EType::Unknown;
    FRHITexture* Texture = nullptr;
    FRHIBuffer* Buffer = nullptr;
    FRHIUnorderedAccessView* UAV = nullptr;
    FRHIShaderResourceView* SRV = nullptr;
    ERHIAccess AccessBefore = ERHIAccess::Unknown;
    ERHIAccess AccessAfter = ERHIAccess::Unknown;

    FRHITransitionInfo() = default;
    FRHITransitionInfo(FRHITexture* In, ERHIAccess Before, ERHIAccess After)
        : Type(EType::Texture), Texture(In), AccessBefore(Before), AccessAfter(After)
    {
    }
    FRHITransitionInfo(FRHIBuffer* In, ERHIAccess Before, ERHIAccess After)
        : Type(EType::Buffer), Buffer(In), AccessBefore(Before), AccessAfter(After)
    {
    }
    FRHITransitionInfo(FRHIUnorderedAccessView* In, ERHIAccess Before, ERHIAccess After)
        : Type(EType::UAV), UAV(In), AccessBefore(Before), AccessAfter(After)
    {
    }
    FRHITransitionInfo(FRHIShaderResourceView* In, ERHIAccess Before, ERHIAccess After)
        : Type(EType::SRV), SRV(In), AccessBefore(Before), AccessAfter(After)
    {
    }
    // The texture the transition is about (directly or through a view), or null.
    FRHITexture* GetTexture() const;
};

struct FRHICopyTextureInfo
{
    // Zero size means the whole source mip.
    FIntVector Size = FIntVector(0, 0, 0);
    FIntVector SourcePosition = FIntVector(0, 0, 0);
    FIntVector DestPosition = FIntVector(0, 0, 0);
    uint32 SourceSliceIndex = 0;
    uint32 DestSliceIndex = 0;
    uint32 NumSlices = 1;
    uint32 SourceMipIndex = 0;
    uint32 DestMipIndex = 0;
    uint32 NumMips = 1;
};

struct FRHIRenderPassInfo
{
    struct FColorEntry
    {
        FRHITexture* RenderTarget = nullptr;
        FRHITexture* ResolveTarget = nullptr;
        int32 ArraySlice = -1;
        uint8 MipIndex = 0;
        ERenderTargetActions Action = ERenderTargetActions::DontLoad_DontStore;
    };
    FColorEntry ColorRenderTargets[8];

    FRHIRenderPassInfo() = default;
    FRHIRenderPassInfo(FRHITexture* ColorRT, ERenderTargetActions ColorAction,
                       FRHITexture* ResolveRT = nullptr, uint8 InMipIndex = 0, int32 InArraySlice = -1)
    {
        ColorRenderTargets[0].RenderTarget = ColorRT;
        ColorRenderTargets[0].ResolveTarget = ResolveRT;
        ColorRenderTargets[0].Action = ColorAction;
        ColorRenderTargets[0].MipIndex = InMipIndex;
        ColorRenderTargets[0].ArraySlice = InArraySlice;
    }
    int32 GetNumColorRenderTargets() const;
};

// Shader parameters gathered by HLSL name before they are handed to a shader. Names the shader does not
// declare are ignored when the parameters are applied, so optional parameters need no special casing.
class FRHIBatchedShaderParameters
{
public:
    struct FEntry
    {
        FString Name;
        FRHIShaderParameterInfo::EKind Kind = FRHIShaderParameterInfo::EKind::Value;
        TArray<uint8> Bytes;
        TRefCountPtr<FRHITexture> Texture;
        TRefCountPtr<FRHIShaderResourceView> SRV;
        TRefCountPtr<FRHIUnorderedAccessView> UAV;
        TRefCountPtr<FRHISamplerState> Sampler;
        // May name a parameter the shader does not use (see SetAllowUnused).
        bool bAllowUnused = false;
    };

    void SetShaderParameter(const FString& Name, const void* Data, uint32 NumBytes);
    template <typename T> void SetValue(const FString& Name, const T& Value)
    {
        SetShaderParameter(Name, &Value, sizeof(T));
    }
    void SetShaderTexture(const FString& Name, FRHITexture* Texture);
    void SetShaderResourceViewParameter(const FString& Name, FRHIShaderResourceView* SRV);
    void SetUAVParameter(const FString& Name, FRHIUnorderedAccessView* UAV);
    void SetShaderSampler(const FString& Name, FRHISamplerState* Sampler);

    // Entries set while this is on may name parameters the shader does not use: parameter structs and
    // material parameters are shared by shaders that each read only some of them. Any other name the shader
    // does not declare is a misspelling and is logged as an error when the parameters are applied.
    void SetAllowUnused(bool bInAllowUnused) { bAllowUnused = bInAllowUnused; }

    const TArray<FEntry>& GetEntries() const { return Entries; }
    bool HasParameters() const { return !Entries.IsEmpty(); }
    void Reset() { Entries.Reset(); }

private:
    FEntry& FindOrAdd(const FString& Name);
    TArray<FEntry> Entries;
    bool bAllowUnused = false;
};

namespace HostEngineRHI
{
struct FCommandListState;
}

// What a command list did, for tests that check the calls a pass made. Recording is off unless a test turns
// it on (FRHICommandRecorder).
struct FRHICommandRecord
{
    enum class EType : uint8
    {
        Transition,
        CopyTexture,
        BeginRenderPass,
        EndRenderPass,
        Draw,
        Dispatch,
        ClearUAV,
        CreateBuffer,
        CreateTexture,
        CreateUAV,
        CreateSRV,
    };
    EType Type = EType::Transition;
    FString Name;                            // pass / buffer / texture name, or the shader entry point
    FString PixelShaderEntry;                // draws
    FIntVector Groups = FIntVector(0, 0, 0); // dispatches
    FIntRect Viewport;                       // draws
    TArray<FRHITransitionInfo> Transitions;  // one batch
    TArray<FString> BoundParameters;         // names the shader declares and that were set
    TArray<uint8> Contents;                  // buffers: bytes written at their first unlock
    const void* Resource = nullptr;          // the texture / buffer / view concerned
    uint64 Size = 0;                         // buffers: bytes
    ERenderTargetActions Action = ERenderTargetActions::DontLoad_DontStore;
};

class FRHICommandRecorder
{
public:
    // Starts a fresh record; nested recorders are not supported.
    FRHICommandRecorder();
    ~FRHICommandRecorder();
    FRHICommandRecorder(const FRHICommandRecorder&) = delete;
    FRHICommandRecorder& operator=(const FRHICommandRecorder&) = delete;

    TArray<FRHICommandRecord> GetRecords() const;
    TArray<FRHICommandRecord> GetRecords(FRHICommandRecord::EType Type) const;

    // Used by the RHI.
    static bool IsRecording();
    static void Add(FRHICommandRecord Record);
    static void SetBufferContents(const void* Buffer, const uint8* Data, uint64 Size);
};

enum class EImmediateFlushType
{
    WaitForOutstandingTasksOnly,
    DispatchToRHIThread,
    WaitForDispatchToRHIThread,
    FlushRHIThread,
    FlushRHIThreadFlushResources,
};

class FRHIComputeCommandList
{
public:
    FRHIComputeCommandList();
    virtual ~FRHIComputeCommandList();
    FRHIComputeCommandList(const FRHIComputeCommandList&) = delete;
    FRHIComputeCommandList& operator=(const FRHIComputeCommandList&) = delete;

    // Transitions are recorded (and checked against the texture's capabilities); the Vulkan layer places the
    // barriers each operation needs by itself.
    void Transition(const FRHITransitionInfo& Info) { Transition({Info}); }
    void Transition(std::initializer_list<FRHITransitionInfo> Infos);
    void Transition(const TArray<FRHITransitionInfo>& Infos);

    void SetComputeShader(FRHIComputeShader* Shader);
    void SetComputePipelineState(FRHIComputeShader* Shader) { SetComputeShader(Shader); }
    void DispatchComputeShader(uint32 GroupsX, uint32 GroupsY, uint32 GroupsZ);

    FRHIBatchedShaderParameters& GetScratchShaderParameters()
    {
        Scratch.Reset();
        return Scratch;
    }
    // Parameters for the shader bound next (or already bound): applied at the next dispatch or draw.
    void SetBatchedShaderParameters(FRHIShader* Shader, FRHIBatchedShaderParameters& Parameters);
    void SetShaderParameter(FRHIShader* Shader, const FString& Name, const void* Data, uint32 NumBytes);
    void SetShaderTexture(FRHIShader* Shader, const FString& Name, FRHITexture* Texture);
    void SetShaderSampler(FRHIShader* Shader, const FString& Name, FRHISamplerState* Sampler);
    void SetShaderResourceViewParameter(FRHIShader* Shader, const FString& Name, FRHIShaderResourceView* SRV);
    void SetUAVParameter(FRHIShader* Shader, const FString& Name, FRHIUnorderedAccessView* UAV);

    void ClearUAVFloat(FRHIUnorderedAccessView* UAV, const FVector4f& Values);

    // Submits what was recorded and waits for the GPU.
    void ImmediateFlush(EImmediateFlushType Type = EImmediateFlushType::FlushRHIThread);
    void SubmitCommandsHint() { ImmediateFlush(); }
    bool IsImmediate() const { return true; }

    HostEngineRHI::FCommandListState& GetState() { return *State; }

protected:
    std::unique_ptr<HostEngineRHI::FCommandListState> State;
    FRHIBatchedShaderParameters Scratch;
};

class FRHICommandList : public FRHIComputeCommandList
{
public:
    void CopyTexture(FRHITexture* Source, FRHITexture* Dest, const FRHICopyTextureInfo& Info);

    void BeginRenderPass(const FRHIRenderPassInfo& Info, const TCHAR* Name);
    void EndRenderPass();
    bool IsInsideRenderPass() const;
    // Fills the render-target formats of a pipeline description from the current render pass.
    void ApplyCachedRenderTargets(FGraphicsPipelineStateInitializer& Init) const;
    void SetViewport(float MinX, float MinY, float MinZ, float MaxX, float MaxY, float MaxZ);
    void SetScissorRect(bool bEnable, uint32 MinX, uint32 MinY, uint32 MaxX, uint32 MaxY);
    // Prefer the free function SetGraphicsPipelineState (PipelineStateCache.h).
    void SetGraphicsPipelineStateDirect(const FGraphicsPipelineStateInitializer& Init, uint32 StencilRef);
    void SetStencilRef(uint32) {}
    // Draws with the bound pipeline, without vertex buffers: the vertex shader works from the vertex index.
    // Only full-screen-triangle style draws are supported (3 vertices per primitive, triangle list).
    void DrawPrimitive(uint32 BaseVertexIndex, uint32 NumPrimitives, uint32 NumInstances);

    // Buffers are host visible: a lock hands out the mapped memory, the unlock makes the bytes visible to the
    // next GPU work.
    void* LockBuffer(FRHIBuffer* Buffer, uint32 Offset, uint32 SizeRHI, EResourceLockMode LockMode);
    void UnlockBuffer(FRHIBuffer* Buffer);

    TRefCountPtr<FRHIBuffer> CreateBuffer(uint32 Size, EBufferUsageFlags Usage, uint32 Stride,
                                          ERHIAccess InitialState, struct FRHIResourceCreateInfo& CreateInfo);
    TRefCountPtr<FRHIBuffer> CreateVertexBuffer(uint32 Size, EBufferUsageFlags Usage,
                                                struct FRHIResourceCreateInfo& CreateInfo);
    TRefCountPtr<FRHIBuffer> CreateStructuredBuffer(uint32 Stride, uint32 Size, EBufferUsageFlags Usage,
                                                    struct FRHIResourceCreateInfo& CreateInfo);
    TRefCountPtr<FRHIShaderResourceView> CreateShaderResourceView(FRHIBuffer* Buffer, uint32 Stride,
                                                                  uint8 Format);
    TRefCountPtr<FRHIShaderResourceView> CreateShaderResourceView(FRHITexture* Texture, uint8 MipLevel = 0);
    TRefCountPtr<FRHIUnorderedAccessView> CreateUnorderedAccessView(FRHITexture* Texture,
                                                                    uint32 MipLevel = 0);
};

class FRHICommandListImmediate : public FRHICommandList
{
public:
    static FRHICommandListImmediate& Get();
};

class FRHICommandListExecutor
{
public:
    static FRHICommandListImmediate& GetImmediateCommandList() { return FRHICommandListImmediate::Get(); }
};
