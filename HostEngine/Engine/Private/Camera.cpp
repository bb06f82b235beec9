/*
 * Supplies camera and post-process data to rendering and to the garbage collector.
 * UCameraComponent copies its world transform and projection settings into a view on request,
 * ACameraActor wraps one such component as its root, and APostProcessVolume carries a settings
 * block with priority and blend values. The camera component and the volume both report every
 * blendable object in their settings through AddBlendableReferences. All three types carry their
 * state across duplication by copying their fields after the parent class has copied its own.
 */
#include "Camera/CameraActor.h"
#include "Camera/CameraComponent.h"
#include "Engine/PostProcessVolume.h"

namespace
{
// Reports the object of each weighted blendable, so materials referenced only from post-process
// settings are seen by the collector.
void AddBlendableReferences(FReferenceCollector& Collector, FPostProcessSettings& Settings)
{
    for (FWeightedBlendable& Blendable : Settings.WeightedBlendables.Array)
        Collector.AddReferencedObject(Blendable.Object);
}
} // namespace

UCameraComponent::UCameraComponent() : UCameraComponent(FObjectInitializer::Get()) {}
UCameraComponent::UCameraComponent(const FObjectInitializer& ObjectInitializer)
    : USceneComponent(ObjectInitializer)
{
}

// The delta-time argument is unused; the view is taken from the component's current world
// transform at the moment of the call.
void UCameraComponent::GetCameraView(float, FMinimalViewInfo& DesiredView)
{
    DesiredView.Location = GetComponentLocation();
    DesiredView.Rotation = GetComponentRotation();
    DesiredView.FOV = FieldOfView;
    DesiredView.AspectRatio = AspectRatio;
    DesiredView.bConstrainAspectRatio = bConstrainAspectRatio;
    DesiredView.ProjectionMode = ProjectionMode;
    DesiredView.PostProcessBlendWeight = PostProcessBlendWeight;
    // At a weight of 0 the settings are not copied, so DesiredView keeps whatever post-process
    // settings it held before the call.
    if (PostProcessBlendWeight > 0.0f)
        DesiredView.PostProcessSettings = PostProcessSettings;
}

void UCameraComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    AddBlendableReferences(Collector, PostProcessSettings);
}

ACameraActor::ACameraActor(const FObjectInitializer& ObjectInitializer) : AActor(ObjectInitializer)
{
    CameraComponent = CreateDefaultSubobject<UCameraComponent>(TEXT("CameraComponent"));
    // Making the camera the root means the actor's transform is the camera's transform.
    RootComponent = CameraComponent;
}

void ACameraActor::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    Collector.AddReferencedObject(CameraComponent);
}

APostProcessVolume::APostProcessVolume() : APostProcessVolume(FObjectInitializer::Get()) {}
APostProcessVolume::APostProcessVolume(const FObjectInitializer& ObjectInitializer)
    : AActor(ObjectInitializer)
{
}

void APostProcessVolume::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    AddBlendableReferences(Collector, Settings);
}

void UCameraComponent::CopyStateForDuplicate(const UObject& Source)
{
    Super::CopyStateForDuplicate(Source);
    // The cast assumes Source is a UCameraComponent, so callers must pass an object of this class.
    const UCameraComponent& From = static_cast<const UCameraComponent&>(Source);
    FieldOfView = From.FieldOfView;
    OrthoWidth = From.OrthoWidth;
    AspectRatio = From.AspectRatio;
    bConstrainAspectRatio = From.bConstrainAspectRatio;
    bUsePawnControlRotation = From.bUsePawnControlRotation;
    ProjectionMode = From.ProjectionMode;
    PostProcessBlendWeight = From.PostProcessBlendWeight;
    PostProcessSettings = From.PostProcessSettings;
}

void APostProcessVolume::CopyStateForDuplicate(const UObject& Source)
{
    Super::CopyStateForDuplicate(Source);
    const APostProcessVolume& From = static_cast<const APostProcessVolume&>(Source);
    Settings = From.Settings;
    Priority = From.Priority;
    BlendRadius = From.BlendRadius;
    BlendWeight = From.BlendWeight;
    bEnabled = From.bEnabled;
    bUnbound = From.bUnbound;
}
