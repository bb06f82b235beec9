#pragma once
// Scene view extension of one camera instance: in every view that the instance's camera actor drives, the
// output of the post-processing pass after tonemapping is replaced by the instance's processed (composed)
// texture, so the viewport shows the CAVE output instead of the camera's own picture. While a view is set up
// close to the camera's pose it also trims that view's features and post-process settings.
#include "CoreMinimal.h"
#include "RHIResources.h"
#include "SceneViewExtension.h"
#include "ScreenPass.h"
#include "UObject/Object.h"
#include <mutex>

class AActor;
class FRDGBuilder;
class FSceneView;
class FSceneViewFamily;
class FSceneViewStateInterface;
class FPostProcessMaterialInputs;

class TALMERO_API FTalmeroViewExtension : public FSceneViewExtensionBase
{
public:
    // Made only through FSceneViewExtensions::NewExtension, which registers it with the renderer.
    FTalmeroViewExtension(const FAutoRegister& AutoRegister, const FString& InInstanceID);
    ~FTalmeroViewExtension() override;

    // Copies every member's value; the copy has its own hand-over lock.
    FTalmeroViewExtension(const FTalmeroViewExtension& Other);
    FTalmeroViewExtension& operator=(const FTalmeroViewExtension& Other);

    // ---- ISceneViewExtension ----
    void SetupViewFamily(FSceneViewFamily& InViewFamily) override;
    void SetupView(FSceneViewFamily& InViewFamily, FSceneView& InView) override;
    void BeginRenderViewFamily(FSceneViewFamily& InViewFamily) override;
    void SubscribeToPostProcessingPass(EPostProcessingPass Pass,
                                       FAfterPassCallbackDelegateArray& InOutPassCallbacks,
                                       bool bIsPassEnabled) override;

    // Render thread: the processed texture for views of the owner actor, the untouched scene colour
    // otherwise.
    FScreenPassTexture FinalCallback_RenderThread(FRDGBuilder& GraphBuilder, const FSceneView& View,
                                                  const FPostProcessMaterialInputs& Inputs);
    // Not a scene-capture view, and its view actor is the (live) owner actor.
    bool IsViewBelongsToMe(const FSceneView& View) const;

    // ---- Accessors ----
    float GetCachedMainPreExposure() const { return CachedMainPreExposure; }
    bool GetForceShowInAllViewModes() const { return bForceShowInAllViewModes; }
    void SetForceShowInAllViewModes(bool bForce) { bForceShowInAllViewModes = bForce; }
    const FString& GetInstanceID() const { return InstanceID; }
    void SetInstanceID(const FString& InInstanceID) { InstanceID = InInstanceID; }
    bool IsChannelPreviewMode() const { return bChannelPreviewMode; }
    void SetChannelPreviewMode(bool bPreview) { bChannelPreviewMode = bPreview; }
    bool IsEnabled() const { return bEnabled; }
    void SetEnabled(bool bInEnabled) { bEnabled = bInEnabled; }
    bool IsGBufferOverrideTestEnabled() const { return bGBufferOverrideTest; }
    void SetGBufferOverrideTest(bool bEnable) { bGBufferOverrideTest = bEnable; }
    void SetDirectCaptureDisplay(bool bEnable) { bDirectCaptureDisplay = bEnable; }
    void SetOwnerActor(AActor* InOwnerActor);
    void UpdateCameraTransform(const FVector& InLocation, const FRotator& InRotation);
    void UpdateDirectCaptureTextureRHI(TRefCountPtr<FRHITexture> InTexture);
    // Takes the new reference and drops the old one; null clears it.
    void UpdateProcessedTextureRHI(TRefCountPtr<FRHITexture> InTexture);

    // Game-thread reads, for the manager and diagnostics.
    AActor* GetOwnerActor() const { return OwnerActor.Get(); }
    const FVector& GetCameraLocation() const { return CameraLocation; }
    const FRotator& GetCameraRotation() const { return CameraRotation; }
    FRHITexture* GetProcessedTextureRHI() const { return ProcessedTextureRHI; }
    FSceneViewStateInterface* GetCachedViewState() const { return CachedViewState; }

protected:
    bool IsActiveThisFrame_Internal(const FSceneViewExtensionContext& Context) const override;

private:
    bool bChannelPreviewMode = false;
    bool bGBufferOverrideTest = false;
    bool bDirectCaptureDisplay = false;
    TRefCountPtr<FRHITexture> DirectCaptureTextureRHI;
    float CachedMainPreExposure = 1.0f;
    FString InstanceID;
    bool bEnabled = true;
    bool bForceShowInAllViewModes = false;
    bool bEnabledThisFamily = true;
    FVector CameraLocation = FVector::ZeroVector;
    FRotator CameraRotation = FRotator::ZeroRotator;
    TRefCountPtr<FRHITexture> ProcessedTextureRHI;
    TWeakObjectPtr<AActor> OwnerActor;
    FSceneViewStateInterface* CachedViewState = nullptr;

    // The game thread writes bEnabledThisFamily, ProcessedTextureRHI and OwnerActor while the render thread
    // reads them for the views in flight. This lock covers only those writes and the render thread's copy of
    // the three values; nothing waits for anything else while holding it.
    mutable std::mutex RenderHandOverLock;
};
