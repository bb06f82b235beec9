/*
 * Implements the engine's rendering hardware interface on a Vulkan layer (vkrhi). It finds the
 * device lazily, maps engine formats, render states and shader stages to the layer's, creates
 * textures, buffers, views and shaders after checking their arguments, and converts half floats.
 * Most creating calls go through GetDevice; its first success registers RHIExit to run at exit and
 * reads the device's limits. Pipelines and placeholder resources live in mutex-guarded caches
 * shared by all callers, which RHIExit clears before the device shuts down. While
 * FRHICommandRecorder is recording, creations and buffer unlocks are also reported to it, and
 * RHITestHooks can override memory size, texture limits and UAV creation.
 */
#include "RHI.h"
#include "RHIPrivate.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

DEFINE_LOG_CATEGORY(LogRHI);
DEFINE_LOG_CATEGORY(LogRHIBinding);

// These are defaults until a device is found. GetDevice then replaces GMaxTextureDimensions with
// the device's 2D limit unless a test hook has set it; the tighter-limit pair changes only through
// RHITestHooks.
ERHIFeatureLevel::Type GMaxRHIFeatureLevel = ERHIFeatureLevel::SM5;
EShaderPlatform GMaxRHIShaderPlatform = SP_VULKAN_SM5;
int32 GMaxTextureDimensions = 16384;
int32 GMaxTextureDimensionsTighterLimit = 0;
bool GRHIHasTighterTextureDimensionLimit = false;

namespace
{
// GDeviceMutex guards the two flags below. GDeviceTried turns true on the first successful device
// lookup, and GDeviceFailed on any failed one, so a failure is logged only once.
std::mutex GDeviceMutex;
bool GDeviceTried = false;
bool GDeviceFailed = false;
// Test-hook state, kept in atomics so that setting and reading it needs no lock.
std::atomic<bool> GMaxDimensionOverridden{false};
std::atomic<bool> GVideoMemoryOverridden{false};
std::atomic<int64> GVideoMemoryOverride{0};
std::atomic<int32> GFailUAVCreations{0};

// GPipelineMutex guards all three pipeline caches. Compute and fullscreen pipelines are keyed by
// the compiled shaders' addresses, and mesh pipelines by a text key built in GetMeshPipeline.
std::mutex GPipelineMutex;
std::map<const vkrhi::CompiledShader*, std::shared_ptr<vkrhi::ComputePipeline>> GComputePipelines;
std::map<std::pair<const vkrhi::CompiledShader*, const vkrhi::CompiledShader*>,
         std::shared_ptr<vkrhi::FullscreenPipeline>>
    GGraphicsPipelines;
std::map<std::string, std::shared_ptr<vkrhi::MeshPipeline>> GMeshPipelines;

// GDummyMutex guards the placeholder textures, keyed by (resource kind, pixel format), and the
// single placeholder buffer.
std::mutex GDummyMutex;
std::map<std::pair<int, int>, vkrhi::TexturePtr> GDummyTextures;
vkrhi::BufferPtr GDummyBuffer;
} // namespace

EShaderPlatform GetFeatureLevelShaderPlatform(ERHIFeatureLevel::Type FeatureLevel)
{
    // Both ES levels map to the ES3_1 platform. Every level other than SM6 and the two ES ones
    // gets SM5.
    switch (FeatureLevel)
    {
    case ERHIFeatureLevel::ES3_1:
    case ERHIFeatureLevel::ES2_REMOVED:
        return SP_VULKAN_ES3_1;
    case ERHIFeatureLevel::SM6:
        return SP_VULKAN_SM6;
    default:
        return SP_VULKAN_SM5;
    }
}

ERHIFeatureLevel::Type GetMaxSupportedFeatureLevel(EShaderPlatform Platform)
{
    // Inverse of the mapping above for the Vulkan platforms; any other platform counts as SM5.
    switch (Platform)
    {
    case SP_VULKAN_ES3_1:
        return ERHIFeatureLevel::ES3_1;
    case SP_VULKAN_SM6:
        return ERHIFeatureLevel::SM6;
    default:
        return ERHIFeatureLevel::SM5;
    }
}

bool IsFeatureLevelSupported(EShaderPlatform Platform, ERHIFeatureLevel::Type FeatureLevel)
{
    // Compares the enum values as numbers, so it relies on higher feature levels having larger
    // values.
    return GetMaxSupportedFeatureLevel(Platform) >= FeatureLevel;
}

ERenderTargetLoadAction GetDepthLoadAction(EDepthStencilTargetActions Actions)
{
    // Only the clear and load variants choose a load action; any other value gives ENoAction.
    switch (Actions)
    {
    case EDepthStencilTargetActions::ClearDepthStencil_StoreDepthStencil:
    case EDepthStencilTargetActions::ClearDepthStencil_DontStoreDepthStencil:
        return ERenderTargetLoadAction::EClear;
    case EDepthStencilTargetActions::LoadDepthStencil_StoreDepthStencil:
    case EDepthStencilTargetActions::LoadDepthStencil_DontStoreDepthStencil:
        return ERenderTargetLoadAction::ELoad;
    default:
        return ERenderTargetLoadAction::ENoAction;
    }
}

ERenderTargetLoadAction GetLoadAction(ERenderTargetActions Actions)
{
    switch (Actions)
    {
    case ERenderTargetActions::Clear_Store:
    case ERenderTargetActions::Clear_DontStore:
        return ERenderTargetLoadAction::EClear;
    case ERenderTargetActions::Load_Store:
    case ERenderTargetActions::Load_DontStore:
        return ERenderTargetLoadAction::ELoad;
    default:
        return ERenderTargetLoadAction::ENoAction;
    }
}

ERenderTargetStoreAction GetStoreAction(ERenderTargetActions Actions)
{
    // Only the three store variants keep the result. Every other action, including the DontStore
    // ones, gives ENoAction.
    switch (Actions)
    {
    case ERenderTargetActions::DontLoad_Store:
    case ERenderTargetActions::Clear_Store:
    case ERenderTargetActions::Load_Store:
        return ERenderTargetStoreAction::EStore;
    default:
        return ERenderTargetStoreAction::ENoAction;
    }
}

namespace HostEngineRHI
{
vkrhi::Format ToVulkanFormat(EPixelFormat Format)
{
    switch (Format)
    {
    case PF_A32B32G32R32F:
        return vkrhi::Format::RGBA32F;
    // 8-bit colour: stored in RGBA order whatever the engine format's channel order.
    case PF_B8G8R8A8:
    case PF_R8G8B8A8:
    case PF_A8R8G8B8:
        return vkrhi::Format::RGBA8_UNORM;
    // Formats without a Vulkan-layer equivalent are widened to half-float RGBA.
    case PF_FloatRGB:
    case PF_FloatRGBA:
    case PF_FloatR11G11B10:
        return vkrhi::Format::RGBA16F;
    // Depth formats map to single-channel float colour here. RHICreateTexture uses D32F instead
    // when the texture is a depth target.
    case PF_R32_FLOAT:
    case PF_DepthStencil:
    case PF_ShadowDepth:
        return vkrhi::Format::R32F;
    case PF_R32_UINT:
        return vkrhi::Format::R32_UINT;
    case PF_R16F:
    case PF_R16F_FILTER:
        return vkrhi::Format::R16F;
    case PF_G16R16F:
    case PF_G16R16F_FILTER:
        return vkrhi::Format::RG16F;
    case PF_G32R32F:
        return vkrhi::Format::RG32F;
    // Unknown is the value callers test for in order to reject the format.
    default:
        return vkrhi::Format::Unknown;
    }
}

std::shared_ptr<vkrhi::Device> GetDevice()
{
    // The layer is asked before the lock is taken, so no caller waits on GDeviceMutex during the
    // lookup; the lock guards only the bookkeeping below.
    std::string Error;
    std::shared_ptr<vkrhi::Device> Device = vkrhi::Device::TryGet(&Error);
    std::lock_guard<std::mutex> Lock(GDeviceMutex);
    if (!Device)
    {
        // Only the first failure is ever logged, because GDeviceFailed is never cleared.
        if (!GDeviceFailed)
            KX_LOG(LogRHI, Error, TEXT("No Vulkan device: %s"), *FromStd(Error));
        GDeviceFailed = true;
        return nullptr;
    }
    // Runs on the first success only; later calls return the device without logging or reading the
    // limits again.
    if (!GDeviceTried)
    {
        GDeviceTried = true;
        // Registered after the device exists, so it runs before the Vulkan layer's own exit handling.
        std::atexit(&RHIExit);
        // A limit set through SetMaxTextureDimensions before this point is kept rather than
        // replaced by the device's.
        if (!GMaxDimensionOverridden)
            GMaxTextureDimensions = int32(Device->Info().MaxImageDimension2D);
        KX_LOG(LogRHI, Log, TEXT("RHI device: %s, %llu MB device-local, max texture %d"),
               *FromStd(Device->Info().Name), (unsigned long long)(Device->Info().DeviceLocalHeapBytes >> 20),
               GMaxTextureDimensions);
    }
    return Device;
}

std::shared_ptr<vkrhi::ComputePipeline> GetComputePipeline(FRHIComputeShader* Shader)
{
    // A null shader, or one without a compiled implementation, gives null without touching the
    // cache.
    if (!Shader || !Shader->GetImpl())
        return nullptr;
    std::lock_guard<std::mutex> Lock(GPipelineMutex);
    // operator[] inserts an empty slot on first use. If creation fails the slot stays null, and
    // the next call tries again.
    auto& Slot = GComputePipelines[Shader->GetImpl().get()];
    if (!Slot)
    {
        std::string Error;
        Slot = vkrhi::ComputePipeline::Create(Shader->GetImpl(), &Error);
        if (!Slot)
            KX_LOG(LogRHI, Error, TEXT("Compute pipeline of %s failed: %s"), *Shader->GetEntryPoint(),
                   *FromStd(Error));
    }
    return Slot;
}

std::shared_ptr<vkrhi::FullscreenPipeline> GetGraphicsPipeline(FRHIVertexShader* VS, FRHIPixelShader* PS)
{
    if (!VS || !PS || !VS->GetImpl() || !PS->GetImpl())
        return nullptr;
    std::lock_guard<std::mutex> Lock(GPipelineMutex);
    // Keyed by the pair of compiled shaders, so each vertex/pixel combination gets its own
    // pipeline.
    auto& Slot = GGraphicsPipelines[{VS->GetImpl().get(), PS->GetImpl().get()}];
    if (!Slot)
    {
        std::string Error;
        Slot = vkrhi::FullscreenPipeline::Create(VS->GetImpl(), PS->GetImpl(), &Error);
        if (!Slot)
            KX_LOG(LogRHI, Error, TEXT("Graphics pipeline %s/%s failed: %s"), *VS->GetEntryPoint(),
                   *PS->GetEntryPoint(), *FromStd(Error));
    }
    return Slot;
}

std::shared_ptr<vkrhi::MeshPipeline> GetMeshPipeline(FRHIVertexShader* VS, FRHIPixelShader* PS,
                                                     const FRHIVertexDeclaration* Declaration,
                                                     const FRHIDepthStencilState* DepthStencil,
                                                     const FRHIRasterizerState* Rasterizer)
{
    if (!VS || !PS || !VS->GetImpl() || !PS->GetImpl())
        return nullptr;
    vkrhi::MeshPipelineDesc Desc;
    // Streams are numbered by the declaration's stream indices; a gap is a stream without attributes.
    if (Declaration)
    {
        for (const FVertexElement& E : Declaration->GetElements())
        {
            if (Desc.Streams.size() <= E.StreamIndex)
                Desc.Streams.resize(E.StreamIndex + 1);
            // Every element rewrites its stream's stride and rate, so the last element naming a
            // stream decides them.
            Desc.Streams[E.StreamIndex] = {E.Stride, E.bUseInstanceIndex != 0};
            // Types not listed below fall back to four 32-bit floats.
            VkFormat Format = VK_FORMAT_R32G32B32A32_SFLOAT;
            switch (E.Type)
            {
            case VET_Float1:
                Format = VK_FORMAT_R32_SFLOAT;
                break;
            case VET_Float2:
                Format = VK_FORMAT_R32G32_SFLOAT;
                break;
            case VET_Float3:
                Format = VK_FORMAT_R32G32B32_SFLOAT;
                break;
            case VET_Color:
                Format = VK_FORMAT_R8G8B8A8_UNORM;
                break;
            case VET_UInt:
                Format = VK_FORMAT_R32_UINT;
                break;
            default:
                break;
            }
            Desc.Attributes.push_back({E.AttributeIndex, E.StreamIndex, E.Offset, Format});
        }
    }
    // Depth testing is on when the state writes depth or compares with anything but Always.
    // Without a depth-stencil state, testing and writing are off and the compare is ALWAYS.
    const bool bTest =
        DepthStencil && (DepthStencil->bEnableDepthWrite || DepthStencil->DepthTest != CF_Always);
    Desc.DepthTest = bTest;
    Desc.DepthWrite = DepthStencil && DepthStencil->bEnableDepthWrite;
    // Indexed by the compare function's enum value, so this table's order must follow that enum's
    // order.
    static const VkCompareOp Ops[] = {VK_COMPARE_OP_LESS,    VK_COMPARE_OP_LESS_OR_EQUAL,
                                      VK_COMPARE_OP_GREATER, VK_COMPARE_OP_GREATER_OR_EQUAL,
                                      VK_COMPARE_OP_EQUAL,   VK_COMPARE_OP_NOT_EQUAL,
                                      VK_COMPARE_OP_NEVER,   VK_COMPARE_OP_ALWAYS};
    Desc.DepthCompare = DepthStencil ? Ops[int(DepthStencil->DepthTest)] : VK_COMPARE_OP_ALWAYS;
    // CM_CW culls back faces and CM_CCW culls front faces; anything else, or no rasterizer state,
    // culls nothing.
    Desc.CullMode = VK_CULL_MODE_NONE;
    if (Rasterizer && Rasterizer->CullMode == CM_CW)
        Desc.CullMode = VK_CULL_MODE_BACK_BIT;
    else if (Rasterizer && Rasterizer->CullMode == CM_CCW)
        Desc.CullMode = VK_CULL_MODE_FRONT_BIT;

    // One pipeline per shader pair and fixed-function state.
    std::string Key = std::to_string(uintptr_t(VS->GetImpl().get())) + "/" +
                      std::to_string(uintptr_t(PS->GetImpl().get())) + "/" +
                      std::to_string(int(Desc.DepthTest)) + std::to_string(int(Desc.DepthWrite)) +
                      std::to_string(int(Desc.DepthCompare)) + std::to_string(int(Desc.CullMode));
    // Streams and attributes are appended in order. For example, one 32-byte per-vertex stream
    // with a single attribute at location 0, offset 0 adds "|s32v|a0.0.0.<format>" after the
    // shader and state part.
    for (size_t I = 0; I < Desc.Streams.size(); ++I)
        Key += "|s" + std::to_string(Desc.Streams[I].Stride) + (Desc.Streams[I].PerInstance ? "i" : "v");
    for (const vkrhi::VertexAttribute& A : Desc.Attributes)
        Key += "|a" + std::to_string(A.Location) + "." + std::to_string(A.Stream) + "." +
               std::to_string(A.Offset) + "." + std::to_string(int(A.Format));
    std::lock_guard<std::mutex> Lock(GPipelineMutex);
    auto& Slot = GMeshPipelines[Key];
    if (!Slot)
    {
        std::string Error;
        Slot = vkrhi::MeshPipeline::Create(VS->GetImpl(), PS->GetImpl(), Desc, &Error);
        if (!Slot)
        {
            KX_LOG(LogRHI, Error, TEXT("Mesh pipeline %s/%s failed: %s"), *VS->GetEntryPoint(),
                   *PS->GetEntryPoint(), *FromStd(Error));
            // Unlike the other two caches, a failed mesh pipeline removes its slot, so no empty
            // entry stays behind; the next call builds it again.
            GMeshPipelines.erase(Key);
            return nullptr;
        }
    }
    return Slot;
}

vkrhi::TexturePtr GetDummyTexture(vkrhi::ResourceKind Kind, vkrhi::ScalarKind TexelKind,
                                  vkrhi::Format StorageFormat)
{
    vkrhi::TextureDesc Desc;
    Desc.Width = 1;
    Desc.Height = 1;
    if (Kind == vkrhi::ResourceKind::StorageTexture)
    {
        Desc.PixelFormat =
            StorageFormat != vkrhi::Format::Unknown
                ? StorageFormat
                : (TexelKind == vkrhi::ScalarKind::Float ? vkrhi::Format::RGBA32F : vkrhi::Format::R32_UINT);
        Desc.Usage = vkrhi::TextureUsage::Storage | vkrhi::TextureUsage::Sampled;
    }
    else
    {
        Desc.PixelFormat =
            TexelKind == vkrhi::ScalarKind::Float ? vkrhi::Format::RGBA8_UNORM : vkrhi::Format::R32_UINT;
        Desc.Usage = vkrhi::TextureUsage::Sampled;
    }
    Desc.DebugName = "ZeroTexture";
    std::lock_guard<std::mutex> Lock(GDummyMutex);
    // Keyed by kind and final format, so requests that end with the same format share one texture
    // whatever their texel kind.
    vkrhi::TexturePtr& Slot = GDummyTextures[{int(Kind), int(Desc.PixelFormat)}];
    if (!Slot)
    {
        Slot = vkrhi::Texture::Create(Desc);
        if (Slot)
        {
            // Cleared with a default ClearColor and submitted once, at creation, before any caller
            // receives it. A failed creation leaves the slot null, and the next call retries.
            vkrhi::CommandList List;
            List.ClearTexture(Slot, vkrhi::ClearColor());
            List.Submit();
        }
    }
    return Slot;
}

vkrhi::BufferPtr GetDummyBuffer()
{
    std::lock_guard<std::mutex> Lock(GDummyMutex);
    if (!GDummyBuffer)
    {
        vkrhi::BufferDesc Desc;
        // 64 bytes at stride 4, so 16 elements, zeroed through the buffer's memory when it is
        // created.
        Desc.Size = 64;
        Desc.Stride = 4;
        Desc.DebugName = "ZeroBuffer";
        GDummyBuffer = vkrhi::Buffer::Create(Desc);
        if (GDummyBuffer)
            std::memset(GDummyBuffer->Data(), 0, 64);
    }
    return GDummyBuffer;
}

vkrhi::SamplerDesc ToSamplerDesc(const FSamplerStateInitializerRHI& Init)
{
    vkrhi::SamplerDesc Desc;
    // Only point or bilinear filtering exists here: SF_Point and SF_AnisotropicPoint become point,
    // and every other filter becomes bilinear. Addressing follows AddressU alone: AM_Wrap gives
    // wrap and any other mode gives clamp.
    Desc.Filter = Init.Filter == SF_Point || Init.Filter == SF_AnisotropicPoint
                      ? vkrhi::SamplerFilter::Point
                      : vkrhi::SamplerFilter::Bilinear;
    Desc.Address = Init.AddressU == AM_Wrap ? vkrhi::SamplerAddress::Wrap : vkrhi::SamplerAddress::Clamp;
    return Desc;
}
} // namespace HostEngineRHI

using namespace HostEngineRHI;

bool RHIInit()
{
    // Succeeds when a device is available; the first success also registers RHIExit to run at
    // exit.
    return GetDevice() != nullptr;
}

void RHIExit()
{
    // Resetting the immediate command list's state can submit work. A failure there is logged, not
    // rethrown, so the caches and the device are still released.
    try
    {
        FRHICommandListImmediate::Get().GetState().Reset();
    }
    catch (const vkrhi::Error& E)
    {
        KX_LOG(LogRHI, Error, TEXT("Submission at exit failed: %s"), *FromStd(E.what()));
    }
    {
        // The cached pipelines and placeholder resources are dropped before Device::Shutdown, so
        // none of them holds device objects past it.
        std::lock_guard<std::mutex> Lock(GPipelineMutex);
        GComputePipelines.clear();
        GGraphicsPipelines.clear();
        GMeshPipelines.clear();
    }
    {
        std::lock_guard<std::mutex> Lock(GDummyMutex);
        GDummyTextures.clear();
        GDummyBuffer.reset();
    }
    vkrhi::Device::Shutdown();
}

FString RHIGetAdapterName()
{
    std::shared_ptr<vkrhi::Device> Device = GetDevice();
    // Empty when no device can be found.
    return Device ? FromStd(Device->Info().Name) : FString();
}

void RHIGetTextureMemoryStats(FTextureMemoryStats& OutStats)
{
    OutStats = FTextureMemoryStats();
    // An override from SetDedicatedVideoMemory wins over the device's device-local heap size. With
    // neither an override nor a device, every figure stays zero.
    if (GVideoMemoryOverridden)
    {
        OutStats.DedicatedVideoMemory = GVideoMemoryOverride;
    }
    else if (std::shared_ptr<vkrhi::Device> Device = GetDevice())
    {
        OutStats.DedicatedVideoMemory = int64(Device->Info().DeviceLocalHeapBytes);
    }
    // Total memory equals dedicated memory; NonStreamingMemorySize is the texture bytes the device
    // currently reports.
    OutStats.TotalGraphicsMemory = OutStats.DedicatedVideoMemory;
    OutStats.NonStreamingMemorySize = int64(RHIGetMemoryCounters().TextureBytes);
}

namespace RHITestHooks
{
void SetDedicatedVideoMemory(int64 Bytes)
{
    GVideoMemoryOverride = Bytes;
    GVideoMemoryOverridden = true;
}

void SetMaxTextureDimensions(int32 MaxDimension, int32 TighterLimit, bool bTighterLimitInForce)
{
    // Set first, so a device found later keeps MaxDimension instead of applying its own limit.
    GMaxDimensionOverridden = true;
    GMaxTextureDimensions = MaxDimension;
    GMaxTextureDimensionsTighterLimit = TighterLimit;
    GRHIHasTighterTextureDimensionLimit = bTighterLimitInForce;
}

void ResetCapabilities()
{
    GVideoMemoryOverridden = false;
    GVideoMemoryOverride = 0;
    GMaxDimensionOverridden = false;
    GMaxTextureDimensionsTighterLimit = 0;
    GRHIHasTighterTextureDimensionLimit = false;
    // Restores the device's limit. Without a device, GMaxTextureDimensions keeps its last value.
    if (std::shared_ptr<vkrhi::Device> Device = GetDevice())
        GMaxTextureDimensions = int32(Device->Info().MaxImageDimension2D);
}

void FailNextUAVCreations(int32 Count)
{
    // The next Count texture UAV creations fail and log a warning; a count of zero or less fails
    // none.
    GFailUAVCreations = Count;
}
} // namespace RHITestHooks

void RHIEndFrame()
{
    // Does nothing without a device.
    if (std::shared_ptr<vkrhi::Device> Device = GetDevice())
        Device->EndFrameMemory();
}

FRHIMemoryCounters RHIGetMemoryCounters()
{
    FRHIMemoryCounters Counters;
    std::shared_ptr<vkrhi::Device> Device = GetDevice();
    // Without a device, every counter stays at its default.
    if (!Device)
        return Counters;
    const vkrhi::MemoryStats Stats = Device->GetMemoryStats();
    Counters.TextureBytes = Stats.TextureBytes;
    Counters.BufferBytes = Stats.BufferBytes;
    Counters.NumTextures = Stats.TextureCount;
    Counters.NumBuffers = Stats.BufferCount;
    const vkrhi::MemoryBlockStats Blocks = Device->GetMemoryBlockStats();
    Counters.BlockBytes = Blocks.BlockBytes;
    Counters.NumBlocks = Blocks.Blocks;
    return Counters;
}

TRefCountPtr<FRHITexture> RHICreateTexture(const FRHITextureCreateDesc& CreateDesc)
{
    const FRHITextureDesc& Desc = CreateDesc.Desc;
    const bool bDepthTarget = EnumHasAnyFlags(Desc.Flags, TexCreate_DepthStencilTargetable);
    // The checks run in this order, each logging and returning null: depth flag with a non-depth
    // format; depth combined with colour-target or UAV use; an unmapped format; a size out of
    // range; no device.
    if (bDepthTarget && Desc.Format != PF_DepthStencil && Desc.Format != PF_ShadowDepth)
    {
        KX_LOG(LogRHI, Error, TEXT("Texture %s: depth targets need a depth format, not %s"),
               *CreateDesc.DebugName, GetPixelFormatString(Desc.Format));
        return nullptr;
    }
    if (bDepthTarget && EnumHasAnyFlags(Desc.Flags, TexCreate_RenderTargetable | TexCreate_UAV))
    {
        KX_LOG(LogRHI, Error, TEXT("Texture %s: a depth target cannot also be a colour target or a UAV"),
               *CreateDesc.DebugName);
        return nullptr;
    }
    // Depth formats without the depth-target flag stay single-channel float colour textures.
    const vkrhi::Format Format = bDepthTarget ? vkrhi::Format::D32F : ToVulkanFormat(Desc.Format);
    if (Format == vkrhi::Format::Unknown)
    {
        KX_LOG(LogRHI, Error, TEXT("Texture %s: pixel format %s is not supported"), *CreateDesc.DebugName,
               GetPixelFormatString(Desc.Format));
        return nullptr;
    }
    // Both sides must lie in 1..GMaxTextureDimensions inclusive. With a limit of 16384, 16384x1
    // passes, while 16385x1 and 0x1 fail.
    if (Desc.Extent.X < 1 || Desc.Extent.Y < 1 || Desc.Extent.X > GMaxTextureDimensions ||
        Desc.Extent.Y > GMaxTextureDimensions)
    {
        KX_LOG(LogRHI, Error, TEXT("Texture %s: size %dx%d outside 1..%d"), *CreateDesc.DebugName,
               Desc.Extent.X, Desc.Extent.Y, GMaxTextureDimensions);
        return nullptr;
    }
    // The device is checked after the argument checks, so bad arguments are reported even when no
    // device exists.
    if (!GetDevice())
        return nullptr;
    vkrhi::TextureDesc VkDesc;
    VkDesc.Width = uint32(Desc.Extent.X);
    VkDesc.Height = uint32(Desc.Extent.Y);
    VkDesc.PixelFormat = Format;
    // Every texture is sampled. Depth-target, colour-target (render or resolve) and storage (UAV)
    // use are added from the flags.
    VkDesc.Usage = vkrhi::TextureUsage::Sampled;
    if (bDepthTarget)
        VkDesc.Usage = VkDesc.Usage | vkrhi::TextureUsage::DepthTarget;
    if (EnumHasAnyFlags(Desc.Flags, TexCreate_RenderTargetable | TexCreate_ResolveTargetable))
        VkDesc.Usage = VkDesc.Usage | vkrhi::TextureUsage::ColorTarget;
    if (EnumHasAnyFlags(Desc.Flags, TexCreate_UAV))
        VkDesc.Usage = VkDesc.Usage | vkrhi::TextureUsage::Storage;
    VkDesc.DebugName = ToStd(CreateDesc.DebugName);
    std::string Error;
    vkrhi::TexturePtr Impl;
    // Creation can fail either by returning null with Error filled or by throwing vkrhi::Error;
    // both cases end in the log below.
    try
    {
        Impl = vkrhi::Texture::Create(VkDesc, &Error);
    }
    catch (const vkrhi::Error& E)
    {
        Error = E.what();
    }
    if (!Impl)
    {
        KX_LOG(LogRHI, Error, TEXT("Texture %s (%dx%d %s) could not be created: %s"), *CreateDesc.DebugName,
               Desc.Extent.X, Desc.Extent.Y, GetPixelFormatString(Desc.Format), *FromStd(Error));
        return nullptr;
    }
    FRHITextureDesc Final = Desc;
    // Only one mip and one sample are made whatever was asked, and the returned texture reports
    // that. A later UAV of any mip above 0 is therefore refused.
    Final.NumMips = 1;
    Final.NumSamples = 1;
    TRefCountPtr<FRHITexture> Texture(new FRHITexture(Final, CreateDesc.DebugName, std::move(Impl)));
    // While recording, the creation is reported with the bytes the texture allocated.
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecord R;
        R.Type = FRHICommandRecord::EType::CreateTexture;
        R.Name = CreateDesc.DebugName;
        R.Resource = Texture.GetReference();
        R.Size = Texture->GetAllocatedBytes();
        FRHICommandRecorder::Add(std::move(R));
    }
    return Texture;
}

TRefCountPtr<FRHITexture> RHICreateTexture2D(uint32 SizeX, uint32 SizeY, uint8 Format, uint32 NumMips,
                                             uint32 NumSamples, ETextureCreateFlags Flags,
                                             const FRHIResourceCreateInfo& CreateInfo)
{
    (void)NumMips;
    (void)NumSamples;
    // The mip and sample counts are dropped, and the uint8 format is taken as an EPixelFormat
    // value as it stands.
    FRHITextureCreateDesc Desc = FRHITextureCreateDesc::Create2D(CreateInfo.DebugName, int32(SizeX),
                                                                 int32(SizeY), EPixelFormat(Format));
    Desc.SetFlags(Flags).SetClearValue(CreateInfo.ClearValueBinding);
    return RHICreateTexture(Desc);
}

TRefCountPtr<FRHIBuffer> RHICreateBuffer(uint32 Size, EBufferUsageFlags Usage, uint32 Stride,
                                         ERHIAccess InitialState, FRHIResourceCreateInfo& CreateInfo)
{
    (void)InitialState;
    // InitialState is ignored, and without a device no buffer is made.
    if (!GetDevice())
        return nullptr;
    // A null debug name gives an empty name.
    const FString Name = CreateInfo.DebugName ? FString(CreateInfo.DebugName) : FString();
    vkrhi::BufferDesc Desc;
    // Empty arrays still get a buffer so their views stay valid; shaders are told the real element count.
    Desc.Size = std::max<uint64>(Size, 4);
    Desc.Stride = Stride;
    Desc.DebugName = ToStd(Name);
    std::string Error;
    vkrhi::BufferPtr Impl;
    try
    {
        Impl = vkrhi::Buffer::Create(Desc, &Error);
    }
    catch (const vkrhi::Error& E)
    {
        Error = E.what();
    }
    if (!Impl)
    {
        KX_LOG(LogRHI, Error, TEXT("Buffer %s (%u bytes) could not be created: %s"), *Name, Size,
               *FromStd(Error));
        return nullptr;
    }
    // The whole allocation is zeroed; for Size 0 that is the 4-byte minimum. The descriptor and
    // the recording keep the requested Size.
    std::memset(Impl->Data(), 0, Impl->Size());
    FRHIBufferDesc BufferDesc;
    BufferDesc.Size = Size;
    BufferDesc.Stride = Stride;
    BufferDesc.Usage = Usage;
    TRefCountPtr<FRHIBuffer> Buffer(new FRHIBuffer(BufferDesc, Name, std::move(Impl)));
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecord R;
        R.Type = FRHICommandRecord::EType::CreateBuffer;
        R.Name = Name;
        R.Resource = Buffer.GetReference();
        R.Size = Size;
        FRHICommandRecorder::Add(std::move(R));
    }
    return Buffer;
}

TRefCountPtr<FRHIBuffer> RHICreateVertexBuffer(uint32 Size, EBufferUsageFlags Usage,
                                               FRHIResourceCreateInfo& CreateInfo)
{
    // Vertex buffers are made with no element stride (0).
    return RHICreateBuffer(Size, Usage | BUF_VertexBuffer, 0, ERHIAccess::Unknown, CreateInfo);
}

TRefCountPtr<FRHIBuffer> RHICreateStructuredBuffer(uint32 Stride, uint32 Size, EBufferUsageFlags Usage,
                                                   FRHIResourceCreateInfo& CreateInfo)
{
    // Structured buffers pass their element stride on to the buffer.
    return RHICreateBuffer(Size, Usage | BUF_StructuredBuffer, Stride, ERHIAccess::Unknown, CreateInfo);
}

TRefCountPtr<FRHIBuffer> RHICreateIndexBuffer(uint32 Stride, uint32 Size, EBufferUsageFlags Usage,
                                              FRHIResourceCreateInfo& CreateInfo)
{
    // Indices must be 16- or 32-bit, so a stride of 1 or 8 is rejected before any buffer is made.
    if (Stride != 2 && Stride != 4)
    {
        KX_LOG(LogRHI, Error, TEXT("Index buffer %s: indices are 2 or 4 bytes, not %u"),
               *CreateInfo.DebugName, Stride);
        return nullptr;
    }
    return RHICreateBuffer(Size, Usage | BUF_IndexBuffer, Stride, ERHIAccess::Unknown, CreateInfo);
}

TRefCountPtr<FRHIVertexDeclaration> RHICreateVertexDeclaration(const FVertexDeclarationElementList& Elements)
{
    for (const FVertexElement& E : Elements)
    {
        // One bad element rejects the whole declaration. An empty list passes and gives a
        // declaration with no elements.
        if (E.Type == VET_None || E.Type >= VET_MAX || E.Stride == 0)
        {
            KX_LOG(LogRHI, Error,
                   TEXT("Vertex declaration: attribute %u has no type or its stream no stride"),
                   uint32(E.AttributeIndex));
            return nullptr;
        }
    }
    return TRefCountPtr<FRHIVertexDeclaration>(new FRHIVertexDeclaration(Elements));
}

void* RHILockBuffer(FRHIBuffer* Buffer, uint32 Offset, uint32 Size, EResourceLockMode LockMode)
{
    (void)LockMode;
    if (!Buffer || !Buffer->GetImpl())
        return nullptr;
    // The sum is taken in 64 bits so a large Offset cannot wrap: Offset 0xFFFFFFF0 with Size 0x20
    // gives 0x100000010, not 0x10. The bound is the allocation's size, which can exceed the
    // requested size (4 bytes for a 0-byte buffer).
    if (uint64(Offset) + Size > Buffer->GetImpl()->Size())
    {
        KX_LOG(LogRHI, Error, TEXT("Lock of buffer %s: %u bytes at %u exceed its %u bytes"),
               *Buffer->GetName(), Size, Offset, Buffer->GetSize());
        return nullptr;
    }
    // The lock mode is ignored. The returned pointer goes straight into the memory Data() exposes,
    // so writes land there directly.
    Buffer->bLocked = true;
    return Buffer->GetImpl()->Data() + Offset;
}

void RHIUnlockBuffer(FRHIBuffer* Buffer)
{
    // An unlock without a matching lock does nothing.
    if (!Buffer || !Buffer->bLocked)
        return;
    Buffer->bLocked = false;
    // While recording, the contents up to the requested size are handed to the recorder at unlock,
    // which captures the writes made while the buffer was locked.
    if (FRHICommandRecorder::IsRecording())
        FRHICommandRecorder::SetBufferContents(Buffer, Buffer->GetImpl()->Data(), Buffer->GetSize());
}

TRefCountPtr<FRHIShaderResourceView> RHICreateShaderResourceView(FRHIBuffer* Buffer, uint32 Stride,
                                                                 uint8 Format)
{
    if (!Buffer)
        return nullptr;
    // Stride and Format are stored in the view without checks.
    TRefCountPtr<FRHIShaderResourceView> View(
        new FRHIShaderResourceView(Buffer, Stride, EPixelFormat(Format)));
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecord R;
        R.Type = FRHICommandRecord::EType::CreateSRV;
        R.Name = Buffer->GetName();
        R.Resource = View.GetReference();
        // For buffer views, the record's Size carries the stride, not a byte count.
        R.Size = Stride;
        FRHICommandRecorder::Add(std::move(R));
    }
    return View;
}

TRefCountPtr<FRHIShaderResourceView> RHICreateShaderResourceView(FRHITexture* Texture, uint8 MipLevel)
{
    if (!Texture)
        return nullptr;
    return TRefCountPtr<FRHIShaderResourceView>(new FRHIShaderResourceView(Texture, MipLevel));
}

TRefCountPtr<FRHIUnorderedAccessView> RHICreateUnorderedAccessView(FRHITexture* Texture, uint32 MipLevel)
{
    if (!Texture)
        return nullptr;
    // The test hook is checked before the flag and mip checks, so it counts down even for textures
    // that would be refused anyway.
    if (GFailUAVCreations > 0)
    {
        --GFailUAVCreations;
        KX_LOG(LogRHI, Warning, TEXT("Unordered-access view of %s failed (test hook)"), *Texture->GetName());
        return nullptr;
    }
    // Needs a texture made with TexCreate_UAV and a mip that exists. Since RHICreateTexture makes
    // one mip, only mip 0 of its textures passes. When both checks fail, the message names the
    // mip.
    if (!EnumHasAnyFlags(Texture->GetFlags(), TexCreate_UAV) || MipLevel >= Texture->GetNumMips())
    {
        KX_LOG(LogRHI, Warning, TEXT("Unordered-access view of %s (mip %u) cannot be created: %s"),
               *Texture->GetName(), MipLevel,
               MipLevel >= Texture->GetNumMips() ? TEXT("no such mip")
                                                 : TEXT("texture made without UAV support"));
        return nullptr;
    }
    TRefCountPtr<FRHIUnorderedAccessView> View(new FRHIUnorderedAccessView(Texture, MipLevel));
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecord R;
        R.Type = FRHICommandRecord::EType::CreateUAV;
        R.Name = Texture->GetName();
        // The record's Resource is the texture, not the view.
        R.Resource = Texture;
        FRHICommandRecorder::Add(std::move(R));
    }
    return View;
}

TRefCountPtr<FRHIUnorderedAccessView> RHICreateUnorderedAccessView(FRHIBuffer* Buffer)
{
    if (!Buffer)
        return nullptr;
    return TRefCountPtr<FRHIUnorderedAccessView>(new FRHIUnorderedAccessView(Buffer));
}

TRefCountPtr<FRHISamplerState> RHICreateSamplerState(const FSamplerStateInitializerRHI& Init)
{
    return TRefCountPtr<FRHISamplerState>(new FRHISamplerState(Init));
}

TRefCountPtr<FRHIShader> RHICompileShader(const FRHIShaderCompileInput& Input, FString& OutErrors)
{
    vkrhi::ShaderSource Source;
    // Matrices are laid out row by row in parameter blocks, as the engine's C++ matrices are.
    Source.Text = "#pragma pack_matrix(row_major)\n#line 1\n" + ToStd(Input.SourceText);
    Source.Name = ToStd(Input.SourceName);
    Source.EntryPoint = ToStd(Input.EntryPoint);
    // Only vertex, pixel and compute stages compile. Any other frequency returns null with a fixed
    // message before the compiler runs.
    switch (Input.Frequency)
    {
    case SF_Vertex:
        Source.Stage = vkrhi::ShaderStage::Vertex;
        break;
    case SF_Pixel:
        Source.Stage = vkrhi::ShaderStage::Pixel;
        break;
    case SF_Compute:
        Source.Stage = vkrhi::ShaderStage::Compute;
        break;
    default:
        OutErrors = TEXT("unsupported shader frequency");
        return nullptr;
    }
    for (const TPair<FString, FString>& Define : Input.Defines)
        Source.Defines.push_back({ToStd(Define.Key), ToStd(Define.Value)});
    if (Input.Resolver)
    {
        // The resolver is copied into the lambda, so it stays callable without Input. The lambda
        // converts the strings in each direction and passes a refusal on as false.
        auto Resolver = Input.Resolver;
        Source.Resolver = [Resolver](const std::string& Requested, const std::string& Includer,
                                     std::string& OutText, std::string& OutResolvedName)
        {
            FString Text;
            FString Resolved;
            if (!Resolver(FromStd(Requested), FromStd(Includer), Text, Resolved))
                return false;
            OutText = ToStd(Text);
            OutResolvedName = ToStd(Resolved);
            return true;
        };
    }
    vkrhi::CompileResult Result = vkrhi::CompileShader(Source);
    if (!Result)
    {
        OutErrors = FromStd(Result.Log);
        return nullptr;
    }
    // Errors are cleared only on success; on failure they hold the compiler log.
    OutErrors.Empty();
    // Frequencies other than these three were rejected above, so the default case here is compute.
    switch (Input.Frequency)
    {
    case SF_Vertex:
        return TRefCountPtr<FRHIShader>(new FRHIVertexShader(Result.Shader));
    case SF_Pixel:
        return TRefCountPtr<FRHIShader>(new FRHIPixelShader(Result.Shader));
    default:
        return TRefCountPtr<FRHIShader>(new FRHIComputeShader(Result.Shader));
    }
}

// IEEE half conversion (round to nearest even), enough for test data and read-back.
uint16 FloatToHalf(float Value)
{
    // Works on the float's bits: the sign moves from bit 31 to bit 15, and the exponent is
    // rebiased from 127 to 15. For example, 1.0f has exponent field 127, giving 15, and mantissa
    // 0, so it becomes 15 << 10 = 0x3C00.
    uint32 Bits;
    std::memcpy(&Bits, &Value, 4);
    const uint32 Sign = (Bits >> 16) & 0x8000u;
    int32 Exponent = int32((Bits >> 23) & 0xFF) - 127 + 15;
    uint32 Mantissa = Bits & 0x7FFFFFu;
    // Infinity and NaN (exponent field all ones) keep half's all-ones exponent. A NaN also gets a
    // mantissa bit set, so it does not turn into infinity.
    if (((Bits >> 23) & 0xFF) == 0xFF)
        return uint16(Sign | 0x7C00u | (Mantissa ? 0x200u : 0u));
    // Too large for a half, so the result is signed infinity.
    if (Exponent >= 31)
        return uint16(Sign | 0x7C00u);
    // Below half's normal range: the implicit 1 is put back and the mantissa is shifted into a
    // subnormal. For example, 2^-15 rebiases to 0, so Shift is 14, and 0x800000 >> 14 = 0x200,
    // which is 2^-15 as a half subnormal.
    if (Exponent <= 0)
    {
        // Exponents below -10 are under half of the smallest subnormal and flush to signed zero.
        if (Exponent < -10)
            return uint16(Sign);
        Mantissa |= 0x800000u;
        const uint32 Shift = uint32(14 - Exponent);
        uint32 Half = Mantissa >> Shift;
        const uint32 Rest = Mantissa & ((1u << Shift) - 1);
        const uint32 HalfWay = 1u << (Shift - 1);
        // Rounds to nearest, ties to even: a remainder above halfway rounds up, and exactly
        // halfway rounds up only when the kept low bit is odd.
        if (Rest > HalfWay || (Rest == HalfWay && (Half & 1u)))
            ++Half;
        return uint16(Sign | Half);
    }
    // Keeps the top 10 mantissa bits; the 13 dropped bits decide rounding, with 0x1000 as halfway.
    uint32 Half = Sign | (uint32(Exponent) << 10) | (Mantissa >> 13);
    const uint32 Rest = Mantissa & 0x1FFFu;
    // A carry out of the mantissa bumps the exponent, which gives the correct next value. At the
    // top exponent, 30, it reaches 0x7C00, which is infinity.
    if (Rest > 0x1000u || (Rest == 0x1000u && (Half & 1u)))
        ++Half;
    return uint16(Half);
}

float HalfToFloat(uint16 Value)
{
    // The reverse conversion is exact, since every half value has a float equivalent.
    const uint32 Sign = uint32(Value & 0x8000u) << 16;
    uint32 Exponent = (Value >> 10) & 0x1Fu;
    uint32 Mantissa = Value & 0x3FFu;
    uint32 Bits;
    if (Exponent == 0)
    {
        // Signed zero stays signed zero.
        if (Mantissa == 0)
        {
            Bits = Sign;
        }
        else
        {
            // Subnormals are normalized: the mantissa shifts left until its implicit bit appears,
            // and each shift lowers the exponent by one. For example, 0x0001 shifts 10 times,
            // giving exponent field 113 - 10 = 103, which is 2^-24.
            Exponent = 127 - 15 + 1;
            while ((Mantissa & 0x400u) == 0)
            {
                Mantissa <<= 1;
                --Exponent;
            }
            Mantissa &= 0x3FFu;
            Bits = Sign | (Exponent << 23) | (Mantissa << 13);
        }
    }
    else if (Exponent == 31)
    {
        // Infinity and NaN get the all-ones float exponent, and the mantissa is carried over so a
        // NaN stays NaN.
        Bits = Sign | 0x7F800000u | (Mantissa << 13);
    }
    else
    {
        // Normal values just rebias the exponent by 112 and widen the mantissa. For example,
        // 0x3C00 has exponent 15, which becomes 127, giving 1.0f.
        Bits = Sign | ((Exponent - 15 + 127) << 23) | (Mantissa << 13);
    }
    float Out;
    std::memcpy(&Out, &Bits, 4);
    return Out;
}
