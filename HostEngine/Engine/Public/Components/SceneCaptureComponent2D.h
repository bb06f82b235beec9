#pragma once
// Scene capture components: a view (this component's world transform and FOVAngle) rendered into
// TextureTarget through the world's renderer. CaptureScene() counts the request, announces it
// (OnCaptureSceneRequested) and renders at once: the capture source picks what lands in the target, with the
// component's show flags and post-process settings, leaving out its hidden actors and components.
#include "Components/SceneComponent.h"
#include "Engine/Scene.h"
#include "SceneTypes.h"
#include "ShowFlags.h"

class AActor;
class UPrimitiveComponent;
class UTextureRenderTarget2D;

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
    // Left out of the capture (weak: a destroyed actor or component simply drops out).
    TArray<TWeakObjectPtr<AActor>> HiddenActors;
    TArray<TWeakObjectPtr<UPrimitiveComponent>> HiddenComponents;

    void HideActorComponents(AActor* Actor);
    void HideComponent(UPrimitiveComponent* Component);
    void ClearHiddenComponents() { HiddenComponents.Empty(); }
    // The primitives the capture leaves out now: the live hidden components and every primitive of the live
    // hidden actors.
    TArray<const UPrimitiveComponent*> GetHiddenPrimitives() const;

    // The capture's rendering state (temporal history); made on first use while bAlwaysPersistRenderingState
    // is set, else null.
    FSceneViewStateInterface* GetViewState(ERHIFeatureLevel::Type FeatureLevel);
    void BeginDestroy() override;

private:
    FSceneViewStateReference ViewState;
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
