#pragma once
// Scene view extensions: objects the renderer calls while it renders every view family.
//
// Order of the calls for one family: on the game thread SetupViewFamily, SetupView for each view,
// BeginRenderViewFamily; then on the render thread, per view, PrePostProcessPass_RenderThread and the
// post-processing chain, which calls the callbacks extensions subscribed for each pass. An extension whose
// output callback returns a texture replaces that pass's output.
//
// Registration: FSceneViewExtensions::NewExtension<T>(Args...) creates T with an FAutoRegister token and
// keeps a weak reference to it; the extension takes part as long as somebody else holds a strong reference.
// Gathering hands out strong references, highest priority first (registration order among equal priorities),
// to the extensions whose IsActiveThisFrame holds.
#include "CoreMinimal.h"
#include "ScreenPass.h"
#include "SceneView.h"
#include <functional>
#include <optional>

class FRDGBuilder;
class FSceneView;
class FSceneViewFamily;
class FSceneInterface;
class FViewport;
class FPostProcessMaterialInputs;
struct FPostProcessingInputs;
class UWorld;

// Passes of the post-processing chain whose output extensions may replace. The chain runs Tonemap, then the
// post-process materials placed after tonemapping, then AfterTonemap.
enum class EPostProcessingPass : uint32
{
    Tonemap = 0,
    AfterTonemap = 1,
    MAX = 2,
};

using FAfterPassCallbackDelegate =
    TDelegate<FScreenPassTexture(FRDGBuilder&, const FSceneView&, const FPostProcessMaterialInputs&)>;
using FAfterPassCallbackDelegateArray = TArray<FAfterPassCallbackDelegate>;

// Token that only the factory can make: extensions are created through FSceneViewExtensions::NewExtension.
class FAutoRegister
{
    friend class FSceneViewExtensions;
    FAutoRegister() = default;
};

struct FSceneViewExtensionContext
{
    FSceneViewExtensionContext() = default;
    explicit FSceneViewExtensionContext(FSceneInterface* InScene) : Scene(InScene) {}
    explicit FSceneViewExtensionContext(FViewport* InViewport) : Viewport(InViewport) {}
    virtual ~FSceneViewExtensionContext() = default;
    UWorld* GetWorld() const;

    FViewport* Viewport = nullptr;
    FSceneInterface* Scene = nullptr;
    bool bStereoEnabled = false;
};

class ISceneViewExtension
{
public:
    virtual ~ISceneViewExtension() = default;

    virtual void SetupViewFamily(FSceneViewFamily& InViewFamily) { (void)InViewFamily; }
    virtual void SetupView(FSceneViewFamily& InViewFamily, FSceneView& InView)
    {
        (void)InViewFamily;
        (void)InView;
    }
    virtual void BeginRenderViewFamily(FSceneViewFamily& InViewFamily) { (void)InViewFamily; }
    virtual void PreRenderViewFamily_RenderThread(FRDGBuilder& GraphBuilder, FSceneViewFamily& InViewFamily)
    {
        (void)GraphBuilder;
        (void)InViewFamily;
    }
    virtual void PreRenderView_RenderThread(FRDGBuilder& GraphBuilder, FSceneView& InView)
    {
        (void)GraphBuilder;
        (void)InView;
    }
    virtual void PrePostProcessPass_RenderThread(FRDGBuilder& GraphBuilder, const FSceneView& View,
                                                 const FPostProcessingInputs& Inputs)
    {
        (void)GraphBuilder;
        (void)View;
        (void)Inputs;
    }
    virtual void SubscribeToPostProcessingPass(EPostProcessingPass Pass,
                                               FAfterPassCallbackDelegateArray& InOutPassCallbacks,
                                               bool bIsPassEnabled)
    {
        (void)Pass;
        (void)InOutPassCallbacks;
        (void)bIsPassEnabled;
    }
    virtual void PostRenderViewFamily_RenderThread(FRDGBuilder& GraphBuilder, FSceneViewFamily& InViewFamily)
    {
        (void)GraphBuilder;
        (void)InViewFamily;
    }
    virtual void PostRenderView_RenderThread(FRDGBuilder& GraphBuilder, FSceneView& InView)
    {
        (void)GraphBuilder;
        (void)InView;
    }
    // Higher runs first. The lowest int32 is a valid value too.
    virtual int32 GetPriority() const { return 0; }
    virtual bool IsActiveThisFrame(const FSceneViewExtensionContext& Context) const
    {
        (void)Context;
        return true;
    }
};

using FSceneViewExtensionRef = TSharedRef<ISceneViewExtension, ESPMode::ThreadSafe>;

// Extra activation tests callers can attach to an extension: an empty optional means "no opinion".
struct FSceneViewExtensionIsActiveFunctor
{
    std::function<std::optional<bool>(const ISceneViewExtension*, const FSceneViewExtensionContext&)>
        IsActiveFunction;
    std::optional<bool> operator()(const ISceneViewExtension* Extension,
                                   const FSceneViewExtensionContext& Context) const
    {
        return IsActiveFunction ? IsActiveFunction(Extension, Context) : std::optional<bool>();
    }
};

class FSceneViewExtensionBase : public ISceneViewExtension,
                                public TSharedFromThis<FSceneViewExtensionBase, ESPMode::ThreadSafe>
{
public:
    explicit FSceneViewExtensionBase(const FAutoRegister&) {}
    ~FSceneViewExtensionBase() override;

    // Attached functors first (any "false" wins, any "true" decides), then IsActiveThisFrame_Internal.
    bool IsActiveThisFrame(const FSceneViewExtensionContext& Context) const final;

    TArray<FSceneViewExtensionIsActiveFunctor> IsActiveThisFrameFunctions;

protected:
    virtual bool IsActiveThisFrame_Internal(const FSceneViewExtensionContext& Context) const
    {
        (void)Context;
        return true;
    }
};

class FSceneViewExtensions
{
public:
    template <typename ExtensionType, typename... ArgTypes>
    static TSharedRef<ExtensionType, ESPMode::ThreadSafe> NewExtension(ArgTypes&&... Args)
    {
        TSharedRef<ExtensionType, ESPMode::ThreadSafe> Extension(
            std::make_shared<ExtensionType>(FAutoRegister(), std::forward<ArgTypes>(Args)...));
        RegisterExtension(StaticCastSharedRef<ISceneViewExtension>(Extension));
        return Extension;
    }

    static TArray<FSceneViewExtensionRef>
    GatherActiveExtensions(const FSceneViewExtensionContext& Context = FSceneViewExtensionContext());

    // Extensions registered and still alive (for tests).
    static int32 GetNumRegisteredExtensions();

private:
    static void RegisterExtension(const FSceneViewExtensionRef& Extension);
};
