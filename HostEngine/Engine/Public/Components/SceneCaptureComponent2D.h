#pragma once
// Scene capture components: a view (this component's world transform and FOVAngle) rendered into
// TextureTarget. Here they hold the capture's settings; CaptureScene() is a request that is counted and
// announced to whoever renders captures (OnCaptureSceneRequested).
#include "Components/SceneComponent.h"
#include "Engine/Scene.h"
#include "ShowFlags.h"

class UTextureRenderTarget2D;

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

class USceneCaptureComponent : public USceneComponent
{
    DECLARE_HOST_CLASS(USceneCaptureComponent, USceneComponent, "Engine", "", CLASS_Native | CLASS_Abstract)
public:
    USceneCaptureComponent();
    explicit USceneCaptureComponent(const FObjectInitializer& ObjectInitializer);

    bool bCaptureEveryFrame = true;
    bool bCaptureOnMovement = true;
    // Keep the capture's rendering state between captures (temporal history).
    bool bAlwaysPersistRenderingState = false;
    FEngineShowFlags ShowFlags = FEngineShowFlags(ESFIM_Game);
};

class USceneCaptureComponent2D : public USceneCaptureComponent
{
    DECLARE_HOST_CLASS(USceneCaptureComponent2D, USceneCaptureComponent, "Engine", "", CLASS_Native)
public:
    USceneCaptureComponent2D();
    explicit USceneCaptureComponent2D(const FObjectInitializer& ObjectInitializer);

    // Horizontal field of view in degrees.
    float FOVAngle = 90.0f;
    ESceneCaptureSource CaptureSource = SCS_FinalColorLDR;
    UTextureRenderTarget2D* TextureTarget = nullptr;
    FPostProcessSettings PostProcessSettings;
    float PostProcessBlendWeight = 1.0f;

    // Asks for a capture now.
    void CaptureScene();
    int32 GetCaptureSceneCount() const { return CaptureSceneCount; }
    // Broadcast by every CaptureScene(), on the calling (game) thread.
    static TMulticastDelegate<void(USceneCaptureComponent2D*)>& OnCaptureSceneRequested();

    // The target texture and the blendables stay alive while the capture refers to them.
    void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
    int32 CaptureSceneCount = 0;
};
