#pragma once
// The render thread and its command queue.
//
// Render commands run in the order they were enqueued. A command runs at once when it is enqueued on the
// render thread itself or while rendering is not threaded (GIsThreadedRendering false); otherwise the render
// thread runs it later. FlushRenderingCommands() blocks the caller until every command enqueued before it
// (including deferred releases) has run. Commands must never wait for a lock the game thread may hold while
// it flushes; the queue itself only uses its own private lock, so a caller holding any lock of its own can
// flush safely.
#include "CoreMinimal.h"
#include "RHICommandList.h"
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

// True while commands go to the render thread. Switching it off (StopRenderingThread) drains the queue and
// makes later commands run inline on the caller: deterministic tests use that mode.
extern bool GIsThreadedRendering;

// Starts the render thread (also started by the first enqueue while GIsThreadedRendering is true).
void StartRenderingThread();
// Flushes and joins the render thread; later commands run inline.
void StopRenderingThread();
bool IsRenderingThreadRunning();

bool IsInGameThread();
// True on the render thread, and on the game thread while rendering is not threaded.
bool IsInRenderingThread();
bool IsInParallelRenderingThread();
bool IsInActualRenderingThread();

void FlushRenderingCommands();
// Number of commands enqueued so far (for tests that check that something was or was not enqueued).
uint64 GetNumRenderCommandsEnqueued();

namespace HostEngineRenderCore
{
void EnqueueRenderCommand(const TCHAR* Name, std::function<void(FRHICommandListImmediate&)> Command);

struct FRenderCommandEnqueuer
{
    const TCHAR* Name;
    template <typename LambdaType> void operator()(LambdaType&& Lambda) const
    {
        using Decayed = std::decay_t<LambdaType>;
        // std::function needs a copyable callable; move-only captures are kept behind a shared pointer.
        if constexpr (std::is_copy_constructible_v<Decayed>)
        {
            EnqueueRenderCommand(
                Name, std::function<void(FRHICommandListImmediate&)>(std::forward<LambdaType>(Lambda)));
        }
        else
        {
            auto Holder = std::make_shared<Decayed>(std::forward<LambdaType>(Lambda));
            EnqueueRenderCommand(Name,
                                 [Holder](FRHICommandListImmediate& RHICmdList) { (*Holder)(RHICmdList); });
        }
    }
};
} // namespace HostEngineRenderCore

// ENQUEUE_RENDER_COMMAND(Name)([Captures](FRHICommandListImmediate& RHICmdList) { ... });
#define ENQUEUE_RENDER_COMMAND(Type)                                                                         \
    ::HostEngineRenderCore::FRenderCommandEnqueuer                                                           \
    {                                                                                                        \
        TEXT(#Type)                                                                                          \
    }

// Lets the game thread wait for the commands enqueued before BeginFence.
class FRenderCommandFence
{
public:
    void BeginFence(bool bSyncToRHIAndGPU = false);
    bool IsFenceComplete() const;
    void Wait(bool bProcessGameThreadTasks = false) const;

private:
    std::shared_ptr<std::atomic<bool>> Done;
};
