#pragma once
// The module's global shaders of the composition, the accumulation and the UV mapping precompute. Their
// sources live in the plugin's shader folder, mapped to "/Plugin/TALMERO" when the module starts.
#include "CoreMinimal.h"
#include "GlobalShader.h"
#include "ShaderParameterStruct.h"
#include "ShaderParameterUtils.h"

// Folds one accumulation sample into the running average: reads the previous average and the new sample,
// writes the new average. 8 x 8 thread groups over the accumulation target.
class TALMERO_API FCaveAccumulateCS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FCaveAccumulateCS);
    SHADER_USE_PARAMETER_STRUCT(FCaveAccumulateCS, FGlobalShader);

    // clang-format off
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
        SHADER_PARAMETER_TEXTURE(Texture2D, PreviousAccumTexture)
        SHADER_PARAMETER_SAMPLER(SamplerState, TextureSampler)
        SHADER_PARAMETER_TEXTURE(Texture2D, CurrentSampleTexture)
        SHADER_PARAMETER_UAV(RWTexture2D<float4>, OutputAccumTexture)
        SHADER_PARAMETER(FUintVector2, TextureSize)
        SHADER_PARAMETER(uint32, SampleIndex)
        SHADER_PARAMETER(uint32, TotalSamples)
    END_SHADER_PARAMETER_STRUCT()
    // clang-format on

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters);
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment);
};

// Composes one screen's capture into the processed render target through the screen's UV mapping. One
// dispatch per screen, over the output pixels from DispatchOrigin on that the screen's mapping may reach.
class TALMERO_API FCaveRenderCS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FCaveRenderCS);
    SHADER_USE_PARAMETER_STRUCT(FCaveRenderCS, FGlobalShader);

    // clang-format off
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
        SHADER_PARAMETER_TEXTURE(Texture2D, InputTexture)
        SHADER_PARAMETER_SAMPLER(SamplerState, InputTextureSampler)
        SHADER_PARAMETER_TEXTURE(Texture2D, PrecomputedUVTexture)
        SHADER_PARAMETER_TEXTURE(Texture2D, ValidityMaskTexture)
        SHADER_PARAMETER_SAMPLER(SamplerState, ValidityMaskSampler)
        SHADER_PARAMETER_UAV(RWTexture2D<float4>, OutputTexture)
        SHADER_PARAMETER(FUintVector2, OutputResolution)
        SHADER_PARAMETER(FVector2f, UVScale)
        SHADER_PARAMETER(uint32, RenderMode)
        SHADER_PARAMETER(float, ExposureValue)
        SHADER_PARAMETER(uint32, bEnableTonemapping)
        SHADER_PARAMETER(float, PreExposureCompensation)
        SHADER_PARAMETER(uint32, bEnableFXAA)
        SHADER_PARAMETER(FUintVector2, DispatchOrigin)
    END_SHADER_PARAMETER_STRUCT()
    // clang-format on

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters);
    // Besides the thread-group size, the output is read back in place, which needs typed UAV loads.
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment);
};

// Full-screen triangle of the UV mapping precompute, made from the vertex index alone.
class TALMERO_API FUVPrecomputeVS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FUVPrecomputeVS);

    FUVPrecomputeVS() = default;
    explicit FUVPrecomputeVS(const ShaderMetaType::CompiledShaderInitializerType& Initializer)
        : FGlobalShader(Initializer)
    {
    }

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters);
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment);
};

// Draws one screen's UV mapping texture: per output pixel, where to read in the screen's capture. Its
// parameters are bound by name when it is compiled; each is optional, so a name the compiled shader does
// not use simply stays unbound.
class TALMERO_API FUVPrecomputePS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FUVPrecomputePS);

    FUVPrecomputePS() = default;
    explicit FUVPrecomputePS(const ShaderMetaType::CompiledShaderInitializerType& Initializer);

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters);
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment);

    LAYOUT_FIELD(FShaderResourceParameter, UVDataBuffer);
    LAYOUT_FIELD(FShaderParameter, VertexCount);
    LAYOUT_FIELD(FShaderResourceParameter, TriangleIndexBuffer);
    LAYOUT_FIELD(FShaderParameter, TriangleCount);
    LAYOUT_FIELD(FShaderResourceParameter, SpatialGridBuffer);
    LAYOUT_FIELD(FShaderResourceParameter, GridOffsetsBuffer);
    LAYOUT_FIELD(FShaderParameter, CropRegion);
    LAYOUT_FIELD(FShaderParameter, OutputCropRegion);
    LAYOUT_FIELD(FShaderParameter, MappingResolution);
    LAYOUT_FIELD(FShaderParameter, TestPerspective);
    LAYOUT_FIELD(FShaderResourceParameter, Vertex3DDataBuffer);
    LAYOUT_FIELD(FShaderParameter, CameraYawDegrees);
    LAYOUT_FIELD(FShaderParameter, CameraPitchDegrees);
    LAYOUT_FIELD(FShaderParameter, CameraPosition);
    LAYOUT_FIELD(FShaderParameter, CameraFOV);
    LAYOUT_FIELD(FShaderResourceParameter, EdgeDataBuffer);
    LAYOUT_FIELD(FShaderParameter, EdgeCount);
    LAYOUT_FIELD(FShaderParameter, EdgeThickness);
    LAYOUT_FIELD(FShaderParameter, EdgeColor);
    LAYOUT_FIELD(FShaderParameter, UVIndexOffset);
};

// Turns a UV mapping texture into a coverage mask. Compiled with the others but drawn by no pass: the
// composition reads coverage from the mapping texture itself.
class TALMERO_API FValidityMaskGeneratorPS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FValidityMaskGeneratorPS);

    FValidityMaskGeneratorPS() = default;
    explicit FValidityMaskGeneratorPS(const ShaderMetaType::CompiledShaderInitializerType& Initializer);

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters);
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment);

    LAYOUT_FIELD(FShaderResourceParameter, SourcePrecomputedUVTexture);
    LAYOUT_FIELD(FShaderResourceParameter, SourceUVSampler);
    LAYOUT_FIELD(FShaderParameter, SourceResolution);
    LAYOUT_FIELD(FShaderParameter, MaskResolution);
};
