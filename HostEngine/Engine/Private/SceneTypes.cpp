/*
 * Implements the view state that persists between frames of a view, the game-time value type and a
 * minimal canvas. The view state class is private to this file. Callers reach it only through
 * FSceneViewStateReference, which allocates it and, on Destroy, hands the last owning pointer to
 * the render thread so queued work finishes first. A global counter tracks how many states are
 * alive. Canvas flushes only count how often they were asked for.
 */
#include "SceneTypes.h"
#include "CanvasTypes.h"
#include "HAL/PlatformTime.h"
#include "RenderingThread.h"

#include <atomic>

namespace
{
// Incremented by each constructor and decremented by each destructor, so GetNumLiveStates includes
// states still waiting for deletion on the render thread.
std::atomic<int32> GLiveViewStates{0};

class FSceneViewState final : public FSceneViewStateInterface
{
public:
    explicit FSceneViewState(ERHIFeatureLevel::Type InFeatureLevel) : FeatureLevel(InFeatureLevel)
    {
        GLiveViewStates.fetch_add(1);
    }
    ~FSceneViewState() override { GLiveViewStates.fetch_sub(1); }
    float GetPreExposure() const override { return PreExposure.load(); }
    uint32 GetFrameIndex() const override { return FrameIndex.load(); }
    ERHIFeatureLevel::Type GetFeatureLevel() const override { return FeatureLevel; }
    void SetPreExposure(float Value) override { PreExposure.store(Value); }
    void OnFrameRendered() override { FrameIndex.fetch_add(1); }

private:
    ERHIFeatureLevel::Type FeatureLevel;
    // Atomics let the game and render threads read and write these without a lock.
    std::atomic<float> PreExposure{1.0f};
    std::atomic<uint32> FrameIndex{0};
};
} // namespace

FGameTime FGameTime::GetTimeSinceAppStart()
{
    // Captured on the first call only, so that call returns about zero and later calls return
    // seconds elapsed since it.
    static const double Start = FPlatformTime::Seconds();
    const double Now = FPlatformTime::Seconds() - Start;
    return CreateUndilated(Now, 0.0);
}

FGameTime FGameTime::CreateUndilated(double InRealTimeSeconds, double InDeltaRealTimeSeconds)
{
    // Undilated means world time equals real time: (5.0, 0.016) gives world time 5.0 and world
    // delta 0.016.
    return CreateDilated(InRealTimeSeconds, InDeltaRealTimeSeconds, InRealTimeSeconds,
                         InDeltaRealTimeSeconds);
}

FGameTime FGameTime::CreateDilated(double InRealTimeSeconds, double InDeltaRealTimeSeconds,
                                   double InWorldTimeSeconds, double InDeltaWorldTimeSeconds)
{
    FGameTime T;
    T.RealTimeSeconds = InRealTimeSeconds;
    T.DeltaRealTimeSeconds = InDeltaRealTimeSeconds;
    T.WorldTimeSeconds = InWorldTimeSeconds;
    T.DeltaWorldTimeSeconds = InDeltaWorldTimeSeconds;
    return T;
}

void FSceneViewStateReference::Allocate(ERHIFeatureLevel::Type FeatureLevel)
{
    // Replaces any existing state; if this held the last owner, the old state is deleted here on
    // the calling thread rather than deferred as in Destroy.
    State = std::make_shared<FSceneViewState>(FeatureLevel);
}

void FSceneViewStateReference::Destroy()
{
    if (!State)
        return;
    // Views already queued on the render thread may still use the state: it goes after them, there.
    ENQUEUE_RENDER_COMMAND(DestroySceneViewState)
    ([Doomed = std::move(State)](FRHICommandListImmediate&) mutable { Doomed.reset(); });
    // The moved-from pointer is already empty; this assignment makes that explicit.
    State = nullptr;
}

int32 FSceneViewStateReference::GetNumLiveStates()
{
    return GLiveViewStates.load();
}

FCanvas::FCanvas(FRenderTarget* InRenderTarget, FHitProxyConsumer* InHitProxyConsumer,
                 const FGameTime& InTime, ERHIFeatureLevel::Type InFeatureLevel, float InDPIScale)
    : RenderTarget(InRenderTarget), HitProxyConsumer(InHitProxyConsumer), Time(InTime),
      FeatureLevel(InFeatureLevel), DPIScale(InDPIScale)
{
}

// The world and draw mode are ignored, and the time is taken as time since app start.
FCanvas::FCanvas(FRenderTarget* InRenderTarget, FHitProxyConsumer* InHitProxyConsumer, UWorld* InWorld,
                 ERHIFeatureLevel::Type InFeatureLevel, ECanvasDrawMode DrawMode, float InDPIScale)
    : FCanvas(InRenderTarget, InHitProxyConsumer, FGameTime::GetTimeSinceAppStart(), InFeatureLevel,
              InDPIScale)
{
    (void)InWorld;
    (void)DrawMode;
}

void FCanvas::Flush_GameThread(bool bForce)
{
    (void)bForce;
    // Nothing is drawn, whatever bForce is; only the count of flushes changes.
    ++NumFlushes;
}
