// Four cameras in one world, rendered frame after frame with the render thread running, while their outputs,
// modes and data sets change and cameras are destroyed and placed again. A watchdog fails the test instead of
// letting a deadlock hang it; at the end every object and GPU resource made is gone. The frame count comes
// from TALMERO_STRESS_FRAMES (Tools/run-stress.sh runs 1000); a short run by default.
#include "LifecycleSupport.h"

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
