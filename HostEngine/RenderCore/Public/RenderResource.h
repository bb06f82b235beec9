#pragma once
// Render resources: objects whose RHI side is created and released on the render thread.
#include "CoreMinimal.h"
#include "RHI.h"
#include "RenderingThread.h"

class FRenderResource
{
public:
    FRenderResource() = default;
    virtual ~FRenderResource();
    FRenderResource(const FRenderResource&) = delete;
    FRenderResource& operator=(const FRenderResource&) = delete;

    // Called on the render thread (or inline).
    virtual void InitRHI(FRHICommandListImmediate& RHICmdList) { (void)RHICmdList; }
    virtual void ReleaseRHI() {}
    virtual FString GetFriendlyName() const { return TEXT("FRenderResource"); }

    // Render thread (or inline): InitRHI unless already initialized.
    void InitResource(FRHICommandListImmediate& RHICmdList);
    // Render thread (or inline): ReleaseRHI when initialized.
    void ReleaseResource();
    bool IsInitialized() const { return bInitialized; }

private:
    bool bInitialized = false;
};

// Enqueues InitResource behind the commands already queued.
void BeginInitResource(FRenderResource* Resource);
// Enqueues ReleaseResource behind the commands already queued; the object itself stays owned by the caller.
void BeginReleaseResource(FRenderResource* Resource);
// Enqueues ReleaseResource followed by the deletion of the object.
template <typename T> void BeginReleaseAndDeleteResource(T* Resource)
{
    if (!Resource)
        return;
    ENQUEUE_RENDER_COMMAND(ReleaseAndDeleteResource)
    (
        [Resource](FRHICommandListImmediate&)
        {
            Resource->ReleaseResource();
            delete Resource;
        });
}
void ReleaseResourceAndFlush(FRenderResource* Resource);

// A texture with its sampler state, as materials and canvases see it.
class FTexture : public FRenderResource
{
public:
    TRefCountPtr<FRHITexture> TextureRHI;
    TRefCountPtr<FRHISamplerState> SamplerStateRHI;

    virtual uint32 GetSizeX() const { return TextureRHI ? TextureRHI->GetSizeX() : 0; }
    virtual uint32 GetSizeY() const { return TextureRHI ? TextureRHI->GetSizeY() : 0; }
    FRHITexture* GetTextureRHI() const { return TextureRHI; }
    void ReleaseRHI() override
    {
        TextureRHI.SafeRelease();
        SamplerStateRHI.SafeRelease();
    }
    FString GetFriendlyName() const override { return TEXT("FTexture"); }
};
