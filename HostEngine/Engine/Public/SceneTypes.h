#pragma once
// Small types shared by views, the renderer and the game thread.
#include "CoreMinimal.h"
#include "RHIDefinitions.h"
#include <memory>

// Real and world time of a frame.
class FGameTime
{
public:
    FGameTime() = default;
    static FGameTime GetTimeSinceAppStart();
    static FGameTime CreateUndilated(double InRealTimeSeconds, double InDeltaRealTimeSeconds);
    static FGameTime CreateDilated(double InRealTimeSeconds, double InDeltaRealTimeSeconds,
                                   double InWorldTimeSeconds, double InDeltaWorldTimeSeconds);
    double GetRealTimeSeconds() const { return RealTimeSeconds; }
    double GetDeltaRealTimeSeconds() const { return DeltaRealTimeSeconds; }
    double GetWorldTimeSeconds() const { return WorldTimeSeconds; }
    double GetDeltaWorldTimeSeconds() const { return DeltaWorldTimeSeconds; }

private:
    double RealTimeSeconds = 0;
    double DeltaRealTimeSeconds = 0;
    double WorldTimeSeconds = 0;
    double DeltaWorldTimeSeconds = 0;
};

enum ESceneCaptureSource : uint8
{
    // Scene colour in HDR, before post-processing.
    SCS_SceneColorHDR = 0,
    SCS_SceneColorHDRNoAlpha = 1,
    SCS_FinalColorLDR = 2,
    SCS_SceneColorSceneDepth = 3,
    SCS_SceneDepth = 4,
    SCS_DeviceDepth = 5,
    SCS_Normal = 6,
    SCS_BaseColor = 7,
    SCS_FinalColorHDR = 8,
    SCS_FinalToneCurveHDR = 9,
};

enum EAntiAliasingMethod : uint8
{
    AAM_None = 0,
    AAM_FXAA = 1,
    AAM_TemporalAA = 2,
    AAM_MSAA = 3,
    AAM_TSR = 4,
    AAM_MAX,
};

// Per-view state that survives from frame to frame (temporal history, exposure). Its address identifies the
// view it belongs to.
class FSceneViewStateInterface
{
public:
    virtual ~FSceneViewStateInterface() = default;
    // Exposure the last frame rendered with (1 without automatic exposure).
    virtual float GetPreExposure() const = 0;
    // Frames rendered with this state so far.
    virtual uint32 GetFrameIndex() const = 0;
    virtual ERHIFeatureLevel::Type GetFeatureLevel() const = 0;
    virtual void Destroy() {}

    // Stand-in: lets tests pick the exposure the state reports.
    virtual void SetPreExposure(float Value) = 0;
    // Called by the renderer after each view rendered with the state.
    virtual void OnFrameRendered() = 0;
};

// Owner handle of a view state. Copies share the state; it is freed when the last handle lets go, so copying
// records that hold one never destroys a state twice. Destroy() lets go of this handle's share.
class FSceneViewStateReference
{
public:
    FSceneViewStateReference() = default;
    FSceneViewStateReference(const FSceneViewStateReference&) = default;
    FSceneViewStateReference& operator=(const FSceneViewStateReference& Other)
    {
        if (this != &Other)
        {
            Destroy();
            State = Other.State;
        }
        return *this;
    }
    // A reference dropped without Destroy() lets go the same way, after the rendering already queued.
    ~FSceneViewStateReference() { Destroy(); }

    void Allocate(ERHIFeatureLevel::Type FeatureLevel);
    void Destroy();
    FSceneViewStateInterface* GetReference() const { return State.get(); }
    bool IsAllocated() const { return State != nullptr; }

    // Number of view states alive in the process (tests check that destroying frees them).
    static int32 GetNumLiveStates();

private:
    std::shared_ptr<FSceneViewStateInterface> State;
};
