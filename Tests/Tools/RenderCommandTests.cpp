// "talmero render" run as a user runs it, from a fresh temporary project: the pictures it promises exist,
// decode and have the output's size; a bad input ends with its message and a failure status, and leaves
// nothing behind (no picture, no output folder, no temporary project).
#include "DataSetGen.h"
#include "ImageFiles.h"
#include "ToolsTestSupport.h"

#include <cmath>
#include <set>

using namespace talmero::cli;
using talmero::toolstest::FRun;
using talmero::toolstest::FScratch;
namespace fs = std::filesystem;

namespace
{
// The processed target's size for an output of the generated sample (flatten mode, resolution scale 1).
std::pair<int, int> SampleOutputSize(int OutputNumber)
{
    const talmero::gen::DataSet Sample = talmero::gen::Generate();
    const talmero::gen::Output& O = Sample.Outputs.at(OutputNumber - 1);
    return {std::max(1, int(std::lround(float(O.Width) * float(O.Crop.Width)))),
            std::max(1, int(std::lround(float(O.Height) * float(O.Crop.Height))))};
}

std::vector<int> SampleScreensOf(int OutputNumber)
{
    return talmero::gen::Generate().Outputs.at(OutputNumber - 1).ScreenIds;
}

// The sky's grid cell whose colour this linear colour is (within Tolerance), or -1: cell I of 12 in yaw, J of 6
// in pitch, colour ((I + 0.5) / 12, (J + 0.5) / 6, 0.75 when I + J is odd, else 0.25).
int SkyCell(float R, float G, float B, float Tolerance)
{
    const int I = int(std::floor(R * 12.0f)), J = int(std::floor(G * 6.0f));
    if (I < 0 || I > 11 || J < 0 || J > 5)
        return -1;
    const bool bMatch = std::abs(R - (I + 0.5f) / 12.0f) <= Tolerance && std::abs(G - (J + 0.5f) / 6.0f) <= Tolerance &&
                        std::abs(B - ((I + J) % 2 ? 0.75f : 0.25f)) <= Tolerance;
    return bMatch ? I * 6 + J : -1;
}
} // namespace

TEST(RenderCommandTest, RendersTheSampleFromAFreshProjectAndWritesEveryPicture)
{
    FScratch Dir;
    // Output 3 of the sample is the front wall alone: small enough for a quick run. With the sky alone in the
    // level and neither tonemapping nor exposure, every picture shows the sky's grid colours unchanged.
    const fs::path SkyOnly = Dir.Write("in/sky.json", "{}");
    const FRun R = Dir.Run({"render", "--package", TALMERO_SAMPLE_PACKAGE, "--level", SkyOnly.string(), "--output",
                            "3", "--frames", "2", "--tonemap", "off", "--out", "pictures"});
    ASSERT_EQ(R.ExitCode, 0) << R;
    EXPECT_NE(R.Err.find("frame 1 of 2"), std::string::npos) << R;
    EXPECT_NE(R.Err.find("frame 2 of 2"), std::string::npos) << R;
    EXPECT_NE(R.Out.find("pictures in"), std::string::npos) << R;

    std::vector<std::string> Expected = {"in", "in/sky.json", "pictures", "pictures/output.exr", "pictures/output.png",
                                         "pictures/viewport.png"};
    for (const int Screen : SampleScreensOf(3))
        Expected.push_back("pictures/capture-" + std::to_string(Screen) + ".png");
    std::sort(Expected.begin(), Expected.end());
    // Nothing else, and no temporary project or temporary picture left.
    EXPECT_EQ(Dir.Listing(), Expected);

    const auto [Width, Height] = SampleOutputSize(3);
    std::string Error;
    FPng8 Png;
    ASSERT_TRUE(ReadPng(Dir / "pictures/output.png", Png, Error)) << Error;
    EXPECT_EQ(Png.Width, Width);
    EXPECT_EQ(Png.Height, Height);
    FImage Exr;
    ASSERT_TRUE(ReadExr(Dir / "pictures/output.exr", Exr, Error)) << Error;
    ASSERT_EQ(Exr.Width, Width);
    ASSERT_EQ(Exr.Height, Height);
    // The two files hold the same pixels: the PNG is the sRGB encoding of the EXR's linear colour.
    int Mismatches = 0;
    for (int P = 0; P < Width * Height; ++P)
        for (int C = 0; C < 3; ++C)
            Mismatches += Png.Pixels[P * 3 + C] != LinearToSrgb8(Exr.Rgba[P * 4 + C]);
    EXPECT_EQ(Mismatches, 0);
    // The front wall fills this output and spans 90 degrees of yaw: most pixels are sky cells, several of them
    // (bilinear blends at cell borders are the exception).
    std::set<int> Cells;
    int SkyPixels = 0;
    for (int P = 0; P < Width * Height; ++P)
    {
        const int Cell = SkyCell(Exr.Rgba[P * 4], Exr.Rgba[P * 4 + 1], Exr.Rgba[P * 4 + 2], 0.002f);
        SkyPixels += Cell >= 0;
        if (Cell >= 0)
            Cells.insert(Cell);
    }
    EXPECT_GT(SkyPixels, Width * Height * 9 / 10);
    EXPECT_GE(Cells.size(), 3u);

    FPng8 Viewport;
    ASSERT_TRUE(ReadPng(Dir / "pictures/viewport.png", Viewport, Error)) << Error;
    EXPECT_GT(Viewport.Width, 0);
    // The sky's colours as 8-bit sRGB, one code of rounding either way allowed.
    std::set<int> SkySrgb8;
    for (int Cell = 0; Cell < 72; ++Cell)
    {
        const int I = Cell / 6, J = Cell % 6;
        const int R = LinearToSrgb8((I + 0.5f) / 12.0f), G = LinearToSrgb8((J + 0.5f) / 6.0f),
                  B = LinearToSrgb8((I + J) % 2 ? 0.75f : 0.25f);
        for (int DR = -1; DR <= 1; ++DR)
            for (int DG = -1; DG <= 1; ++DG)
                for (int DB = -1; DB <= 1; ++DB)
                    SkySrgb8.insert(((R + DR) << 16) | ((G + DG) << 8) | (B + DB));
    }
    for (const int Screen : SampleScreensOf(3))
    {
        // A capture is the screen's view of the sky: its pixels are sky colours, sRGB encoded.
        FPng8 Capture;
        ASSERT_TRUE(ReadPng(Dir / ("pictures/capture-" + std::to_string(Screen) + ".png"), Capture, Error)) << Error;
        ASSERT_GT(Capture.Width * Capture.Height, 0);
        int Sky = 0;
        for (int P = 0; P < Capture.Width * Capture.Height; ++P)
        {
            const std::uint8_t* C = &Capture.Pixels[P * Capture.Channels];
            Sky += SkySrgb8.count((C[0] << 16) | (C[1] << 8) | C[2]);
        }
        EXPECT_GT(Sky, Capture.Width * Capture.Height * 9 / 10) << "capture of screen " << Screen;
    }
}

TEST(RenderCommandTest, BadInputsEndWithTheirMessageAndLeaveNothingBehind)
{
    FScratch Dir;
    const fs::path BadLevel = Dir.Write("in/bad-level.json", R"({"actors": [{"extent": [1, 1, "x"]}]})");
    const fs::path NotAPackage = Dir.Write("in/broken.vrz", "this is not a zip archive");
    const fs::path NoIni = Dir / "in/empty-data-set";
    fs::create_directories(NoIni);
    struct FCase
    {
        std::vector<std::string> Args;
        const char* Message;
    };
    const std::string Package = TALMERO_SAMPLE_PACKAGE;
    const FCase Cases[] = {
        {{"--package", Package, "--shiny"}, "unknown option --shiny"},
        {{"--package", "in/absent.vrz"}, "--package: no such file: in/absent.vrz"},
        {{"./in/absent-data-set"}, "no data set in ./in/absent-data-set"},
        {{NoIni.string()}, "holds no info_data.ini"},
        {{"--package", Package, "--level", BadLevel.string()}, "bad-level.json: actors[0].extent[2]: expected a number"},
        {{"--package", Package, "--level", "in/absent.json"}, "absent.json: no such level file"},
        {{"--package", Package, "--preview-channel", "Depth"}, "unknown channel \"Depth\""},
        {{"--package", Package, "--preview-channel", "Cryptomatte"}, "unknown channel \"Cryptomatte\""},
        {{"--package", Package, "--mode", "sideways"}, "--mode: expected flatten, perspective or advanced"},
        {{"--project", "in", "--package", Package}, "holds no Plugins/TALMERO/TALMERO.uplugin"},
        {{"SomeName"}, "a name needs --project"},
        // Found out only once the engine runs: still nothing written.
        {{"--package", NotAPackage.string()}, "could not install"},
        {{"--package", Package, "--output", "9"}, "--output 9: the data set has 4 outputs"},
    };
    const std::vector<std::string> Inputs = Dir.Listing();
    for (const FCase& C : Cases)
    {
        std::vector<std::string> Args{"render"};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        Args.insert(Args.end(), {"--out", "pictures"});
        const FRun R = Dir.Run(Args);
        EXPECT_NE(R.ExitCode, 0) << R;
        EXPECT_NE(R.Err.find(C.Message), std::string::npos) << "expected \"" << C.Message << "\"\n" << R;
        EXPECT_EQ(R.Out, "") << R;
        EXPECT_EQ(Dir.Listing(), Inputs) << C.Message;
    }
}

TEST(RenderCommandTest, HelpOfTheRenderCommand)
{
    FScratch Dir;
    const FRun R = Dir.Run({"render", "--help"});
    EXPECT_EQ(R.ExitCode, 0) << R;
    for (const char* Option : {"--project", "--package", "--level", "--mode", "--output", "--yaw", "--pitch", "--fov",
                               "--exposure", "--tonemap", "--fxaa", "--preview-channel", "--capture-type",
                               "--accumulation", "--frames", "--out"})
        EXPECT_NE(R.Out.find(Option), std::string::npos) << Option;
    EXPECT_TRUE(R.Err.empty());
    EXPECT_TRUE(Dir.Listing().empty());
}
