#pragma once
// Pieces both capture paths use (renderer views and pooled scene-capture components): the capture show
// flags, the effect of the post-process override mask on them and on the post-process settings, the manual
// exposure (the view extension's too), the pre-exposure console variable, the texture behind a render
// target, and the jitter sequence and accumulation pass of the renderer path.
#include "CoreMinimal.h"
#include "ShowFlags.h"

#include <limits>

class FRHICommandList;
class FRHITexture;
class UTextureRenderTarget2D;
struct FPostProcessSettings;

namespace TalmeroCapture
{
// A texture side from a scaled size: the nearest integer with halves going up, at least 1. A data set may
// ask for sizes near the int32 limit; those saturate instead of wrapping around to a 1-pixel side, and the
// safe-size rule then shrinks them to what the card holds.
inline int32 RoundTextureSide(float Value)
{
    const float Shifted = Value + 0.5f;
    if (!(Shifted >= 1.0f))
    {
        return 1;
    }
    if (Shifted >= 2147483648.0f)
    {
        return std::numeric_limits<int32>::max();
    }
    return FMath::FloorToInt(Shifted);
}

// Renderer views post-process (without a preview) and may use temporal AA; pooled components keep the
// engine's game-mode post-processing and anti-aliasing flags.
enum class EShowFlagVariant : uint8
{
    RendererView,
    ScenePool,
};

// Game-mode show flags forced word by word for a capture. bPreview, bTemporalAA and bHitProxies only matter
// to renderer views.
FEngineShowFlags BuildCaptureShowFlags(EShowFlagVariant Variant, bool bPreview, bool bTemporalAA,
                                       bool bHitProxies);
// Clears the show flag of every override-mask bit that switches an effect off.
void ClearOverriddenShowFlags(FEngineShowFlags& ShowFlags, uint32 EffectiveMask);
// Zeroes the post-process settings of the override-mask bits whose effect a show flag alone does not stop:
// ambient occlusion, motion blur, depth of field and dynamic global illumination.
void ClearOverriddenPostProcess(FPostProcessSettings& Post, uint32 EffectiveMask);
// Manual exposure without bias or physical camera exposure, so a picture keeps the scene's own brightness.
void ApplyManualExposure(FPostProcessSettings& Post);

// A field of view a projection can be built from: finite, above 0 and below 180 degrees (beyond, the
// perspective is infinite or mirrored).
inline bool IsUsableFieldOfView(float FOVAngle)
{
    return FOVAngle > 0.0f && FOVAngle < 180.0f;
}

// Forces "r.EyeAdaptation.PreExposureOverride" to 1 (with bForce); nothing restores it.
void SetPreExposureOverride(bool bForce);

// The RHI texture behind a render target's game-thread resource; null when it has none.
FRHITexture* GetTargetTexture(UTextureRenderTarget2D* Target);
} // namespace TalmeroCapture

// Radical inverse of Index in Base (0 for Index < 1), in single precision.
float Halton(int32 Index, int32 Base);

// Folds the sample Current into the running mean: Target = mean of the samples so far, reading Previous as
// the mean before this sample (Current itself for the first sample). Render thread.
void AddCaveAccumulatePass(FRHICommandList& RHICmdList, FRHITexture* Previous, FRHITexture* Current,
                           FRHITexture* Target, int32 SampleIndex, int32 TotalSamples, int32 Width,
                           int32 Height);
