// The composition of six screens into a 3840 x 2160 output through their UV mappings (one render command,
// six dispatches, each over the rectangle its screen covers, waited for), beside OpenCV's cv::remap doing the
// same six bilinear remaps of the same captures with the same maps (four float channels, uncovered pixels
// left as they are), when OpenCV is installed. The composition is also measured with its edge filter on, and
// both with the kernel as it was before the covered rectangles and the filter loop (Baseline/, every dispatch
// over the whole output), so that one run shows before and after side by side.
#if TALMERO_WITH_OPENCV
// Before the engine's headers: OpenCV's own headers object to the engine's check() macro.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "Engine/TextureRenderTarget2D.h"
#include "Misc/Paths.h"
#include "RHI.h"
#include "RHICommandList.h"
#include "RenderingThread.h"
#include "ShaderCore.h"
#include "SysMgr_RenderFrame.h"
#include "TextureResource.h"
#include "BenchmarkSupport.h"
#include "BaselineShaders.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

using talmero::baseline::FBaselineShaders;
using talmero::bench::RunCounted;

namespace
{
constexpr int32 OutputW = 3840, OutputH = 2160;
constexpr int32 CaptureW = 1920, CaptureH = 1080;
constexpr int32 Columns = 3, Rows = 2;
constexpr int32 NumScreens = Columns * Rows;

// Screen S covers one tile of a 3 x 2 grid of the output; inside it the capture coordinate is a gently
// warped grid that stays half a texel and more inside the capture. Outside: uncovered.
bool CaptureCoordinate(int32 S, int32 X, int32 Y, float& U, float& V)
{
    const int32 TileW = OutputW / Columns, TileH = OutputH / Rows;
    const int32 TX = X - (S % Columns) * TileW, TY = Y - (S / Columns) * TileH;
    if (TX < 0 || TY < 0 || TX >= TileW || TY >= TileH)
        return false;
    const float A = (float(TX) + 0.5f) / float(TileW), B = (float(TY) + 0.5f) / float(TileH);
    U = 0.05f + 0.9f * A + 0.02f * std::sin(6.0f * B + float(S));
    V = 0.05f + 0.9f * B + 0.02f * std::sin(5.0f * A - float(S));
    return true;
}

float CaptureValue(int32 S, int32 X, int32 Y, int32 Channel)
{
    const uint32 H =
        uint32(X / 5) * 73856093u ^ uint32(Y / 7) * 19349663u ^ uint32(S * 4 + Channel) * 83492791u;
    return Channel == 3 ? 1.0f : float(H % 1024u) / 512.0f + 0.001f * float(X % 5);
}

// The output pixels screen S covers (Max exclusive): what the precompute finds when it builds a mapping.
FIntRect CoveredTexels(int32 S)
{
    const int32 TileW = OutputW / Columns, TileH = OutputH / Rows;
    const int32 X0 = (S % Columns) * TileW, Y0 = (S / Columns) * TileH;
    return FIntRect(X0, Y0, X0 + TileW, Y0 + TileH);
}

struct FCompositionInputs
{
    UTextureRenderTarget2D* Output = nullptr;
    std::vector<UTextureRenderTarget2D*> Captures, Mappings;
    bool bReady = false;

    FCompositionInputs()
    {
        if (!RHIInit())
            return;
        AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"),
                                        FString(TALMERO_SOURCE_PLUGIN_DIR) + TEXT("/Shaders"));
        Output = MakeTarget(OutputW, OutputH, true, {});
        std::vector<uint16> Texels(size_t(OutputW) * OutputH * 4);
        for (int32 S = 0; S < NumScreens; ++S)
        {
            std::vector<uint16> Capture(size_t(CaptureW) * CaptureH * 4);
            for (int32 Y = 0; Y < CaptureH; ++Y)
                for (int32 X = 0; X < CaptureW; ++X)
                    for (int32 C = 0; C < 4; ++C)
                        Capture[(size_t(Y) * CaptureW + X) * 4 + C] = FloatToHalf(CaptureValue(S, X, Y, C));
            Captures.push_back(MakeTarget(CaptureW, CaptureH, false, Capture));
            for (int32 Y = 0; Y < OutputH; ++Y)
                for (int32 X = 0; X < OutputW; ++X)
                {
                    float U = 0, V = 0;
                    const bool bCovered = CaptureCoordinate(S, X, Y, U, V);
                    uint16* T = &Texels[(size_t(Y) * OutputW + X) * 4];
                    T[0] = FloatToHalf(bCovered ? U : 0.0f);
                    T[1] = FloatToHalf(bCovered ? V : 0.0f);
                    T[2] = FloatToHalf(0.0f);
                    T[3] = FloatToHalf(bCovered ? 1.0f : 0.0f);
                }
            Mappings.push_back(MakeTarget(OutputW, OutputH, false, Texels));
        }
        bReady = Output && Captures.size() == NumScreens && Mappings.size() == NumScreens;
        if (bReady)
            Compose(); // the first dispatch compiles the shader and the pipeline
    }

    static UTextureRenderTarget2D* MakeTarget(int32 W, int32 H, bool bUAV, const std::vector<uint16>& Halves)
    {
        UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
        Target->AddToRoot();
        Target->RenderTargetFormat = RTF_RGBA16f;
        Target->bCanCreateUAV = bUAV;
        Target->InitAutoFormat(uint32(W), uint32(H));
        Target->UpdateResourceImmediate(Halves.empty());
        if (!Halves.empty())
        {
            FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();
            ENQUEUE_RENDER_COMMAND(UploadBenchmarkTexels)
            (
                [Resource, &Halves](FRHICommandListImmediate& RHICmdList)
                {
                    RHIUpdateTexture(RHICmdList, Resource->GetRenderTargetTexture(), Halves.data(),
                                     Halves.size() * sizeof(uint16));
                });
            FlushRenderingCommands();
        }
        return Target;
    }

    // One composition command, waited for on the GPU; without the covered rectangles, as the baseline was
    // run, every dispatch covers the whole output.
    void Compose(bool bFilter = false, bool bCoveredRects = true) const
    {
        FCaveCompositionRequest Request;
        Request.OutputTexture = Output->GameThread_GetRenderTargetResource()->GetRenderTargetTexture();
        Request.OutputWidth = OutputW;
        Request.OutputHeight = OutputH;
        Request.bEnableFXAA = bFilter ? 1u : 0u;
        for (int32 S = 0; S < NumScreens; ++S)
        {
            FCaveOutputEntry Entry{Captures[size_t(S)], Mappings[size_t(S)], nullptr};
            if (bCoveredRects)
                Entry.CoveredTexels = CoveredTexels(S);
            Request.Entries.Add(Entry);
        }
        ENQUEUE_RENDER_COMMAND(ComputeShaderCaveRender)
        (
            [Request](FRHICommandListImmediate& RHICmdList)
            {
                Request.RenderCaveOutputs_RenderThread(RHICmdList);
                RHICmdList.ImmediateFlush();
            });
        FlushRenderingCommands();
    }

    TArray<FLinearColor> ReadOutput() const
    {
        TArray<FLinearColor> Pixels;
        FTextureRenderTargetResource* Resource = Output->GameThread_GetRenderTargetResource();
        ENQUEUE_RENDER_COMMAND(ReadBenchmarkOutput)
        ([Resource, &Pixels](FRHICommandListImmediate& RHICmdList)
         { RHIReadTexturePixels(RHICmdList, Resource->GetRenderTargetTexture(), Pixels); });
        FlushRenderingCommands();
        return Pixels;
    }
};

// Made once and kept for the process's life, so nothing of it runs after the render thread has gone at exit.
const FCompositionInputs& Inputs()
{
    static const FCompositionInputs* Made = new FCompositionInputs();
    return *Made;
}

void SetPixelCounters(benchmark::State& State)
{
    State.counters["Screens"] = NumScreens;
    State.counters["Pixels/s"] = benchmark::Counter(double(OutputW) * OutputH * NumScreens,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void RunComposition(benchmark::State& State, bool bFilter, bool bBaseline)
{
    const FCompositionInputs& In = Inputs();
    if (!In.bReady)
        return State.SkipWithError("no GPU device or inputs");
    std::unique_ptr<FBaselineShaders> Baseline;
    if (bBaseline)
    {
        Baseline = std::make_unique<FBaselineShaders>("Sdr_ComputeShader.usf");
        if (!Baseline->IsReady())
            return State.SkipWithError("the baseline shader could not be set up");
    }
    In.Compose(bFilter, !bBaseline); // compiles the kernel in use; not measured
    SetPixelCounters(State);
    RunCounted(State, [&In, bFilter, bBaseline] { In.Compose(bFilter, !bBaseline); });
}
} // namespace

static void BM_Composition_SixScreens_3840x2160(benchmark::State& State)
{
    RunComposition(State, false, false);
}
BENCHMARK(BM_Composition_SixScreens_3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

static void BM_Composition_SixScreens_3840x2160_Before(benchmark::State& State)
{
    RunComposition(State, false, true);
}
BENCHMARK(BM_Composition_SixScreens_3840x2160_Before)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

static void BM_Composition_SixScreens_3840x2160_EdgeFilter(benchmark::State& State)
{
    RunComposition(State, true, false);
}
BENCHMARK(BM_Composition_SixScreens_3840x2160_EdgeFilter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

static void BM_Composition_SixScreens_3840x2160_EdgeFilter_Before(benchmark::State& State)
{
    RunComposition(State, true, true);
}
BENCHMARK(BM_Composition_SixScreens_3840x2160_EdgeFilter_Before)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

#if TALMERO_WITH_OPENCV
namespace
{
struct FRemapInputs
{
    std::vector<cv::Mat> Captures, MapX, MapY;
    cv::Mat Output;

    FRemapInputs()
    {
        Output = cv::Mat(OutputH, OutputW, CV_32FC4, cv::Scalar(0, 0, 0, 0));
        for (int32 S = 0; S < NumScreens; ++S)
        {
            // The same texel values the GPU reads (half floats, widened).
            cv::Mat Capture(CaptureH, CaptureW, CV_32FC4);
            for (int32 Y = 0; Y < CaptureH; ++Y)
                for (int32 X = 0; X < CaptureW; ++X)
                {
                    cv::Vec4f& P = Capture.at<cv::Vec4f>(Y, X);
                    for (int32 C = 0; C < 4; ++C)
                        P[C] = HalfToFloat(FloatToHalf(CaptureValue(S, X, Y, C)));
                }
            // The same mapping in OpenCV's terms: source pixel positions (texel centres at integers), and a
            // position far outside the source where the screen does not cover the pixel, which the
            // transparent border leaves untouched.
            cv::Mat MX(OutputH, OutputW, CV_32FC1), MY(OutputH, OutputW, CV_32FC1);
            for (int32 Y = 0; Y < OutputH; ++Y)
                for (int32 X = 0; X < OutputW; ++X)
                {
                    float U = 0, V = 0;
                    const bool bCovered = CaptureCoordinate(S, X, Y, U, V);
                    MX.at<float>(Y, X) = bCovered ? HalfToFloat(FloatToHalf(U)) * CaptureW - 0.5f : -1.0e6f;
                    MY.at<float>(Y, X) = bCovered ? HalfToFloat(FloatToHalf(V)) * CaptureH - 0.5f : -1.0e6f;
                }
            Captures.push_back(Capture);
            MapX.push_back(MX);
            MapY.push_back(MY);
        }
        Remap();
    }

    void Remap()
    {
        for (int32 S = 0; S < NumScreens; ++S)
            cv::remap(Captures[size_t(S)], Output, MapX[size_t(S)], MapY[size_t(S)], cv::INTER_LINEAR,
                      cv::BORDER_TRANSPARENT);
    }
};

FRemapInputs& RemapInputs()
{
    static FRemapInputs* Made = new FRemapInputs();
    return *Made;
}
} // namespace

static void BM_OpenCVRemap_SixScreens_3840x2160(benchmark::State& State)
{
    FRemapInputs& In = RemapInputs();
    SetPixelCounters(State);
    State.counters["Threads"] = cv::getNumThreads();
    // Both pictures agree: the largest difference over the output (half-float rounding and filter weights).
    const FCompositionInputs& Gpu = Inputs();
    if (Gpu.bReady)
    {
        Gpu.Compose(); // the plain composition, whatever ran before
        const TArray<FLinearColor> Composed = Gpu.ReadOutput();
        double MaxDiff = 0.0;
        for (int32 Y = 0; Y < OutputH; ++Y)
            for (int32 X = 0; X < OutputW; ++X)
            {
                const FLinearColor& G = Composed[Y * OutputW + X];
                const cv::Vec4f& C = In.Output.at<cv::Vec4f>(Y, X);
                MaxDiff = std::max({MaxDiff, double(std::abs(G.R - C[0])), double(std::abs(G.G - C[1])),
                                    double(std::abs(G.B - C[2])), double(std::abs(G.A - C[3]))});
            }
        State.counters["MaxDiffToGPU"] = MaxDiff;
    }
    RunCounted(State, [&In] { In.Remap(); });
}
BENCHMARK(BM_OpenCVRemap_SixScreens_3840x2160)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
#endif

BENCHMARK_MAIN();
