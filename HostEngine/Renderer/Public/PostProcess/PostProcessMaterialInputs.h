#pragma once
// Inputs of a post-processing pass callback.
#include "ScreenPass.h"
#include "SceneTextureParameters.h"

enum class EPostProcessMaterialInput : uint32
{
    SceneColor = 0,
    SeparateTranslucency = 1,
    CombinedBloom = 2,
    PreTonemapHDRColor = 2,
    PostTonemapHDRColor = 3,
    Velocity = 4,
};
inline constexpr uint32 kPostProcessMaterialInputCountMax = 5;

class FPostProcessMaterialInputs
{
public:
    void SetInput(EPostProcessMaterialInput Input, FScreenPassTextureSlice Texture)
    {
        Textures[uint32(Input)] = Texture;
    }
    void SetInput(FRDGBuilder& GraphBuilder, EPostProcessMaterialInput Input, FScreenPassTexture Texture)
    {
        Textures[uint32(Input)] = FScreenPassTextureSlice::CreateFromScreenPassTexture(GraphBuilder, Texture);
    }
    FScreenPassTextureSlice GetInput(EPostProcessMaterialInput Input) const
    {
        return Textures[uint32(Input)];
    }
    // The scene colour input, for callbacks that leave the picture as it is.
    FScreenPassTexture ReturnUntouchedSceneColorForPostProcessing(FRDGBuilder& GraphBuilder) const
    {
        return FScreenPassTexture::CopyFromSlice(GraphBuilder,
                                                 GetInput(EPostProcessMaterialInput::SceneColor));
    }
    void Validate() const {}

    // When valid, a callback may write its result here instead of returning a new texture.
    FScreenPassRenderTarget OverrideOutput;
    FScreenPassTextureSlice Textures[kPostProcessMaterialInputCountMax];
    TRDGUniformBufferRef<FSceneTextureUniformParameters> SceneTextures = nullptr;
    bool bFlipYAxis = false;
    bool bAllowSceneColorInputAsOutput = true;
};
