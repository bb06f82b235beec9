#pragma once
// A volume whose post-process settings apply to views inside it (or everywhere when unbound).
#include "Engine/Scene.h"
#include "GameFramework/Actor.h"

class APostProcessVolume : public AActor
{
    DECLARE_HOST_CLASS(APostProcessVolume, AActor, "Engine", "", CLASS_Native)
public:
    APostProcessVolume();
    explicit APostProcessVolume(const FObjectInitializer& ObjectInitializer);

    FPostProcessSettings Settings;
    float Priority = 0.0f;
    float BlendRadius = 100.0f;
    float BlendWeight = 1.0f;
    bool bEnabled = true;
    // Applies everywhere, not only inside the volume.
    bool bUnbound = false;

    void AddReferencedObjects(FReferenceCollector& Collector) override;
    void CopyStateForDuplicate(const UObject& Source) override;
};
