/*
 * Replaces the picture that the post-tonemap pass outputs with a processed capture texture, but
 * only for the non-capture view whose ViewActor is the owner actor. The game thread feeds it the
 * owner actor, the camera pose and the textures. On each frame, SetupViewFamily latches bEnabled
 * for the family. SetupView then checks that the view sits near the stored camera pose and strips
 * show flags and post-process settings according to a per-instance mask. On the render thread,
 * FinalCallback_RenderThread reads the state it shares with the game thread under
 * RenderHandOverLock and returns the texture in place of the scene colour.
 */
#include "SysMgr_ViewExtension.h"

#include "GameFramework/Actor.h"
#include "HAL/IConsoleManager.h"
#include "PostProcess/PostProcessMaterialInputs.h"
#include "RenderGraphBuilder.h"
#include "RenderTargetPool.h"
#include "SceneView.h"
#include "SysMgr_CaptureSupport.h"
#include "SysMgr_SystemManager.h"

#include <cmath>

// Read only in SetupView, and only outside channel preview mode; any non-zero value switches off
// every flag listed in LiteModeShowFlags.
static TAutoConsoleVariable<int32>
    CVarMainCameraLiteMode(TEXT("talmero.MainCameraLiteMode"), 0,
                           TEXT("Use lightweight show flags for the main camera view when TALMERO replaces "
                                "it with the processed capture "
                                "texture."),
                           ECVF_Default);

namespace
{
// The pass whose output is replaced: the one after tonemapping.
constexpr EPostProcessingPass ReplacedPass = static_cast<EPostProcessingPass>(1);

// A view set up farther than this from the camera, or turned more than MaxViewAngleDegrees on any axis, is
// not the camera's own view.
constexpr float MaxViewDistance = 1000.0f;
constexpr double MaxViewAngleDegrees = 20.0;

// Show flags the main view can do without while its picture is replaced (positions in the show-flag list).
constexpr uint32 LiteModeShowFlags[] = {12, 15, 66, 67, 87, 108, 165, 167, 205};

// Post-process override mask bits.
constexpr uint32 MaskTonemapper = 0x2;
constexpr uint32 MaskToneCurve = 0x4;
constexpr uint32 MaskColorGrading = 0x8;
constexpr uint32 MaskEyeAdaptation = 0x10;
constexpr uint32 MaskMotionBlur = 0x20;
constexpr uint32 MaskDepthOfField = 0x40;
constexpr uint32 MaskVignette = 0x80;
constexpr uint32 MaskAmbientOcclusion = 0x100;
constexpr uint32 MaskManualExposure = 0x8000;
constexpr uint32 MaskVolumetricFog = 0x4000000;

// Difference of two angles brought into (-180, 180].
double NormalizedAngleDelta(double Delta)
{
    // Strips whole turns, which leaves a value in (-360, 360), then folds it into (-180, 180]; for
    // example -370 becomes -10, then 350, then -10, and 190 becomes -170.
    Delta -= std::trunc(Delta / 360.0) * 360.0;
    if (Delta < 0.0)
    {
        Delta += 360.0;
    }
    if (Delta > 180.0)
    {
        Delta -= 360.0;
    }
    return Delta;
}

// Used only in channel preview mode when the tone-curve bit is set: the tone curve amount goes to
// 0, the film slope to 1, and the toe, shoulder, both clips and gamut expansion to 0.
void NeutralizeToneCurveAndFilm(FPostProcessSettings& Settings)
{
    Settings.bOverride_ToneCurveAmount = true;
    Settings.ToneCurveAmount = 0.0f;
    Settings.bOverride_FilmSlope = true;
    Settings.FilmSlope = 1.0f;
    Settings.bOverride_FilmToe = true;
    Settings.FilmToe = 0.0f;
    Settings.bOverride_FilmShoulder = true;
    Settings.FilmShoulder = 0.0f;
    Settings.bOverride_FilmBlackClip = true;
    Settings.FilmBlackClip = 0.0f;
    Settings.bOverride_FilmWhiteClip = true;
    Settings.FilmWhiteClip = 0.0f;
    Settings.bOverride_ExpandGamut = true;
    Settings.ExpandGamut = 0.0f;
}

// The gain is left alone: the camera component blacks out its own picture through it.
void NeutralizeColorGrading(FPostProcessSettings& Settings)
{
    // Saturation, contrast and gamma use 1 as their neutral multiplier, the offset uses 0, the
    // tint uses white, and the white temperature is set to 6500.
    const FVector4 One(1, 1, 1, 1);
    Settings.bOverride_ColorSaturation = true;
    Settings.ColorSaturation = One;
    Settings.bOverride_ColorContrast = true;
    Settings.ColorContrast = One;
    Settings.bOverride_ColorGamma = true;
    Settings.ColorGamma = One;
    Settings.bOverride_ColorOffset = true;
    Settings.ColorOffset = FVector4(0, 0, 0, 0);
    Settings.bOverride_SceneColorTint = true;
    Settings.SceneColorTint = FLinearColor::White;
    Settings.bOverride_WhiteTemp = true;
    Settings.WhiteTemp = 6500.0f;
}

// Runs for every previewed view of every frame: only a value that differs is written, so that the variable's
// change handling runs once rather than each frame.
void SetColorMaxToOne()
{
    IConsoleVariable* ColorMax = IConsoleManager::Get().FindConsoleVariable(TEXT("r.Color.Max"));
    // The variable may not be registered, which yields null and leaves it alone; the small
    // tolerance keeps float rounding from triggering a rewrite every frame.
    if (ColorMax && std::fabs(ColorMax->GetFloat() - 1.0f) > 0.0001f)
    {
        ColorMax->Set(*FString::Printf(TEXT("%g"), 1.0), ECVF_SetByCode);
    }
}
} // namespace

FTalmeroViewExtension::FTalmeroViewExtension(const FAutoRegister& AutoRegister, const FString& InInstanceID)
    : FSceneViewExtensionBase(AutoRegister), InstanceID(InInstanceID)
{
}

FTalmeroViewExtension::~FTalmeroViewExtension() = default;

// The members are default-built first and then overwritten by operator=, which takes both locks.
FTalmeroViewExtension::FTalmeroViewExtension(const FTalmeroViewExtension& Other)
    : FSceneViewExtensionBase(Other)
{
    *this = Other;
}

FTalmeroViewExtension& FTalmeroViewExtension::operator=(const FTalmeroViewExtension& Other)
{
    // Returns early for self-assignment, because scoped_lock would otherwise be handed the same
    // mutex twice.
    if (this == &Other)
    {
        return *this;
    }
    FSceneViewExtensionBase::operator=(Other);
    // Locks both objects' mutexes together, in a deadlock-free order; the mutexes themselves are
    // never copied, so each object keeps its own.
    std::scoped_lock Lock(RenderHandOverLock, Other.RenderHandOverLock);
    bChannelPreviewMode = Other.bChannelPreviewMode;
    bGBufferOverrideTest = Other.bGBufferOverrideTest;
    bDirectCaptureDisplay = Other.bDirectCaptureDisplay;
    DirectCaptureTextureRHI = Other.DirectCaptureTextureRHI;
    CachedMainPreExposure = Other.CachedMainPreExposure;
    InstanceID = Other.InstanceID;
    bEnabled = Other.bEnabled;
    bForceShowInAllViewModes = Other.bForceShowInAllViewModes;
    bEnabledThisFamily = Other.bEnabledThisFamily;
    CameraLocation = Other.CameraLocation;
    CameraRotation = Other.CameraRotation;
    ProcessedTextureRHI = Other.ProcessedTextureRHI;
    OwnerActor = Other.OwnerActor;
    CachedViewState = Other.CachedViewState;
    return *this;
}

bool FTalmeroViewExtension::IsActiveThisFrame_Internal(const FSceneViewExtensionContext& Context) const
{
    (void)Context;
    // Active if any of three pairs holds: the G-buffer test with enabled, direct capture with a
    // valid texture, or enabled with a valid processed texture.
    return (bGBufferOverrideTest && bEnabled) ||
           (bDirectCaptureDisplay && DirectCaptureTextureRHI.IsValid()) ||
           (bEnabled && ProcessedTextureRHI.IsValid());
}

void FTalmeroViewExtension::SetupViewFamily(FSceneViewFamily& InViewFamily)
{
    (void)InViewFamily;
    std::lock_guard<std::mutex> Lock(RenderHandOverLock);
    // The render callback reads this copy rather than bEnabled, so one family sees a single value
    // even if bEnabled changes during the frame.
    bEnabledThisFamily = bEnabled;
}

void FTalmeroViewExtension::SetupView(FSceneViewFamily& InViewFamily, FSceneView& InView)
{
    // Scene captures are skipped, and so is every view while the camera location is still zero, as
    // it is before any UpdateCameraTransform.
    if (InView.bIsSceneCapture || !OwnerActor.IsValid() || CameraLocation.IsZero() ||
        !ProcessedTextureRHI.IsValid() || !bEnabled)
    {
        return;
    }
    const float Distance = static_cast<float>(FVector::Dist(InView.ViewLocation, CameraLocation));
    if (Distance > MaxViewDistance)
    {
        return;
    }
    // Each axis is compared separately; for example a camera yaw of 350 and a view yaw of 5 give
    // -345, which normalises to 15 and stays within the 20-degree limit.
    const double AngleDeltas[] = {NormalizedAngleDelta(InView.ViewRotation.Pitch - CameraRotation.Pitch),
                                  NormalizedAngleDelta(InView.ViewRotation.Yaw - CameraRotation.Yaw),
                                  NormalizedAngleDelta(InView.ViewRotation.Roll - CameraRotation.Roll)};
    for (const double Delta : AngleDeltas)
    {
        if (std::abs(Delta) > MaxViewAngleDegrees)
        {
            return;
        }
    }

    // Stored only for a view that passed the distance and angle checks.
    CachedViewState = InView.State;
    const uint32 Mask = FTalmeroSystemManager::Get().GetPostProcessOverrideMask(InstanceID);
    FEngineShowFlags& ShowFlags = InViewFamily.EngineShowFlags;
    FPostProcessSettings& Settings = InView.FinalPostProcessSettings;

    // Outside preview mode only the lite-mode flags apply; in preview mode the mask decides the
    // tonemapper, eye adaptation, grading and exposure changes.
    if (!bChannelPreviewMode)
    {
        if (CVarMainCameraLiteMode.GetValueOnGameThread() != 0)
        {
            for (const uint32 FlagIndex : LiteModeShowFlags)
            {
                ShowFlags.SetSingleFlag(FlagIndex, false);
            }
        }
    }
    else
    {
        if (Mask & MaskTonemapper)
        {
            ShowFlags.SetTonemapper(false);
        }
        if (Mask & MaskEyeAdaptation)
        {
            ShowFlags.SetEyeAdaptation(false);
        }
        if (Mask & MaskColorGrading)
        {
            ShowFlags.SetColorGrading(false);
        }
        if (Mask & MaskToneCurve)
        {
            ShowFlags.SetToneCurve(false);
            NeutralizeToneCurveAndFilm(Settings);
        }
        // The colour-grading bit does two things: it disables the show flag above and also
        // neutralises the grading settings here.
        if (Mask & MaskColorGrading)
        {
            NeutralizeColorGrading(Settings);
        }
        // Applied in every preview-mode view, whatever the mask holds.
        SetColorMaxToOne();
        if (Mask & MaskManualExposure)
        {
            TalmeroCapture::ApplyManualExposure(Settings);
        }
    }

    // From here on the settings apply in both modes.
    if (Mask & MaskVignette)
    {
        Settings.bOverride_VignetteIntensity = true;
        Settings.VignetteIntensity = 0.0f;
    }
    if (Mask & MaskMotionBlur)
    {
        Settings.bOverride_MotionBlurAmount = true;
        Settings.MotionBlurAmount = 0.0f;
    }
    if (Mask & MaskDepthOfField)
    {
        Settings.bOverride_DepthOfFieldFocalDistance = true;
        Settings.DepthOfFieldFocalDistance = 0.0f;
    }
    if (Mask & MaskAmbientOcclusion)
    {
        Settings.bOverride_AmbientOcclusionIntensity = true;
        Settings.AmbientOcclusionIntensity = 0.0f;
    }
    if (Mask & MaskVolumetricFog)
    {
        ShowFlags.SetVolumetricFog(false);
    }

    // Left at its previous value when the view has no state.
    if (InView.State)
    {
        CachedMainPreExposure = InView.State->GetPreExposure();
    }
}

void FTalmeroViewExtension::BeginRenderViewFamily(FSceneViewFamily& InViewFamily)
{
    (void)InViewFamily;
}

void FTalmeroViewExtension::SubscribeToPostProcessingPass(EPostProcessingPass Pass,
                                                          FAfterPassCallbackDelegateArray& InOutPassCallbacks,
                                                          bool bIsPassEnabled)
{
    (void)bIsPassEnabled;
    // Only the post-tonemap pass subscribes. CreateRaw keeps no reference to this, so the
    // extension must outlive any pending callback.
    if (Pass == ReplacedPass)
    {
        InOutPassCallbacks.Add(
            FAfterPassCallbackDelegate::CreateRaw(this, &FTalmeroViewExtension::FinalCallback_RenderThread));
    }
}

FScreenPassTexture FTalmeroViewExtension::FinalCallback_RenderThread(FRDGBuilder& GraphBuilder,
                                                                     const FSceneView& View,
                                                                     const FPostProcessMaterialInputs& Inputs)
{
    // Computed first so that each early return hands back the scene colour unchanged.
    const FScreenPassTexture Untouched = Inputs.ReturnUntouchedSceneColorForPostProcessing(GraphBuilder);

    bool bFamilyEnabled = false;
    TRefCountPtr<FRHITexture> Processed;
    TWeakObjectPtr<AActor> Owner;
    {
        // Copies are taken under the lock and used after it is released; the held reference on
        // Processed keeps the texture alive even if UpdateProcessedTextureRHI swaps it out
        // meanwhile.
        std::lock_guard<std::mutex> Lock(RenderHandOverLock);
        bFamilyEnabled = bEnabledThisFamily;
        Processed = ProcessedTextureRHI;
        Owner = OwnerActor;
    }
    if (!bFamilyEnabled || !Processed.IsValid() || View.bIsSceneCapture)
    {
        return Untouched;
    }
    AActor* OwnerPtr = Owner.Get();
    // Uses the same ownership test as IsViewBelongsToMe, but against the copy taken under the
    // lock.
    if (!OwnerPtr || View.ViewActor != OwnerPtr)
    {
        return Untouched;
    }

    // The RHI texture is wrapped as a pooled target and registered with the graph.
    const TRefCountPtr<IPooledRenderTarget> Pooled = CreateRenderTarget(Processed, TEXT("TalmeroProcessed"));
    const FRDGTextureRef Texture = GraphBuilder.RegisterExternalTexture(Pooled, TEXT("TalmeroProcessed"));
    if (!Texture)
    {
        return Untouched;
    }
    // The output rectangle starts at the origin and spans the texture's full extent, not the view
    // rectangle.
    return FScreenPassTexture(Texture, FIntRect(FIntPoint(0, 0), Texture->Desc.Extent));
}

bool FTalmeroViewExtension::IsViewBelongsToMe(const FSceneView& View) const
{
    if (View.bIsSceneCapture)
    {
        return false;
    }
    const AActor* Owner = OwnerActor.Get();
    return Owner && View.ViewActor == Owner;
}

void FTalmeroViewExtension::SetOwnerActor(AActor* InOwnerActor)
{
    std::lock_guard<std::mutex> Lock(RenderHandOverLock);
    OwnerActor = InOwnerActor;
}

void FTalmeroViewExtension::UpdateCameraTransform(const FVector& InLocation, const FRotator& InRotation)
{
    // Written without taking the lock; SetupView reads these values for its distance and angle
    // test.
    CameraLocation = InLocation;
    CameraRotation = InRotation;
}

void FTalmeroViewExtension::UpdateDirectCaptureTextureRHI(TRefCountPtr<FRHITexture> InTexture)
{
    // Within this file the value only feeds IsActiveThisFrame_Internal.
    DirectCaptureTextureRHI = std::move(InTexture);
}

void FTalmeroViewExtension::UpdateProcessedTextureRHI(TRefCountPtr<FRHITexture> InTexture)
{
    // The old reference is dropped after the lock is released: the last release may free GPU memory.
    {
        std::lock_guard<std::mutex> Lock(RenderHandOverLock);
        std::swap(ProcessedTextureRHI, InTexture);
    }
}
