/*
 * Pairs a render-graph texture, or a shader resource view of one, with the pixel rectangle that a
 * post-processing pass works on. FScreenPassTexture is the plain form. FScreenPassRenderTarget
 * adds the load action used when it is bound as an output. FScreenPassTextureSlice holds an SRV
 * instead of the texture, and the graph builder converts between the two forms. A value counts as
 * usable only when its pointer is set and its rectangle has positive width and height.
 */
#pragma once
// Textures with the rectangle of them that a post-processing pass reads or writes.
#include "RenderGraphBuilder.h"

struct FScreenPassTextureSlice;

struct FScreenPassTexture
{
    FScreenPassTexture() = default;
    explicit FScreenPassTexture(FRDGTextureRef InTexture);
    FScreenPassTexture(FRDGTextureRef InTexture, FIntRect InViewRect)
        : Texture(InTexture), ViewRect(InViewRect)
    {
    }

    // An empty rectangle makes the value invalid even when a texture is set; for example, ViewRect
    // (0,0)-(0,0) has width 0 and fails.
    bool IsValid() const { return Texture != nullptr && ViewRect.Width() > 0 && ViewRect.Height() > 0; }
    bool operator==(const FScreenPassTexture& O) const
    {
        // Compares the texture pointer and the rectangle, so two wrappers of one texture with
        // different rectangles are unequal.
        return Texture == O.Texture && ViewRect == O.ViewRect;
    }
    bool operator!=(const FScreenPassTexture& O) const { return !(*this == O); }

    // The slice's texture as a plain screen texture (slices are always single textures here).
    static FScreenPassTexture CopyFromSlice(FRDGBuilder& GraphBuilder, const FScreenPassTextureSlice& Slice);

    FRDGTextureRef Texture = nullptr;
    FIntRect ViewRect;
};

struct FScreenPassTextureSlice
{
    FScreenPassTextureSlice() = default;
    FScreenPassTextureSlice(FRDGTextureSRVRef InSRV, FIntRect InViewRect)
        : TextureSRV(InSRV), ViewRect(InViewRect)
    {
    }
    static FScreenPassTextureSlice CreateFromScreenPassTexture(FRDGBuilder& GraphBuilder,
                                                               const FScreenPassTexture& In);
    bool IsValid() const { return TextureSRV != nullptr && ViewRect.Width() > 0 && ViewRect.Height() > 0; }

    FRDGTextureSRVRef TextureSRV = nullptr;
    FIntRect ViewRect;
};

struct FScreenPassRenderTarget : public FScreenPassTexture
{
    FScreenPassRenderTarget() = default;
    FScreenPassRenderTarget(FRDGTextureRef InTexture, ERenderTargetLoadAction InLoadAction)
        : FScreenPassTexture(InTexture), LoadAction(InLoadAction)
    {
    }
    FScreenPassRenderTarget(FRDGTextureRef InTexture, FIntRect InViewRect,
                            ERenderTargetLoadAction InLoadAction)
        : FScreenPassTexture(InTexture, InViewRect), LoadAction(InLoadAction)
    {
    }
    FScreenPassRenderTarget(FScreenPassTexture InTexture, ERenderTargetLoadAction InLoadAction)
        : FScreenPassTexture(InTexture), LoadAction(InLoadAction)
    {
    }
    // The binding takes only the texture and load action, so it gets mip 0 and array slice -1 from
    // FRenderTargetBinding's defaults; ViewRect does not go into it.
    FRenderTargetBinding GetRenderTargetBinding() const { return FRenderTargetBinding(Texture, LoadAction); }

    // ENoAction unless a constructor is given another action; pass the load action explicitly
    // whenever earlier contents of the target matter.
    ERenderTargetLoadAction LoadAction = ERenderTargetLoadAction::ENoAction;
};

struct FScreenPassTextureViewport
{
    FScreenPassTextureViewport() = default;
    explicit FScreenPassTextureViewport(const FScreenPassTexture& In);
    FIntPoint Extent = FIntPoint(0, 0);
    FIntRect Rect;
};
