// Global shaders end to end: registration, virtual paths, compilation environment, binding by name, dispatch,
// full-screen passes and the render graph, on the real GPU path.
#include "GlobalShader.h"
#include "PixelShaderUtils.h"
#include "RenderGraphUtils.h"
#include "RenderingTestSupport.h"
#include "ShaderParameterUtils.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace RenderingTest;

// A compute shader driven through a parameter struct, with entry MainCS in TestCompute.usf under
// the mapped virtual directory. The dispatch test checks the environment that
// ModifyTestComputeEnvironment leaves behind (THREADGROUP_SIZE_Y of 4 and typed UAV loads) and
// which struct members got bound.
class FTestComputeCS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FTestComputeCS);
    SHADER_USE_PARAMETER_STRUCT(FTestComputeCS, FGlobalShader);
    // Members are matched to the compiled shader by name. A member the shader lacks is left out of
    // the recorded bindings rather than failing the dispatch.
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
    SHADER_PARAMETER_TEXTURE(Texture2D, InputTexture)
    SHADER_PARAMETER_SAMPLER(SamplerState, InputSampler)
    SHADER_PARAMETER_SRV(StructuredBuffer<float>, Weights)
    SHADER_PARAMETER_UAV(RWTexture2D<float4>, OutputTexture)
    SHADER_PARAMETER(FUintVector2, OutputResolution)
    SHADER_PARAMETER(float, Scale)
    SHADER_PARAMETER(FVector2f, Offset)
    SHADER_PARAMETER(FMatrix44f, Transform)
    // Not declared by the shader: stays unbound without error.
    SHADER_PARAMETER(float, NotInShader)
    END_SHADER_PARAMETER_STRUCT()

    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& Environment)
    {
        ModifyTestComputeEnvironment(Parameters, Environment);
    }
};
IMPLEMENT_GLOBAL_SHADER(FTestComputeCS, "/Plugin/RenderTest/Private/TestCompute.usf", "MainCS", SF_Compute);

// A pixel shader whose loose parameters are bound by name in its constructor instead of through a
// struct.
class FTestLoosePS : public FGlobalShader
{
    DECLARE_GLOBAL_SHADER(FTestLoosePS);

public:
    FTestLoosePS() = default;
    explicit FTestLoosePS(const ShaderMetaType::CompiledShaderInitializerType& Initializer)
        : FGlobalShader(Initializer)
    {
        // SPF_Optional means a name missing from the compiled shader leaves the parameter unbound
        // instead of failing. The raster test expects the first three to be bound and NotUsed to
        // stay unbound.
        FillColor.Bind(Initializer.ParameterMap, TEXT("FillColor"), SPF_Optional);
        Multiplier.Bind(Initializer.ParameterMap, TEXT("Multiplier"), SPF_Optional);
        Offsets.Bind(Initializer.ParameterMap, TEXT("Offsets"), SPF_Optional);
        NotUsed.Bind(Initializer.ParameterMap, TEXT("NotUsedByTheShader"), SPF_Optional);
    }
    LAYOUT_FIELD(FShaderParameter, FillColor);
    LAYOUT_FIELD(FShaderParameter, Multiplier);
    LAYOUT_FIELD(FShaderResourceParameter, Offsets);
    LAYOUT_FIELD(FShaderParameter, NotUsed);
};
IMPLEMENT_GLOBAL_SHADER(FTestLoosePS, "/Plugin/RenderTest/Private/TestPixel.usf", "MainPS", SF_Pixel);

// A render-graph pixel shader; RENDER_TARGET_BINDING_SLOTS supplies the RenderTargets array that
// the graph test fills.
class FTestLookupPS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FTestLookupPS);
    SHADER_USE_PARAMETER_STRUCT(FTestLookupPS, FGlobalShader);
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
    SHADER_PARAMETER_RDG_TEXTURE(Texture2D, SourceTexture)
    SHADER_PARAMETER_SAMPLER(SamplerState, SourceSampler)
    SHADER_PARAMETER_RDG_BUFFER_SRV(StructuredBuffer<uint>, Lut)
    SHADER_PARAMETER(uint32, LutCount)
    RENDER_TARGET_BINDING_SLOTS()
    END_SHADER_PARAMETER_STRUCT()

    // Only where the platform reaches SM5.
    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
    {
        // Returns false below SM5, which makes the type absent there. The absence test expects no
        // error-level log line from that lookup.
        return IsFeatureLevelSupported(Parameters.Platform, ERHIFeatureLevel::SM5);
    }
};
IMPLEMENT_GLOBAL_SHADER(FTestLookupPS, "/Plugin/RenderTest/Private/TestPixel.usf", "LookupPS", SF_Pixel);

// Points at a file that does not exist. The absence test expects an invalid reference and a log
// line naming the type.
class FTestMissingFileCS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FTestMissingFileCS);
    FTestMissingFileCS() = default;
    explicit FTestMissingFileCS(const ShaderMetaType::CompiledShaderInitializerType& I) : FGlobalShader(I) {}
};
IMPLEMENT_GLOBAL_SHADER(FTestMissingFileCS, "/Plugin/RenderTest/Private/DoesNotExist.usf", "MainCS",
                        SF_Compute);

// Its source fails to compile. The log must report the failure and mention UndeclaredThing.
class FTestBrokenCS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FTestBrokenCS);
    FTestBrokenCS() = default;
    explicit FTestBrokenCS(const ShaderMetaType::CompiledShaderInitializerType& I) : FGlobalShader(I) {}
};
IMPLEMENT_GLOBAL_SHADER(FTestBrokenCS, "/Plugin/RenderTest/Private/TestBroken.usf", "MainCS", SF_Compute);

// Its virtual directory is not mapped, so the type is not found and the log says so.
class FTestUnmappedCS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FTestUnmappedCS);
    FTestUnmappedCS() = default;
    explicit FTestUnmappedCS(const ShaderMetaType::CompiledShaderInitializerType& I) : FGlobalShader(I) {}
};
IMPLEMENT_GLOBAL_SHADER(FTestUnmappedCS, "/Plugin/NotMapped/Private/TestCompute.usf", "MainCS", SF_Compute);

namespace
{
// SetUp maps the test shader directory and starts the rendering thread before any test looks up a
// shader. TearDown flushes pending render commands first. It then restores the global feature
// level and re-enables shader types that were disabled through the test hooks, so one test's
// changes do not carry into the next.
class GlobalShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MapTestShaders();
        StartRenderingThread();
    }
    void TearDown() override
    {
        FlushRenderingCommands();
        GMaxRHIFeatureLevel = ERHIFeatureLevel::SM5;
        GlobalShaderTestHooks::ResetDisabledShaderTypes();
    }
};

// A gradient with X/16 in red and Y/8 in green, so over a 16 by 8 texture red runs from 0 to 15/16
// and green from 0 to 7/8. Texel (8, 4) is (0.5, 0.5, 0.5, 1).
FLinearColor InputAt(int32 X, int32 Y)
{
    return FLinearColor(float(X) / 16.0f, float(Y) / 8.0f, 0.5f, 1.0f);
}
} // namespace

TEST_F(GlobalShaderTest, MappingResolvesVirtualPathsAndIsQueryable)
{
    const TMap<FString, FString> Mappings = AllShaderSourceDirectoryMappings();
    ASSERT_NE(Mappings.Find(TEXT("/Plugin/RenderTest/Private")), nullptr);
    EXPECT_EQ(*Mappings.Find(TEXT("/Plugin/RenderTest/Private")), ShaderDir());
    EXPECT_NE(Mappings.Find(TEXT("/Engine")), nullptr);
    EXPECT_EQ(GetShaderSourceFilePath(TEXT("/Plugin/RenderTest/Private/TestCompute.usf")),
              ShaderDir() + TEXT("/TestCompute.usf"));
    // No extension means .usf.
    EXPECT_EQ(GetShaderSourceFilePath(TEXT("/Plugin/RenderTest/Private/TestCompute")),
              ShaderDir() + TEXT("/TestCompute.usf"));
    // A path under an unmapped directory resolves to an empty string.
    EXPECT_TRUE(GetShaderSourceFilePath(TEXT("/Plugin/Other/X.usf")).IsEmpty());
    // A .txt extension fails the virtual path check.
    EXPECT_FALSE(CheckVirtualShaderFilePath(TEXT("/Plugin/RenderTest/Private/TestCompute.txt")));
}

// Every binding kind of a parameter struct reaches the shader under its name; the result matches a CPU
// evaluation of the same arithmetic.
TEST_F(GlobalShaderTest, ParameterStructDispatchMatchesCpuReference)
{
    // With 8 by 4 thread groups, a 16 by 8 output needs 2 by 2 groups, and the recorded dispatch
    // must show that.
    const int32 W = 16, H = 8;
    TRefCountPtr<FRHITexture> Input =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("TestInput"), W, H, PF_A32B32G32R32F)
                             .SetFlags(TexCreate_ShaderResource));
    TRefCountPtr<FRHITexture> Output =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("TestOutput"), W, H, PF_A32B32G32R32F)
                             .SetFlags(TexCreate_ShaderResource | TexCreate_UAV));
    ASSERT_TRUE(Input && Output);
    // Texels are packed row by row as RGBA floats, matching the Y * W + X order in which
    // ReadPixels results are checked.
    TArray<float> InputTexels;
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            const FLinearColor C = InputAt(X, Y);
            InputTexels.Append({C.R, C.G, C.B, C.A});
        }
    const float Weights[4] = {0.25f, -1.0f, 3.0f, 0.125f};
    FRHIResourceCreateInfo CreateInfo(TEXT("TestWeights"));
    // The weights are written through a CPU lock and copy, then viewed as four R32 floats for the
    // StructuredBuffer<float> parameter.
    TRefCountPtr<FRHIBuffer> WeightBuffer =
        RHICreateVertexBuffer(sizeof(Weights), BUF_Static | BUF_ShaderResource, CreateInfo);
    ASSERT_TRUE(WeightBuffer);
    void* Mapped = RHILockBuffer(WeightBuffer, 0, sizeof(Weights), RLM_WriteOnly);
    ASSERT_NE(Mapped, nullptr);
    std::memcpy(Mapped, Weights, sizeof(Weights));
    RHIUnlockBuffer(WeightBuffer);
    TRefCountPtr<FRHIShaderResourceView> WeightView =
        RHICreateShaderResourceView(WeightBuffer, 4, PF_R32_FLOAT);

    // M is indexed [row][column] under the row-vector convention: x' reads column 0, y' reads
    // column 1, and row 3 adds the translation. Pixel (3, 1) gives x' = 2 and y' = 12.
    FMatrix Transform = FMatrix::Identity;
    Transform.M[0][1] = 2.0; // y' = 2x + y + 5
    Transform.M[3][1] = 5.0;
    Transform.M[1][0] = -1.0; // x' = x - y
    const float Scale = 3.0f;
    const FVector2f Offset(0.5f, 0.25f);

    bool bShaderValid = false;
    FIntVector DispatchedGroups;
    {
        // Records the RHI commands issued while it is alive, including the dispatch with its bound
        // parameter names and the transitions.
        FRHICommandRecorder Recorder;
        // The lambda runs on the rendering thread. FlushRenderingCommands below waits for it, so
        // values written through the captures are read only after that.
        ENQUEUE_RENDER_COMMAND(TestDispatch)
        (
            [&](FRHICommandListImmediate& RHICmdList)
            {
                RHIUpdateTexture(RHICmdList, Input, InputTexels.GetData(),
                                 uint64(InputTexels.Num()) * sizeof(float));
                TShaderMapRef<FTestComputeCS> Shader(GetGlobalShaderMap(GMaxRHIFeatureLevel));
                // If the shader is missing, the lambda returns without dispatching, and
                // bShaderValid carries that back out.
                bShaderValid = Shader.IsValid();
                if (!bShaderValid)
                    return;
                TRefCountPtr<FRHIUnorderedAccessView> UAV = RHICreateUnorderedAccessView(Output, 0);
                FTestComputeCS::FParameters P;
                P.InputTexture = Input;
                P.InputSampler = TStaticSamplerState<SF_Point, AM_Clamp, AM_Clamp, AM_Clamp>::GetRHI();
                P.Weights = WeightView;
                P.OutputTexture = UAV;
                P.OutputResolution = FUintVector2(W, H);
                P.Scale = Scale;
                P.Offset = Offset;
                P.Transform = FMatrix44f(Transform);
                // Given a value on purpose; the recorded bindings must still not list it.
                P.NotInShader = 42.0f;
                // Output moves from Unknown to UAVCompute before the dispatch and to SRVMask after
                // it, so it can be read back. The recorder expects exactly these two transitions.
                RHICmdList.Transition(
                    FRHITransitionInfo(Output, ERHIAccess::Unknown, ERHIAccess::UAVCompute));
                FComputeShaderUtils::Dispatch(
                    RHICmdList, Shader, P,
                    FComputeShaderUtils::GetGroupCount(FIntPoint(W, H), FIntPoint(8, 4)));
                RHICmdList.Transition(
                    FRHITransitionInfo(Output, ERHIAccess::UAVCompute, ERHIAccess::SRVMask));
            });
        FlushRenderingCommands();
        const TArray<FRHICommandRecord> Dispatches = Recorder.GetRecords(FRHICommandRecord::EType::Dispatch);
        ASSERT_EQ(Dispatches.Num(), 1);
        DispatchedGroups = Dispatches[0].Groups;
        EXPECT_TRUE(Dispatches[0].BoundParameters.Contains(FString(TEXT("Transform"))));
        EXPECT_TRUE(Dispatches[0].BoundParameters.Contains(FString(TEXT("Weights"))));
        EXPECT_FALSE(Dispatches[0].BoundParameters.Contains(FString(TEXT("NotInShader"))));
        EXPECT_EQ(Recorder.GetRecords(FRHICommandRecord::EType::Transition).Num(), 2);
    }
    ASSERT_TRUE(bShaderValid);
    EXPECT_EQ(DispatchedGroups, FIntVector(2, 2, 1));

    FShaderCompilerEnvironment Environment;
    // Fetches the environment last used to compile FTestComputeCS.
    ASSERT_TRUE(GlobalShaderTestHooks::GetLastCompilationEnvironment(TEXT("FTestComputeCS"), Environment));
    EXPECT_EQ(Environment.GetDefine(TEXT("THREADGROUP_SIZE_Y")), FString(TEXT("4")));
    EXPECT_TRUE(Environment.CompilerFlags.Contains(CFLAG_AllowTypedUAVLoads));

    const TArray<FLinearColor> Pixels = ReadPixels(Output);
    ASSERT_EQ(Pixels.Num(), W * H);
    for (int32 Y = 0; Y < H; ++Y)
    {
        for (int32 X = 0; X < W; ++X)
        {
            const FLinearColor In = InputAt(X, Y);
            // Worked numbers for pixel (3, 1): In is (0.1875, 0.125), weight index 4 % 4 = 0 gives
            // 0.25, and Bias is 0.5. So R = 0.1875 * 3 + 0.25 + 0.5 = 1.3125, G = 0.125 + 0.5 +
            // 0.5 = 1.125, B = 12 + 0.5 = 12.5 and A = 2.
            const float Weight = Weights[(X + Y) % 4];
            const FVector4 P = Transform.TransformFVector4(FVector4(X, Y, 1, 1));
            const float Bias = Offset.Y * 2.0f;
            const FLinearColor Expected(In.R * Scale + Weight + Bias, In.G + Offset.X + Bias,
                                        float(P.Y) + Bias, float(P.X));
            EXPECT_TRUE(Near(Pixels[Y * W + X], Expected, 1e-5f))
                << "pixel " << X << "," << Y << " got " << ToString(Pixels[Y * W + X]) << " expected "
                << ToString(Expected);
        }
    }
}

// Loose parameters: bound names are set, an unused optional name stays unbound, and the draw only touches the
// viewport (the rest keeps the clear colour of the render pass).
TEST_F(GlobalShaderTest, LooseParametersAndViewportOfARasterPass)
{
    const int32 W = 8, H = 6;
    // The render pass's Clear_Store clears this target to opaque blue using this clear value, and
    // pixels outside the viewport must keep it.
    TRefCountPtr<FRHITexture> Target =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("LooseTarget"), W, H, PF_FloatRGBA)
                             .SetFlags(TexCreate_RenderTargetable | TexCreate_ShaderResource)
                             .SetClearValue(FClearValueBinding(FLinearColor(0, 0, 1, 1))));
    ASSERT_TRUE(Target);
    TRefCountPtr<FRHIShaderResourceView> View = MakeOffsetsView(TEXT("Offsets"), 2);

    bool bBoundAsExpected = false;
    ENQUEUE_RENDER_COMMAND(TestLoose)
    (
        [&](FRHICommandListImmediate& RHICmdList)
        {
            const FGlobalShaderMap* Map = GetGlobalShaderMap(GMaxRHIFeatureLevel);
            TShaderMapRef<FTestLoosePS> PS(Map);
            TShaderMapRef<FFullscreenTriangleVS> VS(Map);
            if (!PS.IsValid() || !VS.IsValid())
                return;
            // Checked on the rendering thread once both shaders are found. NotUsed is bound under
            // a name the shader lacks, so it must stay unbound.
            bBoundAsExpected = PS->FillColor.IsBound() && PS->Multiplier.IsBound() && PS->Offsets.IsBound() &&
                               !PS->NotUsed.IsBound();
            RHICmdList.BeginRenderPass(FRHIRenderPassInfo(Target, ERenderTargetActions::Clear_Store),
                                       TEXT("LoosePass"));
            FGraphicsPipelineStateInitializer Init =
                FullscreenPipelineInit(RHICmdList, VS.GetVertexShader(), PS.GetPixelShader());
            // The viewport runs from (2, 1) to (6, 4), so only X 2..5 and Y 1..3 are drawn, the
            // same rectangle that bInside tests.
            RHICmdList.SetViewport(2, 1, 0, 6, 4, 1);
            SetGraphicsPipelineState(RHICmdList, Init, 0);
            FRHIBatchedShaderParameters& P = RHICmdList.GetScratchShaderParameters();
            SetShaderValue(P, PS->FillColor, FVector4f(0.25f, 0.5f, 1.0f, 0.5f));
            SetShaderValue(P, PS->Multiplier, 2.0f);
            SetSRVParameter(P, PS->Offsets, View.GetReference());
            // Setting a value on the unbound NotUsed is part of the test; the draw must still give
            // the expected pixels.
            SetShaderValue(P, PS->NotUsed, 123.0f);
            RHICmdList.SetBatchedShaderParameters(PS.GetPixelShader(), P);
            // One primitive from the full-screen vertex shader, limited to the viewport.
            RHICmdList.DrawPrimitive(0, 1, 1);
            RHICmdList.EndRenderPass();
        });
    FlushRenderingCommands();
    EXPECT_TRUE(bBoundAsExpected);
    const TArray<FLinearColor> Pixels = ReadPixels(Target);
    ASSERT_EQ(Pixels.Num(), W * H);
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            const bool bInside = X >= 2 && X < 6 && Y >= 1 && Y < 4;
            const FLinearColor Expected =
                bInside ? FLinearColor(0.5f, 1.0f, 2.0f, 2.5f) : FLinearColor(0, 0, 1, 1);
            EXPECT_TRUE(Near(Pixels[Y * W + X], Expected, 1e-3f))
                << X << "," << Y << " " << ToString(Pixels[Y * W + X]);
        }
}

// A render-graph pass: external textures, a structured buffer with its view, a raster pass through the
// full-screen helper and a copy pass.
TEST_F(GlobalShaderTest, RenderGraphFullscreenPassWithStructuredBufferAndCopy)
{
    const int32 W = 4, H = 2;
    TRefCountPtr<FRHITexture> Source =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("LookupSource"), W, H, PF_R8G8B8A8)
                             .SetFlags(TexCreate_ShaderResource));
    TRefCountPtr<FRHITexture> Dest =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("LookupDest"), W, H, PF_FloatRGBA)
                             .SetFlags(TexCreate_RenderTargetable | TexCreate_ShaderResource));
    TRefCountPtr<FRHITexture> Copy =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("LookupCopy"), W, H, PF_FloatRGBA)
                             .SetFlags(TexCreate_ShaderResource));
    ASSERT_TRUE(Source && Dest && Copy);
    // Red channel = table index (0..7 and one out of range); green passes through.
    TArray<uint8> SourceTexels;
    // Index 200 is past the eight-entry table, and its expected value is -1. Green I * 30 is read
    // back normalised; for example, pixel 7 gives 210 / 255 ≈ 0.824.
    const uint8 Indices[W * H] = {0, 1, 2, 3, 4, 5, 6, 200};
    for (int32 I = 0; I < W * H; ++I)
        SourceTexels.Append({Indices[I], uint8(I * 30), 0, 255});
    const TArray<uint32> Lut = {7, 11, 13, 17, 19, 23, 29, 31};

    TArray<FString> Passes;
    ENQUEUE_RENDER_COMMAND(TestGraph)
    (
        [&](FRHICommandListImmediate& RHICmdList)
        {
            // R8G8B8A8 has one byte per channel, so the byte count equals the array length.
            RHIUpdateTexture(RHICmdList, Source, SourceTexels.GetData(), uint64(SourceTexels.Num()));
            const FGlobalShaderMap* Map = GetGlobalShaderMap(GMaxRHIFeatureLevel);
            TShaderMapRef<FTestLookupPS> PS(Map);
            if (!PS.IsValid())
                return;
            FRDGBuilder GraphBuilder(RHICmdList);
            // The external textures are wrapped as render targets and registered, so graph passes
            // can read and write them.
            FRDGTextureRef SourceRDG =
                GraphBuilder.RegisterExternalTexture(CreateRenderTarget(Source, TEXT("LookupSource")));
            FRDGTextureRef DestRDG =
                GraphBuilder.RegisterExternalTexture(CreateRenderTarget(Dest, TEXT("LookupDest")));
            FRDGTextureRef CopyRDG =
                GraphBuilder.RegisterExternalTexture(CreateRenderTarget(Copy, TEXT("LookupCopy")));
            FRDGBufferRef LutBuffer = CreateStructuredBuffer(GraphBuilder, TEXT("LookupLut"), Lut);
            auto* P = GraphBuilder.AllocParameters<FTestLookupPS::FParameters>();
            P->SourceTexture = SourceRDG;
            P->SourceSampler = TStaticSamplerState<SF_Point, AM_Clamp, AM_Clamp, AM_Clamp>::GetRHI();
            P->Lut = GraphBuilder.CreateSRV(LutBuffer);
            P->LutCount = uint32(Lut.Num());
            // ENoAction skips loading Dest's old content, since the pass covers the full W by H
            // rectangle.
            P->RenderTargets[0] = FRenderTargetBinding(DestRDG, ERenderTargetLoadAction::ENoAction);
            FPixelShaderUtils::AddFullscreenPass(GraphBuilder, Map, RDG_EVENT_NAME("Lookup"), PS, P,
                                                 FIntRect(0, 0, W, H));
            // The copy is added after Lookup, so Copy receives the looked-up values that are read
            // back.
            AddCopyTexturePass(GraphBuilder, DestRDG, CopyRDG, FRHICopyTextureInfo());
            GraphBuilder.Execute();
            // The names of the passes that actually executed, read while the builder is still in
            // scope.
            Passes = GraphBuilder.GetExecutedPassNames();
        });
    FlushRenderingCommands();
    ASSERT_EQ(Passes.Num(), 2);
    EXPECT_EQ(Passes[0], FString(TEXT("Lookup")));
    const TArray<FLinearColor> Pixels = ReadPixels(Copy);
    ASSERT_EQ(Pixels.Num(), W * H);
    for (int32 I = 0; I < W * H; ++I)
    {
        // Worked numbers: pixel 3 holds index 3 and expects Lut[3] = 17, while pixel 7 holds 200
        // and expects -1.
        const float Expected = Indices[I] < Lut.Num() ? float(Lut[Indices[I]]) : -1.0f;
        EXPECT_FLOAT_EQ(Pixels[I].R, Expected) << "pixel " << I;
        EXPECT_NEAR(Pixels[I].G, float(I * 30) / 255.0f, 1e-3f) << "pixel " << I;
    }
}

// A type is present only when its file is under a mapped directory, exists, compiles and its
// ShouldCompilePermutation holds; failures are logged and leave the reference invalid.
TEST_F(GlobalShaderTest, AbsentShadersLeaveTheReferenceInvalid)
{
    // Collects log lines for the rest of the test, so each check below searches everything logged
    // so far.
    FLogCapture Log;
    const FGlobalShaderMap* Map = GetGlobalShaderMap(GMaxRHIFeatureLevel);
    // Asking for the type triggers the lookup, and its failure is logged under the type's name.
    EXPECT_FALSE(TShaderMapRef<FTestMissingFileCS>(Map).IsValid());
    EXPECT_TRUE(Log.HasSubstring(TEXT("FTestMissingFileCS")));

    EXPECT_FALSE(TShaderMapRef<FTestBrokenCS>(Map).IsValid());
    EXPECT_TRUE(Log.HasSubstring(TEXT("Failed to compile global shader FTestBrokenCS")));
    EXPECT_TRUE(Log.HasSubstring(TEXT("UndeclaredThing")));

    EXPECT_FALSE(TShaderMapRef<FTestUnmappedCS>(Map).IsValid());
    EXPECT_TRUE(Log.HasSubstring(TEXT("not under a mapped shader directory")));

    // Below SM5 the SM5-only type is simply not there (no error).
    EXPECT_TRUE(TShaderMapRef<FTestLookupPS>(Map).IsValid());
    // Only the lines logged by the ES3_1 lookup are checked for errors.
    const int32 ErrorsBefore = Log.Lines().Num();
    EXPECT_FALSE(TShaderMapRef<FTestLookupPS>(GetGlobalShaderMap(ERHIFeatureLevel::ES3_1)).IsValid());
    for (int32 I = ErrorsBefore; I < Log.Lines().Num(); ++I)
        EXPECT_NE(Log.Lines()[I].Verbosity, ELogVerbosity::Error);

    // Disabling the type through the test hook hides an otherwise valid type, and re-enabling
    // brings it back. TearDown also resets this hook.
    GlobalShaderTestHooks::SetShaderTypeDisabled(TEXT("FTestLookupPS"), true);
    EXPECT_FALSE(TShaderMapRef<FTestLookupPS>(Map).IsValid());
    GlobalShaderTestHooks::SetShaderTypeDisabled(TEXT("FTestLookupPS"), false);
    EXPECT_TRUE(TShaderMapRef<FTestLookupPS>(Map).IsValid());

    // Removing the mapping makes every type of that directory disappear.
    RemoveShaderSourceDirectoryMapping(TEXT("/Plugin/RenderTest/Private"));
    // The same Map pointer from the top is reused. With the mapping removed the type is gone, and
    // mapping again restores it for the last check and for later tests.
    EXPECT_FALSE(TShaderMapRef<FTestLookupPS>(Map).IsValid());
    MapTestShaders();
    EXPECT_TRUE(TShaderMapRef<FTestLookupPS>(Map).IsValid());
}
