#pragma once
// The renderer's side of a world: which world it belongs to, the feature level it renders at, and the
// primitives registered with it. The renderer takes a snapshot of the boxes to draw (GatherBoxes) on the game
// thread, so the render thread never reads components.
#include "CoreMinimal.h"
#include "HitProxies.h"
#include "Math/Matrix.h"
#include "RHIDefinitions.h"
#include <unordered_set>

class AActor;
class UPrimitiveComponent;
class USceneCaptureComponent2D;
class UWorld;

// One box as the renderer draws it: a box component, or one instance of an instanced one.
struct FSceneBox
{
    // Maps the unit cube [-1, 1]^3 to world space (row vectors: world = local x LocalToWorld); the box
    // extent is folded in.
    FMatrix LocalToWorld = FMatrix::Identity;
    FLinearColor BaseColor = FLinearColor(0.5f, 0.5f, 0.5f, 1.0f);
    FLinearColor EmissiveColor = FLinearColor(0, 0, 0, 1);
    FHitProxyId HitProxyId;
    // Identify the object; not to be dereferenced off the game thread.
    const AActor* Actor = nullptr;
    const UPrimitiveComponent* Component = nullptr;
    // The instance of an instanced component, else INDEX_NONE.
    int32 InstanceIndex = INDEX_NONE;
};

// Which primitives a view leaves out besides those hidden in game.
struct FSceneBoxFilter
{
    TArray<const AActor*> HiddenActors;
    TArray<const UPrimitiveComponent*> HiddenComponents;
};

// The matrix of a transform (scale, then rotation, then translation), row-vector layout.
FMatrix TransformToMatrix(const FTransform& Transform);

class FSceneInterface
{
public:
    FSceneInterface(UWorld* InWorld, ERHIFeatureLevel::Type InFeatureLevel)
        : World(InWorld), FeatureLevel(InFeatureLevel)
    {
    }
    virtual ~FSceneInterface() = default;
    FSceneInterface(const FSceneInterface&) = delete;
    FSceneInterface& operator=(const FSceneInterface&) = delete;

    UWorld* GetWorld() const { return World; }
    ERHIFeatureLevel::Type GetFeatureLevel() const { return FeatureLevel; }
    EShaderPlatform GetShaderPlatform() const { return GetFeatureLevelShaderPlatform(FeatureLevel); }

    // Game thread. Primitives add and remove themselves when registered and unregistered.
    void AddPrimitive(UPrimitiveComponent* Primitive);
    void RemovePrimitive(UPrimitiveComponent* Primitive);
    // Registered primitives, in registration order.
    const TArray<UPrimitiveComponent*>& GetPrimitives() const { return Primitives; }

    // Game thread: the boxes of every primitive drawn in game (visible, not hidden in game, owner not hidden
    // and not being destroyed) and not left out by the filter, in registration order.
    void GatherBoxes(TArray<FSceneBox>& Out, const FSceneBoxFilter* Filter = nullptr) const;

    // Game thread: drops the hit proxies of every primitive, then makes them again (new indices).
    void RecreateHitProxies();

    // Game thread: renders a scene capture into its texture target through the renderer module, which
    // installs the function that does it. False (logged) when nothing could be rendered.
    using FSceneCaptureRenderFunction = bool (*)(USceneCaptureComponent2D* CaptureComponent,
                                                 FSceneInterface& Scene);
    bool UpdateSceneCaptureContents(USceneCaptureComponent2D* CaptureComponent);
    static void SetSceneCaptureRenderFunction(FSceneCaptureRenderFunction Function);

private:
    UWorld* World;
    ERHIFeatureLevel::Type FeatureLevel;
    TArray<UPrimitiveComponent*> Primitives;
    // The same primitives, to tell in constant time whether one is registered.
    std::unordered_set<const UPrimitiveComponent*> PrimitiveSet;
};
