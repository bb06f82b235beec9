/*
 * Creates worlds as a transient package holding the world, which holds its persistent level, and
 * keeps each live world in a mutex-guarded registry that the garbage collector treats as a root.
 * Actors are spawned into a level's actor list and name index, ticked each frame after timers, and
 * followed by the world's registered components, all from snapshots because ticks may change those
 * lists. Teardown runs in a fixed order: end play, unregister and mark actors, clear the level,
 * release ownerless components and timers, flush rendering, then delete the scene. An editor world
 * can be copied into a play world, actor by actor through deferred spawning.
 */
#include "Engine/World.h"
#include "Engine/TimerManager.h"
#include "RHI.h"
#include "RenderingThread.h"
#include "SceneInterface.h"
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogWorld, Log, All);

namespace
{
// Live worlds. They are roots of the garbage collection until destroyed.
class FWorldRegistry final : public FGCObject
{
public:
    // No duplicate check; Remove erases every occurrence.
    void Add(UWorld* World)
    {
        std::lock_guard<std::mutex> L(Mutex);
        Worlds.push_back(World);
    }
    void Remove(UWorld* World)
    {
        std::lock_guard<std::mutex> L(Mutex);
        Worlds.erase(std::remove(Worlds.begin(), Worlds.end(), World), Worlds.end());
    }
    bool Contains(const UWorld* World) const
    {
        std::lock_guard<std::mutex> L(Mutex);
        return std::find(Worlds.begin(), Worlds.end(), World) != Worlds.end();
    }
    // Returns a copy so callers can iterate without holding the lock.
    TArray<UWorld*> Get() const
    {
        std::lock_guard<std::mutex> L(Mutex);
        return TArray<UWorld*>(Worlds.begin(), Worlds.end());
    }
    void AddReferencedObjects(FReferenceCollector& Collector) override
    {
        // Iterates a copy and passes a reference to the loop variable, so nothing the collector
        // does to it reaches the registry.
        for (UWorld* World : Get())
            Collector.AddReferencedObject(static_cast<UWorld* const&>(World));
    }
    FString GetReferencerName() const override { return TEXT("WorldRegistry"); }

private:
    mutable std::mutex Mutex;
    std::vector<UWorld*> Worlds;
};
// Function-local static: built on first use, with initialisation the language makes thread-safe.
FWorldRegistry& Registry()
{
    static FWorldRegistry R;
    return R;
}
// Counts every creation that gets past the failure check, named or not, and gives the number in
// untitled names.
std::atomic<int32> GWorldCount{0};
} // namespace

void ULevel::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    // Bookkeeping, not nulled by the collector: actors take themselves out when freed.
    const TArray<AActor*>& Live = Actors;
    Collector.AddReferencedObjects(Live);
}

void ULevel::AddActor(AActor* Actor)
{
    // TMap::Add replaces any entry of the same name, so the index holds the last actor added under
    // a name.
    Actors.Add(Actor);
    ActorsByName.Add(Actor->GetFName(), Actor);
}

void ULevel::RemoveActor(AActor* Actor)
{
    Actors.Remove(Actor);
    const FName Name = Actor->GetFName();
    // The entry is dropped only when it still points at this actor, so a later actor that took
    // over the name stays findable.
    if (AActor* const* Indexed = ActorsByName.Find(Name); Indexed && *Indexed == Actor)
        ActorsByName.Remove(Name);
}

void ULevel::RemoveAllActors()
{
    Actors.Empty();
    ActorsByName.Empty();
}

AActor* ULevel::FindActorByName(FName Name) const
{
    AActor* const* Indexed = ActorsByName.Find(Name);
    // An actor renamed since it was listed no longer answers to its old name.
    return Indexed && (*Indexed)->GetFName() == Name ? *Indexed : nullptr;
}

// The world owns its timer manager; Scene is deleted here and in teardown, which nulls it so the
// destructor does not free it twice.
UWorld::UWorld() : TimerManager(std::make_unique<FTimerManager>()) {}
UWorld::~UWorld()
{
    delete Scene;
}

UWorld* UWorld::CreateWorld(EWorldType::Type InWorldType, bool bWithScene, FName WorldName)
{
    // When a failure is pending for UWorld, nothing is made and no number is used.
    if (HostEngine::ConsumeObjectCreationFailure(UWorld::StaticClass()))
        return nullptr;
    const int32 Number = ++GWorldCount;
    // The third world made without a name becomes "Untitled_3" in package "/Temp/Untitled_3".
    const FString Name =
        WorldName.IsNone() ? FString::Printf(TEXT("Untitled_%d"), Number) : WorldName.ToString();
    FObjectInitializer PackageInit(nullptr, UPackage::StaticClass(), FName(FString(TEXT("/Temp/")) + Name),
                                   RF_Transient);
    UPackage* Package = static_cast<UPackage*>(UPackage::StaticClass()->CreateInstance(PackageInit));
    FObjectInitializer WorldInit(Package, UWorld::StaticClass(), FName(Name), RF_Transactional);
    UWorld* World = static_cast<UWorld*>(UWorld::StaticClass()->CreateInstance(WorldInit));
    FObjectInitializer LevelInit(World, ULevel::StaticClass(), FName(TEXT("PersistentLevel")),
                                 RF_Transactional);
    World->PersistentLevel = static_cast<ULevel*>(ULevel::StaticClass()->CreateInstance(LevelInit));
    World->PersistentLevel->OwningWorld = World;
    World->WorldType = InWorldType;
    if (bWithScene)
        World->Scene = new FSceneInterface(World, GMaxRHIFeatureLevel);
    // From here the world is a garbage-collection root until Unregister.
    Registry().Add(World);
    return World;
}

TArray<UWorld*> UWorld::GetRegisteredWorlds()
{
    return Registry().Get();
}

void UWorld::Unregister()
{
    Registry().Remove(this);
}

// Both parameters are ignored; bIsTearingDown makes a second call return at once.
void UWorld::DestroyWorld(bool, UWorld*)
{
    if (bIsTearingDown)
        return;
    const EEndPlayReason::Type Reason =
        WorldType == EWorldType::PIE ? EEndPlayReason::EndPlayInEditor : EEndPlayReason::Quit;
    // A copy, since end-play handlers may add or remove actors.
    const TArray<AActor*> Actors = PersistentLevel ? PersistentLevel->Actors : TArray<AActor*>();
    for (AActor* Actor : Actors)
        Actor->RouteEndPlay(Reason);
    // Set only after every actor has ended play, so during EndPlay the world is not yet tearing
    // down and SpawnActor still works.
    bIsTearingDown = true;
    // Last spawned first: each actor's components then leave from the end of the registration lists,
    // which keeps tearing down a large level linear.
    for (int32 Index = Actors.Num() - 1; Index >= 0; --Index)
    {
        AActor* Actor = Actors[Index];
        // Makes DestroyActor return at once and Tick skip the actor.
        Actor->bActorIsBeingDestroyed = true;
        Actor->UnregisterAllComponents();
        for (UActorComponent* C : Actor->GetComponents())
            C->MarkAsGarbage();
        Actor->MarkAsGarbage();
    }
    if (PersistentLevel)
    {
        // The level's lists are cleared once here rather than per actor.
        PersistentLevel->RemoveAllActors();
        PersistentLevel->MarkAsGarbage();
    }
    // Components registered without an owner.
    const TArray<UActorComponent*> Remaining = RegisteredComponents;
    for (UActorComponent* C : Remaining)
    {
        C->ConditionalEndPlay(Reason);
        C->UnregisterComponent();
    }
    TimerManager->ClearAllTimers();
    // Families already queued for the render thread still read the scene: let them finish first.
    FlushRenderingCommands();
    delete Scene;
    Scene = nullptr;
    // Cleared so BeginPlay could run again; the tearing-down flag stays set, and BeginPlay returns
    // early on it.
    bBegunPlay = false;
    Unregister();
    MarkAsGarbage();
}

// Each check logs and returns nullptr, except a missing level, which returns nullptr without a
// log.
AActor* UWorld::SpawnActor(UClass* Class, const FVector* Location, const FRotator* Rotation,
                           const FActorSpawnParameters& SpawnParameters)
{
    if (!Class)
    {
        KX_LOG(LogWorld, Warning, TEXT("SpawnActor failed because no class was specified"));
        return nullptr;
    }
    if (!Class->IsChildOf(AActor::StaticClass()))
    {
        KX_LOG(LogWorld, Warning, TEXT("SpawnActor failed because %s is not an actor class"),
               *Class->GetName());
        return nullptr;
    }
    if (Class->HasAnyClassFlags(CLASS_Abstract))
    {
        KX_LOG(LogWorld, Warning, TEXT("SpawnActor failed because class %s is abstract"), *Class->GetName());
        return nullptr;
    }
    if (bIsTearingDown || IsGarbage())
    {
        KX_LOG(LogWorld, Warning, TEXT("SpawnActor failed because the world %s is being torn down"),
               *GetName());
        return nullptr;
    }
    ULevel* Level = SpawnParameters.OverrideLevel ? SpawnParameters.OverrideLevel : PersistentLevel;
    if (!Level)
        return nullptr;
    // Names are checked only in the chosen level, and only when a name is given.
    if (!SpawnParameters.Name.IsNone() && Level->FindActorByName(SpawnParameters.Name))
    {
        KX_LOG(LogWorld, Warning, TEXT("SpawnActor failed because the name %s is already in use"),
               *SpawnParameters.Name.ToString());
        return nullptr;
    }
    if (HostEngine::ConsumeObjectCreationFailure(Class))
    {
        KX_LOG(LogWorld, Warning, TEXT("SpawnActor failed because the actor of class %s could not be made"),
               *Class->GetName());
        return nullptr;
    }
    FObjectInitializer Init(Level, Class, SpawnParameters.Name, SpawnParameters.ObjectFlags);
    AActor* Actor = static_cast<AActor*>(Class->CreateInstance(Init));
    if (!Actor)
    {
        KX_LOG(LogWorld, Warning, TEXT("SpawnActor failed because the actor of class %s could not be made"),
               *Class->GetName());
        return nullptr;
    }
    Actor->SetOwner(SpawnParameters.Owner);
    // Hiding from the scene outliner is applied only when construction is not deferred.
    if (SpawnParameters.bDeferConstruction)
        Actor->bDeferredSpawnPending = true;
    else if (SpawnParameters.bHideFromSceneOutliner)
        Actor->SetListedInSceneOutliner(false);
    // Added before placement and registration, so the name is already taken for later spawns.
    Level->AddActor(Actor);
    // Location and rotation are relative to the root's parent and are set only when the actor
    // already has a root.
    if (USceneComponent* Root = Actor->GetRootComponent())
    {
        if (Location)
            Root->SetRelativeLocation(*Location);
        if (Rotation)
            Root->SetRelativeRotation(*Rotation);
    }
    // A deferred actor is left unregistered and without BeginPlay; its caller finishes it, as
    // DuplicateWorldForPIE does with FinishSpawning.
    if (SpawnParameters.bDeferConstruction)
        return Actor;
    Actor->RegisterAllComponents();
    Actor->PostInitializeComponents();
    // Before the world begins play, BeginPlay reaches this actor later from UWorld::BeginPlay.
    if (bBegunPlay)
        Actor->DispatchBeginPlay();
    return Actor;
}

AActor* UWorld::SpawnActor(UClass* Class, const FTransform* Transform,
                           const FActorSpawnParameters& SpawnParameters)
{
    // With no transform the actor is spawned unplaced; the cast picks the location/rotation
    // overload.
    if (!Transform)
        return SpawnActor(Class, static_cast<const FVector*>(nullptr), nullptr, SpawnParameters);
    const FVector Location = Transform->GetTranslation();
    const FRotator Rotation = Transform->Rotator();
    AActor* Actor = SpawnActor(Class, &Location, &Rotation, SpawnParameters);
    // Scale is set after the spawn returns, so for non-deferred spawns it comes after registration
    // and BeginPlay.
    if (Actor && Actor->GetRootComponent())
        Actor->GetRootComponent()->SetRelativeScale3D(Transform->GetScale3D());
    return Actor;
}

// The second parameter is ignored. Returns false only for null or an actor of another world; an
// actor already being destroyed counts as success.
bool UWorld::DestroyActor(AActor* Actor, bool, bool bShouldModifyLevel)
{
    if (!Actor)
        return false;
    if (Actor->GetWorld() != this)
    {
        KX_LOG(LogWorld, Warning, TEXT("DestroyActor: %s is not in world %s"), *Actor->GetName(), *GetName());
        return false;
    }
    if (Actor->IsActorBeingDestroyed())
        return true;
    // Set first so a DestroyActor reached from Destroyed or EndPlay returns at once.
    Actor->bActorIsBeingDestroyed = true;
    ULevel* Level = Actor->GetLevel();
    if (bShouldModifyLevel && Level)
        Level->Modify();
    Actor->Destroyed();
    Actor->RouteEndPlay(EEndPlayReason::Destroyed);
    Actor->UnregisterAllComponents();
    if (Level)
        Level->RemoveActor(Actor);
    for (UActorComponent* C : Actor->GetComponents())
        C->MarkAsGarbage();
    Actor->MarkAsGarbage();
    return true;
}

void UWorld::BeginPlay()
{
    // Runs once per play; a world tearing down never begins play.
    if (bBegunPlay || bIsTearingDown)
        return;
    bBegunPlay = true;
    const TArray<AActor*> Actors = PersistentLevel ? PersistentLevel->Actors : TArray<AActor*>();
    for (AActor* Actor : Actors)
        Actor->DispatchBeginPlay();
    const TArray<UActorComponent*> Components = RegisteredComponents;
    // Components with an owner are skipped here.
    for (UActorComponent* C : Components)
        if (!C->GetOwner())
            C->ConditionalBeginPlay();
}

void UWorld::Tick(ELevelTick TickType, float DeltaSeconds)
{
    if (bIsTearingDown)
        return;
    // Time and timers advance even for LEVELTICK_TimeOnly, which stops before any actor ticks: two
    // ticks of 0.5 add 1.0 to TimeSeconds.
    DeltaTimeSeconds = DeltaSeconds;
    TimeSeconds += DeltaSeconds;
    TimerManager->Tick(DeltaSeconds);
    if (TickType == LEVELTICK_TimeOnly)
        return;

    // Weak snapshots: ticks may spawn, destroy and even collect garbage.
    TArray<TWeakObjectPtr<AActor>> Actors;
    if (PersistentLevel)
        for (AActor* Actor : PersistentLevel->Actors)
            Actors.Add(TWeakObjectPtr<AActor>(Actor));
    for (const TWeakObjectPtr<AActor>& Weak : Actors)
    {
        AActor* Actor = Weak.Get();
        if (!Actor || Actor->IsActorBeingDestroyed() || !Actor->PrimaryActorTick.bCanEverTick ||
            !Actor->PrimaryActorTick.IsTickFunctionEnabled())
            continue;
        // During a pause tick only actors flagged bTickEvenWhenPaused tick.
        if (TickType == LEVELTICK_PauseTick && !Actor->PrimaryActorTick.bTickEvenWhenPaused)
            continue;
        Actor->Tick(DeltaSeconds);
    }

    TArray<TWeakObjectPtr<UActorComponent>> Components;
    for (UActorComponent* C : RegisteredComponents)
        Components.Add(TWeakObjectPtr<UActorComponent>(C));
    for (const TWeakObjectPtr<UActorComponent>& Weak : Components)
        if (UActorComponent* C = Weak.Get())
            if (C->GetWorld() == this)
                C->ConditionalTick(DeltaSeconds, TickType);
}

void UWorld::AddRegisteredComponent(UActorComponent* Component)
{
    // The set rejects duplicates; the array keeps registration order for ticking and teardown.
    if (RegisteredComponentSet.insert(Component).second)
        RegisteredComponents.Add(Component);
}
void UWorld::RemoveRegisteredComponent(UActorComponent* Component)
{
    if (RegisteredComponentSet.erase(Component) != 0)
        RegisteredComponents.RemoveAt(RegisteredComponents.FindLast(Component));
}

// The garbage-collection path: drops the registry root and deletes the scene without the ordered
// actor teardown of DestroyWorld.
void UWorld::BeginDestroy()
{
    Unregister();
    bIsTearingDown = true;
    delete Scene;
    Scene = nullptr;
    Super::BeginDestroy();
}

void UWorld::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    Collector.AddReferencedObject(PersistentLevel);
    // Bookkeeping, not nulled by the collector: components take themselves out when freed.
    const TArray<UActorComponent*>& Components = RegisteredComponents;
    // A const reference, so the collector leaves the entries as they are.
    Collector.AddReferencedObjects(Components);
}

UWorld* UWorld::DuplicateWorldForPIE(UWorld* EditorWorld)
{
    // Only a live editor world is copied; the play world gets a scene when the editor world has
    // one.
    if (!EditorWorld || EditorWorld->WorldType != EWorldType::Editor || EditorWorld->IsTearingDown())
        return nullptr;
    UWorld* PlayWorld = CreateWorld(EWorldType::PIE, EditorWorld->Scene != nullptr,
                                    FName(TEXT("UEDPIE_0_") + EditorWorld->GetName()));
    if (!PlayWorld)
        return nullptr;
    // "/Game/Levels/Room" plays as "/Game/Levels/UEDPIE_0_Room".
    FString PackageName = EditorWorld->GetOutermost()->GetName();
    int32 Slash = INDEX_NONE;
    PackageName.FindLastChar(TEXT('/'), Slash);
    // With no slash Slash stays INDEX_NONE (-1): "Room" becomes "" + "UEDPIE_0_" + "Room".
    PackageName = PackageName.Left(Slash + 1) + TEXT("UEDPIE_0_") + PackageName.Mid(Slash + 1);
    PlayWorld->GetOutermost()->Rename(*PackageName);

    const TArray<AActor*> Actors =
        EditorWorld->PersistentLevel ? EditorWorld->PersistentLevel->Actors : TArray<AActor*>();
    for (AActor* Source : Actors)
    {
        // Transient actors (made by tools at run time) are not part of the level.
        if (!IsValid(Source) || Source->IsActorBeingDestroyed() || Source->HasAnyFlags(RF_Transient))
            continue;
        FActorSpawnParameters Parameters;
        Parameters.Name = Source->GetFName();
        // Same name and flags as the source; deferred so components can be copied before the actor
        // is finished.
        Parameters.bDeferConstruction = true;
        Parameters.ObjectFlags = Source->GetFlags();
        AActor* Copy = PlayWorld->SpawnActor(Source->GetClass(), static_cast<const FVector*>(nullptr),
                                             nullptr, Parameters);
        if (!Copy)
            continue;
        Copy->CopyStateForDuplicate(*Source);
        // Components by name: default subobjects already exist in the copy, the others are made anew.
        TMap<const USceneComponent*, USceneComponent*> SceneCopies;
        for (UActorComponent* Component : Source->GetComponents())
        {
            if (!IsValid(Component) || Component->IsBeingDestroyed())
                continue;
            UActorComponent* Target = nullptr;
            // When several components match, the last one is taken.
            for (UActorComponent* Existing : Copy->GetComponents())
                if (Existing->GetFName() == Component->GetFName() &&
                    Existing->GetClass() == Component->GetClass())
                    Target = Existing;
            if (!Target)
            {
                FObjectInitializer Init(Copy, Component->GetClass(), Component->GetFName(),
                                        Component->GetFlags());
                Target = static_cast<UActorComponent*>(Component->GetClass()->CreateInstance(Init));
            }
            if (!Target)
                continue;
            Target->CopyStateForDuplicate(*Component);
            if (const USceneComponent* SourceScene = Cast<USceneComponent>(Component))
                SceneCopies.Add(SourceScene, Cast<USceneComponent>(Target));
        }
        // Attachments are rebuilt only between components copied from the same actor; parents
        // outside it are not reattached.
        for (const auto& Pair : SceneCopies)
            if (USceneComponent* const* Parent = SceneCopies.Find(Pair.Key->GetAttachParent()))
                Pair.Value->SetupAttachment(*Parent, Pair.Key->GetAttachSocketName());
        if (USceneComponent* const* Root = SceneCopies.Find(Source->GetRootComponent()))
            Copy->SetRootComponent(*Root);
        // Each copy is finished only once its components, attachments and root are in place.
        Copy->FinishSpawning(FTransform::Identity, true);
    }
    // Play begins after every actor has been copied, so BeginPlay sees the whole level.
    PlayWorld->BeginPlay();
    return PlayWorld;
}
