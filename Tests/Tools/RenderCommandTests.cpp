// "talmero render" run as a user runs it, in a fresh project: the pictures it writes decode, have the sizes
// the data set gives and show the sky through the screens; bad input fails with its message and leaves
// nothing.
#include "ImageFiles.h"
#include "ToolsTestSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>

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
    void SetUp() override { Dir.MakeProject(); }

    FRun Render(std::vector<std::string> Args) const
    {
        Args.insert(Args.begin(), {"--project", "project", "render"});
        return Dir.Run(Args);
    }

    // Files under the scratch folder's "out", as sorted relative names; empty when it does not exist.
    std::vector<std::string> OutFiles() const { return Dir.FileNames("out"); }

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

// --verbose, before or after the command name, echoes the log to standard error as it is written and leaves
// standard output as it is (inspect's JSON included); without it the log stays off standard error.
TEST_F(RenderCommandTest, VerboseEchoesTheLogOnStandardErrorOnly)
{
    // The data set's load always logs reading its description.
    const std::string LoadLine = "LogTemp: Log: Read INI config: ";
    struct FCase
    {
        std::vector<std::string> Args;
        size_t VerboseAt;   // where --verbose goes among Args
        bool bLoadsDataSet; // whether the command loads the data set
    };
    const FCase Cases[] = {
        // An import loads the set it installs, to check it.
        {{"--project", "project", "import", TALMERO_SAMPLE_PACKAGE}, 3, true},
        {{"--project", "project", "inspect", "SampleCave"}, 0, true},
        // One screen (output 3) keeps the renders small.
        {{"--project", "project", "render", "SampleCave", "--output", "3", "--frames", "1", "--out", "out"},
         4,
         true},
        {{"--project", "project", "panel", "SampleCave", "--output", "3", "--frames", "1", "--out", "out"},
         10,
         true},
    };
    for (const FCase& Case : Cases)
    {
        std::vector<std::string> Verbose = Case.Args;
        Verbose.insert(Verbose.begin() + std::ptrdiff_t(Case.VerboseAt), "--verbose");
        SCOPED_TRACE(Case.Args[2]);
        const FRun Plain = Dir.Run(Case.Args);
        const FRun Echoed = Dir.Run(Verbose);
        ASSERT_EQ(Plain.ExitCode, 0) << Plain;
        ASSERT_EQ(Echoed.ExitCode, 0) << Echoed;
        EXPECT_EQ(Plain.Err.find(LoadLine), std::string::npos) << Plain;
        // The project carries no shaders of its own; the program's are used, which is no error.
        EXPECT_EQ(Echoed.Err.find("未找到插件着色器目录"), std::string::npos) << Echoed;
        EXPECT_EQ(Echoed.Err.find(LoadLine) != std::string::npos, Case.bLoadsDataSet) << Echoed;
        EXPECT_EQ(Echoed.Out, Plain.Out);
        if (Case.Args[2] == "inspect")
        {
            EXPECT_TRUE(nlohmann::json::accept(Echoed.Out)) << Echoed;
            EXPECT_FALSE(nlohmann::json::parse(Echoed.Out)["InputConfigs"].empty());
        }
    }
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

namespace
{
// The distinct RGB colours of an 8-bit picture, but those in Skip.
using FColour = std::array<std::uint8_t, 3>;
std::set<FColour> ColoursOf(const FPng8& Png, const std::set<FColour>& Skip = {})
{
    std::set<std::array<std::uint8_t, 3>> Colours;
    for (size_t P = 0; P + 2 < Png.Pixels.size(); P += size_t(Png.Channels))
    {
        const std::array<std::uint8_t, 3> C{Png.Pixels[P], Png.Pixels[P + 1], Png.Pixels[P + 2]};
        if (!Skip.count(C))
            Colours.insert(C);
    }
    return Colours;
}

FPng8 ReadPicture(const fs::path& File)
{
    FPng8 Png;
    std::string Error;
    EXPECT_TRUE(ReadPng(File, Png, Error)) << Error;
    return Png;
}
} // namespace

// Commands whose pictures would not be what was asked: each gives its exit status and message, renders
// nothing when the mistake can be seen first, and leaves the output folder with one run's pictures at most.
TEST_F(RenderCommandTest, CommandsThatCannotGiveTheAskedPicturesSayWhy)
{
    ASSERT_EQ(Dir.Run({"--project", "project", "import", TALMERO_SAMPLE_PACKAGE}).ExitCode, 0);
    const fs::path Installed = Dir / "project/Plugins/TALMERO/Content/Datas/SampleCave";
    // Copies of the data set with one mesh file damaged.
    const auto Damaged = [&](const std::string& Name, const char* File, std::string Bytes)
    {
        fs::copy(Installed, Dir / Name);
        if (Bytes == "truncated")
            fs::resize_file(Dir / Name / File, 40);
        else
            Dir.Write(Name + "/" + File, Bytes);
    };
    Damaged("truncated-3d", "3D_data.bin", "truncated");
    Damaged("empty-3d", "3D_data.bin", "");
    std::string Random(26000, '\0');
    unsigned Seed = 12345;
    for (char& C : Random)
        C = char((Seed = Seed * 1103515245u + 12345u) >> 16);
    Damaged("random-3d", "3D_data.bin", Random);
    Damaged("empty-uv", "uv_data.bin", "");
    // Ends inside the first screen's records: screen 1 keeps part of its mesh, the others have none.
    Damaged("short-uv", "uv_data.bin", "");
    {
        std::error_code Ec;
        fs::copy_file(Installed / "uv_data.bin", Dir / "short-uv/uv_data.bin",
                      fs::copy_options::overwrite_existing, Ec);
        fs::resize_file(Dir / "short-uv/uv_data.bin", 3000, Ec);
        ASSERT_FALSE(Ec) << Ec.message();
    }
    fs::copy(Installed, Dir / "no-outputs");
    {
        std::string Ini = ReadFileBytes(Installed / "info_data.ini");
        const size_t At = Ini.find("ScrGrpSet=");
        ASSERT_NE(At, std::string::npos);
        Ini.replace(At, Ini.find('\n', At) - At, "ScrGrpSet={{{{");
        Dir.Write("no-outputs/info_data.ini", Ini);
    }
    fs::create_directories(Dir / "no-files");
    Dir.Write("broken.vrz", "not a zip archive");
    Dir.Write("a-file", "");

    std::vector<std::uint8_t> EdgesOn;
    const std::vector<std::string> OneRun = {"capture-1.png", "output.exr", "output.png", "viewport.png"};
    struct FCase
    {
        const char* What;
        std::vector<std::string> Args; // "--out out" is added when no --out is given
        int Exit;
        std::vector<std::string> Messages;
        bool bRefusedUpFront;               // before the data set is loaded
        std::vector<std::string> OutFiles;  // the folder "out" afterwards
        std::vector<std::string> Earlier{}; // files in "out" before the run
        std::function<void(const FRun&)> Check{};
    };
    const std::string Geometry = "output 3: no active screen has geometry";
    const std::vector<FCase> Cases = {
        {"truncated 3D mesh file", {"./truncated-3d", "--output", "3"}, 1, {Geometry}, false, {}},
        {"empty 3D mesh file", {"./empty-3d", "--output", "3"}, 1, {Geometry}, false, {}},
        {"random 3D mesh file", {"./random-3d", "--output", "3"}, 1, {Geometry}, false, {}},
        {"empty UV mesh file", {"./empty-uv", "--output", "3"}, 1, {Geometry}, false, {}},
        {"a UV mesh file that ends early: the pictures are written, the screens left empty are named",
         {"./short-uv", "--output", "1", "--frames", "1"},
         0,
         {"warning: screen 2 has no geometry", "warning: screen 5 has no geometry", "8 pictures"},
         false,
         {"capture-1.png", "capture-2.png", "capture-3.png", "capture-4.png", "capture-5.png", "output.exr",
          "output.png", "viewport.png"},
         {},
         [](const FRun& R) { EXPECT_EQ(R.Err.find("warning: screen 1 "), std::string::npos) << R; }},
        {"a data-set folder named without a path: looked up in the project, with a hint",
         {"truncated-3d"},
         1,
         {"data set \"truncated-3d\" not found in ", "give it as ./truncated-3d"},
         true,
         {}},
        {"a data set whose outputs cannot be read: its fault, not the command line's",
         {"./no-outputs"},
         1,
         {"data set \"no-outputs\" describes no output"},
         false,
         {}},
        {"a data set that does not load: the command's reason, then the dialog's",
         {"./no-files"},
         1,
         {"talmero render: data set \"no-files\" could not be loaded: ", "info_data.ini"},
         false,
         {}},
        {"a refused package: the importer's reason",
         {"--package", "broken.vrz"},
         1,
         {"could not install the package broken.vrz: ", "refused: it is not a zip archive"},
         false,
         {}},
        {"a preview scene-capture components cannot draw",
         {"SampleCave", "--preview-channel", "ObjectID", "--capture-type", "1"},
         2,
         {"--preview-channel ObjectID needs --capture-type 0"},
         true,
         {}},
        {"an option's value missing before the next option",
         {"SampleCave", "--level", "--out", "out"},
         2,
         {"--level: missing value"},
         true,
         {}},
        {"--out through a file",
         {"SampleCave", "--out", "a-file/out"},
         1,
         {"--out: cannot create a-file/out"},
         true,
         {}},
        {"--out not writable",
         {"SampleCave", "--out", "/proc/1"},
         1,
         {"--out: cannot write to /proc/1"},
         true,
         {}},
        {"perspective options in flatten mode warn; an earlier run's pictures go, other files stay",
         {"SampleCave", "--output", "3", "--yaw", "10", "--fov", "90", "--edges", "off", "--tonemap", "off",
          "--frames", "1"},
         0,
         {"warning: --yaw has no effect in flatten mode", "warning: --fov has no effect in flatten mode",
          "warning: --edges has no effect in flatten mode", "4 pictures"},
         false,
         {"capture-1.png", "capture-6.png.bak", "notes.txt", "output.exr", "output.png", "viewport.png"},
         {"capture-6.png", "capture-6.png.bak", ".capture-2.png.tmp77", "notes.txt", "output.exr"}},
        {"the screens' outlines drawn over a perspective output",
         {"SampleCave", "--output", "3", "--mode", "perspective", "--edges", "on", "--tonemap", "off",
          "--frames", "1"},
         0,
         {"4 pictures"},
         false,
         OneRun,
         {},
         [&](const FRun&) { EdgesOn = ReadPicture(Dir / "out/output.png").Pixels; }},
        {"... and left out",
         {"SampleCave", "--output", "3", "--mode", "perspective", "--edges", "off", "--tonemap", "off",
          "--frames", "1"},
         0,
         {"4 pictures"},
         false,
         OneRun,
         {},
         [&](const FRun&)
         {
             const FPng8 Off = ReadPicture(Dir / "out/output.png");
             ASSERT_EQ(EdgesOn.size(), Off.Pixels.size());
             EXPECT_NE(EdgesOn, Off.Pixels);
             // The outlines are lines of one colour that the picture without them does not hold.
             std::set<std::array<std::uint8_t, 3>> Outline;
             for (size_t P = 0; P + 2 < Off.Pixels.size(); P += 3)
                 if (!std::equal(&Off.Pixels[P], &Off.Pixels[P] + 3, &EdgesOn[P]))
                     Outline.insert({EdgesOn[P], EdgesOn[P + 1], EdgesOn[P + 2]});
             ASSERT_EQ(Outline.size(), 1u);
             EXPECT_FALSE(ColoursOf(Off).count(*Outline.begin()));
         }},
        {"an ObjectID preview: the captures hold the IDs the output shows",
         {"SampleCave", "--output", "3", "--level", TALMERO_SAMPLE_LEVEL, "--preview-channel", "ObjectID",
          "--frames", "1"},
         0,
         {"4 pictures"},
         false,
         OneRun,
         {},
         [&](const FRun&)
         {
             // The output samples the captures' IDs without blending, so each colour it shows (but its clear
             // colour, where no screen is) is in a capture.
             const auto Output = ColoursOf(ReadPicture(Dir / "out/output.png"), {FColour{0, 255, 0}});
             const auto Capture = ColoursOf(ReadPicture(Dir / "out/capture-1.png"));
             EXPECT_GT(Output.size(), 2u);
             std::string Missing;
             for (const auto& C : Output)
                 if (!Capture.count(C))
                     Missing += " (" + std::to_string(C[0]) + "," + std::to_string(C[1]) + "," +
                                std::to_string(C[2]) + ")";
             EXPECT_EQ(Missing, "") << "of " << Output.size() << " colours";
         }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        fs::remove_all(Dir / "out");
        for (const std::string& Name : Case.Earlier)
            Dir.Write("out/" + Name, "earlier");
        std::vector<std::string> Args = Case.Args;
        if (std::find(Args.begin(), Args.end(), "--out") == Args.end())
            Args.insert(Args.end(), {"--out", "out"});
        const FRun R = Render(Args);
        EXPECT_EQ(R.ExitCode, Case.Exit) << R;
        for (const std::string& Message : Case.Messages)
            EXPECT_NE(R.Err.find(Message), std::string::npos) << "want \"" << Message << "\"\n" << R;
        if (Case.Exit != 0)
        {
            EXPECT_EQ(R.Err.find("frame 1"), std::string::npos) << R;
        }
        if (Case.bRefusedUpFront)
        {
            EXPECT_EQ(R.Err.find("loading data set"), std::string::npos) << "work done before the refusal\n"
                                                                         << R;
        }
        EXPECT_EQ(Dir.FileNames("out"), Case.OutFiles) << R;
        if (Case.Check)
            Case.Check(R);
        EXPECT_TRUE(fs::is_empty(Dir / "tmp")) << R;
    }
}

// Three runs of different outputs started together into one folder: the folder is locked for each run in
// turn (the later ones wait and say so), all succeed, and the folder ends holding the pictures of one run,
// its output picture of that run's size.
TEST_F(RenderCommandTest, ConcurrentRunsIntoOneFolderTakeTurnsAndLeaveOneRunsPictures)
{
    struct FRunOf
    {
        const char* Output;
        std::vector<std::string> Captures;
        int Width;
    };
    // Outputs of the sample: 3 is screen 1 (640 wide), 2 is screen 6 (503), 1 is screens 1 to 5 (2560).
    const FRunOf Runs[] = {
        {"3", {"capture-1.png"}, 640},
        {"2", {"capture-6.png"}, 503},
        {"1", {"capture-1.png", "capture-2.png", "capture-3.png", "capture-4.png", "capture-5.png"}, 2560}};
    const fs::path Out = Dir / "shared-out";
    // Each run in its own scratch folder (a temporary project from the package), all into one --out.
    std::vector<std::unique_ptr<FScratch>> Scratches;
    for (size_t I = 0; I < std::size(Runs); ++I)
        Scratches.push_back(std::make_unique<FScratch>());
    std::vector<FRun> Results(std::size(Runs));
    std::vector<std::thread> Threads;
    for (size_t I = 0; I < std::size(Runs); ++I)
    {
        Threads.emplace_back(
            [&, I]
            {
                Results[I] = Scratches[I]->Run({"render", "--package", TALMERO_SAMPLE_PACKAGE, "--output",
                                                Runs[I].Output, "--frames", "1", "--out", Out.string()});
            });
    }
    for (std::thread& T : Threads)
        T.join();

    int Waited = 0;
    for (const FRun& R : Results)
    {
        EXPECT_EQ(R.ExitCode, 0) << R;
        Waited += R.Err.find("waiting for another run writing to") != std::string::npos;
    }
    EXPECT_GE(Waited, 1);

    std::vector<std::string> Listed;
    for (const auto& E : fs::directory_iterator(Out))
        Listed.push_back(E.path().filename().string());
    std::sort(Listed.begin(), Listed.end());
    const FRunOf* Kept = nullptr;
    for (const FRunOf& Run : Runs)
    {
        std::vector<std::string> Pictures = Run.Captures;
        Pictures.insert(Pictures.end(), {"output.exr", "output.png", "viewport.png"});
        std::sort(Pictures.begin(), Pictures.end());
        if (Pictures == Listed)
            Kept = &Run;
    }
    ASSERT_NE(Kept, nullptr) << ::testing::PrintToString(Listed);
    EXPECT_EQ(ReadPicture(Out / "output.png").Width, Kept->Width);
}

// Ctrl-C or a termination request during the frames: the run stops at the next frame with status 130 and
// its message, and leaves nothing behind: no temporary project, no output folder it made, no pictures.
TEST_F(RenderCommandTest, AnInterruptedRunStopsAndLeavesNothingBehind)
{
    for (const int Signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(Signal));
        bool bSent = false;
        const FRun R = Dir.Run({"render", "--package", TALMERO_SAMPLE_PACKAGE, "--output", "3", "--frames",
                                "1000", "--out", "out"},
                               nullptr,
                               [&](pid_t Pid, const fs::path& Err)
                               {
                                   // Waits for the frames to be under way; a run that ends before (it must
                                   // not) is waited for.
                                   for (int Try = 0; Try < 6000 && !bSent; ++Try)
                                   {
                                       if (ReadFileBytes(Err).find("frame 2 of") != std::string::npos)
                                           bSent = ::kill(Pid, Signal) == 0;
                                       else if (::waitpid(Pid, nullptr, WNOHANG) != 0)
                                           return;
                                       else
                                           std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                   }
                               });
        ASSERT_TRUE(bSent) << R;
        EXPECT_EQ(R.ExitCode, 130) << R;
        EXPECT_NE(R.Err.find("talmero render: interrupted; nothing was written"), std::string::npos) << R;
        EXPECT_TRUE(fs::is_empty(Dir / "tmp")) << R;
        EXPECT_FALSE(fs::exists(Dir / "out")) << R;
    }
}
