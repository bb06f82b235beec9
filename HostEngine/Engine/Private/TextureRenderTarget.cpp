/*
 * Creates 2D render target textures and their render-side resources. Settings on
 * UTextureRenderTarget2D, such as size, format, filter and address modes, are copied into an
 * FTextureRenderTarget2DResource when UpdateResource builds one, so a change takes effect only at
 * the next update. The old resource is released through the render thread. A global counter lets
 * FailNextCreations make a number of upcoming render target object creations return null.
 */
#include "Engine/TextureRenderTarget2D.h"
#include "RHIStaticStates.h"
#include "TextureResource.h"

#include <atomic>

namespace
{
// Number of upcoming render target object creations that will return null.
std::atomic<int32> GFailRenderTargetCreations{0};
}

template <> UObject* HostEngine::CreateObjectOf<UTextureRenderTarget2D>(const FObjectInitializer& Init)
{
    // While the count is positive, this creation returns null and uses up one of the counted
    // failures.
    if (GFailRenderTargetCreations > 0)
    {
        --GFailRenderTargetCreations;
        return nullptr;
    }
    FInitializerScope Scope(Init);
    return new UTextureRenderTarget2D();
}

EPixelFormat GetPixelFormatFromRenderTargetFormat(ETextureRenderTargetFormat Format)
{
    // Maps each render target format to the pixel format it is stored in; unlisted values fall
    // back to 8-bit BGRA.
    switch (Format)
    {
    case RTF_R16f:
        return PF_R16F;
    case RTF_RG16f:
        return PF_G16R16F;
    case RTF_RGBA16f:
        return PF_FloatRGBA;
    case RTF_R32f:
        return PF_R32_FLOAT;
    case RTF_RG32f:
        return PF_G32R32F;
    case RTF_RGBA32f:
        return PF_A32B32G32R32F;
    // 10-bit colour is kept in half floats by the stand-in.
    case RTF_RGB10A2:
        return PF_FloatRGBA;
    // One- and two-channel 8-bit targets are kept as four-channel 8-bit.
    case RTF_R8:
    case RTF_RG8:
    case RTF_RGBA8:
    case RTF_RGBA8_SRGB:
    default:
        return PF_B8G8R8A8;
    }
}

UTexture::~UTexture()
{
    // A texture destroyed while it still holds a resource hands that resource to the deferred
    // release.
    ReleaseResource();
}

void UTexture::UpdateResource()
{
    // The old resource is released before the new one is made, so a texture holds at most one at a
    // time.
    ReleaseResource();
    Resource = CreateResource();
}

void UTexture::ReleaseResource()
{
    if (!Resource)
        return;
    FTextureResource* ToRelease = Resource;
    // Cleared before the release is queued, so this texture no longer refers to the resource it is
    // handing off.
    Resource = nullptr;
    // Behind the commands already queued: they may still use the resource.
    BeginReleaseAndDeleteResource(ToRelease);
}

void UTexture::BeginDestroy()
{
    ReleaseResource();
    UObject::BeginDestroy();
}

FTextureRenderTargetResource* UTextureRenderTarget::GameThread_GetRenderTargetResource() const
{
    FTextureResource* R = GetResource();
    // Null when no resource has been built yet.
    return R ? R->GetTextureRenderTarget2DResource() : nullptr;
}

void UTextureRenderTarget2D::InitAutoFormat(uint32 InSizeX, uint32 InSizeY)
{
    SizeX = int32(InSizeX);
    SizeY = int32(InSizeY);
    // PF_Unknown tells GetFormat to derive the format from RenderTargetFormat.
    OverrideFormat = PF_Unknown;
}

void UTextureRenderTarget2D::InitCustomFormat(uint32 InSizeX, uint32 InSizeY, EPixelFormat InOverrideFormat,
                                              bool bInForceLinearGamma)
{
    SizeX = int32(InSizeX);
    SizeY = int32(InSizeY);
    OverrideFormat = InOverrideFormat;
    bForceLinearGamma = bInForceLinearGamma;
}

void UTextureRenderTarget2D::ResizeTarget(uint32 InSizeX, uint32 InSizeY)
{
    // The same size does nothing; any other size rebuilds the resource and clears it.
    if (SizeX == int32(InSizeX) && SizeY == int32(InSizeY))
        return;
    SizeX = int32(InSizeX);
    SizeY = int32(InSizeY);
    UpdateResourceImmediate(true);
}

EPixelFormat UTextureRenderTarget2D::GetFormat() const
{
    // An explicit override format wins; otherwise RenderTargetFormat is mapped, so RTF_R8 gives
    // PF_B8G8R8A8.
    return OverrideFormat != PF_Unknown ? OverrideFormat
                                        : GetPixelFormatFromRenderTargetFormat(RenderTargetFormat);
}

void UTextureRenderTarget2D::UpdateResourceImmediate(bool bClearRenderTarget)
{
    UTexture::UpdateResource();
    FTextureRenderTargetResource* Resource = GameThread_GetRenderTargetResource();
    // The clear happens only when a resource was actually built and a clear was asked for.
    if (Resource && bClearRenderTarget)
    {
        // Queued rather than run here, so the clear happens on the render thread after the new
        // resource exists.
        ENQUEUE_RENDER_COMMAND(ClearRenderTarget)
        ([Resource](FRHICommandListImmediate& RHICmdList) { Resource->ClearRenderTarget(RHICmdList); });
    }
}

FTextureResource* UTextureRenderTarget2D::CreateResource()
{
    return new FTextureRenderTarget2DResource(this);
}

void UTextureRenderTarget2D::FailNextCreations(int32 Count)
{
    // Sets rather than adds, so a later call replaces any count left over; 0 stops the failures.
    GFailRenderTargetCreations = Count;
}

// Sizes are clamped to at least 1, so a target with zero or negative size still gets a 1x1
// texture.
FTextureRenderTarget2DResource::FTextureRenderTarget2DResource(const UTextureRenderTarget2D* Owner)
    : SizeX(uint32(std::max(Owner->SizeX, 1))), SizeY(uint32(std::max(Owner->SizeY, 1))),
      Format(Owner->GetFormat()), ClearColor(Owner->ClearColor), bUAV(Owner->bCanCreateUAV)
{
    // Always renderable and sampleable; UAV access is added only when the owner allows it.
    ETextureCreateFlags Flags = TexCreate_RenderTargetable | TexCreate_ShaderResource;
    if (bUAV)
        Flags |= TexCreate_UAV;
    const FString Name = Owner->GetName();
    // The owner's name labels the texture, and the owner's clear colour is stored as the texture's
    // clear value, which a clear pass fills it with.
    TextureRHI = RHICreateTexture(FRHITextureCreateDesc::Create2D(*Name, int32(SizeX), int32(SizeY), Format)
                                      .SetFlags(Flags)
                                      .SetClearValue(FClearValueBinding(ClearColor)));
    RenderTargetTextureRHI = TextureRHI;
    // TF_Nearest gives point sampling and every other filter gives bilinear; each axis clamps only
    // for TA_Clamp and wraps otherwise.
    const bool bPoint = Owner->Filter == TF_Nearest;
    SamplerStateRHI = RHICreateSamplerState(FSamplerStateInitializerRHI(
        bPoint ? SF_Point : SF_Bilinear, Owner->AddressX == TA_Clamp ? AM_Clamp : AM_Wrap,
        Owner->AddressY == TA_Clamp ? AM_Clamp : AM_Wrap));
}

FTextureRenderTarget2DResource::~FTextureRenderTarget2DResource() = default;

void FTextureRenderTarget2DResource::ClearRenderTarget(FRHICommandListImmediate& RHICmdList)
{
    // With no texture there is nothing to clear.
    if (!TextureRHI)
        return;
    // A pass with the Clear_Store action and no draws fills the texture with its clear value and
    // keeps the result.
    RHICmdList.BeginRenderPass(FRHIRenderPassInfo(TextureRHI, ERenderTargetActions::Clear_Store),
                               TEXT("ClearRenderTarget"));
    RHICmdList.EndRenderPass();
}

void FTextureRenderTarget2DResource::ReleaseRHI()
{
    FTextureRenderTargetResource::ReleaseRHI();
    // Also drops the render target reference, which points to the same texture as TextureRHI.
    RenderTargetTextureRHI.SafeRelease();
}
