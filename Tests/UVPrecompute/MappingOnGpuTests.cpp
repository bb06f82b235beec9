// The mapping textures the GPU draws, read back and compared pixel by pixel with the CPU model of the mapping
// contract, for the generated sample and for a curved screen, in each render mode.
#include "UVPrecomputeFixture.h"
#include <cstring>
#include <utility>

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

// Every capture coordinate is the half float nearest to the exact one, whatever the driver does when it
// narrows to RGBA16F: within half a step of it, and with no bias (the CPU driver rounds towards zero, which
// leaves the coordinates half a step low on average and up to a whole step off).
TEST_F(MappingOnGpu, CaptureCoordinatesAreTheNearestHalfFloats)
{
    gen::GenOptions Options;
    Options.UserName = "RoundedCurve";
    Options.Box = false;
    Options.CylinderSegments = 2;
    Options.CylinderArcDeg = 70.0;
    Options.Density = 10;
    const gen::DataSet Data = gen::Generate(Options);
    int32 OutUVID = 0;
    const FConfigPair Pair = InstallAndLoad(Project, Data, OutUVID);
    for (const int32 RenderMode : {0, 1})
    {
        SCOPED_TRACE(RenderMode == 0 ? "flatten" : "perspective");
        const FString ID = MakeInstance(Pair, Pair.OutputConfigs.Num(), RenderMode, FIntPoint(320, 180));
        Record(ID).bShowEdges = false;
        Manager().CreateCaveUVs(ID);
        FlushRenderingCommands();
        double Sum = 0.0, Worst = 0.0;
        int32 Count = 0;
        for (int32 Screen = 0; Screen < Record(ID).CaveCaptures.Num(); ++Screen)
        {
            const TArray<FLinearColor> Gpu = ReadPixels(Record(ID).CaveCaptures[Screen].PrecomputedUV);
            const mapref::FMappingReference Ref = mapref::ComputeMappingReference(ContractOf(ID, Screen));
            ASSERT_EQ(Gpu.Num(), Ref.Pixels.Num());
            for (int32 I = 0; I < Gpu.Num(); ++I)
            {
                if (Ref.Ambiguous[I] || mapref::KindOf(Ref.Pixels[I]) != 1 || mapref::KindOf(Gpu[I]) != 1)
                    continue;
                for (const auto& [Got, Want] : {std::pair<double, double>(Gpu[I].R, Ref.Pixels[I].R),
                                                std::pair<double, double>(Gpu[I].G, Ref.Pixels[I].G)})
                {
                    const double Steps = (Got - Want) / mapref::HalfStep(Want);
                    Sum += Steps;
                    Worst = std::max(Worst, std::abs(Steps));
                    ++Count;
                }
            }
        }
        ASSERT_GT(Count, 20000);
        EXPECT_LT(std::abs(Sum / Count), 0.03) << "mean signed error in half-float steps";
        EXPECT_LT(Worst, 0.52) << "largest error in half-float steps";
    }
}

// The bins of the preview camera change no pixel: the mapping is bit for bit the one of the search that tries
// every triangle (or every triangle a block of pixels may reach), in views that bound the triangles on the
// picture and in views where many cannot be bounded (the camera close to or inside the screen, looking back);
// whether the pixels of a wave walk their bin together or each alone (as without wave operations).
TEST_F(MappingOnGpu, BinsChangeNoPixelOfThePerspectiveMapping)
{
    gen::GenOptions Options;
    Options.UserName = "BinnedCurve";
    Options.Box = false;
    Options.CylinderSegments = 3;
    Options.CylinderArcDeg = 60.0;
    Options.Density = 12;
    const gen::DataSet Data = gen::Generate(Options);
    gen::GenOptions DenseOptions;
    DenseOptions.UserName = "BinnedDense";
    DenseOptions.Box = false;
    DenseOptions.Density = 60;
    const gen::DataSet Dense = gen::Generate(DenseOptions);
    int32 OutUVID = 0, DenseOutUVID = 0;
    const FConfigPair Pair = InstallAndLoad(Project, Data, OutUVID);
    const FConfigPair DensePair = InstallAndLoad(Project, Dense, DenseOutUVID);
    // A point on the middle screen, to put the camera right at it.
    const FCaptureComponentConfig& Middle = Pair.InputConfigs[1];
    const FVector OnScreen = Middle.UniqueVertices[Middle.UniqueVertices.Num() / 2].VertexPosition;
    const FVector Eye = Pair.CameraParams.CameraPosition;

    struct FCase
    {
        const char* Name;
        const FConfigPair* Data;
        FIntPoint Output;
        FVector Camera;
        float Yaw, Pitch, Fov, Thickness;
        bool bEdges;
        bool bMustCover; // the view must show some of the screens
    };
    const FCase Cases[] = {
        {"turned, outlines", &Pair, FIntPoint(300, 170), Eye, 25.0f, -15.0f, 100.0f, 0.004f, true, true},
        {"narrow field, thick outlines", &Pair, FIntPoint(256, 144), Eye, 5.0f, 3.0f, 8.0f, 0.02f, true,
         true},
        {"very wide field", &Pair, FIntPoint(300, 170), Eye, -10.0f, 0.0f, 175.0f, 0.003f, true, true},
        {"halfway to the screen", &Pair, FIntPoint(240, 160), (Eye + OnScreen) * 0.5, 0.0f, 0.0f, 120.0f,
         0.004f, true, true},
        {"on the screen, looking along it", &Pair, FIntPoint(200, 120), OnScreen, 90.0f, 10.0f, 120.0f,
         0.004f, true, false},
        {"looking back", &Pair, FIntPoint(200, 120), Eye, 180.0f, 0.0f, 100.0f, 0.004f, true, false},
        {"dense screen seen from afar", &DensePair, FIntPoint(40, 32), Eye, 0.0f, 0.0f, 100.0f, 0.004f, false,
         true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FConfigPair& CasePair = *Case.Data;
        const FString ID = MakeInstance(CasePair, CasePair.OutputConfigs.Num(), 1, Case.Output);
        FTalmeroInstanceData& R = Record(ID);
        R.CameraPosition = Case.Camera;
        R.HorizontalAngle = Case.Yaw;
        R.VerticalAngle = Case.Pitch;
        R.CameraFOV = Case.Fov;
        R.bShowEdges = Case.bEdges;
        R.EdgeThickness = Case.Thickness;
        R.EdgeColor = FLinearColor(0.25f, 0.5f, 1.0f, 0.5f);
        auto Draw = [&](bool bUnbinned, bool bAlone = false)
        {
            GlobalShaderTestHooks::SetExtraDefine(TEXT("FUVPrecomputePS"), TEXT("CAVE_PERSPECTIVE_UNBINNED"),
                                                  bUnbinned ? TEXT("1") : TEXT(""));
            GlobalShaderTestHooks::SetExtraDefine(TEXT("FUVPrecomputePS"), TEXT("CAVE_WAVE_CULLING"),
                                                  bAlone ? TEXT("0") : TEXT(""));
            Manager().CreateCaveUVs(ID);
            FlushRenderingCommands();
            Manager().ApplyPendingUVResults();
            TArray<TArray<FLinearColor>> Screens;
            for (const FTalmeroCapture& Capture : R.CaveCaptures)
            {
                EXPECT_TRUE(Capture.bGPUPrecomputed);
                Screens.Add(ReadPixels(Capture.PrecomputedUV));
            }
            return Screens;
        };
        const TArray<TArray<FLinearColor>> Unbinned = Draw(true);
        const TArray<TArray<FLinearColor>> Binned = Draw(false);
        const TArray<TArray<FLinearColor>> Alone = Draw(false, true);
        ASSERT_EQ(Binned.Num(), Unbinned.Num());
        ASSERT_EQ(Alone.Num(), Unbinned.Num());
        int32 Shown = 0, Differing = 0, DifferingAlone = 0;
        for (int32 Screen = 0; Screen < Binned.Num(); ++Screen)
        {
            ASSERT_EQ(Binned[Screen].Num(), Case.Output.X * Case.Output.Y);
            ASSERT_EQ(Unbinned[Screen].Num(), Binned[Screen].Num());
            ASSERT_EQ(Alone[Screen].Num(), Binned[Screen].Num());
            for (int32 I = 0; I < Binned[Screen].Num(); ++I)
            {
                const FLinearColor& B = Binned[Screen][I];
                Differing += std::memcmp(&B, &Unbinned[Screen][I], sizeof(FLinearColor)) != 0 ? 1 : 0;
                DifferingAlone +=
                    std::memcmp(&Alone[Screen][I], &Unbinned[Screen][I], sizeof(FLinearColor)) != 0;
                Shown += B.A > 0.5f ? 1 : 0;
            }
        }
        EXPECT_EQ(Differing, 0);
        EXPECT_EQ(DifferingAlone, 0) << "pixels walking their bins alone";
        if (Case.bMustCover)
        {
            EXPECT_GT(Shown, Case.Output.X * Case.Output.Y / 8);
        }
    }
    GlobalShaderTestHooks::ResetExtraDefines();
}
