/*
 * Implements the component lifecycle and the scene attachment tree. A UActorComponent finds its
 * owning actor from its outer at construction, is registered with a world, may begin play once
 * registered, ticks only while registered and enabled, and ends play, unregisters and detaches on
 * destruction. USceneComponent keeps a relative transform plus a cached ComponentToWorld; every
 * setter writes the relative fields and then UpdateComponentToWorld recomputes the cached
 * transform down the whole child tree, while world-space setters convert back to parent space
 * first. UPrimitiveComponent adds an owner-wide collision switch, and the shared attachment rule
 * constants are defined near the end.
 */
#include "Components/ActorComponent.h"
#include "Components/PrimitiveComponent.h"
#include "Components/SceneComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"

DEFINE_LOG_CATEGORY_STATIC(LogActorComponent, Log, All);

// ---- Actor component ----
UActorComponent::UActorComponent() : UActorComponent(FObjectInitializer::Get()) {}
UActorComponent::UActorComponent(const FObjectInitializer& ObjectInitializer) : UObject(ObjectInitializer)
{
    // The tick function is bound to this component before anything can register it or enable
    // ticking.
    PrimaryComponentTick.Target = this;
    InitOwner();
}

void UActorComponent::InitOwner()
{
    // The owner is the nearest AActor among the outers; a component created outside any actor has
    // none and stays ownerless.
    OwnerPrivate = GetTypedOuter<AActor>();
    if (OwnerPrivate)
        OwnerPrivate->AddOwnedComponent(this);
}

UWorld* UActorComponent::GetWorld() const
{
    // Resolution order: the world set at registration, then the owner's world, then the object's
    // own lookup.
    if (WorldPrivate)
        return WorldPrivate;
    return OwnerPrivate ? OwnerPrivate->GetWorld() : UObject::GetWorld();
}

void UActorComponent::OnRegister() {}
void UActorComponent::OnUnregister() {}
void UActorComponent::BeginPlay() {}
void UActorComponent::EndPlay(const EEndPlayReason::Type) {}
void UActorComponent::TickComponent(float, ELevelTick, FActorComponentTickFunction*) {}
void UActorComponent::OnComponentDestroyed(bool) {}
void UActorComponent::Activate(bool)
{
    bIsActive = true;
}
void UActorComponent::Deactivate()
{
    bIsActive = false;
}
void UActorComponent::SetActive(bool bNewActive, bool bReset)
{
    // Turning on calls Activate when inactive, or again when already active if bReset is true;
    // turning off only deactivates an active component. Example: an active component with
    // bNewActive true and bReset false is left untouched.
    if (bNewActive && (!bIsActive || bReset))
        Activate(bReset);
    else if (!bNewActive && bIsActive)
        Deactivate();
}

void UActorComponent::RegisterComponent()
{
    RegisterComponentWithWorld(GetWorld());
}

void UActorComponent::RegisterComponentWithWorld(UWorld* InWorld)
{
    // Registering twice, or after destruction has begun, is a silent no-op.
    if (bRegistered || bIsBeingDestroyed || IsGarbage())
        return;
    if (IsTemplate())
    {
        KX_LOG(LogActorComponent, Warning,
               TEXT("RegisterComponent: %s is a template and cannot be registered"), *GetPathName());
        return;
    }
    if (!InWorld || InWorld->IsTearingDown())
    {
        KX_LOG(LogActorComponent, Warning, TEXT("RegisterComponent: %s has no world to register with"),
               *GetPathName());
        return;
    }
    // World and flag are set before OnRegister so overrides already see a registered component
    // with a world.
    WorldPrivate = InWorld;
    bRegistered = true;
    InWorld->AddRegisteredComponent(this);
    // The start-enabled state is applied only on the first registration; later re-registrations
    // keep whatever enable state was set since.
    if (!bTickStateInitialized)
    {
        PrimaryComponentTick.SetTickFunctionEnable(PrimaryComponentTick.bStartWithTickEnabled);
        bTickStateInitialized = true;
    }
    OnRegister();
    // OnRegister may have unregistered the component; in that case activation and begin play are
    // skipped.
    if (!bRegistered)
        return;
    if (bAutoActivate && !bIsActive)
        Activate(true);
    // Components registered after play started begin play right away; an ownerless component
    // follows the world's play state instead.
    const bool bPlaying = OwnerPrivate ? OwnerPrivate->HasActorBegunPlay() : InWorld->HasBegunPlay();
    if (bPlaying)
        ConditionalBeginPlay();
}

void UActorComponent::UnregisterComponent()
{
    if (!bRegistered)
        return;
    // OnUnregister runs while the component still counts as registered and still has its world.
    OnUnregister();
    bRegistered = false;
    // Unregistering always leaves the component inactive, so a later registration runs
    // auto-activation again.
    bIsActive = false;
    if (WorldPrivate)
        WorldPrivate->RemoveRegisteredComponent(this);
    WorldPrivate = nullptr;
}

void UActorComponent::ConditionalBeginPlay()
{
    if (bHasBegunPlay || !bRegistered || bIsBeingDestroyed)
        return;
    // The flag is set before the callbacks so a re-entrant call stops at the guard instead of
    // beginning play twice.
    bHasBegunPlay = true;
    InitializeComponent();
    BeginPlay();
}

void UActorComponent::ConditionalEndPlay(EEndPlayReason::Type EndPlayReason)
{
    if (!bHasBegunPlay)
        return;
    // Teardown runs in the reverse order of ConditionalBeginPlay: EndPlay first, then
    // UninitializeComponent.
    bHasBegunPlay = false;
    EndPlay(EndPlayReason);
    UninitializeComponent();
}

void UActorComponent::DestroyComponent(bool bPromoteChildren)
{
    if (bIsBeingDestroyed)
        return;
    // Set first so nested calls during teardown return early, and so ConditionalBeginPlay and
    // ConditionalTick refuse this component from here on.
    bIsBeingDestroyed = true;
    // Play ends before unregistering, while the component still has its world.
    ConditionalEndPlay(EEndPlayReason::Destroyed);
    UnregisterComponent();
    if (USceneComponent* Scene = Cast<USceneComponent>(this))
    {
        // Children go to this component's parent, or are detached keeping where they are.
        USceneComponent* NewParent = bPromoteChildren ? Scene->GetAttachParent() : nullptr;
        // Copied because attaching or detaching a child edits AttachChildren while the loop runs.
        const TArray<USceneComponent*> Children = Scene->GetAttachChildren();
        for (USceneComponent* Child : Children)
        {
            if (NewParent)
                Child->AttachToComponent(NewParent, FAttachmentTransformRules::KeepWorldTransform);
            else
                Child->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
        }
        Scene->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
    }
    // Ownership is dropped only after the scene links are gone, and MarkAsGarbage is the very last
    // step.
    OnComponentDestroyed(false);
    if (OwnerPrivate)
        OwnerPrivate->RemoveOwnedComponent(this);
    MarkAsGarbage();
}

void UActorComponent::ConditionalTick(float DeltaTime, ELevelTick TickType)
{
    // Skips any component that is unregistered, being destroyed, garbage, never able to tick, or
    // currently disabled.
    if (!bRegistered || bIsBeingDestroyed || IsGarbage() || !PrimaryComponentTick.bCanEverTick ||
        !PrimaryComponentTick.IsTickFunctionEnabled())
        return;
    // Time-only frames never tick components; pause frames tick only those flagged to tick even
    // when paused.
    if (TickType == LEVELTICK_TimeOnly ||
        (TickType == LEVELTICK_PauseTick && !PrimaryComponentTick.bTickEvenWhenPaused))
        return;
    // A dying or garbage owner silences its components even while they are still registered.
    if (OwnerPrivate && (OwnerPrivate->IsActorBeingDestroyed() || OwnerPrivate->IsGarbage()))
        return;
    TickComponent(DeltaTime, TickType, &PrimaryComponentTick);
}

void UActorComponent::BeginDestroy()
{
    // Covers objects freed without DestroyComponent; UnregisterComponent returns at once when
    // already unregistered.
    UnregisterComponent();
    if (OwnerPrivate)
        OwnerPrivate->RemoveOwnedComponent(this);
    Super::BeginDestroy();
}

// ---- Scene component ----
USceneComponent::USceneComponent() : USceneComponent(FObjectInitializer::Get()) {}
USceneComponent::USceneComponent(const FObjectInitializer& ObjectInitializer)
    : UActorComponent(ObjectInitializer)
{
}

// The sweep, hit result and teleport arguments are ignored by every transform setter here; each
// only stores the value and refreshes world transforms.
void USceneComponent::SetRelativeLocation(const FVector& NewLocation, bool, FHitResult*, ETeleportType)
{
    RelativeLocation = NewLocation;
    UpdateComponentToWorld();
}
void USceneComponent::SetRelativeRotation(const FRotator& NewRotation, bool, FHitResult*, ETeleportType)
{
    RelativeRotation = NewRotation;
    UpdateComponentToWorld();
}
void USceneComponent::SetRelativeRotation(const FQuat& NewRotation, bool, FHitResult*, ETeleportType)
{
    // The quaternion is stored as a rotator, since relative rotation is kept in that form.
    RelativeRotation = NewRotation.Rotator();
    UpdateComponentToWorld();
}
void USceneComponent::SetRelativeLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation,
                                                     bool, FHitResult*, ETeleportType)
{
    RelativeLocation = NewLocation;
    RelativeRotation = NewRotation;
    UpdateComponentToWorld();
}
void USceneComponent::SetRelativeScale3D(const FVector& NewScale)
{
    RelativeScale3D = NewScale;
    UpdateComponentToWorld();
}
void USceneComponent::SetRelativeTransform(const FTransform& NewTransform, bool, FHitResult*, ETeleportType)
{
    RelativeLocation = NewTransform.GetTranslation();
    RelativeRotation = NewTransform.Rotator();
    RelativeScale3D = NewTransform.GetScale3D();
    UpdateComponentToWorld();
}

// Converts a desired world transform into parent space. Example: with a parent at (100,0,0), no
// rotation and unit scale, a desired world location of (150,0,0) gives relative location (50,0,0).
// Without a parent the world transform is stored as is.
void USceneComponent::SetRelativeFromWorld(const FTransform& NewWorld)
{
    const FTransform Relative =
        AttachParent ? NewWorld.GetRelativeTransform(AttachParent->ComponentToWorld) : NewWorld;
    RelativeLocation = Relative.GetTranslation();
    RelativeRotation = Relative.Rotator();
    RelativeScale3D = Relative.GetScale3D();
    UpdateComponentToWorld();
}
void USceneComponent::SetWorldLocation(const FVector& NewLocation, bool, FHitResult*, ETeleportType)
{
    // World setters start from the current cached world transform and change one part, so the
    // other parts keep their world values.
    FTransform W = ComponentToWorld;
    W.SetTranslation(NewLocation);
    SetRelativeFromWorld(W);
}
void USceneComponent::SetWorldRotation(const FRotator& NewRotation, bool, FHitResult*, ETeleportType)
{
    FTransform W = ComponentToWorld;
    W.SetRotation(NewRotation.Quaternion());
    SetRelativeFromWorld(W);
}
void USceneComponent::SetWorldRotation(const FQuat& NewRotation, bool, FHitResult*, ETeleportType)
{
    FTransform W = ComponentToWorld;
    W.SetRotation(NewRotation);
    SetRelativeFromWorld(W);
}
void USceneComponent::SetWorldLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation,
                                                  bool, FHitResult*, ETeleportType)
{
    FTransform W = ComponentToWorld;
    W.SetTranslation(NewLocation);
    W.SetRotation(NewRotation.Quaternion());
    SetRelativeFromWorld(W);
}
void USceneComponent::SetWorldScale3D(const FVector& NewScale)
{
    FTransform W = ComponentToWorld;
    W.SetScale3D(NewScale);
    SetRelativeFromWorld(W);
}
void USceneComponent::SetWorldTransform(const FTransform& NewTransform, bool, FHitResult*, ETeleportType)
{
    SetRelativeFromWorld(NewTransform);
}

void USceneComponent::UpdateComponentToWorld()
{
    const FTransform Relative = GetRelativeTransform();
    // The relative transform is applied in the parent's space, and children are refreshed depth
    // first, so this must run after every change to relative values or to the parent link.
    ComponentToWorld = AttachParent ? Relative * AttachParent->ComponentToWorld : Relative;
    for (USceneComponent* Child : AttachChildren)
        if (Child)
            Child->UpdateComponentToWorld();
}

// Only unlinks both sides; relative values and the cached world transform are left as they were.
void USceneComponent::DetachFromParentOnly()
{
    if (AttachParent)
        AttachParent->AttachChildren.Remove(this);
    AttachParent = nullptr;
    AttachSocketName = NAME_None;
}

bool USceneComponent::IsAttachedTo(const USceneComponent* Component) const
{
    // Walks up the parent chain; AttachToComponent uses it to reject attachments that would form a
    // cycle.
    for (const USceneComponent* P = AttachParent; P; P = P->AttachParent)
        if (P == Component)
            return true;
    return false;
}

void USceneComponent::SetupAttachment(USceneComponent* InParent, FName InSocketName)
{
    // Keeps the relative values set before the call, so the component lands at that offset from
    // the parent.
    AttachToComponent(InParent, FAttachmentTransformRules::KeepRelativeTransform, InSocketName);
}

bool USceneComponent::AttachToComponent(USceneComponent* Parent, const FAttachmentTransformRules& Rules,
                                        FName SocketName)
{
    // Fails on a null parent, on self, and on any descendant of this component, leaving the
    // attachment unchanged.
    if (!Parent || Parent == this || Parent->IsAttachedTo(this))
        return false;
    // Captured before relinking so KeepWorld can preserve the old world placement.
    const FTransform OldWorld = ComponentToWorld;
    if (Parent != AttachParent)
    {
        DetachFromParentOnly();
        AttachParent = Parent;
        Parent->AttachChildren.Add(this);
    }
    // The socket name is only stored; the transform math below does not read it.
    AttachSocketName = SocketName;
    // The old world transform expressed in the new parent's space. Example: old world location
    // (150,0,0) under a parent at (100,0,0) gives (50,0,0).
    const FTransform KeptWorld = OldWorld.GetRelativeTransform(Parent->ComponentToWorld);
    // Chooses per part: KeepRelative keeps the current relative value, KeepWorld takes the
    // converted old world value, and any other rule snaps. Snapping location and rotation to zero
    // and scale to one puts the component exactly on the parent.
    auto Pick = [](EAttachmentRule Rule, const auto& Relative, const auto& World, const auto& Snap)
    {
        return Rule == EAttachmentRule::KeepRelative ? Relative
                                                     : (Rule == EAttachmentRule::KeepWorld ? World : Snap);
    };
    RelativeLocation =
        Pick(Rules.LocationRule, RelativeLocation, KeptWorld.GetTranslation(), FVector(0, 0, 0));
    RelativeRotation = Pick(Rules.RotationRule, RelativeRotation, KeptWorld.Rotator(), FRotator(0, 0, 0));
    RelativeScale3D = Pick(Rules.ScaleRule, RelativeScale3D, KeptWorld.GetScale3D(), FVector(1, 1, 1));
    UpdateComponentToWorld();
    return true;
}

void USceneComponent::DetachFromComponent(const FDetachmentTransformRules& Rules)
{
    // Detaching an unattached component changes nothing.
    if (!AttachParent)
        return;
    const FTransform OldWorld = ComponentToWorld;
    DetachFromParentOnly();
    // Without a parent, relative values are world values, so KeepWorld copies the old world parts
    // in; KeepRelative leaves the old offsets, which now apply from the world origin.
    if (Rules.LocationRule == EDetachmentRule::KeepWorld)
        RelativeLocation = OldWorld.GetTranslation();
    if (Rules.RotationRule == EDetachmentRule::KeepWorld)
        RelativeRotation = OldWorld.Rotator();
    if (Rules.ScaleRule == EDetachmentRule::KeepWorld)
        RelativeScale3D = OldWorld.GetScale3D();
    UpdateComponentToWorld();
}

void USceneComponent::GetChildrenComponents(bool bIncludeAllDescendants,
                                            TArray<USceneComponent*>& Children) const
{
    Children.Reset();
    // Uses a stack, so with descendants included the result is not in breadth-first order; without
    // them only direct children are returned.
    TArray<const USceneComponent*> Pending = {this};
    while (!Pending.IsEmpty())
    {
        const USceneComponent* C = Pending.Pop();
        for (USceneComponent* Child : C->AttachChildren)
        {
            Children.Add(Child);
            if (bIncludeAllDescendants)
                Pending.Add(Child);
        }
    }
}

void USceneComponent::SetVisibility(bool bNewVisibility, bool bPropagateToChildren)
{
    bVisible = bNewVisibility;
    // Propagation recurses through the whole subtree, each child also propagating.
    if (bPropagateToChildren)
        for (USceneComponent* Child : AttachChildren)
            Child->SetVisibility(bNewVisibility, true);
}
void USceneComponent::SetHiddenInGame(bool bNewHidden, bool bPropagateToChildren)
{
    bHiddenInGame = bNewHidden;
    if (bPropagateToChildren)
        for (USceneComponent* Child : AttachChildren)
            Child->SetHiddenInGame(bNewHidden, true);
}

void USceneComponent::OnComponentDestroyed(bool bDestroyingHierarchy)
{
    Super::OnComponentDestroyed(bDestroyingHierarchy);
}

void USceneComponent::BeginDestroy()
{
    // Children that outlive this component stay where they are in the world.
    const TArray<USceneComponent*> Children = AttachChildren;
    for (USceneComponent* Child : Children)
    {
        if (!Child)
            continue;
        // The link is cleared before the conversion, so SetRelativeFromWorld sees no parent and
        // stores the child's world transform as its relative one.
        Child->AttachParent = nullptr;
        Child->SetRelativeFromWorld(Child->ComponentToWorld);
    }
    // Children were unlinked directly, so the list is emptied here rather than through
    // DetachFromParentOnly.
    AttachChildren.Empty();
    DetachFromParentOnly();
    Super::BeginDestroy();
}

void USceneComponent::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    Collector.AddReferencedObject(AttachParent);
    // Bookkeeping, not nulled by the collector: freed children take themselves out.
    const TArray<USceneComponent*>& Children = AttachChildren;
    Collector.AddReferencedObjects(Children);
}

// ---- Primitive component ----
UPrimitiveComponent::UPrimitiveComponent() : UPrimitiveComponent(FObjectInitializer::Get()) {}
UPrimitiveComponent::UPrimitiveComponent(const FObjectInitializer& ObjectInitializer)
    : USceneComponent(ObjectInitializer)
{
}

ECollisionEnabled::Type UPrimitiveComponent::GetCollisionEnabled() const
{
    // An owner with actor collision disabled forces NoCollision whatever this component's own
    // setting is; an ownerless component uses its own value.
    const AActor* Owner = GetOwner();
    if (Owner && !Owner->GetActorEnableCollision())
        return ECollisionEnabled::NoCollision;
    return CollisionEnabled;
}

// ---- Attachment rules ----
const FAttachmentTransformRules
    FAttachmentTransformRules::KeepRelativeTransform(EAttachmentRule::KeepRelative, false);
const FAttachmentTransformRules FAttachmentTransformRules::KeepWorldTransform(EAttachmentRule::KeepWorld,
                                                                              false);
// Snaps location and rotation to the target but keeps the world scale.
const FAttachmentTransformRules FAttachmentTransformRules::SnapToTargetNotIncludingScale(
    EAttachmentRule::SnapToTarget, EAttachmentRule::SnapToTarget, EAttachmentRule::KeepWorld, false);
const FAttachmentTransformRules
    FAttachmentTransformRules::SnapToTargetIncludingScale(EAttachmentRule::SnapToTarget, false);
// Both detachment constants apply one rule to location, rotation and scale alike.
const FDetachmentTransformRules
    FDetachmentTransformRules::KeepRelativeTransform(EDetachmentRule::KeepRelative, true);
const FDetachmentTransformRules FDetachmentTransformRules::KeepWorldTransform(EDetachmentRule::KeepWorld,
                                                                              true);

void USceneComponent::CopyStateForDuplicate(const UObject& Source)
{
    Super::CopyStateForDuplicate(Source);
    const USceneComponent& From = static_cast<const USceneComponent&>(Source);
    Mobility = From.Mobility;
    bHiddenInGame = From.bHiddenInGame;
    bVisible = From.bVisible;
    // Going through SetRelativeTransform recomputes ComponentToWorld; this override copies neither
    // the attach parent nor the children.
    SetRelativeTransform(From.GetRelativeTransform());
}
