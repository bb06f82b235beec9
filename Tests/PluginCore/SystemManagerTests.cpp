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

class FTalmeroSystemManagerTestAccess
{
public:
    static FCriticalSection& Lock(FTalmeroSystemManager& Manager) { return Manager.CriticalSection; }
};

namespace
{
FTalmeroSystemManager& Manager()
{
    return FTalmeroSystemManager::Get();
}

FString NewInstanceID()
{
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
    CollectGarbage();
}

TArray<FString> Lines(const FString& Text)
{
    TArray<FString> Out;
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
    const int32 CountBefore = Manager().GetInstanceCount();

    Manager().RegisterComponent(ID, First);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("📝 注册组件: ") + ID));
    FTalmeroInstanceData* Data = Manager().GetInstanceData(Lower);
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Data, Manager().GetInstanceData(ID.ToUpper()));
    EXPECT_EQ(Data->OwnerComponent.Get(), First);
    EXPECT_TRUE(Manager().HasInstance(Lower));
    EXPECT_EQ(Manager().GetInstanceCount(), CountBefore + 1);

    // Registering again under another spelling replaces the component of the same record.
    Data->UserName = TEXT("RoomA");
    Manager().RegisterComponent(Lower, Second);
    EXPECT_EQ(Manager().GetInstanceCount(), CountBefore + 1);
    EXPECT_EQ(Manager().GetInstanceData(ID), Data);
    EXPECT_EQ(Data->OwnerComponent.Get(), Second);

    // Unregistering keeps the record and its settings; only the component reference goes.
    Manager().UnregisterComponent(ID.ToUpper());
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("📝 注销组件: ") + ID.ToUpper()));
    ASSERT_EQ(Manager().GetInstanceData(ID), Data);
    EXPECT_EQ(Data->OwnerComponent.Get(), nullptr);
    EXPECT_EQ(Manager().GetUserDisplayName(Lower), TEXT("RoomA"));

    TArray<FString> IDs = Manager().GetAllInstanceIDs();
    EXPECT_EQ(IDs.Num(), Manager().GetInstanceCount());
    EXPECT_EQ(IDs.Last(), ID) << "map order: the newest record last, under the spelling it was made with";
    EXPECT_TRUE(IDs.Last().Equals(ID, ESearchCase::CaseSensitive));

    Destroy({First, Second});
}

TEST(SystemManager, UnregisteringAnUnknownIdOnlyLogs)
{
    FLogCapture Log;
    const FString ID = NewInstanceID();
    const int32 CountBefore = Manager().GetInstanceCount();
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
    const int32 ObjectsBefore = FUObjectRegistry::NumObjects();
    CollectGarbage();
    EXPECT_LT(FUObjectRegistry::NumObjects(), ObjectsBefore) << "the unrooted component must be collected";
    EXPECT_FALSE(Data->OwnerComponent.IsValid());
}

TEST(SystemManager, LockIsReentrantOnItsThreadAndExcludesOtherThreads)
{
    const FString ID = NewInstanceID();
    Manager().RegisterComponent(ID, nullptr);
    FCriticalSection& Lock = FTalmeroSystemManagerTestAccess::Lock(Manager());
    std::atomic<bool> bOtherThreadGotLock{true};
    std::atomic<bool> bUnlockedReadWorked{false};

    const bool bFinished =
        FinishesWithin(std::chrono::seconds(20),
                       [&]
                       {
                           FScopeLock Outer(&Lock);
                           // Each of these takes the lock again on this thread.
                           Manager().SetResolutionScale(ID, 1.5f);
                           Manager().SetActivated(ID, false);
                           Manager().SetPreviewChannelIndex(ID, 2);
                           Manager().RegisterComponent(ID, nullptr);
                           Manager().RegisterTexture(nullptr);
                           EXPECT_FALSE(Manager().IsActivated(ID));
                           EXPECT_EQ(Manager().GetPreviewChannelIndex(ID), 2);
                           EXPECT_NE(Manager().GetInstanceStatusReport(ID), TEXT("实例不存在"));
                           {
                               FScopeLock Inner(&Lock);
                               EXPECT_FLOAT_EQ(Manager().GetResolutionScale(ID), 1.5f);
                           }
                           std::thread Other(
                               [&]
                               {
                                   bOtherThreadGotLock = Lock.TryLock();
                                   if (bOtherThreadGotLock)
                                   {
                                       Lock.Unlock();
                                   }
                                   bUnlockedReadWorked =
                                       Manager().HasInstance(ID) && Manager().GetInstanceCount() > 0;
                               });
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
    StartRenderingThread();
    ASSERT_TRUE(IsRenderingThreadRunning());
    FCriticalSection& Lock = FTalmeroSystemManagerTestAccess::Lock(Manager());
    const FString ID = NewInstanceID();
    Manager().RegisterComponent(ID, nullptr);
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
                bOnRenderThread = IsInActualRenderingThread();
                bLockWasFree = Lock.TryLock();
                if (bLockWasFree)
                {
                    Lock.Unlock();
                }
                SeenMode = Mode;
                bRan = true;
            });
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
    M.RegisterTexture(nullptr);
    M.UnregisterTexture(nullptr);
    EXPECT_EQ(M.GetNumLiveRegisteredTextures(), Baseline);

    UTextureRenderTarget2D* Kept = NewObject<UTextureRenderTarget2D>();
    UTextureRenderTarget2D* Dropped = NewObject<UTextureRenderTarget2D>();
    Kept->AddToRoot();
    M.RegisterTexture(Kept);
    M.RegisterTexture(Kept);
    M.RegisterTexture(Dropped);
    EXPECT_TRUE(M.IsTextureRegistered(Kept));
    EXPECT_TRUE(M.IsTextureRegistered(Dropped));
    EXPECT_EQ(M.GetNumLiveRegisteredTextures(), Baseline + 2)
        << "an entry already present is not added twice";

    // The registry does not keep an unrooted texture alive, and a collected one does not linger as valid.
    CollectGarbage();
    EXPECT_EQ(M.GetNumLiveRegisteredTextures(), Baseline + 1);
    EXPECT_TRUE(M.IsTextureRegistered(Kept));

    // A new texture is not taken for the collected one, even at the same address.
    UTextureRenderTarget2D* Fresh = NewObject<UTextureRenderTarget2D>();
    EXPECT_FALSE(M.IsTextureRegistered(Fresh));

    M.UnregisterTexture(Kept);
    EXPECT_FALSE(M.IsTextureRegistered(Kept));
    EXPECT_EQ(M.GetNumLiveRegisteredTextures(), Baseline);
    M.UnregisterTexture(Kept);
    EXPECT_EQ(M.GetNumLiveRegisteredTextures(), Baseline);

    Destroy({Kept, Fresh});
}

TEST(SystemManager, StatusReportOfAnUnknownIdIsOneLine)
{
    EXPECT_EQ(Manager().GetInstanceStatusReport(NewInstanceID()), TEXT("实例不存在"));
}

TEST(SystemManager, StatusReportWithoutCapturesEndsAfterTheCaptureCount)
{
    const FString ID = NewInstanceID();
    Manager().RegisterComponent(ID, nullptr);
    Manager().SetCAVERenderMode(ID, 1);
    Manager().SetIfResLim(ID, false);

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
    EXPECT_EQ(Lines(Report), Lines(Expected.Replace(*ID, *ID.ToLower())));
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
    Processed->InitAutoFormat(3840, 1080);
    UTextureRenderTarget2D* Capture0Target = NewObject<UTextureRenderTarget2D>();
    Capture0Target->InitAutoFormat(1024, 512);
    UTextureRenderTarget2D* Capture0UV = NewObject<UTextureRenderTarget2D>();
    Capture0UV->InitAutoFormat(2048, 1024);
    USceneCaptureComponent2D* SceneCapture = NewObject<USceneCaptureComponent2D>();
    SceneCapture->SetActive(true);
    for (UObject* Object :
         std::initializer_list<UObject*>{Processed, Capture0Target, Capture0UV, SceneCapture})
    {
        Object->AddToRoot();
    }

    Data->ProcessedRenderTarget = Processed;
    Data->TheoreticalOutputResolution = FIntPoint(3840, 1080);
    Data->bLastResolutionLimited = true;
    Data->bLastSequenceRendering = true;
    Data->LastSequenceResolution = FIntPoint(1280, 720);
    Data->CaveCaptures.SetNum(2);
    FTalmeroCapture& First = Data->CaveCaptures[0];
    First.SceneCapture = SceneCapture;
    First.RenderTarget = Capture0Target;
    First.PrecomputedUV = Capture0UV;
    First.bGPUPrecomputed = true;
    First.FOVAngle = 72.3f;
    FTalmeroCapture& Second = Data->CaveCaptures[1];
    Second.bIsActive = false;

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

    SceneCapture->SetActive(false);
    EXPECT_TRUE(Manager().GetInstanceStatusReport(ID).Contains(TEXT("  SceneCapture激活: 否\n")));

    Data->ProcessedRenderTarget = nullptr;
    Data->CaveCaptures.Empty();
    Destroy({Processed, Capture0Target, Capture0UV, SceneCapture});
}
