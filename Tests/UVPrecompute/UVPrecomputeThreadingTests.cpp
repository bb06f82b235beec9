// The precompute's render commands on a real render thread: they never wait for the manager's lock, even
// while the game thread holds it across a flush, and their outcome reaches only the capture, and the request,
// it was made for, even when the captures are rebuilt or the mapping replaced while the commands are queued.
#include "UVPrecomputeFixture.h"
#include <chrono>
#include <future>
#include <thread>

using namespace talmero::uvtest;
namespace gen = talmero::gen;

namespace
{
// Holds the render thread until released, so that later commands stay queued.
class FRenderThreadGate
{
public:
    FRenderThreadGate()
    {
        std::shared_future<void> Opened = Open.get_future().share();
        ENQUEUE_RENDER_COMMAND(HoldRenderThreadForTest)
        ([Opened](FRHICommandListImmediate&) { Opened.wait_for(std::chrono::seconds(30)); });
    }
    ~FRenderThreadGate() { Release(); }
    void Release()
    {
        if (!bReleased)
        {
            bReleased = true;
            Open.set_value();
        }
    }

private:
    std::promise<void> Open;
    bool bReleased = false;
};

class UVPrecomputeThreading : public FUVPrecomputeTest
{
protected:
    void SetUp() override
    {
        FUVPrecomputeTest::SetUp();
        gen::GenOptions Options;
        Options.UserName = "ThreadCave";
        Options.Density = 2;
        int32 OutUVID = 0;
        Pair = InstallAndLoad(Project, gen::Generate(Options), OutUVID);
        ID = MakeInstance(Pair, OutUVID, 0, FIntPoint(48, 27));
        for (int32 I = 1; I < Record(ID).CaveCaptures.Num(); ++I)
            Record(ID).CaveCaptures[I].bIsActive = false;
        GIsThreadedRendering = true;
        StartRenderingThread();
        ASSERT_TRUE(IsRenderingThreadRunning());
    }

    static int32 CoveredPixels(UTextureRenderTarget2D* Mapping)
    {
        int32 Covered = 0;
        for (const FLinearColor& C : ReadPixels(Mapping))
            Covered += C.A == 1.0f;
        return Covered;
    }

    FTempProject Project;
    FConfigPair Pair;
    FString ID;
};
} // namespace

// The game thread holds the lock across a flush while the request runs: the flush returns, the outcome waits
// for the lock, and the next holder applies it.
TEST_F(UVPrecomputeThreading, LockHeldAcrossAFlushDoesNotStallTheRenderThread)
{
    FCriticalSection& Lock = FTalmeroSystemManagerTestAccess::Lock(Manager());
    std::atomic<bool> bDoneWhileHeld{true};
    const bool bFinished = FinishesWithin(std::chrono::seconds(30),
                                          [&]
                                          {
                                              FScopeLock Held(&Lock);
                                              Manager().CreateCaveUVs(ID);
                                              FlushRenderingCommands();
                                              bDoneWhileHeld = Record(ID).CaveCaptures[0].bGPUPrecomputed;
                                          });
    ASSERT_TRUE(bFinished) << "the render thread waited for the manager's lock";
    EXPECT_FALSE(bDoneWhileHeld) << "nothing may write the capture while the lock is held";
    Manager().ApplyPendingUVResults();
    const FTalmeroCapture& Capture = Record(ID).CaveCaptures[0];
    EXPECT_TRUE(Capture.bIndexedDataUploaded);
    EXPECT_TRUE(Capture.bGPUPrecomputed);
    EXPECT_TRUE(Capture.UniqueVertexBuffer.IsValid());
    EXPECT_GT(CoveredPixels(Capture.PrecomputedUV), 0);
}

// With the lock free, the render thread applies its outcome itself: a flush is all the game thread needs.
TEST_F(UVPrecomputeThreading, WithTheLockFreeTheRenderThreadSetsTheFlags)
{
    Manager().CreateCaveUVs(ID);
    FlushRenderingCommands();
    const FTalmeroCapture& Capture = Record(ID).CaveCaptures[0];
    EXPECT_TRUE(Capture.bIndexedDataUploaded);
    EXPECT_TRUE(Capture.bGPUPrecomputed);
}

// Captures rebuilt (to as many, or fewer) while the clean-up and the request are queued: the new captures get
// nothing, and nothing is written into the array that was replaced (the sanitizer builds watch that).
TEST_F(UVPrecomputeThreading, RebuiltCapturesNeverReceiveAnEarlierRequestsResults)
{
    for (int32 Rebuilt : {Record(ID).CaveCaptures.Num(), 0})
    {
        SCOPED_TRACE(Rebuilt);
        Record(ID).CaveCaptures.SetNum(Pair.InputConfigs.Num());
        Record(ID).CaveCaptures[0].RenderTarget = MakeTarget(8, 8);
        Record(ID).CaveCaptures[0].bIsActive = true;
        Manager().CreateCaveUVs(ID);
        FlushRenderingCommands();
        ASSERT_TRUE(Record(ID).CaveCaptures[0].bGPUPrecomputed);
        {
            FRenderThreadGate Gate;
            Manager().CreateCaveUVs(ID); // clean-up and request, both queued behind the gate
            TArray<FTalmeroCapture> Fresh;
            Fresh.SetNum(Rebuilt);
            for (FTalmeroCapture& Capture : Fresh)
                Capture.RenderTarget = MakeTarget(8, 8);
            Record(ID).CaveCaptures = std::move(Fresh);
        }
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
        for (const FTalmeroCapture& Capture : Record(ID).CaveCaptures)
        {
            EXPECT_EQ(Capture.PrecomputedUV, nullptr);
            EXPECT_FALSE(Capture.UniqueVertexBuffer.IsValid());
            EXPECT_FALSE(Capture.bIndexedDataUploaded);
            EXPECT_FALSE(Capture.bGPUPrecomputed);
        }
    }
}

// A request whose mapping texture was replaced before it ran leaves nothing behind: here the second
// precompute could not make its texture, so the capture must stay without a computed mapping.
TEST_F(UVPrecomputeThreading, AnOutcomeLandsOnlyWithTheTextureItWasDrawnInto)
{
    {
        FRenderThreadGate Gate;
        Manager().CreateCaveUVs(ID);
        UTextureRenderTarget2D::FailNextCreations(1);
        Manager().CreateCaveUVs(ID);
    }
    FlushRenderingCommands();
    Manager().ApplyPendingUVResults();
    const FTalmeroCapture& Capture = Record(ID).CaveCaptures[0];
    EXPECT_EQ(Capture.PrecomputedUV, nullptr);
    EXPECT_FALSE(Capture.bGPUPrecomputed);
    EXPECT_FALSE(Capture.bIndexedDataUploaded);
    EXPECT_FALSE(Capture.UniqueVertexBuffer.IsValid());
}

// Two precomputes queued back to back: the capture ends with the second one's buffers and drawn texture.
TEST_F(UVPrecomputeThreading, OfTwoQueuedRequestsTheNewerWins)
{
    FRHICommandRecorder Recorder;
    UTextureRenderTarget2D* Second = nullptr;
    {
        FRenderThreadGate Gate;
        Manager().CreateCaveUVs(ID);
        Manager().CreateCaveUVs(ID);
        Second = Record(ID).CaveCaptures[0].PrecomputedUV;
    }
    FlushRenderingCommands();
    Manager().ApplyPendingUVResults();
    TArray<FRHICommandRecord> Uploads = Recorder.GetRecords(FRHICommandRecord::EType::CreateBuffer);
    Uploads.RemoveAll([](const FRHICommandRecord& R)
                      { return R.Name != FString(TEXT("UniqueVertexBuffer")); });
    ASSERT_EQ(Uploads.Num(), 2);
    const FTalmeroCapture& Capture = Record(ID).CaveCaptures[0];
    EXPECT_EQ(Capture.PrecomputedUV, Second);
    EXPECT_EQ(Capture.UniqueVertexBuffer.GetReference(), Uploads[1].Resource);
    EXPECT_TRUE(Capture.bGPUPrecomputed);
    EXPECT_GT(CoveredPixels(Second), 0);
}
