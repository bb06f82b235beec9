#pragma once
// Actors: objects placed in a world's level, carrying components. The root component gives the actor's
// transform. Spawned through UWorld::SpawnActor; Destroy ends play, unregisters the components and
// marks the actor and its components as garbage.
#include "Components/SceneComponent.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"
#include "UObject/Object.h"

class ULevel;
class UWorld;

class AActor : public UObject
{
    DECLARE_HOST_CLASS(AActor, UObject, "Engine", "", CLASS_Native)
public:
    AActor();
    explicit AActor(const FObjectInitializer& ObjectInitializer);

    FActorTickFunction PrimaryActorTick;
    TArray<FName> Tags;

    USceneComponent* GetRootComponent() const { return RootComponent; }
    bool SetRootComponent(USceneComponent* NewRootComponent);

    FVector GetActorLocation() const;
    FRotator GetActorRotation() const;
    FQuat GetActorQuat() const;
    FVector GetActorScale3D() const;
    FTransform GetActorTransform() const;
    FVector GetActorForwardVector() const;
    FVector GetActorRightVector() const;
    FVector GetActorUpVector() const;
    // False without a root component.
    bool SetActorLocation(const FVector& NewLocation, bool bSweep = false,
                          FHitResult* OutSweepHitResult = nullptr,
                          ETeleportType Teleport = ETeleportType::None);
    bool SetActorRotation(const FRotator& NewRotation, ETeleportType Teleport = ETeleportType::None);
    bool SetActorRotation(const FQuat& NewRotation, ETeleportType Teleport = ETeleportType::None);
    bool SetActorLocationAndRotation(const FVector& NewLocation, const FRotator& NewRotation,
                                     bool bSweep = false, FHitResult* OutSweepHitResult = nullptr,
                                     ETeleportType Teleport = ETeleportType::None);
    bool SetActorTransform(const FTransform& NewTransform, bool bSweep = false,
                           FHitResult* OutSweepHitResult = nullptr,
                           ETeleportType Teleport = ETeleportType::None);
    void SetActorScale3D(const FVector& NewScale);

    // Destroys the actor in its world (see UWorld::DestroyActor). True once it is being destroyed.
    bool Destroy(bool bNetForce = false, bool bShouldModifyLevel = true);
    bool IsActorBeingDestroyed() const { return bActorIsBeingDestroyed; }

    bool IsHidden() const { return bHidden; }
    void SetActorHiddenInGame(bool bNewHidden) { bHidden = bNewHidden; }
    void SetActorEnableCollision(bool bNewActorEnableCollision)
    {
        bActorEnableCollision = bNewActorEnableCollision;
    }
    bool GetActorEnableCollision() const { return bActorEnableCollision; }
    void SetCanBeDamaged(bool bInCanBeDamaged) { bCanBeDamaged = bInCanBeDamaged; }
    bool CanBeDamaged() const { return bCanBeDamaged; }
    void SetIsTemporarilyHiddenInEditor(bool bIsHidden) { bHiddenEdTemporary = bIsHidden; }
    bool IsTemporarilyHiddenInEditor(bool bIncludeParent = false) const;
    bool ActorHasTag(FName Tag) const { return Tag != NAME_None && Tags.Contains(Tag); }
    // Editor label; the object name when none was set.
    FString GetActorLabel() const { return ActorLabel.IsEmpty() ? GetName() : ActorLabel; }
    FString GetActorNameOrLabel() const { return GetActorLabel(); }
    void SetActorLabel(const FString& NewLabel) { ActorLabel = NewLabel; }
    bool IsListedInSceneOutliner() const { return bListedInSceneOutliner; }
    void SetListedInSceneOutliner(bool bListed) { bListedInSceneOutliner = bListed; }

    // A GUID of its own for every actor made in a world (all zero for class defaults and templates).
    const FGuid& GetActorGuid() const { return ActorGuid; }
    // Levels loaded from files give their actors the stored GUID (all zero when the file has none).
    void SetActorGuid(const FGuid& InGuid) { ActorGuid = InGuid; }

    // Components this actor owns: its default subobjects and every component made with it as outer.
    const TSet<UActorComponent*>& GetComponents() const { return OwnedComponents; }
    template <typename T>
    void GetComponents(TArray<T*>& OutComponents, bool bIncludeFromChildActors = false) const
    {
        (void)bIncludeFromChildActors;
        OutComponents.Reset();
        for (UActorComponent* C : OwnedComponents)
            if (T* Typed = Cast<T>(C))
                OutComponents.Add(Typed);
    }
    template <typename T> T* FindComponentByClass() const
    {
        return static_cast<T*>(FindComponentByClass(T::StaticClass()));
    }
    UActorComponent* FindComponentByClass(const UClass* ComponentClass) const;
    // Box around the world bounds of the registered primitive components (colliding ones only unless
    // bNonColliding); invalid when there is none.
    FBox GetComponentsBoundingBox(bool bNonColliding = false, bool bIncludeFromChildActors = false) const;

    AActor* GetOwner() const { return Owner; }
    void SetOwner(AActor* NewOwner) { Owner = NewOwner; }
    ULevel* GetLevel() const;
    UWorld* GetWorld() const override;

    virtual void PostInitializeComponents() {}
    virtual void BeginPlay();
    virtual void EndPlay(const EEndPlayReason::Type EndPlayReason);
    virtual void Tick(float DeltaSeconds) { (void)DeltaSeconds; }
    // Called by DestroyActor before play ends and the components are unregistered.
    virtual void Destroyed() {}
    bool HasActorBegunPlay() const { return bActorHasBegunPlay; }

    // The end of a deferred spawn (FActorSpawnParameters::bDeferConstruction): places the actor (unless
    // bIsDefaultTransform), registers its components and begins play when its world plays. Nothing for an
    // actor whose spawn was not deferred or is already finished.
    void FinishSpawning(const FTransform& Transform, bool bIsDefaultTransform = false);
    bool IsActorInitialized() const { return !bDeferredSpawnPending; }

    void CopyStateForDuplicate(const UObject& Source) override;

    // Begins play for the actor and its registered components (the world calls it).
    void DispatchBeginPlay();
    // Ends play for the components and the actor.
    void RouteEndPlay(const EEndPlayReason::Type EndPlayReason);
    void RegisterAllComponents();
    void UnregisterAllComponents();
    void AddOwnedComponent(UActorComponent* Component);
    void RemoveOwnedComponent(UActorComponent* Component);

    void BeginDestroy() override;
    void AddReferencedObjects(FReferenceCollector& Collector) override;

protected:
    USceneComponent* RootComponent = nullptr;

private:
    friend class UWorld;
    TSet<UActorComponent*> OwnedComponents;
    AActor* Owner = nullptr;
    FGuid ActorGuid;
    FString ActorLabel;
    bool bHidden = false;
    bool bActorEnableCollision = true;
    bool bCanBeDamaged = true;
    bool bHiddenEdTemporary = false;
    bool bListedInSceneOutliner = true;
    bool bActorIsBeingDestroyed = false;
    bool bActorHasBegunPlay = false;
    bool bDeferredSpawnPending = false;
};
