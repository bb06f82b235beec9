#pragma once
#include "Engine/Texture.h"

class FTextureRenderTargetResource;

class UTextureRenderTarget : public UTexture
{
    DECLARE_HOST_CLASS(UTextureRenderTarget, UTexture, "Engine", "", CLASS_Native | CLASS_Abstract)
public:
    UTextureRenderTarget() = default;

    // Gamma the target is displayed with; 0 uses the engine default.
    float TargetGamma = 0.0f;

    // The resource as the game thread sees it (null before UpdateResource / after ReleaseResource).
    FTextureRenderTargetResource* GameThread_GetRenderTargetResource() const;
    // The same resource; for code already running on the render thread with a pointer it was handed.
    FTextureRenderTargetResource* GetRenderTargetResource() const
    {
        return GameThread_GetRenderTargetResource();
    }
};
