// Scene capture components rendered through the renderer, as one view family of one view.
#include "SceneCaptureRendering.h"

#include "CanvasTypes.h"
#include "Components/SceneCaptureComponent2D.h"
#include "Engine/TextureRenderTarget2D.h"
#include "RendererInterface.h"
#include "SceneInterface.h"
#include "SceneViewExtension.h"
#include "TextureResource.h"

#include <cmath>

DEFINE_LOG_CATEGORY_STATIC(LogSceneCaptureRendering, Log, All);

// Game thread. Checks the target, the field of view and the capture source, and returns false with
// a warning before any rendering work. It then builds a family with one view at the component's
// transform and submits it. True means the family was handed to the renderer.
bool RenderSceneCapture(USceneCaptureComponent2D* Capture, FSceneInterface& Scene)
{
    UTextureRenderTarget2D* Target = Capture->TextureTarget;
    FTextureRenderTargetResource* Resource =
        IsValid(Target) ? Target->GameThread_GetRenderTargetResource() : nullptr;
    if (!Resource || !Resource->GetRenderTargetTexture())
    {
        KX_LOG(LogSceneCaptureRendering, Warning,
               TEXT("Scene capture %s has no texture target to render into"), *Capture->GetPathName());
        return false;
    }
    const FIntPoint Size = Resource->GetSizeXY();
    const float FOV = Capture->FOVAngle;
    // The projection needs 0 < FOV < 180: the half-angle FOV * pi / 360 must lie strictly between
    // 0 and pi/2. NaN and infinities are rejected by isfinite.
    if (!std::isfinite(FOV) || FOV <= 0.0f || FOV >= 180.0f)
    {
        KX_LOG(LogSceneCaptureRendering, Warning,
               TEXT("Scene capture %s: field of view %g is outside 0..180 degrees, nothing captured"),
               *Capture->GetPathName(), double(FOV));
        return false;
    }
    // Only the listed sources are rendered; any other value is logged and the call returns false
    // without drawing.
    switch (Capture->CaptureSource)
    {
    case SCS_SceneColorHDR:
    case SCS_SceneColorHDRNoAlpha:
    case SCS_FinalColorLDR:
    case SCS_FinalColorHDR:
    case SCS_FinalToneCurveHDR:
    case SCS_DeviceDepth:
    case SCS_Normal:
    case SCS_BaseColor:
        break;
    default:
        KX_LOG(LogSceneCaptureRendering, Warning,
               TEXT("Scene capture %s: capture source %d is not supported, nothing captured"),
               *Capture->GetPathName(), int32(Capture->CaptureSource));
        return false;
    }

    const FVector Origin = Capture->GetComponentLocation();
    const FRotator Rotation = Capture->GetComponentRotation();
    FSceneViewFamilyContext Family(FSceneViewFamily::ConstructionValues(Resource, &Scene, Capture->ShowFlags)
                                       .SetTime(FGameTime::GetTimeSinceAppStart()));
    Family.SceneCaptureSource = Capture->CaptureSource;
    // The extensions active for this scene are gathered so the renderer runs their setup and
    // pre-post-process callbacks on this family.
    Family.ViewExtensions = FSceneViewExtensions::GatherActiveExtensions(FSceneViewExtensionContext(&Scene));

    FSceneViewInitOptions Options;
    Options.ViewFamily = &Family;
    Options.SetViewRectangle(FIntRect(FIntPoint(0, 0), Size));
    Options.ViewOrigin = Origin;
    // The inverse rotation takes world directions into the component's frame. The swap matrix then
    // reorders X forward, Y right, Z up into view x right, y up, z forward.
    Options.ViewRotationMatrix = FInverseRotationMatrix(Rotation) * FViewAxisSwapMatrix();
    // Horizontal field of view: 90 degrees gives a half-angle of pi/4, and the vertical extent
    // follows from Size.Y / Size.X.
    Options.ProjectionMatrix = FReversedZPerspectiveMatrix(double(FOV) * DOUBLE_PI / 360.0, double(Size.X),
                                                           double(Size.Y), double(GNearClippingPlane));
    Options.SceneViewStateInterface = Capture->GetViewState(Scene.GetFeatureLevel());
    Options.ViewActor = Capture->GetOwner();
    Options.ViewLocation = Origin;
    Options.ViewRotation = Rotation;
    Options.FOV = FOV;
    Options.DesiredFOV = FOV;
    FSceneView* View = new FSceneView(Options);
    View->bIsSceneCapture = true;
    View->HiddenPrimitives = Capture->GetHiddenPrimitives();
    // The start, override and end steps must run in this order. The capture's settings are blended
    // in at PostProcessBlendWeight between the start and the end.
    View->StartFinalPostprocessSettings(Origin);
    View->OverridePostProcessSettings(Capture->PostProcessSettings, Capture->PostProcessBlendWeight);
    View->EndFinalPostprocessSettings(Options);
    Family.Views.Add(View);

    FCanvas Canvas(Resource, nullptr, FGameTime::GetTimeSinceAppStart(), Scene.GetFeatureLevel());
    // Rendering is queued against the canvas, which targets the same resource. Flushing it on the
    // game thread before returning pushes the queued work out.
    GetRendererModule().BeginRenderingViewFamily(&Canvas, &Family);
    Canvas.Flush_GameThread();
    return true;
}
