// The mapping textures the GPU draws, read back and compared pixel by pixel with the CPU model of the mapping
// contract, for the generated sample and for a curved screen, in each render mode.
#include "UVPrecomputeFixture.h"

using namespace talmero::uvtest;
namespace gen = talmero::gen;
namespace mapref = talmero::mapref;

namespace
{
struct FModeCase
{
    const char* Name;
    int32 RenderMode;
    float Yaw;
    float Pitch;
    bool bEdges;
};

class MappingOnGpu : public FUVPrecomputeTest
{
protected:
    // Precomputes every screen of Options' data set in each mode and checks every mapping against the model.
    void CheckAllModes(gen::GenOptions Options, int32 OutputWidth, int32 OutputHeight)
    {
        const gen::DataSet Data = gen::Generate(Options);
        int32 OutUVID = 0;
        const FConfigPair Pair = InstallAndLoad(Project, Data, OutUVID);
        // The last output shows every screen, so no screen is left outside the window.
        const int32 AllScreens = Pair.OutputConfigs.Num();

        const FModeCase Cases[] = {
            {"flatten", 0, 0.0f, 0.0f, false},
            {"perspective, turned, with outlines", 1, 25.0f, -15.0f, true},
            {"perspective, straight, outlines off", 1, 0.0f, 0.0f, false},
            {"advanced", 3, 0.0f, 0.0f, false},
        };
        for (const FModeCase& Case : Cases)
        {
            SCOPED_TRACE(Case.Name);
            const FString ID =
                MakeInstance(Pair, AllScreens, Case.RenderMode, FIntPoint(OutputWidth, OutputHeight));
            FTalmeroInstanceData& R = Record(ID);
            R.HorizontalAngle = Case.Yaw;
            R.VerticalAngle = Case.Pitch;
            R.bShowEdges = Case.bEdges;
            R.EdgeThickness = 0.004f;
            R.EdgeColor = FLinearColor(1.0f, 0.5f, 0.0f, 0.75f);
            Manager().CreateCaveUVs(ID);
            FlushRenderingCommands();
            Manager().ApplyPendingUVResults();

            int32 Covered = 0, Edges = 0;
            for (int32 Screen = 0; Screen < R.CaveCaptures.Num(); ++Screen)
            {
                SCOPED_TRACE(Data.Screens[Screen].Name);
                const FTalmeroCapture& Capture = R.CaveCaptures[Screen];
                ASSERT_TRUE(Capture.bGPUPrecomputed);
                ASSERT_EQ(Capture.PrecomputedUV->SizeX, OutputWidth);
                ASSERT_EQ(Capture.PrecomputedUV->SizeY, OutputHeight);
                const TArray<FLinearColor> Gpu = ReadPixels(Capture.PrecomputedUV);
                const mapref::FMappingReference Ref = mapref::ComputeMappingReference(ContractOf(ID, Screen));
                const mapref::FMappingComparison Cmp = mapref::CompareMapping(Ref, Gpu);
                EXPECT_EQ(Cmp.KindMismatches, 0) << Cmp.FirstProblem.ToUtf8();
                EXPECT_EQ(Cmp.UncoveredNotZero, 0) << Cmp.FirstProblem.ToUtf8();
                EXPECT_EQ(Cmp.ValueMismatches, 0) << Cmp.FirstProblem.ToUtf8();
                // Not even where a pixel centre lies a hair from a border (the model's ambiguous band) may
                // the GPU decide differently.
                EXPECT_EQ(Cmp.AmbiguousDiffering, 0);
                Covered += Ref.NumCovered;
                Edges += Ref.NumEdge;
            }
            EXPECT_GT(Covered, OutputWidth * OutputHeight / 4)
                << "the screens should fill much of the picture";
            EXPECT_EQ(Edges > 0, Case.bEdges);
        }
    }

    FTempProject Project;
};
} // namespace

TEST_F(MappingOnGpu, GeneratedSampleMatchesTheModelInEveryMode)
{
    gen::GenOptions Options; // the sample: a box room with floor and one curved segment
    CheckAllModes(Options, 400, 226);
}

TEST_F(MappingOnGpu, CurvedScreenMatchesTheModelInEveryMode)
{
    gen::GenOptions Options;
    Options.UserName = "CurvedOnly";
    Options.Box = false;
    Options.CylinderSegments = 3;
    Options.CylinderArcDeg = 60.0;
    Options.Density = 12;
    Options.CroppedScreen = 2; // the middle segment's capture is cropped
    CheckAllModes(Options, 360, 202);
}

// So many triangles per block of pixels that a wave cannot list them all: it must then try every triangle,
// with the same result.
TEST_F(MappingOnGpu, DenseScreenSeenFromAfarMatchesTheModel)
{
    gen::GenOptions Options;
    Options.UserName = "DenseCurved";
    Options.Box = false;
    Options.Density = 60;
    const gen::DataSet Data = gen::Generate(Options);
    int32 OutUVID = 0;
    const FConfigPair Pair = InstallAndLoad(Project, Data, OutUVID);
    const FString ID = MakeInstance(Pair, OutUVID, 1, FIntPoint(40, 32));
    Record(ID).bShowEdges = false;
    Manager().CreateCaveUVs(ID);
    FlushRenderingCommands();
    const mapref::FMappingReference Ref = mapref::ComputeMappingReference(ContractOf(ID, 0));
    const mapref::FMappingComparison Cmp =
        mapref::CompareMapping(Ref, ReadPixels(Record(ID).CaveCaptures[0].PrecomputedUV));
    EXPECT_GT(Ref.NumCovered, 40 * 32 / 4);
    EXPECT_EQ(Cmp.KindMismatches + Cmp.UncoveredNotZero + Cmp.ValueMismatches + Cmp.AmbiguousDiffering, 0)
        << Cmp.FirstProblem.ToUtf8();
}
