#pragma once
// What one frame hands from the game thread to the composition on the render thread: the screens to compose
// and the values the composition applies. The render command carries a copy; nothing here refers back to
// the instance record.
#include "CoreMinimal.h"
#include "RHIResources.h"

class UTextureRenderTarget2D;
class FRHICommandListImmediate;

// One screen of the output.
struct TALMERO_API FCaveOutputEntry
{
    // The screen's captured image.
    UTextureRenderTarget2D* SourceTexture = nullptr;
    // The screen's UV mapping texture.
    UTextureRenderTarget2D* PrecomputedUVTexture = nullptr;
    // May be null: the UV mapping texture then serves as the mask.
    UTextureRenderTarget2D* ValidityMaskTexture = nullptr;
};

// The payload of the render command "ComputeShaderCaveRender".
struct TALMERO_API FCaveCompositionRequest
{
    // In ascending capture index; later entries are drawn over earlier ones where both cover a pixel.
    TArray<FCaveOutputEntry> Entries;
    // The processed render target's texture, held for the command's life.
    TRefCountPtr<FRHITexture> OutputTexture;
    uint32 OutputWidth = 0;
    uint32 OutputHeight = 0;
    // 0 flatten, 1 perspective, 3 advanced.
    uint32 RenderMode = 0;
    float ExposureValue = 1.0f;
    uint32 bEnableTonemapping = 0;
    float PreExposureCompensation = 1.0f;
    uint32 bEnableFXAA = 0;

    // Body of the render command: one FCaveRenderCS dispatch per entry over the whole output, in 8 x 8
    // thread groups. Render thread only; takes no lock.
    void RenderCaveOutputs_RenderThread(FRHICommandListImmediate& RHICmdList) const;

    // Thread groups of one dispatch over a Width x Height output.
    static FIntVector GetGroupCount(uint32 Width, uint32 Height);
};
