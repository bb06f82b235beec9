// Four cameras in one world, rendered frame after frame with the render thread running, while their outputs,
// modes and data sets change and cameras are destroyed and placed again. A watchdog fails the test instead of
// letting a deadlock hang it; at the end every object and GPU resource made is gone. The frame count comes
// from TALMERO_STRESS_FRAMES (Tools/run-stress.sh runs 1000); a short run by default.
#include "LifecycleSupport.h"
#include "RenderTargetPool.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

using namespace talmero::lifecycle;
namespace gen = talmero::gen;

namespace
{
int32 StressFrames()
{
    const char* Text = std::getenv("TALMERO_STRESS_FRAMES");
    const int32 Frames = Text ? std::atoi(Text) : 0;
    return Frames > 0 ? Frames : 60;
}

// What a long run must not accumulate while its cameras live: objects, GPU resources, pooled targets, device
// memory and the manager's records. After a second round of the same changes each is where the first left it;
// the device memory blocks may only be fewer (empty ones kept from before go back after a while).
struct FHeldCounts
{
    FLiveCounts Live;
    int32 PoolTextures = 0;
    int32 PoolBuffers = 0;
    uint64 PoolBytes = 0;
    uint64 TextureBytes = 0;
    uint64 BufferBytes = 0;
    int32 Instances = 0;
    int32 RegisteredTextures = 0;
    uint64 BlockBytes = 0;

    static FHeldCounts Now()
    {
        FHeldCounts C;
        C.Live = FLiveCounts::Now();
        const FRenderTargetPool::FStats Pool = GRenderTargetPool.GetStats();
        C.PoolTextures = Pool.Textures;
        C.PoolBuffers = Pool.Buffers;
        C.PoolBytes = Pool.Bytes;
        const FRHIMemoryCounters Memory = RHIGetMemoryCounters();
        C.TextureBytes = Memory.TextureBytes;
        C.BufferBytes = Memory.BufferBytes;
        C.BlockBytes = Memory.BlockBytes;
        C.Instances = Manager().GetInstanceCount();
        C.RegisteredTextures = Manager().GetNumLiveRegisteredTextures();
        return C;
    }
    bool HoldsNoMoreThan(const FHeldCounts& O) const
    {
        return Live == O.Live && PoolTextures == O.PoolTextures && PoolBuffers == O.PoolBuffers &&
               PoolBytes == O.PoolBytes && TextureBytes == O.TextureBytes && BufferBytes == O.BufferBytes &&
               Instances == O.Instances && RegisteredTextures == O.RegisteredTextures &&
               BlockBytes <= O.BlockBytes;
    }
};

[[maybe_unused]] void PrintTo(const FHeldCounts& C, std::ostream* Os)
{
    PrintTo(C.Live, Os);
    *Os << " pool {textures " << C.PoolTextures << ", buffers " << C.PoolBuffers << ", bytes " << C.PoolBytes
        << "} live bytes {textures " << C.TextureBytes << ", buffers " << C.BufferBytes << "} instances "
        << C.Instances << " registered textures " << C.RegisteredTextures << " block bytes " << C.BlockBytes;
}

class LifecycleStressTest : public FLifecycleTest
{
protected:
    void SetUp() override
    {
        FLifecycleTest::SetUp();
        if (HasFatalFailure())
            return;
        // A second data set: a curved screen beside the box room, so switching changes the screen count.
        gen::GenOptions Options;
        Options.UserName = "LifeCurve";
        Options.CylinderSegments = 3;
        Options.Density = 2;
        Options.CaptureHeight = 32;
        Options.OutputPixelsPerCm = 0.15;
        // The advanced picture at the size of the others, not a 4K one.
        Options.AdvancedWidth = 320;
        gen::WriteDataSetFolder(gen::Generate(Options),
                                std::filesystem::path((Project.DatasDir() + TEXT("/LifeCurve")).ToUtf8()));
    }
};
} // namespace

TEST_F(LifecycleStressTest, FourCamerasChangingWhileTheRenderThreadRuns)
{
    // What the first use of everything creates for good belongs to the baseline.
    StoreSettings(TEXT("WarmUp"));
    AVRCamActor* WarmUp = PlaceCamera(EditorWorld, TEXT("WarmUp"));
    ASSERT_NE(WarmUp, nullptr);
    TickUntilSettled(WarmUp->GetVRCameraComponent());
    WarmUp->Destroy();
    Manager().CleanupUnconnectedInstances();
    CollectGarbage(RF_NoFlags, true);
    const FLiveCounts Start = FLiveCounts::Now();

    GIsThreadedRendering = true;
    StartRenderingThread();
    const int32 Frames = StressFrames();
    int32 Changes = 0;
    // The frames run on a thread of their own; the watchdog fails the test when no frame finishes for a long
    // while (a deadlock), however many frames the run has.
    std::atomic<int32> FramesDone{0};
    std::atomic<bool> bDone{false};
    std::thread Worker(
        [&]
        {
            std::mt19937 Random(20261212);
            const FString IDs[4] = {TEXT("StressA"), TEXT("StressB"), TEXT("StressC"), TEXT("StressD")};
            AVRCamActor* Cameras[4] = {};
            for (int32 I = 0; I < 4; ++I)
            {
                StoreSettings(IDs[I], {}, 1 + I % 2);
                Cameras[I] = PlaceCamera(EditorWorld, IDs[I], FVector(40.0 * I, 0, 150));
            }
            const char* DataSets[2] = {"LifeCave", "LifeCurve"};
            for (int32 Frame = 0; Frame < Frames; ++Frame)
            {
                Tick();
                FramesDone.store(Frame + 1);
                if (Frame % 3 != 2)
                    continue;
                const int32 I = int32(Random() % 4);
                const FString& ID = IDs[I];
                switch (Random() % 5)
                {
                case 0: // another output
                    Manager().SetOutUVID(ID, 1 + int32(Random() % 2));
                    Manager().UpdateMode(ID);
                    break;
                case 1: // another layout
                    Manager().SetCAVERenderMode(ID, int32(Random() % 2) == 0 ? 0 : (Random() % 2 ? 1 : 3));
                    Manager().UpdateMode(ID);
                    break;
                case 2: // another data set, loaded as the import loads it
                    Manager().SetUserName(ID, FString(DataSets[Random() % 2]));
                    Manager().LoadConfigData(ID);
                    Manager().UpdateMode(ID);
                    break;
                case 3: // the other capture path
                    Manager().SetCaptureType(ID, 1 - Manager().GetCaptureType(ID));
                    Manager().SaveConfigDeferred(ID);
                    break;
                default: // the camera destroyed, its instance maybe swept, and a camera placed again
                    if (Cameras[I])
                        Cameras[I]->Destroy();
                    if (Random() % 2)
                        Manager().CleanupUnconnectedInstances();
                    if (Random() % 3 == 0)
                        CollectGarbage(RF_NoFlags, true);
                    Cameras[I] = PlaceCamera(EditorWorld, ID, FVector(40.0 * I, 0, 150));
                    break;
                }
                ++Changes;
            }
            for (AVRCamActor*& Camera : Cameras)
                if (Camera)
                    Camera->Destroy();
            Manager().CleanupUnconnectedInstances();
            FlushRenderingCommands();
            bDone.store(true);
        });
    int32 LastSeen = -1;
    auto LastProgress = std::chrono::steady_clock::now();
    while (!bDone.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (FramesDone.load() != LastSeen)
        {
            LastSeen = FramesDone.load();
            LastProgress = std::chrono::steady_clock::now();
        }
        else if (std::chrono::steady_clock::now() - LastProgress > std::chrono::seconds(240))
        {
            // The stuck thread holds the engine's locks: nothing after this could finish either.
            std::fprintf(stderr, "watchdog: no frame finished in 240 s after frame %d of %d: a deadlock\n",
                         LastSeen, Frames);
            std::abort();
        }
    }
    Worker.join();
    StopRenderingThread();
    GIsThreadedRendering = false;
    // Precompute outcomes that arrived while the lock was held are applied by the next frame; this is it.
    Settle();
    EXPECT_GT(Changes, 0);
    EXPECT_EQ(Manager().GetInstanceCount(), 0);
    CollectGarbage(RF_NoFlags, true);
    EXPECT_EQ(FLiveCounts::Now(), Start);
}

TEST_F(LifecycleStressTest, ASecondRoundOfTheSameChangesHoldsNoMoreMemory)
{
    const FString IDs[2] = {TEXT("RoundA"), TEXT("RoundB")};
    AVRCamActor* Cameras[2] = {};
    for (int32 I = 0; I < 2; ++I)
    {
        StoreSettings(IDs[I]);
        Cameras[I] = PlaceCamera(EditorWorld, IDs[I], FVector(40.0 * I, 0, 150));
        ASSERT_NE(Cameras[I], nullptr);
    }
    auto Frames = [](int32 Count)
    {
        for (int32 F = 0; F < Count; ++F)
            Tick();
    };
    auto Reload = [](const FString& ID, const char* DataSet)
    {
        Manager().SetUserName(ID, FString(DataSet));
        Manager().LoadConfigData(ID);
        Manager().UpdateMode(ID);
    };
    // Every kind of change, each camera in turn, ending where the round started; frames render in between.
    auto Round = [&]
    {
        for (int32 I = 0; I < 2; ++I)
        {
            const FString& ID = IDs[I];
            Manager().SetOutUVID(ID, 2);
            Manager().UpdateMode(ID);
            Frames(2);
            for (const int32 Mode : {3, 1, 0})
            {
                Manager().SetCAVERenderMode(ID, Mode);
                Manager().UpdateMode(ID);
                Frames(2);
            }
            Reload(ID, "LifeCurve");
            Frames(2);
            Manager().SetCaptureType(ID, 1 - Manager().GetCaptureType(ID));
            Manager().SaveConfigDeferred(ID);
            Frames(2);
            Manager().SetCaptureType(ID, 1 - Manager().GetCaptureType(ID));
            Manager().SaveConfigDeferred(ID);
            Cameras[I]->Destroy();
            Manager().CleanupUnconnectedInstances();
            CollectGarbage(RF_NoFlags, true);
            Cameras[I] = PlaceCamera(EditorWorld, ID, FVector(40.0 * I, 0, 150));
            ASSERT_NE(Cameras[I], nullptr);
            Reload(ID, DataSetName);
            Manager().SetOutUVID(ID, 1);
            Manager().UpdateMode(ID);
            Frames(2);
        }
        // Long enough for pooled targets the round no longer uses to age out.
        Frames(int32(FRenderTargetPool::FramesToKeep) + 2);
        CollectGarbage(RF_NoFlags, true);
    };

    // The first round makes what first use creates for good (shaders, pipelines, blocks kept for reuse).
    Round();
    const FHeldCounts First = FHeldCounts::Now();
    for (int32 Again = 0; Again < 2; ++Again)
    {
        Round();
        const FHeldCounts Now = FHeldCounts::Now();
        EXPECT_TRUE(Now.HoldsNoMoreThan(First))
            << "after round " << Again + 2 << ": " << testing::PrintToString(Now)
            << "\nafter round 1: " << testing::PrintToString(First);
    }

    for (AVRCamActor* Camera : Cameras)
        Camera->Destroy();
    Manager().CleanupUnconnectedInstances();
}
