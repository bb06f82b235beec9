/*
 * Renders a camera actor's view into an off-screen half-float render target, and keeps one list,
 * for the whole process, of viewports that are all drawn at the end of each frame. Each
 * FCameraViewport owns its render target, which is rooted until the destructor releases it, and a
 * view state that is allocated on the first draw and reused after that. Register adds a viewport
 * once and hooks DrawAll to the end-of-frame delegate when nothing is hooked yet. Unregister
 * removes the hook once the list is empty, and UnregisterAll always removes it. Draw builds a
 * family with a single view from the camera component each time and hands it to the renderer
 * module through a canvas.
 */
#include "CameraViewport.h"

#include "Camera/CameraActor.h"
#include "CanvasTypes.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "RendererInterface.h"
#include "RenderingThread.h"
#include "SceneInterface.h"
#include "SceneView.h"
#include "SceneViewExtension.h"
#include "TextureResource.h"

namespace
{
// A function-local static, so the list is built on first use. Entries are shared references, so a
// registered viewport stays alive until it is removed.
TArray<TSharedRef<FCameraViewport>>& Registered()
{
    static TArray<TSharedRef<FCameraViewport>> List;
    return List;
}
// Valid only while DrawAll is hooked to OnEndFrame.
FDelegateHandle GEndFrameHandle;
} // namespace

// Sizes below 1 are clamped to 1, so a 0×0 request makes a 1×1 target and GetViewRect never
// divides by zero.
FCameraViewport::FCameraViewport(ACameraActor* InCamera, int32 InSizeX, int32 InSizeY)
    : Camera(InCamera), SizeX(std::max(InSizeX, 1)), SizeY(std::max(InSizeY, 1))
{
    // If NewObject returns null, RenderTarget stays null and both Draw and ReadPixels return
    // early.
    RenderTarget = NewObject<UTextureRenderTarget2D>();
    if (RenderTarget)
    {
        RenderTarget->AddToRoot();
        RenderTarget->RenderTargetFormat = RTF_RGBA16f;
        RenderTarget->ClearColor = ClearColor;
        RenderTarget->InitAutoFormat(uint32(SizeX), uint32(SizeY));
        RenderTarget->UpdateResourceImmediate(true);
    }
}

FCameraViewport::~FCameraViewport()
{
    // Releases the resource first, then unroots the object and begins destroying it. The view
    // state is destroyed last, whether or not a target existed.
    if (RenderTarget)
    {
        RenderTarget->ReleaseResource();
        RenderTarget->RemoveFromRoot();
        RenderTarget->ConditionalBeginDestroy();
        RenderTarget = nullptr;
    }
    ViewState.Destroy();
}

ACameraActor* FCameraViewport::GetCamera() const
{
    return Camera.Get();
}

// Letterboxing example: a 1920×1080 target has aspect 1.778. With a camera aspect of 2.0, H =
// round(1920/2) = 960 and Y0 = 60, giving rows 60 to 1020. A narrower camera aspect instead gets
// side bars, each of width (SizeX - W)/2.
FIntRect FCameraViewport::GetViewRect() const
{
    ACameraActor* Actor = Camera.Get();
    UCameraComponent* Component = Actor ? Actor->GetCameraComponent() : nullptr;
    if (!Component || !Component->bConstrainAspectRatio || Component->AspectRatio <= 0.0f)
        return FIntRect(0, 0, SizeX, SizeY);
    const double TargetAspect = double(SizeX) / double(SizeY);
    if (Component->AspectRatio > TargetAspect)
    {
        const int32 H = std::max(1, int32(std::lround(SizeX / Component->AspectRatio)));
        const int32 Y0 = (SizeY - H) / 2;
        return FIntRect(0, Y0, SizeX, Y0 + H);
    }
    const int32 W = std::max(1, int32(std::lround(SizeY * Component->AspectRatio)));
    const int32 X0 = (SizeX - W) / 2;
    return FIntRect(X0, 0, X0 + W, SizeY);
}

void FCameraViewport::Draw()
{
    ACameraActor* Actor = Camera.Get();
    UCameraComponent* Component = Actor ? Actor->GetCameraComponent() : nullptr;
    UWorld* World = Actor ? Actor->GetWorld() : nullptr;
    FSceneInterface* Scene = World ? World->GetScene() : nullptr;
    FTextureRenderTargetResource* Resource =
        RenderTarget ? RenderTarget->GameThread_GetRenderTargetResource() : nullptr;
    if (!Component || !Scene || !Resource)
        return;
    // Allocated on the first draw that gets this far, with the scene's feature level, and reused
    // by later draws.
    if (!ViewState.IsAllocated())
        ViewState.Allocate(Scene->GetFeatureLevel());

    FMinimalViewInfo ViewInfo;
    Component->GetCameraView(0.0f, ViewInfo);
    const FIntRect ViewRect = GetViewRect();

    FSceneViewFamilyContext Family(FSceneViewFamily::ConstructionValues(Resource, Scene, ShowFlags)
                                       .SetTime(FGameTime::GetTimeSinceAppStart()));
    Family.ViewExtensions = FSceneViewExtensions::GatherActiveExtensions(FSceneViewExtensionContext(Scene));

    FSceneViewInitOptions Options;
    Options.ViewFamily = &Family;
    Options.SetViewRectangle(ViewRect);
    Options.ViewOrigin = ViewInfo.Location;
    // The inverse rotation followed by the axis swap takes world directions into the renderer's
    // view space.
    Options.ViewRotationMatrix = FInverseRotationMatrix(ViewInfo.Rotation) * FViewAxisSwapMatrix();
    const double HalfFov = FMath::DegreesToRadians(double(ViewInfo.FOV)) * 0.5;
    // Uses the width and height of the letterboxed rectangle, so the projection's aspect follows
    // that rectangle rather than the full target.
    Options.ProjectionMatrix = FReversedZPerspectiveMatrix(HalfFov, double(ViewRect.Width()),
                                                           double(ViewRect.Height()), GNearClippingPlane);
    Options.SceneViewStateInterface = ViewState.GetReference();
    Options.ViewActor = Actor;
    Options.ViewLocation = ViewInfo.Location;
    Options.ViewRotation = ViewInfo.Rotation;
    Options.FOV = ViewInfo.FOV;
    Options.DesiredFOV = ViewInfo.FOV;
    // Allocated with new and added to Family.Views, whose context owns it from here on.
    FSceneView* View = new FSceneView(Options);
    View->bIsGameView = true;
    View->StartFinalPostprocessSettings(ViewInfo.Location);
    View->OverridePostProcessSettings(ViewInfo.PostProcessSettings, ViewInfo.PostProcessBlendWeight);
    View->EndFinalPostprocessSettings(Options);
    Family.Views.Add(View);

    FCanvas Canvas(Resource, nullptr, FGameTime::GetTimeSinceAppStart(), Scene->GetFeatureLevel());
    GetRendererModule().BeginRenderingViewFamily(&Canvas, &Family);
    Canvas.Flush_GameThread();
    // Counts calls that reached the flush, not frames that the GPU has finished.
    ++NumDraws;
}

bool FCameraViewport::ReadPixels(TArray<FLinearColor>& OutPixels)
{
    FTextureRenderTargetResource* Resource =
        RenderTarget ? RenderTarget->GameThread_GetRenderTargetResource() : nullptr;
    return Resource && Resource->ReadLinearColorPixels(OutPixels);
}

void FCameraViewports::Register(const TSharedRef<FCameraViewport>& Viewport)
{
    TArray<TSharedRef<FCameraViewport>>& List = Registered();
    // Registering a viewport twice does nothing, so each viewport is drawn at most once per frame.
    for (const auto& Existing : List)
        if (Existing == Viewport)
            return;
    List.Add(Viewport);
    if (!GEndFrameHandle.IsValid())
        GEndFrameHandle = FCoreDelegates::OnEndFrame.AddStatic(&FCameraViewports::DrawAll);
}

void FCameraViewports::Unregister(const TSharedRef<FCameraViewport>& Viewport)
{
    TArray<TSharedRef<FCameraViewport>>& List = Registered();
    List.RemoveAll([&](const TSharedRef<FCameraViewport>& V) { return V == Viewport; });
    if (List.IsEmpty() && GEndFrameHandle.IsValid())
    {
        FCoreDelegates::OnEndFrame.Remove(GEndFrameHandle);
        GEndFrameHandle.Reset();
    }
}

void FCameraViewports::UnregisterAll()
{
    Registered().Empty();
    if (GEndFrameHandle.IsValid())
    {
        FCoreDelegates::OnEndFrame.Remove(GEndFrameHandle);
        GEndFrameHandle.Reset();
    }
}

int32 FCameraViewports::Num()
{
    return Registered().Num();
}

void FCameraViewports::DrawAll()
{
    // A copy: drawing may register or unregister viewports.
    const TArray<TSharedRef<FCameraViewport>> List = Registered();
    for (const auto& Viewport : List)
        Viewport->Draw();
}
