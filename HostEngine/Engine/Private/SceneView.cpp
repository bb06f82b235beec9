/*
 * Builds per-view matrices and settings for rendering a scene. FViewMatrices derives the view,
 * projection and combined matrices and their inverses once, from an origin, a rotation and a
 * projection. FSceneView copies its init options and collects post-process overrides:
 * StartFinalPostprocessSettings resets them, and any number of OverridePostProcessSettings calls
 * layer onto them. A view family owns and deletes its screen-percentage interface, and a family
 * context owns and deletes the views it holds.
 */
#include "SceneView.h"
#include "SceneInterface.h"
#include "SceneViewExtension.h"

float GNearClippingPlane = 10.0f;

FViewMatrices::FViewMatrices(const FVector& InViewOrigin, const FMatrix& InViewRotationMatrix,
                             const FMatrix& InProjectionMatrix)
    : ViewOrigin(InViewOrigin), ViewRotationMatrix(InViewRotationMatrix), ProjectionMatrix(InProjectionMatrix)
{
    // Row-vector order: a point is first translated so the view origin sits at zero, then rotated
    // into the view axes.
    ViewMatrix = FTranslationMatrix(-ViewOrigin) * ViewRotationMatrix;
    InvViewMatrix = ViewMatrix.Inverse();
    InvProjectionMatrix = ProjectionMatrix.Inverse();
    // View first, then projection, in the same row-vector order; the inverse is taken of the
    // product itself rather than built from the two separate inverses.
    ViewProjectionMatrix = ViewMatrix * ProjectionMatrix;
    InvViewProjectionMatrix = ViewProjectionMatrix.Inverse();
}

// All three rects start from the same init rect; FeatureLevel keeps its default when there is no
// family.
FSceneView::FSceneView(const FSceneViewInitOptions& InitOptions)
    : Family(InitOptions.ViewFamily), State(InitOptions.SceneViewStateInterface),
      ViewActor(InitOptions.ViewActor),
      ViewMatrices(InitOptions.ViewOrigin, InitOptions.ViewRotationMatrix, InitOptions.ProjectionMatrix),
      ViewLocation(InitOptions.ViewLocation), ViewRotation(InitOptions.ViewRotation),
      UnscaledViewRect(InitOptions.GetViewRect()), UnconstrainedViewRect(InitOptions.GetViewRect()),
      ViewRect(InitOptions.GetViewRect()), BackgroundColor(InitOptions.BackgroundColor), FOV(InitOptions.FOV),
      DesiredFOV(InitOptions.DesiredFOV), LODDistanceFactor(InitOptions.LODDistanceFactor)
{
    if (Family)
        FeatureLevel = Family->GetFeatureLevel();
}

void FSceneView::OverridePostProcessSettings(const FPostProcessSettings& Src, float Weight)
{
    // A zero or negative weight adds nothing. Any positive weight copies each overridden field
    // whole, and the weight scales only the blendables. For example, a blendable at 0.5 passed
    // with Weight 0.4 is added at 0.2. Blendables with null objects or non-positive weights are
    // skipped.
    if (Weight <= 0.0f)
        return;
    FPostProcessSettings& Dest = FinalPostProcessSettings;
// For each field that Src marks as overridden, copies the value and sets Dest's override flag;
// fields Src leaves alone keep Dest's value, so later calls win.
#define HOST_PP_FIELD(Name)                                                                                  \
    if (Src.bOverride_##Name)                                                                                \
    {                                                                                                        \
        Dest.bOverride_##Name = true;                                                                        \
        Dest.Name = Src.Name;                                                                                \
    }
    HOST_PP_FIELD(AutoExposureMethod)
    HOST_PP_FIELD(AutoExposureBias)
    HOST_PP_FIELD(AutoExposureApplyPhysicalCameraExposure)
    HOST_PP_FIELD(VignetteIntensity)
    HOST_PP_FIELD(AmbientOcclusionIntensity)
    HOST_PP_FIELD(MotionBlurAmount)
    HOST_PP_FIELD(DepthOfFieldFocalDistance)
    HOST_PP_FIELD(DynamicGlobalIlluminationMethod)
    HOST_PP_FIELD(ColorGain)
    HOST_PP_FIELD(SceneColorTint)
    HOST_PP_FIELD(BloomIntensity)
    HOST_PP_FIELD(ColorSaturation)
    HOST_PP_FIELD(ColorContrast)
    HOST_PP_FIELD(ColorGamma)
    HOST_PP_FIELD(ColorOffset)
    HOST_PP_FIELD(FilmSlope)
    HOST_PP_FIELD(FilmToe)
    HOST_PP_FIELD(FilmShoulder)
    HOST_PP_FIELD(FilmBlackClip)
    HOST_PP_FIELD(FilmWhiteClip)
    HOST_PP_FIELD(ToneCurveAmount)
    HOST_PP_FIELD(ExpandGamut)
    HOST_PP_FIELD(WhiteTemp)
    HOST_PP_FIELD(LocalExposureContrastScale)
#undef HOST_PP_FIELD
    for (const FWeightedBlendable& B : Src.WeightedBlendables.Array)
        if (B.Object && B.Weight > 0.0f)
            Dest.AddBlendable(B.Object, B.Weight * Weight);
}

void FSceneView::StartFinalPostprocessSettings(FVector InViewLocation)
{
    (void)InViewLocation;
    // Resets every value and override flag to its default; the view location is not used.
    FinalPostProcessSettings = FPostProcessSettings();
}

void FSceneView::EndFinalPostprocessSettings(const FSceneViewInitOptions& InitOptions)
{
    (void)InitOptions;
}

FVector FSceneView::GetPixelRayDirection(double PixelX, double PixelY) const
{
    // Uses this view's own projection, rotation and rect.
    return GetPixelRayDirection(ViewMatrices.GetProjectionMatrix(), ViewMatrices.GetViewRotationMatrix(),
                                ViewRect, PixelX, PixelY);
}

FVector FSceneView::GetPixelRayDirection(const FMatrix& P, const FMatrix& R, const FIntRect& Rect,
                                         double PixelX, double PixelY)
{
    // Clamped to 1 so an empty rect does not divide by zero.
    const double W = double(std::max(Rect.Width(), 1));
    const double H = double(std::max(Rect.Height(), 1));
    // Maps pixels to the range -1 to 1, with Y flipped so the top row is +1. In a 100-wide rect
    // starting at 0, pixel 0 gives -1, pixel 50 gives 0 and pixel 100 gives +1.
    const double NdcX = (PixelX - Rect.Min.X) / W * 2.0 - 1.0;
    const double NdcY = 1.0 - (PixelY - Rect.Min.Y) / H * 2.0;
    // clip = (x, y, z, 1) x P with clip.w = z: ndc.x = x / z * P00 + P20.
    const double X = (NdcX - P.M[2][0]) / P.M[0][0];
    const double Y = (NdcY - P.M[2][1]) / P.M[1][1];
    // World from view axes: the columns of the (orthonormal) view rotation.
    const FVector Right = R.GetColumn(0);
    const FVector Up = R.GetColumn(1);
    const FVector Forward = R.GetColumn(2);
    // Forward plus the two slopes is a ray through the pixel at depth 1, which is then normalised.
    // With a centred projection, the centre pixel gives X = Y = 0, which is straight along
    // Forward.
    return (Forward + Right * X + Up * Y).GetSafeNormal();
}

// bResolveScene starts on, and the other flags start off.
FSceneViewFamily::ConstructionValues::ConstructionValues(const FRenderTarget* InRenderTarget,
                                                         FSceneInterface* InScene,
                                                         const FEngineShowFlags& InEngineShowFlags)
    : RenderTarget(InRenderTarget), Scene(InScene), EngineShowFlags(InEngineShowFlags), bDeferClear(0),
      bRealtimeUpdate(0), bResolveScene(1), bTimesSet(0), bAdditionalViewFamily(0)
{
}

FSceneViewFamily::FSceneViewFamily(const ConstructionValues& CVS)
    : EngineShowFlags(CVS.EngineShowFlags), RenderTarget(CVS.RenderTarget), Scene(CVS.Scene), Time(CVS.Time),
      GammaCorrection(CVS.GammaCorrection), bDeferClear(CVS.bDeferClear),
      bRealtimeUpdate(CVS.bRealtimeUpdate), bResolveScene(CVS.bResolveScene), bTimesSet(CVS.bTimesSet),
      bAdditionalViewFamily(CVS.bAdditionalViewFamily)
{
}

FSceneViewFamily::~FSceneViewFamily()
{
    // The family owns the interface and deletes it along with itself.
    delete ScreenPercentageInterface;
}

ERHIFeatureLevel::Type FSceneViewFamily::GetFeatureLevel() const
{
    // Without a scene, falls back to the global maximum feature level.
    return Scene ? Scene->GetFeatureLevel() : GMaxRHIFeatureLevel;
}

void FSceneViewFamily::SetScreenPercentageInterface(
    ISceneViewFamilyScreenPercentage* InScreenPercentageInterface)
{
    // Passing the pointer already held keeps it alive. Any other value, including null, deletes
    // the old interface first, so the caller hands over ownership of the new one.
    if (ScreenPercentageInterface != InScreenPercentageInterface)
        delete ScreenPercentageInterface;
    ScreenPercentageInterface = InScreenPercentageInterface;
}

FSceneViewFamilyContext::~FSceneViewFamilyContext()
{
    // The context owns its views and deletes each one here, so they must be heap-allocated and
    // have no other owner.
    for (const FSceneView* View : Views)
        delete View;
    Views.Empty();
}
