#pragma once
// A minimal render graph: resources are real from the start, passes run in the order they were added when
// Execute() is called. Raster passes get their render pass from the parameter struct's
// RENDER_TARGET_BINDING_SLOTS. Textures and buffers the graph creates come from GRenderTargetPool and go
// back to it when the graph is destroyed (extracted textures when their last holder lets go); a created
// texture's contents are undefined until a pass writes them, as on the GPU.
#include "RenderGraphResources.h"
#include "ShaderParameterMacros.h"
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class FRDGBuilder
{
public:
    explicit FRDGBuilder(FRHICommandListImmediate& InRHICmdList, FRDGEventName InName = FRDGEventName(),
                         ERDGBuilderFlags Flags = ERDGBuilderFlags::None);
    ~FRDGBuilder();
    FRDGBuilder(const FRDGBuilder&) = delete;
    FRDGBuilder& operator=(const FRDGBuilder&) = delete;

    // Null when the pooled target (or its texture) is null. Registering the same texture twice returns the
    // first registration.
    FRDGTextureRef RegisterExternalTexture(const TRefCountPtr<IPooledRenderTarget>& ExternalPooledTexture,
                                           const TCHAR* NameIfNotRegistered = nullptr,
                                           ERDGTextureFlags Flags = ERDGTextureFlags::None);
    FRDGTextureRef RegisterExternalTexture(FRHITexture* Texture, const TCHAR* Name);
    FRDGTextureRef FindExternalTexture(FRHITexture* Texture) const;
    FRDGBufferRef RegisterExternalBuffer(FRHIBuffer* Buffer, const TCHAR* Name);

    FRDGTextureRef CreateTexture(const FRDGTextureDesc& Desc, const TCHAR* Name,
                                 ERDGTextureFlags Flags = ERDGTextureFlags::None);
    FRDGBufferRef CreateBuffer(const FRDGBufferDesc& Desc, const TCHAR* Name);
    FRDGTextureSRVRef CreateSRV(const FRDGTextureSRVDesc& Desc);
    FRDGBufferSRVRef CreateSRV(const FRDGBufferSRVDesc& Desc);
    FRDGBufferSRVRef CreateSRV(FRDGBufferRef Buffer, EPixelFormat Format = PF_Unknown)
    {
        return CreateSRV(FRDGBufferSRVDesc(Buffer, Format));
    }
    FRDGTextureUAVRef CreateUAV(const FRDGTextureUAVDesc& Desc);
    FRDGTextureUAVRef CreateUAV(FRDGTextureRef Texture) { return CreateUAV(FRDGTextureUAVDesc(Texture)); }

    // Copies the bytes into the buffer before any pass runs.
    void QueueBufferUpload(FRDGBufferRef Buffer, const void* InitialData, uint64 InitialDataSize,
                           ERDGInitialDataFlags Flags = ERDGInitialDataFlags::None);

    // Memory owned by the graph until it is destroyed.
    template <typename ParameterStructType> ParameterStructType* AllocParameters()
    {
        return AllocObject<ParameterStructType>();
    }
    template <typename T, typename... Args> T* AllocObject(Args&&... A)
    {
        auto Holder = std::make_shared<T>(std::forward<Args>(A)...);
        T* Raw = Holder.get();
        Allocations.push_back(std::move(Holder));
        return Raw;
    }

    template <typename ParameterStructType, typename ExecuteLambdaType>
    void AddPass(FRDGEventName&& Name, const ParameterStructType* ParameterStruct, ERDGPassFlags Flags,
                 ExecuteLambdaType&& ExecuteLambda)
    {
        const FShaderParametersMetadata* Metadata = nullptr;
        if constexpr (requires { ParameterStructType::GetStructMetadata(); })
        {
            Metadata = ParameterStructType::GetStructMetadata();
        }
        AddPassInternal(std::move(Name), Metadata, ParameterStruct, Flags,
                        WrapLambda(std::forward<ExecuteLambdaType>(ExecuteLambda)));
    }
    // Pass without parameters.
    template <typename ExecuteLambdaType>
    void AddPass(FRDGEventName&& Name, ERDGPassFlags Flags, ExecuteLambdaType&& ExecuteLambda)
    {
        AddPassInternal(std::move(Name), nullptr, nullptr, Flags,
                        WrapLambda(std::forward<ExecuteLambdaType>(ExecuteLambda)));
    }

    // Extracted textures are written when Execute() runs.
    void QueueTextureExtraction(FRDGTextureRef Texture, TRefCountPtr<IPooledRenderTarget>* OutPooledTexture);

    // Runs the passes in order. The builder can take more passes afterwards and run them with another
    // Execute().
    void Execute();

    // Passes and texture extractions queued and not yet run: a caller can tell whether others added work.
    int32 GetNumPendingWork() const { return int32(Passes.size() + Extractions.size()); }

    // Names of the passes run so far, in order (for tests).
    const TArray<FString>& GetExecutedPassNames() const { return ExecutedPasses; }

    FRHICommandListImmediate& RHICmdList;

private:
    using FPassLambda = std::function<void(FRHICommandListImmediate&)>;
    template <typename LambdaType> static FPassLambda WrapLambda(LambdaType&& Lambda)
    {
        auto Holder = std::make_shared<std::decay_t<LambdaType>>(std::forward<LambdaType>(Lambda));
        return [Holder](FRHICommandListImmediate& RHICmdList) { (*Holder)(RHICmdList); };
    }
    void AddPassInternal(FRDGEventName&& Name, const FShaderParametersMetadata* Metadata,
                         const void* Parameters, ERDGPassFlags Flags, FPassLambda&& Lambda);

    struct FPass
    {
        FString Name;
        const FShaderParametersMetadata* Metadata;
        const void* Parameters;
        ERDGPassFlags Flags;
        FPassLambda Lambda;
    };
    struct FUpload
    {
        FRDGBufferRef Buffer;
        TArray<uint8> Data;
    };
    struct FExtraction
    {
        FRDGTextureRef Texture;
        TRefCountPtr<IPooledRenderTarget>* Out;
    };

    FString Name;
    std::vector<FPass> Passes;
    std::vector<FUpload> Uploads;
    std::vector<FExtraction> Extractions;
    std::deque<std::unique_ptr<FRDGResource>> Resources;
    std::vector<std::shared_ptr<void>> Allocations;
    TArray<FString> ExecutedPasses;
};
using FRDGPassRef = void*;
