/*
 * Exercises box and instanced-mesh components in a fresh game world: their names and paths, their
 * bounds under rotation and collision settings, instance transforms, the hit proxies that
 * registration puts into the global hit proxy table, and what the scene gathers for drawing. Each
 * test owns an FSceneWorld on its stack, and its destructor tears the world down when the test
 * ends. SpawnBox and SpawnInstanced create an actor whose root primitive is configured before
 * RegisterComponent. WalkTable copies the table, under a read scope, into a map keyed by index, so
 * tests can compare what a lookup by index returns with what each component holds.
 */
#include "Components/BoxComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "CoreMinimal.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "HitProxies.h"
#include "SceneInterface.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace
{
struct FSceneWorld
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, true);
    // The world is destroyed first and only then is garbage collected, so the collection runs
    // after the world's actors have been torn down.
    ~FSceneWorld()
    {
        World->DestroyWorld();
        CollectGarbage();
    }
};

// The root is always named "Box", and the path checks rely on that name. Extent and root are set
// before RegisterComponent, so the component registers with its final shape and gets its hit
// proxy. The location is applied afterwards and moves the registered root. With a null Name,
// Params.Name keeps its default.
AActor* SpawnBox(UWorld* World, const FVector& Location, const FVector& Extent, const TCHAR* Name = nullptr)
{
    FActorSpawnParameters Params;
    if (Name)
        Params.Name = FName(Name);
    AActor* Actor = World->SpawnActor<AActor>(Params);
    UBoxComponent* Box = NewObject<UBoxComponent>(Actor, nullptr, FName(TEXT("Box")));
    Box->SetBoxExtent(Extent);
    Actor->SetRootComponent(Box);
    Box->RegisterComponent();
    Actor->SetActorLocation(Location);
    return Actor;
}

// Every instance shares the component's extent of 10, so each one is a 20-unit cube centred on its
// transform. Instances are added before registration, so registration creates one hit proxy per
// instance. The owner is not moved here.
UInstancedStaticMeshComponent* SpawnInstanced(UWorld* World, const TArray<FVector>& Locations)
{
    AActor* Actor = World->SpawnActor<AActor>();
    UInstancedStaticMeshComponent* Boxes =
        NewObject<UInstancedStaticMeshComponent>(Actor, nullptr, FName(TEXT("Pillars")));
    Boxes->SetBoxExtent(FVector(10, 10, 10));
    for (const FVector& L : Locations)
        Boxes->AddInstance(FTransform(L));
    Actor->SetRootComponent(Boxes);
    Boxes->RegisterComponent();
    return Boxes;
}

// Index -> proxy kind and object, read through the table as a walker would.
struct FProxyEntry
{
    // Compared against the StaticGetType() results of the two proxy kinds.
    const HHitProxyType* Type;
    // For both proxy kinds this is the primitive component, not the actor.
    const UObject* Object;
    // -1 for whole-component HActor proxies, otherwise the instance number.
    int32 Instance;
};
// Builds an index-to-entry map of every HActor and HInstancedStaticMeshInstance proxy in the table
// and skips other proxy kinds. The FReadScope lives for the whole loop. The map copies only type,
// object and instance, so it stays usable after the scope ends.
std::map<int32, FProxyEntry> WalkTable()
{
    std::map<int32, FProxyEntry> Out;
    FHitProxyTable::FReadScope Table;
    for (auto It = Table.GetProxies().CreateConstIterator(); It; ++It)
    {
        const HHitProxy* Proxy = *It;
        // The key is the table slot from the iterator, and the tests expect it to equal the
        // proxy's Id.Index.
        if (Proxy->IsA(HActor::StaticGetType()))
            Out[It.GetIndex()] = {Proxy->GetType(), static_cast<const HActor*>(Proxy)->PrimComponent.Get(),
                                  -1};
        else if (Proxy->IsA(HInstancedStaticMeshInstance::StaticGetType()))
        {
            const auto* I = static_cast<const HInstancedStaticMeshInstance*>(Proxy);
            Out[It.GetIndex()] = {Proxy->GetType(), I->Component.Get(), I->InstanceIndex};
        }
    }
    return Out;
}
} // namespace

TEST(SceneComponents, BoxesHaveNamesPathsGuidsAndBoundsInANamedLevelPackage)
{
    FSceneWorld S;
    // Renaming the level's package before spawning puts the actor's path under that package.
    ASSERT_TRUE(S.World->PersistentLevel->GetOutermost()->Rename(TEXT("/Game/Levels/SampleRoom")));
    // An empty package name is rejected and leaves the earlier name in place, as the next check
    // confirms.
    EXPECT_FALSE(S.World->GetOutermost()->Rename(TEXT("")));
    AActor* Actor = SpawnBox(S.World, FVector(600, -150, 100), FVector(50, 50, 100), TEXT("RedBox"));
    UBoxComponent* Box = Cast<UBoxComponent>(Actor->GetRootComponent());
    ASSERT_NE(Box, nullptr);

    EXPECT_EQ(Actor->GetLevel()->GetOutermost()->GetName(), FString(TEXT("/Game/Levels/SampleRoom")));
    // The path has the form package, '.', world name, ':PersistentLevel.', actor name; the
    // component's path adds '.Box' to it.
    EXPECT_EQ(Actor->GetPathName(), FString(TEXT("/Game/Levels/SampleRoom.")) + S.World->GetName() +
                                        TEXT(":PersistentLevel.RedBox"))
        << Actor->GetPathName().ToUtf8();
    EXPECT_EQ(Box->GetName(), FString(TEXT("Box")));
    EXPECT_EQ(Box->GetPathName(), Actor->GetPathName() + TEXT(".Box"));

    FGuid Guid;
    // Parse takes 32 hex digits with no separators and ToString gives them back unchanged; a
    // default-constructed FGuid then reads as invalid.
    ASSERT_TRUE(FGuid::Parse(TEXT("0123456789ABCDEF0123456789ABCDEF"), Guid));
    Actor->SetActorGuid(Guid);
    EXPECT_EQ(Actor->GetActorGuid().ToString(), FString(TEXT("0123456789ABCDEF0123456789ABCDEF")));
    Actor->SetActorGuid(FGuid());
    EXPECT_FALSE(Actor->GetActorGuid().IsValid());

    // Extent is half the size; a 30 degree yaw widens the world box.
    Actor->SetActorRotation(FRotator(0, 30, 0));
    // The first argument includes non-colliding primitives, as the collision checks at the end
    // show.
    const FBox Bounds = Actor->GetComponentsBoundingBox(true, false);
    ASSERT_TRUE(Bounds.IsValid);
    // Worked numbers: yaw 30 spreads the 50 by 50 half extents to 50 cos30 + 50 sin30 ≈ 68.30 on
    // both X and Y, so X spans about 531.70 to 668.30 and Y about -218.30 to -81.70. Yaw leaves Z
    // untouched, so 100 ± 100 gives 0 to 200.
    const double C = std::cos(DOUBLE_PI / 6), Sn = std::sin(DOUBLE_PI / 6);
    EXPECT_TRUE(Bounds.Min.Equals(FVector(600 - 50 * C - 50 * Sn, -150 - 50 * Sn - 50 * C, 0), 1e-6));
    EXPECT_TRUE(Bounds.Max.Equals(FVector(600 + 50 * C + 50 * Sn, -150 + 50 * Sn + 50 * C, 200), 1e-6));
    EXPECT_TRUE(Box->GetScaledBoxExtent().Equals(FVector(50, 50, 100)));
    // Negative components are stored as their absolute values, so (-5, 5, -5) reads back as (5, 5,
    // 5).
    Box->SetBoxExtent(FVector(-5, 5, -5));
    EXPECT_TRUE(Box->GetUnscaledBoxExtent().Equals(FVector(5, 5, 5)));

    // Collision: only colliding primitives count unless non-colliding ones are asked for.
    Box->SetCollisionEnabled(ECollisionEnabled::NoCollision);
    EXPECT_FALSE(Actor->GetComponentsBoundingBox(false).IsValid);
    EXPECT_TRUE(Actor->GetComponentsBoundingBox(true).IsValid);
}

TEST(SceneComponents, InstancedBoxesBoundEveryInstanceAndReportWorldTransforms)
{
    FSceneWorld S;
    // Two instances 600 apart in Y, both at height 150 relative to the component.
    UInstancedStaticMeshComponent* Boxes =
        SpawnInstanced(S.World, {FVector(400, 300, 150), FVector(400, -300, 150)});
    Boxes->GetOwner()->SetActorLocation(FVector(0, 0, 100));
    EXPECT_EQ(Boxes->GetInstanceCount(), 2);
    // Moving the actor up 100 shifts every instance, so the centres become (400, ±300, 250).
    // Extent 10 then gives bounds of X 390..410, Y -310..310 and Z 240..260.
    const FBox Bounds = Boxes->GetOwner()->GetComponentsBoundingBox(true);
    EXPECT_TRUE(Bounds.Min.Equals(FVector(390, -310, 240), 1e-6));
    EXPECT_TRUE(Bounds.Max.Equals(FVector(410, 310, 260), 1e-6));

    FTransform World;
    // The third argument true asks for world space, so instance 1 reads (400, -300, 150 + 100).
    ASSERT_TRUE(Boxes->GetInstanceTransform(1, World, true));
    EXPECT_TRUE(World.GetTranslation().Equals(FVector(400, -300, 250)));
    // Only indices 0 and 1 exist, so index 2 fails.
    EXPECT_FALSE(Boxes->GetInstanceTransform(2, World));
    // With true, the given transform is taken as world space and becomes index 2. Reading it back
    // in relative space subtracts the actor's (0, 0, 100) and gives the origin.
    EXPECT_EQ(Boxes->AddInstance(FTransform(FVector(0, 0, 100)), true), 2);
    ASSERT_TRUE(Boxes->GetInstanceTransform(2, World, false));
    EXPECT_TRUE(World.GetTranslation().Equals(FVector(0, 0, 0))) << "world space converted to relative";
    // Removing an index that does not exist returns false.
    EXPECT_FALSE(Boxes->RemoveInstance(5));
    Boxes->ClearInstances();
    // With no instances left the component contributes no box, so the bounds stay invalid.
    EXPECT_FALSE(Boxes->GetOwner()->GetComponentsBoundingBox(true).IsValid);
}

TEST(SceneComponents, RegisteredPrimitivesOwnHitProxiesWhoseColourEncodesTheirIndex)
{
    FSceneWorld S;
    AActor* A = SpawnBox(S.World, FVector(500, 0, 0), FVector(50, 50, 50));
    UInstancedStaticMeshComponent* Pillars = SpawnInstanced(S.World, {FVector(1, 0, 0), FVector(2, 0, 0)});
    UPrimitiveComponent* Box = Cast<UPrimitiveComponent>(A->GetRootComponent());

    // One proxy for the plain box, and one per instance for the instanced component.
    ASSERT_EQ(Box->GetHitProxies().Num(), 1);
    ASSERT_EQ(Pillars->GetHitProxies().Num(), 2);
    std::map<int32, FProxyEntry> Table = WalkTable();
    EXPECT_EQ(Table.count(0), 0u) << "index 0 is never handed out";
    const int32 BoxIndex = Box->GetHitProxies()[0]->Id.Index;
    ASSERT_EQ(Table.count(BoxIndex), 1u);
    // The HActor proxy stores the component, while the Actor field read back by id holds the
    // owning actor.
    EXPECT_EQ(Table[BoxIndex].Type, HActor::StaticGetType());
    EXPECT_EQ(Table[BoxIndex].Object, Box);
    EXPECT_EQ(static_cast<HActor*>(GetHitProxyById(FHitProxyId(BoxIndex)))->Actor.Get(), A);
    for (int32 I = 0; I < 2; ++I)
    {
        const FProxyEntry& E = Table[Pillars->GetHitProxies()[I]->Id.Index];
        EXPECT_EQ(E.Type, HInstancedStaticMeshInstance::StaticGetType());
        EXPECT_EQ(E.Object, Pillars);
        EXPECT_EQ(E.Instance, I);
    }

    // Colour round trip, table of indices across all three bytes.
    for (int32 Index : {1, 255, 256, 65535, 65536, 0x123456, 0xFFFFFF})
    {
        const FColor C = FHitProxyId(Index).GetColor();
        EXPECT_EQ(int32(C.B) + 256 * int32(C.G) + 65536 * int32(C.R), Index);
        EXPECT_EQ(FHitProxyId(C).Index, Index);
    }
    // A default-constructed id maps to an all-zero colour, alpha included.
    EXPECT_EQ(FHitProxyId().GetColor(), FColor(0, 0, 0, 0));

    // Unregistering frees the slots; registering again makes new proxies for the same objects.
    const int32 MaxBefore = FHitProxyTable::Get().GetMaxIndex();
    Box->UnregisterComponent();
    EXPECT_TRUE(Box->GetHitProxies().IsEmpty());
    // The old index no longer resolves once its proxy is gone.
    EXPECT_EQ(GetHitProxyById(FHitProxyId(BoxIndex)), nullptr);
    Box->RegisterComponent();
    // The re-created proxy still names the same component.
    EXPECT_EQ(WalkTable()[Box->GetHitProxies()[0]->Id.Index].Object, Box);
    EXPECT_EQ(FHitProxyTable::Get().GetMaxIndex(), MaxBefore) << "freed slots are reused";
}

TEST(SceneComponents, RecreatingHitProxiesKeepsTheObjectsAndMovesTheIndices)
{
    FSceneWorld S;
    TArray<AActor*> Actors;
    for (int32 I = 0; I < 4; ++I)
        Actors.Add(SpawnBox(S.World, FVector(100.0 * I, 0, 0), FVector(10, 10, 10)));
    UInstancedStaticMeshComponent* Pillars = SpawnInstanced(S.World, {FVector(1, 0, 0), FVector(2, 0, 0)});

    auto Snapshot = [&]
    {
        // Keys by object and instance, so entries can be matched before and after re-creation
        // whatever their indices are. The boxes all have instance -1 but distinct objects, so each
        // proxy of this world gets its own key.
        std::map<std::pair<const UObject*, int32>, int32> ByObject;
        for (const auto& [Index, E] : WalkTable())
            ByObject[{E.Object, E.Instance}] = Index;
        return ByObject;
    };
    const auto Before = Snapshot();
    S.World->Scene->RecreateHitProxies();
    const auto After = Snapshot();
    // Re-creation must keep exactly one proxy per object and instance.
    ASSERT_EQ(Before.size(), After.size());
    int32 Moved = 0;
    for (const auto& [Key, Index] : Before)
    {
        ASSERT_EQ(After.count(Key), 1u);
        // Counts the entries whose index changed.
        Moved += After.at(Key) != Index;
    }
    EXPECT_GT(Moved, 0) << "re-creation hands out indices in another order";

    // Proxies that outlive their objects read null through their weak pointers.
    TRefCountPtr<HHitProxy> Kept = Pillars->GetHitProxies()[1];
    Pillars->GetOwner()->Destroy();
    CollectGarbage();
    // After garbage collection the weak component pointer reads null, while the plain instance
    // number is kept.
    EXPECT_EQ(static_cast<HInstancedStaticMeshInstance*>(Kept.GetReference())->Component.Get(), nullptr);
    EXPECT_EQ(static_cast<HInstancedStaticMeshInstance*>(Kept.GetReference())->InstanceIndex, 1);
    const int32 KeptIndex = Kept->Id.Index;
    // After the reference held here is released, the index no longer resolves.
    Kept = nullptr;
    EXPECT_EQ(GetHitProxyById(FHitProxyId(KeptIndex)), nullptr);
}

TEST(SceneComponents, SceneGathersTheBoxesGameViewsDraw)
{
    FSceneWorld S;
    // With the filter, only Shown and the two pillar instances are expected. Each other box is
    // excluded in its own way: hidden actor, hidden component, visibility off, the filter list, or
    // destroyed.
    AActor* Shown = SpawnBox(S.World, FVector(500, 0, 0), FVector(50, 20, 10));
    AActor* HiddenActor = SpawnBox(S.World, FVector(600, 0, 0), FVector(5, 5, 5));
    AActor* HiddenComponent = SpawnBox(S.World, FVector(700, 0, 0), FVector(5, 5, 5));
    AActor* Invisible = SpawnBox(S.World, FVector(800, 0, 0), FVector(5, 5, 5));
    AActor* Filtered = SpawnBox(S.World, FVector(900, 0, 0), FVector(5, 5, 5));
    AActor* Destroyed = SpawnBox(S.World, FVector(1000, 0, 0), FVector(5, 5, 5));
    UInstancedStaticMeshComponent* Pillars = SpawnInstanced(S.World, {FVector(0, 0, 0), FVector(0, 50, 0)});
    HiddenActor->SetActorHiddenInGame(true);
    EXPECT_TRUE(HiddenActor->IsHidden());
    HiddenComponent->GetRootComponent()->SetHiddenInGame(true);
    Invisible->GetRootComponent()->SetVisibility(false);
    Destroyed->Destroy();
    Cast<UBoxComponent>(Shown->GetRootComponent())->SetBaseColor(FLinearColor(0.8f, 0.1f, 0.1f));
    Cast<UBoxComponent>(Shown->GetRootComponent())->SetEmissiveColor(FLinearColor(0, 0, 2));

    // The filter leaves actors out for this call only; the next gather without it includes
    // Filtered.
    FSceneBoxFilter Filter;
    Filter.HiddenActors.Add(Filtered);
    TArray<FSceneBox> Boxes;
    S.World->Scene->GatherBoxes(Boxes, &Filter);
    ASSERT_EQ(Boxes.Num(), 3);
    EXPECT_EQ(Boxes[0].Actor, Shown);
    // A plain box has no instance, so its index is INDEX_NONE.
    EXPECT_EQ(Boxes[0].InstanceIndex, INDEX_NONE);
    EXPECT_EQ(Boxes[0].BaseColor, FLinearColor(0.8f, 0.1f, 0.1f));
    EXPECT_EQ(Boxes[0].EmissiveColor, FLinearColor(0, 0, 2));
    EXPECT_EQ(Boxes[0].HitProxyId, Shown->FindComponentByClass<UBoxComponent>()->GetHitProxies()[0]->Id);
    // The unit cube's corner (1, 1, 1) lands on the box's corner.
    EXPECT_TRUE(Boxes[0].LocalToWorld.TransformPosition(FVector(1, 1, 1)).Equals(FVector(550, 20, 10)));
    for (int32 I = 0; I < 2; ++I)
    {
        EXPECT_EQ(Boxes[1 + I].Component, Pillars);
        EXPECT_EQ(Boxes[1 + I].InstanceIndex, I);
        EXPECT_EQ(Boxes[1 + I].HitProxyId, Pillars->GetHitProxies()[I]->Id);
    }
    // Instance 1 sits at (0, 50, 0) with extent 10, so the cube corner (-1, -1, -1) maps to (-10,
    // 40, -10).
    EXPECT_TRUE(Boxes[2].LocalToWorld.TransformPosition(FVector(-1, -1, -1)).Equals(FVector(-10, 40, -10)));

    // Without the filter the filtered actor is drawn too; the actor iterator skips the destroyed one.
    Boxes.Reset();
    // Unfiltered, the gather gives four boxes: Shown, Filtered and the two instances.
    S.World->Scene->GatherBoxes(Boxes);
    EXPECT_EQ(Boxes.Num(), 4);
    int32 Live = 0;
    // Destroyed adds 100, so any visit to it pushes the sum past 6. The six live actors are Shown,
    // HiddenActor, HiddenComponent, Invisible, Filtered and the pillar actor.
    for (TActorIterator<AActor> It(S.World); It; ++It)
        Live += *It == Destroyed ? 100 : 1;
    EXPECT_EQ(Live, 6);
}

TEST(SceneComponents, InstancedBoxesComposeInstanceComponentAndExtentAsMatrices)
{
    FSceneWorld S;
    // Starting with no instances means the proxy checked at the end can only come from an
    // AddInstance after registration.
    UInstancedStaticMeshComponent* Boxes = SpawnInstanced(S.World, {});
    // An extent changed after registration still applies to the gathered box.
    Boxes->SetBoxExtent(FVector(10, 20, 30));
    Boxes->AddInstance(FTransform(FRotator(0, 90, 0), FVector(100, 0, 0), FVector(2, 1, 1)));
    Boxes->GetOwner()->SetActorTransform(FTransform(FRotator(0, 90, 0), FVector(0, 0, 500)));
    TArray<FSceneBox> Out;
    S.World->Scene->GatherBoxes(Out);
    ASSERT_EQ(Out.Num(), 1);
    // Local (1, 0, 0): extent 10, scaled by 2 -> 20 along X, instance yaw 90 -> +Y, plus (100, 0, 0); the
    // component's yaw 90 turns (100, 20, 0) into (-20, 100, 0), then up by 500.
    EXPECT_TRUE(Out[0].LocalToWorld.TransformPosition(FVector(1, 0, 0)).Equals(FVector(-20, 100, 500), 1e-6))
        << Out[0].LocalToWorld.TransformPosition(FVector(1, 0, 0)).Y;
    EXPECT_EQ(Boxes->GetHitProxies().Num(), 1) << "an instance added after registration gets its proxy";
}
