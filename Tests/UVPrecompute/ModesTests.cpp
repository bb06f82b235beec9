// An instance built by UpdateMode and restored by LoadMode, through the real capture-target, render-resource
// and precompute roads on an installed data set; the data-set load; the deferred save's scheduling; the
// sequence-rendering and editor-limit queries.
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "MovieSceneCaptureModule.h"
#include "UVPrecomputeFixture.h"

using namespace talmero::uvtest;
namespace gen = talmero::gen;
namespace mapref = talmero::mapref;

namespace
{
class Modes : public FUVPrecomputeTest
{
public:
    void SetUp() override
    {
        FUVPrecomputeTest::SetUp();
        SavedIsEditor = GIsEditor;
        GIsEditor = false;
        // A box room whose first output needs every screen, at small captures and a small output.
        gen::GenOptions Options;
        Options.UserName = "ModesCave";
        Options.CylinderSegments = 0;
        Options.Density = 3;
        Options.CaptureHeight = 48;
        Options.OutputPixelsPerCm = 0.2;
        Options.CamFov = 172.5; // beyond the setter's clamp: the loader must keep it
        Data = gen::Generate(Options);
        gen::WriteDataSetFolder(Data,
                                std::filesystem::path((Project.DatasDir() + TEXT("/ModesCave")).ToUtf8()));
    }

    void TearDown() override
    {
        EndMovieSequences(OwnEngine);
        GIsEditor = SavedIsEditor;
        FUVPrecomputeTest::TearDown();
    }

    // A registered instance of the data set (not built yet).
    FString NewInstance(const TCHAR* UserName = TEXT("ModesCave"))
    {
        const FString ID = NewID();
        Manager().RegisterComponent(ID, MakeComponent());
        Manager().SetUserName(ID, UserName);
        return ID;
    }

    // UpdateMode, then everything it queued run.
    void Build(const FString& ID)
    {
        Manager().UpdateMode(ID);
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
    }

    void Tick() { World->GetTimerManager().Tick(0.016f); }

    int32 Saves(const FLogCapture& Log, const FString& ID) const
    {
        return Log.Count(FString::Printf(TEXT("💾 延迟保存配置: %s"), *ID));
    }

    // A movie capture running, with the game viewport at Size.
    void StartSequence(const FVector2D& Size) { StartMovieSequence(Size, OwnEngine); }

    // Every capture has its target and a drawn mapping.
    static void ExpectComplete(const FTalmeroInstanceData& R)
    {
        ASSERT_EQ(R.CaveCaptures.Num(), R.ConfigData.InputConfigs.Num());
        for (const FTalmeroCapture& Capture : R.CaveCaptures)
        {
            EXPECT_TRUE(Capture.RenderTarget);
            EXPECT_TRUE(Capture.PrecomputedUV);
            EXPECT_TRUE(Capture.bGPUPrecomputed);
            EXPECT_TRUE(Capture.bIsActive);
        }
    }

    FTempProject Project;
    gen::DataSet Data;
    bool SavedIsEditor = false;
    UEngine* OwnEngine = nullptr;
};

// The render targets as weak references: addresses may be reused after a release, object identities not.
using FTargetSet = TArray<TWeakObjectPtr<UTextureRenderTarget2D>>;

FTargetSet Targets(const FTalmeroInstanceData& R)
{
    FTargetSet Out;
    for (const FTalmeroCapture& Capture : R.CaveCaptures)
        Out.Add(Capture.RenderTarget);
    return Out;
}

FTargetSet Mappings(const FTalmeroInstanceData& R)
{
    FTargetSet Out;
    for (const FTalmeroCapture& Capture : R.CaveCaptures)
        Out.Add(Capture.PrecomputedUV);
    return Out;
}

// Whether Target is one of Set's objects, still the same object.
bool Kept(const FTargetSet& Set, UTextureRenderTarget2D* Target)
{
    for (const TWeakObjectPtr<UTextureRenderTarget2D>& Old : Set)
        if (Target && Old.Get() == Target)
            return true;
    return false;
}
} // namespace

// The first UpdateMode loads the data set and builds the processed target, the capture targets and every
// screen's mapping (faithful to the model), marks the instance initialised and saves once, a tick later.
TEST_F(Modes, UpdateModeBuildsTheWholeInstance)
{
    const FString ID = NewInstance();
    FLogCapture Log;
    Build(ID);
    const FTalmeroInstanceData& R = Record(ID);
    EXPECT_TRUE(R.bConfigDataLoaded);
    EXPECT_TRUE(R.bInitialized);
    EXPECT_FALSE(R.bIsUpdating);
    EXPECT_NEAR(R.CameraPosition.Z, Data.Options.Eye.Z, 1e-3);
    EXPECT_FLOAT_EQ(R.CameraFOV, 172.5f);
    ASSERT_TRUE(R.ProcessedRenderTarget);
    ExpectComplete(R);
    for (int32 Screen = 0; Screen < R.CaveCaptures.Num(); ++Screen)
    {
        const UTextureRenderTarget2D* Mapping = R.CaveCaptures[Screen].PrecomputedUV;
        EXPECT_EQ(Mapping->SizeX, R.ProcessedRenderTarget->SizeX);
        EXPECT_EQ(Mapping->SizeY, R.ProcessedRenderTarget->SizeY);
    }
    const mapref::FMappingReference Ref = mapref::ComputeMappingReference(ContractOf(ID, 0));
    const mapref::FMappingComparison Cmp =
        mapref::CompareMapping(Ref, ReadPixels(R.CaveCaptures[0].PrecomputedUV));
    EXPECT_GT(Ref.NumCovered, 0);
    EXPECT_EQ(Cmp.KindMismatches + Cmp.UncoveredNotZero + Cmp.ValueMismatches + Cmp.AmbiguousDiffering, 0)
        << Cmp.FirstProblem.ToUtf8();

    EXPECT_TRUE(
        Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, FString::Printf(TEXT("UpdateMode for %s"), *ID)));
    EXPECT_TRUE(
        Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, FString::Printf(TEXT("Update创建 for %s"), *ID)));
    EXPECT_TRUE(
        Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, FString::Printf(TEXT("读取配置 成功 for %s"), *ID)));
    EXPECT_EQ(Saves(Log, ID), 0) << "the save waits for the next tick";
    Tick();
    EXPECT_EQ(Saves(Log, ID), 1);
    Tick();
    EXPECT_EQ(Saves(Log, ID), 1);
}

// A second UpdateMode rebuilds from the data set already loaded, even when the name has changed since.
TEST_F(Modes, UpdateModeDoesNotReloadALoadedDataSet)
{
    const FString ID = NewInstance();
    Build(ID);
    const FTargetSet FirstTargets = Targets(Record(ID));
    Manager().SetUserName(ID, TEXT("NoSuchDataSet"));
    FLogCapture Log;
    Build(ID);
    EXPECT_TRUE(Log.HasMessage(FString::Printf(TEXT("Update重建 for %s"), *ID)));
    EXPECT_FALSE(Log.HasSubstring(TEXT("读取配置")));
    ExpectComplete(Record(ID));
    for (const FTalmeroCapture& Capture : Record(ID).CaveCaptures)
        EXPECT_FALSE(Kept(FirstTargets, Capture.RenderTarget)) << "a full rebuild makes new capture targets";
}

// Outside data-set mode UpdateMode builds nothing, and without a data set name it builds with no data; either
// way the instance ends initialised and saved.
TEST_F(Modes, UpdateModeWithoutADataSetStillInitialisesAndSaves)
{
    const FString Panorama = NewInstance();
    Manager().SetVRProjectionMode(Panorama, 1);
    const FString Nameless = NewInstance(TEXT(""));
    FLogCapture Log;
    Build(Panorama);
    Build(Nameless);
    for (const FString& ID : {Panorama, Nameless})
    {
        const FTalmeroInstanceData& R = Record(ID);
        EXPECT_TRUE(R.bInitialized);
        EXPECT_FALSE(R.bConfigDataLoaded);
        EXPECT_TRUE(R.CaveCaptures.IsEmpty());
    }
    EXPECT_EQ(Record(Panorama).ProcessedRenderTarget, nullptr) << "nothing is built outside data-set mode";
    EXPECT_FALSE(Log.HasMessage(FString::Printf(TEXT("预计算UV for %s"), *Panorama)));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning,
                        FString::Printf(TEXT("读取配置: UserName 为空 for %s"), *Nameless)));
    EXPECT_TRUE(Log.HasMessage(FString::Printf(TEXT("预计算UV for %s"), *Nameless))) << "the steps still run";
    Tick();
    EXPECT_EQ(Saves(Log, Panorama), 1);
    EXPECT_EQ(Saves(Log, Nameless), 1);
}

// Loading keeps the data set's camera (its field of view unclamped), turns the component's picture on, and
// fails without a trace of success when the data set is missing.
TEST_F(Modes, LoadConfigDataTakesTheCameraAndShowsThePicture)
{
    const FString ID = NewInstance();
    UVRCameraComponent* Component = Record(ID).OwnerComponent.Get();
    ASSERT_EQ(Component->PostProcessSettings.ColorGain.X, 0.0) << "black before a data set is loaded";
    EXPECT_TRUE(Manager().LoadConfigData(ID));
    EXPECT_TRUE(Record(ID).bConfigDataLoaded);
    EXPECT_FLOAT_EQ(Record(ID).CameraFOV, 172.5f);
    EXPECT_EQ(Component->PostProcessSettings.ColorGain.X, 1.0);
    EXPECT_EQ(Component->PostProcessSettings.ColorGain.Y, 1.0);
    EXPECT_EQ(Component->PostProcessSettings.ColorGain.Z, 1.0);

    const FString Missing = NewInstance(TEXT("NoSuchDataSet"));
    FLogCapture Log;
    EXPECT_FALSE(Manager().LoadConfigData(Missing));
    EXPECT_FALSE(Record(Missing).bConfigDataLoaded);
    EXPECT_FALSE(Log.HasSubstring(TEXT("读取配置 成功")));
    EXPECT_EQ(Record(Missing).OwnerComponent.Get()->PostProcessSettings.ColorGain.X, 0.0);
}

// LoadMode on a built instance, branch by branch: what it logs and what it rebuilds.
TEST_F(Modes, LoadModeRebuildsOnlyWhatIsMissingOrStale)
{
    enum class EExpect
    {
        Nothing,   // all complete: only the activation states
        Mappings,  // the mappings again, the capture targets kept
        Everything // full rebuild: new capture targets and mappings
    };
    struct FCase
    {
        const char* Name;
        std::function<void(Modes&, const FString&)> Spoil;
        const TCHAR* Message; // %s: the ID, where the message has one
        ELogVerbosity::Type Verbosity;
        EExpect Expect;
    };
    const FCase Cases[] = {
        {"complete", [](Modes&, const FString&) {}, TEXT("LoadMode: 所有资源完整，跳过重建 for %s"),
         ELogVerbosity::Log, EExpect::Nothing},
        {"a mapping not drawn",
         [](Modes&, const FString& ID) { Record(ID).CaveCaptures[2].bGPUPrecomputed = false; },
         TEXT("LoadMode: 重建UV预计算 for %s"), ELogVerbosity::Warning, EExpect::Mappings},
        {"a mapping texture gone",
         [](Modes&, const FString& ID) { Record(ID).CaveCaptures[4].PrecomputedUV->MarkAsGarbage(); },
         TEXT("LoadMode: 重建UV预计算 for %s"), ELogVerbosity::Warning, EExpect::Mappings},
        {"captures of the wrong number", [](Modes&, const FString& ID) { Record(ID).CaveCaptures.Pop(); },
         TEXT("LoadMode: CaveCaptures数组大小不匹配，需要重建"), ELogVerbosity::Warning, EExpect::Everything},
        {"a capture target gone",
         [](Modes&, const FString& ID) { Record(ID).CaveCaptures[1].RenderTarget->MarkAsGarbage(); },
         TEXT("LoadMode: RenderTarget[1]无效，需要重建"), ELogVerbosity::Warning, EExpect::Everything},
        {"now in the editor, limited", [](Modes&, const FString&) { GIsEditor = true; },
         TEXT("LoadMode: 重建分辨率"), ELogVerbosity::Warning, EExpect::Everything},
        {"a sequence render started", [](Modes& T, const FString&) { T.StartSequence(FVector2D(640, 360)); },
         TEXT("LoadMode: 序列渲染状态变化，重建"), ELogVerbosity::Warning, EExpect::Everything},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        GIsEditor = false;
        IMovieSceneCaptureModule::Get().DestroyAllActiveCaptures();
        const FString ID = NewInstance();
        Build(ID);
        Tick();
        Case.Spoil(*this, ID);
        const FTargetSet OldTargets = Targets(Record(ID));
        const FTargetSet OldMappings = Mappings(Record(ID));
        FLogCapture Log;
        Manager().LoadMode(ID);
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
        const FTalmeroInstanceData& R = Record(ID);
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), Case.Verbosity, FString::Printf(Case.Message, *ID)))
            << Log.Dump().ToUtf8();
        EXPECT_TRUE(
            Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, FString::Printf(TEXT("LoadMode for %s"), *ID)));
        EXPECT_EQ(Log.HasMessage(FString::Printf(TEXT("LoadMode: 重建Cave组件 for %s"), *ID)),
                  Case.Expect == EExpect::Everything);
        EXPECT_EQ(Log.HasMessage(FString::Printf(TEXT("预计算UV for %s"), *ID)),
                  Case.Expect != EExpect::Nothing);
        ExpectComplete(R);
        EXPECT_FALSE(R.bIsUpdating);
        for (int32 I = 0; I < R.CaveCaptures.Num(); ++I)
        {
            EXPECT_EQ(Kept(OldTargets, R.CaveCaptures[I].RenderTarget), Case.Expect != EExpect::Everything)
                << I;
            EXPECT_EQ(Kept(OldMappings, R.CaveCaptures[I].PrecomputedUV), Case.Expect == EExpect::Nothing)
                << I;
        }
        // LoadMode schedules no save.
        Tick();
        EXPECT_EQ(Saves(Log, ID), 0);
    }
}

// The states LoadMode compares are those of the last build, and it records what it saw.
TEST_F(Modes, LoadModeTracksTheEditorLimitAndTheSequenceState)
{
    const FString ID = NewInstance();
    GIsEditor = true; // and the world is an editor world: limited
    Build(ID);
    EXPECT_TRUE(Record(ID).bLastResolutionLimited);

    // Switching the limit off after a limited build rebuilds fully, without a message of its own.
    Manager().SetIfResLim(ID, false);
    FLogCapture Log;
    Manager().LoadMode(ID);
    EXPECT_FALSE(Record(ID).bLastResolutionLimited);
    EXPECT_TRUE(Log.HasMessage(FString::Printf(TEXT("LoadMode: 重建Cave组件 for %s"), *ID)));
    EXPECT_FALSE(Log.HasMessage(TEXT("LoadMode: 重建分辨率")));

    // A sequence render: stored with its size, then a new size is a change too.
    StartSequence(FVector2D(1280.4, 719.5));
    Manager().LoadMode(ID);
    EXPECT_TRUE(Record(ID).bLastSequenceRendering);
    EXPECT_EQ(Record(ID).LastSequenceResolution, FIntPoint(1280, 720));
    FLogCapture Resized;
    GEngine->GameViewport->SetViewportSize(FVector2D(800, 600));
    Manager().LoadMode(ID);
    EXPECT_TRUE(Resized.HasMessage(TEXT("LoadMode: 序列渲染状态变化，重建")));
    EXPECT_EQ(Record(ID).LastSequenceResolution, FIntPoint(800, 600));
    FLogCapture Same;
    FlushRenderingCommands();
    Manager().ApplyPendingUVResults();
    Manager().LoadMode(ID);
    EXPECT_FALSE(Same.HasMessage(TEXT("LoadMode: 序列渲染状态变化，重建")));
    EXPECT_TRUE(Same.HasMessage(FString::Printf(TEXT("LoadMode: 所有资源完整，跳过重建 for %s"), *ID)));

    // The status report asks afresh, beside the state stored at the last rebuild.
    const FString Report = Manager().GetInstanceStatusReport(ID);
    EXPECT_TRUE(Report.Contains(TEXT("LastSequenceResolution(实际值): 800x600\n当前检测-序列渲染中: 是\n"
                                     "当前检测-序列分辨率: 800x600\n"),
                                ESearchCase::CaseSensitive))
        << ToStd(Report);
}

// LoadMode never creates a record, and on an instance without a loaded data set it stops after saying so.
TEST_F(Modes, LoadModeWithoutARecordOrDataDoesLittle)
{
    const FString Unknown = NewID();
    {
        FLogCapture Log;
        Manager().LoadMode(Unknown);
        EXPECT_FALSE(Manager().HasInstance(Unknown));
        EXPECT_TRUE(Log.Lines().IsEmpty()) << Log.Dump().ToUtf8();
    }
    const FString ID = NewInstance();
    FLogCapture Log;
    Manager().LoadMode(ID);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning,
                        FString::Printf(TEXT("LoadMode: 配置数据未加载，跳过Cave组件恢复 for %s"), *ID)));
    EXPECT_FALSE(Record(ID).bConfigDataLoaded) << "LoadMode loads no data set";
    EXPECT_TRUE(Record(ID).CaveCaptures.IsEmpty());
    EXPECT_FALSE(Record(ID).bInitialized);
}

// Every call schedules its own save on the component's world, for the next tick; without a valid component
// or world nothing is scheduled, and a component gone by the next tick is not saved.
TEST_F(Modes, DeferredSavesAreScheduledPerCall)
{
    const FString ID = NewInstance();
    FLogCapture Log;
    Manager().SaveConfigDeferred(ID);
    Manager().SaveConfigDeferred(ID);
    Manager().SaveConfigDeferred(ID);
    EXPECT_EQ(Saves(Log, ID), 0);
    Tick();
    EXPECT_EQ(Saves(Log, ID), 3);
    EXPECT_TRUE(
        Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, FString::Printf(TEXT("💾 延迟保存配置: %s"), *ID)));

    // Gone before its tick.
    Manager().SaveConfigDeferred(ID);
    Record(ID).OwnerComponent.Get()->MarkAsGarbage();
    Tick();
    EXPECT_EQ(Saves(Log, ID), 3);

    const FString Detached = NewID();
    Manager().RegisterComponent(Detached, NewObject<UVRCameraComponent>());
    const FString NoComponent = NewID();
    Manager().RegisterComponent(NoComponent, nullptr);
    const int32 TimersBefore = World->GetTimerManager().GetNumTimers();
    for (const FString& Other : {Detached, NoComponent, NewID()})
        Manager().SaveConfigDeferred(Other);
    EXPECT_EQ(World->GetTimerManager().GetNumTimers(), TimersBefore);
    Tick();
    EXPECT_EQ(Saves(Log, Detached) + Saves(Log, NoComponent), 0);
}

// A running movie capture reports the game viewport's size, rounded half up; anything missing reports no
// sequence at (0, 0).
TEST_F(Modes, SequenceRenderingStateNeedsACaptureAnEngineAndAViewport)
{
    FIntPoint Size(7, 7);
    EXPECT_FALSE(FTalmeroSystemManagerTestAccess::GetSequenceRenderingState(Manager(), Size));
    EXPECT_EQ(Size, FIntPoint(0, 0));

    IMovieSceneCaptureInterface* Capture = IMovieSceneCaptureModule::Get().CreateMovieSceneCapture();
    ASSERT_EQ(GEngine, nullptr);
    EXPECT_FALSE(FTalmeroSystemManagerTestAccess::GetSequenceRenderingState(Manager(), Size)) << "no engine";
    OwnEngine = NewObject<UEngine>();
    GEngine = OwnEngine;
    EXPECT_FALSE(FTalmeroSystemManagerTestAccess::GetSequenceRenderingState(Manager(), Size))
        << "no viewport";
    GEngine->GameViewport = NewObject<UGameViewportClient>(GEngine);
    struct FSizeCase
    {
        FVector2D Viewport;
        bool bWant;
        FIntPoint Want;
    };
    for (const FSizeCase& Case : {FSizeCase{FVector2D(0, 720), false, FIntPoint(0, 0)},
                                  FSizeCase{FVector2D(1280, -1), false, FIntPoint(0, 0)},
                                  FSizeCase{FVector2D(1919.5, 1079.49), true, FIntPoint(1920, 1079)},
                                  FSizeCase{FVector2D(0.5, 0.5), true, FIntPoint(1, 1)}})
    {
        GEngine->GameViewport->SetViewportSize(Case.Viewport);
        Size = FIntPoint(7, 7);
        EXPECT_EQ(FTalmeroSystemManagerTestAccess::GetSequenceRenderingState(Manager(), Size), Case.bWant);
        EXPECT_EQ(Size, Case.Want);
    }
    Capture->Close();
    EXPECT_FALSE(FTalmeroSystemManagerTestAccess::GetSequenceRenderingState(Manager(), Size));
}

// The editor limit applies only in the editor, in an editor world; high quality is for everything but the
// editor's own, play-in-editor and game-preview worlds.
TEST_F(Modes, EditorLimitQueries)
{
    struct FCase
    {
        bool bEditor;
        EWorldType::Type Type; // None: no world
        bool bLimit;
        bool bHighQuality;
    };
    const FCase Cases[] = {
        {false, EWorldType::Editor, false, true},      {true, EWorldType::None, false, true},
        {true, EWorldType::Editor, true, false},       {true, EWorldType::PIE, false, false},
        {true, EWorldType::GamePreview, false, false}, {true, EWorldType::EditorPreview, false, true},
        {true, EWorldType::Game, false, true},         {false, EWorldType::PIE, false, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "editor " << Case.bEditor << " world type " << int(Case.Type));
        GIsEditor = Case.bEditor;
        UWorld* Other = Case.Type == EWorldType::None ? nullptr : UWorld::CreateWorld(Case.Type, false);
        EXPECT_EQ(FTalmeroSystemManagerTestAccess::ShouldApplyEditorResolutionLimit(Manager(), Other),
                  Case.bLimit);
        EXPECT_EQ(FTalmeroSystemManagerTestAccess::ShouldUseHighQualityRendering(Manager(), Other),
                  Case.bHighQuality);
        if (Other)
            Other->DestroyWorld();
    }
}
