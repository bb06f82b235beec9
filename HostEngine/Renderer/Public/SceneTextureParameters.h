#pragma once
// The scene textures of a view, as post-processing sees them. Any of them may be null.
#include "RenderGraphResources.h"
#include "ShaderParameterMacros.h"

BEGIN_SHADER_PARAMETER_STRUCT(FSceneTextureUniformParameters, )
// Lit scene colour (RGBA16F).
SHADER_PARAMETER_RDG_TEXTURE(Texture2D, SceneColorTexture)
// Device depth, reversed (1 at the near plane, towards 0 far away), R32F.
SHADER_PARAMETER_RDG_TEXTURE(Texture2D<float>, SceneDepthTexture)
// World normal * 0.5 + 0.5 in RGB (RGBA8).
SHADER_PARAMETER_RDG_TEXTURE(Texture2D, GBufferATexture)
// Metallic, specular, roughness (RGBA8).
SHADER_PARAMETER_RDG_TEXTURE(Texture2D, GBufferBTexture)
// Base colour (RGBA8).
SHADER_PARAMETER_RDG_TEXTURE(Texture2D, GBufferCTexture)
SHADER_PARAMETER_RDG_TEXTURE(Texture2D, GBufferDTexture)
SHADER_PARAMETER_RDG_TEXTURE(Texture2D, GBufferETexture)
SHADER_PARAMETER_RDG_TEXTURE(Texture2D, CustomDepthTexture)
END_SHADER_PARAMETER_STRUCT()
