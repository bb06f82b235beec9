/*
 * Tests the process-wide system manager: per-instance records found by ID in any letter case, weak
 * references to components and textures across garbage collection, the exact text of the status
 * report, and how its critical section behaves on one thread and across threads. All tests share
 * the single manager from Get, so records from earlier tests stay in it. Each test therefore makes
 * a fresh GUID-based ID and compares counts with a baseline taken at its start. A test-access
 * class hands out the manager's lock so tests can hold it as the manager's own operations do, and
 * a parameterized suite runs a writer and a reader thread against one record through each locked
 * accessor.
 */
#include "Components/SceneCaptureComponent2D.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Misc/ScopeLock.h"
#include "RenderingThread.h"
#include "SysMgr_SystemManager.h"
#include "TestSupport.h"
#include "VRCameraComponent.h"
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

// Gives tests the manager's own critical section, the same object its locked methods take, so a
// test can hold it or probe it with TryLock.
class FTalmeroSystemManagerTestAccess
{
public:
    static FCriticalSection& Lock(FTalmeroSystemManager& Manager) { return Manager.CriticalSection; }
};

namespace
{
// Every test goes through this one shared instance, which is why tests compare counts with
// baselines rather than with fixed numbers.
FTalmeroSystemManager& Manager()
{
    return FTalmeroSystemManager::Get();
}

FString NewInstanceID()
{
    // A new GUID per call keeps each test's record apart from records other tests left in the
    // shared manager.
    return TEXT("Mgr") + FGuid::NewGuid().ToString();
}

// Frees the objects a test made: unrooted, destruction begun, then collected.
void Destroy(std::initializer_list<UObject*> Objects)
{
    for (UObject* Object : Objects)
    {
        if (Object)
        {
            Object->RemoveFromRoot();
            Object->ConditionalBeginDestroy();
        }
    }
    // Collecting here frees the objects whose destruction was begun, so later counts of live
    // objects or live textures no longer include them.
    CollectGarbage();
}

TArray<FString> Lines(const FString& Text)
{
    TArray<FString> Out;
    // The false argument keeps empty pieces, so the blank separator lines of a report stay in the
    // array: "a\n\nb" gives "a", "", "b", and a missing or extra blank line shows up in a
    // line-by-line comparison.
    Text.ParseIntoArray(Out, TEXT("\n"), false);
    return Out;
}
} // namespace

TEST(SystemManager, RegistrationFindsOneRecordWhateverTheLetterCaseOfTheId)
{
    FLogCapture Log;
    UVRCameraComponent* First = NewObject<UVRCameraComponent>();
    UVRCameraComponent* Second = NewObject<UVRCameraComponent>();
    const FString ID = TEXT("CaseMix") + FGuid::NewGuid().ToString();
    const FString Lower = ID.ToLower();
    // Baseline for this test, since the shared manager already holds records from other tests.
    const int32 CountBefore = Manager().GetInstanceCount();

    Manager().RegisterComponent(ID, First);
    // Registration logs at Warning level with the ID spelled as it was passed.
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("📝 注册组件: ") + ID));
    FTalmeroInstanceData* Data = Manager().GetInstanceData(Lower);
    ASSERT_NE(Data, nullptr);
    // The upper-case spelling returns the same pointer, so spellings share one record rather than
    // each getting a copy.
    EXPECT_EQ(Data, Manager().GetInstanceData(ID.ToUpper()));
    EXPECT_EQ(Data->OwnerComponent.Get(), First);
    EXPECT_TRUE(Manager().HasInstance(Lower));
    EXPECT_EQ(Manager().GetInstanceCount(), CountBefore + 1);

    // Registering again under another spelling replaces the component of the same record.
    Data->UserName = TEXT("RoomA");
    // UserName is set before this second registration, so finding it again after unregistering
    // proves the same record object survived both calls.
    Manager().RegisterComponent(Lower, Second);
    EXPECT_EQ(Manager().GetInstanceCount(), CountBefore + 1);
    EXPECT_EQ(Manager().GetInstanceData(ID), Data);
    EXPECT_EQ(Data->OwnerComponent.Get(), Second);

    // Unregistering keeps the record and its settings; only the component reference goes.
    Manager().UnregisterComponent(ID.ToUpper());
    // The log line carries the spelling passed to UnregisterComponent, not the one stored with the
    // record.
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("📝 注销组件: ") + ID.ToUpper()));
    ASSERT_EQ(Manager().GetInstanceData(ID), Data);
    EXPECT_EQ(Data->OwnerComponent.Get(), nullptr);
    EXPECT_EQ(Manager().GetUserDisplayName(Lower), TEXT("RoomA"));

    TArray<FString> IDs = Manager().GetAllInstanceIDs();
    EXPECT_EQ(IDs.Num(), Manager().GetInstanceCount());
    EXPECT_EQ(IDs.Last(), ID) << "map order: the newest record last, under the spelling it was made with";
    // FString's == ignores letter case, so only this case-sensitive check proves the list kept the
    // original spelling.
    EXPECT_TRUE(IDs.Last().Equals(ID, ESearchCase::CaseSensitive));

    // The record stays in the manager with a null owner after its components are destroyed.
    Destroy({First, Second});
}

TEST(SystemManager, UnregisteringAnUnknownIdOnlyLogs)
{
    FLogCapture Log;
    const FString ID = NewInstanceID();
    const int32 CountBefore = Manager().GetInstanceCount();
    // The ID was never registered, yet the call still logs and creates no record.
    Manager().UnregisterComponent(ID);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("📝 注销组件: ") + ID));
    EXPECT_FALSE(Manager().HasInstance(ID));
    EXPECT_EQ(Manager().GetInstanceCount(), CountBefore);
    EXPECT_EQ(Manager().GetInstanceData(ID), nullptr);
}

TEST(SystemManager, OwnerReferenceIsWeakAndDoesNotKeepTheComponentAlive)
{
    const FString ID = NewInstanceID();
    UVRCameraComponent* Component = NewObject<UVRCameraComponent>();
    Manager().RegisterComponent(ID, Component);
    const FTalmeroInstanceData* Data = Manager().GetInstanceData(ID);
    ASSERT_NE(Data, nullptr);
    // Object count before collection: a drop shows that the component, which nothing roots, was
    // freed despite being registered.
    const int32 ObjectsBefore = FUObjectRegistry::NumObjects();
    CollectGarbage();
    EXPECT_LT(FUObjectRegistry::NumObjects(), ObjectsBefore) << "the unrooted component must be collected";
    // Data is still usable after collection because unregistering and collection leave the record
    // itself in place; only its weak owner reference goes invalid.
    EXPECT_FALSE(Data->OwnerComponent.IsValid());
}

TEST(SystemManager, LockIsReentrantOnItsThreadAndExcludesOtherThreads)
{
    const FString ID = NewInstanceID();
    // A null component still creates a record, so the setters below have something to act on.
    Manager().RegisterComponent(ID, nullptr);
    FCriticalSection& Lock = FTalmeroSystemManagerTestAccess::Lock(Manager());
    // Starts true, so the check passes only if the other thread actually failed TryLock.
    std::atomic<bool> bOtherThreadGotLock{true};
    std::atomic<bool> bUnlockedReadWorked{false};

    const bool bFinished =
        FinishesWithin(std::chrono::seconds(20),
                       [&]
                       {
                           // If the lock were not reentrant, the first locked call below would
                           // block on this thread, and FinishesWithin would give up after 20
                           // seconds.
                           FScopeLock Outer(&Lock);
                           // Each of these takes the lock again on this thread.
                           Manager().SetResolutionScale(ID, 1.5f);
                           Manager().SetActivated(ID, false);
                           Manager().SetPreviewChannelIndex(ID, 2);
                           Manager().RegisterComponent(ID, nullptr);
                           // Takes the lock too, even with a null texture.
                           Manager().RegisterTexture(nullptr);
                           EXPECT_FALSE(Manager().IsActivated(ID));
                           EXPECT_EQ(Manager().GetPreviewChannelIndex(ID), 2);
                           // The unknown-ID text here would mean the record vanished while the
                           // lock was held.
                           EXPECT_NE(Manager().GetInstanceStatusReport(ID), TEXT("实例不存在"));
                           {
                               FScopeLock Inner(&Lock);
                               EXPECT_FLOAT_EQ(Manager().GetResolutionScale(ID), 1.5f);
                           }
                           std::thread Other(
                               [&]
                               {
                                   // The lock is held by the outer thread, so TryLock must fail; a
                                   // blocking Lock here would stall until the timeout.
                                   bOtherThreadGotLock = Lock.TryLock();
                                   if (bOtherThreadGotLock)
                                   {
                                       Lock.Unlock();
                                   }
                                   bUnlockedReadWorked =
                                       Manager().HasInstance(ID) && Manager().GetInstanceCount() > 0;
                               });
                           // The join happens while Outer is still held: if HasInstance or
                           // GetInstanceCount took the lock, the other thread would block, this
                           // join would never return, and the test would time out. Finishing shows
                           // those two read without the lock.
                           Other.join();
                       });
    ASSERT_TRUE(bFinished) << "re-entering the manager's lock blocked";
    EXPECT_FALSE(bOtherThreadGotLock) << "another thread took the lock while it was held";
    EXPECT_TRUE(bUnlockedReadWorked);
    // Released on every exit: another thread can take it now.
    EXPECT_TRUE(FinishesWithin(std::chrono::seconds(20), [&] { FScopeLock Again(&Lock); }));
}

TEST(SystemManager, RenderCommandsCompleteWhileTheGameThreadFlushesUnderTheLock)
{
    // The check below needs a separate render thread; otherwise commands could run inline on the
    // game thread.
    StartRenderingThread();
    ASSERT_TRUE(IsRenderingThreadRunning());
    FCriticalSection& Lock = FTalmeroSystemManagerTestAccess::Lock(Manager());
    const FString ID = NewInstanceID();
    Manager().RegisterComponent(ID, nullptr);
    // Mode 3 is stored so the command has a known value to carry by capture.
    Manager().SetCAVERenderMode(ID, 3);

    std::atomic<bool> bRan{false};
    std::atomic<bool> bOnRenderThread{false};
    std::atomic<bool> bLockWasFree{true};
    std::atomic<int32> SeenMode{-1};
    {
        FScopeLock Held(&Lock);
        // The command carries its data by value and never waits for the manager's lock.
        const int32 Mode = Manager().GetCAVERenderMode(ID);
        ENQUEUE_RENDER_COMMAND(TalmeroLockProbe)
        (
            [&, Mode](FRHICommandListImmediate&)
            {
                // Confirms that the command ran on the render thread and not inline on the game
                // thread.
                bOnRenderThread = IsInActualRenderingThread();
                // TryLock fails because the game thread holds Held through the flush; a blocking
                // lock here would leave the render thread and the flushing game thread waiting on
                // each other.
                bLockWasFree = Lock.TryLock();
                if (bLockWasFree)
                {
                    Lock.Unlock();
                }
                SeenMode = Mode;
                bRan = true;
            });
        // Blocks until the command has run, so bRan is set before it is checked and before Held is
        // released.
        FlushRenderingCommands();
        EXPECT_TRUE(bRan);
    }
    EXPECT_TRUE(bOnRenderThread);
    EXPECT_FALSE(bLockWasFree) << "the lock was held by the game thread while the command ran";
    EXPECT_EQ(SeenMode, 3);
}

TEST(SystemManager, TextureRegistryHoldsWeakReferences)
{
    FTalmeroSystemManager& M = Manager();
    const int32 Baseline = M.GetNumLiveRegisteredTextures();
    // Null is ignored by both register and unregister, so the live count stays at the baseline.
    M.RegisterTexture(nullptr);
    M.UnregisterTexture(nullptr);
    EXPECT_EQ(M.GetNumLiveRegisteredTextures(), Baseline);

    UTextureRenderTarget2D* Kept = NewObject<UTextureRenderTarget2D>();
    UTextureRenderTarget2D* Dropped = NewObject<UTextureRenderTarget2D>();
    // Only Kept is rooted, so it survives CollectGarbage while Dropped is freed.
    Kept->AddToRoot();
    M.RegisterTexture(Kept);
    // The duplicate registration is the case the count check below covers.
    M.RegisterTexture(Kept);
    M.RegisterTexture(Dropped);
    EXPECT_TRUE(M.IsTextureRegistered(Kept));
    EXPECT_TRUE(M.IsTextureRegistered(Dropped));
    EXPECT_EQ(M.GetNumLiveRegisteredTextures(), Baseline + 2)
        << "an entry already present is not added twice";

    // The registry does not keep an unrooted texture alive, and a collected one does not linger as valid.
    CollectGarbage();
    // Dropped was collected, so the count drops by one: it counts only entries whose weak
    // reference still resolves.
    EXPECT_EQ(M.GetNumLiveRegisteredTextures(), Baseline + 1);
    EXPECT_TRUE(M.IsTextureRegistered(Kept));

    // A new texture is not taken for the collected one, even at the same address.
    UTextureRenderTarget2D* Fresh = NewObject<UTextureRenderTarget2D>();
    EXPECT_FALSE(M.IsTextureRegistered(Fresh));

    M.UnregisterTexture(Kept);
    EXPECT_FALSE(M.IsTextureRegistered(Kept));
    EXPECT_EQ(M.GetNumLiveRegisteredTextures(), Baseline);
    // A second unregister of the same texture changes nothing.
    M.UnregisterTexture(Kept);
    EXPECT_EQ(M.GetNumLiveRegisteredTextures(), Baseline);

    // Dropped is already gone; Destroy unroots Kept before freeing it.
    Destroy({Kept, Fresh});
}

TEST(SystemManager, StatusReportOfAnUnknownIdIsOneLine)
{
    // An unknown ID gives this single fixed line instead of the full report.
    EXPECT_EQ(Manager().GetInstanceStatusReport(NewInstanceID()), TEXT("实例不存在"));
}

TEST(SystemManager, StatusReportWithoutCapturesEndsAfterTheCaptureCount)
{
    const FString ID = NewInstanceID();
    Manager().RegisterComponent(ID, nullptr);
    Manager().SetCAVERenderMode(ID, 1);
    // Turns the limit switch off, so the report shows 关; the next test leaves it at its default
    // and gets 开.
    Manager().SetIfResLim(ID, false);

    // With no captures, the report has no per-capture sections and closes right after the count
    // line. With the last sequence flag false, it has no LastSequenceResolution line.
    const FString Expected = FString(TEXT("========== 组件实际状态报告 ==========\n"
                                          "插件版本: 1.1\n"
                                          "最低数据版本: 1.0\n"
                                          "实例ID: ")) +
                             ID +
                             TEXT("\n"
                                  "渲染模式: 1 (0=展平, 1=透视, 3=高级)\n"
                                  "\n"
                                  "---------- 输出纹理(实际值) ----------\n"
                                  "ProcessedRenderTarget: 无效\n"
                                  "理论输出分辨率(配置值): 1920x1080\n"
                                  "\n"
                                  "---------- 限制状态(实际值) ----------\n"
                                  "IfResLim(开关): 关\n"
                                  "bLastResolutionLimited(实际生效): 否\n"
                                  "bLastSequenceRendering(实际状态): 否\n"
                                  "当前检测-序列渲染中: 否\n"
                                  "\n"
                                  "---------- 捕获组件(实际值) ----------\n"
                                  "CaveCaptures数量: 0\n"
                                  "\n"
                                  "========== 报告结束 ==========\n");
    const FString Report = Manager().GetInstanceStatusReport(ID.ToLower());
    // The report is asked for with the lower-case ID, and the Replace swaps that spelling into the
    // expected text, so the report must echo the ID as requested. Comparing line arrays first
    // gives a readable per-line failure.
    EXPECT_EQ(Lines(Report), Lines(Expected.Replace(*ID, *ID.ToLower())));
    // The case-sensitive Equals catches letter-case differences that FString's == ignores.
    EXPECT_TRUE(Report.Equals(Expected.Replace(*ID, *ID.ToLower()), ESearchCase::CaseSensitive))
        << ToStd(Report);
}

TEST(SystemManager, StatusReportDescribesTexturesSequenceStateAndEachCapture)
{
    const FString ID = NewInstanceID();
    Manager().RegisterComponent(ID, nullptr);
    FTalmeroInstanceData* Data = Manager().GetInstanceData(ID);
    ASSERT_NE(Data, nullptr);

    UTextureRenderTarget2D* Processed = NewObject<UTextureRenderTarget2D>();
    // These sizes appear in the report as WxH, e.g. 3840x1080.
    Processed->InitAutoFormat(3840, 1080);
    UTextureRenderTarget2D* Capture0Target = NewObject<UTextureRenderTarget2D>();
    Capture0Target->InitAutoFormat(1024, 512);
    UTextureRenderTarget2D* Capture0UV = NewObject<UTextureRenderTarget2D>();
    Capture0UV->InitAutoFormat(2048, 1024);
    USceneCaptureComponent2D* SceneCapture = NewObject<USceneCaptureComponent2D>();
    // Active, so Capture 0 reports 是; it is switched off again further down.
    SceneCapture->SetActive(true);
    for (UObject* Object :
         std::initializer_list<UObject*>{Processed, Capture0Target, Capture0UV, SceneCapture})
    {
        // Rooted so that no collection during the test frees them; Destroy unroots them at the
        // end.
        Object->AddToRoot();
    }

    Data->ProcessedRenderTarget = Processed;
    Data->TheoreticalOutputResolution = FIntPoint(3840, 1080);
    Data->bLastResolutionLimited = true;
    // A true sequence flag adds the LastSequenceResolution line that the previous test's report
    // lacks.
    Data->bLastSequenceRendering = true;
    Data->LastSequenceResolution = FIntPoint(1280, 720);
    // SetNum default-constructs both entries; Capture 1 keeps its defaults, and the expected text
    // shows them: FOVAngle 90.0 and no activation line, since it has no SceneCapture.
    Data->CaveCaptures.SetNum(2);
    FTalmeroCapture& First = Data->CaveCaptures[0];
    First.SceneCapture = SceneCapture;
    First.RenderTarget = Capture0Target;
    First.PrecomputedUV = Capture0UV;
    First.bGPUPrecomputed = true;
    // Printed with one decimal as 72.3°.
    First.FOVAngle = 72.3f;
    FTalmeroCapture& Second = Data->CaveCaptures[1];
    Second.bIsActive = false;

    // Mode 0 and the switch 开 are what a fresh record reports when neither is set. The 当前检测 line
    // is computed at report time and stays 否 even though the stored sequence flag is true.
    const FString Expected = FString(TEXT("========== 组件实际状态报告 ==========\n"
                                          "插件版本: 1.1\n"
                                          "最低数据版本: 1.0\n"
                                          "实例ID: ")) +
                             ID +
                             TEXT("\n"
                                  "渲染模式: 0 (0=展平, 1=透视, 3=高级)\n"
                                  "\n"
                                  "---------- 输出纹理(实际值) ----------\n"
                                  "ProcessedRenderTarget: 3840x1080\n"
                                  "理论输出分辨率(配置值): 3840x1080\n"
                                  "\n"
                                  "---------- 限制状态(实际值) ----------\n"
                                  "IfResLim(开关): 开\n"
                                  "bLastResolutionLimited(实际生效): 是\n"
                                  "bLastSequenceRendering(实际状态): 是\n"
                                  "LastSequenceResolution(实际值): 1280x720\n"
                                  "当前检测-序列渲染中: 否\n"
                                  "\n"
                                  "---------- 捕获组件(实际值) ----------\n"
                                  "CaveCaptures数量: 2\n"
                                  "\n"
                                  "[Capture 0]\n"
                                  "  SceneCapture组件: 有效\n"
                                  "  SceneCapture激活: 是\n"
                                  "  RenderTarget: 1024x512\n"
                                  "  PrecomputedUV: 2048x1024\n"
                                  "  UVVertexBuffer: 无效\n"
                                  "  TriangleIndexBuffer: 无效\n"
                                  "  SpatialGridBuffer: 无效\n"
                                  "  bGPUPrecomputed: 是\n"
                                  "  bIndexedDataUploaded: 否\n"
                                  "  bIsActive: 是\n"
                                  "  FOVAngle: 72.3°\n"
                                  "\n"
                                  "[Capture 1]\n"
                                  "  SceneCapture组件: 无效\n"
                                  "  RenderTarget: 无效\n"
                                  "  PrecomputedUV: 无效\n"
                                  "  UVVertexBuffer: 无效\n"
                                  "  TriangleIndexBuffer: 无效\n"
                                  "  SpatialGridBuffer: 无效\n"
                                  "  bGPUPrecomputed: 否\n"
                                  "  bIndexedDataUploaded: 否\n"
                                  "  bIsActive: 否\n"
                                  "  FOVAngle: 90.0°\n"
                                  "\n"
                                  "========== 报告结束 ==========\n");
    const FString Report = Manager().GetInstanceStatusReport(ID);
    EXPECT_EQ(Lines(Report), Lines(Expected));
    EXPECT_TRUE(Report.Equals(Expected, ESearchCase::CaseSensitive)) << ToStd(Report);

    // The activation line reads the component's live state each time a report is built.
    SceneCapture->SetActive(false);
    EXPECT_TRUE(Manager().GetInstanceStatusReport(ID).Contains(TEXT("  SceneCapture激活: 否\n")));

    // Clears the record's references before the objects are freed, so the record left in the
    // shared manager no longer refers to them.
    Data->ProcessedRenderTarget = nullptr;
    Data->CaveCaptures.Empty();
    Destroy({Processed, Capture0Target, Capture0UV, SceneCapture});
}

// One probe per locked accessor: a writer thread and a reader thread meet on one record through the manager,
// one side through the accessor under test, the other through code that holds the manager's lock as the
// manager's own operations do. With the accessor's lock in place every access is ordered by the lock; without
// it ThreadSanitizer reports the race (the probes run under the tsan preset). Outside ThreadSanitizer they
// still check that each read sees a value some write left, and whole snapshots where the lock promises one.
namespace
{
struct FLockProbe
{
    // Also used as the suffix of each instance's test name.
    const char* Name;
    // Called once per iteration on its own thread.
    std::function<void(const FString& ID, int32 Iteration)> Write;
    // Returns an empty string when what it read is consistent, else a description.
    std::function<std::string(const FString& ID)> Read;
};

// Lets gtest print a probe by its name in messages, instead of dumping its bytes.
void PrintTo(const FLockProbe& Probe, std::ostream* Os)
{
    *Os << Probe.Name;
}

// Runs Work holding the manager's lock, the way the frame road and the mode operations touch a record.
template <typename F> auto UnderManagerLock(F&& Work)
{
    FScopeLock Held(&FTalmeroSystemManagerTestAccess::Lock(Manager()));
    return Work();
}

// Precondition: the ID is registered, as SetUp ensures; an unknown ID would dereference null.
FTalmeroInstanceData& RecordOf(const FString& ID)
{
    return *Manager().GetInstanceData(ID);
}

// Counts the capture slots whose bIsActive flag is set.
int32 ActiveCaptures(const FTalmeroInstanceData& Data)
{
    int32 Active = 0;
    for (const FTalmeroCapture& Capture : Data.CaveCaptures)
        Active += Capture.bIsActive ? 1 : 0;
    return Active;
}

// Chooses output 1 or 2 and brings the activation states up to date, as the panel's output selection does.
void SwitchOutput(const FString& ID, int32 Iteration)
{
    // Alternates outputs by iteration: 0 gives 1, 1 gives 2, 2 gives 1.
    Manager().SetOutUVID(ID, 1 + Iteration % 2);
    Manager().UpdateCaptureActivationStates(ID);
}

const FLockProbe LockProbes[] = {
    {"SetResolutionScale",
     [](const FString& ID, int32 I) { Manager().SetResolutionScale(ID, I % 2 ? 1.5f : 0.5f); },
     [](const FString& ID) -> std::string
     {
         // Reads the field directly under the lock, as the manager's frame code would. 1.0 is also
         // accepted, for a read made before the writer's first store.
         const float Scale = UnderManagerLock([&] { return RecordOf(ID).ResolutionScale; });
         return Scale == 1.0f || Scale == 0.5f || Scale == 1.5f ? "" : "scale " + std::to_string(Scale);
     }},
    {"IsActivated", [](const FString& ID, int32 I) { Manager().SetActivated(ID, I % 2 == 0); },
     [](const FString& ID) -> std::string
     {
         // A bool holds no torn value to check; the race itself is what ThreadSanitizer reports.
         (void)Manager().IsActivated(ID);
         return "";
     }},
    {"SetPreviewChannelIndex",
     [](const FString& ID, int32 I) { Manager().SetPreviewChannelIndex(ID, I % 3); },
     [](const FString& ID) -> std::string
     {
         // The writer stores I % 3, so any value outside 0 to 2 is a torn or stray read.
         const int32 Index = Manager().GetPreviewChannelIndex(ID);
         return Index >= 0 && Index <= 2 ? "" : "index " + std::to_string(Index);
     }},
    // The report is built under the lock, so it shows the captures of one output: exactly one active.
    {"GetInstanceStatusReport", SwitchOutput,
     [](const FString& ID) -> std::string
     {
         // If the report were built while activation flags were half updated, it could show zero
         // or two active captures.
         const FString Report = Manager().GetInstanceStatusReport(ID);
         int32 Active = 0;
         for (const FString& Line : Lines(Report))
             Active += Line == TEXT("  bIsActive: 是") ? 1 : 0;
         return Active == 1 ? "" : "a report with " + std::to_string(Active) + " active captures";
     }},
    {"GetRequiredScreenIDs",
     [](const FString& ID, int32 I) { UnderManagerLock([&] { RecordOf(ID).OutUVID = 1 + I % 2; }); },
     [](const FString& ID) -> std::string
     {
         // The writer sets OutUVID under the lock. With SetUp's outputs, output 1 needs screen 1
         // and output 2 needs screen 2, so each result must be exactly one of those.
         const TArray<int32> Required = Manager().GetRequiredScreenIDs(ID);
         return Required == TArray<int32>({1}) || Required == TArray<int32>({2}) ? "" : "unexpected screens";
     }},
    {"UpdateCaptureActivationStates", SwitchOutput,
     [](const FString& ID) -> std::string
     {
         // Counts under the lock; if UpdateCaptureActivationStates changed the flags outside it,
         // the count could catch zero or two active.
         const int32 Active = UnderManagerLock([&] { return ActiveCaptures(RecordOf(ID)); });
         return Active == 1 ? "" : std::to_string(Active) + " active captures under the lock";
     }},
};

class ManagerLockThreading : public ::testing::TestWithParam<FLockProbe>
{
protected:
    void SetUp() override
    {
        // A fresh record per parameter, so the probes never share state.
        ID = NewInstanceID();
        Manager().RegisterComponent(ID, nullptr);
        // Two screens; output 1 needs screen 1, output 2 screen 2.
        FTalmeroInstanceData& Data = RecordOf(ID);
        for (const int32 Screen : {1, 2})
        {
            FCaptureComponentConfig Input;
            Input.GetID = Screen;
            Data.ConfigData.InputConfigs.Add(Input);
            // Each output lists only its own screen, so switching OutUVID moves activation from
            // one capture to the other.
            Data.ConfigData.OutputConfigs.Add(FOutputConfig(64, 64, FCropRegion(0, 0, 1, 1), {Screen}));
        }
        Data.bConfigDataLoaded = true;
        Data.OutUVID = 1;
        // One capture slot per screen.
        Data.CaveCaptures.SetNum(2);
        // Computes activation once before the threads start, so exactly one capture is already
        // active when the first read comes.
        Manager().UpdateCaptureActivationStates(ID);
        // The probes log thousands of lines otherwise; the log's own mutex would also order the two threads.
        SavedVerbosity = LogTemp.GetVerbosity();
        LogTemp.SetVerbosity(ELogVerbosity::Error);
    }
    void TearDown() override { LogTemp.SetVerbosity(SavedVerbosity); }

    FString ID;
    ELogVerbosity::Type SavedVerbosity = ELogVerbosity::Log;
};
} // namespace

TEST_P(ManagerLockThreading, WriterAndReaderThreadsDoNotRace)
{
    const FLockProbe& Probe = GetParam();
    // Enough iterations for the two loops to overlap many times.
    constexpr int32 Iterations = 3000;
    std::atomic<int32> Ready{0};
    // A spin barrier: each thread bumps Ready and waits until both have, so the loops overlap
    // instead of one finishing before the other starts.
    auto StartTogether = [&Ready]
    {
        Ready.fetch_add(1);
        while (Ready.load() < 2)
            std::this_thread::yield();
    };
    // Written only by the reader thread and read only after both joins.
    std::string FirstFault;
    const bool bFinished =
        FinishesWithin(std::chrono::seconds(120),
                       [&]
                       {
                           std::thread Writer(
                               [&]
                               {
                                   StartTogether();
                                   for (int32 I = 0; I < Iterations; ++I)
                                       Probe.Write(ID, I);
                               });
                           std::thread Reader(
                               [&]
                               {
                                   StartTogether();
                                   // Stops at the first inconsistent read, so FirstFault keeps
                                   // that description.
                                   for (int32 I = 0; I < Iterations && FirstFault.empty(); ++I)
                                       FirstFault = Probe.Read(ID);
                               });
                           Writer.join();
                           Reader.join();
                       });
    ASSERT_TRUE(bFinished) << "the threads blocked each other";
    EXPECT_EQ(FirstFault, "");
    // A last read with no writer running, which must also be consistent.
    EXPECT_EQ(Probe.Read(ID), "") << "once both threads are done";
}

// Names each instance after its probe, e.g. ".../SetResolutionScale", so a failure points straight
// at the accessor.
INSTANTIATE_TEST_SUITE_P(LockedAccessors, ManagerLockThreading, ::testing::ValuesIn(LockProbes),
                         [](const ::testing::TestParamInfo<FLockProbe>& Info) { return Info.param.Name; });
