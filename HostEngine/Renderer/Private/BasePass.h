#pragma once
// The scene part of a view: the sky and the scene's boxes drawn into the view's scene textures; and the
// full-screen pipeline and render targets the renderer's passes share.
#include "CoreMinimal.h"
#include "RenderGraphBuilder.h"
#include "SceneInterface.h"
#include "SceneView.h"

#include <memory>

struct FViewSceneTextures
{
    FRDGTextureRef SceneColor = nullptr;  // linear HDR, RGBA16F
    FRDGTextureRef SceneDepth = nullptr;  // device depth (reversed Z, 0 for the sky), R32F
    FRDGTextureRef GBufferA = nullptr;    // world normal * 0.5 + 0.5
    FRDGTextureRef GBufferB = nullptr;    // (0, 0.5, 0.5, 1)
    FRDGTextureRef GBufferC = nullptr;    // base colour
    FRDGTextureRef HitProxy = nullptr;    // hit-proxy index as 8-bit R, G, B (black: none)
    FRDGTextureRef DepthBuffer = nullptr; // the depth test's target
};

// Render thread. Creates the scene textures (the view rectangle's size) and adds the passes that fill them:
// the sky everywhere, then the boxes with a reversed-Z depth test. False (logged) when a shader or a texture
// is missing. The passes draw nothing when *Needed is false by the time the graph runs.
bool AddBasePasses(FRDGBuilder& GraphBuilder, const FSceneView& View, const TArray<FSceneBox>& Boxes,
                   FViewSceneTextures& Out, std::shared_ptr<const bool> Needed);

// Render thread, inside a render pass. Sets an opaque full-screen triangle pipeline (no vertex input, no
// depth, no culling) with a viewport of Size at the origin.
void SetFullscreenPipeline(FRHICommandList& RHICmdList, FRHIVertexShader* VertexShader,
                           FRHIPixelShader* PixelShader, FIntPoint Size);

// Render thread. A render-targetable 2D texture cleared to black.
FRDGTextureRef CreateTarget(FRDGBuilder& GraphBuilder, FIntPoint Extent, EPixelFormat Format,
                            const TCHAR* Name);
