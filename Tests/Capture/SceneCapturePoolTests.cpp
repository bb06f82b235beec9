// The scene-capture pool path: one hidden actor per instance with one scene-capture component per screen of
// the data set, placed at the screen's view, pointed at its capture target, with the pool's show flags and
// post-process settings, rebuilt when the world or the data set changes.
#include "CaptureTestSupport.h"

#include "EngineUtils.h"
#include "SysMgr_CaptureSupport.h"

#include <atomic>
#include <thread>

// Runs a probe when the engine unregisters it.
class UTalmeroUnregisterProbe : public UActorComponent
{
    DECLARE_HOST_CLASS(UTalmeroUnregisterProbe, UActorComponent, "Tests", "", CLASS_Native)
public:
    std::function<void()> OnUnregistered;
    void OnUnregister() override
    {
        if (OnUnregistered)
            OnUnregistered();
        Super::OnUnregister();
    }
};

namespace
{
const TArray<FTestScreen> FourScreens = {{1, 32, 24}, {2, 24, 24}, {3, 16, 32}, {4, 20, 20}};

int32 CountPoolActors(UWorld* InWorld)
{
    int32 Count = 0;
    for (TActorIterator<AActor> It(InWorld); It; ++It)
        if ((*It)->ActorHasTag(FName(TEXT("TalmeroPool"))))
            ++Count;
    return Count;
}
} // namespace

TEST_F(FCaptureTest, ThePoolHasOneComponentPerScreenPlacedAtTheScreensView)
{
    MakeCaptures(FourScreens);
    // Only some screens are active; the pool still serves every screen of the data set.
    CaptureAt(1).bIsActive = false;
    RenderPooled(2);

    FTalmeroSystemManager::FSceneCapturePool* Pool = FTalmeroSystemManagerTestAccess::FindCapturePool(ID);
    ASSERT_NE(Pool, nullptr);
    ASSERT_NE(Pool->PoolActor.Get(), nullptr);
    EXPECT_EQ(Pool->World.Get(), World);
    AActor* Actor = Pool->PoolActor.Get();
    EXPECT_TRUE(Actor->IsHidden());
    EXPECT_FALSE(Actor->GetActorEnableCollision());
    EXPECT_FALSE(Actor->CanBeDamaged());
    EXPECT_TRUE(Actor->IsTemporarilyHiddenInEditor());
    EXPECT_TRUE(Actor->ActorHasTag(FName(TEXT("TalmeroPool"))));
    ASSERT_EQ(Pool->CaptureComponents.Num(), 4);

    const uint32 Mask =
        FTalmeroSystemManager::NormalizePostProcessOverrideMask(Record()->PostProcessOverrideMask);
    for (int32 Index = 0; Index < 4; ++Index)
    {
        SCOPED_TRACE(Index);
        USceneCaptureComponent2D* Capture = Pool->CaptureComponents[Index].Get();
        ASSERT_NE(Capture, nullptr);
        EXPECT_EQ(Capture->GetOwner(), Actor);
        EXPECT_TRUE(Capture->IsRegistered());
        const FCaptureComponentConfig& Config = Record()->ConfigData.InputConfigs[Index];
        EXPECT_EQ(Capture->FOVAngle, Config.FieldOfView);
        EXPECT_EQ(Capture->CaptureSource, SCS_SceneColorHDR);
        EXPECT_FALSE(Capture->bCaptureEveryFrame);
        EXPECT_FALSE(Capture->bCaptureOnMovement);
        EXPECT_TRUE(Capture->bAlwaysPersistRenderingState);
        EXPECT_EQ(Capture->TextureTarget, CaptureAt(Index).RenderTarget);
        // Pool variant of the show flags: word 0 only masked, the others as for renderer views.
        const FEngineShowFlags Want = ExpectedCaptureShowFlags(true, false, false, false, Mask);
        for (int32 Word = 0; Word < FEngineShowFlags::NumWords; ++Word)
            EXPECT_EQ(Capture->ShowFlags.Words[Word], Want.Words[Word]) << "word " << Word;
        EXPECT_TRUE(Capture->PostProcessSettings.bOverride_AutoExposureMethod);
        EXPECT_EQ(Capture->PostProcessSettings.AutoExposureMethod, AEM_Manual);
        EXPECT_TRUE(Capture->PostProcessSettings.bOverride_VignetteIntensity);
        // Only the captured screen was moved and captured.
        EXPECT_EQ(Capture->GetCaptureSceneCount(), Index == 2 ? 1 : 0);
    }
    USceneCaptureComponent2D* Captured = Pool->CaptureComponents[2].Get();
    const FTransform Want = FTransform(CaptureAt(2).RotationOffset, CaptureAt(2).LocationOffset) *
                            Component->GetComponentTransform();
    EXPECT_TRUE(Captured->GetComponentLocation().Equals(Want.GetTranslation(), 1e-6));
    EXPECT_TRUE(Captured->GetComponentQuat().Equals(Want.GetRotation(), 1e-9));
    EXPECT_EQ(CaptureAt(2).CachedShowFlagMask, int32(Mask));
    EXPECT_EQ(CaptureAt(0).CachedShowFlagMask, -1);

    // Reused on the next frame.
    RenderPooled(0);
    EXPECT_EQ(FTalmeroSystemManagerTestAccess::FindCapturePool(ID)->PoolActor.Get(), Actor);
    EXPECT_EQ(CountPoolActors(World), 1);
}

TEST_F(FCaptureTest, ThePoolIsRebuiltInANewWorldAndWhenItsActorWasDestroyed)
{
    MakeCaptures(FourScreens);
    RenderPooled(0);
    AActor* First = FTalmeroSystemManagerTestAccess::FindCapturePool(ID)->PoolActor.Get();
    ASSERT_NE(First, nullptr);

    // Play starts in another world: the old actor goes, the pool is made there.
    UWorld* PlayWorld = UWorld::CreateWorld(EWorldType::PIE, true);
    FTalmeroSystemManagerTestAccess::Lock();
    FTalmeroSystemManagerTestAccess::DirectSceneRender(PlayWorld, ID, 0);
    FTalmeroSystemManagerTestAccess::Unlock();
    FTalmeroSystemManager::FSceneCapturePool* Pool = FTalmeroSystemManagerTestAccess::FindCapturePool(ID);
    EXPECT_EQ(Pool->World.Get(), PlayWorld);
    EXPECT_EQ(CountPoolActors(World), 0);
    EXPECT_EQ(CountPoolActors(PlayWorld), 1);
    EXPECT_EQ(Pool->CaptureComponents.Num(), 4);

    // Destroyed from outside: made again.
    Pool->PoolActor->Destroy();
    FTalmeroSystemManagerTestAccess::Lock();
    FTalmeroSystemManagerTestAccess::DirectSceneRender(PlayWorld, ID, 1);
    FTalmeroSystemManagerTestAccess::Unlock();
    Pool = FTalmeroSystemManagerTestAccess::FindCapturePool(ID);
    ASSERT_NE(Pool->PoolActor.Get(), nullptr);
    EXPECT_TRUE(Pool->PoolActor.IsValid());
    EXPECT_EQ(CountPoolActors(PlayWorld), 1);
    EXPECT_EQ(Pool->CaptureComponents[1]->GetCaptureSceneCount(), 1);

    FTalmeroSystemManagerTestAccess::RemoveCapturePool(ID);
    EXPECT_EQ(CountPoolActors(PlayWorld), 0);
    PlayWorld->DestroyWorld();
}

TEST_F(FCaptureTest, BadCallsOfThePoolPathCaptureNothing)
{
    MakeCaptures(FourScreens);
    FLogCapture Log;
    // Index equal to the capture count, a negative one, no world, a world without scene.
    RenderPooled(4);
    RenderPooled(-1);
    FTalmeroSystemManagerTestAccess::Lock();
    FTalmeroSystemManagerTestAccess::DirectSceneRender(nullptr, ID, 0);
    UWorld* SceneLess = UWorld::CreateWorld(EWorldType::Game, false);
    FTalmeroSystemManagerTestAccess::DirectSceneRender(SceneLess, ID, 0);
    FTalmeroSystemManagerTestAccess::Unlock();
    EXPECT_EQ(FTalmeroSystemManagerTestAccess::FindCapturePool(ID), nullptr);

    // A screen whose field of view cannot make a projection is reported and not captured.
    Record()->ConfigData.InputConfigs[3].FieldOfView = 0.0f;
    RenderPooled(3);
    FTalmeroSystemManager::FSceneCapturePool* Pool = FTalmeroSystemManagerTestAccess::FindCapturePool(ID);
    ASSERT_NE(Pool, nullptr);
    EXPECT_EQ(Pool->CaptureComponents[3]->GetCaptureSceneCount(), 0);
    EXPECT_TRUE(Log.HasSubstring(TEXT("Capture 3 视场角无效 (0.000°)")));

    // A pool component destroyed between frames: reported, and the pool is made again so that its screen
    // keeps being captured.
    Pool->CaptureComponents[2]->DestroyComponent(false);
    RenderPooled(2);
    Pool = FTalmeroSystemManagerTestAccess::FindCapturePool(ID);
    EXPECT_TRUE(Log.HasSubstring(TEXT("场景捕获池组件已失效，重建 for ") + ID));
    EXPECT_EQ(CountPoolActors(World), 1);
    ASSERT_TRUE(Pool->CaptureComponents[2].IsValid());
    EXPECT_EQ(Pool->CaptureComponents[2]->GetCaptureSceneCount(), 1);

    // The camera component destroyed between frames: nothing captured.
    Camera->Destroy();
    RenderPooled(0);
    EXPECT_EQ(Pool->CaptureComponents[0]->GetCaptureSceneCount(), 0);
    SceneLess->DestroyWorld();
}

TEST_F(FCaptureTest, TwoInstancesGetTwoPools)
{
    MakeCaptures(FourScreens);
    ATalmeroTestCameraActor* Other =
        World->SpawnActor<ATalmeroTestCameraActor>(FVector(0, 0, 0), FRotator(0, 0, 0));
    ASSERT_NE(Other, nullptr);
    const FString OtherID = Other->GetVRCamera()->InstanceID;
    Manager().RegisterComponent(OtherID, Other->GetVRCamera());
    FTalmeroInstanceData* OtherRecord = Manager().GetInstanceData(OtherID);
    OtherRecord->ConfigData = Record()->ConfigData;
    OtherRecord->bConfigDataLoaded = true;
    OtherRecord->CaveCaptures.SetNum(4);

    RenderPooled(0);
    FTalmeroSystemManagerTestAccess::Lock();
    FTalmeroSystemManagerTestAccess::DirectSceneRender(World, OtherID, 0);
    FTalmeroSystemManagerTestAccess::Unlock();

    FTalmeroSystemManager::FSceneCapturePool* Mine = FTalmeroSystemManagerTestAccess::FindCapturePool(ID);
    FTalmeroSystemManager::FSceneCapturePool* Theirs =
        FTalmeroSystemManagerTestAccess::FindCapturePool(OtherID);
    ASSERT_NE(Mine, nullptr);
    ASSERT_NE(Theirs, nullptr);
    EXPECT_NE(Mine->PoolActor.Get(), Theirs->PoolActor.Get());
    EXPECT_EQ(CountPoolActors(World), 2);
    // The other instance has no capture targets: its components point at nothing.
    EXPECT_EQ(Theirs->CaptureComponents[0]->TextureTarget, nullptr);

    FTalmeroSystemManagerTestAccess::RemoveCapturePool(OtherID);
    Manager().UnregisterComponent(OtherID);
}

// Rebuilding the pool spawns and destroys engine objects, whose callbacks may need the manager from another
// thread: the path gives its caller's hold of the lock back meanwhile and takes it again before capturing.
TEST_F(FCaptureTest, ThePoolPathFreesTheLockWhileThePoolIsRebuiltAndHoldsItAgainOnReturn)
{
    MakeCaptures(FourScreens);
    const auto HeldElsewhere = []
    {
        std::atomic<bool> bGot{false};
        std::thread Probe(
            [&]
            {
                bGot = FTalmeroSystemManagerTestAccess::TryLock();
                if (bGot)
                    FTalmeroSystemManagerTestAccess::Unlock();
            });
        Probe.join();
        return !bGot;
    };
    RenderPooled(0);
    // The next rebuild destroys the pool's actor, unregistering the probe on it.
    UTalmeroUnregisterProbe* Probe = NewObject<UTalmeroUnregisterProbe>(
        FTalmeroSystemManagerTestAccess::FindCapturePool(ID)->PoolActor.Get());
    Probe->RegisterComponent();
    int32 Probed = 0;
    bool bHeldDuringRebuild = true;
    Probe->OnUnregistered = [&]
    {
        ++Probed;
        bHeldDuringRebuild = HeldElsewhere();
    };

    UWorld* PlayWorld = UWorld::CreateWorld(EWorldType::PIE, true);
    FTalmeroSystemManagerTestAccess::Lock();
    FTalmeroSystemManagerTestAccess::DirectSceneRender(PlayWorld, ID, 0);
    const bool bHeldOnReturn = HeldElsewhere();
    FTalmeroSystemManagerTestAccess::Unlock();
    Probe->OnUnregistered = nullptr;

    EXPECT_EQ(Probed, 1);
    EXPECT_FALSE(bHeldDuringRebuild);
    EXPECT_TRUE(bHeldOnReturn);
    EXPECT_EQ(FTalmeroSystemManagerTestAccess::FindCapturePool(ID)->World.Get(), PlayWorld);
    FTalmeroSystemManagerTestAccess::RemoveCapturePool(ID);
    PlayWorld->DestroyWorld();
}

// The pool's actor, components and world can be destroyed and collected by the engine between two frames
// (play ends, a level is unloaded, someone deletes the actor): the next frame must find them gone and build
// the pool again in the world it is given, without touching the freed objects.
TEST_F(FCaptureTest, ThePoolIsRebuiltAfterItsObjectsWereDestroyedAndCollected)
{
    MakeCaptures(FourScreens);
    struct FCase
    {
        const char* Name;
        // Builds the pool somewhere, then takes part of it away.
        std::function<void(UWorld* EditorWorld, const FString& InstanceID)> BuildAndBreak;
    };
    const auto PoolOf = [](const FString& InstanceID)
    { return FTalmeroSystemManagerTestAccess::FindCapturePool(InstanceID); };
    const auto RenderIn = [](UWorld* InWorld, const FString& InstanceID, int32 Index)
    {
        FTalmeroSystemManagerTestAccess::Lock();
        FTalmeroSystemManagerTestAccess::DirectSceneRender(InWorld, InstanceID, Index);
        FTalmeroSystemManagerTestAccess::Unlock();
    };
    const FCase Cases[] = {
        {"play world ended",
         [&](UWorld*, const FString& InstanceID)
         {
             UWorld* PlayWorld = UWorld::CreateWorld(EWorldType::PIE, true);
             RenderIn(PlayWorld, InstanceID, 0);
             ASSERT_EQ(CountPoolActors(PlayWorld), 1);
             PlayWorld->DestroyWorld();
         }},
        {"actor destroyed from outside",
         [&](UWorld* EditorWorld, const FString& InstanceID)
         {
             RenderIn(EditorWorld, InstanceID, 0);
             PoolOf(InstanceID)->PoolActor->Destroy();
         }},
        {"one component destroyed from outside",
         [&](UWorld* EditorWorld, const FString& InstanceID)
         {
             RenderIn(EditorWorld, InstanceID, 0);
             PoolOf(InstanceID)->CaptureComponents[1]->DestroyComponent(false);
         }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Case.BuildAndBreak(World, ID);
        // The engine frees what was destroyed before the plugin's next frame.
        CollectGarbage(RF_NoFlags, true);

        RenderPooled(1);
        FTalmeroSystemManager::FSceneCapturePool* Pool = PoolOf(ID);
        ASSERT_NE(Pool, nullptr);
        EXPECT_EQ(Pool->World.Get(), World);
        EXPECT_EQ(CountPoolActors(World), 1);
        ASSERT_EQ(Pool->CaptureComponents.Num(), 4);
        for (int32 Index = 0; Index < 4; ++Index)
        {
            ASSERT_TRUE(Pool->CaptureComponents[Index].IsValid());
            EXPECT_EQ(Pool->CaptureComponents[Index]->GetCaptureSceneCount(), Index == 1 ? 1 : 0);
        }
        // The clean-up's reset of a pool whose objects were collected touches nothing freed either.
        Pool->PoolActor->Destroy();
        CollectGarbage(RF_NoFlags, true);
        FTalmeroSystemManagerTestAccess::RemoveCapturePool(ID);
        EXPECT_EQ(CountPoolActors(World), 0);
    }
}
