// What becomes of an instance when its camera leaves: destroyed, its level reloaded, a play session started
// from its level and ended; the releases of the cleanup and the orphan sweep; engine start-up and exit.
#include "LifecycleSupport.h"

#include "Components/BoxComponent.h"
#include "Engine/PostProcessVolume.h"
#include "EngineUtils.h"
#include "Modules/ModuleManager.h"
#include "SysMgr_ViewExtension.h"

using namespace talmero::lifecycle;

// The orphan check is the manager's own; nothing in the plugin calls it, so a test reaches it from here.
class FTalmeroSystemManagerTestAccess
{
public:
    static void CheckAndCleanupOrphanedData() { FTalmeroSystemManager::Get().CheckAndCleanupOrphanedData(); }
};

namespace
{
class WorldLifecycleTest : public FLifecycleTest
{
protected:
    // A camera made, settled, rendered, destroyed and released once, so that what the first use creates for
    // good (settings object, materials, shaders, pipelines) is in the baseline.
    void WarmUp()
    {
        StoreSettings(TEXT("WarmUp"));
        AVRCamActor* Camera = PlaceCamera(EditorWorld, TEXT("WarmUp"));
        ASSERT_NE(Camera, nullptr);
        TickUntilSettled(Camera->GetVRCameraComponent());
        Tick();
        Camera->Destroy();
        Manager().CleanupUnconnectedInstances();
        CollectGarbage(RF_NoFlags, true);
        Baseline = FLiveCounts::Now();
    }

    static bool Released(const FLiveCounts& Before)
    {
        FlushRenderingCommands();
        CollectGarbage(RF_NoFlags, true);
        return FLiveCounts::Now() == Before;
    }
};
} // namespace

// Destroyed: the camera unregisters and its record stays with everything it built; the orphan sweep then
// removes the record, its GPU objects and its view extension, and the live counters are back where they were.
TEST_F(WorldLifecycleTest, ADestroyedCameraKeepsItsRecordUntilTheOrphanSweep)
{
    WarmUp();
    StoreSettings(TEXT("Doomed"));
    StoreSettings(TEXT("Kept"));
    AVRCamActor* Doomed = PlaceCamera(EditorWorld, TEXT("Doomed"));
    AVRCamActor* Kept = PlaceCamera(EditorWorld, TEXT("Kept"));
    ASSERT_TRUE(Doomed && Kept);
    TickUntilSettled(Doomed->GetVRCameraComponent());

    FLogCapture Log;
    Doomed->Destroy();
    EXPECT_TRUE(
        Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("VRCameraComponent OnUnregister: Doomed")));
    const FTalmeroInstanceData* Record = Manager().GetInstanceData(TEXT("Doomed"));
    ASSERT_NE(Record, nullptr);
    EXPECT_FALSE(Record->OwnerComponent.IsValid());
    EXPECT_NE(Record->ProcessedRenderTarget, nullptr);
    // Nothing renders it any more, and no tick touches what it left.
    for (int32 T = 0; T < 3; ++T)
        Tick();

    Manager().CleanupUnconnectedInstances();
    EXPECT_EQ(Manager().GetInstanceData(TEXT("Doomed")), nullptr);
    EXPECT_NE(Manager().GetInstanceData(TEXT("Kept")), nullptr);
    EXPECT_TRUE(
        Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("🗑️ 自动清理未连接实例: Doomed")));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                        TEXT("🗑️ 清理完成,移除了 1 个孤立实例")));
    const TArray<FString> Order = Log.Messages();
    const TArray<FString> Expected = {TEXT("全部 清理 for Doomed"), TEXT("  🔧 GPU资源清理 for Doomed"),
                                      TEXT("  ✓ GPU缓冲区已清理"), TEXT("  ✓ RenderTarget 已释放")};
    int32 At = 0;
    for (const FString& M : Order)
        if (At < Expected.Num() && M == Expected[At])
            ++At;
    EXPECT_EQ(At, Expected.Num()) << ToStd(Log.Dump());

    // The kept camera still renders; once it goes too, everything is back to the baseline.
    EXPECT_TRUE(Tick());
    Kept->Destroy();
    Manager().CleanupUnconnectedInstances();
    EXPECT_EQ(Manager().GetInstanceCount(), 0);
    EXPECT_TRUE(Released(Baseline)) << ::testing::PrintToString(FLiveCounts::Now()) << " vs "
                                    << ::testing::PrintToString(Baseline);
}

// The GPU release alone keeps the records: the captures stay with null targets, and the next LoadMode finds
// them and rebuilds. On an unknown ID it does nothing and says nothing; the sweep leaves a record that never
// finished a build.
TEST_F(WorldLifecycleTest, GPUReleaseKeepsTheRecordsForTheNextLoadMode)
{
    StoreSettings(TEXT("Gpu"));
    AVRCamActor* Camera = PlaceCamera(EditorWorld, TEXT("Gpu"));
    ASSERT_NE(Camera, nullptr);
    FLogCapture Log;
    Manager().CleanupGPUResources(TEXT("NoSuchCamera"));
    EXPECT_TRUE(Log.Lines().IsEmpty());

    Manager().CleanupGPUResources(TEXT("Gpu"));
    const FTalmeroInstanceData* Record = Manager().GetInstanceData(TEXT("Gpu"));
    ASSERT_NE(Record, nullptr);
    EXPECT_EQ(Record->ProcessedRenderTarget, nullptr);
    ASSERT_EQ(Record->CaveCaptures.Num(), 5);
    for (const FTalmeroCapture& Capture : Record->CaveCaptures)
    {
        EXPECT_EQ(Capture.RenderTarget, nullptr);
        EXPECT_EQ(Capture.PrecomputedUV, nullptr);
        EXPECT_FALSE(Capture.bGPUPrecomputed);
        EXPECT_FALSE(Capture.ViewState.IsAllocated());
    }
    EXPECT_TRUE(Record->bConfigDataLoaded);

    Manager().LoadMode(TEXT("Gpu"));
    Settle();
    EXPECT_TRUE(Log.HasMessage(TEXT("LoadMode: RenderTarget[0]无效，需要重建")));
    EXPECT_NE(Record->ProcessedRenderTarget, nullptr);
    for (const FTalmeroCapture& Capture : Record->CaveCaptures)
        EXPECT_TRUE(Capture.RenderTarget && Capture.bGPUPrecomputed);

    // A record whose component is gone but which never finished a build stays, and the sweep says nothing.
    Manager().RegisterComponent(TEXT("NeverBuilt"), nullptr);
    FLogCapture Sweep;
    Manager().CleanupUnconnectedInstances();
    EXPECT_NE(Manager().GetInstanceData(TEXT("NeverBuilt")), nullptr);
    EXPECT_NE(Manager().GetInstanceData(TEXT("Gpu")), nullptr);
    EXPECT_TRUE(Sweep.Lines().IsEmpty()) << ToStd(Sweep.Dump());
}

// A level reload: the world goes, the level comes back with the same camera ID, and the new component finds
// the record built, restores its settings and keeps every render target (LoadMode has nothing to rebuild).
TEST_F(WorldLifecycleTest, AReloadedLevelFindsItsCamerasRecordBuilt)
{
    StoreSettings(TEXT("Reloaded"));
    ASSERT_NE(PlaceCamera(EditorWorld, TEXT("Reloaded")), nullptr);
    Tick();
    const FTalmeroInstanceData* Record = Manager().GetInstanceData(TEXT("Reloaded"));
    ASSERT_NE(Record, nullptr);
    UTextureRenderTarget2D* Output = Record->ProcessedRenderTarget;
    UTextureRenderTarget2D* FirstCapture = Record->CaveCaptures[0].RenderTarget;

    EditorWorld->DestroyWorld();
    CollectGarbage(RF_NoFlags, true);
    EXPECT_FALSE(Record->OwnerComponent.IsValid());
    // The render targets are rooted: a garbage collection between the two levels keeps them.
    EXPECT_TRUE(IsValid(Output));

    FLogCapture Log;
    EditorWorld = UWorld::CreateWorld(EWorldType::Editor, true, FName(TEXT("LifecycleRoom")));
    AVRCamActor* Camera = PlaceCamera(EditorWorld, TEXT("Reloaded"));
    ASSERT_NE(Camera, nullptr);
    EXPECT_EQ(Manager().GetInstanceData(TEXT("Reloaded")), Record);
    EXPECT_EQ(Record->OwnerComponent.Get(), Camera->GetVRCameraComponent());
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("注册！_存在数据：Reloaded")));
    EXPECT_TRUE(Log.HasMessage(TEXT("LoadMode: 所有资源完整，跳过重建 for Reloaded")));
    EXPECT_EQ(Record->ProcessedRenderTarget, Output);
    EXPECT_EQ(Record->CaveCaptures[0].RenderTarget, FirstCapture);
    EXPECT_EQ(Camera->GetVRCameraComponent()->PostProcessSettings.ColorGain, FVector4(1, 1, 1, 1));
    EXPECT_TRUE(Tick());
}

// Play in editor: the play world's copy of the camera (same ID) takes the record over and renders from the
// play world while the editor world waits; when play ends the copy goes, the editor's camera takes its record
// back on its next check, and one record with the same render targets served all along.
TEST_F(WorldLifecycleTest, PlayInEditorHandsTheRecordToThePlayCopyAndBack)
{
    WarmUp();
    StoreSettings(TEXT("Player"));
    AVRCamActor* EditorCamera = PlaceCamera(EditorWorld, TEXT("Player"), FVector(10, 20, 150));
    ASSERT_NE(EditorCamera, nullptr);
    APostProcessVolume* Volume = EditorWorld->SpawnActor<APostProcessVolume>();
    Volume->bEnabled = false;
    UVRCameraComponent* EditorComponent = EditorCamera->GetVRCameraComponent();
    TickUntilSettled(EditorComponent);
    FTalmeroInstanceData* Record = Manager().GetInstanceData(TEXT("Player"));
    UTextureRenderTarget2D* Output = Record->ProcessedRenderTarget;

    FLogCapture Log;
    UWorld* PlayWorld = GEditor->PlayInEditor(EditorWorld);
    ASSERT_NE(PlayWorld, nullptr);
    Settle();
    EXPECT_EQ(PlayWorld->WorldType, EWorldType::PIE);
    EXPECT_TRUE(PlayWorld->HasBegunPlay());
    EXPECT_EQ(ToStd(PlayWorld->GetOutermost()->GetName()).find("UEDPIE_0_"),
              ToStd(PlayWorld->GetOutermost()->GetName()).rfind('/') + 1);
    // The level's actors were copied with their state.
    AVRCamActor* PlayCamera = nullptr;
    int32 Volumes = 0;
    for (TActorIterator<AActor> It(PlayWorld); It; ++It)
    {
        if (AVRCamActor* C = Cast<AVRCamActor>(*It))
            PlayCamera = C;
        if (const APostProcessVolume* V = Cast<APostProcessVolume>(*It))
            Volumes += !V->bEnabled;
    }
    ASSERT_NE(PlayCamera, nullptr);
    EXPECT_EQ(Volumes, 1);
    UVRCameraComponent* PlayComponent = PlayCamera->GetVRCameraComponent();
    ASSERT_NE(PlayComponent, nullptr);
    EXPECT_NE(PlayComponent, EditorComponent);
    EXPECT_EQ(PlayComponent->InstanceID, TEXT("Player"));
    EXPECT_EQ(PlayCamera->GetActorLocation(), FVector(10, 20, 150));
    EXPECT_EQ(PlayCamera->GetActorGuid(), EditorCamera->GetActorGuid());
    EXPECT_EQ(Record->OwnerComponent.Get(), PlayComponent);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("注册！_存在数据：Player")));

    // Play renders from the play world; the editor's camera does not tick meanwhile.
    const int32 EditorTicks = EditorComponent->GetStabilizationFrameCount();
    for (int32 T = 0; T < 12; ++T)
        Tick();
    EXPECT_EQ(Record->OwnerComponent.Get(), PlayComponent);
    EXPECT_EQ(Log.Count(TEXT("🔧 检测到引用断开，重新注册: Player")), 0);
    EXPECT_EQ(EditorComponent->GetStabilizationFrameCount(), EditorTicks);

    const TWeakObjectPtr<UWorld> WeakPlayWorld(PlayWorld);
    GEditor->EndPlayMap();
    // Ended, destroyed and collected.
    EXPECT_FALSE(WeakPlayWorld.IsValid());
    EXPECT_EQ(WeakPlayWorld.Get(), nullptr);
    EXPECT_EQ(GEditor->PlayWorld, nullptr);
    EXPECT_FALSE(Record->OwnerComponent.IsValid());
    Tick();
    EXPECT_EQ(Record->OwnerComponent.Get(), EditorComponent);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("🔧 检测到引用断开，重新注册: Player")));
    EXPECT_EQ(Record->ProcessedRenderTarget, Output);
    EXPECT_EQ(Manager().GetInstanceCount(), 1);

    EditorCamera->Destroy();
    Volume->Destroy();
    Manager().CleanupUnconnectedInstances();
    EXPECT_TRUE(Released(Baseline)) << ::testing::PrintToString(FLiveCounts::Now()) << " vs "
                                    << ::testing::PrintToString(Baseline);
}

// The package import's release: pool and GPU resources go, the record and its view extension stay.
TEST_F(WorldLifecycleTest, ReleaseBeforeAnImportKeepsTheRecordAndItsExtension)
{
    StoreSettings(TEXT("Importer"), [](FVRCameraConfig&) {});
    AVRCamActor* Camera = PlaceCamera(EditorWorld, TEXT("Importer"));
    ASSERT_NE(Camera, nullptr);
    Manager().SetCaptureType(TEXT("Importer"), 1);
    TickUntilSettled(Camera->GetVRCameraComponent());
    Tick();
    TSharedPtr<FTalmeroViewExtension> Extension = Manager().GetOrCreateViewExtension(TEXT("Importer"));
    ASSERT_TRUE(Extension.IsValid());
    // The frames handed the output over to the extension.
    ASSERT_NE(Extension->GetProcessedTextureRHI(), nullptr);
    int32 PoolActors = 0;
    for (TActorIterator<AActor> It(EditorWorld); It; ++It)
        PoolActors += It->HasAnyFlags(RF_Transient);
    EXPECT_EQ(PoolActors, 1);

    Manager().CleanupCaveComponentsX(TEXT("Importer"));
    const FTalmeroInstanceData* Record = Manager().GetInstanceData(TEXT("Importer"));
    ASSERT_NE(Record, nullptr);
    EXPECT_EQ(Record->ProcessedRenderTarget, nullptr);
    PoolActors = 0;
    for (TActorIterator<AActor> It(EditorWorld); It; ++It)
        PoolActors += It->HasAnyFlags(RF_Transient);
    EXPECT_EQ(PoolActors, 0);
    // The same extension stays, no longer holding the released output's texture.
    EXPECT_EQ(Manager().GetOrCreateViewExtension(TEXT("Importer")), Extension);
    EXPECT_EQ(Extension->GetProcessedTextureRHI(), nullptr);

    // The full cleanup takes the extension away with the record.
    const TWeakPtr<FTalmeroViewExtension> Weak(Extension);
    Extension.Reset();
    Manager().CleanupCaveComponents(TEXT("Importer"));
    EXPECT_EQ(Manager().GetInstanceData(TEXT("Importer")), nullptr);
    EXPECT_FALSE(Weak.IsValid());
}

// A camera of a game world averages four jittered samples per screen. Its GPU release lets go of the
// accumulation targets too, and every release is complete when the call returns: a garbage collection
// afterwards finds nothing more, and once the camera and its world are gone the sweep leaves the live
// counters where they were before the camera came.
TEST_F(WorldLifecycleTest, TheReleasesOfAnAccumulatingCameraAreCompleteWhenTheyReturn)
{
    const auto Round = [this](const FString& ID, bool bCheckBaseline)
    {
        StoreSettings(ID, [](FVRCameraConfig& C) { C.AccumulationSampleCount = 4; });
        UWorld* World = UWorld::CreateWorld(EWorldType::Game, true);
        ASSERT_NE(World, nullptr);
        AVRCamActor* Camera = PlaceCamera(World, ID);
        ASSERT_NE(Camera, nullptr);
        TickUntilSettled(Camera->GetVRCameraComponent());
        ASSERT_TRUE(Tick());
        const FTalmeroInstanceData* Record = Manager().GetInstanceData(ID);
        ASSERT_NE(Record, nullptr);
        ASSERT_EQ(Record->CaveCaptures.Num(), 5);
        for (const FTalmeroCapture& Capture : Record->CaveCaptures)
            ASSERT_TRUE(Capture.AccumulationTargets[0] && Capture.AccumulationTargets[1]);

        Manager().CleanupGPUResources(ID);
        for (const FTalmeroCapture& Capture : Record->CaveCaptures)
        {
            EXPECT_EQ(Capture.AccumulationTargets[0], nullptr);
            EXPECT_EQ(Capture.AccumulationTargets[1], nullptr);
        }
        const FLiveCounts Returned = FLiveCounts::Now();
        CollectGarbage(RF_NoFlags, true);
        EXPECT_EQ(FLiveCounts::Now(), Returned);

        World->DestroyWorld();
        Manager().CleanupUnconnectedInstances();
        EXPECT_EQ(Manager().GetInstanceData(ID), nullptr);
        if (bCheckBaseline)
        {
            EXPECT_EQ(FLiveCounts::Now(), Baseline);
        }
    };
    // The first round makes what the accumulation path keeps for good (shaders, pipelines).
    Round(TEXT("FirstAccumulator"), false);
    CollectGarbage(RF_NoFlags, true);
    Baseline = FLiveCounts::Now();
    Round(TEXT("Accumulator"), true);
}

// The orphan check sweeps only when some record has lost its component, and the sweep then removes only
// the records that finished a build.
TEST_F(WorldLifecycleTest, TheOrphanCheckSweepsTheRecordsWhoseCameraIsGone)
{
    StoreSettings(TEXT("Staying"));
    StoreSettings(TEXT("Leaving"));
    AVRCamActor* Staying = PlaceCamera(EditorWorld, TEXT("Staying"));
    AVRCamActor* Leaving = PlaceCamera(EditorWorld, TEXT("Leaving"));
    ASSERT_TRUE(Staying && Leaving);
    {
        FLogCapture Log;
        FTalmeroSystemManagerTestAccess::CheckAndCleanupOrphanedData();
        EXPECT_EQ(Manager().GetInstanceCount(), 2);
        EXPECT_TRUE(Log.Lines().IsEmpty()) << ToStd(Log.Dump());
    }

    Manager().RegisterComponent(TEXT("NeverBuilt"), nullptr);
    Leaving->Destroy();
    FLogCapture Log;
    FTalmeroSystemManagerTestAccess::CheckAndCleanupOrphanedData();
    EXPECT_EQ(Manager().GetInstanceData(TEXT("Leaving")), nullptr);
    EXPECT_NE(Manager().GetInstanceData(TEXT("Staying")), nullptr);
    EXPECT_NE(Manager().GetInstanceData(TEXT("NeverBuilt")), nullptr);
    EXPECT_TRUE(
        Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("🗑️ 自动清理未连接实例: Leaving")));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                        TEXT("🗑️ 清理完成,移除了 1 个孤立实例")));
    EXPECT_TRUE(Tick());
}

// Engine start-up loads the modules made known so far and announces the end of engine init once; exit shuts
// them down, the last loaded first.
class FRecordingModule : public IModuleInterface
{
public:
    static inline TArray<FString> Events;
    explicit FRecordingModule(const TCHAR* InName) : Name(InName) {}
    void StartupModule() override { Events.Add(Name + TEXT(" start")); }
    void ShutdownModule() override { Events.Add(Name + TEXT(" stop")); }
    FString Name;
};

TEST(EngineStartupTest, InitLoadsTheKnownModulesAndBroadcastsOnceExitShutsThemDown)
{
    FModuleManager::RegisterModule(
        TEXT("LifecycleFirst"),
        [] { return static_cast<IModuleInterface*>(new FRecordingModule(TEXT("first"))); });
    FModuleManager::RegisterModule(
        TEXT("LifecycleSecond"),
        [] { return static_cast<IModuleInterface*>(new FRecordingModule(TEXT("second"))); });
    FRecordingModule::Events.Empty();
    int32 Broadcasts = 0;
    const FDelegateHandle Handle = FCoreDelegates::OnPostEngineInit.AddLambda(
        [&Broadcasts]
        {
            ++Broadcasts;
            FRecordingModule::Events.Add(TEXT("post init"));
        });

    FEngineLoop Loop;
    Loop.Init();
    EXPECT_TRUE(Loop.IsEngineInitialized());
    EXPECT_TRUE(FModuleManager::Get().IsModuleLoaded(TEXT("LifecycleFirst")));
    EXPECT_TRUE(FModuleManager::Get().IsModuleLoaded(TEXT("LifecycleSecond")));
    ASSERT_GE(FRecordingModule::Events.Num(), 3);
    EXPECT_EQ(FRecordingModule::Events.Last(), TEXT("post init"));
    Loop.Init();
    EXPECT_EQ(Broadcasts, 1);

    // Loaded in this order, shut down in the other.
    const TArray<FName> Loaded = FModuleManager::Get().GetLoadedModuleNames();
    const int32 First = Loaded.Find(FName(TEXT("LifecycleFirst")));
    const int32 Second = Loaded.Find(FName(TEXT("LifecycleSecond")));
    FRecordingModule::Events.Empty();
    Loop.Exit();
    EXPECT_FALSE(Loop.IsEngineInitialized());
    EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(TEXT("LifecycleFirst")));
    EXPECT_TRUE(FModuleManager::Get().GetLoadedModuleNames().IsEmpty());
    const int32 FirstStop = FRecordingModule::Events.Find(FString(TEXT("first stop")));
    const int32 SecondStop = FRecordingModule::Events.Find(FString(TEXT("second stop")));
    ASSERT_NE(FirstStop, INDEX_NONE);
    ASSERT_NE(SecondStop, INDEX_NONE);
    EXPECT_EQ(FirstStop<SecondStop, First> Second);

    // A second start-up loads again but announces nothing more.
    Loop.Init();
    EXPECT_TRUE(FModuleManager::Get().IsModuleLoaded(TEXT("LifecycleFirst")));
    EXPECT_EQ(Broadcasts, 1);
    Loop.Exit();
    FCoreDelegates::OnPostEngineInit.Remove(Handle);
}
