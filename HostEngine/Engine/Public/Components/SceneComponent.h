/*
 * Scene components keep their relative location, rotation and scale as three separate fields,
 * alongside a cached world transform (ComponentToWorld), a raw parent pointer, a socket name and a
 * child list. All world getters read that cache rather than recomputing it, so they are only as
 * current as the last UpdateComponentToWorld. Setters exist in relative and world form; the
 * location and rotation setters take sweep and teleport arguments, the scale setters do not.
 * Attachment rules decide, separately for location, rotation and scale, whether relative or world
 * values survive a re-parent.
 */
#pragma once
// Components with a transform and attachment. The world transform is the relative transform composed
// with the parent's world transform, relative first; without a parent the two are equal.
#include "Components/ActorComponent.h"

class USceneComponent : public UActorComponent
{
    DECLARE_HOST_CLASS(USceneComponent, UActorComponent, "Engine", "", CLASS_Native)
public:
    USceneComponent();
    explicit USceneComponent(const FObjectInitializer& ObjectInitializer);

    EComponentMobility::Type Mobility = EComponentMobility::Movable;

    // Relative transform (to the parent, or to the world without one).
    FVector GetRelativeLocation() const { return RelativeLocation; }
    FRotator GetRelativeRotation() const { return RelativeRotation; }
    FVector GetRelativeScale3D() const { return RelativeScale3D; }
    // Built on every call from the three stored fields, so no separate relative FTransform has to
    // be kept in step; with the field defaults below it is the identity (zero location, zero
    // rotation, unit scale).
    FTransform GetRelativeTransform() const
    {
        return FTransform(RelativeRotation, RelativeLocation, RelativeScale3D);
    }
    void SetRelativeLocation(const FVector& NewLocation, bool bSweep = false,
                             FHitResult* OutSweepHitResult = nullptr,
                             ETeleportType Teleport = ETeleportType::None);
    void SetRelativeRotation(const FRotator& NewRotation, bool bSweep = false,
                             FHitResult* OutSweepHitResult = nullptr,
                             ETeleportType Teleport = ETeleportType::None);
    // Only an FRotator is stored, so this overload's quaternion ends up in RelativeRotation.
    void SetRelativeRotation(const FQuat& NewRotation, bool bSweep = false,
                             FHitResult* OutSweepHitResult = nullptr,
                             ETeleportType Teleport = ETeleportType::None);
    void SetRelativeLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation,
                                        bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
                                        ETeleportType Teleport = ETeleportType::None);
    void SetRelativeScale3D(const FVector& NewScale);
    void SetRelativeTransform(const FTransform& NewTransform, bool bSweep = false,
                              FHitResult* OutSweepHitResult = nullptr,
                              ETeleportType Teleport = ETeleportType::None);

    // World transform.
    const FTransform& GetComponentTransform() const { return ComponentToWorld; }
    FVector GetComponentLocation() const { return ComponentToWorld.GetTranslation(); }
    // Converted from the cached transform's quaternion on each call; GetComponentQuat returns the
    // stored rotation without that conversion.
    FRotator GetComponentRotation() const { return ComponentToWorld.Rotator(); }
    FQuat GetComponentQuat() const { return ComponentToWorld.GetRotation(); }
    FVector GetComponentScale() const { return ComponentToWorld.GetScale3D(); }
    // GetUnitAxis returns normalised axes, so forward (X), right (Y) and up (Z) stay unit length
    // whatever the component's scale.
    FVector GetForwardVector() const { return ComponentToWorld.GetUnitAxis(0); }
    FVector GetRightVector() const { return ComponentToWorld.GetUnitAxis(1); }
    FVector GetUpVector() const { return ComponentToWorld.GetUnitAxis(2); }
    void SetWorldLocation(const FVector& NewLocation, bool bSweep = false,
                          FHitResult* OutSweepHitResult = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    void SetWorldRotation(const FRotator& NewRotation, bool bSweep = false,
                          FHitResult* OutSweepHitResult = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    void SetWorldRotation(const FQuat& NewRotation, bool bSweep = false,
                          FHitResult* OutSweepHitResult = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    void SetWorldLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation,
                                     bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
                                     ETeleportType Teleport = ETeleportType::None);
    void SetWorldScale3D(const FVector& NewScale);
    void SetWorldTransform(const FTransform& NewTransform, bool bSweep = false,
                           FHitResult* OutSweepHitResult = nullptr,
                           ETeleportType Teleport = ETeleportType::None);

    // Attachment. SetupAttachment is for constructors (keeps the relative transform).
    void SetupAttachment(USceneComponent* InParent, FName InSocketName = NAME_None);
    // Each of the location, rotation and scale rules in AttachmentRules picks on its own between
    // keeping relative values, keeping world values or snapping to identity.
    bool AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& AttachmentRules,
                           FName SocketName = NAME_None);
    void DetachFromComponent(const FDetachmentTransformRules& DetachmentRules);
    USceneComponent* GetAttachParent() const { return AttachParent; }
    FName GetAttachSocketName() const { return AttachSocketName; }
    // A reference to the live array: attaching or detaching children while iterating it changes
    // what is being iterated.
    const TArray<USceneComponent*>& GetAttachChildren() const { return AttachChildren; }
    void GetChildrenComponents(bool bIncludeAllDescendants, TArray<USceneComponent*>& Children) const;
    bool IsAttachedTo(const USceneComponent* Component) const;

    void SetVisibility(bool bNewVisibility, bool bPropagateToChildren = false);
    bool IsVisible() const { return bVisible; }
    void SetHiddenInGame(bool bNewHidden, bool bPropagateToChildren = false);
    // Public field: writing it directly bypasses SetHiddenInGame, so nothing reaches the children.
    bool bHiddenInGame = false;

    // Recomputes the world transform from the relative one and the parent's, then the children's.
    void UpdateComponentToWorld();

    void OnComponentDestroyed(bool bDestroyingHierarchy) override;
    // The relative transform, mobility and visibility; not the attachment.
    void CopyStateForDuplicate(const UObject& Source) override;
    void BeginDestroy() override;
    void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
    void SetRelativeFromWorld(const FTransform& NewWorld);
    void DetachFromParentOnly();

    FVector RelativeLocation = FVector(0, 0, 0);
    FRotator RelativeRotation = FRotator(0, 0, 0);
    FVector RelativeScale3D = FVector(1, 1, 1);
    // Default-constructed (identity) until UpdateComponentToWorld first runs;
    // GetComponentTransform hands out a reference to it.
    FTransform ComponentToWorld;
    USceneComponent* AttachParent = nullptr;
    FName AttachSocketName;
    TArray<USceneComponent*> AttachChildren;
    // Read by IsVisible; bHiddenInGame is a separate flag, so a component can be visible yet
    // hidden in game.
    bool bVisible = true;
};
