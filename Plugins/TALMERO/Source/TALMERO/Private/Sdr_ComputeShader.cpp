/*
 * Registers five global shaders from two shader files: two compute shaders (accumulate and
 * render), a vertex and pixel shader pair for precomputation, and a validity-mask pixel shader.
 * Each one compiles for every platform, since each ShouldCompilePermutation returns true, and each
 * has a single permutation. The compute shaders share the same thread-group defines. The two pixel
 * shaders bind their loose parameters by name from the compiled parameter map. Every binding is
 * optional, so a parameter the compiler stripped leaves its member unbound instead of failing the
 * bind.
 */
#include "Sdr_ComputeShader.h"

namespace
{
// Every shader here has exactly one permutation; the domain's constructor rejects any other id.
void CheckSinglePermutation(const FGlobalShaderPermutationParameters& Parameters)
{
    // The vector is built only for the check its constructor makes; the void cast keeps the
    // unused-variable warning quiet.
    const FShaderPermutationNone PermutationVector(Parameters.PermutationId);
    (void)PermutationVector;
}

void SetThreadGroupSize(FShaderCompilerEnvironment& OutEnvironment)
{
    // Both compute shaders read these two defines, so a group holds 8x8 = 64 threads. At one
    // thread per pixel, covering 1920x1080 takes ceil(1920/8) x ceil(1080/8) = 240x135 groups.
    OutEnvironment.SetDefine(TEXT("THREADGROUP_SIZE_X"), 8);
    OutEnvironment.SetDefine(TEXT("THREADGROUP_SIZE_Y"), 8);
}
} // namespace

// ---- FCaveAccumulateCS ----

bool FCaveAccumulateCS::ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
{
    CheckSinglePermutation(Parameters);
    return true;
}

void FCaveAccumulateCS::ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                                     FShaderCompilerEnvironment& OutEnvironment)
{
    CheckSinglePermutation(Parameters);
    // The base defines go in first and the thread-group defines are added after them, so the base
    // call does not overwrite them.
    FGlobalShader::ModifyCompilationEnvironment(Parameters, OutEnvironment);
    SetThreadGroupSize(OutEnvironment);
}

IMPLEMENT_GLOBAL_SHADER(FCaveAccumulateCS, "/Plugin/TALMERO/Private/Sdr_ComputeShader.usf",
                        "CaveAccumulateCS", SF_Compute);

// ---- FCaveRenderCS ----

bool FCaveRenderCS::ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
{
    CheckSinglePermutation(Parameters);
    return true;
}

void FCaveRenderCS::ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                                 FShaderCompilerEnvironment& OutEnvironment)
{
    CheckSinglePermutation(Parameters);
    FGlobalShader::ModifyCompilationEnvironment(Parameters, OutEnvironment);
    SetThreadGroupSize(OutEnvironment);
    // Only the render shader gets typed UAV loads, which let it read back from a typed read-write
    // texture. The accumulate shader compiles without this flag.
    OutEnvironment.CompilerFlags.Add(CFLAG_AllowTypedUAVLoads);
}

IMPLEMENT_GLOBAL_SHADER(FCaveRenderCS, "/Plugin/TALMERO/Private/Sdr_ComputeShader.usf", "CaveRenderCS",
                        SF_Compute);

// ---- FUVPrecomputeVS ----

bool FUVPrecomputeVS::ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
{
    CheckSinglePermutation(Parameters);
    return true;
}

void FUVPrecomputeVS::ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                                   FShaderCompilerEnvironment& OutEnvironment)
{
    CheckSinglePermutation(Parameters);
    // The vertex shader needs no thread-group defines; it only takes the base environment.
    FGlobalShader::ModifyCompilationEnvironment(Parameters, OutEnvironment);
}

// The vertex and pixel precompute shaders come from one file and are picked by entry-point name.
// Both entry points must exist in that file for registration to succeed.
IMPLEMENT_GLOBAL_SHADER(FUVPrecomputeVS, "/Plugin/TALMERO/Private/Sdr_PrecomputeShader.usf", "PrecomputeVS",
                        SF_Vertex);

// ---- FUVPrecomputePS ----

FUVPrecomputePS::FUVPrecomputePS(const ShaderMetaType::CompiledShaderInitializerType& Initializer)
    : FGlobalShader(Initializer)
{
    // Each name must match the parameter's name in the shader source exactly. Because binding is
    // optional, a misspelled name raises no error; the member just stays unbound, and values set
    // through it never reach the GPU.
    const FShaderParameterMap& Map = Initializer.ParameterMap;
    UVDataBuffer.Bind(Map, TEXT("UVDataBuffer"), SPF_Optional);
    VertexCount.Bind(Map, TEXT("VertexCount"), SPF_Optional);
    TriangleIndexBuffer.Bind(Map, TEXT("TriangleIndexBuffer"), SPF_Optional);
    TriangleCount.Bind(Map, TEXT("TriangleCount"), SPF_Optional);
    SpatialGridBuffer.Bind(Map, TEXT("SpatialGridBuffer"), SPF_Optional);
    GridOffsetsBuffer.Bind(Map, TEXT("GridOffsetsBuffer"), SPF_Optional);
    CropRegion.Bind(Map, TEXT("CropRegion"), SPF_Optional);
    OutputCropRegion.Bind(Map, TEXT("OutputCropRegion"), SPF_Optional);
    MappingResolution.Bind(Map, TEXT("MappingResolution"), SPF_Optional);
    TestPerspective.Bind(Map, TEXT("TestPerspective"), SPF_Optional);
    Vertex3DDataBuffer.Bind(Map, TEXT("Vertex3DDataBuffer"), SPF_Optional);
    CameraYawDegrees.Bind(Map, TEXT("CameraYawDegrees"), SPF_Optional);
    CameraPitchDegrees.Bind(Map, TEXT("CameraPitchDegrees"), SPF_Optional);
    CameraPosition.Bind(Map, TEXT("CameraPosition"), SPF_Optional);
    CameraFOV.Bind(Map, TEXT("CameraFOV"), SPF_Optional);
    EdgeDataBuffer.Bind(Map, TEXT("EdgeDataBuffer"), SPF_Optional);
    EdgeCount.Bind(Map, TEXT("EdgeCount"), SPF_Optional);
    EdgeThickness.Bind(Map, TEXT("EdgeThickness"), SPF_Optional);
    EdgeColor.Bind(Map, TEXT("EdgeColor"), SPF_Optional);
    UVIndexOffset.Bind(Map, TEXT("UVIndexOffset"), SPF_Optional);
}

bool FUVPrecomputePS::ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
{
    CheckSinglePermutation(Parameters);
    return true;
}

void FUVPrecomputePS::ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                                   FShaderCompilerEnvironment& OutEnvironment)
{
    CheckSinglePermutation(Parameters);
    FGlobalShader::ModifyCompilationEnvironment(Parameters, OutEnvironment);
}

IMPLEMENT_GLOBAL_SHADER(FUVPrecomputePS, "/Plugin/TALMERO/Private/Sdr_PrecomputeShader.usf", "PrecomputePS",
                        SF_Pixel);

// ---- FValidityMaskGeneratorPS ----

FValidityMaskGeneratorPS::FValidityMaskGeneratorPS(
    const ShaderMetaType::CompiledShaderInitializerType& Initializer)
    : FGlobalShader(Initializer)
{
    // The texture and sampler are bound as separate parameters, the same way as the precompute
    // shader's buffers. Both are optional, so either one may be missing from the compiled map.
    const FShaderParameterMap& Map = Initializer.ParameterMap;
    SourcePrecomputedUVTexture.Bind(Map, TEXT("SourcePrecomputedUVTexture"), SPF_Optional);
    SourceUVSampler.Bind(Map, TEXT("SourceUVSampler"), SPF_Optional);
    SourceResolution.Bind(Map, TEXT("SourceResolution"), SPF_Optional);
    MaskResolution.Bind(Map, TEXT("MaskResolution"), SPF_Optional);
}

bool FValidityMaskGeneratorPS::ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
{
    CheckSinglePermutation(Parameters);
    return true;
}

void FValidityMaskGeneratorPS::ModifyCompilationEnvironment(
    const FGlobalShaderPermutationParameters& Parameters, FShaderCompilerEnvironment& OutEnvironment)
{
    CheckSinglePermutation(Parameters);
    FGlobalShader::ModifyCompilationEnvironment(Parameters, OutEnvironment);
}

// This shares the precompute shader file but uses its own pixel entry point.
IMPLEMENT_GLOBAL_SHADER(FValidityMaskGeneratorPS, "/Plugin/TALMERO/Private/Sdr_PrecomputeShader.usf",
                        "GenerateValidityMaskPS", SF_Pixel);
