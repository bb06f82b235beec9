// "talmero render" through the camera's life cycle: the sample's picture is the one the command rendered
// before it drove a real camera component, the camera's settings persist in the project between runs under
// the level's instance ID, and a play world made from the level shows what the editor world shows.
#include "ImageFiles.h"
#include "ToolsTestSupport.h"

#include <cstdint>

using namespace talmero::cli;
using talmero::toolstest::FRun;
using talmero::toolstest::FScratch;
namespace fs = std::filesystem;

namespace
{
class RenderLifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(Dir / "project/Plugins/TALMERO");
        fs::copy_file(fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "TALMERO.uplugin",
                      Dir / "project/Plugins/TALMERO/TALMERO.uplugin");
        const FRun Import = Dir.Run({"--project", "project", "import", TALMERO_SAMPLE_PACKAGE});
        ASSERT_EQ(Import.ExitCode, 0) << Import;
        DataSet = Import.Out.substr(0, Import.Out.find_last_not_of("\r\n") + 1);
    }

    FRun Render(std::vector<std::string> Args) const
    {
        Args.insert(Args.begin(), {"--project", "project", "render", DataSet});
        return Dir.Run(Args);
    }

    FPng8 ReadOutput(const std::string& Folder) const
    {
        FPng8 Png;
        std::string Error;
        EXPECT_TRUE(ReadPng(Dir / Folder / "output.png", Png, Error)) << Error;
        return Png;
    }

    // The project's saved settings from Camera's record on; empty when it has none.
    std::string SavedSettingsOf(const std::string& Camera) const
    {
        const std::string Settings = ReadFileBytes(Dir / "project/Config/DefaultTalmero.ini");
        const std::size_t Entry = Settings.find("\"" + Camera + "\"");
        return Entry == std::string::npos ? std::string() : Settings.substr(Entry);
    }

    FScratch Dir;
    std::string DataSet;
};

std::uint64_t PixelChecksum(const FPng8& Png)
{
    // FNV-1a over the decoded channels, row by row.
    std::uint64_t Hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t Byte : Png.Pixels)
    {
        Hash ^= Byte;
        Hash *= 0x100000001b3ull;
    }
    return Hash;
}
} // namespace

// The sample room through output 1 of the sample, as Tools/run-sample.sh renders it. The checksum of the
// decoded pixels was taken from the picture the command wrote before it placed a real camera actor (its own
// camera class, a game world, no settling): the life cycle must not change a pixel.
TEST_F(RenderLifecycleTest, TheSampleShowsThePixelsItShowedBeforeTheLifeCycle)
{
    const FRun R =
        Render({"--level", TALMERO_SAMPLE_LEVEL, "--output", "1", "--frames", "2", "--out", "out"});
    ASSERT_EQ(R.ExitCode, 0) << R;
    EXPECT_NE(R.Err.find("the camera settled in 10 ticks"), std::string::npos) << R;
    const FPng8 Png = ReadOutput("out");
    ASSERT_EQ(Png.Width, 2560);
    ASSERT_EQ(Png.Height, 1120);
    ASSERT_EQ(Png.Channels, 3);
    EXPECT_EQ(PixelChecksum(Png), 0x01189c2bff78d7f7ull);
}

// A level whose camera carries an instance ID: the first run finds no saved settings and saves the ones it
// was given; a later run (in a play world made from the level) restores them, so without the option it
// renders the same picture.
TEST_F(RenderLifecycleTest, TheCamerasSettingsPersistUnderTheLevelsInstanceID)
{
    Dir.Write("room.json", R"({"package": "/Game/Levels/Tiny",
        "camera": {"location": [0, 0, 150], "instance_id": "RoomCam"},
        "actors": [{"name": "Box", "location": [300, 0, 150], "extent": [40, 40, 40], "color": [0.8, 0.2, 0.1]}]})");
    const FRun First = Render(
        {"--level", "room.json", "--output", "3", "--exposure", "2.5", "--frames", "1", "--out", "first"});
    ASSERT_EQ(First.ExitCode, 0) << First;
    EXPECT_NE(First.Err.find("camera RoomCam: a new camera"), std::string::npos) << First;
    const std::string Saved = SavedSettingsOf("RoomCam");
    ASSERT_FALSE(Saved.empty()) << ReadFileBytes(Dir / "project/Config/DefaultTalmero.ini");
    EXPECT_NE(Saved.find("ExposureValue=2.5"), std::string::npos) << Saved;
    EXPECT_NE(Saved.find("OutUVID=3"), std::string::npos) << Saved;

    const FRun Second =
        Render({"--level", "room.json", "--output", "3", "--play", "--frames", "1", "--out", "second"});
    ASSERT_EQ(Second.ExitCode, 0) << Second;
    EXPECT_NE(Second.Err.find("camera RoomCam: its saved settings are restored"), std::string::npos)
        << Second;
    EXPECT_NE(Second.Err.find("starting play"), std::string::npos) << Second;
    const FPng8 A = ReadOutput("first");
    const FPng8 B = ReadOutput("second");
    ASSERT_EQ(A.Width, B.Width);
    ASSERT_EQ(A.Height, B.Height);
    EXPECT_TRUE(A.Pixels == B.Pixels) << "the play world or the restored exposure shows another picture";

    // A camera without a saved ID is new on every run.
    Dir.Write("unsaved.json", R"({"camera": {"instance_id": "0"}})");
    const FRun Third =
        Render({"--level", "unsaved.json", "--output", "3", "--frames", "1", "--out", "third"});
    ASSERT_EQ(Third.ExitCode, 0) << Third;
    EXPECT_NE(Third.Err.find(": a new camera"), std::string::npos) << Third;
    EXPECT_EQ(Third.Err.find("camera 0:"), std::string::npos) << Third;
}

// A later run changes only what it is given: without --mode, --output or --accumulation the camera keeps its
// saved values (and renders what it rendered), and a new turn of a perspective camera rebuilds its mapping.
TEST_F(RenderLifecycleTest, ALaterRunKeepsTheSavedSettingsItIsNotGiven)
{
    Dir.Write("room.json", R"({"camera": {"location": [0, 0, 150], "instance_id": "KeepCam"},
        "actors": [{"name": "Box", "location": [300, 0, 150], "extent": [40, 40, 40], "color": [0.8, 0.2, 0.1]}]})");
    const auto Saved = [this] { return SavedSettingsOf("KeepCam"); };
    const FRun First = Render({"--level", "room.json", "--mode", "perspective", "--output", "3",
                               "--accumulation", "2", "--yaw", "20", "--frames", "1", "--out", "first"});
    ASSERT_EQ(First.ExitCode, 0) << First;
    for (const char* Field :
         {"CAVERenderMode=1,", "OutUVID=3,", "AccumulationSampleCount=2,", "HorizontalAngle=20,"})
        ASSERT_NE(Saved().find(Field), std::string::npos) << Field << "\n" << Saved();

    const FRun Second = Render({"--level", "room.json", "--frames", "1", "--out", "second"});
    ASSERT_EQ(Second.ExitCode, 0) << Second;
    EXPECT_NE(Second.Err.find("output 3 (perspective mode) restored from the camera's saved settings"),
              std::string::npos)
        << Second;
    for (const char* Field :
         {"CAVERenderMode=1,", "OutUVID=3,", "AccumulationSampleCount=2,", "HorizontalAngle=20,"})
        EXPECT_NE(Saved().find(Field), std::string::npos) << Field << "\n" << Saved();
    const FPng8 A = ReadOutput("first");
    const FPng8 B = ReadOutput("second");
    EXPECT_TRUE(A.Width == B.Width && A.Height == B.Height && A.Pixels == B.Pixels)
        << "the restored camera shows another picture";

    // A turn the saved mapping was not built for.
    const FRun Turned = Render({"--level", "room.json", "--yaw", "-40", "--frames", "1", "--out", "turned"});
    ASSERT_EQ(Turned.ExitCode, 0) << Turned;
    EXPECT_NE(Turned.Err.find("building output 3 (perspective mode)"), std::string::npos) << Turned;
    EXPECT_EQ(Turned.Err.find("could not be computed"), std::string::npos) << Turned;
    EXPECT_NE(Saved().find("HorizontalAngle=-40,"), std::string::npos) << Saved();
    const FPng8 C = ReadOutput("turned");
    EXPECT_FALSE(B.Width == C.Width && B.Height == C.Height && B.Pixels == C.Pixels)
        << "the picture did not turn";
}

// Play starts as in a running editor, after the editor world's frame: a new camera's first run with --play
// renders the output it was given, in the play world, and has saved its options.
TEST_F(RenderLifecycleTest, PlayStartsAfterAnEditorFrameWithTheOptionsApplied)
{
    Dir.Write("room.json", R"({"camera": {"location": [0, 0, 150], "instance_id": "PlayCam"}})");
    const FRun R = Render({"--level", "room.json", "--output", "3", "--exposure", "2.5", "--play", "--frames",
                           "1", "--out", "out"});
    ASSERT_EQ(R.ExitCode, 0) << R;
    EXPECT_NE(R.Err.find("a new camera"), std::string::npos) << R;
    EXPECT_NE(R.Err.find("starting play"), std::string::npos) << R;
    EXPECT_NE(R.Err.find("output 3 (640x480, flatten mode, 1 screen)"), std::string::npos) << R;
    const std::string Saved = SavedSettingsOf("PlayCam");
    ASSERT_FALSE(Saved.empty()) << ReadFileBytes(Dir / "project/Config/DefaultTalmero.ini");
    EXPECT_NE(Saved.find("ExposureValue=2.5"), std::string::npos) << Saved;
    EXPECT_NE(Saved.find("OutUVID=3"), std::string::npos) << Saved;
}
