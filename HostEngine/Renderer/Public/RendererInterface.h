#pragma once
// The renderer module.
//
// BeginRenderingViewFamily(Canvas, Family), game thread: gives every extension of the family (in order)
// SetupViewFamily, SetupView for each view and BeginRenderViewFamily, then enqueues the rendering of each
// view into the family's render target:
//   1. scene colour: the procedural scene of ProceduralScene.h, seen along each pixel's world-space ray
//      (RGBA16F, the view rectangle's size); scene depth and GBuffer A/B/C of the same scene when some
//      extension of the family is active;
//   2. PrePostProcessPass_RenderThread of every extension;
//   3. with the PostProcessing show flag: post-process materials placed before tonemapping, the Tonemap pass
//      (scene colour x ColorGain, clamped to [0,1] while the Tonemapper flag is on; a copy otherwise), its
//      subscribed callbacks, the materials placed after tonemapping, the AfterTonemap pass (a copy) and its
//      callbacks, each callback's returned texture becoming the pass output;
//   4. the result is drawn into the view's rectangle of the family's render target (formats converted).
// Views whose state is set get their state's OnFrameRendered.
#include "CoreMinimal.h"
#include "SceneView.h"

class FCanvas;

class IRendererModule
{
public:
    virtual ~IRendererModule() = default;
    virtual void BeginRenderingViewFamily(FCanvas* Canvas, FSceneViewFamily* ViewFamily) = 0;
    virtual void BeginRenderingViewFamilies(FCanvas* Canvas, TArray<FSceneViewFamily*> ViewFamilies)
    {
        for (FSceneViewFamily* Family : ViewFamilies)
            BeginRenderingViewFamily(Canvas, Family);
    }
    // View families rendered so far (tests).
    virtual uint64 GetNumViewFamiliesRendered() const = 0;
};

IRendererModule& GetRendererModule();
