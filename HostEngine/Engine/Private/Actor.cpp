/*
 * Runs an actor's lifecycle from spawn to destruction: deferred spawn completion, component
 * registration, begin and end of play, and tear-down. It also routes transform reads and writes to
 * the root component. Each transform getter falls back to an identity value when there is no root,
 * and each setter reports false. Begin and end of play are guarded by bActorHasBegunPlay, and
 * destruction by bActorIsBeingDestroyed, so repeated calls do nothing. Owned components are a set
 * that the component calls and the reference collector read. Destruction goes through the world
 * when the actor has one.
 */
#include "GameFramework/Actor.h"
#include "Components/PrimitiveComponent.h"
#include "Engine/World.h"

DEFINE_LOG_CATEGORY_STATIC(LogActor, Log, All);

AActor::AActor() : AActor(FObjectInitializer::Get()) {}
AActor::AActor(const FObjectInitializer& ObjectInitializer) : UObject(ObjectInitializer)
{
    PrimaryActorTick.Target = this;
    // Template objects get no GUID; every other instance gets a fresh one.
    if (!IsTemplate())
        ActorGuid = FGuid::NewGuid();
}

bool AActor::SetRootComponent(USceneComponent* NewRootComponent)
{
    // Only a component of this actor can be its root.
    if (NewRootComponent && NewRootComponent->GetOwner() != this)
        return false;
    // Null passes the check, so this also clears the root.
    RootComponent = NewRootComponent;
    return true;
}

FVector AActor::GetActorLocation() const
{
    return RootComponent ? RootComponent->GetComponentLocation() : FVector(0, 0, 0);
}
FRotator AActor::GetActorRotation() const
{
    return RootComponent ? RootComponent->GetComponentRotation() : FRotator(0, 0, 0);
}
FQuat AActor::GetActorQuat() const
{
    return RootComponent ? RootComponent->GetComponentQuat() : FQuat::Identity;
}
FVector AActor::GetActorScale3D() const
{
    return RootComponent ? RootComponent->GetComponentScale() : FVector(1, 1, 1);
}
FTransform AActor::GetActorTransform() const
{
    return RootComponent ? RootComponent->GetComponentTransform() : FTransform::Identity;
}
FVector AActor::GetActorForwardVector() const
{
    return GetActorTransform().GetUnitAxis(0);
}
FVector AActor::GetActorRightVector() const
{
    return GetActorTransform().GetUnitAxis(1);
}
FVector AActor::GetActorUpVector() const
{
    return GetActorTransform().GetUnitAxis(2);
}
// The sweep, hit-result and teleport arguments are ignored here and in the other setters below;
// the root component is moved directly.
bool AActor::SetActorLocation(const FVector& NewLocation, bool, FHitResult*, ETeleportType)
{
    if (!RootComponent)
        return false;
    RootComponent->SetWorldLocation(NewLocation);
    return true;
}
bool AActor::SetActorRotation(const FRotator& NewRotation, ETeleportType)
{
    if (!RootComponent)
        return false;
    RootComponent->SetWorldRotation(NewRotation);
    return true;
}
bool AActor::SetActorRotation(const FQuat& NewRotation, ETeleportType)
{
    if (!RootComponent)
        return false;
    RootComponent->SetWorldRotation(NewRotation);
    return true;
}
bool AActor::SetActorLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation, bool,
                                         FHitResult*, ETeleportType)
{
    if (!RootComponent)
        return false;
    RootComponent->SetWorldLocationAndRotation(NewLocation, NewRotation);
    return true;
}
bool AActor::SetActorTransform(const FTransform& NewTransform, bool, FHitResult*, ETeleportType)
{
    if (!RootComponent)
        return false;
    RootComponent->SetWorldTransform(NewTransform);
    return true;
}
void AActor::SetActorScale3D(const FVector& NewScale)
{
    if (RootComponent)
        RootComponent->SetWorldScale3D(NewScale);
}

bool AActor::Destroy(bool bNetForce, bool bShouldModifyLevel)
{
    // A second Destroy, including one made from Destroyed or EndPlay, reports success without
    // repeating the tear-down.
    if (bActorIsBeingDestroyed)
        return true;
    if (UWorld* World = GetWorld())
        return World->DestroyActor(this, bNetForce, bShouldModifyLevel);
    // An actor outside any world has no level to leave; the rest of the tear-down is the same.
    KX_LOG(LogActor, Warning, TEXT("Destroying %s, which is not in a world"), *GetName());
    // Set before the callbacks so any re-entrant Destroy returns early above.
    bActorIsBeingDestroyed = true;
    Destroyed();
    // Only reaches EndPlay when play had begun.
    RouteEndPlay(EEndPlayReason::Destroyed);
    UnregisterAllComponents();
    for (UActorComponent* C : OwnedComponents)
        C->MarkAsGarbage();
    MarkAsGarbage();
    return true;
}

bool AActor::IsTemporarilyHiddenInEditor(bool) const
{
    return bHiddenEdTemporary;
}

UActorComponent* AActor::FindComponentByClass(const UClass* ComponentClass) const
{
    for (UActorComponent* C : OwnedComponents)
        if (C && C->IsA(ComponentClass))
            return C;
    return nullptr;
}

FBox AActor::GetComponentsBoundingBox(bool bNonColliding, bool) const
{
    // Starts as an empty box, so an actor with no qualifying primitive returns it unchanged.
    FBox Box;
    for (UActorComponent* C : OwnedComponents)
    {
        const UPrimitiveComponent* Primitive = Cast<UPrimitiveComponent>(C);
        // Unregistered primitives never count; colliding ones always do, and non-colliding ones
        // count only when bNonColliding is set.
        if (Primitive && Primitive->IsRegistered() && (bNonColliding || Primitive->IsCollisionEnabled()))
            Box += Primitive->GetBoundingBox();
    }
    return Box;
}

ULevel* AActor::GetLevel() const
{
    // Null when the outer is not a level; GetWorld then falls back to the object's own lookup.
    return Cast<ULevel>(GetOuter());
}
UWorld* AActor::GetWorld() const
{
    if (const ULevel* Level = GetLevel())
        return Level->OwningWorld;
    return UObject::GetWorld();
}

void AActor::BeginPlay()
{
    // Iterates a copy, so a component that adds or removes owned components during BeginPlay does
    // not disturb the loop.
    const TArray<UActorComponent*> Components(OwnedComponents.begin(), OwnedComponents.end());
    for (UActorComponent* C : Components)
        C->ConditionalBeginPlay();
}
void AActor::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
    const TArray<UActorComponent*> Components(OwnedComponents.begin(), OwnedComponents.end());
    for (UActorComponent* C : Components)
        C->ConditionalEndPlay(EndPlayReason);
}
void AActor::FinishSpawning(const FTransform& Transform, bool bIsDefaultTransform)
{
    // Only the first call of a pending deferred spawn does anything, and never after destruction
    // started.
    if (!bDeferredSpawnPending || bActorIsBeingDestroyed)
        return;
    bDeferredSpawnPending = false;
    if (!bIsDefaultTransform && RootComponent)
        RootComponent->SetRelativeTransform(Transform);
    RegisterAllComponents();
    PostInitializeComponents();
    // Begin play waits for the world otherwise.
    if (UWorld* World = GetWorld(); World && World->HasBegunPlay())
        DispatchBeginPlay();
}

void AActor::CopyStateForDuplicate(const UObject& Source)
{
    Super::CopyStateForDuplicate(Source);
    // Assumes Source is an AActor. The GUID is copied, so the duplicate carries the source's GUID
    // rather than a new one.
    const AActor& From = static_cast<const AActor&>(Source);
    Tags = From.Tags;
    ActorGuid = From.ActorGuid;
    ActorLabel = From.ActorLabel;
    bHidden = From.bHidden;
    bActorEnableCollision = From.bActorEnableCollision;
    bCanBeDamaged = From.bCanBeDamaged;
    bListedInSceneOutliner = From.bListedInSceneOutliner;
    // Only whether the actor can tick is carried over, not the rest of the tick settings.
    PrimaryActorTick.bCanEverTick = From.PrimaryActorTick.bCanEverTick;
}

void AActor::DispatchBeginPlay()
{
    if (bActorHasBegunPlay || bActorIsBeingDestroyed)
        return;
    bActorHasBegunPlay = true;
    BeginPlay();
}
void AActor::RouteEndPlay(const EEndPlayReason::Type EndPlayReason)
{
    if (!bActorHasBegunPlay)
        return;
    bActorHasBegunPlay = false;
    EndPlay(EndPlayReason);
}

void AActor::RegisterAllComponents()
{
    UWorld* World = GetWorld();
    // Without a world no component is registered; a later call can register them.
    if (!World)
        return;
    // The root first, so children see their parent registered.
    TArray<UActorComponent*> Order;
    if (RootComponent)
        Order.Add(RootComponent);
    for (UActorComponent* C : OwnedComponents)
        if (C != RootComponent)
            Order.Add(C);
    for (UActorComponent* C : Order)
        if (!C->IsRegistered() && !C->IsBeingDestroyed() && !C->IsGarbage())
            C->RegisterComponentWithWorld(World);
}
void AActor::UnregisterAllComponents()
{
    const TArray<UActorComponent*> Components(OwnedComponents.begin(), OwnedComponents.end());
    for (UActorComponent* C : Components)
        C->UnregisterComponent();
}
void AActor::AddOwnedComponent(UActorComponent* Component)
{
    if (Component)
        OwnedComponents.Add(Component);
}
void AActor::RemoveOwnedComponent(UActorComponent* Component)
{
    OwnedComponents.Remove(Component);
    // Keeps RootComponent from pointing at a component this actor no longer owns.
    if (RootComponent == Component)
        RootComponent = nullptr;
}

void AActor::BeginDestroy()
{
    // Leaves the level before the base tear-down runs.
    if (ULevel* Level = GetLevel())
        Level->RemoveActor(this);
    Super::BeginDestroy();
}

void AActor::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    Collector.AddReferencedObject(RootComponent);
    Collector.AddReferencedObject(Owner);
    // Bookkeeping, not nulled by the collector: freed components take themselves out.
    const TSet<UActorComponent*>& Components = OwnedComponents;
    Collector.AddReferencedObjects(Components);
}
