/*
 * Holds what a canvas draws against, fixed at construction: a render target and hit-proxy consumer
 * it does not own, a game time, a feature level and a DPI scale, plus a flush count.
 */
#pragma once
// The canvas a view family is rendered with. The stand-in draws no canvas items: flushing only orders the
// canvas behind the view family's rendering.
#include "CoreMinimal.h"
#include "SceneTypes.h"

class FRenderTarget;
class FHitProxyConsumer;
class UWorld;

class FCanvas
{
public:
    enum ECanvasDrawMode
    {
        CDM_DeferDrawing,
        CDM_ImmediateDrawing,
    };

    FCanvas(FRenderTarget* InRenderTarget, FHitProxyConsumer* InHitProxyConsumer, const FGameTime& InTime,
            ERHIFeatureLevel::Type InFeatureLevel, float InDPIScale = 1.0f);
    // Only the world overload takes a draw mode, defaulting to deferred drawing.
    FCanvas(FRenderTarget* InRenderTarget, FHitProxyConsumer* InHitProxyConsumer, UWorld* InWorld,
            ERHIFeatureLevel::Type InFeatureLevel, ECanvasDrawMode DrawMode = CDM_DeferDrawing,
            float InDPIScale = 1.0f);
    // Defaulted, so neither pointer is freed with the canvas.
    ~FCanvas() = default;

    FRenderTarget* GetRenderTarget() const { return RenderTarget; }
    FHitProxyConsumer* GetHitProxyConsumer() const { return HitProxyConsumer; }
    ERHIFeatureLevel::Type GetFeatureLevel() const { return FeatureLevel; }
    const FGameTime& GetTime() const { return Time; }
    float GetDPIScale() const { return DPIScale; }
    void Flush_GameThread(bool bForce = false);
    int32 GetNumFlushes() const { return NumFlushes; }

private:
    FRenderTarget* RenderTarget;
    FHitProxyConsumer* HitProxyConsumer;
    FGameTime Time;
    ERHIFeatureLevel::Type FeatureLevel;
    float DPIScale;
    // Starts at zero and is read through GetNumFlushes.
    int32 NumFlushes = 0;
};
