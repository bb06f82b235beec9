// The module's global shaders: found through the global shader map once the plugin's shader folder is mapped,
// with the parameter names the CPU side binds, the compilation settings and the single-permutation rule.
#include "RenderingTestSupport.h"
#include "Sdr_ComputeShader.h"
#include "View_GBufferCapture.h"

#include "GlobalShader.h"
#include "RHI.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{
using EKind = FRHIShaderParameterInfo::EKind;

// A parameter name the CPU side sets, with the kind the compiled shader must report for it.
struct FExpectedParameter
{
    const TCHAR* Name;
    EKind Kind;
};

// The expected registration of one global shader type: its source file under the mapped
// /Plugin/TALMERO path, its entry point, its stage and its parameters.
struct FShaderCase
{
    const TCHAR* TypeName;
    const TCHAR* SourceFile;
    const TCHAR* EntryPoint;
    EShaderFrequency Frequency;
    // Order matters only for parameter-struct shaders, whose struct members are compared in order.
    TArray<FExpectedParameter> Parameters;
    // Whether the parameters come from a parameter struct (else they are bound by name in the constructor).
    bool bParameterStruct;
};

// Eight shader types, shared by the tests that loop over every case. The parameter lists follow
// the declaration order the struct comparison needs.
TArray<FShaderCase> AllShaderCases()
{
    // These short aliases keep the tables compact. U appears only for the compute outputs, which
    // are written through unordered-access views.
    const EKind T = EKind::Texture, S = EKind::Sampler, U = EKind::UAV, B = EKind::SRVBuffer,
                V = EKind::Value;
    return {
        {TEXT("FCaveAccumulateCS"),
         TEXT("/Plugin/TALMERO/Private/Sdr_ComputeShader.usf"),
         TEXT("CaveAccumulateCS"),
         SF_Compute,
         {{TEXT("PreviousAccumTexture"), T},
          {TEXT("TextureSampler"), S},
          {TEXT("CurrentSampleTexture"), T},
          {TEXT("OutputAccumTexture"), U},
          {TEXT("TextureSize"), V},
          {TEXT("SampleIndex"), V},
          {TEXT("TotalSamples"), V}},
         true},
        {TEXT("FCaveRenderCS"),
         TEXT("/Plugin/TALMERO/Private/Sdr_ComputeShader.usf"),
         TEXT("CaveRenderCS"),
         SF_Compute,
         {{TEXT("InputTexture"), T},
          {TEXT("InputTextureSampler"), S},
          {TEXT("PrecomputedUVTexture"), T},
          {TEXT("ValidityMaskTexture"), T},
          {TEXT("ValidityMaskSampler"), S},
          {TEXT("OutputTexture"), U},
          {TEXT("OutputResolution"), V},
          {TEXT("UVScale"), V},
          {TEXT("RenderMode"), V},
          {TEXT("ExposureValue"), V},
          {TEXT("bEnableTonemapping"), V},
          {TEXT("PreExposureCompensation"), V},
          {TEXT("bEnableFXAA"), V},
          {TEXT("DispatchOrigin"), V}},
         true},
        {TEXT("FUVPrecomputeVS"),
         TEXT("/Plugin/TALMERO/Private/Sdr_PrecomputeShader.usf"),
         TEXT("PrecomputeVS"),
         SF_Vertex,
         {},
         false},
        {TEXT("FUVPrecomputePS"),
         TEXT("/Plugin/TALMERO/Private/Sdr_PrecomputeShader.usf"),
         TEXT("PrecomputePS"),
         SF_Pixel,
         {{TEXT("UVDataBuffer"), B},       {TEXT("VertexCount"), V},        {TEXT("TriangleIndexBuffer"), B},
          {TEXT("TriangleCount"), V},      {TEXT("SpatialGridBuffer"), B},  {TEXT("GridOffsetsBuffer"), B},
          {TEXT("CropRegion"), V},         {TEXT("OutputCropRegion"), V},   {TEXT("MappingResolution"), V},
          {TEXT("TestPerspective"), V},    {TEXT("Vertex3DDataBuffer"), B}, {TEXT("CameraYawDegrees"), V},
          {TEXT("CameraPitchDegrees"), V}, {TEXT("CameraPosition"), V},     {TEXT("CameraFOV"), V},
          {TEXT("EdgeDataBuffer"), B},     {TEXT("EdgeCount"), V},          {TEXT("EdgeThickness"), V},
          {TEXT("EdgeColor"), V},          {TEXT("UVIndexOffset"), V}},
         false},
        {TEXT("FValidityMaskGeneratorPS"),
         TEXT("/Plugin/TALMERO/Private/Sdr_PrecomputeShader.usf"),
         TEXT("GenerateValidityMaskPS"),
         SF_Pixel,
         {{TEXT("SourcePrecomputedUVTexture"), T},
          {TEXT("SourceUVSampler"), S},
          {TEXT("SourceResolution"), V},
          {TEXT("MaskResolution"), V}},
         false},
        {TEXT("FCaveDepthCopyPS"),
         TEXT("/Plugin/TALMERO/Private/GBufferShader.usf"),
         TEXT("CopyDepthPS"),
         SF_Pixel,
         {{TEXT("SceneDepthTexture"), T},
          {TEXT("SceneDepthSampler"), S},
          {TEXT("DepthTextureSize"), V},
          {TEXT("ViewRectMin"), V},
          {TEXT("ViewRectSize"), V},
          {TEXT("OutputMode"), V},
          {TEXT("InvViewProjMatrix"), V},
          {TEXT("CameraWorldPos"), V},
          {TEXT("bAutoDepthRange"), V},
          {TEXT("DepthNearCm"), V},
          {TEXT("DepthFarCm"), V},
          {TEXT("DepthCurveStrength"), V}},
         true},
        {TEXT("FCaveGBufferCopyPS"),
         TEXT("/Plugin/TALMERO/Private/GBufferShader.usf"),
         TEXT("CopyGBufferPS"),
         SF_Pixel,
         {{TEXT("SourceTexture"), T},
          {TEXT("SourceSampler"), S},
          {TEXT("SourceTextureSize"), V},
          {TEXT("ViewRectMin"), V},
          {TEXT("ViewRectSize"), V},
          {TEXT("ChannelType"), V}},
         true},
        {TEXT("FCaveObjectIdRemapPS"),
         TEXT("/Plugin/TALMERO/Private/GBufferShader.usf"),
         TEXT("RemapObjectIdPS"),
         SF_Pixel,
         {{TEXT("SourceTexture"), T},
          {TEXT("SourceSampler"), S},
          {TEXT("SourceTextureSize"), V},
          {TEXT("StableObjectIds"), B},
          {TEXT("StableObjectIdCount"), V}},
         true},
    };
}

// Matches the three GBuffer copy types by their name prefixes. These are the types expected to be
// skipped below shader model 5.
bool IsGBufferShader(const TCHAR* TypeName)
{
    return FString(TypeName).StartsWith(TEXT("FCaveDepth")) ||
           FString(TypeName).StartsWith(TEXT("FCaveGBuffer")) ||
           FString(TypeName).StartsWith(TEXT("FCaveObjectId"));
}

// Returns null when the type name is unknown or the map has no compiled shader for it. The default
// feature level is read on each call, so it follows changes to GMaxRHIFeatureLevel.
FShader* FindInMap(const TCHAR* TypeName, ERHIFeatureLevel::Type FeatureLevel = GMaxRHIFeatureLevel)
{
    FShaderType* Type = FShaderType::GetShaderTypeByName(TypeName);
    return Type ? GetGlobalShaderMap(FeatureLevel)->GetShader(Type) : nullptr;
}

// Collects every reflected parameter name, used only to explain a missing parameter in a failure
// message.
TArray<FString> ReflectedNames(const FShader& Shader)
{
    TArray<FString> Names;
    for (const FRHIShaderParameterInfo& Info : Shader.GetRHIShaderBase()->GetParameters())
        Names.Add(Info.Name);
    return Names;
}

class ShaderClassTest : public FRenderingTest
{
};
} // namespace

TEST_F(ShaderClassTest, EveryEntryPointCompilesWithTheParametersTheCpuSideBinds)
{
    for (const FShaderCase& Case : AllShaderCases())
    {
        SCOPED_TRACE(ToStd(Case.TypeName));
        FShaderType* Type = FShaderType::GetShaderTypeByName(Case.TypeName);
        ASSERT_NE(Type, nullptr);
        // The type's registration must name the source file and entry point the case lists.
        EXPECT_EQ(FString(Type->GetShaderFilename()), FString(Case.SourceFile));
        EXPECT_EQ(FString(Type->GetFunctionName()), FString(Case.EntryPoint));
        EXPECT_EQ(Type->GetFrequency(), Case.Frequency);

        FShader* Shader = FindInMap(Case.TypeName);
        ASSERT_NE(Shader, nullptr) << "not in the global shader map";
        // Besides being registered, the shader must be compiled and present in the map for the
        // current feature level.
        ASSERT_NE(Shader->GetRHIShaderBase(), nullptr);
        EXPECT_EQ(Shader->GetRHIShaderBase()->GetFrequency(), Case.Frequency);
        EXPECT_EQ(Shader->GetRHIShaderBase()->GetEntryPoint(), FString(Case.EntryPoint));

        // Every name the CPU side sets must exist in the compiled shader with the matching kind, or the value
        // would silently never arrive.
        for (const FExpectedParameter& Expected : Case.Parameters)
        {
            const FRHIShaderParameterInfo* Info = Shader->GetRHIShaderBase()->FindParameter(Expected.Name);
            ASSERT_NE(Info, nullptr) << ToStd(Expected.Name) << " missing; the shader declares "
                                     << ToStd(FString::Join(ReflectedNames(*Shader), TEXT(", ")));
            EXPECT_EQ(Info->Kind, Expected.Kind) << ToStd(Expected.Name);
        }

        const FShaderParametersMetadata* Metadata = Shader->GetRootParametersMetadata();
        if (Case.bParameterStruct)
        {
            // The C++ struct lists exactly these members, in this order.
            ASSERT_NE(Metadata, nullptr);
            TArray<FString> Members;
            // Render-target binding slots are struct members but not shader parameters, so they
            // are left out before the names are compared.
            for (const FShaderParametersMetadata::FMember& Member : Metadata->GetMembers())
                if (Member.BaseType != UBMT_RENDER_TARGET_BINDING_SLOTS)
                    Members.Add(Member.Name);
            TArray<FString> ExpectedNames;
            for (const FExpectedParameter& Expected : Case.Parameters)
                ExpectedNames.Add(Expected.Name);
            EXPECT_EQ(Members, ExpectedNames);
            // The raster passes bind their targets through the struct.
            EXPECT_EQ(Metadata->HasRenderTargets(), Case.Frequency == SF_Pixel);
        }
        else
        {
            // Shaders that bind by name in their constructor have no root parameter struct.
            EXPECT_EQ(Metadata, nullptr);
        }
    }
}

TEST_F(ShaderClassTest, NamedBindingsOfThePrecomputeShadersAreBound)
{
    // TShaderMapRef finds the compiled shader whose constructor bound these members by name.
    TShaderMapRef<FUVPrecomputePS> PrecomputePS(GetGlobalShaderMap(GMaxRHIFeatureLevel));
    ASSERT_TRUE(PrecomputePS.IsValid());
    const FUVPrecomputePS& PS = *PrecomputePS;
    for (const FShaderResourceParameter* P :
         {&PS.UVDataBuffer, &PS.TriangleIndexBuffer, &PS.SpatialGridBuffer, &PS.GridOffsetsBuffer,
          &PS.Vertex3DDataBuffer, &PS.EdgeDataBuffer})
        EXPECT_TRUE(P->IsBound()) << ToStd(P->GetName());
    for (const FShaderParameter* P :
         {&PS.VertexCount, &PS.TriangleCount, &PS.CropRegion, &PS.OutputCropRegion, &PS.MappingResolution,
          &PS.TestPerspective, &PS.CameraYawDegrees, &PS.CameraPitchDegrees, &PS.CameraPosition,
          &PS.CameraFOV, &PS.EdgeCount, &PS.EdgeThickness, &PS.EdgeColor, &PS.UVIndexOffset})
        EXPECT_TRUE(P->IsBound()) << ToStd(P->GetName());
    // Sizes of the loose values as the precompute pass writes them.
    EXPECT_EQ(PS.CropRegion.GetNumBytes(), 16u);
    // With 32-bit components, 4 bytes is one value, 8 is two, 12 is three and 16 is four, so each
    // size fixes how many components the pass writes.
    EXPECT_EQ(PS.MappingResolution.GetNumBytes(), 8u);
    EXPECT_EQ(PS.CameraPosition.GetNumBytes(), 12u);
    EXPECT_EQ(PS.EdgeColor.GetNumBytes(), 16u);
    EXPECT_EQ(PS.VertexCount.GetNumBytes(), 4u);

    TShaderMapRef<FValidityMaskGeneratorPS> MaskPS(GetGlobalShaderMap(GMaxRHIFeatureLevel));
    ASSERT_TRUE(MaskPS.IsValid());
    EXPECT_TRUE(MaskPS->SourcePrecomputedUVTexture.IsBound());
    EXPECT_TRUE(MaskPS->SourceUVSampler.IsBound());
    EXPECT_TRUE(MaskPS->SourceResolution.IsBound());
    EXPECT_TRUE(MaskPS->MaskResolution.IsBound());

    TShaderMapRef<FUVPrecomputeVS> VS(GetGlobalShaderMap(GMaxRHIFeatureLevel));
    // The vertex shader declares no parameters, so only its presence is checked.
    EXPECT_TRUE(VS.IsValid());
}

TEST_F(ShaderClassTest, ComputeShadersAreCompiledWithEightByEightGroupsAndTypedUAVLoadsForComposition)
{
    TShaderMapRef<FCaveAccumulateCS> Accumulate(GetGlobalShaderMap(GMaxRHIFeatureLevel));
    TShaderMapRef<FCaveRenderCS> Render(GetGlobalShaderMap(GMaxRHIFeatureLevel));
    ASSERT_TRUE(Accumulate.IsValid());
    ASSERT_TRUE(Render.IsValid());

    struct FCase
    {
        const TCHAR* TypeName;
        FRHIComputeShader* Shader;
        bool bTypedUAVLoads;
    };
    // Only the render kernel gets typed UAV loads. The accumulate kernel writes through a UAV too,
    // but without them.
    for (const FCase& Case : {FCase{TEXT("FCaveAccumulateCS"), Accumulate.GetComputeShader(), false},
                              FCase{TEXT("FCaveRenderCS"), Render.GetComputeShader(), true}})
    {
        SCOPED_TRACE(ToStd(Case.TypeName));
        FShaderCompilerEnvironment Environment;
        // Reads the environment recorded when the type was last compiled, rather than building a
        // new one.
        ASSERT_TRUE(GlobalShaderTestHooks::GetLastCompilationEnvironment(Case.TypeName, Environment));
        EXPECT_EQ(Environment.GetDefine(TEXT("THREADGROUP_SIZE_X")), FString(TEXT("8")));
        EXPECT_EQ(Environment.GetDefine(TEXT("THREADGROUP_SIZE_Y")), FString(TEXT("8")));
        EXPECT_EQ(Environment.CompilerFlags.Contains(CFLAG_AllowTypedUAVLoads), Case.bTypedUAVLoads);
        // The defines reach the kernels' [numthreads].
        ASSERT_NE(Case.Shader, nullptr);
        EXPECT_EQ(Case.Shader->GetThreadGroupSize(), FIntVector(8, 8, 1));
    }

    // The raster shaders add nothing to the environment.
    for (const TCHAR* TypeName :
         {TEXT("FUVPrecomputeVS"), TEXT("FUVPrecomputePS"), TEXT("FValidityMaskGeneratorPS")})
    {
        SCOPED_TRACE(ToStd(TypeName));
        ASSERT_NE(FindInMap(TypeName), nullptr);
        FShaderCompilerEnvironment Environment;
        ASSERT_TRUE(GlobalShaderTestHooks::GetLastCompilationEnvironment(TypeName, Environment));
        // None of the three raster shaders defines a thread-group size or allows typed UAV loads.
        EXPECT_FALSE(Environment.HasDefine(TEXT("THREADGROUP_SIZE_X")));
        EXPECT_FALSE(Environment.CompilerFlags.Contains(CFLAG_AllowTypedUAVLoads));
    }
}

TEST_F(ShaderClassTest, EachClassHasOnePermutation)
{
    for (const FShaderCase& Case : AllShaderCases())
    {
        FShaderType* Type = FShaderType::GetShaderTypeByName(Case.TypeName);
        ASSERT_NE(Type, nullptr);
        // Exactly one permutation, id 0, which must compile for Vulkan SM5.
        EXPECT_EQ(Type->GetPermutationCount(), 1) << ToStd(Case.TypeName);
        EXPECT_TRUE(Type->ShouldCompilePermutation(
            FGlobalShaderPermutationParameters(Type->GetFName(), SP_VULKAN_SM5, 0)));
    }
}

using ShaderClassDeathTest = ShaderClassTest;

TEST_F(ShaderClassDeathTest, AnyOtherPermutationIdIsAProgrammingError)
{
    // The threadsafe style re-executes the test binary for each death statement instead of forking
    // the current process, which already has a live RHI.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const FShaderCase& Case : AllShaderCases())
    {
        SCOPED_TRACE(ToStd(Case.TypeName));
        FShaderType* Type = FShaderType::GetShaderTypeByName(Case.TypeName);
        ASSERT_NE(Type, nullptr);
        const FGlobalShaderPermutationParameters Bad(Type->GetFName(), SP_VULKAN_SM5, 1);
        // Both the compile check and the environment hook abort on permutation 1. The dot is
        // escaped because the message is matched as a regular expression.
        EXPECT_DEATH(Type->ShouldCompilePermutation(Bad), "Invalid shader permutation id 1\\.");
        EXPECT_DEATH(
            {
                FShaderCompilerEnvironment Environment;
                Type->ModifyCompilationEnvironment(Bad, Environment);
            },
            "Invalid shader permutation id 1\\.");
    }
}

TEST_F(ShaderClassTest, AShaderIsAbsentWhenItsFileIsMissingOrTheDirectoryIsNotMapped)
{
    // Only the compute shader file (and the mapping encoding it includes) is present in the mapped folder.
    const FString Dir = Project.Scratch(TEXT("PartialShaders"));
    fs::create_directories(fs::path(ToStd(Dir)) / "Private");
    for (const char* File : {"Sdr_ComputeShader.usf", "CaveMapping.ush"})
        fs::copy_file(fs::path(ToStd(PluginShaderDir())) / "Private" / File,
                      fs::path(ToStd(Dir)) / "Private" / File);
    // Once the partial folder is mapped, the types from Sdr_ComputeShader.usf compile, while those
    // from Sdr_PrecomputeShader.usf are missing from the map.
    MapPluginShaders(Dir);
    EXPECT_NE(FindInMap(TEXT("FCaveRenderCS")), nullptr);
    EXPECT_NE(FindInMap(TEXT("FCaveAccumulateCS")), nullptr);
    EXPECT_EQ(FindInMap(TEXT("FUVPrecomputeVS")), nullptr);
    EXPECT_EQ(FindInMap(TEXT("FUVPrecomputePS")), nullptr);
    EXPECT_FALSE(TShaderMapRef<FUVPrecomputePS>(GetGlobalShaderMap(GMaxRHIFeatureLevel)).IsValid());

    // With no mapping at all, even the compute shader is absent, although its file exists.
    RemoveShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"));
    EXPECT_FALSE(TShaderMapRef<FCaveRenderCS>(GetGlobalShaderMap(GMaxRHIFeatureLevel)).IsValid());

    // Mapping the full folder again brings them back.
    MapPluginShaders(PluginShaderDir());
    // TearDown removes this mapping again, as it does for the one made in SetUp.
    EXPECT_TRUE(TShaderMapRef<FCaveRenderCS>(GetGlobalShaderMap(GMaxRHIFeatureLevel)).IsValid());
    EXPECT_TRUE(TShaderMapRef<FUVPrecomputePS>(GetGlobalShaderMap(GMaxRHIFeatureLevel)).IsValid());
}

TEST_F(ShaderClassTest, PrecomputeBindingsTheCompiledShaderDoesNotUseStayUnbound)
{
    // A precompute pixel shader that reads only two of its inputs: the rest are optimised away.
    const FString Dir = Project.Scratch(TEXT("SparsePrecompute"));
    // All three entry points the file's types need are defined, but PrecomputePS reads only
    // UVDataBuffer and VertexCount, and the mask shader reads nothing.
    WriteText(Dir + TEXT("/Private/Sdr_PrecomputeShader.usf"), R"(
StructuredBuffer<float> UVDataBuffer;
int VertexCount;
void PrecomputeVS(uint VertexId : SV_VertexID, out float4 OutPosition : SV_POSITION)
{
    OutPosition = float4(float(VertexId), 0, 0, 1);
}
float4 PrecomputePS(float4 Position : SV_POSITION) : SV_Target0
{
    return UVDataBuffer[0] + float(VertexCount);
}
float4 GenerateValidityMaskPS(float4 Position : SV_POSITION) : SV_Target0
{
    return 0;
}
)");
    MapPluginShaders(Dir);
    FLogCapture Log;
    // Compiling this source must still succeed. Bindings whose names are gone from the compiled
    // shader are left unbound.
    TShaderMapRef<FUVPrecomputePS> PS(GetGlobalShaderMap(GMaxRHIFeatureLevel));
    ASSERT_TRUE(PS.IsValid());
    EXPECT_TRUE(PS->UVDataBuffer.IsBound());
    EXPECT_TRUE(PS->VertexCount.IsBound());
    EXPECT_FALSE(PS->TriangleIndexBuffer.IsBound());
    EXPECT_FALSE(PS->EdgeDataBuffer.IsBound());
    EXPECT_FALSE(PS->CameraPosition.IsBound());
    EXPECT_FALSE(PS->UVIndexOffset.IsBound());

    TShaderMapRef<FValidityMaskGeneratorPS> MaskPS(GetGlobalShaderMap(GMaxRHIFeatureLevel));
    ASSERT_TRUE(MaskPS.IsValid());
    EXPECT_FALSE(MaskPS->SourcePrecomputedUVTexture.IsBound());
    EXPECT_FALSE(MaskPS->MaskResolution.IsBound());
    // Unbound bindings produce no error-level log lines.
    for (const FLogLine& Line : Log.Lines())
        EXPECT_NE(Line.Verbosity, ELogVerbosity::Error) << ToStd(Line.Message);
}

TEST_F(ShaderClassTest, TheGBufferShadersNeedShaderModelFive)
{
    // Lowered to ES3_1 for the loop. TearDown restores the level saved in SetUp.
    GMaxRHIFeatureLevel = ERHIFeatureLevel::ES3_1;
    for (const FShaderCase& Case : AllShaderCases())
    {
        SCOPED_TRACE(ToStd(Case.TypeName));
        FShaderType* Type = FShaderType::GetShaderTypeByName(Case.TypeName);
        ASSERT_NE(Type, nullptr);
        const bool bCompiles = Type->ShouldCompilePermutation(
            FGlobalShaderPermutationParameters(Type->GetFName(), SP_VULKAN_ES3_1, 0));
        // Only the three GBuffer types refuse ES3_1, both in the compile check and in the global
        // shader map.
        EXPECT_EQ(bCompiles, !IsGBufferShader(Case.TypeName));
        EXPECT_EQ(FindInMap(Case.TypeName, GMaxRHIFeatureLevel) != nullptr, !IsGBufferShader(Case.TypeName));
    }
}
