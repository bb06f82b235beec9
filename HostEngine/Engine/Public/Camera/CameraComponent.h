#pragma once
// Camera component: a view point (its world transform) with a horizontal field of view, an aspect
// ratio, and post-process settings blended into the view with PostProcessBlendWeight.
#include "Components/SceneComponent.h"
#include "Engine/Scene.h"

namespace ECameraProjectionMode
{
enum Type : uint8
{
    Perspective,
    Orthographic,
};
}

// What a camera hands to whoever renders its view.
struct FMinimalViewInfo
{
    FVector Location = FVector(0, 0, 0);
    FRotator Rotation = FRotator(0, 0, 0);
    // Horizontal field of view in degrees.
    float FOV = 90.0f;
    float AspectRatio = 1.777778f;
    bool bConstrainAspectRatio = false;
    ECameraProjectionMode::Type ProjectionMode = ECameraProjectionMode::Perspective;
    float PostProcessBlendWeight = 0.0f;
    FPostProcessSettings PostProcessSettings;
};

class UCameraComponent : public USceneComponent
{
    DECLARE_HOST_CLASS(UCameraComponent, USceneComponent, "Engine", "", CLASS_Native)
public:
    UCameraComponent();
    explicit UCameraComponent(const FObjectInitializer& ObjectInitializer);

    // Horizontal field of view in degrees.
    float FieldOfView = 90.0f;
    float OrthoWidth = 512.0f;
    // Width / height; used when bConstrainAspectRatio is set.
    float AspectRatio = 1.777778f;
    bool bConstrainAspectRatio = false;
    bool bUsePawnControlRotation = false;
    ECameraProjectionMode::Type ProjectionMode = ECameraProjectionMode::Perspective;
    // Weight of PostProcessSettings in the view (0 leaves the view's own settings).
    float PostProcessBlendWeight = 1.0f;
    FPostProcessSettings PostProcessSettings;

    void SetFieldOfView(float InFieldOfView) { FieldOfView = InFieldOfView; }
    void CopyStateForDuplicate(const UObject& Source) override;
    void SetAspectRatio(float InAspectRatio) { AspectRatio = InAspectRatio; }
    void SetConstraintAspectRatio(bool bInConstrainAspectRatio)
    {
        bConstrainAspectRatio = bInConstrainAspectRatio;
    }
    void SetPostProcessBlendWeight(float InWeight) { PostProcessBlendWeight = InWeight; }
    void SetProjectionMode(ECameraProjectionMode::Type InMode) { ProjectionMode = InMode; }

    // Adds the blendable with the weight, or sets the weight of its existing entry.
    void AddOrUpdateBlendable(UObject* InBlendableObject, float InWeight = 1.0f)
    {
        PostProcessSettings.AddBlendable(InBlendableObject, InWeight);
    }
    void RemoveBlendable(UObject* InBlendableObject)
    {
        PostProcessSettings.RemoveBlendable(InBlendableObject);
    }

    // The view of this camera: its world location and rotation, field of view, aspect and post-process
    // settings.
    virtual void GetCameraView(float DeltaTime, FMinimalViewInfo& DesiredView);

    // Blendable objects stay alive while the camera refers to them.
    void AddReferencedObjects(FReferenceCollector& Collector) override;
};
