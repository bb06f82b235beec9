/*
 * Routes scene-capture requests from capture components to a render function installed at run
 * time, and keeps each component's lists of actors and primitives to leave out of a capture.
 * CaptureScene counts the request and tells any listeners. It then hands the component to its
 * world's scene, which forwards it to the installed function, or logs and returns false when none
 * is set. The hidden lists hold weak pointers, so destroyed objects drop out when
 * GetHiddenPrimitives resolves them. A component's persistent view state is created on request and
 * torn down when persistence is off or the component is destroyed.
 */
#include "Components/SceneCaptureComponent2D.h"
#include "Components/PrimitiveComponent.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "SceneInterface.h"

#include <atomic>

DEFINE_LOG_CATEGORY_STATIC(LogSceneCapture, Log, All);

namespace
{
// A plain function pointer kept in an atomic, so installing it and reading it from different
// threads does not race; nullptr means no renderer is loaded.
std::atomic<FSceneInterface::FSceneCaptureRenderFunction> GSceneCaptureRenderFunction{nullptr};
}

void FSceneInterface::SetSceneCaptureRenderFunction(FSceneCaptureRenderFunction Function)
{
    GSceneCaptureRenderFunction.store(Function);
}

bool FSceneInterface::UpdateSceneCaptureContents(USceneCaptureComponent2D* CaptureComponent)
{
    // Loaded once into a local, so the null check and the call use the same function even if
    // another thread installs a new one in between.
    FSceneCaptureRenderFunction Function = GSceneCaptureRenderFunction.load();
    if (!Function)
    {
        KX_LOG(LogSceneCapture, Warning, TEXT("Scene capture %s: no renderer is loaded to render it"),
               CaptureComponent ? *CaptureComponent->GetPathName() : TEXT("(null)"));
        return false;
    }
    // A null component returns false without calling the function, but only once a renderer is
    // known to be loaded; with no renderer, the warning logs "(null)" instead.
    return CaptureComponent && Function(CaptureComponent, *this);
}

void USceneCaptureComponent::HideActorComponents(AActor* Actor)
{
    // Null is ignored, and the Contains check keeps each actor listed only once.
    if (Actor && !HiddenActors.Contains(TWeakObjectPtr<AActor>(Actor)))
        HiddenActors.Add(TWeakObjectPtr<AActor>(Actor));
}

void USceneCaptureComponent::HideComponent(UPrimitiveComponent* Component)
{
    // Same rule as for actors: null is ignored and duplicates are not added.
    if (Component && !HiddenComponents.Contains(TWeakObjectPtr<UPrimitiveComponent>(Component)))
        HiddenComponents.Add(TWeakObjectPtr<UPrimitiveComponent>(Component));
}

// Returns each live primitive once: those hidden directly, plus every primitive component of each
// live hidden actor. AddUnique drops a primitive that is both hidden directly and owned by a
// hidden actor. Stale weak pointers are skipped but stay in the lists.
TArray<const UPrimitiveComponent*> USceneCaptureComponent::GetHiddenPrimitives() const
{
    TArray<const UPrimitiveComponent*> Out;
    for (const TWeakObjectPtr<UPrimitiveComponent>& Weak : HiddenComponents)
        if (const UPrimitiveComponent* Component = Weak.Get())
            Out.AddUnique(Component);
    for (const TWeakObjectPtr<AActor>& Weak : HiddenActors)
    {
        const AActor* Actor = Weak.Get();
        if (!Actor)
            continue;
        for (UActorComponent* Component : Actor->GetComponents())
            if (const UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(Component))
                Out.AddUnique(Primitive);
    }
    return Out;
}

FSceneViewStateInterface* USceneCaptureComponent::GetViewState(ERHIFeatureLevel::Type FeatureLevel)
{
    // With persistence off, any state kept from earlier is released and callers get null, so they
    // render without history.
    if (!bAlwaysPersistRenderingState)
    {
        ViewState.Destroy();
        return nullptr;
    }
    // The feature level matters only at first allocation; a later call with a different level gets
    // the existing state unchanged.
    if (!ViewState.IsAllocated())
        ViewState.Allocate(FeatureLevel);
    return ViewState.GetReference();
}

void USceneCaptureComponent::BeginDestroy()
{
    // Released before the base teardown; Destroy defers the actual deletion behind render commands
    // already queued.
    ViewState.Destroy();
    Super::BeginDestroy();
}

USceneCaptureComponent::USceneCaptureComponent() : USceneCaptureComponent(FObjectInitializer::Get()) {}
USceneCaptureComponent::USceneCaptureComponent(const FObjectInitializer& ObjectInitializer)
    : USceneComponent(ObjectInitializer)
{
}

USceneCaptureComponent2D::USceneCaptureComponent2D() : USceneCaptureComponent2D(FObjectInitializer::Get()) {}
USceneCaptureComponent2D::USceneCaptureComponent2D(const FObjectInitializer& ObjectInitializer)
    : USceneCaptureComponent(ObjectInitializer)
{
}

TMulticastDelegate<void(USceneCaptureComponent2D*)>& USceneCaptureComponent2D::OnCaptureSceneRequested()
{
    // A function-local static, built on first use, so one delegate is shared by every 2D capture
    // component.
    static TMulticastDelegate<void(USceneCaptureComponent2D*)> Delegate;
    return Delegate;
}

void USceneCaptureComponent2D::CaptureScene()
{
    // Counted and broadcast before the world check, so listeners also hear of requests that end up
    // capturing nothing.
    ++CaptureSceneCount;
    OnCaptureSceneRequested().Broadcast(this);
    UWorld* World = GetWorld();
    if (!World || !World->Scene)
    {
        KX_LOG(LogSceneCapture, Warning,
               TEXT("Scene capture %s: not in a world with a scene, nothing captured"), *GetPathName());
        return;
    }
    World->Scene->UpdateSceneCaptureContents(this);
}

void USceneCaptureComponent2D::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    // Reports the render target and each post-process blendable object to the collector, so they
    // stay alive while the component refers to them.
    Collector.AddReferencedObject(TextureTarget);
    for (FWeightedBlendable& Blendable : PostProcessSettings.WeightedBlendables.Array)
        Collector.AddReferencedObject(Blendable.Object);
}
