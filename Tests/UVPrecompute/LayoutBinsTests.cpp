// Flatten and advanced mappings drawn through the layout bins against the same mappings drawn by the shader
// as it was before them (kept as the benchmark baseline), which searched each pixel's whole grid cell: the
// two must agree bit for bit, whatever the screens, the output window and the mapping's size, and whether
// the pixels of a wave walk their bin together or each alone (as without wave operations).
#include "BaselineShaders.h"
#include "UVPrecomputeFixture.h"

#include <cstring>
#include <filesystem>
#include <utility>

using namespace talmero::uvtest;
namespace fs = std::filesystem;
namespace gen = talmero::gen;
using talmero::baseline::FBaselineShaders;

namespace
{

struct FBinsCase
{
    const char* Name;
    bool bBox;
    int Density;
    int32 RenderMode;
    bool bAllScreens; // the output showing every screen, or the data set's first (a window on part of them)
    FIntPoint Output;
};

void PrintTo(const FBinsCase& Case, std::ostream* Os)
{
    *Os << Case.Name;
}

class LayoutBins : public FUVPrecomputeTest, public ::testing::WithParamInterface<FBinsCase>
{
protected:
    // Every screen's mapping, read back.
    std::vector<TArray<FLinearColor>> Precompute(const FString& ID)
    {
        Manager().CreateCaveUVs(ID);
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
        std::vector<TArray<FLinearColor>> Mappings;
        for (const FTalmeroCapture& Capture : Record(ID).CaveCaptures)
        {
            EXPECT_TRUE(Capture.bGPUPrecomputed);
            Mappings.push_back(ReadPixels(Capture.PrecomputedUV));
        }
        return Mappings;
    }

    FTempProject Project;
};

TEST_P(LayoutBins, DrawTheSameMappingsAsTheCellSearch)
{
    const FBinsCase& Case = GetParam();
    gen::GenOptions Options;
    Options.UserName = "BinsCave";
    Options.Box = Case.bBox;
    Options.Density = Case.Density;
    Options.CaptureHeight = 48;
    Options.AdvancedWidth = 300;
    int32 OutUVID = 0;
    const FConfigPair Pair = InstallAndLoad(Project, gen::Generate(Options), OutUVID);
    const FString ID = MakeInstance(Pair, Case.bAllScreens ? Pair.OutputConfigs.Num() : OutUVID,
                                    Case.RenderMode, Case.Output);

    const std::vector<TArray<FLinearColor>> Binned = Precompute(ID);
    // The bins did follow the grid in the buffers the shader read.
    for (const FTalmeroCapture& Capture : Record(ID).CaveCaptures)
    {
        ASSERT_TRUE(Capture.GridOffsetsBuffer.IsValid());
        EXPECT_GT(Capture.GridOffsetsBuffer->GetSize() / 4, 1025u + 3u);
    }
    GlobalShaderTestHooks::SetExtraDefine(TEXT("FUVPrecomputePS"), TEXT("CAVE_WAVE_CULLING"), TEXT("0"));
    const std::vector<TArray<FLinearColor>> Alone = Precompute(ID);
    GlobalShaderTestHooks::ResetExtraDefines();
    std::vector<TArray<FLinearColor>> Searched;
    {
        FBaselineShaders Baseline("Sdr_PrecomputeShader.usf");
        ASSERT_TRUE(Baseline.IsReady());
        Searched = Precompute(ID);
    }

    ASSERT_EQ(Binned.size(), Searched.size());
    ASSERT_EQ(Alone.size(), Searched.size());
    int32 Covered = 0;
    for (size_t Screen = 0; Screen < Binned.size(); ++Screen)
    {
        SCOPED_TRACE(testing::Message() << "screen " << Screen);
        ASSERT_EQ(Binned[Screen].Num(), Searched[Screen].Num());
        for (int32 I = 0; I < Searched[Screen].Num(); ++I)
            Covered += Searched[Screen][I].A == 1.0f;
        for (const auto& [Walk, Drawn] : {std::pair{"together", &Binned}, std::pair{"alone", &Alone}})
        {
            SCOPED_TRACE(Walk);
            ASSERT_EQ((*Drawn)[Screen].Num(), Searched[Screen].Num());
            int32 Differing = 0;
            for (int32 I = 0; I < Searched[Screen].Num(); ++I)
            {
                const FLinearColor& B = (*Drawn)[Screen][I];
                const FLinearColor& S = Searched[Screen][I];
                if (std::memcmp(&B, &S, sizeof(FLinearColor)) != 0 && Differing++ == 0)
                    ADD_FAILURE() << "first difference at texel " << I << ": " << B.R << " " << B.G << " "
                                  << B.A << " against " << S.R << " " << S.G << " " << S.A;
            }
            EXPECT_EQ(Differing, 0);
        }
    }
    EXPECT_GT(Covered, Case.Output.X * Case.Output.Y / 8) << "the screens should fill part of the picture";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutBins,
    ::testing::Values(FBinsCase{"FlattenRoom", true, 6, 0, true, {256, 144}},
                      FBinsCase{"FlattenRoomWindowOddSize", true, 5, 0, false, {331, 97}},
                      FBinsCase{"FlattenDenseCurve", false, 40, 0, true, {300, 200}},
                      FBinsCase{"AdvancedRoom", true, 6, 3, true, {240, 180}},
                      FBinsCase{"AdvancedDenseCurveSmallMapping", false, 30, 3, true, {20, 12}}),
    [](const ::testing::TestParamInfo<FBinsCase>& Info) { return std::string(Info.param.Name); });

} // namespace
