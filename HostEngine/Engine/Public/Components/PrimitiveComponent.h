#pragma once
// Components with geometry. The stand-in draws nothing; a primitive only has a local bounding box, which
// gives its world bounds and the owner's component bounding box.
#include "Components/SceneComponent.h"

class UPrimitiveComponent : public USceneComponent
{
    DECLARE_HOST_CLASS(UPrimitiveComponent, USceneComponent, "Engine", "", CLASS_Native)
public:
    UPrimitiveComponent();
    explicit UPrimitiveComponent(const FObjectInitializer& ObjectInitializer);

    // Box of the geometry in the component's own space; an invalid box bounds nothing.
    FBox LocalBounds;
    // World-space box around the local bounds (invalid when the local bounds are).
    FBox GetBoundingBox() const { return LocalBounds.TransformBy(GetComponentTransform()); }

    void SetCollisionEnabled(ECollisionEnabled::Type NewType) { CollisionEnabled = NewType; }
    // The component's own setting, or no collision while the owner has collision switched off.
    ECollisionEnabled::Type GetCollisionEnabled() const;
    bool IsCollisionEnabled() const { return GetCollisionEnabled() != ECollisionEnabled::NoCollision; }

private:
    ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
};
