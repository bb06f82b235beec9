#pragma once
// Base of engine textures: an object with a rendering resource created by UpdateResource and released on the
// render thread behind the commands already queued.
#include "CoreMinimal.h"
#include "RHIDefinitions.h"
#include "UObject/Object.h"

class FTextureResource;

enum TextureFilter : uint8
{
    TF_Nearest = 0,
    TF_Bilinear = 1,
    TF_Trilinear = 2,
    TF_Default = 3,
    TF_MAX = 4,
};

enum TextureAddress : uint8
{
    TA_Wrap = 0,
    TA_Clamp = 1,
    TA_Mirror = 2,
};

class UTexture : public UObject
{
    DECLARE_HOST_CLASS(UTexture, UObject, "Engine", "", CLASS_Native | CLASS_Abstract)
public:
    UTexture() = default;
    ~UTexture() override;

    TextureFilter Filter = TF_Default;
    bool SRGB = true;

    // Game thread. Null until UpdateResource ran (and after ReleaseResource).
    FTextureResource* GetResource() const { return Resource; }
    // Creates the resource (releasing any previous one) and initialises it on the render thread.
    virtual void UpdateResource();
    // Hands the resource to the render thread, which releases and deletes it after the commands already
    // queued.
    void ReleaseResource();
    virtual float GetSurfaceWidth() const { return 0.0f; }
    virtual float GetSurfaceHeight() const { return 0.0f; }
    void BeginDestroy() override;

protected:
    virtual FTextureResource* CreateResource() { return nullptr; }
    void SetResource(FTextureResource* InResource) { Resource = InResource; }

private:
    FTextureResource* Resource = nullptr;
};
