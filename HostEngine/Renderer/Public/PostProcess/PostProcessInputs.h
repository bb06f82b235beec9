#pragma once
// What PrePostProcessPass_RenderThread receives.
#include "SceneTextureParameters.h"

struct FPostProcessingInputs
{
    // Null when the view has no scene textures.
    TRDGUniformBufferRef<FSceneTextureUniformParameters> SceneTextures = nullptr;
    FRDGTextureRef ViewFamilyTexture = nullptr;
    void Validate() const {}
};
