// The camera component in a world: registration with the restore of its saved settings and the first build,
// the settling period, the capture-rate limit, the repair of a lost registration, the deferred save and the
// default post-process mask of a new camera.
#include "LifecycleSupport.h"

#include "Engine/PostProcessVolume.h"
#include "Engine/TextureRenderTarget2D.h"

#include <functional>
#include <regex>
#include <utility>
#include <string>

using namespace talmero::lifecycle;

namespace
{
class CameraLifecycleTest : public FLifecycleTest
{
};

// An actor class as a blueprint would make it.
class ABlueprintCameraHolder : public AActor
{
    DECLARE_HOST_CLASS(ABlueprintCameraHolder, AActor, "Tests", "",
                       CLASS_Native | CLASS_CompiledFromBlueprint)
public:
    using AActor::AActor;
};

// A camera actor class of a project, derived from the plugin's under a name of its own.
class ACaveRigCamera : public AVRCamActor
{
    DECLARE_HOST_CLASS(ACaveRigCamera, AVRCamActor, "Tests", "", CLASS_Native)
public:
    using AVRCamActor::AVRCamActor;
};

// A camera whose world lookup, when armed, saves its settings once: the restore of a camera with nothing
// stored looks the world up part-way, so this is a save reached while the restore runs.
class UWorldLookupSavingCamera : public UVRCameraComponent
{
    DECLARE_HOST_CLASS(UWorldLookupSavingCamera, UVRCameraComponent, "Tests", "", CLASS_Native)
public:
    using UVRCameraComponent::UVRCameraComponent;
    UWorld* GetWorld() const override
    {
        if (bSaveOnWorldLookup)
        {
            bSaveOnWorldLookup = false;
            ++SavesDuringLookup;
            const_cast<UWorldLookupSavingCamera*>(this)->SaveConfigToSerialized();
        }
        return Super::GetWorld();
    }
    mutable bool bSaveOnWorldLookup = false;
    mutable int32 SavesDuringLookup = 0;
};

FTalmeroInstanceData* RecordOf(const UVRCameraComponent* Component)
{
    return Manager().GetInstanceData(Component->InstanceID);
}

FString Address(const void* Pointer)
{
    return FString::Printf(TEXT("%p"), Pointer);
}

// The lines of the data comparison dump, in order.
TArray<FString> DumpLines(const FLogCapture& Log)
{
    TArray<FString> Out;
    for (const FLogLine& L : Log.Lines())
        if (L.Category == TEXT("LogTemp") && L.Verbosity == ELogVerbosity::Error &&
            L.Message.StartsWith(TEXT("📊")))
            Out.Add(L.Message);
    return Out;
}

// Whether Block appears in Lines as consecutive lines.
bool HasBlock(const TArray<FString>& Lines, const TArray<FString>& Block)
{
    for (int32 Start = 0; Start + Block.Num() <= Lines.Num(); ++Start)
    {
        int32 I = 0;
        while (I < Block.Num() && Lines[Start + I] == Block[I])
            ++I;
        if (I == Block.Num())
            return true;
    }
    return false;
}

std::string Joined(const TArray<FString>& Lines)
{
    std::string Out;
    for (const FString& L : Lines)
        Out += ToStd(L) + "\n";
    return Out;
}
} // namespace

// A camera whose settings were saved by an earlier run: it registers, gets them back (clamped where the
// setters clamp), loads its data set, builds every screen of its output, lifts its blackout and saves.
TEST_F(CameraLifecycleTest, RegistrationRestoresTheSavedSettingsAndBuildsTheOutput)
{
    StoreSettings(TEXT("SavedCamera"),
                  [](FVRCameraConfig& C)
                  {
                      C.ExposureValue = 2.5f;
                      C.CameraFOV = 200.0f;
                      C.TargetCaptureFPS = 200;
                      C.EdgeThickness = 0.5f;
                      C.AccumulationSampleCount = 40;
                      C.PostProcessOverrideMask = 0x12345678u;
                      C.DepthNearMeters = 5.0f;
                      C.DepthFarMeters = 1.0f;
                  });
    FLogCapture Log;
    AVRCamActor* Camera = PlaceCamera(EditorWorld, TEXT("SavedCamera"));
    ASSERT_NE(Camera, nullptr);
    UVRCameraComponent* Component = Camera->GetVRCameraComponent();
    ASSERT_NE(Component, nullptr);
    EXPECT_EQ(Component->GetComponentMode(), UVRCameraComponent::EComponentMode::ActorMode);

    const FTalmeroInstanceData* Record = RecordOf(Component);
    ASSERT_NE(Record, nullptr);
    EXPECT_EQ(Record->OwnerComponent.Get(), Component);
    EXPECT_TRUE(Record->bInitialized);
    EXPECT_TRUE(Record->bConfigDataLoaded);
    EXPECT_EQ(Record->UserName, TEXT("LifeCave"));
    EXPECT_FLOAT_EQ(Record->ExposureValue, 2.5f);
    EXPECT_EQ(Record->TargetCaptureFPS, 120);
    EXPECT_FLOAT_EQ(Record->EdgeThickness, 0.02f);
    EXPECT_EQ(Record->AccumulationSampleCount, 16);
    EXPECT_EQ(Record->PostProcessOverrideMask, 0x12345678u);
    EXPECT_FLOAT_EQ(Record->DepthNearMeters, 5.0f);
    EXPECT_NEAR(Record->DepthFarMeters, 5.01f, 1e-5f);
    // The data set's camera field of view replaces the restored one when the data set loads.
    ASSERT_NE(Record->ProcessedRenderTarget, nullptr);
    ASSERT_EQ(Record->CaveCaptures.Num(), 5);
    for (const FTalmeroCapture& Capture : Record->CaveCaptures)
    {
        EXPECT_TRUE(Capture.bIsActive);
        EXPECT_NE(Capture.RenderTarget, nullptr);
        EXPECT_TRUE(Capture.bGPUPrecomputed);
    }
    EXPECT_EQ(Component->PostProcessSettings.ColorGain, FVector4(1, 1, 1, 1));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("注册！_初始化：SavedCamera")));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("从项目设置恢复配置: SavedCamera")));
    EXPECT_FALSE(Log.HasSubstring(TEXT("新建相机默认后处理开关")));

    // The first build scheduled a save: on disk one tick later, in the effective form of the mask.
    Tick();
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("💾 延迟保存配置: SavedCamera")));
    EXPECT_EQ(FVRConfigManager::LoadConfig(TEXT("SavedCamera")).PostProcessOverrideMask,
              FTalmeroSystemManager::NormalizePostProcessOverrideMask(0x12345678u));
}

// The deferred save reaches the component's own writer: a change made through the manager is in the project's
// settings file one tick later, not before, and the level holding the camera is marked as modified.
TEST_F(CameraLifecycleTest, AChangeThroughTheManagerIsOnDiskOneTickLater)
{
    StoreSettings(TEXT("DiskCamera"));
    AVRCamActor* Camera = PlaceCamera(EditorWorld, TEXT("DiskCamera"));
    ASSERT_NE(Camera, nullptr);
    Tick();
    UPackage* Level = EditorWorld->GetOutermost();
    Level->SetDirtyFlag(false);
    const int32 Modified = Camera->GetVRCameraComponent()->GetModifyCount();

    FLogCapture Log;
    Manager().SetExposureValue(TEXT("DiskCamera"), 3.25f);
    Manager().SaveConfigDeferred(TEXT("DiskCamera"));
    EXPECT_EQ(SettingsFileText(Project).find("ExposureValue=3.25"), std::string::npos);
    EXPECT_FALSE(Level->IsDirty());
    EXPECT_EQ(Log.Count(TEXT("保存配置到项目设置: DiskCamera")), 0);

    Tick();
    EXPECT_NE(SettingsFileText(Project).find("ExposureValue=3.25"), std::string::npos)
        << SettingsFileText(Project);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("保存配置到项目设置: DiskCamera")))
        << ToStd(Log.Dump());
    EXPECT_TRUE(Level->IsDirty());
    EXPECT_EQ(Camera->GetVRCameraComponent()->GetModifyCount(), Modified + 1);

    // Outside the editor the save still writes, but marks nothing.
    UEditorEngine* Editor = GEditor;
    GEditor = nullptr;
    Level->SetDirtyFlag(false);
    Manager().SetExposureValue(TEXT("DiskCamera"), 4.5f);
    Manager().SaveConfigDeferred(TEXT("DiskCamera"));
    Tick();
    GEditor = Editor;
    EXPECT_NE(SettingsFileText(Project).find("ExposureValue=4.5"), std::string::npos);
    EXPECT_FALSE(Level->IsDirty());
}

// Saved values out of range come back clamped. No data set is loaded here, so nothing replaces the restored
// field of view afterwards.
TEST_F(CameraLifecycleTest, TheRestoreClampsSavedValuesIntoTheirRanges)
{
    struct FCase
    {
        const char* Name;
        std::function<void(FVRCameraConfig&)> Store;
        std::function<double(const FTalmeroInstanceData&)> Read;
        double Expected;
    };
    const auto FOV = [](const FTalmeroInstanceData& R) { return double(R.CameraFOV); };
    const FCase Cases[] = {
        {"field of view above 170", [](FVRCameraConfig& C) { C.CameraFOV = 200.0f; }, FOV, 170.0},
        {"field of view below 5", [](FVRCameraConfig& C) { C.CameraFOV = 1.0f; }, FOV, 5.0},
        {"field of view in range", [](FVRCameraConfig& C) { C.CameraFOV = 90.0f; }, FOV, 90.0},
        {"negative capture rate", [](FVRCameraConfig& C) { C.TargetCaptureFPS = -3; },
         [](const FTalmeroInstanceData& R) { return double(R.TargetCaptureFPS); }, 0.0},
        {"edge thickness 0", [](FVRCameraConfig& C) { C.EdgeThickness = 0.0f; },
         [](const FTalmeroInstanceData& R) { return double(R.EdgeThickness); }, 0.001},
        {"exposure 0", [](FVRCameraConfig& C) { C.ExposureValue = 0.0f; },
         [](const FTalmeroInstanceData& R) { return double(R.ExposureValue); }, 0.1},
        {"exposure 50", [](FVRCameraConfig& C) { C.ExposureValue = 50.0f; },
         [](const FTalmeroInstanceData& R) { return double(R.ExposureValue); }, 10.0},
        {"no samples", [](FVRCameraConfig& C) { C.AccumulationSampleCount = 0; },
         [](const FTalmeroInstanceData& R) { return double(R.AccumulationSampleCount); }, 1.0},
    };
    const FString ID = TEXT("Clamped");
    UVRCameraComponent* Camera = NewObject<UVRCameraComponent>(GetTransientPackage());
    Camera->InstanceID = ID;
    Manager().RegisterComponent(ID, Camera);
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        FVRCameraConfig Config;
        C.Store(Config);
        FVRConfigManager::SaveConfig(ID, Config);
        Camera->RestoreConfigFromSerialized();
        const FTalmeroInstanceData* Record = Manager().GetInstanceData(ID);
        ASSERT_NE(Record, nullptr);
        EXPECT_NEAR(C.Read(*Record), C.Expected, 1e-6);
    }
    Camera->ConditionalBeginDestroy();
}

// A save reached while the restore runs writes nothing (it would store the record as it was before the
// restore); once the restore is over, the save writes and says so.
TEST_F(CameraLifecycleTest, ASaveDuringTheRestoreWritesNothing)
{
    const FString ID = TEXT("Reentered");
    UWorldLookupSavingCamera* Camera = NewObject<UWorldLookupSavingCamera>(GetTransientPackage());
    ASSERT_NE(Camera, nullptr);
    Camera->InstanceID = ID;
    Manager().RegisterComponent(ID, Camera);
    // The settings object outlives a test: what an earlier run in this process stored goes first.
    FVRConfigManager::RemoveConfig(ID);
    ASSERT_FALSE(FVRConfigManager::HasConfig(ID));

    FLogCapture Log;
    Camera->bSaveOnWorldLookup = true;
    Camera->RestoreConfigFromSerialized();
    // The save was really reached part-way through the restore.
    ASSERT_EQ(Camera->SavesDuringLookup, 1);
    EXPECT_FALSE(FVRConfigManager::HasConfig(ID));
    EXPECT_EQ(Log.Count(TEXT("保存配置到项目设置: Reentered")), 0);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("从项目设置恢复配置: Reentered")));

    Manager().SetExposureValue(ID, 2.0f);
    Camera->SaveConfigToSerialized();
    EXPECT_TRUE(FVRConfigManager::HasConfig(ID));
    EXPECT_FLOAT_EQ(FVRConfigManager::LoadConfig(ID).ExposureValue, 2.0f);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("保存配置到项目设置: Reentered")));
    Camera->ConditionalBeginDestroy();
}

// Ticks 1 to 9 after registration never take the record back, even when it points at another component;
// tick 10 does, logs the repair, rebuilds what is missing and starts a new settling period.
TEST_F(CameraLifecycleTest, SettlingLastsTenTicksBeforeTheRegistrationCheck)
{
    StoreSettings(TEXT("Settler"));
    AVRCamActor* Camera = PlaceCamera(EditorWorld, TEXT("Settler"));
    ASSERT_NE(Camera, nullptr);
    UVRCameraComponent* Component = Camera->GetVRCameraComponent();
    // Another component claims the ID (a copy of the camera, say).
    UVRCameraComponent* Other = NewObject<UVRCameraComponent>(GetTransientPackage());
    Other->InstanceID = TEXT("Settler");
    Manager().RegisterComponent(TEXT("Settler"), Other);

    FLogCapture Log;
    for (int32 T = 1; T <= 9; ++T)
    {
        Tick();
        EXPECT_TRUE(Component->IsStabilizing()) << "tick " << T;
        EXPECT_EQ(Component->GetStabilizationFrameCount(), T);
        EXPECT_EQ(RecordOf(Component)->OwnerComponent.Get(), Other) << "tick " << T;
    }
    EXPECT_EQ(Log.Count(TEXT("🔧 检测到引用断开，重新注册: Settler")), 0);

    Tick();
    EXPECT_EQ(RecordOf(Component)->OwnerComponent.Get(), Component);
    EXPECT_TRUE(
        Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("✅ 组件 Settler 稳定期结束，开始正常监测")));
    EXPECT_TRUE(
        Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("🔧 检测到引用断开，重新注册: Settler")));
    EXPECT_TRUE(Log.HasMessage(TEXT("LoadMode for Settler")));
    EXPECT_TRUE(Component->IsStabilizing());
    EXPECT_EQ(Component->GetStabilizationFrameCount(), 0);

    // With its record its own again, a settled camera checks every tick and finds nothing to repair.
    EXPECT_EQ(TickUntilSettled(Component), 10);
    const int32 Repairs = Log.Count(TEXT("🔧 检测到引用断开，重新注册: Settler"));
    for (int32 T = 0; T < 5; ++T)
        Tick();
    EXPECT_EQ(Log.Count(TEXT("🔧 检测到引用断开，重新注册: Settler")), Repairs);
    Other->ConditionalBeginDestroy();
}

// Renders of two ticks 10 ms apart, by where the engine runs, the camera's editor limit and its capture rate.
TEST_F(CameraLifecycleTest, TheCaptureRateLimitFollowsTheEditorLimit)
{
    struct FCase
    {
        const char* Name;
        bool bEditor;
        bool bEditorLimit;
        int32 StoredRate;
        double Gap;
        bool bSecondRenders;
    };
    const FCase Cases[] = {
        {"editor limit on, no rate: 25 per second", true, true, 0, 0.010, false},
        {"editor limit on, no rate, 35 ms later: still within a 25th of a second", true, true, 0, 0.035,
         false},
        {"editor limit on, no rate, 41 ms later", true, true, 0, 0.041, true},
        {"editor limit off, no rate: unlimited", true, false, 0, 0.010, true},
        {"editor limit on, 200 stored (120 restored): 25", true, true, 200, 0.010, false},
        {"editor limit on, 200 stored, 35 ms later", true, true, 200, 0.035, false},
        {"editor limit on, 10 per second stays 10", true, true, 10, 0.050, false},
        {"editor limit off, 30 per second", true, false, 30, 0.010, false},
        {"editor limit off, 30 per second, 34 ms later", true, false, 30, 0.034, true},
        {"game, limit on, no rate: unlimited", false, true, 0, 0.010, true},
        {"game, 30 per second", false, true, 30, 0.010, false},
    };
    int32 Index = 0;
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        const FString ID = FString::Printf(TEXT("Rate%d"), Index++);
        StoreSettings(ID,
                      [&C](FVRCameraConfig& Config)
                      {
                          Config.IfResLim = C.bEditorLimit;
                          Config.TargetCaptureFPS = C.StoredRate;
                      });
        GIsEditor = C.bEditor;
        UWorld* World = UWorld::CreateWorld(C.bEditor ? EWorldType::Editor : EWorldType::Game, true);
        AVRCamActor* Camera = PlaceCamera(World, ID);
        ASSERT_NE(Camera, nullptr);
        // Past the first renders of a new camera, the limit's clock is running.
        TickUntilSettled(Camera->GetVRCameraComponent());
        EXPECT_TRUE(Tick(1.0));
        EXPECT_EQ(Tick(C.Gap), C.bSecondRenders);
        World->DestroyWorld();
        Manager().CleanupCaveComponents(ID);
        GIsEditor = true;
    }
}

// Without a saved configuration the camera gets the defaults, with DisableDynamicGI switched on unless an
// enabled post-process volume of the level already decides the dynamic lighting.
TEST_F(CameraLifecycleTest, ANewCamerasPostProcessMaskDependsOnTheLevelsVolumes)
{
    struct FCase
    {
        const char* Name;
        bool bVolume;
        bool bEnabled;
        bool bOverridesGI;
        uint32 Expected;
    };
    const FCase Cases[] = {
        {"no volume", false, false, false, 0x8001C193u},
        {"enabled volume setting the GI method", true, true, true, 0x8000C193u},
        {"disabled volume setting the GI method", true, false, true, 0x8001C193u},
        {"enabled volume setting bloom only", true, true, false, 0x8001C193u},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        UWorld* World = UWorld::CreateWorld(EWorldType::Editor, true);
        if (C.bVolume)
        {
            APostProcessVolume* Volume = World->SpawnActor<APostProcessVolume>();
            ASSERT_NE(Volume, nullptr);
            Volume->bEnabled = C.bEnabled;
            Volume->Settings.bOverride_BloomIntensity = true;
            Volume->Settings.bOverride_DynamicGlobalIlluminationMethod = C.bOverridesGI;
        }
        FLogCapture Log;
        AVRCamActor* Camera = PlaceCamera(World);
        ASSERT_NE(Camera, nullptr);
        const FString ID = Camera->GetVRCameraComponent()->InstanceID;
        EXPECT_TRUE(std::regex_match(ToStd(ID), std::regex("[0-9A-F]{32}")));
        EXPECT_EQ(Manager().GetInstanceData(ID)->PostProcessOverrideMask, C.Expected);
        EXPECT_TRUE(
            Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                    FString::Printf(TEXT("新建相机默认后处理开关: %s, DisableDynamicGI=%s"), *ID,
                                    (C.Expected & 0x10000u) ? TEXT("默认勾选") : TEXT("默认不勾选"))));
        // No data set named: nothing is loaded, the output stays black.
        EXPECT_FALSE(Manager().GetInstanceData(ID)->bConfigDataLoaded);
        EXPECT_EQ(Camera->GetVRCameraComponent()->PostProcessSettings.ColorGain, FVector4(0, 0, 0, 1));
        World->DestroyWorld();
        Manager().CleanupCaveComponents(ID);
    }
}

// Two cameras in one world keep separate records, render targets and outputs, each composed on its ticks.
TEST_F(CameraLifecycleTest, TwoCamerasKeepSeparateRecordsAndOutputs)
{
    StoreSettings(TEXT("Left"), {}, 1);
    StoreSettings(TEXT("Right"), {}, 2);
    AVRCamActor* Left = PlaceCamera(EditorWorld, TEXT("Left"), FVector(0, -300, 150));
    AVRCamActor* Right = PlaceCamera(EditorWorld, TEXT("Right"), FVector(0, 300, 150));
    ASSERT_NE(Left, nullptr);
    ASSERT_NE(Right, nullptr);
    const FTalmeroInstanceData* L = Manager().GetInstanceData(TEXT("Left"));
    const FTalmeroInstanceData* R = Manager().GetInstanceData(TEXT("Right"));
    ASSERT_TRUE(L && R);
    EXPECT_NE(L, R);
    EXPECT_EQ(L->OwnerComponent.Get(), Left->GetVRCameraComponent());
    EXPECT_EQ(R->OwnerComponent.Get(), Right->GetVRCameraComponent());
    ASSERT_TRUE(L->ProcessedRenderTarget && R->ProcessedRenderTarget);
    EXPECT_NE(L->ProcessedRenderTarget, R->ProcessedRenderTarget);
    // Output 2 needs the front wall only.
    int32 LeftActive = 0, RightActive = 0;
    for (int32 I = 0; I < 5; ++I)
    {
        LeftActive += L->CaveCaptures[I].bIsActive && L->CaveCaptures[I].RenderTarget;
        RightActive += R->CaveCaptures[I].bIsActive && R->CaveCaptures[I].RenderTarget;
        if (L->CaveCaptures[I].RenderTarget && R->CaveCaptures[I].RenderTarget)
        {
            EXPECT_NE(L->CaveCaptures[I].RenderTarget, R->CaveCaptures[I].RenderTarget);
        }
    }
    EXPECT_EQ(LeftActive, 5);
    EXPECT_EQ(RightActive, 1);

    // Both compose on their ticks: a marker put into each output is painted over by the next frame.
    const FLinearColor Marker(1, 0, 1, 1);
    FillTarget(L->ProcessedRenderTarget, Marker);
    FillTarget(R->ProcessedRenderTarget, Marker);
    const int32 LeftPixels = L->ProcessedRenderTarget->SizeX * L->ProcessedRenderTarget->SizeY;
    const int32 RightPixels = R->ProcessedRenderTarget->SizeX * R->ProcessedRenderTarget->SizeY;
    ASSERT_EQ(CountPixels(L->ProcessedRenderTarget, Marker), LeftPixels);
    Tick();
    EXPECT_LT(CountPixels(L->ProcessedRenderTarget, Marker), LeftPixels / 2);
    EXPECT_LT(CountPixels(R->ProcessedRenderTarget, Marker), RightPixels / 2);
}

// Where the component sits decides its mode, worked out once and kept.
TEST_F(CameraLifecycleTest, TheComponentModeFollowsWhereTheComponentSits)
{
    struct FCase
    {
        const char* Name;
        std::function<UVRCameraComponent*()> Make;
        UVRCameraComponent::EComponentMode Expected;
    };
    const FCase Cases[] = {
        {"no owner", [] { return NewObject<UVRCameraComponent>(GetTransientPackage()); },
         UVRCameraComponent::EComponentMode::NoOwner},
        {"root of the camera actor",
         [this] { return EditorWorld->SpawnActor<AVRCamActor>()->GetVRCameraComponent(); },
         UVRCameraComponent::EComponentMode::ActorMode},
        {"root of a camera actor class derived under another name",
         [this] { return EditorWorld->SpawnActor<ACaveRigCamera>()->GetVRCameraComponent(); },
         UVRCameraComponent::EComponentMode::ActorMode},
        {"root of another actor",
         [this]
         {
             AActor* Actor = EditorWorld->SpawnActor<AActor>();
             UVRCameraComponent* C = NewObject<UVRCameraComponent>(Actor);
             Actor->SetRootComponent(C);
             return C;
         },
         UVRCameraComponent::EComponentMode::BlueprintComponentMode},
        {"beside another root",
         [this]
         {
             AActor* Actor = EditorWorld->SpawnActor<AActor>();
             Actor->SetRootComponent(NewObject<USceneComponent>(Actor));
             return NewObject<UVRCameraComponent>(Actor);
         },
         UVRCameraComponent::EComponentMode::Other},
        {"beside another root of a blueprint actor",
         [this]
         {
             AActor* Actor = EditorWorld->SpawnActor<ABlueprintCameraHolder>();
             Actor->SetRootComponent(NewObject<USceneComponent>(Actor));
             return NewObject<UVRCameraComponent>(Actor);
         },
         UVRCameraComponent::EComponentMode::BlueprintComponentMode},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        UVRCameraComponent* Component = C.Make();
        ASSERT_NE(Component, nullptr);
        EXPECT_EQ(Component->GetComponentMode(), C.Expected);
        EXPECT_EQ(Component->IsActorMode(), C.Expected == UVRCameraComponent::EComponentMode::ActorMode);
        EXPECT_EQ(Component->IsBlueprintComponentMode(),
                  C.Expected == UVRCameraComponent::EComponentMode::BlueprintComponentMode);
    }
}

// The diagnostic dump compares the manager's record with the project's settings, and says so when the ID is
// unknown.
TEST_F(CameraLifecycleTest, TheDataComparisonReportsTheRecordAgainstTheSavedSettings)
{
    StoreSettings(TEXT("Dumped"));
    AVRCamActor* Camera = PlaceCamera(EditorWorld, TEXT("Dumped"));
    ASSERT_NE(Camera, nullptr);
    UVRCameraComponent* Component = Camera->GetVRCameraComponent();
    Tick();
    {
        FLogCapture Log;
        Component->DirectDataComparison();
        for (const TCHAR* Line : {TEXT("📊 直接数据对比 - Dumped:"), TEXT("📊 ✅ 组件引用匹配"),
                                  TEXT("📊   CaveCaptures数量: 5"), TEXT("📊   InputConfigs数量: 5"),
                                  TEXT("📊 管理器与项目配置一致性: ✅ 一致"), TEXT("📊 是否限制分辨率: ❌")})
            EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error, Line)) << ToStd(Line) << "\n"
                                                                              << ToStd(Log.Dump());

        // The whole report, line by line, tells what the record holds.
        const FTalmeroInstanceData& R = *RecordOf(Component);
        const UTextureRenderTarget2D* Output = R.ProcessedRenderTarget;
        ASSERT_NE(Output, nullptr);
        ASSERT_EQ(R.PostProcessMaterial, nullptr);
        TArray<FString> Expected = {
            TEXT("📊 直接数据对比 - Dumped:"),
            TEXT("📊 组件地址: ") + Address(Component),
            FString::Printf(TEXT("📊 🌍 管理器总实例数: %d"), Manager().GetAllInstanceIDs().Num()),
            TEXT("📊 🎯 当前实例状态:"),
            TEXT("📊   bInitialized: true"),
            TEXT("📊   bConfigDataLoaded: true"),
            TEXT("📊   创建时间: ") + R.CreationTime.ToString(),
            TEXT("📊 ✅ 组件引用匹配"),
            TEXT("📊 🎨 渲染资源状态:"),
            FString::Printf(TEXT("📊   ProcessedRenderTarget: ✅ 有效 (%dx%d)"), Output->SizeX, Output->SizeY),
            TEXT("📊     地址: ") + Address(Output),
            TEXT("📊     格式: RGBA16f"),
            TEXT("📊   PostProcessMaterial: ❌ 空指针"),
            TEXT("📊   CaveCaptures数量: 5"),
        };
        for (int32 I = 0; I < R.CaveCaptures.Num(); ++I)
        {
            const FTalmeroCapture& C = R.CaveCaptures[I];
            ASSERT_TRUE(C.RenderTarget && C.PrecomputedUV);
            Expected.Append({
                FString::Printf(TEXT("📊   [%d] Capture状态:"), I),
                FString::Printf(TEXT("📊     RenderTarget: ✅ (%dx%d) 地址:%s"), C.RenderTarget->SizeX,
                                C.RenderTarget->SizeY, *Address(C.RenderTarget)),
                FString::Printf(TEXT("📊     PrecomputedUV: ✅ (%dx%d) 地址:%s"), C.PrecomputedUV->SizeX,
                                C.PrecomputedUV->SizeY, *Address(C.PrecomputedUV)),
                TEXT("📊     UVVertexBuffer: ✅"),
                TEXT("📊     UVVertexBufferSRV: ✅"),
                TEXT("📊     bGPUPrecomputed: true"),
                TEXT("📊     bIsActive: true"),
                FString::Printf(TEXT("📊     TextureScaleFactor: %.3f"), C.TextureScaleFactor),
            });
        }
        Expected.Append({
            TEXT("📊 ⚙️ 配置数据状态:"),
            TEXT("📊   InputConfigs数量: 5"),
            FString::Printf(TEXT("📊   OutputConfigs数量: %d"), R.ConfigData.OutputConfigs.Num()),
            FString::Printf(TEXT("📊   OutMenus数量: %d"), R.ConfigData.OutMenus.Num()),
            TEXT("📊 🌐 所有实例简要状态:"),
            FString::Printf(TEXT("📊   Dumped: 组件=%s(有效) 初始化=✅ 配置=✅ 捕获=5"), *Address(Component)),
            TEXT("📊 📋 配置对比:"),
            FString::Printf(
                TEXT("📊 管理器数据: VRMode=%d, OutUV=%d, InUV=%d, CAVEMode=%d, CAVEScreen=%d, User=LifeCave"),
                R.VRProjectionMode, R.OutUVID, R.InUVID, R.CAVEOutputMode, R.CAVEOutputScreen),
            FString::Printf(TEXT("📊 项目配置数据: VRMode=%d, OutUV=%d, InUV=%d, CAVEMode=%d, CAVEScreen=%d, "
                                 "User=LifeCave"),
                            R.VRProjectionMode, R.OutUVID, R.InUVID, R.CAVEOutputMode, R.CAVEOutputScreen),
            TEXT("📊 管理器与项目配置一致性: ✅ 一致"),
            TEXT("📊 是否限制分辨率: ❌"),
        });
        EXPECT_EQ(DumpLines(Log), Expected) << Joined(DumpLines(Log));
    }
    // User names are data-set folder names: another letter case is the same data set.
    RecordOf(Component)->UserName = TEXT("lifecave");
    {
        FLogCapture Log;
        Component->DirectDataComparison();
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error, TEXT("📊 管理器与项目配置一致性: ✅ 一致")))
            << Joined(DumpLines(Log));
    }
    RecordOf(Component)->UserName = TEXT("LifeCave");

    // The record held by another component, by a component since destroyed, by none.
    UVRCameraComponent* Holder = NewObject<UVRCameraComponent>(GetTransientPackage());
    Holder->InstanceID = TEXT("Dumped");
    Manager().RegisterComponent(TEXT("Dumped"), Holder);
    {
        FLogCapture Log;
        Component->DirectDataComparison();
        const TArray<FString> Lines = DumpLines(Log);
        EXPECT_TRUE(HasBlock(Lines, {TEXT("📊 ⚠️ 管理器中的组件引用不匹配！"),
                                     FString::Printf(TEXT("📊 当前组件: %s, 管理器组件: %s"),
                                                     *Address(Component), *Address(Holder)),
                                     TEXT("📊 管理器组件的InstanceID: Dumped"),
                                     TEXT("📊 管理器组件是否有效: true"), TEXT("📊 🎨 渲染资源状态:")}))
            << Joined(Lines);
        EXPECT_TRUE(Lines.Contains(
            FString::Printf(TEXT("📊   Dumped: 组件=%s(有效) 初始化=✅ 配置=✅ 捕获=5"), *Address(Holder))));
    }
    Holder->ConditionalBeginDestroy();
    CollectGarbage(RF_NoFlags, true);
    for (const auto& [State, Owner] : {std::pair<const TCHAR*, UVRCameraComponent*>{TEXT("无效"), Component},
                                       std::pair<const TCHAR*, UVRCameraComponent*>{TEXT("空"), nullptr}})
    {
        SCOPED_TRACE(ToStd(State));
        if (!Owner)
            Manager().RegisterComponent(TEXT("Dumped"), nullptr);
        FLogCapture Log;
        Component->DirectDataComparison();
        const TArray<FString> Lines = DumpLines(Log);
        EXPECT_TRUE(HasBlock(Lines, {TEXT("📊 ⚠️ 管理器中的组件引用不匹配！"),
                                     FString::Printf(TEXT("📊 当前组件: %s, 管理器组件: %s"),
                                                     *Address(Component), *Address(nullptr)),
                                     TEXT("📊 管理器组件指针为空"), TEXT("📊 🎨 渲染资源状态:")}))
            << Joined(Lines);
        EXPECT_TRUE(Lines.Contains(FString::Printf(TEXT("📊   Dumped: 组件=%s(%s) 初始化=✅ 配置=✅ 捕获=5"),
                                                   *Address(nullptr), State)))
            << Joined(Lines);
    }
    Manager().RegisterComponent(TEXT("Dumped"), Component);
    // Changed in the record but not saved yet: the two disagree.
    Manager().SetOutUVID(TEXT("Dumped"), 2);
    {
        FLogCapture Log;
        Component->DirectDataComparison();
        EXPECT_TRUE(
            Log.Has(TEXT("LogTemp"), ELogVerbosity::Error, TEXT("📊 管理器与项目配置一致性: ❌ 不一致")));
    }
    // Nothing stored for the ID: the comparison says so and ends there.
    FVRConfigManager::RemoveConfig(TEXT("Dumped"));
    {
        FLogCapture Log;
        Component->DirectDataComparison();
        const TArray<FString> Lines = DumpLines(Log);
        ASSERT_FALSE(Lines.IsEmpty());
        EXPECT_EQ(Lines.Last(), TEXT("📊 ⚠️ 项目配置中不存在此InstanceID的数据"));
        EXPECT_FALSE(HasBlock(Lines, {TEXT("📊 是否限制分辨率: ❌")}));
    }
    UVRCameraComponent* Stranger = NewObject<UVRCameraComponent>(GetTransientPackage());
    Stranger->InstanceID = TEXT("Unknown");
    FLogCapture Log;
    Stranger->DirectDataComparison();
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error,
                        TEXT("📊 ⚠️ 管理器中不存在此InstanceID: Unknown")));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error, TEXT("📊   [0] Dumped")));
    EXPECT_FALSE(Log.HasSubstring(TEXT("渲染资源状态")));
    Stranger->ConditionalBeginDestroy();
}
