#pragma once
// Shared internals of the RHI module: format mapping, pipeline caches and the zero resources that stand in
// for unbound shader slots.
#include "RHI.h"
#include "VulkanBackend.h"

#include <memory>
#include <optional>
#include <string>

namespace HostEngineRHI
{
// Vulkan layer format of an engine format; Unknown when the stand-in cannot create it.
vkrhi::Format ToVulkanFormat(EPixelFormat Format);

inline std::string ToStd(const FString& S)
{
    return S.ToUtf8();
}
inline FString FromStd(const std::string& S)
{
    return FString::FromUtf8(S.data(), S.size());
}

// The device, or null when it cannot be created (logged once).
std::shared_ptr<vkrhi::Device> GetDevice();

std::shared_ptr<vkrhi::ComputePipeline> GetComputePipeline(FRHIComputeShader* Shader);
std::shared_ptr<vkrhi::FullscreenPipeline> GetGraphicsPipeline(FRHIVertexShader* VS, FRHIPixelShader* PS);
// Pipeline of vertex-buffer draws with depth and several targets; null (logged) when it cannot be made.
std::shared_ptr<vkrhi::MeshPipeline> GetMeshPipeline(FRHIVertexShader* VS, FRHIPixelShader* PS,
                                                     const FRHIVertexDeclaration* Declaration,
                                                     const FRHIDepthStencilState* DepthStencil,
                                                     const FRHIRasterizerState* Rasterizer);

// Zero resources bound to slots the caller left empty (a read gives zero, as on the engine's platforms).
vkrhi::TexturePtr GetDummyTexture(vkrhi::ResourceKind Kind, vkrhi::ScalarKind TexelKind,
                                  vkrhi::Format StorageFormat);
vkrhi::BufferPtr GetDummyBuffer();

vkrhi::SamplerDesc ToSamplerDesc(const FSamplerStateInitializerRHI& Init);

// State of a command list between the calls that set it up and the draw or dispatch that uses it.
struct FCommandListState
{
    std::unique_ptr<vkrhi::CommandList> List;

    TRefCountPtr<FRHIComputeShader> ComputeShader;
    TRefCountPtr<FRHIVertexShader> VertexShader;
    TRefCountPtr<FRHIPixelShader> PixelShader;
    TRefCountPtr<FRHIBlendState> BlendState;
    TRefCountPtr<FRHIRasterizerState> RasterizerState;
    TRefCountPtr<FRHIDepthStencilState> DepthStencilState;
    EPrimitiveType PrimitiveType = PT_TriangleList;
    TArray<FRHIBatchedShaderParameters::FEntry> PendingParameters;

    bool bInRenderPass = false;
    FString RenderPassName;
    TRefCountPtr<FRHITexture> RenderPassTarget;
    // Every colour target of the pass (RenderPassTarget is the first) with its pending clear, and the depth
    // target; draws that need more than the full-screen path use them.
    TArray<TRefCountPtr<FRHITexture>> RenderPassTargets;
    TArray<uint8> PendingTargetClears;
    TRefCountPtr<FRHITexture> DepthTarget;
    bool bPendingDepthClear = false;
    TRefCountPtr<FRHIVertexDeclaration> VertexDeclaration;
    struct FStream
    {
        TRefCountPtr<FRHIBuffer> Buffer;
        uint32 Offset = 0;
    };
    TArray<FStream> Streams;
    ERenderTargetActions RenderPassAction = ERenderTargetActions::DontLoad_DontStore;
    bool bPendingClear = false;
    std::optional<vkrhi::Rect> Viewport;

    vkrhi::CommandList& GetList();
    // Drops the command buffer and every reference the state holds.
    void Reset();
};
} // namespace HostEngineRHI
