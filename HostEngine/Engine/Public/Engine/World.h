#pragma once
// Worlds and their levels. A world owns a persistent level (which holds its actors), a timer manager and,
// optionally, a scene. Live worlds are registered: the garbage collector keeps them, and the engine
// loop ticks them. UWorld::CreateWorld / DestroyWorld make and tear down worlds.
#include "CoreMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"
#include "Engine/Scene.h"
#include "Engine/TimerManager.h"
#include "GameFramework/Actor.h"
#include "UObject/Object.h"
#include <memory>
#include <unordered_set>

class FSceneInterface;
class UWorld;

struct FActorSpawnParameters
{
    // Name of the new actor; None picks a unique one. Spawning fails when the name is taken.
    FName Name;
    AActor* Owner = nullptr;
    ULevel* OverrideLevel = nullptr;
    ESpawnActorCollisionHandlingMethod SpawnCollisionHandlingOverride =
        ESpawnActorCollisionHandlingMethod::Undefined;
    bool bNoFail = false;
    bool bDeferConstruction = false;
    bool bAllowDuringConstructionScript = false;
    // Editor-only actors: not listed in the scene outliner, or made as a temporary editor actor.
    bool bHideFromSceneOutliner = false;
    bool bTemporaryEditorActor = false;
    EObjectFlags ObjectFlags = RF_Transactional;
};

class ULevel : public UObject
{
    DECLARE_HOST_CLASS(ULevel, UObject, "Engine", "", CLASS_Native)
public:
    ULevel() = default;
    // Live actors, in spawn order. Read freely; the engine changes the list only through AddActor and
    // RemoveActor, which keep the name index beside it.
    TArray<AActor*> Actors;
    UWorld* OwningWorld = nullptr;

    UWorld* GetWorld() const override { return OwningWorld; }
    void AddReferencedObjects(FReferenceCollector& Collector) override;

    void AddActor(AActor* Actor);
    void RemoveActor(AActor* Actor);
    void RemoveAllActors();
    // The listed actor named Name, or null. Looked up by name rather than by a walk over the list, so
    // that spawning a level stays linear in its number of actors.
    AActor* FindActorByName(FName Name) const;

private:
    TMap<FName, AActor*> ActorsByName;
};

class UWorld : public UObject
{
    DECLARE_HOST_CLASS(UWorld, UObject, "Engine", "", CLASS_Native)
public:
    UWorld();
    ~UWorld() override;

    EWorldType::Type WorldType = EWorldType::None;
    ULevel* PersistentLevel = nullptr;
    // The renderer's side of the world; null for worlds made without a scene.
    FSceneInterface* Scene = nullptr;

    // Makes and registers a world with its package and persistent level.
    static UWorld* CreateWorld(EWorldType::Type InWorldType, bool bWithScene = true,
                               FName WorldName = NAME_None);
    // Ends play, destroys every actor, unregisters the world and marks it as garbage (freed by the next
    // garbage collection).
    void DestroyWorld(bool bInformEngineOfWorld = true, UWorld* NewWorld = nullptr);
    // Registered (live) worlds, in creation order.
    static TArray<UWorld*> GetRegisteredWorlds();

    FSceneInterface* GetScene() const { return Scene; }
    FTimerManager& GetTimerManager() const { return *TimerManager; }
    UWorld* GetWorld() const override { return const_cast<UWorld*>(this); }
    ULevel* GetCurrentLevel() const { return PersistentLevel; }
    bool IsTearingDown() const { return bIsTearingDown; }
    bool IsGameWorld() const
    {
        return WorldType == EWorldType::Game || WorldType == EWorldType::PIE ||
               WorldType == EWorldType::GamePreview || WorldType == EWorldType::GameRPC;
    }
    bool IsEditorWorld() const
    {
        return WorldType == EWorldType::Editor || WorldType == EWorldType::EditorPreview ||
               WorldType == EWorldType::PIE;
    }
    bool IsPlayInEditor() const { return WorldType == EWorldType::PIE; }

    // Spawning: null when the class is not a concrete actor class, the world is being torn down, the name
    // is taken or the object cannot be made. The actor is placed at Location/Rotation (origin by default),
    // its components are registered, and it begins play when the world plays.
    AActor* SpawnActor(UClass* Class, const FVector* Location = nullptr, const FRotator* Rotation = nullptr,
                       const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters());
    AActor* SpawnActor(UClass* Class, const FTransform* Transform,
                       const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters());
    template <typename T>
    T* SpawnActor(const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
    {
        return Cast<T>(
            SpawnActor(T::StaticClass(), static_cast<const FVector*>(nullptr), nullptr, SpawnParameters));
    }
    template <typename T>
    T* SpawnActor(const FVector& Location, const FRotator& Rotation,
                  const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
    {
        return Cast<T>(SpawnActor(T::StaticClass(), &Location, &Rotation, SpawnParameters));
    }
    template <typename T>
    T* SpawnActor(UClass* Class, const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
    {
        return Cast<T>(SpawnActor(Class, static_cast<const FVector*>(nullptr), nullptr, SpawnParameters));
    }
    template <typename T>
    T* SpawnActor(UClass* Class, const FVector& Location, const FRotator& Rotation,
                  const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
    {
        return Cast<T>(SpawnActor(Class, &Location, &Rotation, SpawnParameters));
    }
    template <typename T>
    T* SpawnActor(UClass* Class, const FTransform& Transform,
                  const FActorSpawnParameters& SpawnParameters = FActorSpawnParameters())
    {
        return Cast<T>(SpawnActor(Class, &Transform, SpawnParameters));
    }

    // Spawns without registering the components or beginning play: the caller sets the actor up, then calls
    // AActor::FinishSpawning (as a level load sets loaded properties before registration).
    template <typename T>
    T* SpawnActorDeferred(
        UClass* Class, const FTransform& Transform, AActor* Owner = nullptr,
        ESpawnActorCollisionHandlingMethod CollisionHandling = ESpawnActorCollisionHandlingMethod::Undefined)
    {
        FActorSpawnParameters Parameters;
        Parameters.Owner = Owner;
        Parameters.SpawnCollisionHandlingOverride = CollisionHandling;
        Parameters.bDeferConstruction = true;
        return Cast<T>(SpawnActor(Class, &Transform, Parameters));
    }

    // Play in editor: a play world made from EditorWorld, each of its (non-transient) actors duplicated
    // with its components and their state, then play begun. The package is named after the editor's with
    // the "UEDPIE_0_" prefix on its last part. Null when EditorWorld is not an editor world.
    static UWorld* DuplicateWorldForPIE(UWorld* EditorWorld);

    // Ends the actor's play, unregisters its components, takes it out of its level and marks it (and its
    // components) as garbage. Level modification is recorded on the level (Modify).
    bool DestroyActor(AActor* Actor, bool bNetForce = false, bool bShouldModifyLevel = true);

    // Play: actors begin play now; actors spawned later begin play at once.
    void BeginPlay();
    bool HasBegunPlay() const { return bBegunPlay; }

    // One frame: time, the timer manager, then every ticking actor and registered component.
    void Tick(ELevelTick TickType, float DeltaSeconds);
    double GetTimeSeconds() const { return TimeSeconds; }
    float GetDeltaSeconds() const { return DeltaTimeSeconds; }

    // Components registered in this world (maintained by UActorComponent).
    void AddRegisteredComponent(UActorComponent* Component);
    void RemoveRegisteredComponent(UActorComponent* Component);
    const TArray<UActorComponent*>& GetRegisteredComponents() const { return RegisteredComponents; }

    void BeginDestroy() override;
    void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
    void Unregister();

    std::unique_ptr<FTimerManager> TimerManager;
    TArray<UActorComponent*> RegisteredComponents;
    // The same components, to tell in constant time whether one is registered.
    std::unordered_set<const UActorComponent*> RegisteredComponentSet;
    double TimeSeconds = 0;
    float DeltaTimeSeconds = 0;
    bool bBegunPlay = false;
    bool bIsTearingDown = false;
};
