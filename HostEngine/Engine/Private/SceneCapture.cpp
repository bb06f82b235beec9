#include "Components/SceneCaptureComponent2D.h"
#include "Engine/TextureRenderTarget2D.h"

USceneCaptureComponent::USceneCaptureComponent() : USceneCaptureComponent(FObjectInitializer::Get()) {}
USceneCaptureComponent::USceneCaptureComponent(const FObjectInitializer& ObjectInitializer)
    : USceneComponent(ObjectInitializer)
{
    // Game-mode flags; hit-proxy colours only when asked for.
    ShowFlags.SetHitProxies(false);
}

USceneCaptureComponent2D::USceneCaptureComponent2D() : USceneCaptureComponent2D(FObjectInitializer::Get()) {}
USceneCaptureComponent2D::USceneCaptureComponent2D(const FObjectInitializer& ObjectInitializer)
    : USceneCaptureComponent(ObjectInitializer)
{
}

TMulticastDelegate<void(USceneCaptureComponent2D*)>& USceneCaptureComponent2D::OnCaptureSceneRequested()
{
    static TMulticastDelegate<void(USceneCaptureComponent2D*)> Delegate;
    return Delegate;
}

void USceneCaptureComponent2D::CaptureScene()
{
    ++CaptureSceneCount;
    OnCaptureSceneRequested().Broadcast(this);
}

void USceneCaptureComponent2D::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    Collector.AddReferencedObject(TextureTarget);
    for (FWeightedBlendable& Blendable : PostProcessSettings.WeightedBlendables.Array)
        Collector.AddReferencedObject(Blendable.Object);
}
