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
    // The mapping texels the screen covers or outlines (Max exclusive), a conservative rectangle found when
    // the mapping was built: the screen's dispatch covers only the output pixels of these texels. By default
    // every texel.
    FIntRect CoveredTexels = FIntRect(0, 0, INT32_MAX, INT32_MAX);
    // The capture is sampled at the nearest texel instead of bilinearly: its texels are labels (object IDs),
    // which a blend of neighbours would turn into labels of nothing.
    bool bNearestSampling = false;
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

    // Body of the render command: one FCaveRenderCS dispatch per entry over the output pixels its mapping may
    // reach, in 8 x 8 thread groups. Render thread only; takes no lock.
    void RenderCaveOutputs_RenderThread(FRHICommandListImmediate& RHICmdList) const;

    // Thread groups of one dispatch over Width x Height pixels.
    static FIntVector GetGroupCount(uint32 Width, uint32 Height);

    // The output pixels (Max exclusive) whose mapping texels may lie in CoveredTexels, for a mapping of
    // MappingSize over an output of OutputSize: the rectangle a screen's dispatch covers. Conservative: a
    // pixel or two more on each side rather than one too few.
    static FIntRect GetDispatchRect(const FIntRect& CoveredTexels, FIntPoint MappingSize,
                                    FIntPoint OutputSize);
};
