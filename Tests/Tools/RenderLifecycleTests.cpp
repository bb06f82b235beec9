// "talmero render" through the camera's life cycle: the sample's picture is the one the command rendered
// before it drove a real camera component, the camera's settings persist in the project between runs under
// the level's instance ID, and a play world made from the level shows what the editor world shows.
#include "ImageFiles.h"
#include "ToolsTestSupport.h"

#include <algorithm>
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
        Dir.MakeProject();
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
    // Built again (the saved editor limit built it limited when it registered), as it was saved.
    EXPECT_NE(Second.Err.find("output 3 (perspective mode)"), std::string::npos) << Second;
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

namespace
{
// The saved record of the camera "SetCam" as a run of output 3 of the sample leaves it: output 3 shown in the
// panel as its menu entry (group "Walls", screen "Front wall"), the editor limit on as a new camera has it.
const std::string SetCamRecord =
    "(UserName=\"SampleCave\",IsActivated=True,VRProjectionMode=2,OutUVID=3,InUVID=38,ResolutionScale=1,"
    "CAVEOutputMode=1,CAVEOutputScreen=0,CAVERenderMode=0,HorizontalAngle=0,VerticalAngle=0,"
    "CaptureResolution=2048,HorizontalFOV=360,VerticalFOV=180,CameraPosition=(X=0,Y=0,Z=150),CameraFOV=90,"
    "IfResLim=True,TargetCaptureFPS=0,EdgeThickness=0.0010000000474974513,bShowEdges=True,"
    "EdgeColor=(R=0,G=1,B=1,A=0.5),ExposureValue=1,bEnableTonemapping=True,PostProcessOverrideMask="
    "2147598739,"
    "AccumulationSampleCount=1,bAutoDepthRange=True,DepthNearMeters=0.10000000149011612,DepthFarMeters=100,"
    "bDepthRangeInitialized=False,LastAccessTime=639327470942286521,CreationTime=639327470942177402)";

// Record with each "Field=value" of Changes put in place of the field's value.
std::string WithFields(std::string Record, const std::vector<std::string>& Changes)
{
    for (const std::string& Change : Changes)
    {
        const std::string Key = Change.substr(0, Change.find('=') + 1);
        std::size_t At = std::string::npos;
        for (const char Before : {'(', ','})
            if (const std::size_t Found = Record.find(Before + Key); Found != std::string::npos)
                At = Found + 1;
        if (At == std::string::npos)
        {
            ADD_FAILURE() << "no field " << Key;
            continue;
        }
        Record.replace(At, Record.find_first_of(",)", At) - At, Change);
    }
    return Record;
}

// The settings file without the access times, which every load of a camera's record renews, and without
// its closing blank lines.
std::string WithoutAccessTimes(std::string Settings)
{
    Settings.erase(Settings.find_last_not_of('\n') + 1);
    const std::string Key = "LastAccessTime=";
    for (std::size_t At = Settings.find(Key); At != std::string::npos; At = Settings.find(Key, At + 1))
        Settings.erase(At + Key.size(), Settings.find_first_of(",)", At) - At - Key.size());
    return Settings;
}
} // namespace

// Each command with the camera's record saved before it: its exit status, messages, pictures, and the
// project's settings file afterwards, which holds exactly what the user changed. A failing run changes
// nothing saved; a run without options changes nothing saved (the editor limit and the projection mode it
// switches are for the run only); the output's menu entry is saved with the output; a data-set folder's
// camera is saved in the project named; the panel speaks as "talmero panel" and shows a change once it is
// applied.
TEST_F(RenderLifecycleTest, TheSavedSettingsChangeOnlyWhenTheUserChangesThem)
{
    Dir.Write("room.json", R"({"camera": {"location": [0, 0, 150], "instance_id": "SetCam"}})");
    fs::copy(Dir / "project/Plugins/TALMERO/Content/Datas" / DataSet, Dir / "folder-set");
    const fs::path SettingsFile = Dir / "project/Config/DefaultTalmero.ini";
    struct FCase
    {
        const char* What;
        std::vector<std::string> Args; // "--level room.json --frames 1 --out out" is added
        std::vector<std::string> Before;
        int Exit;
        std::vector<std::string> Messages;
        std::vector<std::string> Absent;
        std::vector<std::string> Saved{}; // the fields that change; none: the file as before
    };
    const std::string Panel = "talmero panel: ";
    const std::vector<FCase> Cases = {
        {"render without options", {"render", DataSet}, {}, 0, {"output 3 (640x480"}, {}},
        {"render without options, projection mode 1 saved",
         {"render", DataSet},
         {"VRProjectionMode=1"},
         0,
         {"output 3 (640x480"},
         {}},
        {"render without options, projection mode 0 saved",
         {"render", DataSet},
         {"VRProjectionMode=0"},
         0,
         {"output 3 (640x480"},
         {}},
        {"panel without changes", {"panel", DataSet}, {}, 0, {Panel + "4 pictures"}, {"talmero render:"}},
        {"a refused row after a change",
         {"panel", DataSet, "--set", "Accumulation=5", "--set", "Nope=1"},
         {},
         2,
         {Panel + "--set Nope=1: no row \"Nope\""},
         {"Accumulation | "}},
        {"a refused row after a mode",
         {"panel", DataSet, "--mode", "perspective", "--set", "Nope=1"},
         {},
         2,
         {"no row"},
         {}},
        {"a row hidden until after the change before it was applied",
         {"panel", DataSet, "--set", "Accumulation=5", "--set", "Show Edges=on"},
         {},
         2,
         {"row \"Show Edges\" is hidden"},
         {}},
        {"a folder the pictures cannot go to",
         {"panel", DataSet, "--set", "Accumulation=5", "--out", "/proc/1/x"},
         {},
         1,
         {"--out: cannot create /proc/1/x"},
         {"Accumulation | "}},
        {"a change shown once applied, the hint of a pending one gone",
         {"panel", DataSet, "--set", "Resolution Scale=0.5"},
         {},
         0,
         {Panel + "Resolution Scale | 分辨率缩放值 | spin 0.5", Panel + "4 pictures"},
         {"⏳", "talmero render:"},
         {"ResolutionScale=0.5"}},
        {"the editor limit the user switches off stays off, though the run had it off already",
         {"panel", DataSet, "--set", "Resolution Limit=off"},
         {},
         0,
         {Panel + "4 pictures"},
         {},
         {"IfResLim=False"}},
        {"--output saves the output's menu entry with it",
         {"render", DataSet, "--output", "2"},
         {},
         0,
         {"output 2 (503x400"},
         {},
         {"OutUVID=2", "CAVEOutputMode=2", "CAVEOutputScreen=0"}},
        {"... and a later panel shows that entry and renders that output",
         {"panel", DataSet},
         {"OutUVID=2", "CAVEOutputMode=2", "CAVEOutputScreen=0"},
         0,
         {"Output Mode | \"折幕输出模式\" | combo \"弧形屏 Curved\"",
          "Output Screen | \"折幕输出屏幕\" | combo \"Curved screen\"", "output 2 (503x400"},
         {}},
        {"a data-set folder: the camera is saved in the project named",
         {"--project", "project", "render", "./folder-set", "--output", "2"},
         {},
         0,
         {"output 2 (503x400"},
         {"temporary project"},
         {"UserName=\"folder-set\"", "OutUVID=2", "CAVEOutputMode=2"}},
        {"no project: the panel says the settings go with the temporary one",
         {"panel", "--package", TALMERO_SAMPLE_PACKAGE},
         {},
         0,
         {Panel + "no project given: the camera's settings go with the temporary project"},
         {}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        fs::remove_all(Dir / "out");
        const std::string Before = WithFields(SetCamRecord, Case.Before);
        Dir.Write("project/Config/DefaultTalmero.ini",
                  "[/Script/TALMERO.TalmeroSettings]\nCameraConfigs=(\"SetCam\"," + Before + ")\n");
        const std::string FileBefore = ReadFileBytes(SettingsFile);
        std::vector<std::string> Args = Case.Args;
        if (Args[0] != "--project" && std::find(Args.begin(), Args.end(), "--package") == Args.end())
            Args.insert(Args.begin(), {"--project", "project"});
        Args.insert(Args.end(), {"--level", "room.json", "--frames", "1"});
        if (std::find(Args.begin(), Args.end(), "--out") == Args.end())
            Args.insert(Args.end(), {"--out", "out"});
        const FRun R = Dir.Run(Args);
        EXPECT_EQ(R.ExitCode, Case.Exit) << R;
        for (const std::string& Message : Case.Messages)
            EXPECT_TRUE(R.Err.find(Message) != std::string::npos || R.Out.find(Message) != std::string::npos)
                << "want \"" << Message << "\"\n"
                << R;
        for (const std::string& Message : Case.Absent)
            EXPECT_EQ(R.Err.find(Message), std::string::npos) << "not \"" << Message << "\"\n" << R;
        EXPECT_EQ(fs::exists(Dir / "out/output.png"), Case.Exit == 0) << R;
        if (Case.Exit != 0)
        {
            EXPECT_FALSE(fs::exists(Dir / "out")) << R;
        }
        const std::string Want = Case.Saved.empty()
                                     ? FileBefore
                                     : "[/Script/TALMERO.TalmeroSettings]\nCameraConfigs=(\"SetCam\"," +
                                           WithFields(Before, Case.Saved) + ")\n";
        EXPECT_EQ(WithoutAccessTimes(ReadFileBytes(SettingsFile)), WithoutAccessTimes(Want)) << R;
        EXPECT_TRUE(fs::is_empty(Dir / "tmp")) << R;
    }
}
