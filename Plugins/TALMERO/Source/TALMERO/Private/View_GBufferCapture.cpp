/*
 * Gathers the GBuffer channel side of a capture. It has a process-wide registry of channel
 * descriptors, a global channel mask and preview index, and per-capture render targets for each
 * enabled channel. A scene view extension draws the chosen channel into a capture's scene color. A
 * capture wraps its render in BeginCapture and EndCapture; in between,
 * PrePostProcessPass_RenderThread finds the scene-capture view with the matching state and
 * overwrites its scene color with depth, alpha or normal through one of the pixel shaders. For
 * object IDs, BuildStableObjectIdRemapLUT maps each hit-proxy index to a CRC of the actor's level
 * package and GUID, and RemapHitProxyToObjectID queues a render command that writes those IDs from
 * a hit-proxy target into an object-ID target.
 */
#include "View_GBufferCapture.h"
#include "GlobalShader.h"
#include "PixelShaderUtils.h"
#include "PostProcess/PostProcessInputs.h"
#include "RHIStaticStates.h"
#include "RenderGraphBuilder.h"
#include "RenderGraphResources.h"
#include "RenderGraphUtils.h"
#include "RenderingThread.h"
#include "SceneView.h"
#include "ShaderParameterStruct.h"
#include "SysMgr_CaveTypes.h"
#include "Components/PrimitiveComponent.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "HitProxies.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "Misc/Crc.h"
#include "Misc/ScopeLock.h"
#include "TextureResource.h"
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_set>

FChannelRegistry& FChannelRegistry::Get()
{
    // The registry is built on the first call. A function-local static is initialised once even
    // with concurrent callers, and that first build registers the built-in channels.
    static FChannelRegistry Registry;
    return Registry;
}

FChannelRegistry::FChannelRegistry()
{
    RegisterBuiltinChannels();
}

void FChannelRegistry::RegisterBuiltinChannels()
{
    // One row of the built-in table. bImplemented feeds GetImplementedMask and
    // GetImplementedChannelCount.
    struct FRow
    {
        ECaveGBufferChannel Channel;
        const TCHAR* Name;
        int32 SortOrder;
        bool bImplemented;
    };
    // Reflection and refraction sort after Alpha: the panel lists what can be captured first.
    static const FRow Rows[] = {
        {ECaveGBufferChannel::ZDepth, TEXT("ZDepth"), 0, true},
        {ECaveGBufferChannel::WorldNormal, TEXT("Normal"), 1, true},
        {ECaveGBufferChannel::ObjectID, TEXT("ObjectID"), 2, true},
        {ECaveGBufferChannel::Cryptomatte, TEXT("Cryptomatte"), 3, true},
        {ECaveGBufferChannel::Reflection, TEXT("Reflection"), 5, false},
        {ECaveGBufferChannel::Refraction, TEXT("Refraction"), 6, false},
        {ECaveGBufferChannel::Alpha, TEXT("Alpha"), 4, true},
    };
    // Every built-in channel gets the same half-float RGBA format.
    for (const FRow& Row : Rows)
    {
        FChannelDescriptor Descriptor;
        Descriptor.Channel = Row.Channel;
        Descriptor.Name = FName(Row.Name);
        Descriptor.PixelFormat = PF_FloatRGBA;
        Descriptor.SortOrder = Row.SortOrder;
        Descriptor.bImplemented = Row.bImplemented;
        RegisterChannel(Descriptor);
    }
}

// Descriptors are keyed by channel: a second descriptor for the same channel replaces the first in
// place. The array therefore holds one entry per channel, in order of first registration rather
// than by SortOrder.
void FChannelRegistry::RegisterChannel(const FChannelDescriptor& Descriptor)
{
    for (FChannelDescriptor& Existing : Channels)
    {
        if (Existing.Channel == Descriptor.Channel)
        {
            Existing = Descriptor;
            return;
        }
    }
    Channels.Add(Descriptor);
}

int32 FChannelRegistry::GetChannelCount() const
{
    return Channels.Num();
}

// Linear search. The result points into Channels and is null for a channel never registered.
const FChannelDescriptor* FChannelRegistry::GetChannelDescriptor(ECaveGBufferChannel Channel) const
{
    for (const FChannelDescriptor& Descriptor : Channels)
    {
        if (Descriptor.Channel == Channel)
        {
            return &Descriptor;
        }
    }
    return nullptr;
}

namespace
{
// Gives the bit for a channel in a 32-bit mask; for example, channel value 3 gives 0x8. Values of
// 32 or more give 0, because shifting a 32-bit 1 that far is undefined.
uint32 ChannelBit(ECaveGBufferChannel Channel)
{
    const uint32 Index = static_cast<uint32>(Channel);
    return Index < 32 ? (1u << Index) : 0u;
}
} // namespace

// Union of the bits of every registered channel.
uint32 FChannelRegistry::GetFullMask() const
{
    uint32 Mask = 0;
    for (const FChannelDescriptor& Descriptor : Channels)
    {
        Mask |= ChannelBit(Descriptor.Channel);
    }
    return Mask;
}

// The same union, limited to descriptors marked implemented.
uint32 FChannelRegistry::GetImplementedMask() const
{
    uint32 Mask = 0;
    for (const FChannelDescriptor& Descriptor : Channels)
    {
        if (Descriptor.bImplemented)
        {
            Mask |= ChannelBit(Descriptor.Channel);
        }
    }
    return Mask;
}

int32 FChannelRegistry::GetImplementedChannelCount() const
{
    int32 Count = 0;
    for (const FChannelDescriptor& Descriptor : Channels)
    {
        if (Descriptor.bImplemented)
        {
            ++Count;
        }
    }
    return Count;
}

namespace CaveGBuffer
{
namespace
{
// Shared across threads without a lock; every access is a single atomic load or store.
std::atomic<uint32> GChannelMask{7};
// 0 means no preview, and 1–7 pick channel value Index − 1 (see GetPreviewChannel).
std::atomic<int32> GPreviewChannelIndex{0};
} // namespace

uint32 GetChannelMask()
{
    return GChannelMask.load();
}

void SetChannelMask(uint32 Mask)
{
    GChannelMask.store(Mask);
}

int32 GetPreviewChannelIndex()
{
    return GPreviewChannelIndex.load();
}

void SetPreviewChannel(int32 Index)
{
    // Out-of-range indices are ignored and the previous choice stays.
    if (Index >= 0 && Index <= 7)
    {
        GPreviewChannelIndex.store(Index);
    }
}

ECaveGBufferChannel GetPreviewChannel()
{
    const int32 Index = GPreviewChannelIndex.load();
    // A preview only counts if its channel is also on in the mask. Index 3 needs bit 2 (0x4) and
    // then yields channel value 2. In every other case, index 0 included, the result is MAX, which
    // the extension treats as no preview.
    if (Index >= 1 && Index <= 7 && (GChannelMask.load() & (1u << (Index - 1))) != 0)
    {
        return static_cast<ECaveGBufferChannel>(Index - 1);
    }
    return ECaveGBufferChannel::MAX;
}

// The returned pointer stays valid for the whole process. Unknown channels get a literal; known
// ones get a pooled copy of the registry name.
const TCHAR* GetChannelName(ECaveGBufferChannel Channel)
{
    const FChannelDescriptor* Descriptor = FChannelRegistry::Get().GetChannelDescriptor(Channel);
    if (!Descriptor)
    {
        return TEXT("Unknown");
    }
    // Callers keep the pointer; names live in a node-based pool so that registry growth never moves them.
    static std::mutex PoolLock;
    static std::unordered_set<std::u16string> Pool;
    std::lock_guard<std::mutex> Guard(PoolLock);
    // insert returns the existing node for a name already pooled, so each distinct name is stored
    // once.
    return Pool.insert(Descriptor->Name.ToString().GetStd()).first->c_str();
}

// Copies each registered channel's pixel format into its slot, once per config. ReleaseChannels
// clears the flag, so the formats are read from the registry again after that. Channels whose
// value is at or past CaveGBufferChannelCount have no slot and are skipped.
void InitChannelFormats(FCaveGBufferConfig& Config)
{
    if (Config.bFormatsInitialized)
    {
        return;
    }
    for (const FChannelDescriptor& Descriptor : FChannelRegistry::Get().Channels)
    {
        const int32 Index = static_cast<int32>(Descriptor.Channel);
        if (Index < CaveGBufferChannelCount)
        {
            // A slot stores its format in one byte.
            Config.Slots[Index].Format = static_cast<uint8>(Descriptor.PixelFormat & 0xFF);
        }
    }
    Config.bFormatsInitialized = true;
}

// Bit i of ChannelMask enables slot i, so a mask of 0x5 enables slots 0 and 2. Enabled slots get a
// Width×Height target, created or resized. Disabled slots that still hold a target have it
// released.
void InitChannels(FCaveGBufferConfig& Config, uint32 ChannelMask, int32 Width, int32 Height)
{
    InitChannelFormats(Config);
    for (int32 Index = 0; Index < CaveGBufferChannelCount; ++Index)
    {
        Config.Slots[Index].bEnabled = (ChannelMask & (1u << Index)) != 0;
    }
    for (FCaveGBufferConfig::FSlot& Slot : Config.Slots)
    {
        if (Slot.bEnabled)
        {
            CreateChannelTarget(Slot.RenderTarget, static_cast<uint32>(Width), static_cast<uint32>(Height),
                                Slot.Format);
        }
        else if (Slot.RenderTarget)
        {
            ReleaseChannelTarget(Slot);
        }
    }
}

void CreateChannelTarget(UTextureRenderTarget2D*& Target, uint32 Width, uint32 Height, uint8 Format)
{
    // A new target is rooted so garbage collection leaves it alone while only this raw pointer
    // holds it; ReleaseChannelTarget unroots it.
    if (!Target)
    {
        Target = NewObject<UTextureRenderTarget2D>(GetTransientPackage());
        if (!Target)
        {
            return;
        }
        Target->AddToRoot();
        Target->InitCustomFormat(Width, Height, static_cast<EPixelFormat>(Format), true);
        // UpdateResourceImmediate(true) creates the GPU resource now and clears it.
        Target->UpdateResourceImmediate(true);
        return;
    }
    // A changed format alone keeps the target: formats only change with the registry, sizes every resize.
    if (static_cast<uint32>(Target->SizeX) == Width && static_cast<uint32>(Target->SizeY) == Height)
    {
        return;
    }
    Target->InitCustomFormat(Width, Height, static_cast<EPixelFormat>(Format), true);
    Target->UpdateResourceImmediate(true);
}

void ReleaseChannelTarget(FCaveGBufferConfig::FSlot& Slot)
{
    if (UTextureRenderTarget2D* Target = Slot.RenderTarget)
    {
        // The GPU resource is released first, then the object is unrooted and destroyed. Nulling
        // the slot lets CreateChannelTarget build a fresh target later.
        Target->ReleaseResource();
        Target->RemoveFromRoot();
        Target->ConditionalBeginDestroy();
        Slot.RenderTarget = nullptr;
    }
    // Release also disables the slot and clears its written flag, even when the slot held no
    // target.
    Slot.bEnabled = false;
    Slot.bWritten = false;
}

void ReleaseChannels(FCaveGBufferConfig& Config)
{
    for (FCaveGBufferConfig::FSlot& Slot : Config.Slots)
    {
        ReleaseChannelTarget(Slot);
    }
    // Formats are read from the registry again on the next InitChannels.
    Config.bFormatsInitialized = false;
}
} // namespace CaveGBuffer

// ---- Shaders of the channel preview and the object-ID remap ----
// Full-screen pixel passes; they need SM5 (depth reads and structured buffers in pixel shaders).

namespace
{
bool ShouldCompileGBufferShader(const FGlobalShaderPermutationParameters& Parameters)
{
    const FShaderPermutationNone PermutationVector(Parameters.PermutationId);
    (void)PermutationVector;
    return IsFeatureLevelSupported(Parameters.Platform, ERHIFeatureLevel::SM5);
}

void ModifyGBufferShaderEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                    FShaderCompilerEnvironment& OutEnvironment)
{
    const FShaderPermutationNone PermutationVector(Parameters.PermutationId);
    (void)PermutationVector;
    // Nothing is added beyond the global-shader defaults.
    FGlobalShader::ModifyCompilationEnvironment(Parameters, OutEnvironment);
}
} // namespace

// Draws the scene depth of a capture's view as the depth channel.
class FCaveDepthCopyPS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FCaveDepthCopyPS);
    SHADER_USE_PARAMETER_STRUCT(FCaveDepthCopyPS, FGlobalShader);

    // clang-format off
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
        SHADER_PARAMETER_RDG_TEXTURE_SRV(Texture2D<float>, SceneDepthTexture)
        SHADER_PARAMETER_SAMPLER(SamplerState, SceneDepthSampler)
        SHADER_PARAMETER(FVector2f, DepthTextureSize)
        SHADER_PARAMETER(FVector2f, ViewRectMin)
        SHADER_PARAMETER(FVector2f, ViewRectSize)
        SHADER_PARAMETER(uint32, OutputMode)
        SHADER_PARAMETER(FMatrix44f, InvViewProjMatrix)
        SHADER_PARAMETER(FVector3f, CameraWorldPos)
        SHADER_PARAMETER(uint32, bAutoDepthRange)
        SHADER_PARAMETER(float, DepthNearCm)
        SHADER_PARAMETER(float, DepthFarCm)
        SHADER_PARAMETER(float, DepthCurveStrength)
        RENDER_TARGET_BINDING_SLOTS()
    END_SHADER_PARAMETER_STRUCT()
    // clang-format on

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
    {
        // All three shaders share the SM5 gate and the default compile environment.
        return ShouldCompileGBufferShader(Parameters);
    }
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment)
    {
        ModifyGBufferShaderEnvironment(Parameters, OutEnvironment);
    }
};

// Draws one GBuffer attachment of a capture's view as a channel (normal, alpha).
class FCaveGBufferCopyPS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FCaveGBufferCopyPS);
    SHADER_USE_PARAMETER_STRUCT(FCaveGBufferCopyPS, FGlobalShader);

    // clang-format off
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
        SHADER_PARAMETER_RDG_TEXTURE(Texture2D, SourceTexture)
        SHADER_PARAMETER_SAMPLER(SamplerState, SourceSampler)
        SHADER_PARAMETER(FVector2f, SourceTextureSize)
        SHADER_PARAMETER(FVector2f, ViewRectMin)
        SHADER_PARAMETER(FVector2f, ViewRectSize)
        SHADER_PARAMETER(uint32, ChannelType)
        RENDER_TARGET_BINDING_SLOTS()
    END_SHADER_PARAMETER_STRUCT()
    // clang-format on

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
    {
        return ShouldCompileGBufferShader(Parameters);
    }
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment)
    {
        ModifyGBufferShaderEnvironment(Parameters, OutEnvironment);
    }
};

// Turns the hit proxies of a capture's view into the stable object IDs of the object-ID channel.
class FCaveObjectIdRemapPS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FCaveObjectIdRemapPS);
    SHADER_USE_PARAMETER_STRUCT(FCaveObjectIdRemapPS, FGlobalShader);

    // clang-format off
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
        SHADER_PARAMETER_RDG_TEXTURE(Texture2D, SourceTexture)
        SHADER_PARAMETER_SAMPLER(SamplerState, SourceSampler)
        SHADER_PARAMETER(FVector2f, SourceTextureSize)
        SHADER_PARAMETER_RDG_BUFFER_SRV(StructuredBuffer<uint>, StableObjectIds)
        SHADER_PARAMETER(uint32, StableObjectIdCount)
        RENDER_TARGET_BINDING_SLOTS()
    END_SHADER_PARAMETER_STRUCT()
    // clang-format on

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
    {
        return ShouldCompileGBufferShader(Parameters);
    }
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment)
    {
        ModifyGBufferShaderEnvironment(Parameters, OutEnvironment);
    }
};

// Binds the three classes to their entry points in the plugin's GBufferShader.usf.
IMPLEMENT_GLOBAL_SHADER(FCaveDepthCopyPS, "/Plugin/TALMERO/Private/GBufferShader.usf", "CopyDepthPS",
                        SF_Pixel);
IMPLEMENT_GLOBAL_SHADER(FCaveGBufferCopyPS, "/Plugin/TALMERO/Private/GBufferShader.usf", "CopyGBufferPS",
                        SF_Pixel);
IMPLEMENT_GLOBAL_SHADER(FCaveObjectIdRemapPS, "/Plugin/TALMERO/Private/GBufferShader.usf", "RemapObjectIdPS",
                        SF_Pixel);

// ---- FGBufferRawCaptureExtension ----

namespace
{
// The one sampler of the accumulation, preview and object-ID passes: every read is of a whole texel.
FRHISamplerState* GetCavePointClampSampler()
{
    return TStaticSamplerState<SF_Point, AM_Clamp, AM_Clamp, AM_Clamp>::GetRHI();
}

FVector2f ToVector2f(const FIntPoint& P)
{
    return FVector2f(float(P.X), float(P.Y));
}

// Parameters of the depth-copy pass reading SceneDepth over Rect into Target; the caller sets the output mode
// and what it needs (camera, depth range).
FCaveDepthCopyPS::FParameters* AllocDepthCopyParameters(FRDGBuilder& GraphBuilder, FRDGTexture* SceneDepth,
                                                        const FIntRect& Rect, FRDGTexture* Target)
{
    auto* Parameters = GraphBuilder.AllocParameters<FCaveDepthCopyPS::FParameters>();
    Parameters->SceneDepthTexture = GraphBuilder.CreateSRV(FRDGTextureSRVDesc::Create(SceneDepth));
    Parameters->SceneDepthSampler = GetCavePointClampSampler();
    Parameters->DepthTextureSize = ToVector2f(SceneDepth->Desc.Extent);
    Parameters->ViewRectMin = ToVector2f(Rect.Min);
    Parameters->ViewRectSize = ToVector2f(Rect.Max - Rect.Min);
    Parameters->DepthCurveStrength = 4.0f;
    // The target's earlier contents are not loaded; the full-screen pass writes over the rect.
    Parameters->RenderTargets[0] = FRenderTargetBinding(Target, ERenderTargetLoadAction::ENoAction);
    return Parameters;
}
} // namespace

FGBufferRawCaptureExtension::FGBufferRawCaptureExtension(const FAutoRegister& AutoRegister)
    : FSceneViewExtensionBase(AutoRegister)
{
}

FGBufferRawCaptureExtension::~FGBufferRawCaptureExtension() = default;

// Arms the extension for one capture. The fields are set under StateLock because the render thread
// reads them. Near is clamped to 0 or more and far to at least near + 0.01, so near 5 with far 3
// gives far 5.01. The capture's slots are marked unwritten for the new frame.
void FGBufferRawCaptureExtension::BeginCapture(FTalmeroCapture* Capture, uint64 InCaptureKey,
                                               ECaveGBufferChannel Channel,
                                               FSceneViewStateInterface* ViewState, bool bInAutoDepthRange,
                                               float InDepthNear, float InDepthFar)
{
    FScopeLock Lock(&StateLock);
    CaptureViewState = ViewState;
    DepthNear = FMath::Max(InDepthNear, 0.0f);
    TargetCapture = Capture;
    bAutoDepthRange = bInAutoDepthRange;
    CaptureKey = InCaptureKey;
    PreviewChannel = Channel;
    DepthFar = FMath::Max(DepthNear + 0.01f, InDepthFar);
    bCapturing = true;
    if (Capture)
    {
        for (FCaveGBufferConfig::FSlot& Slot : Capture->GBufferConfig.Slots)
        {
            Slot.bWritten = false;
        }
    }
}

void FGBufferRawCaptureExtension::EndCapture()
{
    FScopeLock Lock(&StateLock);
    if (TargetCapture)
    {
        // Stamps the capture with the key of the frame just finished before the state is cleared.
        TargetCapture->GBufferConfig.LastCaptureKey = CaptureKey;
    }
    SafeReset();
    // SafeReset leaves the view state alone, so it is cleared here; after this no view matches.
    CaptureViewState = nullptr;
}

void FGBufferRawCaptureExtension::SafeReset()
{
    FScopeLock Lock(&StateLock);
    // A MAX channel turns the extension off through IsActiveThisFrame_Internal, and also makes
    // PrePostProcessPass_RenderThread return early.
    PreviewChannel = ECaveGBufferChannel::MAX;
    bAutoDepthRange = true;
    TargetCapture = nullptr;
    CaptureKey = 0;
    DepthNear = 0.1f;
    DepthFar = 100.0f;
    bCapturing = false;
}

// Active only between BeginCapture and EndCapture, and only with a preview channel chosen. While
// this is false the engine does not call the extension's render hooks.
bool FGBufferRawCaptureExtension::IsActiveThisFrame_Internal(const FSceneViewExtensionContext& Context) const
{
    (void)Context;
    FScopeLock Lock(&StateLock);
    return bCapturing && PreviewChannel != ECaveGBufferChannel::MAX;
}

// Takes one snapshot under the lock, so the render thread works with values from a single
// BeginCapture.
FGBufferRawCaptureExtension::FPreviewSettings FGBufferRawCaptureExtension::ReadPreviewSettings() const
{
    FScopeLock Lock(&StateLock);
    FPreviewSettings Settings;
    Settings.ViewState = CaptureViewState;
    Settings.Channel = PreviewChannel;
    Settings.bAutoDepthRange = bAutoDepthRange;
    Settings.DepthNear = DepthNear;
    Settings.DepthFar = DepthFar;
    return Settings;
}

// This hook and the next two are required by the extension interface and do nothing here.
void FGBufferRawCaptureExtension::SetupViewFamily(FSceneViewFamily& InViewFamily)
{
    (void)InViewFamily;
}

void FGBufferRawCaptureExtension::SetupView(FSceneViewFamily& InViewFamily, FSceneView& InView)
{
    (void)InViewFamily;
    (void)InView;
}

void FGBufferRawCaptureExtension::BeginRenderViewFamily(FSceneViewFamily& InViewFamily)
{
    (void)InViewFamily;
}

void FGBufferRawCaptureExtension::PrePostProcessPass_RenderThread(FRDGBuilder& GraphBuilder,
                                                                  const FSceneView& View,
                                                                  const FPostProcessingInputs& Inputs)
{
    // Every other view (editor viewports, other captures) returns here: the state tells the views apart.
    if (!View.bIsSceneCapture || !Inputs.SceneTextures)
    {
        return;
    }
    const FPreviewSettings Settings = ReadPreviewSettings();
    // Only the view rendered with the view state passed to BeginCapture is changed.
    if (!Settings.ViewState || View.State != Settings.ViewState ||
        Settings.Channel == ECaveGBufferChannel::MAX)
    {
        return;
    }
    const FSceneTextureUniformParameters& Textures = *Inputs.SceneTextures->GetParameters();
    FRDGTexture* SceneColor = Textures.SceneColorTexture;
    if (!SceneColor)
    {
        return;
    }
    FRDGTexture* SceneDepth = Textures.SceneDepthTexture;
    FRDGTexture* GBufferA = Textures.GBufferATexture;
    FRDGTexture* GBufferC = Textures.GBufferCTexture;
    // An empty view rect falls back to the whole of GBufferA, or to the whole of scene color when
    // there is no GBufferA.
    FIntRect Rect = View.ViewRect;
    if (Rect.Width() <= 0 || Rect.Height() <= 0)
    {
        const FIntPoint Extent = GBufferA ? GBufferA->Desc.Extent : SceneColor->Desc.Extent;
        Rect = FIntRect(FIntPoint(0, 0), Extent);
    }
    WritePreviewToSceneColor(GraphBuilder, View, Settings, SceneColor, SceneDepth, GBufferA, GBufferC, Rect);
}

void FGBufferRawCaptureExtension::WritePreviewToSceneColor(FRDGBuilder& GraphBuilder, const FSceneView& View,
                                                           const FPreviewSettings& Settings,
                                                           FRDGTexture* SceneColor, FRDGTexture* SceneDepth,
                                                           FRDGTexture* GBufferA, FRDGTexture* GBufferC,
                                                           const FIntRect& ViewRect)
{
    (void)GBufferC;
    const FGlobalShaderMap* ShaderMap = GetGlobalShaderMap(GMaxRHIFeatureLevel);
    // Depth and alpha share the depth shader and are told apart by OutputMode (0 for depth, 1 for
    // alpha). Normal reads GBufferA. Any other channel, or a missing source texture, logs a
    // warning and leaves scene color as rendered.
    const bool bDepth = Settings.Channel == ECaveGBufferChannel::ZDepth;
    const bool bAlpha = Settings.Channel == ECaveGBufferChannel::Alpha;
    if ((bDepth || bAlpha) && SceneDepth)
    {
        TShaderMapRef<FCaveDepthCopyPS> PixelShader(ShaderMap);
        if (!PixelShader.IsValid())
        {
            KX_LOG(LogTemp, Warning,
                   bDepth ? TEXT("[GBuffer] 深度Shader无效") : TEXT("[GBuffer] Alpha遮罩Shader无效"));
            return;
        }
        FCaveDepthCopyPS::FParameters* Parameters =
            AllocDepthCopyParameters(GraphBuilder, SceneDepth, ViewRect, SceneColor);
        if (bDepth)
        {
            Parameters->OutputMode = 0;
            Parameters->InvViewProjMatrix = FMatrix44f(View.ViewMatrices.GetInvViewProjectionMatrix());
            Parameters->CameraWorldPos = FVector3f(View.ViewMatrices.GetViewOrigin());
            Parameters->bAutoDepthRange = Settings.bAutoDepthRange ? 1u : 0u;
            // Settings hold metres and the shader takes centimetres, so 0.1 m and 100 m become 10
            // and 10000.
            Parameters->DepthNearCm = Settings.DepthNear * 100.0f;
            Parameters->DepthFarCm = Settings.DepthFar * 100.0f;
        }
        else
        {
            // Alpha binds an identity matrix, a zero camera position and a fixed 0–1 range instead
            // of the view's values.
            Parameters->OutputMode = 1;
            Parameters->InvViewProjMatrix = FMatrix44f::Identity;
            Parameters->CameraWorldPos = FVector3f(0, 0, 0);
            Parameters->bAutoDepthRange = 0;
            Parameters->DepthNearCm = 0.0f;
            Parameters->DepthFarCm = 1.0f;
        }
        FPixelShaderUtils::AddFullscreenPass(
            GraphBuilder, ShaderMap,
            FRDGEventName(bDepth ? TEXT("CavePreviewDepth") : TEXT("CavePreviewAlpha")), PixelShader,
            Parameters, ViewRect);
        return;
    }
    if (Settings.Channel == ECaveGBufferChannel::WorldNormal && GBufferA)
    {
        TShaderMapRef<FCaveGBufferCopyPS> PixelShader(ShaderMap);
        if (!PixelShader.IsValid())
        {
            KX_LOG(LogTemp, Warning, TEXT("[GBuffer] GBuffer拷贝Shader无效"));
            return;
        }
        auto* Parameters = GraphBuilder.AllocParameters<FCaveGBufferCopyPS::FParameters>();
        Parameters->SourceTexture = GBufferA;
        Parameters->SourceSampler = GetCavePointClampSampler();
        Parameters->SourceTextureSize = ToVector2f(GBufferA->Desc.Extent);
        Parameters->ViewRectMin = ToVector2f(ViewRect.Min);
        Parameters->ViewRectSize = ToVector2f(ViewRect.Max - ViewRect.Min);
        Parameters->ChannelType = 0;
        Parameters->RenderTargets[0] = FRenderTargetBinding(SceneColor, ERenderTargetLoadAction::ENoAction);
        FPixelShaderUtils::AddFullscreenPass(GraphBuilder, ShaderMap,
                                             FRDGEventName(TEXT("CavePreviewGBuffer")), PixelShader,
                                             Parameters, ViewRect);
        return;
    }
    KX_LOG(LogTemp, Warning, TEXT("[GBuffer] 通道 %d 的源纹理不可用"), static_cast<int32>(Settings.Channel));
}

// Copies Rect of Source into the top-left of Target's texture and returns whether a copy was
// queued. The formats must match because the copy pass moves texels without conversion. The size
// is clipped to the target: a 1920×1080 rect into a 1024×1024 target copies 1024×1024 starting at
// Rect.Min.
bool FGBufferRawCaptureExtension::CopyToRT(FRDGBuilder& GraphBuilder, FRDGTexture* Source,
                                           UTextureRenderTarget2D* Target, const TCHAR* Name,
                                           const FIntRect& Rect)
{
    if (!Source || !Target)
    {
        return false;
    }
    FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();
    FRHITexture* TargetTexture = Resource ? Resource->GetRenderTargetTexture().GetReference() : nullptr;
    if (!TargetTexture || Source->Desc.Format != TargetTexture->GetFormat())
    {
        return false;
    }
    FRDGTexture* Dest = GraphBuilder.RegisterExternalTexture(TargetTexture, Name);
    if (!Dest)
    {
        return false;
    }
    const FIntPoint TargetSize = Dest->Desc.Extent;
    const FIntPoint Size(FMath::Min(Rect.Width(), TargetSize.X), FMath::Min(Rect.Height(), TargetSize.Y));
    AddCopyTexturePass(GraphBuilder, Source, Dest, Rect.Min, FIntPoint(0, 0), Size);
    return true;
}

void FGBufferRawCaptureExtension::RemapHitProxyToObjectID(UTextureRenderTarget2D* HitProxyTarget,
                                                          UTextureRenderTarget2D* ObjectIdTarget,
                                                          TSharedRef<TArray<uint32>> StableObjectIds)
{
    // Refuses to read and write one texture in the same pass, and refuses an empty table.
    if (!HitProxyTarget || !ObjectIdTarget || HitProxyTarget == ObjectIdTarget || StableObjectIds->IsEmpty())
    {
        return;
    }
    // The pass covers only the area that both targets have.
    const int32 Width = FMath::Min(HitProxyTarget->SizeX, ObjectIdTarget->SizeX);
    const int32 Height = FMath::Min(HitProxyTarget->SizeY, ObjectIdTarget->SizeY);
    FTextureRenderTargetResource* SourceResource = HitProxyTarget->GameThread_GetRenderTargetResource();
    FTextureRenderTargetResource* DestResource = ObjectIdTarget->GameThread_GetRenderTargetResource();
    if (Width < 1 || Height < 1 || !SourceResource || !DestResource)
    {
        return;
    }
    // The textures travel by reference count, so a target released meanwhile cannot pull them away.
    TRefCountPtr<FRHITexture> SourceTexture(SourceResource->GetRenderTargetTexture());
    TRefCountPtr<FRHITexture> DestTexture(DestResource->GetRenderTargetTexture());
    ENQUEUE_RENDER_COMMAND(RemapHitProxyToStableObjectID)
    (
        [SourceTexture, DestTexture, StableObjectIds, Width, Height](FRHICommandListImmediate& RHICmdList)
        {
            if (!SourceTexture || !DestTexture)
            {
                return;
            }
            const FGlobalShaderMap* ShaderMap = GetGlobalShaderMap(GMaxRHIFeatureLevel);
            TShaderMapRef<FCaveObjectIdRemapPS> PixelShader(ShaderMap);
            if (!PixelShader.IsValid())
            {
                return;
            }
            // The command builds and executes its own graph on the render thread.
            FRDGBuilder GraphBuilder(RHICmdList, FRDGEventName(TEXT("RemapHitProxyToStableObjectID")));
            FRDGTexture* Source =
                GraphBuilder.RegisterExternalTexture(SourceTexture, TEXT("CaveHitProxySource"));
            FRDGTexture* Dest =
                GraphBuilder.RegisterExternalTexture(DestTexture, TEXT("CaveStableObjectIdDest"));
            // The table is uploaded as a structured buffer, and the shader looks up each hit-proxy
            // index in it.
            FRDGBufferRef Table =
                CreateStructuredBuffer(GraphBuilder, TEXT("CaveStableObjectIdLUT"), *StableObjectIds);
            auto* Parameters = GraphBuilder.AllocParameters<FCaveObjectIdRemapPS::FParameters>();
            Parameters->SourceTexture = Source;
            Parameters->SourceSampler = GetCavePointClampSampler();
            // The size passed is the clipped pass area, not the source texture's own size.
            Parameters->SourceTextureSize = FVector2f(float(Width), float(Height));
            Parameters->StableObjectIds = GraphBuilder.CreateSRV(Table);
            Parameters->StableObjectIdCount = uint32(StableObjectIds->Num());
            Parameters->RenderTargets[0] = FRenderTargetBinding(Dest, ERenderTargetLoadAction::ENoAction);
            FPixelShaderUtils::AddFullscreenPass(GraphBuilder, ShaderMap,
                                                 FRDGEventName(TEXT("RemapHitProxyToStableObjectID")),
                                                 PixelShader, Parameters, FIntRect(0, 0, Width, Height));
            GraphBuilder.Execute();
        });
}

// ---- Stable object IDs ----

namespace CaveGBuffer
{
// Entry i of the result is the stable ID for hit-proxy index i. It is 0 (no object) for free slots
// and for proxies that are neither actor nor instanced-mesh-instance proxies. The table always has
// at least one entry, so RemapHitProxyToObjectID never sees it empty. The read scope holds the
// hit-proxy table still while it is walked.
TSharedRef<TArray<uint32>> BuildStableObjectIdRemapLUT()
{
    FHitProxyTable::FReadScope Table;
    const TSparseArray<HHitProxy*>& Proxies = Table.GetProxies();
    auto Lookup = TSharedRef<TArray<uint32>>(std::make_shared<TArray<uint32>>());
    // The table is sized to the sparse array's max index, because live proxies can sit anywhere
    // below it.
    Lookup->Init(0u, FMath::Max(Proxies.GetMaxIndex(), 1));
    for (auto It = Proxies.CreateConstIterator(); It; ++It)
    {
        const HHitProxy* Proxy = *It;
        if (!Proxy)
        {
            continue;
        }
        // The index the view draws: the one its colour encodes.
        const int32 Index = FHitProxyId(Proxy->Id.GetColor()).Index;
        if (Index < 0 || Index >= Lookup->Num())
        {
            continue;
        }
        // Actor proxies hash the actor with instance index −1, so no instance suffix is added.
        if (Proxy->IsA(HActor::StaticGetType()))
        {
            const HActor* ActorProxy = static_cast<const HActor*>(Proxy);
            AActor* Actor = ActorProxy->Actor.Get();
            if (!Actor)
            {
                continue;
            }
            (*Lookup)[Index] = ComputeStableObjectId(Actor, ActorProxy->PrimComponent.Get(), -1);
        }
        else if (Proxy->IsA(HInstancedStaticMeshInstance::StaticGetType()))
        {
            // Each instance of an instanced static mesh gets its own ID from owner, component and
            // instance index.
            const HInstancedStaticMeshInstance* InstanceProxy =
                static_cast<const HInstancedStaticMeshInstance*>(Proxy);
            UInstancedStaticMeshComponent* Component = InstanceProxy->Component.Get();
            if (!Component)
            {
                continue;
            }
            (*Lookup)[Index] =
                ComputeStableObjectId(Component->GetOwner(), Component, InstanceProxy->InstanceIndex);
        }
    }
    return Lookup;
}

// Builds an actor key that does not change between runs: the level package name, a colon, and the
// actor GUID as digits. Actors without a valid GUID fall back to their path name, and a null actor
// gives an empty key.
FString MakeStableObjectKey(const AActor* Actor)
{
    if (!Actor)
    {
        return FString();
    }
    FString Package;
    if (const ULevel* Level = Actor->GetLevel())
    {
        if (const UPackage* Outermost = Level->GetOutermost())
        {
            Package = Outermost->GetName();
        }
    }
    const FGuid& Guid = Actor->GetActorGuid();
    if (Guid.IsValid())
    {
        return Package + TEXT(":") + Guid.ToString(EGuidFormats::Digits);
    }
    return Actor->GetPathName();
}

// Hashes the key to a 32-bit CRC. With no actor key, the component's path stands in. An instance
// index of 0 or more appends the component name and index, e.g. key + "|Comp|Instance:3". An empty
// key gives 0, which means no object.
uint32 ComputeStableObjectId(const AActor* Actor, const UPrimitiveComponent* Component, int32 InstanceIndex)
{
    FString Key = MakeStableObjectKey(Actor);
    if (Key.IsEmpty() && Component)
    {
        Key = Component->GetPathName();
    }
    if (InstanceIndex >= 0)
    {
        Key += FString::Printf(TEXT("|%s|Instance:%d"), Component ? *Component->GetName() : TEXT("None"),
                               InstanceIndex);
    }
    if (Key.IsEmpty())
    {
        return 0;
    }
    const uint32 Id = FCrc::StrCrc32(*Key);
    // 0 means "no object" in the channel.
    return Id == 0 ? 1u : Id;
}
} // namespace CaveGBuffer
