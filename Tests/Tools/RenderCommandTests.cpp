// "talmero render" run as a user runs it, in a fresh project: the pictures it writes decode, have the sizes
// the data set gives and show the sky through the screens; bad input fails with its message and leaves
// nothing.
#include "ImageFiles.h"
#include "ToolsTestSupport.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <set>

using namespace talmero::cli;
using talmero::toolstest::FRun;
using talmero::toolstest::FScratch;
namespace fs = std::filesystem;

namespace
{
// A scratch folder holding a fresh project (nothing but the plugin's descriptor).
class RenderCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(Dir / "project/Plugins/TALMERO");
        fs::copy_file(fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "TALMERO.uplugin",
                      Dir / "project/Plugins/TALMERO/TALMERO.uplugin");
    }

    FRun Render(std::vector<std::string> Args) const
    {
        Args.insert(Args.begin(), {"--project", "project", "render"});
        return Dir.Run(Args);
    }

    // Files under the scratch folder's "out", as sorted relative names; empty when it does not exist.
    std::vector<std::string> OutFiles() const
    {
        std::vector<std::string> Names;
        if (fs::exists(Dir / "out"))
            for (const auto& E : fs::directory_iterator(Dir / "out"))
                Names.push_back(E.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    FScratch Dir;
};

// The sky's colour grid of the level-file description: cell (I, J) of a direction's yaw and pitch.
std::array<float, 3> SkyCellColour(int I, int J)
{
    return {(I + 0.5f) / 12.0f, (J + 0.5f) / 6.0f, (I + J) % 2 ? 0.75f : 0.25f};
}

// The (I, J) of the sky cell whose colour Pixel holds, or (-1, -1).
std::pair<int, int> SkyCellOf(const float* Pixel)
{
    for (int I = 0; I < 12; ++I)
        for (int J = 0; J < 6; ++J)
        {
            const std::array<float, 3> C = SkyCellColour(I, J);
            if (std::abs(Pixel[0] - C[0]) < 3e-3f && std::abs(Pixel[1] - C[1]) < 3e-3f &&
                std::abs(Pixel[2] - C[2]) < 3e-3f)
                return {I, J};
        }
    return {-1, -1};
}
} // namespace

// Sky-only level, the front-wall output of the sample, flatten mode, tonemapping off: the composed output as
// PNG and EXR (same pixels), the one active screen's capture and the viewport, all at their sizes; the
// covered pixels of the output are the sky's cells, as seen through the front wall.
TEST_F(RenderCommandTest, WritesThePicturesOfTheOutputAtTheirSizes)
{
    const FRun R = Render({"--package", TALMERO_SAMPLE_PACKAGE, "--output", "3", "--tonemap", "off",
                           "--frames", "1", "--out", "out"});
    ASSERT_EQ(R.ExitCode, 0) << R;
    EXPECT_NE(R.Err.find("frame 1 of 1"), std::string::npos) << R;
    EXPECT_NE(R.Err.find("UV mapping of 1 screen"), std::string::npos) << R;
    EXPECT_NE(R.Err.find("4 pictures"), std::string::npos) << R;
    EXPECT_EQ(OutFiles(),
              (std::vector<std::string>{"capture-1.png", "output.exr", "output.png", "viewport.png"}));

    // The sizes the installed data set gives, as the loader reads it.
    const FRun Inspect = Dir.Run({"--project", "project", "inspect", "SampleCave", "--out", "3"});
    ASSERT_EQ(Inspect.ExitCode, 0) << Inspect;
    const nlohmann::json Config = nlohmann::json::parse(Inspect.Out);
    const nlohmann::json& Out = Config["OutputConfigs"][2];
    const int Width = int(
        std::lround(Out["OutputResolutionX"].get<float>() * Out["OutputCropRegion"]["Width"].get<float>()));
    const int Height = int(
        std::lround(Out["OutputResolutionY"].get<float>() * Out["OutputCropRegion"]["Height"].get<float>()));
    ASSERT_EQ(Out["RequiredScreenIDs"], nlohmann::json::array({1}));
    const nlohmann::json& Screen = Config["InputConfigs"][0];
    ASSERT_EQ(Screen["GetID"], 1);

    std::string Error;
    FImage Exr;
    ASSERT_TRUE(ReadExr(Dir / "out/output.exr", Exr, Error)) << Error;
    FPng8 Png, Viewport, Capture;
    ASSERT_TRUE(ReadPng(Dir / "out/output.png", Png, Error)) << Error;
    ASSERT_TRUE(ReadPng(Dir / "out/viewport.png", Viewport, Error)) << Error;
    ASSERT_TRUE(ReadPng(Dir / "out/capture-1.png", Capture, Error)) << Error;
    EXPECT_EQ(std::make_pair(Exr.Width, Exr.Height), std::make_pair(Width, Height));
    EXPECT_EQ(std::make_pair(Png.Width, Png.Height), std::make_pair(Width, Height));
    EXPECT_EQ(std::make_pair(Viewport.Width, Viewport.Height), std::make_pair(Width, Height));
    EXPECT_EQ(
        std::make_pair(Capture.Width, Capture.Height),
        std::make_pair(Screen["CaptureResolutionX"].get<int>(), Screen["CaptureResolutionY"].get<int>()));
    ASSERT_EQ(Png.Channels, 3);
    ASSERT_EQ(Png.Pixels.size(), size_t(Width) * Height * 3);

    // The PNG is the EXR's colour in sRGB; the viewport shows the output as it is.
    int Mismatched = 0;
    for (size_t P = 0; P < size_t(Width) * Height; ++P)
        for (int C = 0; C < 3; ++C)
            if (std::abs(int(Png.Pixels[P * 3 + C]) - int(LinearToSrgb8(Exr.Rgba[P * 4 + C]))) > 1)
                ++Mismatched;
    EXPECT_EQ(Mismatched, 0);
    EXPECT_EQ(Viewport.Pixels, Png.Pixels);

    // Seen from the eye, the front wall spans yaw and pitch of about +-37 to +-45 degrees: 4 x 4 sky cells.
    // Covered pixels hold the cells' colours; only those on a cell border are mixed by the bilinear lookup.
    int Covered = 0, OnCell = 0;
    std::set<std::pair<int, int>> Cells;
    for (size_t P = 0; P < size_t(Width) * Height; ++P)
    {
        const float* Pixel = &Exr.Rgba[P * 4];
        if (Pixel[0] == 0.0f && Pixel[1] == 1.0f && Pixel[2] == 0.0f)
            continue; // the output target's clear colour: no screen there
        ++Covered;
        const auto Cell = SkyCellOf(Pixel);
        if (Cell.first >= 0)
        {
            ++OnCell;
            Cells.insert(Cell);
        }
    }
    EXPECT_GT(Covered, Width * Height / 2);
    EXPECT_GT(OnCell, Covered * 9 / 10);
    for (const auto& [I, J] : Cells)
    {
        EXPECT_TRUE(I >= 4 && I <= 7 && J >= 1 && J <= 4) << "cell " << I << ", " << J;
    }
    EXPECT_GE(Cells.size(), 12u);
}

// Each mistake: its message on standard error, a failing exit, nothing in the output folder (not even the
// folder). The last case fails while the pictures are put in place: the ones already renamed go again.
TEST_F(RenderCommandTest, BadInputFailsWithItsMessageAndWritesNothing)
{
    const FRun Import = Dir.Run({"--project", "project", "import", TALMERO_SAMPLE_PACKAGE});
    ASSERT_EQ(Import.ExitCode, 0) << Import;
    Dir.Write("malformed.json", R"({"actors": [{"name": "A", "colour": [1, 0, 0]}]})");
    Dir.Write("broken.vrz", "not a zip archive");

    struct FCase
    {
        std::vector<std::string> Args;
        const char* Message;
        bool bOutFolderMade = false;
    };
    const FCase Cases[] = {
        {{"NoSuchSet"}, "data set \"NoSuchSet\" not found"},
        {{"./no/such/folder"}, "data set folder ./no/such/folder not found"},
        {{"--package", "broken.vrz"}, "could not install the package broken.vrz"},
        {{"SampleCave", "--level", "malformed.json"}, "malformed.json"},
        {{"SampleCave", "--frobnicate", "1"}, "unknown option --frobnicate"},
        {{"SampleCave", "--preview-channel", "Depth"}, "unknown channel \"Depth\""},
        {{"SampleCave", "--preview-channel", "Cryptomatte"}, "unknown channel \"Cryptomatte\""},
        {{"SampleCave", "--output", "5"}, "--output 5: data set \"SampleCave\" has 4 outputs"},
        {{"SampleCave", "--output", "3", "--frames", "1"}, "viewport.png", true},
    };
    for (const FCase& Case : Cases)
    {
        fs::remove_all(Dir / "out");
        if (Case.bOutFolderMade)
            fs::create_directories(Dir / "out/viewport.png"); // a folder where a picture should go
        std::vector<std::string> Args = Case.Args;
        Args.insert(Args.end(), {"--out", "out"});
        const FRun R = Render(Args);
        EXPECT_NE(R.ExitCode, 0) << R;
        EXPECT_NE(R.Err.find(Case.Message), std::string::npos) << "want \"" << Case.Message << "\"\n" << R;
        EXPECT_EQ(OutFiles(),
                  Case.bOutFolderMade ? std::vector<std::string>{"viewport.png"} : std::vector<std::string>{})
            << R;
        EXPECT_TRUE(fs::is_empty(Dir / "tmp")) << R;
    }
}
