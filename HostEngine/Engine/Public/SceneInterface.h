#pragma once
// The renderer's side of a world: which world it belongs to and the feature level it renders at.
#include "CoreMinimal.h"
#include "RHIDefinitions.h"

class UWorld;

class FSceneInterface
{
public:
    FSceneInterface(UWorld* InWorld, ERHIFeatureLevel::Type InFeatureLevel)
        : World(InWorld), FeatureLevel(InFeatureLevel)
    {
    }
    virtual ~FSceneInterface() = default;
    FSceneInterface(const FSceneInterface&) = delete;
    FSceneInterface& operator=(const FSceneInterface&) = delete;

    UWorld* GetWorld() const { return World; }
    ERHIFeatureLevel::Type GetFeatureLevel() const { return FeatureLevel; }
    EShaderPlatform GetShaderPlatform() const { return GetFeatureLevelShaderPlatform(FeatureLevel); }

private:
    UWorld* World;
    ERHIFeatureLevel::Type FeatureLevel;
};
