/*
 * Draws a pixel shader over a rectangle without vertex buffers, either directly on a command list
 * or as a raster pass in the render graph. AddFullscreenPass captures its arguments by value and
 * defers to DrawFullscreenPixelShader, which fills a full-screen pipeline description through
 * InitFullscreenPipelineState, optionally swaps in the caller's blend state, then sets viewport,
 * pipeline and parameters and issues one draw.
 */
#pragma once
// Full-screen pixel shader passes.
#include "CommonRenderResources.h"
#include "PipelineStateCache.h"
#include "RenderGraphUtils.h"

struct FPixelShaderUtils
{
    // Opaque full-screen pipeline (no blending unless BlendState says otherwise, no depth, no culling) with
    // the built-in full-screen vertex shader.
    static void InitFullscreenPipelineState(FRHICommandList& RHICmdList,
                                            const FGlobalShaderMap* GlobalShaderMap,
                                            const TShaderRef<FShader>& PixelShader,
                                            FGraphicsPipelineStateInitializer& GraphicsPSOInit);

    // Draws the pixel shader over Viewport of the current render pass.
    template <typename TShaderClass>
    static void DrawFullscreenPixelShader(FRHICommandList& RHICmdList,
                                          const FGlobalShaderMap* GlobalShaderMap,
                                          const TShaderRef<TShaderClass>& PixelShader,
                                          const typename TShaderClass::FParameters& Parameters,
                                          const FIntRect& Viewport, FRHIBlendState* BlendState = nullptr)
    {
        // Built fresh for each draw.
        FGraphicsPipelineStateInitializer GraphicsPSOInit;
        InitFullscreenPipelineState(RHICmdList, GlobalShaderMap, TShaderRef<FShader>(PixelShader.GetShader()),
                                    GraphicsPSOInit);
        // The override must come after InitFullscreenPipelineState, or the init would overwrite
        // it.
        if (BlendState)
            GraphicsPSOInit.BlendState = BlendState;
        // Min and Max are the two corners, so a rect (0,0)-(1920,1080) covers 1920x1080 pixels,
        // depth 0 to 1.
        RHICmdList.SetViewport(float(Viewport.Min.X), float(Viewport.Min.Y), 0.0f, float(Viewport.Max.X),
                               float(Viewport.Max.Y), 1.0f);
        SetGraphicsPipelineState(RHICmdList, GraphicsPSOInit, 0);
        SetShaderParameters(RHICmdList, PixelShader, PixelShader.GetPixelShader(), Parameters);
        // One primitive, one instance, starting at vertex 0: the single triangle the full-screen
        // vertex shader builds.
        RHICmdList.DrawPrimitive(0, 1, 1);
    }

    // A raster pass over Viewport into the parameters' render targets.
    template <typename TShaderClass>
    static void AddFullscreenPass(FRDGBuilder& GraphBuilder, const FGlobalShaderMap* GlobalShaderMap,
                                  FRDGEventName&& PassName, const TShaderRef<TShaderClass>& PixelShader,
                                  typename TShaderClass::FParameters* Parameters, const FIntRect& Viewport,
                                  FRHIBlendState* BlendState = nullptr)
    {
        // Parameters, GlobalShaderMap and BlendState are captured as raw pointers and read only
        // when Execute runs, so they must still be valid then.
        GraphBuilder.AddPass(
            std::move(PassName), Parameters, ERDGPassFlags::Raster,
            [GlobalShaderMap, PixelShader, Parameters, Viewport, BlendState](FRHICommandList& RHICmdList) {
                DrawFullscreenPixelShader(RHICmdList, GlobalShaderMap, PixelShader, *Parameters, Viewport,
                                          BlendState);
            });
    }
};
