// Capture by the renderer: one view family and view per active screen and sample into the screen's capture
// target, with the capture show flags, the GBuffer channel preview, the console variables a capture needs
// and the jittered multi-sample accumulation.
#include "SysMgr_CaptureSupport.h"
#include "SysMgr_SystemManager.h"

#include "CanvasTypes.h"
#include "EngineUtils.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "GlobalShader.h"
#include "HAL/IConsoleManager.h"
#include "LegacyScreenPercentageDriver.h"
#include "RHIStaticStates.h"
#include "RenderGraphUtils.h"
#include "RendererInterface.h"
#include "RenderingThread.h"
#include "SceneInterface.h"
#include "SceneView.h"
#include "SceneViewExtension.h"
#include "Sdr_ComputeShader.h"
#include "TextureResource.h"
#include "VRCameraComponent.h"
#include "View_GBufferCapture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

// ---- Capture show flags ----

namespace TalmeroCapture
{
namespace
{
// One entry of the override table: the override-mask bit to test, and the show-flag word index and
// bit position it clears.
struct FOverrideFlag
{
    // Single bit in the normalized post-process override mask; ClearOverriddenShowFlags tests it
    // with a bitwise AND.
    uint32 MaskBit;
    // Index into FEngineShowFlags::Words, so it must stay below the seven words that
    // BuildCaptureShowFlags writes.
    int32 Word;
    // Bit position within that 32-bit word; 1u << Bit must stay defined, so the value must be 0 to
    // 31.
    int32 Bit;
};

// Each override-mask bit that switches an effect off, and the show flag it clears.
constexpr FOverrideFlag GOverrideFlags[] = {
    {0x2, 0, 3},       // Tonemapper
    {0x4, 1, 15},      // ToneCurve
    {0x8, 1, 1},       // ColorGrading
    {0x10, 0, 7},      // EyeAdaptation
    {0x20, 1, 5},      // MotionBlur
    {0x40, 1, 3},      // DepthOfField
    {0x80, 0, 13},     // Vignette
    {0x100, 0, 15},    // AmbientOcclusion
    {0x200, 5, 5},     // ScreenSpaceAO
    {0x400, 0, 2},     // LocalExposure
    {0x800, 4, 12},    // LightShafts
    {0x1000, 0, 1},    // Bloom
    {0x2000, 0, 11},   // LensFlares
    {0x4000000, 5, 8}, // VolumetricFog
};
} // namespace

// Starts from the game-mode defaults and trims each of the seven show-flag words with a fixed
// keep-mask. Some words also get forced bits ORed in. The ScenePool variant only trims word 0. The
// RendererView variant uses a word-0 mask that differs in bits 0 and 5 (0xFF versus 0xDE in the
// low byte), so those two bits are first cleared and then set again from the arguments.
FEngineShowFlags BuildCaptureShowFlags(EShowFlagVariant Variant, bool bPreview, bool bTemporalAA,
                                       bool bHitProxies)
{
    FEngineShowFlags Flags(ESFIM_Game);
    uint32* W = Flags.Words;
    if (Variant == EShowFlagVariant::ScenePool)
    {
        W[0] &= 0xF007F8FFu;
    }
    else
    {
        // Bit 4 (rendering) always, bit 5 temporal AA, bit 0 (post-processing) only without a preview: a
        // previewed channel must reach the capture target untouched.
        W[0] &= 0xF007F8DEu;
        // Temporal AA goes into bit 5 only when requested. The caller passes true only for
        // single-sample, non-preview frames.
        W[0] |= (bTemporalAA ? 1u : 0u) << 5;
        W[0] |= 0x10u;
        if (!bPreview)
        {
            W[0] |= 0x01u;
        }
    }
    // Words 1, 4 and 6 are both trimmed and seeded with forced-on bits in one expression, so their
    // result does not depend on whether those bits were set in the game defaults.
    W[1] = (W[1] & 0x0681F00Bu) | 0x00020020u;
    W[2] &= 0xFFC7D6FCu;
    W[3] &= 0x0080B200u;
    if (Variant == EShowFlagVariant::RendererView && bHitProxies)
    {
        // The view draws hit-proxy colours, which the object-ID remap reads back.
        W[3] |= 0x08000000u;
    }
    W[4] = (W[4] & 0x8E0CF157u) | 0x00000040u;
    W[5] &= 0x024009E0u;
    W[6] = (W[6] & 0xFFDFFA00u) | 0x0007E000u;
    return Flags;
}

// Walks the whole override table and clears every show flag whose mask bit is set. Example: mask
// 0x22 clears word 0 bit 3 and word 1 bit 5. Bits with no table entry are ignored here;
// ClearOverriddenPostProcess and the callers read some of them.
void ClearOverriddenShowFlags(FEngineShowFlags& ShowFlags, uint32 EffectiveMask)
{
    for (const FOverrideFlag& Flag : GOverrideFlags)
    {
        if (EffectiveMask & Flag.MaskBit)
        {
            ShowFlags.Words[Flag.Word] &= ~(1u << Flag.Bit);
        }
    }
}

// Complements the show-flag clearing by zeroing the matching post-process amounts. Each amount
// also gets its bOverride flag, so the value wins over the volume settings blended into the view.
void ClearOverriddenPostProcess(FPostProcessSettings& Post, uint32 EffectiveMask)
{
    if (EffectiveMask & 0x100u)
    {
        Post.bOverride_AmbientOcclusionIntensity = true;
        Post.AmbientOcclusionIntensity = 0.0f;
    }
    if (EffectiveMask & 0x20u)
    {
        Post.bOverride_MotionBlurAmount = true;
        Post.MotionBlurAmount = 0.0f;
    }
    if (EffectiveMask & 0x40u)
    {
        Post.bOverride_DepthOfFieldFocalDistance = true;
        Post.DepthOfFieldFocalDistance = 0.0f;
    }
    if (EffectiveMask & 0x10000u)
    {
        // Mask bit 0x10000 turns off dynamic global illumination for the view. RenderCaveViews
        // also reads this bit to decide against temporal AA.
        Post.DynamicGlobalIlluminationMethod = EDynamicGlobalIlluminationMethod::None;
    }
}

// Pins exposure to manual with zero bias and no physical-camera factor, so every capture and
// sample of a frame is lit the same way, independent of adaptation history.
void ApplyManualExposure(FPostProcessSettings& Post)
{
    Post.bOverride_AutoExposureMethod = true;
    Post.AutoExposureMethod = AEM_Manual;
    Post.bOverride_AutoExposureBias = true;
    Post.AutoExposureBias = 0.0f;
    Post.bOverride_AutoExposureApplyPhysicalCameraExposure = true;
    Post.AutoExposureApplyPhysicalCameraExposure = false;
}

namespace
{
constexpr EConsoleVariableFlags SetByCode = ECVF_SetByCode;

// Returns null when no such console variable is registered. Every caller checks for null before
// use.
IConsoleVariable* FindVariable(const TCHAR* Name)
{
    return IConsoleManager::Get().FindConsoleVariable(Name);
}

// One console variable the captures switch off and later return to the value it had when first seen.
struct FRestorableIntVariable
{
    // Records the value at construction. Callers hold these as function statics, so this is the
    // value at the first call. A missing variable records 1 and later makes Apply do nothing.
    explicit FRestorableIntVariable(const TCHAR* Name) : Variable(FindVariable(Name))
    {
        FirstSeen = Variable ? Variable->GetInt() : 1;
    }

    // Writes only when the current value differs from the target, which avoids re-setting the
    // variable on every frame. False restores the first-seen value; true forces 0.
    void Apply(bool bDisable) const
    {
        if (!Variable)
        {
            return;
        }
        const int32 Target = bDisable ? 0 : FirstSeen;
        if (Variable->GetInt() != Target)
        {
            Variable->Set(*FString::Printf(TEXT("%d"), Target), SetByCode);
        }
    }

    // May be null; Apply then returns at once.
    IConsoleVariable* Variable;
    int32 FirstSeen;
};
} // namespace

// Forces pre-exposure to 1 only while requested and never puts the old value back. A tolerance of
// 0.0001 avoids rewriting a value that already reads as 1.
void SetPreExposureOverride(bool bForce)
{
    if (!bForce)
    {
        return;
    }
    // Looked up once per process; the static pointer is reused on every later call.
    static IConsoleVariable* const Variable = FindVariable(TEXT("r.EyeAdaptation.PreExposureOverride"));
    if (Variable && std::fabs(Variable->GetFloat() - 1.0f) > 0.0001f)
    {
        Variable->Set(*FString::Printf(TEXT("%g"), 1.0), SetByCode);
    }
}

// Chains the null checks: a null render target, or one without a game-thread resource, yields null
// rather than a crash. The raw RHI pointer is wrapped in a TRefCountPtr by the callers.
FRHITexture* GetTargetTexture(UTextureRenderTarget2D* Target)
{
    FTextureRenderTargetResource* Resource = Target ? Target->GameThread_GetRenderTargetResource() : nullptr;
    return Resource ? Resource->GetRenderTargetTexture().GetReference() : nullptr;
}
} // namespace TalmeroCapture

namespace
{
using namespace TalmeroCapture;

// Switches three Lumen update rates between 1 (a full refresh every frame) and the values seen at
// the first call. Reapplying the same mode is skipped.
void ApplyLumenCaptureSettings(bool bFullUpdate)
{
    struct FLumenVariables
    {
        IConsoleVariable* RefreshFraction =
            FindVariable(TEXT("r.LumenScene.SurfaceCache.CardCaptureRefreshFraction"));
        IConsoleVariable* DirectLighting = FindVariable(TEXT("r.LumenScene.DirectLighting.UpdateFactor"));
        IConsoleVariable* Radiosity = FindVariable(TEXT("r.LumenScene.Radiosity.UpdateFactor"));
        float FirstRefreshFraction = RefreshFraction ? RefreshFraction->GetFloat() : 0.125f;
        int32 FirstDirectLighting = DirectLighting ? DirectLighting->GetInt() : 32;
        int32 FirstRadiosity = Radiosity ? Radiosity->GetInt() : 64;
        // Empty until the first call, so the first call always writes, whichever mode it asks for.
        std::optional<bool> LastFullUpdate;
    };
    // The static captures the first-seen values once. Values written later by this function are
    // never mistaken for the originals. Missing variables fall back to the defaults above.
    static FLumenVariables Lumen;
    // An engaged optional equal to bFullUpdate means the variables already hold this mode.
    if (Lumen.LastFullUpdate == bFullUpdate)
    {
        return;
    }
    if (Lumen.RefreshFraction)
    {
        Lumen.RefreshFraction->Set(
            *FString::Printf(TEXT("%g"), bFullUpdate ? 1.0 : double(Lumen.FirstRefreshFraction)), SetByCode);
    }
    if (Lumen.DirectLighting)
    {
        Lumen.DirectLighting->Set(*FString::Printf(TEXT("%d"), bFullUpdate ? 1 : Lumen.FirstDirectLighting),
                                  SetByCode);
    }
    if (Lumen.Radiosity)
    {
        Lumen.Radiosity->Set(*FString::Printf(TEXT("%d"), bFullUpdate ? 1 : Lumen.FirstRadiosity), SetByCode);
    }
    Lumen.LastFullUpdate = bFullUpdate;
}

void SetReflectionScreenTraces(bool bDisable)
{
    static const FRestorableIntVariable Variable(TEXT("r.Lumen.Reflections.ScreenTraces"));
    Variable.Apply(bDisable);
}

void SetScreenProbeScreenTraces(bool bDisable)
{
    static const FRestorableIntVariable Variable(TEXT("r.Lumen.ScreenProbeGather.ScreenTraces"));
    Variable.Apply(bDisable);
}

void SetScreenProbeShortRangeAO(bool bDisable)
{
    static const FRestorableIntVariable Variable(TEXT("r.Lumen.ScreenProbeGather.ShortRangeAO"));
    Variable.Apply(bDisable);
}

// Forces Lumen reflections on for scene-capture views, and does so on every call, because the
// views built in RenderCaveViews are flagged as scene captures.
void EnableLumenReflectionsInSceneCaptures()
{
    static IConsoleVariable* const Variable = FindVariable(TEXT("r.Lumen.Reflections.SceneCapture"));
    if (Variable && Variable->GetInt() != 1)
    {
        Variable->Set(TEXT("1"), SetByCode);
    }
}

// Near and far distance (metres) that hold the visible actors seen from CameraLocation: 80 % of the 1st
// percentile of the nearest box distances, 120 % of the 99.5th percentile of the farthest.
void EstimateSceneDepthRange(UWorld* World, AActor* IgnoredActor, const FVector& CameraLocation,
                             float& OutNearMeters, float& OutFarMeters)
{
    // The two lists are filled in pairs, so they always have the same length, even though each one
    // is sorted on its own.
    TArray<float> NearDistances;
    TArray<float> FarDistances;
    for (TActorIterator<AActor> It(World); It; ++It)
    {
        AActor* Actor = *It;
        // The owner of the camera is skipped; otherwise a box around the viewer would put the near
        // distance at zero.
        if (!IsValid(Actor) || Actor == IgnoredActor || Actor->IsHidden())
        {
            continue;
        }
        // Non-colliding components are included, so purely visual geometry counts toward the
        // range.
        const FBox Box = Actor->GetComponentsBoundingBox(true, false);
        if (!Box.IsValid || !std::isfinite(Box.Min.X) || !std::isfinite(Box.Min.Y) ||
            !std::isfinite(Box.Min.Z) || !std::isfinite(Box.Max.X) || !std::isfinite(Box.Max.Y) ||
            !std::isfinite(Box.Max.Z))
        {
            continue;
        }
        // Sums the squared gaps outside the box along each axis, which gives the distance from the
        // camera to the closest point of the box. A camera inside the box gets 0.
        float SquaredNear = 0.0f;
        for (int32 Axis = 0; Axis < 3; ++Axis)
        {
            const float P = float(CameraLocation[Axis]);
            const float Min = float(Box.Min[Axis]);
            const float Max = float(Box.Max[Axis]);
            const float Outside = P < Min ? Min - P : (P > Max ? P - Max : 0.0f);
            SquaredNear += Outside * Outside;
        }
        const float Near = std::sqrt(SquaredNear);
        const FVector Centre = (Box.Min + Box.Max) * 0.5;
        const FVector Diagonal = Box.Max - Box.Min;
        // Camera-to-centre distance plus half the box diagonal, the radius of the bounding sphere,
        // is an upper bound for the farthest point. Example: centre 1000 units away with a
        // 200×200×200 box gives 1000 + 173.2 = 1173.2.
        const float Far =
            float((CameraLocation - Centre).Size()) + std::sqrt(0.25f * float(Diagonal.SizeSquared()));
        // Boxes whose far bound is under one unit, which are degenerate or negligible, are
        // dropped.
        if (std::isfinite(Near) && std::isfinite(Far) && Far > 1.0f)
        {
            NearDistances.Add(Near);
            FarDistances.Add(Far);
        }
    }
    if (NearDistances.IsEmpty())
    {
        // With nothing measurable in view, the range falls back to 0.1 m to 100 m.
        OutNearMeters = 0.1f;
        OutFarMeters = 100.0f;
        return;
    }
    std::sort(NearDistances.begin(), NearDistances.end());
    std::sort(FarDistances.begin(), FarDistances.end());
    const int32 N = NearDistances.Num();
    const int32 M = FarDistances.Num();
    // Percentile index, floored and clamped into range. With 250 actors: near index floor(249 ×
    // 0.01) = 2 and far index floor(249 × 0.995) = 247. A single actor gives index 0 for both.
    const int32 NearIndex = std::clamp(int32(std::floor((N - 1) * 0.01)), 0, N - 1);
    const int32 FarIndex = std::clamp(int32(std::floor((M - 1) * 0.995)), 0, M - 1);
    // The factors 0.008 and 0.012 combine the 80 % and 120 % margins with the ×0.01 step from
    // engine units to metres. The near value is then clamped to between 1 cm and 1000 km.
    OutNearMeters = std::clamp(NearDistances[NearIndex] * 0.008f, 0.01f, 1000000.0f);
    // The far value is capped at 1000 km and kept at least one metre beyond the near value, so the
    // range never collapses.
    OutFarMeters = std::max(OutNearMeters + 1.0f, std::min(FarDistances[FarIndex] * 0.012f, 1000000.0f));
}

// Releases an accumulation target: resource, root reference, destruction, pointer.
bool ReleaseAccumulationTarget(UTextureRenderTarget2D*& Target)
{
    // Returns false for an empty slot. Callers OR the results together to decide whether a render
    // flush is needed.
    if (!Target)
    {
        return false;
    }
    Target->ReleaseResource();
    Target->RemoveFromRoot();
    // The pointer is nulled through the reference, so the capture's slot is empty afterwards and a
    // later creation check sees no target.
    Target->ConditionalBeginDestroy();
    Target = nullptr;
    return true;
}

UTextureRenderTarget2D* CreateAccumulationTarget(int32 Width, int32 Height)
{
    // Lives in the transient package and is rooted at once, so garbage collection does not reclaim
    // a target that is held only through a raw pointer in the capture.
    UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>(GetTransientPackage());
    if (!Target)
    {
        return nullptr;
    }
    Target->AddToRoot();
    // Half-float RGBA holds the running average without 8-bit banding. A UAV is required because
    // AddCaveAccumulatePass writes the target from a compute shader.
    Target->RenderTargetFormat = RTF_RGBA16f;
    Target->ClearColor = FLinearColor(0, 0, 0, 1);
    Target->bAutoGenerateMips = false;
    Target->bCanCreateUAV = true;
    Target->InitCustomFormat(uint32(Width), uint32(Height), PF_FloatRGBA, false);
    // Creates the resource now, so GetTargetTexture can return an RHI texture in the same frame.
    Target->UpdateResourceImmediate(true);
    return Target;
}

// The engine's reversed-Z infinite perspective with a horizontal field of view, in row-vector layout.
FMatrix MakeCaptureProjection(float FOVAngle, int32 Width, int32 Height, float JitterX, float JitterY)
{
    // Equals π/360, turning degrees into the half-angle in radians. Example: 90° gives tan(45°) =
    // 1, so InvTan = 1.
    const float HalfFov = FOVAngle * 0.008726646f;
    const float Aspect = float(Width) / float(Height);
    const float InvTan = 1.0f / std::tan(HalfFov);
    FMatrix P;
    P.M[0][0] = InvTan;
    // Scaling Y by the aspect keeps the given FOV horizontal. Example: 1920×1080 at 90° gives
    // M[1][1] = 1.778.
    P.M[1][1] = Aspect * InvTan;
    // Jitter sits in the row that multiplies view-space Z. After the divide by w = z, the image
    // therefore shifts by the jitter in normalized device units at every depth.
    P.M[2][0] = JitterX;
    P.M[2][1] = JitterY;
    P.M[2][3] = 1.0;
    // The near plane in M[3][2] with w = z gives reversed, infinite depth: depth = near / z, which
    // is 1 at the near plane and approaches 0 far away.
    P.M[3][2] = GNearClippingPlane;
    return P;
}
} // namespace

// ---- Jittered accumulation ----

float Halton(int32 Index, int32 Base)
{
    // Non-positive indices and bases below 2 give 0, which RenderCaveViews avoids by passing
    // Sample + 1.
    if (Index < 1 || Base < 2)
    {
        return 0.0f;
    }
    const float F = 1.0f / float(Base);
    float Result = 0.0f;
    float Weight = F;
    // Reflects the digits of Index in the given base about the radix point. Example: Index 3, base
    // 2 is binary 11, giving 0.5 + 0.25 = 0.75. Index 1, base 3 gives 1/3.
    while (Index > 0)
    {
        Result += float(Index % Base) * Weight;
        Index /= Base;
        Weight *= F;
    }
    return Result;
}

void AddCaveAccumulatePass(FRHICommandList& RHICmdList, FRHITexture* Previous, FRHITexture* Current,
                           FRHITexture* Target, int32 SampleIndex, int32 TotalSamples, int32 Width,
                           int32 Height)
{
    // Looks up the compiled global shader. If the lookup fails, the pass is skipped with an error
    // log and the target keeps its old contents.
    TShaderMapRef<FCaveAccumulateCS> Shader(GetGlobalShaderMap(GMaxRHIFeatureLevel));
    if (!Shader.IsValid())
    {
        KX_LOG(LogTemp, Error, TEXT("[累积] FCaveAccumulateCS 无效！"));
        return;
    }
    // Sample 0 has no history, so the previous buffer is neither transitioned nor read.
    const bool bHasPrevious = SampleIndex >= 1 && Previous;
    if (bHasPrevious)
    {
        RHICmdList.Transition({FRHITransitionInfo(Previous, ERHIAccess::Unknown, ERHIAccess::SRVCompute),
                               FRHITransitionInfo(Current, ERHIAccess::Unknown, ERHIAccess::SRVCompute),
                               FRHITransitionInfo(Target, ERHIAccess::Unknown, ERHIAccess::UAVCompute)});
    }
    else
    {
        RHICmdList.Transition({FRHITransitionInfo(Current, ERHIAccess::Unknown, ERHIAccess::SRVCompute),
                               FRHITransitionInfo(Target, ERHIAccess::Unknown, ERHIAccess::UAVCompute)});
    }
    // Mip 0 of the write target. The view is ref-counted and lives only for this dispatch.
    TRefCountPtr<FRHIUnorderedAccessView> TargetUAV = RHICmdList.CreateUnorderedAccessView(Target, 0);
    if (!TargetUAV)
    {
        KX_LOG(LogTemp, Error, TEXT("[累积] UAV创建失败！"));
        return;
    }
    FCaveAccumulateCS::FParameters Parameters;
    // Sample 0 binds the current image in the previous slot too, so the shader never samples an
    // unset texture.
    Parameters.PreviousAccumTexture = SampleIndex > 0 && Previous ? Previous : Current;
    Parameters.TextureSampler = TStaticSamplerState<SF_Point, AM_Clamp, AM_Clamp, AM_Clamp>::GetRHI();
    Parameters.CurrentSampleTexture = Current;
    Parameters.OutputAccumTexture = TargetUAV;
    Parameters.TextureSize = FUintVector2(uint32(Width), uint32(Height));
    Parameters.SampleIndex = uint32(SampleIndex);
    Parameters.TotalSamples = uint32(TotalSamples);
    // Dispatches 8×8 pixel groups with rounding up. Example: 1920×1080 needs 240 × 135 groups.
    FComputeShaderUtils::Dispatch(RHICmdList, Shader, Parameters,
                                  FIntVector((Width + 7) / 8, (Height + 7) / 8, 1));
    // Leaves the result readable. The next sample reads it as its previous buffer, and the final
    // copy in RenderCaveViews expects SRVMask as the source state.
    RHICmdList.Transition(FRHITransitionInfo(Target, ERHIAccess::UAVCompute, ERHIAccess::SRVMask));
}

// Makes sure that every capture with a render target has a pair of accumulation targets at the
// target's size, and recreates both targets on any mismatch.
void FTalmeroSystemManager::PreInitializeAccumulationBuffers(const FString& InstanceID)
{
    FTalmeroInstanceData& Data = GetOrCreateInstanceData(InstanceID);
    for (int32 Index = 0; Index < Data.CaveCaptures.Num(); ++Index)
    {
        FTalmeroCapture& Capture = Data.CaveCaptures[Index];
        UTextureRenderTarget2D* RenderTarget = Capture.RenderTarget;
        if (!RenderTarget)
        {
            continue;
        }
        UTextureRenderTarget2D*& TargetA = Capture.AccumulationTargets[0];
        UTextureRenderTarget2D*& TargetB = Capture.AccumulationTargets[1];
        // Only target A's size is checked. The pair is always created together, so B normally has
        // the same size.
        if (TargetA && TargetB && TargetA->SizeX == RenderTarget->SizeX &&
            TargetA->SizeY == RenderTarget->SizeY)
        {
            continue;
        }
        ReleaseAccumulationTarget(TargetA);
        ReleaseAccumulationTarget(TargetB);
        // Lets the rendering thread finish with the released resources before new ones are
        // created.
        FlushRenderingCommands();
        TargetA = CreateAccumulationTarget(RenderTarget->SizeX, RenderTarget->SizeY);
        TargetB = CreateAccumulationTarget(RenderTarget->SizeX, RenderTarget->SizeY);
        // A new pair starts ping-pong from slot 0.
        Capture.AccumulationSampleIndex = 0;
        // A failed creation leaves the capture without its pair, which makes the frame fall back to one
        // sample.
        Capture.bAccumulationReady = TargetA && TargetB;
        KX_LOG(LogTemp, Warning, TEXT("[CAVE累积] Capture=%d 创建双缓冲: %dx%d"), Index, RenderTarget->SizeX,
               RenderTarget->SizeY);
    }
    // Waits until the new targets' resources are initialized, so the sample loop that follows can
    // fetch their RHI textures.
    FlushRenderingCommands();
    KX_LOG(LogTemp, Warning, TEXT("[CAVE累积] 预初始化完成，共%d个Capture"), Data.CaveCaptures.Num());
}

// ---- Renderer capture path ----

void FTalmeroSystemManager::RenderCaveViews(UWorld* World, const FString& InstanceID)
{
    if (!World || !World->GetScene())
    {
        return;
    }
    FSceneInterface* Scene = World->GetScene();
    FTalmeroInstanceData& Data = GetOrCreateInstanceData(InstanceID);
    if (Data.CaveCaptures.IsEmpty())
    {
        return;
    }
    UVRCameraComponent* Component = Data.OwnerComponent.Get();
    if (!Component || !IsValid(Component))
    {
        return;
    }
    const FTransform ComponentTransform = Component->GetComponentTransform();

    // 1. The previewed channel.
    const int32 PreviewIndex = Data.PreviewChannelIndex;
    // Preview indices 1 to 7 select GBuffer channels 0 to 6. Any other value means normal
    // rendering.
    const bool bPreview = PreviewIndex >= 1 && PreviewIndex <= 7;
    const ECaveGBufferChannel Channel =
        bPreview ? static_cast<ECaveGBufferChannel>(PreviewIndex - 1) : ECaveGBufferChannel::MAX;
    uint32 PreviewMask = 0;
    if (bPreview)
    {
        // The depth range is estimated once per instance and then saved. It is re-estimated only
        // if something clears bDepthRangeInitialized.
        if (Channel == ECaveGBufferChannel::ZDepth && Data.bAutoDepthRange && !Data.bDepthRangeInitialized)
        {
            EstimateSceneDepthRange(World, Component->GetOwner(), Component->GetComponentLocation(),
                                    Data.DepthNearMeters, Data.DepthFarMeters);
            Data.bDepthRangeInitialized = true;
            KX_LOG(LogTemp, Log, TEXT("[GBuffer] 深度范围自动估算完成 %s: Near=%.3fm Far=%.3fm"), *InstanceID,
                   Data.DepthNearMeters, Data.DepthFarMeters);
            SaveConfigDeferred(InstanceID);
        }
        // The counter is passed to each GBuffer extension's BeginCapture, so captures of the same
        // frame share one number.
        ++CaptureFrameCounter;
        // Exactly one channel bit is set. For example, channel 2 gives mask 0x4.
        PreviewMask = 1u << static_cast<uint32>(Channel);
    }
    else
    {
        // Outside preview, every capture's channel resources are released.
        for (FTalmeroCapture& Capture : Data.CaveCaptures)
        {
            if (Capture.GBufferConfig.bFormatsInitialized)
            {
                CaveGBuffer::ReleaseChannels(Capture.GBufferConfig);
            }
        }
    }

    // 2. The extensions every capture family gets: the active ones, without any instance's GBuffer extension
    // (each capture adds only its own) and without those of the lowest priority.
    TArray<FSceneViewExtensionRef> BaseExtensions;
    // The list is gathered once per call, and each capture family then copies it and adds its own
    // GBuffer extension.
    for (const FSceneViewExtensionRef& Extension :
         FSceneViewExtensions::GatherActiveExtensions(FSceneViewExtensionContext(Scene)))
    {
        if (Extension->GetPriority() == INT32_MIN)
        {
            continue;
        }
        bool bGBufferExtension = false;
        // Scans every instance's extensions, not only this one's, matching by object identity, so
        // no family picks up another capture's GBuffer capture.
        for (const auto& Entry : Instances)
        {
            for (const TSharedPtr<FGBufferRawCaptureExtension>& Own : Entry.Value.GBufferExtensions)
            {
                if (Own && static_cast<ISceneViewExtension*>(Own.Get()) == &Extension.Get())
                {
                    bGBufferExtension = true;
                }
            }
        }
        if (!bGBufferExtension)
        {
            BaseExtensions.Add(Extension);
        }
    }

    // 3. Console variables and the effective override mask.
    const bool bHitProxies =
        bPreview && (Channel == ECaveGBufferChannel::ObjectID || Channel == ECaveGBufferChannel::Cryptomatte);
    // This normalized mask drives the show flags, the post-process overrides, temporal AA and the
    // console variables below.
    const uint32 Mask = NormalizePostProcessOverrideMask(Data.PostProcessOverrideMask);
    if (!bPreview)
    {
        // False puts the screen-trace and short-range AO variables back to their first-seen
        // values, and only outside preview.
        SetReflectionScreenTraces(false);
        SetScreenProbeScreenTraces(false);
        SetScreenProbeShortRangeAO(false);
        // Mask bit 0x40000000 selects full Lumen refreshes each frame. With the bit clear, the
        // first-seen rates are restored.
        ApplyLumenCaptureSettings((Mask & 0x40000000u) != 0);
    }

    // 4. One GBuffer extension per capture while a channel is previewed.
    const int32 WantedExtensions = bPreview ? Data.CaveCaptures.Num() : 0;
    // The extension list is kept parallel to the capture list by index. Removed entries are reset
    // before they are dropped from the array.
    while (Data.GBufferExtensions.Num() > WantedExtensions)
    {
        if (const TSharedPtr<FGBufferRawCaptureExtension>& Last = Data.GBufferExtensions.Last())
        {
            Last->SafeReset();
        }
        Data.GBufferExtensions.RemoveAt(Data.GBufferExtensions.Num() - 1);
    }
    while (Data.GBufferExtensions.Num() < WantedExtensions)
    {
        Data.GBufferExtensions.Add(TSharedPtr<FGBufferRawCaptureExtension>(
            FSceneViewExtensions::NewExtension<FGBufferRawCaptureExtension>()));
    }

    // 5. Samples per screen, and the accumulation targets they need.
    int32 SampleCount =
        (!bPreview && ShouldUseHighQualityRendering(World)) ? Data.AccumulationSampleCount : 1;
    // High-quality, non-preview frames take the configured sample count and get their target
    // pairs. Every other frame frees the pairs and marks them not ready.
    if (SampleCount > 1)
    {
        PreInitializeAccumulationBuffers(InstanceID);
    }
    else
    {
        bool bReleased = false;
        for (FTalmeroCapture& Capture : Data.CaveCaptures)
        {
            bReleased |= ReleaseAccumulationTarget(Capture.AccumulationTargets[0]);
            bReleased |= ReleaseAccumulationTarget(Capture.AccumulationTargets[1]);
            Capture.bAccumulationReady = false;
        }
        if (bReleased)
        {
            FlushRenderingCommands();
        }
    }
    bool bAccumulationUsable = true;
    // A single active capture without a ready pair drops the whole frame to one sample, so all
    // screens keep a matching look.
    for (const FTalmeroCapture& Capture : Data.CaveCaptures)
    {
        if (Capture.bIsActive && (!Capture.bAccumulationReady || !Capture.AccumulationTargets[0] ||
                                  !Capture.AccumulationTargets[1]))
        {
            bAccumulationUsable = false;
        }
    }
    if (!bAccumulationUsable)
    {
        SampleCount = 1;
    }
    // Logs the accumulation status once per process, on the first call.
    static bool bLogAccumulationStatus = true;
    if (bLogAccumulationStatus)
    {
        bLogAccumulationStatus = false;
        KX_LOG(LogTemp, Warning, TEXT("[CAVE累积] SampleCount=%d 累积可用=%s"), SampleCount,
               bAccumulationUsable ? TEXT("YES") : TEXT("NO"));
    }

    // 6. The screens, last first.
    const ERHIFeatureLevel::Type FeatureLevel = Scene->GetFeatureLevel();
    // The same flags serve every screen and sample of this frame.
    const bool bTemporalAA =
        !bPreview && (Mask & 0x10000u) == 0 && (Mask & 0x800000u) == 0 && SampleCount == 1;
    FEngineShowFlags ShowFlags =
        BuildCaptureShowFlags(EShowFlagVariant::RendererView, bPreview, bTemporalAA, bHitProxies);
    ClearOverriddenShowFlags(ShowFlags, Mask);
    for (int32 Index = Data.CaveCaptures.Num() - 1; Index >= 0; --Index)
    {
        FTalmeroCapture& Capture = Data.CaveCaptures[Index];
        UTextureRenderTarget2D* RenderTarget = Capture.RenderTarget;
        if (!Capture.bIsActive)
        {
            continue;
        }
        FTextureRenderTargetResource* Resource =
            IsValid(RenderTarget) ? RenderTarget->GameThread_GetRenderTargetResource() : nullptr;
        if (!Resource)
        {
            // Released since the captures were made: an active screen should never be without its target.
            KX_LOG(LogTemp, Warning,
                   TEXT("⚠️ [CAVE] Capture %d 渲染目标已释放，跳过渲染 for %s"), Index,
                   *InstanceID);
            continue;
        }
        // The screen keeps its last picture.
        if (!IsUsableFieldOfView(Capture.FOVAngle))
        {
            // A projection from such an angle is infinite or mirrored: the screen keeps its last picture.
            KX_LOG(LogTemp, Error, TEXT("❌ [CAVE] Capture %d 视场角无效 (%.3f°)，跳过渲染 for %s"), Index,
                   Capture.FOVAngle, *InstanceID);
            continue;
        }

        // Unit scale. In this product the capture's offset is applied in the component's space
        // first, and then the component's world transform.
        const FTransform Relative(Capture.RotationOffset, Capture.LocationOffset, FVector(1, 1, 1));
        const FTransform ViewTransform = Relative * ComponentTransform;
        const FVector ViewOrigin = ViewTransform.GetTranslation();
        const FRotator ViewRotation = ViewTransform.Rotator();
        const int32 Width = RenderTarget->SizeX;
        const int32 Height = RenderTarget->SizeY;

        if (bPreview)
        {
            // Runs each frame while previewing, sizing the channel targets to the screen.
            CaveGBuffer::InitChannels(Capture.GBufferConfig, PreviewMask, Width, Height);
        }
        // Every frame restarts ping-pong at slot 0, so sample 0 always writes slot 1.
        Capture.AccumulationSampleIndex = 0;
        const bool bAccumulates = bAccumulationUsable && Capture.bAccumulationReady &&
                                  Capture.AccumulationTargets[0] && Capture.AccumulationTargets[1];
        // Any mask change is treated as a camera cut below, which drops history built under the
        // previous flags.
        const bool bMaskChanged = Capture.CachedShowFlagMask != static_cast<int32>(Mask);
        Capture.CachedShowFlagMask = static_cast<int32>(Mask);

        // The view state is allocated once per capture and kept across frames. It holds history
        // such as temporal AA.
        if (!Capture.ViewState.IsAllocated())
        {
            Capture.ViewState.Allocate(FeatureLevel);
        }
        FSceneViewStateInterface* ViewState = Capture.ViewState.GetReference();
        // Only mask bit 0x4000 forces pre-exposure to 1; a clear bit leaves the variable as it is.
        SetPreExposureOverride((Mask & 0x4000u) != 0);
        EnableLumenReflectionsInSceneCaptures();

        for (int32 Sample = 0; Sample < SampleCount; ++Sample)
        {
            // The base extensions are copied per sample, so each family gets its own list. The
            // extension for this capture's index is added only in preview, and not in the
            // hit-proxy channels.
            TArray<FSceneViewExtensionRef> Extensions = BaseExtensions;
            if (bPreview && Index < Data.GBufferExtensions.Num() && Data.GBufferExtensions[Index] &&
                !bHitProxies)
            {
                const TSharedPtr<FGBufferRawCaptureExtension>& Own = Data.GBufferExtensions[Index];
                Own->BeginCapture(&Capture, CaptureFrameCounter, Channel, ViewState, Data.bAutoDepthRange,
                                  Data.DepthNearMeters, Data.DepthFarMeters);
                Extensions.Add(Own.ToSharedRef());
            }

            FSceneViewFamilyContext Family(FSceneViewFamily::ConstructionValues(Resource, Scene, ShowFlags)
                                               .SetTime(FGameTime::GetTimeSinceAppStart())
                                               .SetRealtimeUpdate(bTemporalAA));
            // At 100 %, the view renders at the target's full resolution. The family context owns
            // this driver and the view added below, and deletes both when it goes out of scope at
            // the end of the sample.
            Family.SetScreenPercentageInterface(new FLegacyScreenPercentageDriver(Family, 1.0f));
            Family.ViewExtensions = Extensions;

            float JitterX = 0.0f;
            float JitterY = 0.0f;
            // Sub-pixel offsets in NDC from Halton bases 2 and 3. Sample 0 gives X = 0 and Y =
            // −1/(3·Height). Sample 1 on a 1920-wide target gives X = 2·(0.25 − 0.5)/1920 ≈
            // −0.00026.
            if (SampleCount > 1)
            {
                JitterX = float(2.0 * (double(Halton(Sample + 1, 2)) - 0.5) / double(Width));
                JitterY = float(2.0 * (double(Halton(Sample + 1, 3)) - 0.5) / double(Height));
            }

            FSceneViewInitOptions Options;
            Options.ViewFamily = &Family;
            Options.SetViewRectangle(FIntRect(0, 0, Width, Height));
            Options.ViewOrigin = ViewOrigin;
            // The inverse rotation moves the world into camera space. The axis swap then turns the
            // engine's X-forward into the projection's Z-forward.
            Options.ViewRotationMatrix = FInverseRotationMatrix(ViewRotation) * FViewAxisSwapMatrix();
            Options.ProjectionMatrix =
                MakeCaptureProjection(Capture.FOVAngle, Width, Height, JitterX, JitterY);
            Options.SceneViewStateInterface = ViewState;
            Options.BackgroundColor = FLinearColor(0, 0, 0, 1);
            Options.ViewLocation = ViewOrigin;
            Options.ViewRotation = ViewRotation;
            Options.FOV = Capture.FOVAngle;
            Options.DesiredFOV = Capture.FOVAngle;

            FSceneView* View = new FSceneView(Options);
            View->bIsSceneCapture = true;
            View->bIsReflectionCapture = false;
            View->LODDistanceFactor = 1.0f;
            // Without a view state there is no history, so temporal AA is not enabled.
            if (bTemporalAA && View->State)
            {
                View->AntiAliasingMethod = AAM_TemporalAA;
                View->bCameraCut = bMaskChanged;
            }
            else if (bMaskChanged)
            {
                View->bCameraCut = true;
            }

            FPostProcessSettings& Post = View->FinalPostProcessSettings;
            ApplyManualExposure(Post);
            Post.bOverride_VignetteIntensity = true;
            Post.VignetteIntensity = 0.0f;
            ClearOverriddenPostProcess(Post, Mask);

            Family.Views.Add(View);
            {
                // The canvas wraps the capture target. Flushing it on the game thread submits the
                // family's rendering before the accumulation command below is queued.
                FCanvas Canvas(Resource, nullptr, FGameTime::GetTimeSinceAppStart(), FeatureLevel, 1.0f);
                GetRendererModule().BeginRenderingViewFamily(&Canvas, &Family);
                Canvas.Flush_GameThread();
            }

            if (bAccumulates)
            {
                // The buffer to read is the one that the index points at, and the other buffer is
                // written. With 4 samples the writes go to slots 1, 0, 1, 0, and the index ends at
                // 0.
                const int32 Ping = Capture.AccumulationSampleIndex;
                UTextureRenderTarget2D* PreviousTarget = Capture.AccumulationTargets[Ping == 0 ? 0 : 1];
                UTextureRenderTarget2D* WriteTarget = Capture.AccumulationTargets[Ping == 0 ? 1 : 0];
                TRefCountPtr<FRHITexture> WriteTexture(GetTargetTexture(WriteTarget));
                if (WriteTexture)
                {
                    TRefCountPtr<FRHITexture> CurrentTexture(GetTargetTexture(RenderTarget));
                    TRefCountPtr<FRHITexture> PreviousTexture(GetTargetTexture(PreviousTarget));
                    const int32 TotalSamples = SampleCount;
                    // The lambda holds ref-counted textures, which keeps them alive until the
                    // rendering thread runs the pass. Each raw sample in the main target is
                    // blended into the write buffer.
                    ENQUEUE_RENDER_COMMAND(CaveAccumulatePass)
                    (
                        [CurrentTexture, PreviousTexture, WriteTexture, Sample, TotalSamples, Width,
                         Height](FRHICommandListImmediate& RHICmdList)
                        {
                            if (!CurrentTexture || !WriteTexture)
                            {
                                return;
                            }
                            AddCaveAccumulatePass(RHICmdList, PreviousTexture, CurrentTexture, WriteTexture,
                                                  Sample, TotalSamples, Width, Height);
                        });
                    // The index flips only after a pass has been queued. If the write texture is
                    // missing, the ping-pong stays where it is.
                    Capture.AccumulationSampleIndex = 1 - Ping;
                }
            }
        }

        if (bAccumulates)
        {
            // After the last flip, the index names the buffer the final pass wrote. Example: 4
            // samples end at 0, and slot 0 received sample 3.
            UTextureRenderTarget2D* LastWritten =
                Capture.AccumulationTargets[Capture.AccumulationSampleIndex == 1 ? 1 : 0];
            TRefCountPtr<FRHITexture> SourceTexture(GetTargetTexture(LastWritten));
            if (SourceTexture)
            {
                TRefCountPtr<FRHITexture> DestTexture(GetTargetTexture(RenderTarget));
                // Overwrites the last raw sample in the screen's target with the accumulated
                // average. The source is moved from the SRVMask state that the accumulate pass
                // left.
                ENQUEUE_RENDER_COMMAND(CopyCaveAccumToMain)
                (
                    [SourceTexture, DestTexture, Width, Height](FRHICommandListImmediate& RHICmdList)
                    {
                        if (!SourceTexture || !DestTexture)
                        {
                            return;
                        }
                        RHICmdList.Transition(
                            {FRHITransitionInfo(SourceTexture, ERHIAccess::SRVMask, ERHIAccess::CopySrc),
                             FRHITransitionInfo(DestTexture, ERHIAccess::Unknown, ERHIAccess::CopyDest)});
                        FRHICopyTextureInfo CopyInfo;
                        CopyInfo.Size = FIntVector(Width, Height, 1);
                        RHICmdList.CopyTexture(SourceTexture, DestTexture, CopyInfo);
                        RHICmdList.Transition(
                            FRHITransitionInfo(DestTexture, ERHIAccess::CopyDest, ERHIAccess::SRVMask));
                    });
            }
        }
    }

    // 7. Object IDs: the hit-proxy colours each capture drew become stable IDs in its channel target.
    if (bPreview && Channel == ECaveGBufferChannel::ObjectID)
    {
        // Builds the remap table once and shares it among all captures of this frame.
        TSharedRef<TArray<uint32>> Table = CaveGBuffer::BuildStableObjectIdRemapLUT();
        // Bounded by both lists, because the GBuffer extensions are indexed by capture position.
        const int32 Count = FMath::Min(Data.CaveCaptures.Num(), Data.GBufferExtensions.Num());
        const int32 Slot = static_cast<int32>(ECaveGBufferChannel::ObjectID);
        for (int32 Index = 0; Index < Count; ++Index)
        {
            FTalmeroCapture& Capture = Data.CaveCaptures[Index];
            FCaveGBufferConfig::FSlot& ObjectIdSlot = Capture.GBufferConfig.Slots[Slot];
            const TSharedPtr<FGBufferRawCaptureExtension>& Extension = Data.GBufferExtensions[Index];
            if (!Capture.bIsActive || !Capture.RenderTarget || !ObjectIdSlot.bEnabled ||
                !ObjectIdSlot.RenderTarget || !Extension)
            {
                continue;
            }
            Extension->RemapHitProxyToObjectID(Capture.RenderTarget, ObjectIdSlot.RenderTarget, Table);
            // Marks the ObjectID channel as holding data for this frame.
            ObjectIdSlot.bWritten = true;
        }
    }
}
