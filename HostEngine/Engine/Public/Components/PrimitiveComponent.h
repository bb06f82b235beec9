#pragma once
// Components with geometry. A primitive has a local bounding box, which gives its world bounds and the
// owner's component bounding box. Registered with a world that has a scene, it joins that scene (the renderer
// draws what GetSceneBoxes returns) and makes its hit proxies; unregistering undoes both.
#include "Components/SceneComponent.h"
#include "HitProxies.h"

class FSceneInterface;
struct FSceneBox;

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

    // Drawn in game views: visible, not hidden in game, and the owner (if any) not hidden.
    bool ShouldRenderInGame() const;

    // The boxes this primitive draws, in world space, appended to Out (none for a primitive without
    // geometry).
    virtual void GetSceneBoxes(TArray<FSceneBox>& Out) const { (void)Out; }

    // Hit proxies of the registered primitive (empty while unregistered).
    const TArray<TRefCountPtr<HHitProxy>>& GetHitProxies() const { return HitProxies; }
    // Drops the hit proxies and makes new ones: same objects, new indices.
    void RecreateHitProxies();
    // The scene this primitive was added to when registered.
    FSceneInterface* GetScene() const { return Scene; }

    void OnRegister() override;
    void OnUnregister() override;

protected:
    // One HActor for the whole component; instanced primitives make one proxy per instance.
    virtual void CreateHitProxies(TArray<TRefCountPtr<HHitProxy>>& Out);

    TArray<TRefCountPtr<HHitProxy>> HitProxies;

private:
    friend class FSceneInterface;
    FSceneInterface* Scene = nullptr;
    ECollisionEnabled::Type CollisionEnabled = ECollisionEnabled::QueryAndPhysics;
};
