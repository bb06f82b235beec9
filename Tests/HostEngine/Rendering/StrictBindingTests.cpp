// The stand-in refuses to let a binding mistake pass as a picture of zeros: a name the shader does not
// declare, and a resource the shader declares that nothing bound, are binding errors, and a test during which
// one is logged fails.
#include "GlobalShader.h"
#include "HAL/PlatformProcess.h"
#include "PixelShaderUtils.h"
#include "RenderGraphUtils.h"
#include "RenderingTestSupport.h"
#include "ShaderParameterUtils.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

using namespace RenderingTest;

// The compute test shader with one member spelled wrong: "InputTextur" names nothing the shader declares.
class FMisspeltComputeCS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FMisspeltComputeCS);
    SHADER_USE_PARAMETER_STRUCT(FMisspeltComputeCS, FGlobalShader);
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
    SHADER_PARAMETER_TEXTURE(Texture2D, InputTextur)
    SHADER_PARAMETER_SAMPLER(SamplerState, InputSampler)
    SHADER_PARAMETER_SRV(StructuredBuffer<float>, Weights)
    SHADER_PARAMETER_UAV(RWTexture2D<float4>, OutputTexture)
    SHADER_PARAMETER(FUintVector2, OutputResolution)
    SHADER_PARAMETER(float, Scale)
    SHADER_PARAMETER(FVector2f, Offset)
    SHADER_PARAMETER(FMatrix44f, Transform)
    END_SHADER_PARAMETER_STRUCT()

    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& Environment)
    {
        ModifyTestComputeEnvironment(Parameters, Environment);
    }
};
IMPLEMENT_GLOBAL_SHADER(FMisspeltComputeCS, "/Plugin/RenderTest/Private/TestCompute.usf", "MainCS",
                        SF_Compute);

// The pixel test shader (FillColor, Multiplier, Offsets), driven by names set directly.
class FStrictPixelPS : public FGlobalShader
{
    DECLARE_GLOBAL_SHADER(FStrictPixelPS);

public:
    FStrictPixelPS() = default;
    explicit FStrictPixelPS(const ShaderMetaType::CompiledShaderInitializerType& Initializer)
        : FGlobalShader(Initializer)
    {
    }
};
IMPLEMENT_GLOBAL_SHADER(FStrictPixelPS, "/Plugin/RenderTest/Private/TestPixel.usf", "MainPS", SF_Pixel);

namespace
{
class StrictBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MapTestShaders();
        StartRenderingThread();
    }
    void TearDown() override { FlushRenderingCommands(); }
};

enum class EOffsets
{
    Bound,
    Null,
    NotSet
};

struct FPixelCase
{
    const char* Label;
    const TCHAR* MultiplierName;
    EOffsets Offsets;
    std::vector<std::string> Errors;
};

std::vector<std::string> TakeErrors()
{
    std::vector<std::string> Out;
    for (const FString& Message : TakeBindingErrors())
        Out.push_back(ToStd(Message));
    return Out;
}

// Draws the pixel test shader once with the given names and returns the binding errors it logged.
std::vector<std::string> DrawPixelCase(const FPixelCase& Case)
{
    TRefCountPtr<FRHITexture> Target =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("StrictTarget"), 4, 4, PF_FloatRGBA)
                             .SetFlags(TexCreate_RenderTargetable | TexCreate_ShaderResource));
    TRefCountPtr<FRHIShaderResourceView> View = MakeOffsetsView(TEXT("StrictOffsets"), 0);
    bool bDrawn = false;
    ENQUEUE_RENDER_COMMAND(StrictDraw)
    (
        [&](FRHICommandListImmediate& RHICmdList)
        {
            const FGlobalShaderMap* Map = GetGlobalShaderMap(GMaxRHIFeatureLevel);
            TShaderMapRef<FStrictPixelPS> PS(Map);
            TShaderMapRef<FFullscreenTriangleVS> VS(Map);
            if (!PS.IsValid() || !VS.IsValid() || !Target)
                return;
            RHICmdList.BeginRenderPass(FRHIRenderPassInfo(Target, ERenderTargetActions::Clear_Store),
                                       TEXT("StrictPass"));
            FGraphicsPipelineStateInitializer Init =
                FullscreenPipelineInit(RHICmdList, VS.GetVertexShader(), PS.GetPixelShader());
            SetGraphicsPipelineState(RHICmdList, Init, 0);
            FRHIBatchedShaderParameters& P = RHICmdList.GetScratchShaderParameters();
            P.SetValue(TEXT("FillColor"), FVector4f(1, 1, 1, 1));
            P.SetValue(Case.MultiplierName, 2.0f);
            if (Case.Offsets == EOffsets::Bound)
                P.SetShaderResourceViewParameter(TEXT("Offsets"), View);
            else if (Case.Offsets == EOffsets::Null)
                P.SetShaderResourceViewParameter(TEXT("Offsets"), nullptr);
            RHICmdList.SetBatchedShaderParameters(PS.GetPixelShader(), P);
            RHICmdList.DrawPrimitive(0, 1, 1);
            RHICmdList.EndRenderPass();
            bDrawn = true;
        });
    FlushRenderingCommands();
    EXPECT_TRUE(bDrawn) << Case.Label;
    return TakeErrors();
}
} // namespace

// Names set directly: a misspelling and a forgotten resource are errors naming the shader and the parameter;
// a resource set to null on purpose is not.
TEST_F(StrictBindingTest, DirectNamesMisspeltOrResourcesLeftUnboundAreErrors)
{
    const FPixelCase Cases[] = {
        {"every name right", TEXT("Multiplier"), EOffsets::Bound, {}},
        {"misspelt value",
         TEXT("Multiplyer"),
         EOffsets::Bound,
         {"MainPS: no shader parameter named Multiplyer"}},
        {"buffer never set",
         TEXT("Multiplier"),
         EOffsets::NotSet,
         {"MainPS: shader resource Offsets is not bound"}},
        {"buffer set to null on purpose", TEXT("Multiplier"), EOffsets::Null, {}},
        {"both faults",
         TEXT("multiplier_"),
         EOffsets::NotSet,
         {"MainPS: no shader parameter named multiplier_", "MainPS: shader resource Offsets is not bound"}},
    };
    for (const FPixelCase& Case : Cases)
        EXPECT_EQ(DrawPixelCase(Case), Case.Errors) << Case.Label;
}

// A parameter struct may carry members the compiled shader does not use, so a misspelt member itself is
// quiet; the texture it was meant to fill is then unbound, and that is the error.
TEST_F(StrictBindingTest, MisspeltStructMemberLeavesItsTextureUnbound)
{
    const int32 W = 8, H = 4;
    TRefCountPtr<FRHITexture> Input =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("StrictInput"), W, H, PF_A32B32G32R32F)
                             .SetFlags(TexCreate_ShaderResource));
    TRefCountPtr<FRHITexture> Output =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("StrictOutput"), W, H, PF_A32B32G32R32F)
                             .SetFlags(TexCreate_ShaderResource | TexCreate_UAV));
    const float Weights[4] = {1, 1, 1, 1};
    FRHIResourceCreateInfo CreateInfo(TEXT("StrictWeights"));
    TRefCountPtr<FRHIBuffer> WeightBuffer =
        RHICreateVertexBuffer(sizeof(Weights), BUF_Static | BUF_ShaderResource, CreateInfo);
    std::memcpy(RHILockBuffer(WeightBuffer, 0, sizeof(Weights), RLM_WriteOnly), Weights, sizeof(Weights));
    RHIUnlockBuffer(WeightBuffer);
    TRefCountPtr<FRHIShaderResourceView> WeightView =
        RHICreateShaderResourceView(WeightBuffer, 4, PF_R32_FLOAT);
    ASSERT_TRUE(Input && Output && WeightView);
    bool bDispatched = false;
    ENQUEUE_RENDER_COMMAND(StrictDispatch)
    (
        [&](FRHICommandListImmediate& RHICmdList)
        {
            TShaderMapRef<FMisspeltComputeCS> Shader(GetGlobalShaderMap(GMaxRHIFeatureLevel));
            if (!Shader.IsValid())
                return;
            TRefCountPtr<FRHIUnorderedAccessView> UAV = RHICreateUnorderedAccessView(Output, 0);
            FMisspeltComputeCS::FParameters P;
            P.InputTextur = Input;
            P.InputSampler = TStaticSamplerState<SF_Point, AM_Clamp, AM_Clamp, AM_Clamp>::GetRHI();
            P.Weights = WeightView;
            P.OutputTexture = UAV;
            P.OutputResolution = FUintVector2(W, H);
            P.Scale = 1.0f;
            P.Transform = FMatrix44f(FMatrix::Identity);
            RHICmdList.Transition(FRHITransitionInfo(Output, ERHIAccess::Unknown, ERHIAccess::UAVCompute));
            FComputeShaderUtils::Dispatch(
                RHICmdList, Shader, P, FComputeShaderUtils::GetGroupCount(FIntPoint(W, H), FIntPoint(8, 4)));
            bDispatched = true;
        });
    FlushRenderingCommands();
    ASSERT_TRUE(bDispatched);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>({"MainCS: shader resource InputTexture is not bound"}));
}

// The test programs themselves fail a test that logs a binding error: run this program again on a probe that
// logs one, and look at its verdict.
TEST(StrictBindingListener, ATestThatLogsABindingErrorFails)
{
    char Self[4096] = {};
    const ssize_t Length = readlink("/proc/self/exe", Self, sizeof(Self) - 1);
    ASSERT_GT(Length, 0);
    int32 ReturnCode = 0;
    FString StdOut, StdErr;
    ASSERT_TRUE(FPlatformProcess::ExecProcess(
        *FString(Self),
        TArray<FString>({TEXT("--gtest_also_run_disabled_tests"),
                         TEXT("--gtest_filter=StrictBindingListener.DISABLED_ProbeLogsABindingError")}),
        &ReturnCode, &StdOut, &StdErr));
    EXPECT_NE(ReturnCode, 0) << ToStd(StdOut);
    EXPECT_TRUE(StdOut.Contains(TEXT("shader binding error: ProbePS: no shader parameter named Probe")))
        << ToStd(StdOut);
    EXPECT_TRUE(StdOut.Contains(TEXT("[  FAILED  ] StrictBindingListener.DISABLED_ProbeLogsABindingError")))
        << ToStd(StdOut);
}

// Run only by the test above.
TEST(StrictBindingListener, DISABLED_ProbeLogsABindingError)
{
    KX_LOG(LogRHIBinding, Error, TEXT("ProbePS: no shader parameter named Probe"));
}
