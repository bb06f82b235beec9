// Levels put into a world: what a game view of the world then draws, checked with the stand-in's CPU
// reference of the scene (rays from the eye meet the described boxes where the description puts them).
#include "Components/InstancedStaticMeshComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Level.h"
#include "LevelSpawn.h"
#include "SceneReference.h"
#include "ToolsTestSupport.h"

using namespace talmero::cli;

namespace
{
class FLevelSpawnTest : public ::testing::Test
{
protected:
    void SetUp() override { World = UWorld::CreateWorld(EWorldType::Game, true); }
    void TearDown() override
    {
        World->DestroyWorld();
        CollectGarbage(RF_NoFlags, true);
    }

    void Spawn(const std::string& Text)
    {
        FLevelDescription Level;
        std::string Error;
        ASSERT_TRUE(ParseLevel(Text, Level, Error)) << Error;
        ASSERT_TRUE(SpawnLevel(*World, Level, Error)) << Error;
    }

    AActor* FindActor(const TCHAR* Name) const
    {
        for (AActor* A : World->PersistentLevel->Actors)
            if (A && A->GetName() == Name)
                return A;
        return nullptr;
    }

    UWorld* World = nullptr;
};
} // namespace

TEST_F(FLevelSpawnTest, BoxesStandWhereTheLevelPutsThemWithTheirColoursNamesAndGuids)
{
    Spawn(R"({
      "package": "/Game/Levels/SpawnTest",
      "actors": [
        { "name": "Turned", "guid": "00000000000000000000000000ABCDEF", "location": [500, 0, 0],
          "rotation": [0, 45, 0], "extent": [100, 10, 50], "color": [0.8, 0.1, 0.1], "emissive": [0, 0, 1] },
        { "name": "Hidden", "location": [0, 500, 0], "extent": [50, 50, 50], "hidden": true },
        { "name": "Row", "location": [0, -500, 0], "rotation": [0, 90, 0], "extent": [10, 10, 10],
          "color": [0.1, 0.9, 0.1], "instances": [ { "location": [0, 0, 0] }, { "location": [200, 0, 0] } ] }
      ]})");
    const FSceneReference Scene = FSceneReference::FromWorld(World);
    const FVector Eye(0, 0, 0);

    // A box turned 45 degrees: its long side (100) lies along the diagonal, so a ray 30 cm to the side of the
    // centre still meets it, where an unturned 10 cm-thick box would not be.
    const FSceneRayHit Front = Scene.Trace(Eye, FVector(1, 0, 0));
    ASSERT_TRUE(Front.bHitBox);
    EXPECT_EQ(Front.Actor, FindActor(TEXT("Turned")));
    EXPECT_NEAR(Front.BaseColor.R, 0.8f, 1e-6f);
    const FSceneRayHit Side = Scene.Trace(Eye, (FVector(500, 30, 30) - Eye).GetSafeNormal());
    EXPECT_TRUE(Side.bHitBox);
    EXPECT_EQ(Side.Actor, Front.Actor);
    EXPECT_FALSE(Scene.Trace(Eye, (FVector(500, 0, 60) - Eye).GetSafeNormal()).bHitBox) << "above the box";

    // The hidden box is not drawn.
    EXPECT_FALSE(Scene.Trace(Eye, FVector(0, 1, 0)).bHitBox);
    ASSERT_NE(FindActor(TEXT("Hidden")), nullptr);
    EXPECT_TRUE(FindActor(TEXT("Hidden"))->IsHidden());

    // Instances sit relative to their actor, turned with it: the second one 200 cm along the actor's forward
    // axis, which the 90 degree yaw points at +Y, so it stands at (0, -300, 0), nearer the eye than the
    // first.
    const FSceneRayHit Second = Scene.Trace(Eye, FVector(0, -1, 0));
    ASSERT_TRUE(Second.bHitBox);
    EXPECT_EQ(Second.InstanceIndex, 1);
    EXPECT_NEAR(Second.Distance, 290.0, 1e-6);
    const FSceneRayHit First = Scene.Trace(FVector(0, -700, 0), FVector(0, 1, 0));
    ASSERT_TRUE(First.bHitBox);
    EXPECT_EQ(First.InstanceIndex, 0);
    EXPECT_NEAR(First.Distance, 190.0, 1e-6);
    EXPECT_EQ(Second.Actor, FindActor(TEXT("Row")));

    // Names and GUIDs: the path starts with the level's package; a given GUID is kept, a missing one is zero.
    AActor* Turned = FindActor(TEXT("Turned"));
    EXPECT_TRUE(Turned->GetPathName().StartsWith(TEXT("/Game/Levels/SpawnTest.")))
        << Turned->GetPathName().ToUtf8();
    EXPECT_EQ(Turned->GetActorGuid(), FGuid(0, 0, 0, 0xABCDEF));
    EXPECT_EQ(FindActor(TEXT("Row"))->GetActorGuid(), FGuid());
}

TEST_F(FLevelSpawnTest, TheSampleRoomSurroundsTheEyeWithBoxesOverAFloor)
{
    FLevelDescription Level;
    std::string Error;
    ASSERT_TRUE(ReadLevelFile(TALMERO_SAMPLE_LEVEL, Level, Error)) << Error;
    ASSERT_TRUE(SpawnLevel(*World, Level, Error)) << Error;
    const FSceneReference Scene = FSceneReference::FromWorld(World);
    const FVector Eye(Level.Camera.Location[0], Level.Camera.Location[1], Level.Camera.Location[2]);
    // Straight down is the floor; straight up is the sky; each of the four coloured boxes is seen from the
    // eye.
    EXPECT_TRUE(Scene.Trace(Eye, FVector(0, 0, -1)).bHitBox);
    EXPECT_FALSE(Scene.Trace(Eye, FVector(0, 0, 1)).bHitBox);
    for (const char* Name : {"RedBox", "GreenBox", "BlueBox", "YellowBox"})
    {
        const FLevelActor* Described = nullptr;
        for (const FLevelActor& A : Level.Actors)
            if (A.Name == Name)
                Described = &A;
        ASSERT_NE(Described, nullptr) << Name;
        const FVector Centre(Described->Transform.Location[0], Described->Transform.Location[1],
                             Described->Transform.Location[2]);
        const FSceneRayHit Hit = Scene.Trace(Eye, (Centre - Eye).GetSafeNormal());
        ASSERT_TRUE(Hit.bHitBox) << Name;
        EXPECT_EQ(Hit.Actor, FindActor(*FString(Name))) << Name << " is hidden behind something";
    }
}

// A level of 200,000 instanced boxes loads in one pass: each instance added grows the component's bounds
// instead of measuring all earlier instances again (which took minutes at this size).
TEST_F(FLevelSpawnTest, ALevelOfTwoHundredThousandInstancesLoadsWithItsBounds)
{
    constexpr int32 Side = 500; // 500 x 400 instances, 100 cm apart
    constexpr int32 Rows = 400;
    std::string Text = R"({ "actors": [ { "name": "Field", "location": [1000, 0, 0], "extent": [10, 20, 30],
                            "instances": [)";
    Text.reserve(Text.size() + size_t(Side) * Rows * 48);
    for (int32 Y = 0; Y < Rows; ++Y)
        for (int32 X = 0; X < Side; ++X)
            Text += std::string(X || Y ? "," : "") + "{\"location\":[" + std::to_string(100 * X) + "," +
                    std::to_string(100 * Y) + "," + std::to_string((X + Y) % 7) + "]}";
    Text += "] } ] }";
    Spawn(Text);

    AActor* Field = FindActor(TEXT("Field"));
    ASSERT_NE(Field, nullptr);
    UInstancedStaticMeshComponent* Boxes = Cast<UInstancedStaticMeshComponent>(Field->GetRootComponent());
    ASSERT_NE(Boxes, nullptr);
    EXPECT_EQ(Boxes->GetInstanceCount(), Side * Rows);
    // The actor stands at x = 1000; the boxes reach one extent beyond the outermost instances.
    const FBox Bounds = Field->GetComponentsBoundingBox(true, false);
    ASSERT_TRUE(Bounds.IsValid);
    EXPECT_TRUE(Bounds.Min.Equals(FVector(1000 - 10, -20, -30), 1e-6))
        << Bounds.Min.X << " " << Bounds.Min.Y << " " << Bounds.Min.Z;
    EXPECT_TRUE(Bounds.Max.Equals(FVector(1000 + 100 * (Side - 1) + 10, 100 * (Rows - 1) + 20, 6 + 30), 1e-6))
        << Bounds.Max.X << " " << Bounds.Max.Y << " " << Bounds.Max.Z;

    // A number out of range in the last instance is still found at its key, in the same linear time.
    const std::size_t Last = Text.rfind(std::to_string((Side - 1 + Rows - 1) % 7) + "]}");
    ASSERT_NE(Last, std::string::npos);
    Text.replace(Last, 1, "1e999");
    FLevelDescription Level;
    std::string Error;
    EXPECT_FALSE(ParseLevel(Text, Level, Error));
    EXPECT_EQ(Error, "actors[0].instances[" + std::to_string(Side * Rows - 1) +
                         "].location[2]: not a finite number");
}

TEST_F(FLevelSpawnTest, ALongLoadReportsItsProgressAndAQuickOneStaysQuiet)
{
    std::string Text = R"({ "actors": [)";
    for (int I = 0; I < 1000; ++I)
        Text += std::string(I ? "," : "") + "{\"name\":\"Box" + std::to_string(I) + "\",\"extent\":[1,1,1]}";
    Text += "] }";
    FLevelDescription Level;
    std::string Error;
    ASSERT_TRUE(ParseLevel(Text, Level, Error)) << Error;

    // Due at once and at every check: counts rise to the total, which is said once at the end.
    std::vector<std::pair<size_t, size_t>> Reports;
    FSpawnProgress Eager{[&Reports](size_t Done, size_t Total) { Reports.emplace_back(Done, Total); }, 0.0,
                         0.0};
    ASSERT_TRUE(SpawnLevel(*World, Level, Error, Eager)) << Error;
    ASSERT_GE(Reports.size(), 2u);
    for (size_t I = 0; I < Reports.size(); ++I)
    {
        EXPECT_EQ(Reports[I].second, 1000u);
        if (I > 0)
        {
            EXPECT_GT(Reports[I].first, Reports[I - 1].first);
        }
    }
    EXPECT_EQ(Reports.back().first, 1000u);
    EXPECT_EQ(World->PersistentLevel->Actors.Num(), 1000);

    // A level of a few actors says nothing, even when a report is due at once.
    UWorld* Second = UWorld::CreateWorld(EWorldType::Game, true);
    Reports.clear();
    Level.Actors.resize(3);
    EXPECT_TRUE(SpawnLevel(*Second, Level, Error, Eager)) << Error;
    EXPECT_TRUE(Reports.empty());
    Second->DestroyWorld();
}
