// The render thread: order, inline execution, flushing (also under a lock the game thread holds) and
// deferred releases.
#include "RenderResource.h"
#include "RenderingTestSupport.h"
#include "HAL/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace
{
class RenderThreadTest : public ::testing::Test
{
protected:
    void SetUp() override { StartRenderingThread(); }
    void TearDown() override
    {
        StartRenderingThread();
        FlushRenderingCommands();
    }
};

// Records the order in which its render-thread side is released relative to other commands.
class FOrderRecordingResource : public FRenderResource
{
public:
    explicit FOrderRecordingResource(std::vector<int>* InLog) : Log(InLog) {}
    void InitRHI(FRHICommandListImmediate&) override { Log->push_back(100); }
    void ReleaseRHI() override { Log->push_back(-1); }

private:
    std::vector<int>* Log;
};
} // namespace

TEST_F(RenderThreadTest, CommandsRunInOrderOnTheRenderThreadAndNestedOnesInline)
{
    std::vector<int> Order; // touched by the render thread only until the flush
    std::atomic<int> WrongThread{0};
    for (int I = 0; I < 200; ++I)
    {
        ENQUEUE_RENDER_COMMAND(OrderTest)
        (
            [I, &Order, &WrongThread](FRHICommandListImmediate&)
            {
                if (!IsInRenderingThread() || IsInGameThread())
                    ++WrongThread;
                Order.push_back(I);
                if (I == 50)
                {
                    // Enqueued from the render thread: runs at once, before the rest of this command.
                    ENQUEUE_RENDER_COMMAND(Nested)
                    ([&Order](FRHICommandListImmediate&) { Order.push_back(1000); });
                    Order.push_back(1001);
                }
            });
    }
    FlushRenderingCommands();
    ASSERT_EQ(Order.size(), 202u);
    std::vector<int> Expected;
    for (int I = 0; I < 200; ++I)
    {
        Expected.push_back(I);
        if (I == 50)
        {
            Expected.push_back(1000);
            Expected.push_back(1001);
        }
    }
    EXPECT_EQ(Order, Expected);
    EXPECT_EQ(WrongThread.load(), 0);
}

// The game thread holds a recursive lock (twice, as nested manager calls do) while it enqueues and flushes;
// the command does not take that lock, so the flush returns.
TEST_F(RenderThreadTest, FlushUnderARecursiveLockCompletes)
{
    FCriticalSection ManagerLock;
    std::atomic<bool> bRan{false};
    auto Flush = std::async(std::launch::async,
                            [&]
                            {
                                // This thread plays the game thread's role for the lock; the flush waits for
                                // the render thread only.
                                FScopeLock Outer(&ManagerLock);
                                FScopeLock Inner(&ManagerLock);
                                ENQUEUE_RENDER_COMMAND(SlowCommand)
                                (
                                    [&bRan](FRHICommandListImmediate&)
                                    {
                                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                        bRan = true;
                                    });
                                FlushRenderingCommands();
                                return bRan.load();
                            });
    ASSERT_EQ(Flush.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "flush deadlocked";
    EXPECT_TRUE(Flush.get());
    // The lock is free again for the game thread.
    EXPECT_TRUE(ManagerLock.TryLock());
    ManagerLock.Unlock();

    // Same on the game thread itself.
    FScopeLock Outer(&ManagerLock);
    FScopeLock Inner(&ManagerLock);
    bRan = false;
    ENQUEUE_RENDER_COMMAND(SlowCommand2)([&bRan](FRHICommandListImmediate&) { bRan = true; });
    FlushRenderingCommands();
    EXPECT_TRUE(bRan.load());
}

// Switching threading off keeps the order of what was queued, then runs commands inline on the caller.
TEST_F(RenderThreadTest, InlineModeRunsOnTheCallerAfterTheQueuedCommands)
{
    std::vector<int> Order;
    ENQUEUE_RENDER_COMMAND(Queued)
    (
        [&Order](FRHICommandListImmediate&)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            Order.push_back(1);
        });
    StopRenderingThread();
    EXPECT_FALSE(GIsThreadedRendering);
    EXPECT_FALSE(IsRenderingThreadRunning());
    bool bOnCaller = false;
    ENQUEUE_RENDER_COMMAND(Inline)
    (
        [&](FRHICommandListImmediate&)
        {
            Order.push_back(2);
            bOnCaller = IsInGameThread() && IsInRenderingThread();
        });
    // Ran before the enqueue returned.
    EXPECT_EQ(Order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(bOnCaller);
    FlushRenderingCommands(); // nothing to wait for
}

// A release handed to the render thread runs after the commands queued before it and before later ones.
TEST_F(RenderThreadTest, DeferredReleaseRunsBehindQueuedCommands)
{
    std::vector<int> Log;
    FOrderRecordingResource Resource(&Log);
    BeginInitResource(&Resource);
    ENQUEUE_RENDER_COMMAND(Before)
    (
        [&Log](FRHICommandListImmediate&)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Log.push_back(1);
        });
    BeginReleaseResource(&Resource);
    ENQUEUE_RENDER_COMMAND(After)([&Log](FRHICommandListImmediate&) { Log.push_back(2); });
    FlushRenderingCommands();
    EXPECT_EQ(Log, (std::vector<int>{100, 1, -1, 2}));
    EXPECT_FALSE(Resource.IsInitialized());

    // Release and delete: the object goes on the render thread, after the command that still uses it.
    std::atomic<bool> bUsedWhileAlive{false};
    auto* Owned = new FOrderRecordingResource(&Log);
    BeginInitResource(Owned);
    ENQUEUE_RENDER_COMMAND(Use)
    ([Owned, &bUsedWhileAlive](FRHICommandListImmediate&) { bUsedWhileAlive = Owned->IsInitialized(); });
    BeginReleaseAndDeleteResource(Owned);
    FlushRenderingCommands();
    EXPECT_TRUE(bUsedWhileAlive.load());
}

TEST_F(RenderThreadTest, FenceCompletesWhenEarlierCommandsRan)
{
    std::atomic<bool> bRelease{false};
    std::atomic<bool> bRan{false};
    ENQUEUE_RENDER_COMMAND(Blocked)
    (
        [&](FRHICommandListImmediate&)
        {
            while (!bRelease)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            bRan = true;
        });
    FRenderCommandFence Fence;
    Fence.BeginFence();
    EXPECT_FALSE(Fence.IsFenceComplete());
    bRelease = true;
    Fence.Wait();
    EXPECT_TRUE(Fence.IsFenceComplete());
    EXPECT_TRUE(bRan.load());
}
