#pragma once
// 2D render targets. Sizes and formats are plain fields; UpdateResourceImmediate makes the GPU texture at
// once (cleared to ClearColor when asked), ReleaseResource hands it to the render thread behind queued
// commands.
#include "Engine/TextureRenderTarget.h"
#include "PixelFormat.h"

enum ETextureRenderTargetFormat : uint8
{
    RTF_R8 = 0,
    RTF_RG8 = 1,
    RTF_RGBA8 = 2,
    RTF_RGBA8_SRGB = 3,
    RTF_R16f = 4,
    RTF_RG16f = 5,
    RTF_RGBA16f = 6,
    RTF_R32f = 7,
    RTF_RG32f = 8,
    RTF_RGBA32f = 9,
    RTF_RGB10A2 = 10,
    RTF_MAX = 11,
};

EPixelFormat GetPixelFormatFromRenderTargetFormat(ETextureRenderTargetFormat Format);

class UTextureRenderTarget2D;
namespace HostEngine
{
// Creation goes through a hook so tests can make it fail.
template <> UObject* CreateObjectOf<UTextureRenderTarget2D>(const FObjectInitializer& Init);
} // namespace HostEngine

class UTextureRenderTarget2D : public UTextureRenderTarget
{
    DECLARE_HOST_CLASS(UTextureRenderTarget2D, UTextureRenderTarget, "Engine", "", CLASS_Native)
public:
    UTextureRenderTarget2D() = default;

    int32 SizeX = 1;
    int32 SizeY = 1;
    FLinearColor ClearColor = FLinearColor(0, 1, 0, 1);
    TextureAddress AddressX = TA_Wrap;
    TextureAddress AddressY = TA_Wrap;
    bool bForceLinearGamma = true;
    bool bHDR_DEPRECATED = true;
    bool bGPUSharedFlag = false;
    bool bAutoGenerateMips = false;
    // Unordered-access views of the texture may be created (the texture is made with TexCreate_UAV).
    bool bCanCreateUAV = false;
    ETextureRenderTargetFormat RenderTargetFormat = RTF_RGBA16f;
    TextureFilter MipsSamplerFilter = TF_Default;
    // When not PF_Unknown, the pixel format used instead of the one RenderTargetFormat implies.
    EPixelFormat OverrideFormat = PF_Unknown;

    // Sets the size; the pixel format follows RenderTargetFormat.
    void InitAutoFormat(uint32 InSizeX, uint32 InSizeY);
    // Sets size and pixel format, and whether the target is linear (bForceLinearGamma).
    void InitCustomFormat(uint32 InSizeX, uint32 InSizeY, EPixelFormat InOverrideFormat,
                          bool bInForceLinearGamma);
    void ResizeTarget(uint32 InSizeX, uint32 InSizeY);
    // Creates the resource now; its texture exists when this returns. With bClearRenderTarget the texture is
    // cleared to ClearColor (on the render thread, ahead of any later command).
    void UpdateResourceImmediate(bool bClearRenderTarget = true);
    void UpdateResource() override { UpdateResourceImmediate(true); }

    EPixelFormat GetFormat() const;
    bool IsSRGB() const { return !bForceLinearGamma && GetFormat() == PF_B8G8R8A8; }
    float GetSurfaceWidth() const override { return float(SizeX); }
    float GetSurfaceHeight() const override { return float(SizeY); }

    // Test hook: the next Count creations of a UTextureRenderTarget2D object (NewObject) return null.
    static void FailNextCreations(int32 Count);

protected:
    FTextureResource* CreateResource() override;
};
