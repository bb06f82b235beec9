// The composition against the kernel it replaced (kept as the benchmark baseline): mappings precomputed from
// generated data sets in each mode, composed once by the plugin's pass (each screen dispatched over its
// covered rectangle) and once by the baseline kernel over the whole output, must agree bit for bit.
#include "../UVPrecompute/UVPrecomputeFixture.h"
#include "BaselineShaders.h"
#include "CompositionReference.h"

#include "RHICommandList.h"
#include "SysMgr_RenderFrame.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace talmero::uvtest;
using talmero::compref::FImage;
namespace fs = std::filesystem;
namespace gen = talmero::gen;
using talmero::baseline::FBaselineShaders;

namespace
{

// One run of the baseline test: render mode, mapping and composition sizes, filter, tonemap, yaw,
// outlines, and the overlap and gap it must show. For example, PerspectiveOutlinesFilterOn is mode
// 1 at 192x128 with filter and tonemap on, yaw 20, outlines on and an overlap expected.
struct FBaselineCase
{
    const char* Name;
    int32 RenderMode;
    FIntPoint MappedOutput;   // the output the mappings are built for
    // A zero X composes at MappedOutput and turns on the overlap and gap checks.
    FIntPoint ComposedOutput; // the output composed into; zero: the same
    bool bFilter;
    bool bTonemap;
    float Yaw;
    bool bEdges;
    // What the case must show, so that it tests what its name says.
    bool bExpectOverlap;
    bool bExpectGap;
};

// gtest shows each parameter by its name.
void PrintTo(const FBaselineCase& Case, std::ostream* Os)
{
    *Os << Case.Name;
}

// Hard-edged blocks of colour with alpha, different per screen, half-representable.
FImage MakeCapture(int32 W, int32 H, int32 Screen)
{
    FImage Image(W, H);
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            // The hash is constant over each 5x4 block of pixels and differs per screen, which
            // gives the hard edges. R is (Hash%17)/8, from 0 to 2 in eighths (a remainder of 9
            // gives 1.125); G is ((Hash/17)%13)/8, up to 1.5; A is 0.5 plus ((Hash/221)%9)/16, up
            // to 1.0, where 221 = 17*13 keeps the three digits separate.
            const uint32 Hash =
                uint32(X / 5) * 73856093u ^ uint32(Y / 4) * 19349663u ^ uint32(Screen) * 83492791u;
            const float R = float(Hash % 17u) / 8.0f, G = float(Hash / 17u % 13u) / 8.0f;
            Image.At(X, Y) = FLinearColor(R, G, float(X) / float(W), 0.5f + float(Hash / 221u % 9u) / 16.0f);
        }
    // B = X/W is generally not a half value, so every channel is rounded through half to equal
    // what the RGBA16F texture stores.
    for (FLinearColor& C : Image.Pixels)
        C = FLinearColor(HalfToFloat(FloatToHalf(C.R)), HalfToFloat(FloatToHalf(C.G)),
                         HalfToFloat(FloatToHalf(C.B)), HalfToFloat(FloatToHalf(C.A)));
    return Image;
}

class CompositionBaseline : public FUVPrecomputeTest, public ::testing::WithParamInterface<FBaselineCase>
{
protected:
    void TearDown() override
    {
        // The flush comes before the release so that no queued command still uses a target.
        FlushRenderingCommands();
        for (UTextureRenderTarget2D* Target : Owned)
        {
            Target->ReleaseResource();
            Target->RemoveFromRoot();
        }
        FUVPrecomputeTest::TearDown();
    }

    UTextureRenderTarget2D* MakeHalfTexture(const FImage& Image, bool bUAV)
    {
        UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
        // Rooting keeps the target from garbage collection until TearDown.
        Target->AddToRoot();
        Owned.push_back(Target);
        Target->RenderTargetFormat = RTF_RGBA16f;
        Target->bCanCreateUAV = bUAV;
        Target->InitAutoFormat(uint32(Image.Width), uint32(Image.Height));
        Target->UpdateResourceImmediate(false);
        // Four halves per pixel in RGBA order, row by row; the upload size is the count times 2
        // bytes.
        std::vector<uint16> Halves;
        for (const FLinearColor& C : Image.Pixels)
            for (float V : {C.R, C.G, C.B, C.A})
                Halves.push_back(FloatToHalf(V));
        FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();
        ENQUEUE_RENDER_COMMAND(UploadForTest)
        (
            [Resource, &Halves](FRHICommandListImmediate& RHICmdList) {
                RHIUpdateTexture(RHICmdList, Resource->GetRenderTargetTexture(), Halves.data(),
                                 Halves.size() * 2);
            });
        // Halves is a local captured by reference, so the flush must finish before returning.
        FlushRenderingCommands();
        return Target;
    }

    // One composition command into a fresh output holding Previous; the groups of each dispatch.
    TArray<FLinearColor> Compose(const TArray<FCaveOutputEntry>& Entries, const FImage& Previous,
                                 const FBaselineCase& Case, TArray<FIntVector>& OutGroups)
    {
        // The output is a UAV target preloaded with Previous, so any pixel the pass leaves alone
        // reads back as Previous.
        UTextureRenderTarget2D* Output = MakeHalfTexture(Previous, true);
        FCaveCompositionRequest Request;
        Request.OutputTexture = Output->GameThread_GetRenderTargetResource()->GetRenderTargetTexture();
        Request.OutputWidth = uint32(Previous.Width);
        Request.OutputHeight = uint32(Previous.Height);
        Request.RenderMode = uint32(Case.RenderMode);
        Request.ExposureValue = Case.bTonemap ? 1.75f : 1.0f;
        Request.bEnableTonemapping = Case.bTonemap ? 1u : 0u;
        Request.bEnableFXAA = Case.bFilter ? 1u : 0u;
        Request.Entries = Entries;
        // The recorder is made before the command is queued and read after the flush, so its
        // dispatch records are this composition's.
        FRHICommandRecorder Recorder;
        ENQUEUE_RENDER_COMMAND(ComputeShaderCaveRender)
        ([Request](FRHICommandListImmediate& RHICmdList)
         { Request.RenderCaveOutputs_RenderThread(RHICmdList); });
        FlushRenderingCommands();
        for (const FRHICommandRecord& R : Recorder.GetRecords(FRHICommandRecord::EType::Dispatch))
            OutGroups.Add(R.Groups);
        return ReadPixels(Output);
    }

    std::vector<UTextureRenderTarget2D*> Owned;
    FTempProject Project;
};

TEST_P(CompositionBaseline, WritesTheSamePixelsAsTheWholeOutputKernel)
{
    const FBaselineCase& Case = GetParam();
    // A box room with a curved screen in front of its front wall: gaps between the screens in the layouts,
    // the curved screen over the wall in the view from inside.
    gen::GenOptions Options;
    Options.UserName = "BaselineCave";
    Options.Density = 4;
    Options.CaptureHeight = 48;
    Options.AdvancedWidth = 256;
    int32 OutUVID = 0;
    const FConfigPair Pair = InstallAndLoad(Project, gen::Generate(Options), OutUVID);
    const FString ID = MakeInstance(Pair, Pair.OutputConfigs.Num(), Case.RenderMode, Case.MappedOutput);
    FTalmeroInstanceData& R = Record(ID);
    R.HorizontalAngle = Case.Yaw;
    R.bShowEdges = Case.bEdges;
    R.EdgeThickness = 0.006f;
    R.EdgeColor = FLinearColor(1.0f, 0.5f, 0.0f, 0.75f);
    // The mappings are built through render commands; the flush runs them before their results are
    // applied.
    Manager().CreateCaveUVs(ID);
    FlushRenderingCommands();
    Manager().ApplyPendingUVResults();

    // Cases with a ComposedOutput compose at a size the mappings were not built for.
    const FIntPoint Out = Case.ComposedOutput.X > 0 ? Case.ComposedOutput : Case.MappedOutput;
    FImage Previous(Out.X, Out.Y);
    for (int32 Y = 0; Y < Out.Y; ++Y)
        for (int32 X = 0; X < Out.X; ++X)
            Previous.At(X, Y) = FLinearColor(0.25f + 0.5f * float(X % 2), 3.0f, 0.125f * float(Y % 8), 0.5f);

    TArray<FCaveOutputEntry> Entries;
    std::vector<TArray<FLinearColor>> Mappings;
    for (int32 Screen = 0; Screen < R.CaveCaptures.Num(); ++Screen)
    {
        const FTalmeroCapture& Capture = R.CaveCaptures[Screen];
        ASSERT_TRUE(Capture.bGPUPrecomputed);
        FCaveOutputEntry Entry;
        // Source sizes differ per screen: screen 0 is 40x30, screen 2 is 56x34.
        Entry.SourceTexture = MakeHalfTexture(MakeCapture(40 + 8 * Screen, 30 + 2 * Screen, Screen), false);
        Entry.PrecomputedUVTexture = Capture.PrecomputedUV;
        Entry.CoveredTexels = Capture.PrecomputedUVCoverage;
        Entries.Add(Entry);
        Mappings.push_back(ReadPixels(Capture.PrecomputedUV));
        // Every texel the screen covers or outlines lies in the rectangle found when the mapping was built.
        const FIntRect& Rect = Capture.PrecomputedUVCoverage;
        const int32 MW = Capture.PrecomputedUV->SizeX;
        int32 Outside = 0;
        for (int32 I = 0; I < Mappings.back().Num(); ++I)
            Outside += Mappings.back()[I].A > 0.5f && (I % MW < Rect.Min.X || I % MW >= Rect.Max.X ||
                                                       I / MW < Rect.Min.Y || I / MW >= Rect.Max.Y);
        EXPECT_EQ(Outside, 0) << "screen " << Screen;
    }

    TArray<FIntVector> Groups, BaselineGroups;
    const TArray<FLinearColor> Got = Compose(Entries, Previous, Case, Groups);
    TArray<FLinearColor> Want;
    {
        // Baseline exists only for the second Compose, so the first ran the plugin's own pass.
        FBaselineShaders Baseline("Sdr_ComputeShader.usf");
        ASSERT_TRUE(Baseline.IsReady());
        // Today's pass: no covered rectangles, every dispatch over the whole output.
        TArray<FCaveOutputEntry> Whole = Entries;
        for (FCaveOutputEntry& Entry : Whole)
            Entry.CoveredTexels = FCaveOutputEntry().CoveredTexels;
        Want = Compose(Whole, Previous, Case, BaselineGroups);
    }
    ASSERT_EQ(Got.Num(), Want.Num());

    int32 Differing = 0, Written = 0, Kept = 0;
    for (int32 I = 0; I < Got.Num(); ++I)
    {
        const FLinearColor& G = Got[I];
        const FLinearColor& W = Want[I];
        // Bit for bit, NaNs included.
        const bool bSame = std::memcmp(&G, &W, sizeof(FLinearColor)) == 0;
        // The post-increment reports only the first difference and still counts all of them.
        if (!bSame && Differing++ == 0)
            ADD_FAILURE() << "first difference at (" << I % Out.X << "," << I / Out.X << "): " << G.R << " "
                          << G.G << " " << G.B << " " << G.A << " against " << W.R << " " << W.G << " " << W.B
                          << " " << W.A;
        // A pixel counts as kept when the baseline left it equal to Previous.
        const bool bKept = W == Previous.Pixels[size_t(I)];
        Kept += bKept;
        Written += !bKept;
    }
    EXPECT_EQ(Differing, 0);
    EXPECT_GT(Written, 0) << "the screens should write something";

    // Overlaps and gaps, as the mappings say (only where the mappings have the output's size).
    if (Case.ComposedOutput.X == 0)
    {
        int32 Overlapping = 0, Gaps = 0;
        for (int32 I = 0; I < Out.X * Out.Y; ++I)
        {
            int32 Valid = 0;
            for (const TArray<FLinearColor>& Mapping : Mappings)
                Valid += Mapping.Num() == Out.X * Out.Y && Mapping[I].A > 0.5f;
            Overlapping += Valid >= 2;
            Gaps += Valid == 0;
        }
        if (Case.bExpectOverlap)
        {
            EXPECT_GT(Overlapping, 0);
        }
        if (Case.bExpectGap)
        {
            EXPECT_GT(Gaps, 0);
            EXPECT_GT(Kept, 0);
        }
    }

    // The rectangles did shrink the dispatches where the screens leave room, and never grew them.
    int64 Dispatched = 0, Whole = 0;
    for (const FIntVector& G : Groups)
        Dispatched += int64(G.X) * G.Y;
    for (const FIntVector& G : BaselineGroups)
        Whole += int64(G.X) * G.Y;
    EXPECT_LE(Dispatched, Whole);
    // From 4096 pixels the covered rectangles must strictly save groups: 192x128 and the 131x77
    // composition qualify; 17x9, 67x45 and 1x1 only must not grow.
    if (Out.X * Out.Y >= 64 * 64)
    {
        EXPECT_LT(Dispatched, Whole);
    }
    std::printf("[ %s ] %d pixels written, %d kept; %lld of %lld thread groups\n", Case.Name, Written, Kept,
                static_cast<long long>(Dispatched), static_cast<long long>(Whole));
}

// Modes 0, 1 and 3 appear, with equal, larger and smaller mappings and odd or one-pixel outputs;
// each test is named by the case's Name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompositionBaseline,
    ::testing::Values(
        FBaselineCase{"PerspectiveOutlinesFilterOn", 1, {192, 128}, {}, true, true, 20.0f, true, true, false},
        FBaselineCase{
            "PerspectiveOutlinesFilterOff", 1, {192, 128}, {}, false, false, -35.0f, true, true, false},
        FBaselineCase{"FlattenFilterOn", 0, {200, 120}, {}, true, false, 0.0f, false, false, true},
        FBaselineCase{"FlattenFilterOffTonemapped", 0, {200, 120}, {}, false, true, 0.0f, false, false, true},
        FBaselineCase{"AdvancedFilterOn", 3, {160, 120}, {}, true, true, 0.0f, false, false, true},
        FBaselineCase{"FlattenMappingLargerThanOutput",
                      0,
                      {200, 120},
                      {131, 77},
                      true,
                      false,
                      0.0f,
                      false,
                      false,
                      false},
        FBaselineCase{"PerspectiveMappingSmallerThanOutput",
                      1,
                      {96, 64},
                      {157, 101},
                      true,
                      true,
                      10.0f,
                      true,
                      false,
                      false},
        FBaselineCase{"OnePixelOutput", 1, {1, 1}, {}, false, false, 0.0f, false, false, false},
        FBaselineCase{"OddOutputPerspective", 1, {17, 9}, {}, true, false, 5.0f, true, false, false},
        FBaselineCase{"OddOutputAdvanced", 3, {67, 45}, {}, true, true, 0.0f, false, false, false}),
    [](const ::testing::TestParamInfo<FBaselineCase>& Info) { return std::string(Info.param.Name); });

} // namespace

// The output pixels a dispatch covers hold every pixel whose mapping texel (the shader's own rounding) lies
// in the covered texels, for mappings larger, smaller and as large as the output.
TEST(CompositionDispatchRect, HoldsEveryPixelOfTheCoveredTexels)
{
    struct FCase
    {
        FIntPoint Mapping, Output;
        FIntRect Texels;
    };
    // The mappings are equal to, larger than or smaller than the output; the last case's INT32_MAX
    // bounds cover the whole mapping.
    const FCase Cases[] = {
        {{200, 120}, {200, 120}, FIntRect(13, 7, 90, 61)},
        {{200, 120}, {131, 77}, FIntRect(13, 7, 90, 61)},
        {{96, 64}, {157, 101}, FIntRect(1, 63, 95, 64)},
        {{32, 32}, {1, 1}, FIntRect(16, 16, 17, 17)},
        {{32, 32}, {17, 9}, FIntRect(0, 5, 3, 32)},
        {{3840, 2160}, {1921, 1081}, FIntRect(1279, 719, 2561, 1441)},
        {{37, 41}, {1000, 999}, FIntRect(36, 0, 37, 1)},
        {{64, 64}, {64, 64}, FIntRect(0, 0, INT32_MAX, INT32_MAX)},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(testing::Message()
                     << C.Mapping.X << "x" << C.Mapping.Y << " on " << C.Output.X << "x" << C.Output.Y);
        const FIntRect Rect = FCaveCompositionRequest::GetDispatchRect(C.Texels, C.Mapping, C.Output);
        int32 Missed = 0, Inside = 0;
        for (int32 Y = 0; Y < C.Output.Y; ++Y)
            for (int32 X = 0; X < C.Output.X; ++X)
            {
                int32 TX = 0, TY = 0;
                // TexelOfPixel gives the mapping texel the shader uses for a pixel; pixels whose
                // texel lies outside Texels are skipped.
                talmero::compref::TexelOfPixel(X, Y, C.Output.X, C.Output.Y, C.Mapping.X, C.Mapping.Y, TX,
                                               TY);
                if (TX < C.Texels.Min.X || TX >= C.Texels.Max.X || TY < C.Texels.Min.Y ||
                    TY >= C.Texels.Max.Y)
                    continue;
                ++Inside;
                Missed += X < Rect.Min.X || X >= Rect.Max.X || Y < Rect.Min.Y || Y >= Rect.Max.Y;
            }
        EXPECT_GT(Inside, 0);
        EXPECT_EQ(Missed, 0);
        // Conservative by a pixel or two, not by the whole output.
        EXPECT_LE(int64(Rect.Width()) * Rect.Height(),
                  int64(Inside) + 4 * (Rect.Width() + Rect.Height()) + 16);
    }
    // Texels outside the mapping, or none, reach no pixel.
    EXPECT_EQ(FCaveCompositionRequest::GetDispatchRect(FIntRect(40, 0, 50, 10), {32, 32}, {64, 64}).Width(),
              0);
    EXPECT_EQ(FCaveCompositionRequest::GetDispatchRect(FIntRect(0, 0, 0, 0), {32, 32}, {64, 64}).Width(), 0);
}
