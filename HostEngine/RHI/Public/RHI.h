#pragma once
// RHI entry points: resource creation, capabilities and memory statistics, shader compilation and CPU
// read-back. The device is Vulkan (lavapipe on machines without a GPU), created on first use.
#include "RHICommandList.h"
#include "RHIResources.h"
#include "RHIStaticStates.h"
#include <functional>

DECLARE_LOG_CATEGORY_EXTERN(LogRHI, Log, All);
// Errors of parameter binding at a dispatch or draw: a name the shader does not declare, or a resource or
// value the shader declares that nothing set. Test runs fail on any of them.
DECLARE_LOG_CATEGORY_EXTERN(LogRHIBinding, Log, All);

// Feature level and shader platform in use. Tests may lower GMaxRHIFeatureLevel to make SM5-only shaders
// disappear from the global shader map.
extern ERHIFeatureLevel::Type GMaxRHIFeatureLevel;
extern EShaderPlatform GMaxRHIShaderPlatform;

// Largest 2D texture side. Defaults to what the device reports (read when the device starts); tests override
// it.
extern int32 GMaxTextureDimensions;
// A second, tighter limit on texture sides, in force when GRHIGlobals-style flag below is set.
extern int32 GMaxTextureDimensionsTighterLimit;
extern bool GRHIHasTighterTextureDimensionLimit;

struct FTextureMemoryStats
{
    // Dedicated video memory in bytes (the device's device-local heap, or the test override); 0 or less means
    // unknown.
    int64 DedicatedVideoMemory = 0;
    int64 DedicatedSystemMemory = 0;
    int64 SharedSystemMemory = 0;
    int64 TotalGraphicsMemory = 0;
    // Bytes of live textures created through the RHI.
    int64 StreamingMemorySize = 0;
    int64 NonStreamingMemorySize = 0;
    bool AreHardwareStatsValid() const { return DedicatedVideoMemory > 0; }
};
void RHIGetTextureMemoryStats(FTextureMemoryStats& OutStats);

// Test overrides of the capabilities above. Reset restores the device's values.
namespace RHITestHooks
{
void SetDedicatedVideoMemory(int64 Bytes);
void SetMaxTextureDimensions(int32 MaxDimension, int32 TighterLimit = 0, bool bTighterLimitInForce = false);
void ResetCapabilities();
} // namespace RHITestHooks

// Live GPU memory of RHI resources (what really is allocated, freed when the last reference goes), and the
// device memory blocks those resources are placed in (empty blocks are kept a while for reuse).
struct FRHIMemoryCounters
{
    uint64 TextureBytes = 0;
    uint64 BufferBytes = 0;
    uint32 NumTextures = 0;
    uint32 NumBuffers = 0;
    uint64 BlockBytes = 0;
    uint32 NumBlocks = 0;
};
FRHIMemoryCounters RHIGetMemoryCounters();
// End of a frame's render work (render thread): device memory blocks that have stayed empty for a while are
// given back, so that the memory of a passing peak is not held for the rest of the run.
void RHIEndFrame();

// Device description, for logs.
FString RHIGetAdapterName();
// Creates the device when needed; false when no Vulkan device can be made (the reason is logged).
bool RHIInit();
// Submits outstanding work and lets go of every Vulkan object the RHI keeps (pipelines, the immediate command
// list, zero resources), then of the device itself, which goes once the last resource is released. Runs at
// process exit by itself; the render thread must be stopped first.
void RHIExit();

struct FRHIResourceCreateInfo
{
    const TCHAR* DebugName = nullptr;
    FClearValueBinding ClearValueBinding;
    FRHIResourceCreateInfo() = default;
    explicit FRHIResourceCreateInfo(const TCHAR* InDebugName) : DebugName(InDebugName) {}
    explicit FRHIResourceCreateInfo(const FClearValueBinding& InClear) : ClearValueBinding(InClear) {}
    FRHIResourceCreateInfo(const TCHAR* InDebugName, const FClearValueBinding& InClear)
        : DebugName(InDebugName), ClearValueBinding(InClear)
    {
    }
};

class FRHITextureCreateDesc
{
public:
    static FRHITextureCreateDesc Create2D(const TCHAR* InDebugName)
    {
        FRHITextureCreateDesc D;
        D.DebugName = InDebugName ? FString(InDebugName) : FString();
        return D;
    }
    static FRHITextureCreateDesc Create2D(const TCHAR* InDebugName, int32 SizeX, int32 SizeY,
                                          EPixelFormat Format)
    {
        return Create2D(InDebugName).SetExtent(SizeX, SizeY).SetFormat(Format);
    }
    FRHITextureCreateDesc& SetExtent(int32 X, int32 Y)
    {
        Desc.Extent = FIntPoint(X, Y);
        return *this;
    }
    FRHITextureCreateDesc& SetExtent(const FIntPoint& E)
    {
        Desc.Extent = E;
        return *this;
    }
    FRHITextureCreateDesc& SetFormat(EPixelFormat F)
    {
        Desc.Format = F;
        return *this;
    }
    FRHITextureCreateDesc& SetFlags(ETextureCreateFlags F)
    {
        Desc.Flags = F;
        return *this;
    }
    FRHITextureCreateDesc& AddFlags(ETextureCreateFlags F)
    {
        Desc.Flags |= F;
        return *this;
    }
    FRHITextureCreateDesc& SetClearValue(const FClearValueBinding& C)
    {
        Desc.ClearValue = C;
        return *this;
    }
    FRHITextureCreateDesc& SetNumMips(uint8 N)
    {
        Desc.NumMips = N;
        return *this;
    }
    FRHITextureCreateDesc& SetNumSamples(uint8 N)
    {
        Desc.NumSamples = N;
        return *this;
    }
    FRHITextureCreateDesc& SetInitialState(ERHIAccess A)
    {
        InitialState = A;
        return *this;
    }
    FRHITextureCreateDesc& SetDebugName(const TCHAR* N)
    {
        DebugName = N ? FString(N) : FString();
        return *this;
    }

    FRHITextureDesc Desc;
    FString DebugName;
    ERHIAccess InitialState = ERHIAccess::Unknown;
};

// Textures: one mip and one sample are supported. Returns null (and logs) when the format or size cannot be
// created.
TRefCountPtr<FRHITexture> RHICreateTexture(const FRHITextureCreateDesc& Desc);
TRefCountPtr<FRHITexture> RHICreateTexture2D(uint32 SizeX, uint32 SizeY, uint8 Format, uint32 NumMips,
                                             uint32 NumSamples, ETextureCreateFlags Flags,
                                             const FRHIResourceCreateInfo& CreateInfo);

// Buffers are read in shaders as StructuredBuffer<T> (T = float, int or uint for the typed 4-byte views).
// A size of 0 makes a minimal 4-byte buffer, so views of empty arrays stay valid.
TRefCountPtr<FRHIBuffer> RHICreateBuffer(uint32 Size, EBufferUsageFlags Usage, uint32 Stride,
                                         ERHIAccess InitialState, FRHIResourceCreateInfo& CreateInfo);
TRefCountPtr<FRHIBuffer> RHICreateVertexBuffer(uint32 Size, EBufferUsageFlags Usage,
                                               FRHIResourceCreateInfo& CreateInfo);
TRefCountPtr<FRHIBuffer> RHICreateStructuredBuffer(uint32 Stride, uint32 Size, EBufferUsageFlags Usage,
                                                   FRHIResourceCreateInfo& CreateInfo);
// Indices of Stride bytes (2 or 4).
TRefCountPtr<FRHIBuffer> RHICreateIndexBuffer(uint32 Stride, uint32 Size, EBufferUsageFlags Usage,
                                              FRHIResourceCreateInfo& CreateInfo);
TRefCountPtr<FRHIVertexDeclaration> RHICreateVertexDeclaration(const FVertexDeclarationElementList& Elements);
void* RHILockBuffer(FRHIBuffer* Buffer, uint32 Offset, uint32 Size, EResourceLockMode LockMode);
void RHIUnlockBuffer(FRHIBuffer* Buffer);

// A typed view of a buffer (Stride 4 with PF_R32_FLOAT, PF_R32_SINT or PF_R32_UINT), or of a texture.
TRefCountPtr<FRHIShaderResourceView> RHICreateShaderResourceView(FRHIBuffer* Buffer, uint32 Stride,
                                                                 uint8 Format);
TRefCountPtr<FRHIShaderResourceView> RHICreateShaderResourceView(FRHITexture* Texture, uint8 MipLevel = 0);
// Fails (null, logged) when the texture was not made with TexCreate_UAV, the mip does not exist, or the
// test hook below asks for it.
TRefCountPtr<FRHIUnorderedAccessView> RHICreateUnorderedAccessView(FRHITexture* Texture, uint32 MipLevel = 0);
TRefCountPtr<FRHIUnorderedAccessView> RHICreateUnorderedAccessView(FRHIBuffer* Buffer);
namespace RHITestHooks
{
// The next N unordered-access-view creations fail.
void FailNextUAVCreations(int32 Count);
} // namespace RHITestHooks

TRefCountPtr<FRHISamplerState> RHICreateSamplerState(const FSamplerStateInitializerRHI& Init);

// Shader compilation (HLSL through glslang). The resolver answers #include requests; RenderCore supplies one
// that knows the virtual shader directories.
struct FRHIShaderCompileInput
{
    FString SourceText;
    FString SourceName; // shown in errors, and the includer of top-level #includes
    FString EntryPoint;
    EShaderFrequency Frequency = SF_Compute;
    TArray<TPair<FString, FString>> Defines;
    std::function<bool(const FString& Requested, const FString& Includer, FString& OutText,
                       FString& OutResolvedName)>
        Resolver;
};
// Null on failure, with the compiler's messages in OutErrors.
TRefCountPtr<FRHIShader> RHICompileShader(const FRHIShaderCompileInput& Input, FString& OutErrors);

// CPU read-back, for tests and tools. Render thread (or inline) only: submits outstanding work first.
// Pixels are converted to linear floats (8-bit formats as unorm) row by row, top row first.
bool RHIReadTexturePixels(FRHICommandListImmediate& RHICmdList, FRHITexture* Texture,
                          TArray<FLinearColor>& OutPixels, FIntRect Rect = FIntRect());
// The raw texels, tightly packed.
bool RHIReadTextureBytes(FRHICommandListImmediate& RHICmdList, FRHITexture* Texture, TArray<uint8>& OutBytes);
// Replaces the texels of a texture (tightly packed, the texture's format).
bool RHIUpdateTexture(FRHICommandListImmediate& RHICmdList, FRHITexture* Texture, const void* Data,
                      uint64 NumBytes);

// Half-float helpers for tests that build or check RGBA16F data.
uint16 FloatToHalf(float Value);
float HalfToFloat(uint16 Value);
