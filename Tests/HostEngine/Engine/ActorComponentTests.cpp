/*
 * Exercises actor and component life cycles in a world: spawning, registration, play, ticks,
 * destruction, spawn failures, actor iteration, bounding boxes and default subobject class
 * overrides. URecordingComponent appends one string per callback to a single static list shared by
 * every instance, and TakeEvents drains it, so each check sees the ordered callbacks since the
 * previous drain. FWorldScope gives each test its own world, then destroys it and collects garbage
 * on exit so objects do not carry into later tests. Frames are driven by GEngineLoop.Tick with a
 * fixed delta.
 */
#include "Camera/CameraActor.h"
#include "Components/PrimitiveComponent.h"
#include "CoreMinimal.h"
#include "Engine/PostProcessVolume.h"
#include "Engine/World.h"
#include "EngineLoop.h"
#include "EngineUtils.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Records its life-cycle callbacks into a shared list.
class URecordingComponent : public USceneComponent
{
    DECLARE_HOST_CLASS(URecordingComponent, USceneComponent, "Tests", "", CLASS_Native)
public:
    // Without bCanEverTick the primary tick function is not eligible, and no "Tick" entry would
    // appear.
    URecordingComponent() { PrimaryComponentTick.bCanEverTick = true; }
    static std::vector<std::string>& Events()
    {
        // One list for all instances and tests; the entries are strings, so both order and text
        // are compared exactly.
        static std::vector<std::string> E;
        return E;
    }
    void OnRegister() override
    {
        Super::OnRegister();
        // Recorded after Super::OnRegister, so the text shows the state the base leaves; the tests
        // expect "in world".
        Events().push_back(std::string("OnRegister ") +
                           (IsRegistered() && GetWorld() ? "in world" : "no world"));
    }
    void OnUnregister() override
    {
        // Recorded before Super so that the entry comes ahead of the base's teardown.
        Events().push_back("OnUnregister");
        Super::OnUnregister();
    }
    void BeginPlay() override
    {
        Super::BeginPlay();
        Events().push_back("BeginPlay");
    }
    void EndPlay(const EEndPlayReason::Type Reason) override
    {
        // The reason is stored as its integer value; the tests expect 0 after Actor->Destroy and 4
        // after DestroyWorld.
        Events().push_back("EndPlay " + std::to_string(static_cast<int>(Reason)));
        Super::EndPlay(Reason);
    }
    void TickComponent(float DeltaTime, ELevelTick TickType,
                       FActorComponentTickFunction* ThisTickFunction) override
    {
        Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
        // std::to_string(0.25f) is "0.250000", cut to "0.25"; the tick type is written as its
        // integer, and " own" marks a call through the component's own PrimaryComponentTick,
        // giving for example "Tick 0.25 2 own".
        Events().push_back("Tick " + std::to_string(DeltaTime).substr(0, 4) + " " + std::to_string(TickType) +
                           (ThisTickFunction == &PrimaryComponentTick ? " own" : " other"));
    }
};

class ARecordingActor : public AActor
{
    DECLARE_HOST_CLASS(ARecordingActor, AActor, "Tests", "", CLASS_Native)
public:
    explicit ARecordingActor(const FObjectInitializer& ObjectInitializer) : AActor(ObjectInitializer)
    {
        // As the root component, Recorder is registered when the actor is spawned, which produces
        // the first "OnRegister in world".
        Recorder = CreateDefaultSubobject<URecordingComponent>(TEXT("Recorder"));
        RootComponent = Recorder;
    }
    URecordingComponent* Recorder = nullptr;
};

class UDerivedCameraComponent : public UCameraComponent
{
    DECLARE_HOST_CLASS(UDerivedCameraComponent, UCameraComponent, "Tests", "", CLASS_Native)
};

class ADerivedCameraActor : public ACameraActor
{
    DECLARE_HOST_CLASS(ADerivedCameraActor, ACameraActor, "Tests", "", CLASS_Native)
public:
    // The override is keyed by the subobject name, which has to match the name ACameraActor uses;
    // the test checks that the component is still called "CameraComponent".
    explicit ADerivedCameraActor(const FObjectInitializer& ObjectInitializer)
        : ACameraActor(
              ObjectInitializer.SetDefaultSubobjectClass<UDerivedCameraComponent>(TEXT("CameraComponent")))
    {
    }
};

class AAbstractActor : public AActor
{
    // CLASS_Abstract makes this a class that SpawnActor has to refuse.
    DECLARE_HOST_CLASS(AAbstractActor, AActor, "Tests", "", CLASS_Native | CLASS_Abstract)
};

namespace
{
struct FWorldScope
{
    UWorld* World;
    explicit FWorldScope(EWorldType::Type Type = EWorldType::Game) : World(UWorld::CreateWorld(Type, false))
    {
    }
    ~FWorldScope()
    {
        // The world is destroyed before collecting so that the collection can free it with its
        // actors and components.
        World->DestroyWorld();
        CollectGarbage();
    }
};
std::vector<std::string> TakeEvents()
{
    std::vector<std::string> Out;
    // Swapping hands back the recorded entries and leaves the shared list empty.
    Out.swap(URecordingComponent::Events());
    return Out;
}
using Events = std::vector<std::string>;
} // namespace

TEST(ActorComponents, LifeCycleCallbacksFollowRegistrationPlayTicksAndDestruction)
{
    FWorldScope Scope;
    // Drops entries left by world creation or by earlier tests.
    TakeEvents();
    const FDelegateHandle EndFrame =
        FCoreDelegates::OnEndFrame.AddLambda([] { URecordingComponent::Events().push_back("EndFrame"); });

    ARecordingActor* Actor = Scope.World->SpawnActor<ARecordingActor>();
    ASSERT_NE(Actor, nullptr);
    URecordingComponent* Recorder = Actor->Recorder;
    EXPECT_EQ(Recorder->GetOwner(), Actor);
    EXPECT_EQ(Recorder->GetWorld(), Scope.World);
    EXPECT_EQ(TakeEvents(), Events({"OnRegister in world"}));

    Scope.World->BeginPlay();
    // A tick of 0.25 after BeginPlay yields BeginPlay, one own tick with delta 0.25, then the
    // frame end.
    GEngineLoop.Tick(0.25f);
    EXPECT_EQ(TakeEvents(), Events({"BeginPlay", "Tick 0.25 2 own", "EndFrame"}));

    // Unregistered components do not tick; registering again does not begin play twice.
    Recorder->UnregisterComponent();
    GEngineLoop.Tick(0.25f);
    Recorder->RegisterComponent();
    Recorder->SetComponentTickEnabled(false);
    GEngineLoop.Tick(0.25f);
    Recorder->SetComponentTickEnabled(true);
    // The first frame has no Tick because the component is unregistered, and the second has none
    // because ticking is disabled; registering again gives OnRegister but no second BeginPlay.
    EXPECT_EQ(TakeEvents(), Events({"OnUnregister", "EndFrame", "OnRegister in world", "EndFrame"}));

    // Spawned into a playing world: play begins right after registration.
    ARecordingActor* Late = Scope.World->SpawnActor<ARecordingActor>();
    EXPECT_EQ(TakeEvents(), Events({"OnRegister in world", "BeginPlay"}));

    ASSERT_TRUE(Actor->Destroy());
    EXPECT_TRUE(Actor->IsActorBeingDestroyed());
    EXPECT_FALSE(IsValid(Actor));
    EXPECT_FALSE(IsValid(Recorder));
    // Destroy ends play with reason 0 and unregisters at once, before any garbage collection.
    EXPECT_EQ(TakeEvents(), Events({"EndPlay 0", "OnUnregister"}));
    GEngineLoop.Tick(0.5f);
    // This tick comes from Late's recorder; the destroyed actor's component no longer ticks.
    EXPECT_EQ(TakeEvents(), Events({"Tick 0.50 2 own", "EndFrame"}));

    // Tearing the world down ends play for what is left.
    Scope.World->DestroyWorld();
    // Only Late's recorder is left, so there is one EndPlay with reason 4 and one OnUnregister.
    EXPECT_EQ(TakeEvents(), Events({"EndPlay 4", "OnUnregister"}));
    EXPECT_FALSE(IsValid(Late));
    FCoreDelegates::OnEndFrame.Remove(EndFrame);
}

TEST(ActorComponents, ComponentsMadeAtRunTimeJoinTheirActorAndCanBeDestroyed)
{
    FWorldScope Scope;
    // A plain AActor has no default subobjects, so it starts without a root component.
    AActor* Pool =
        Scope.World->SpawnActor<AActor>(AActor::StaticClass(), FVector(0, 0, 0), FRotator(0, 0, 0));
    ASSERT_NE(Pool, nullptr);
    EXPECT_EQ(Pool->GetRootComponent(), nullptr);
    TakeEvents();

    URecordingComponent* Made = NewObject<URecordingComponent>(Pool);
    EXPECT_FALSE(Made->IsRegistered());
    // Creating it with the actor as outer already lists it among the actor's components, though it
    // is unregistered.
    EXPECT_TRUE(Pool->GetComponents().Contains(Made));
    Made->RegisterComponent();
    EXPECT_TRUE(Made->IsRegistered());
    EXPECT_TRUE(Made->IsActive());
    EXPECT_EQ(Made->GetWorld(), Scope.World);

    Scope.World->BeginPlay();
    Made->DestroyComponent(false);
    // Registering before play gives only OnRegister; World BeginPlay then begins play for it, and
    // DestroyComponent(false) ends play with reason 0 and unregisters.
    EXPECT_EQ(TakeEvents(), Events({"OnRegister in world", "BeginPlay", "EndPlay 0", "OnUnregister"}));
    EXPECT_FALSE(IsValid(Made));
    EXPECT_FALSE(Made->IsRegistered());
    EXPECT_FALSE(Pool->GetComponents().Contains(Made));
    // Nothing happens on a second destruction.
    Made->DestroyComponent(false);
    EXPECT_TRUE(TakeEvents().empty());

    // Components cannot register without a world.
    URecordingComponent* Loose = NewObject<URecordingComponent>();
    Loose->RegisterComponent();
    EXPECT_FALSE(Loose->IsRegistered());
    EXPECT_TRUE(TakeEvents().empty());
}

TEST(ActorComponents, SpawningFailsForBadRequests)
{
    FWorldScope Scope;
    FActorSpawnParameters Named;
    Named.Name = TEXT("Taken");
    // Takes the name "Taken" so that the "name in use" case collides with it.
    ASSERT_NE(Scope.World->SpawnActor<AActor>(Named), nullptr);

    // A world that is already destroyed, for the "world torn down" case.
    UWorld* Gone = UWorld::CreateWorld(EWorldType::Game, false);
    Gone->DestroyWorld();
    struct FCase
    {
        const char* What;
        UWorld* World;
        UClass* Class;
        FActorSpawnParameters Params;
    };
    const FCase Cases[] = {
        {"no class", Scope.World, nullptr, {}},
        {"not an actor class", Scope.World, UPackage::StaticClass(), {}},
        {"abstract class", Scope.World, AAbstractActor::StaticClass(), {}},
        {"name in use", Scope.World, AActor::StaticClass(), Named},
        {"world torn down", Gone, AActor::StaticClass(), {}},
    };
    for (const FCase& C : Cases)
    {
        FLogCapture Log;
        // The untyped overload with null location and rotation pointers lets each case pass any
        // class, including null or a non-actor class.
        EXPECT_EQ(C.World->SpawnActor(C.Class, static_cast<const FVector*>(nullptr), nullptr, C.Params),
                  nullptr)
            << C.What;
        // A fresh capture per case, so each failure has to log its own "SpawnActor failed".
        EXPECT_TRUE(Log.HasSubstring(TEXT("SpawnActor failed"))) << C.What;
    }
    // Only the named actor is in the level, so none of the failed requests added one.
    EXPECT_EQ(Scope.World->PersistentLevel->Actors.Num(), 1);
}

TEST(ActorComponents, ActorsHaveGuidsPlacementAndIterateWhileLive)
{
    FWorldScope Scope;
    const FVector Where(100, -50, 20);
    const FRotator Turn(10, 30, 0);
    ACameraActor* CameraA = Scope.World->SpawnActor<ACameraActor>(Where, Turn);
    APostProcessVolume* Volume = Scope.World->SpawnActor<APostProcessVolume>();
    ACameraActor* CameraB = Scope.World->SpawnActor<ACameraActor>();
    ASSERT_TRUE(CameraA && Volume && CameraB);
    EXPECT_TRUE(CameraA->GetActorLocation().Equals(Where));
    EXPECT_TRUE(CameraA->GetActorRotation().Equals(Turn, 1e-9));
    // Spawned actors get valid guids that differ from each other; the class default object has
    // none.
    EXPECT_TRUE(CameraA->GetActorGuid().IsValid());
    EXPECT_NE(CameraA->GetActorGuid(), CameraB->GetActorGuid());
    EXPECT_FALSE(GetDefault<ACameraActor>()->GetActorGuid().IsValid());

    std::vector<AActor*> Seen;
    for (TActorIterator<ACameraActor> It(Scope.World); It; ++It)
        Seen.push_back(*It);
    // Iterating by class skips the volume and visits the cameras in spawn order.
    EXPECT_EQ(Seen, (std::vector<AActor*>{CameraA, CameraB}));

    // Actors destroyed before or during the walk are not visited.
    CameraA->Destroy();
    Seen.clear();
    for (TActorIterator<AActor> It(Scope.World); It; ++It)
    {
        Seen.push_back(*It);
        if (*It == Volume)
            CameraB->Destroy();
    }
    EXPECT_EQ(Seen, (std::vector<AActor*>{Volume}));
    int32 Volumes = 0;
    for (APostProcessVolume* V : TActorRange<APostProcessVolume>(Scope.World))
        Volumes += V == Volume;
    EXPECT_EQ(Volumes, 1);
}

TEST(ActorComponents, BoundingBoxCoversRegisteredCollidingPrimitives)
{
    FWorldScope Scope;
    AActor* Actor = Scope.World->SpawnActor<AActor>();
    EXPECT_FALSE(Actor->GetComponentsBoundingBox(true).IsValid);

    // A 2 m cube 10 m in front of the origin, on a component turned by 90 degrees of yaw.
    UPrimitiveComponent* Cube = NewObject<UPrimitiveComponent>(Actor);
    Cube->LocalBounds = FBox(FVector(-100, -100, -100), FVector(100, 100, 100));
    // Traced: the local box spans ±100 on X and Y, a 90 degree yaw maps that square onto itself,
    // and the move of 1000 on X gives 900 to 1100 on X, with Y and Z still ±100.
    Cube->SetWorldLocationAndRotation(FVector(1000, 0, 0), FRotator(0, 90, 0));
    EXPECT_FALSE(Actor->GetComponentsBoundingBox(true).IsValid) << "not registered yet";
    Cube->RegisterComponent();
    const FBox Box = Actor->GetComponentsBoundingBox();
    ASSERT_TRUE(Box.IsValid);
    EXPECT_TRUE(Box.Min.Equals(FVector(900, -100, -100), 1e-6));
    EXPECT_TRUE(Box.Max.Equals(FVector(1100, 100, 100), 1e-6));

    // Without collision the box only counts with non-colliding components included.
    Actor->SetActorEnableCollision(false);
    // Passing false counts colliding components only; with collision off, the cube no longer
    // counts.
    EXPECT_FALSE(Actor->GetComponentsBoundingBox(false).IsValid);
    EXPECT_TRUE(Actor->GetComponentsBoundingBox(true).IsValid);
}

TEST(ActorComponents, CameraActorSubclassGetsTheCameraComponentClassItAsksFor)
{
    FWorldScope Scope;
    ACameraActor* Plain = Scope.World->SpawnActor<ACameraActor>();
    ADerivedCameraActor* Derived = Scope.World->SpawnActor<ADerivedCameraActor>();
    ASSERT_TRUE(Plain && Derived);
    // The plain camera keeps the base component class; only the subclass's override changes it.
    EXPECT_EQ(Plain->GetCameraComponent()->GetClass(), UCameraComponent::StaticClass());
    UCameraComponent* Component = Derived->GetCameraComponent();
    ASSERT_NE(Component, nullptr);
    EXPECT_EQ(Component->GetClass(), UDerivedCameraComponent::StaticClass());
    EXPECT_EQ(Component->GetName(), FString(TEXT("CameraComponent")));
    EXPECT_EQ(Derived->GetRootComponent(), Component);
    EXPECT_EQ(Component->GetOwner(), Derived);
    EXPECT_TRUE(Component->IsRegistered());

    // The class default object's component is a template too.
    const ADerivedCameraActor* Defaults = GetDefault<ADerivedCameraActor>();
    ASSERT_NE(Defaults->GetCameraComponent(), nullptr);
    EXPECT_TRUE(Defaults->GetCameraComponent()->IsTemplate());
    // The override reaches the class default object as well.
    EXPECT_TRUE(Defaults->GetCameraComponent()->IsA<UDerivedCameraComponent>());
    EXPECT_FALSE(Component->IsTemplate());
}
