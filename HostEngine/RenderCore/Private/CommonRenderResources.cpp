/*
 * Defines the shared empty vertex declarations and the fullscreen-triangle vertex shader. It also
 * fills a pipeline state initializer for drawing a fullscreen pass with a given pixel shader.
 */
#include "CommonRenderResources.h"
#include "PixelShaderUtils.h"

FEmptyVertexDeclaration::FEmptyVertexDeclaration() : VertexDeclarationRHI(new FRHIVertexDeclaration()) {}

TGlobalResource<FEmptyVertexDeclaration> GEmptyVertexDeclaration;
TGlobalResource<FEmptyVertexDeclaration> GFilterVertexDeclaration;

IMPLEMENT_GLOBAL_SHADER(FFullscreenTriangleVS, "/Engine/Private/FullscreenTriangle.usf", "MainVS", SF_Vertex);

void FPixelShaderUtils::InitFullscreenPipelineState(FRHICommandList& RHICmdList,
                                                    const FGlobalShaderMap* GlobalShaderMap,
                                                    const TShaderRef<FShader>& PixelShader,
                                                    FGraphicsPipelineStateInitializer& GraphicsPSOInit)
{
    // A null shader map falls back to the global map for the maximum RHI feature level.
    TShaderMapRef<FFullscreenTriangleVS> VertexShader(
        GlobalShaderMap ? GlobalShaderMap : GetGlobalShaderMap(GMaxRHIFeatureLevel));
    // This runs first so the initializer takes the render targets currently cached on the command
    // list.
    RHICmdList.ApplyCachedRenderTargets(GraphicsPSOInit);
    GraphicsPSOInit.BlendState = TStaticBlendState<>::GetRHI();
    GraphicsPSOInit.RasterizerState = TStaticRasterizerState<>::GetRHI();
    // Depth always passes and is never written, and the default blend replaces the destination
    // with the source.
    GraphicsPSOInit.DepthStencilState = TStaticDepthStencilState<false, CF_Always>::GetRHI();
    GraphicsPSOInit.BoundShaderState.VertexDeclarationRHI = GEmptyVertexDeclaration.VertexDeclarationRHI;
    GraphicsPSOInit.BoundShaderState.VertexShaderRHI = VertexShader.GetVertexShader();
    // An invalid shader ref leaves the pixel shader slot null.
    GraphicsPSOInit.BoundShaderState.PixelShaderRHI =
        PixelShader.IsValid() ? static_cast<FRHIPixelShader*>(PixelShader->GetRHIShaderBase()) : nullptr;
    GraphicsPSOInit.PrimitiveType = PT_TriangleList;
}
