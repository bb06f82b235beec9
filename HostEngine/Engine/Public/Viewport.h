#pragma once
// Render targets of views and canvases, and viewports.
#include "CoreMinimal.h"
#include "RHI.h"

// Something a view family or a canvas renders into. The texture is set once the resource is created.
class FRenderTarget
{
public:
    virtual ~FRenderTarget() = default;
    virtual FIntPoint GetSizeXY() const = 0;
    virtual float GetDisplayGamma() const { return 2.2f; }
    virtual const FTextureRHIRef& GetRenderTargetTexture() const { return RenderTargetTextureRHI; }

    // Reads the target back on the game thread: flushes the render thread, then copies the pixels. False when
    // there is no texture.
    bool ReadLinearColorPixels(TArray<FLinearColor>& OutPixels, FIntRect Rect = FIntRect());
    // 8-bit sRGB-free conversion (values clamped to [0,1], rounded).
    bool ReadPixels(TArray<FColor>& OutPixels, FIntRect Rect = FIntRect());

protected:
    FTextureRHIRef RenderTargetTextureRHI;
};

// A window-less viewport: a render target of a given size that a client draws into.
class FViewport : public FRenderTarget
{
public:
    explicit FViewport(FIntPoint InSize = FIntPoint(0, 0)) : Size(InSize) {}
    FIntPoint GetSizeXY() const override { return Size; }
    void SetSizeXY(FIntPoint InSize) { Size = InSize; }

private:
    FIntPoint Size;
};
