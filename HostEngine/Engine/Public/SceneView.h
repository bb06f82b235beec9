#pragma once
// View families and views: what the renderer is asked to draw, from where, into which render target.
#include "CoreMinimal.h"
#include "Engine/Scene.h"
#include "Math/Matrix.h"
#include "SceneTypes.h"
#include "ShowFlags.h"

class AActor;
class UPrimitiveComponent;
class FRenderTarget;
class FSceneInterface;
class FSceneView;
class FSceneViewFamily;
class ISceneViewExtension;

// Distance of the near clipping plane (centimetres) the engine's projections use.
extern float GNearClippingPlane;

// How the family's views are scaled; owned (and deleted) by the family.
class ISceneViewFamilyScreenPercentage
{
public:
    virtual ~ISceneViewFamilyScreenPercentage() = default;
    virtual float GetPrimaryResolutionFractionUpperBound() const = 0;
};

struct FViewMatrices
{
    FViewMatrices() = default;
    // ViewMatrix = translation by -ViewOrigin, then ViewRotationMatrix.
    FViewMatrices(const FVector& InViewOrigin, const FMatrix& InViewRotationMatrix,
                  const FMatrix& InProjectionMatrix);

    const FMatrix& GetViewMatrix() const { return ViewMatrix; }
    const FMatrix& GetInvViewMatrix() const { return InvViewMatrix; }
    const FMatrix& GetProjectionMatrix() const { return ProjectionMatrix; }
    const FMatrix& GetInvProjectionMatrix() const { return InvProjectionMatrix; }
    const FMatrix& GetViewProjectionMatrix() const { return ViewProjectionMatrix; }
    const FMatrix& GetInvViewProjectionMatrix() const { return InvViewProjectionMatrix; }
    const FMatrix& GetViewRotationMatrix() const { return ViewRotationMatrix; }
    const FVector& GetViewOrigin() const { return ViewOrigin; }

private:
    FVector ViewOrigin = FVector::ZeroVector;
    FMatrix ViewRotationMatrix = FMatrix::Identity;
    FMatrix ViewMatrix = FMatrix::Identity;
    FMatrix InvViewMatrix = FMatrix::Identity;
    FMatrix ProjectionMatrix = FMatrix::Identity;
    FMatrix InvProjectionMatrix = FMatrix::Identity;
    FMatrix ViewProjectionMatrix = FMatrix::Identity;
    FMatrix InvViewProjectionMatrix = FMatrix::Identity;
};

struct FSceneViewInitOptions
{
    const FSceneViewFamily* ViewFamily = nullptr;
    FSceneViewStateInterface* SceneViewStateInterface = nullptr;
    AActor* ViewActor = nullptr;
    FVector ViewOrigin = FVector::ZeroVector;
    FMatrix ViewRotationMatrix = FMatrix::Identity;
    FMatrix ProjectionMatrix = FMatrix::Identity;
    // Location and rotation the view reports (not used to build its matrices).
    FVector ViewLocation = FVector::ZeroVector;
    FRotator ViewRotation = FRotator::ZeroRotator;
    FLinearColor BackgroundColor = FLinearColor(0, 0, 0, 1);
    float FOV = 90.0f;
    float DesiredFOV = 90.0f;
    bool bUseFieldOfViewForLOD = true;
    float LODDistanceFactor = 1.0f;

    void SetViewRectangle(const FIntRect& InRect) { ViewRect = InRect; }
    const FIntRect& GetViewRect() const { return ViewRect; }
    const FIntRect& GetConstrainedViewRect() const { return ViewRect; }

private:
    FIntRect ViewRect;
};

class FSceneView
{
public:
    explicit FSceneView(const FSceneViewInitOptions& InitOptions);
    virtual ~FSceneView() = default;

    const FSceneViewFamily* Family = nullptr;
    FSceneViewStateInterface* State = nullptr;
    AActor* ViewActor = nullptr;

    FViewMatrices ViewMatrices;
    FVector ViewLocation = FVector::ZeroVector;
    FRotator ViewRotation = FRotator::ZeroRotator;
    FIntRect UnscaledViewRect;
    FIntRect UnconstrainedViewRect;
    FIntRect ViewRect;
    FLinearColor BackgroundColor = FLinearColor(0, 0, 0, 1);
    float FOV = 90.0f;
    float DesiredFOV = 90.0f;
    float LODDistanceFactor = 1.0f;
    ERHIFeatureLevel::Type FeatureLevel = ERHIFeatureLevel::SM5;

    bool bIsSceneCapture = false;
    bool bIsReflectionCapture = false;
    bool bIsPlanarReflection = false;
    bool bIsGameView = false;
    bool bCameraCut = false;
    EAntiAliasingMethod AntiAliasingMethod = AAM_None;

    // Post-process settings the view renders with: defaults, then every blended-in settings block.
    FPostProcessSettings FinalPostProcessSettings;
    // Primitives this view does not draw (a scene capture's hidden actors and components).
    TArray<const UPrimitiveComponent*> HiddenPrimitives;

    // Blends Settings in with Weight (only weights above 0 count): overridden values replace the view's,
    // blendables are added with their weight scaled.
    void OverridePostProcessSettings(const FPostProcessSettings& Settings, float Weight);
    void StartFinalPostprocessSettings(FVector InViewLocation);
    void EndFinalPostprocessSettings(const FSceneViewInitOptions& InitOptions);

    ERHIFeatureLevel::Type GetFeatureLevel() const { return FeatureLevel; }
    EShaderPlatform GetShaderPlatform() const { return GetFeatureLevelShaderPlatform(FeatureLevel); }
    // World-space ray direction (unit) through a pixel centre of the view rectangle.
    FVector GetPixelRayDirection(double PixelX, double PixelY) const;
    // The same for any view given by its projection, view rotation and rectangle.
    static FVector GetPixelRayDirection(const FMatrix& Projection, const FMatrix& ViewRotation,
                                        const FIntRect& Rect, double PixelX, double PixelY);
};

class FSceneViewFamily
{
public:
    struct ConstructionValues
    {
        ConstructionValues(const FRenderTarget* InRenderTarget, FSceneInterface* InScene,
                           const FEngineShowFlags& InEngineShowFlags);

        const FRenderTarget* RenderTarget;
        FSceneInterface* Scene;
        FEngineShowFlags EngineShowFlags;
        FGameTime Time;
        float GammaCorrection = 1.0f;
        // Packed construction switches, bit 0 first.
        uint32 bDeferClear : 1;
        uint32 bRealtimeUpdate : 1;
        uint32 bResolveScene : 1;
        uint32 bTimesSet : 1;
        uint32 bAdditionalViewFamily : 1;

        ConstructionValues& SetTime(const FGameTime& InTime)
        {
            Time = InTime;
            bTimesSet = 1;
            return *this;
        }
        ConstructionValues& SetRealtimeUpdate(bool bValue)
        {
            bRealtimeUpdate = bValue ? 1 : 0;
            return *this;
        }
        ConstructionValues& SetDeferClear(bool bValue)
        {
            bDeferClear = bValue ? 1 : 0;
            return *this;
        }
        ConstructionValues& SetResolveScene(bool bValue)
        {
            bResolveScene = bValue ? 1 : 0;
            return *this;
        }
        ConstructionValues& SetAdditionalViewFamily(bool bValue)
        {
            bAdditionalViewFamily = bValue ? 1 : 0;
            return *this;
        }
        ConstructionValues& SetGammaCorrection(float InGamma)
        {
            GammaCorrection = InGamma;
            return *this;
        }
    };

    explicit FSceneViewFamily(const ConstructionValues& CVS);
    virtual ~FSceneViewFamily();
    FSceneViewFamily(const FSceneViewFamily&) = delete;
    FSceneViewFamily& operator=(const FSceneViewFamily&) = delete;

    TArray<const FSceneView*> Views;
    FEngineShowFlags EngineShowFlags;
    const FRenderTarget* RenderTarget;
    FSceneInterface* Scene;
    FGameTime Time;
    float GammaCorrection;
    bool bDeferClear;
    bool bRealtimeUpdate;
    bool bResolveScene;
    bool bTimesSet;
    bool bAdditionalViewFamily;
    uint32 FrameNumber = 0;
    // What the views write into the render target: the post-processed picture, or (scene captures) scene
    // colour before post-processing, device depth, the normal or the base colour.
    ESceneCaptureSource SceneCaptureSource = SCS_FinalColorLDR;
    // Extensions taking part in this family, in the order they are called.
    TArray<TSharedRef<ISceneViewExtension, ESPMode::ThreadSafe>> ViewExtensions;

    ERHIFeatureLevel::Type GetFeatureLevel() const;
    EShaderPlatform GetShaderPlatform() const { return GetFeatureLevelShaderPlatform(GetFeatureLevel()); }
    const FSceneInterface* GetScene() const { return Scene; }

    // The family takes ownership (the previous interface is deleted).
    void SetScreenPercentageInterface(ISceneViewFamilyScreenPercentage* InScreenPercentageInterface);
    ISceneViewFamilyScreenPercentage* GetScreenPercentageInterface() const
    {
        return ScreenPercentageInterface;
    }

private:
    ISceneViewFamilyScreenPercentage* ScreenPercentageInterface = nullptr;
};

// A family that deletes its views when it is destroyed.
class FSceneViewFamilyContext : public FSceneViewFamily
{
public:
    explicit FSceneViewFamilyContext(const ConstructionValues& CVS) : FSceneViewFamily(CVS) {}
    ~FSceneViewFamilyContext() override;
};
