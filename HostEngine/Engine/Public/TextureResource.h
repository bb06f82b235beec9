#pragma once
// Rendering resources of textures and render targets.
#include "CoreMinimal.h"
#include "RenderResource.h"
#include "Viewport.h"

class UTextureRenderTarget2D;

class FTextureResource : public FTexture
{
public:
    FTextureResource() = default;
    ~FTextureResource() override = default;
    FString GetFriendlyName() const override { return TEXT("FTextureResource"); }
    virtual class FTextureRenderTargetResource* GetTextureRenderTarget2DResource() { return nullptr; }
};

class FTextureRenderTargetResource : public FTextureResource, public FRenderTarget
{
public:
    uint32 GetSizeX() const override { return uint32(GetSizeXY().X); }
    uint32 GetSizeY() const override { return uint32(GetSizeXY().Y); }
    FIntPoint GetSizeXY() const override = 0;
    FTextureRenderTargetResource* GetTextureRenderTarget2DResource() override { return this; }
    // The texture views render into (the same texture as TextureRHI).
    const FTextureRHIRef& GetRenderTargetTexture() const override { return RenderTargetTextureRHI; }
    FRHITexture* GetTexture2DRHI() const { return TextureRHI; }
    // Clears the texture to the owner's clear colour (render thread or inline).
    virtual void ClearRenderTarget(FRHICommandListImmediate& RHICmdList) { (void)RHICmdList; }
};

class FTextureRenderTarget2DResource : public FTextureRenderTargetResource
{
public:
    // Creates the texture at once from the owner's current settings (any thread).
    FTextureRenderTarget2DResource(const UTextureRenderTarget2D* Owner);
    ~FTextureRenderTarget2DResource() override;

    FIntPoint GetSizeXY() const override { return FIntPoint(int32(SizeX), int32(SizeY)); }
    EPixelFormat GetFormat() const { return Format; }
    FLinearColor GetClearColor() const { return ClearColor; }
    bool IsUAVCapable() const { return bUAV; }
    void ClearRenderTarget(FRHICommandListImmediate& RHICmdList) override;
    void ReleaseRHI() override;
    FString GetFriendlyName() const override { return TEXT("FTextureRenderTarget2DResource"); }

private:
    uint32 SizeX;
    uint32 SizeY;
    EPixelFormat Format;
    FLinearColor ClearColor;
    bool bUAV;
};
