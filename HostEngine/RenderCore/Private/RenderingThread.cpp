#include "RenderingThread.h"
#include "RHI.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

bool GIsThreadedRendering = true;

namespace
{
struct FQueuedCommand
{
    const TCHAR* Name;
    std::function<void(FRHICommandListImmediate&)> Body;
};

// The queue's own lock is never held while a command runs, so nothing a command does can block a flush except
// the command itself.
struct FRenderThreadState
{
    std::mutex Mutex;
    std::condition_variable WorkAvailable;
    std::condition_variable WorkDone;
    std::deque<FQueuedCommand> Queue;
    uint64 NumEnqueued = 0;  // ever queued to the thread
    uint64 NumCompleted = 0; // of those, finished
    bool bStopRequested = false;
    std::thread Thread;
    std::thread::id ThreadId;
    bool bAtExitRegistered = false;
};

FRenderThreadState& GetState()
{
    static FRenderThreadState* State = new FRenderThreadState();
    return *State;
}

const std::thread::id GGameThreadId = std::this_thread::get_id();
std::atomic<uint64> GTotalEnqueued{0};
thread_local bool GIsRenderThread = false;

void RunCommand(const FQueuedCommand& Command)
{
    FRHICommandListImmediate& RHICmdList = FRHICommandListImmediate::Get();
    Command.Body(RHICmdList);
    // Every command's GPU work is submitted before the next command runs, so work is seen in order.
    RHICmdList.ImmediateFlush();
}

void RenderThreadMain()
{
    FRenderThreadState& S = GetState();
    GIsRenderThread = true;
    for (;;)
    {
        FQueuedCommand Command;
        {
            std::unique_lock<std::mutex> Lock(S.Mutex);
            S.WorkAvailable.wait(Lock, [&] { return !S.Queue.empty() || S.bStopRequested; });
            if (S.Queue.empty())
                break;
            Command = std::move(S.Queue.front());
            S.Queue.pop_front();
        }
        RunCommand(Command);
        Command.Body = nullptr; // captured references go before the command counts as done
        {
            std::lock_guard<std::mutex> Lock(S.Mutex);
            ++S.NumCompleted;
        }
        S.WorkDone.notify_all();
    }
    GIsRenderThread = false;
}

bool IsThreadRunning()
{
    FRenderThreadState& S = GetState();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Thread.joinable();
}

void WaitForCount(uint64 Target)
{
    FRenderThreadState& S = GetState();
    std::unique_lock<std::mutex> Lock(S.Mutex);
    S.WorkDone.wait(Lock, [&] { return S.NumCompleted >= Target || !S.Thread.joinable(); });
}
} // namespace

void StartRenderingThread()
{
    // The device is made before the thread so that its capabilities are published from the game thread.
    RHIInit();
    FRenderThreadState& S = GetState();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    GIsThreadedRendering = true;
    if (S.Thread.joinable())
        return;
    S.bStopRequested = false;
    S.Thread = std::thread(&RenderThreadMain);
    S.ThreadId = S.Thread.get_id();
    if (!S.bAtExitRegistered)
    {
        S.bAtExitRegistered = true;
        // Runs before the RHI lets go of the device (registered later, so called earlier).
        std::atexit([] { StopRenderingThread(); });
    }
}

void StopRenderingThread()
{
    FRenderThreadState& S = GetState();
    std::thread Thread;
    {
        std::lock_guard<std::mutex> Lock(S.Mutex);
        GIsThreadedRendering = false;
        if (!S.Thread.joinable())
            return;
        S.bStopRequested = true;
        Thread = std::move(S.Thread);
    }
    S.WorkAvailable.notify_all();
    // The thread drains the queue before it leaves.
    Thread.join();
    {
        std::lock_guard<std::mutex> Lock(S.Mutex);
        S.ThreadId = std::thread::id();
        S.NumCompleted = S.NumEnqueued;
    }
    S.WorkDone.notify_all();
}

bool IsRenderingThreadRunning()
{
    return IsThreadRunning();
}

bool IsInGameThread()
{
    return std::this_thread::get_id() == GGameThreadId;
}

bool IsInActualRenderingThread()
{
    return GIsRenderThread;
}

bool IsInRenderingThread()
{
    return GIsRenderThread || (!IsThreadRunning() && IsInGameThread());
}

bool IsInParallelRenderingThread()
{
    return IsInRenderingThread();
}

uint64 GetNumRenderCommandsEnqueued()
{
    return GTotalEnqueued.load();
}

namespace HostEngineRenderCore
{
void EnqueueRenderCommand(const TCHAR* Name, std::function<void(FRHICommandListImmediate&)> Command)
{
    GTotalEnqueued.fetch_add(1);
    if (GIsRenderThread)
    {
        RunCommand({Name, std::move(Command)});
        return;
    }
    FRenderThreadState& S = GetState();
    if (!GIsThreadedRendering)
    {
        // Switching threading off while commands are queued must not reorder them.
        if (IsThreadRunning())
            StopRenderingThread();
        RunCommand({Name, std::move(Command)});
        return;
    }
    if (!IsThreadRunning())
        StartRenderingThread();
    {
        std::lock_guard<std::mutex> Lock(S.Mutex);
        S.Queue.push_back({Name, std::move(Command)});
        ++S.NumEnqueued;
    }
    S.WorkAvailable.notify_one();
}
} // namespace HostEngineRenderCore

void FlushRenderingCommands()
{
    if (GIsRenderThread)
    {
        FRHICommandListImmediate::Get().ImmediateFlush();
        return;
    }
    uint64 Target;
    {
        FRenderThreadState& S = GetState();
        std::lock_guard<std::mutex> Lock(S.Mutex);
        if (!S.Thread.joinable())
        {
            Target = 0;
        }
        else
        {
            Target = S.NumEnqueued;
        }
    }
    if (Target > 0)
        WaitForCount(Target);
    if (!IsThreadRunning())
        FRHICommandListImmediate::Get().ImmediateFlush();
}

void FRenderCommandFence::BeginFence(bool bSyncToRHIAndGPU)
{
    (void)bSyncToRHIAndGPU;
    auto Flag = std::make_shared<std::atomic<bool>>(false);
    Done = Flag;
    ENQUEUE_RENDER_COMMAND(FenceCommand)([Flag](FRHICommandListImmediate&) { Flag->store(true); });
}

bool FRenderCommandFence::IsFenceComplete() const
{
    return !Done || Done->load();
}

void FRenderCommandFence::Wait(bool bProcessGameThreadTasks) const
{
    (void)bProcessGameThreadTasks;
    while (!IsFenceComplete())
    {
        FlushRenderingCommands();
    }
}
