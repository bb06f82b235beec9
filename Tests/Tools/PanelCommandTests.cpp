// "talmero panel" run as a user runs it: the panel printed, changes refused with their message and nothing
// written, commands read from a terminal, pictures written like "talmero render".
#include "DataSetGen.h"
#include "ToolsTestSupport.h"

#include <algorithm>
#include <functional>
#include <optional>

using talmero::toolstest::FRun;
using talmero::toolstest::FScratch;
namespace fs = std::filesystem;

namespace
{
class PanelCommandTest : public ::testing::Test
{
protected:
    void SetUp() override { Dir.MakeProject(); }
    FRun Panel(std::vector<std::string> Args, const std::string* Stdin = nullptr) const
    {
        Args.insert(Args.begin(), {"--project", "project", "panel", "--package", TALMERO_SAMPLE_PACKAGE});
        return Dir.Run(Args, Stdin);
    }
    FScratch Dir;
};
} // namespace

TEST_F(PanelCommandTest, RefusedChangeWritesNothingAndGoodRunWritesThePictures)
{
    const FRun Refused = Panel({"--set", "Nope=1", "--out", "out"});
    EXPECT_EQ(Refused.ExitCode, 2) << Refused;
    EXPECT_NE(Refused.Err.find("--set Nope=1: no row \"Nope\""), std::string::npos) << Refused;
    EXPECT_FALSE(fs::exists(Dir / "out")) << Refused;
    EXPECT_TRUE(Refused.Out.empty()) << Refused;

    const FRun Good = Panel({"--frames", "1", "--out", "out"});
    ASSERT_EQ(Good.ExitCode, 0) << Good;
    EXPECT_TRUE(Good.Out.starts_with("Details of VRCameraComponent")) << Good;
    EXPECT_NE(Good.Out.find("Category Talmero Config \"Talmero 配置\" (priority 1)\n"), std::string::npos)
        << Good;
    EXPECT_TRUE(fs::exists(Dir / "out/output.png")) << Good;
}

TEST_F(PanelCommandTest, InteractiveSessionAnswersEachLine)
{
    const std::string Input = "show\nset Nope=1\nfly\nrender pics\nquit\nshow\n";
    const FRun R = Panel({"--interactive", "--frames", "1"}, &Input);
    // The session goes on after a mistake, and its status says there was one.
    ASSERT_EQ(R.ExitCode, 2) << R;
    EXPECT_NE(R.Err.find("no row \"Nope\""), std::string::npos) << R;
    EXPECT_NE(R.Err.find("unknown command \"fly\""), std::string::npos) << R;
    // The panel at the start and for "show"; nothing after "quit".
    size_t Prints = 0;
    for (size_t At = R.Out.find("Details of "); At != std::string::npos;
         At = R.Out.find("Details of ", At + 1))
        ++Prints;
    EXPECT_EQ(Prints, 2u) << R;
    EXPECT_TRUE(fs::exists(Dir / "pics/output.png")) << R;
}

// The import button answered with --choose: a package the importer refuses fails the run with the importer's
// reason and writes no picture (rendering the data set that was there before would pass it off as
// installed), leaving the installed set as it was; one it installs renders, and the summary names it.
TEST_F(PanelCommandTest, ImportButtonFailsTheRunWhenThePackageIsRefused)
{
    Dir.Write("broken.vrz", "not a zip archive");
    // A zip archive without the data set's files.
    Dir.Write("empty.vrz", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    auto Package = [&](const std::string& File, const std::string& UserName,
                       std::vector<std::pair<std::string, std::optional<std::string>>> Overrides)
    {
        talmero::gen::GenOptions Options;
        Options.UserName = UserName;
        Options.Density = 2;
        Options.KeyOverrides = std::move(Overrides);
        talmero::gen::WritePackage(talmero::gen::Generate(Options), Dir / File);
    };
    // Named like the set the run installed: they must not replace it.
    Package("too-new.vrz", "SampleCave", {{"KXVersion", "9.0"}});
    Package("no-groups.vrz", "SampleCave", {{"OutGrpSet", std::nullopt}});
    Package("other.vrz", "Other Cave", {});
    struct FCase
    {
        const char* Choose;
        int Exit;
        std::vector<std::string> Messages;
    };
    const FCase Cases[] = {
        {"missing.vrz", 2, {"--choose: missing.vrz is not a file"}},
        {"broken.vrz", 1, {"could not install the package broken.vrz: ", "it is not a zip archive"}},
        {"empty.vrz", 1, {"could not install the package empty.vrz: ", "it holds no 3D_data.bin"}},
        {"no-groups.vrz",
         1,
         {"could not install the package no-groups.vrz: ", "its info_data.ini has no OutGrpSet"}},
        {"too-new.vrz",
         1,
         {"could not install the package too-new.vrz: ", "你导入的数据版本过高，请更新KX插件！"}},
        {TALMERO_SAMPLE_PACKAGE, 0, {"1 frame"}},
        {"other.vrz", 0, {"pictures of data set Other Cave, output 1"}},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Choose);
        fs::remove_all(Dir / "out");
        const FRun R = Panel({"--press", "CAVE Button", "--choose", C.Choose, "--output", "3", "--frames",
                              "1", "--out", "out"});
        EXPECT_EQ(R.ExitCode, C.Exit) << R;
        for (const std::string& Message : C.Messages)
            EXPECT_NE(R.Err.find(Message), std::string::npos) << "want \"" << Message << "\"\n" << R;
        EXPECT_EQ(fs::exists(Dir / "out/output.png"), C.Exit == 0) << R;
        // The sample the run installed stays as it is, whatever the button was given.
        const fs::path Installed = Dir / "project/Plugins/TALMERO/Content/Datas/SampleCave/info_data.ini";
        if (C.Exit != 2)
        {
            const std::string Ini = ReadFileBytes(Installed);
            EXPECT_EQ(Ini.find("KXVersion=1.12"), Ini.find("KXVersion=")) << Ini;
            EXPECT_NE(Ini.find("OutGrpSet="), std::string::npos) << Ini;
        }
    }

    // At the terminal the session goes on, and the panel's message about the refusal is shown.
    const std::string Input = "press CAVE Button\nbroken.vrz\nquit\n";
    const FRun R = Panel({"--interactive", "--output", "3"}, &Input);
    EXPECT_EQ(R.ExitCode, 0) << R;
    EXPECT_NE(R.Err.find("talmero panel: message: "), std::string::npos) << R;
    EXPECT_NE(R.Err.find("broken.vrz"), std::string::npos) << R;
}

namespace
{
// The saved record of the camera Cam in the project's settings; empty when it has none.
std::string SavedRecordOfCam(const std::string& Settings)
{
    const size_t Entry = Settings.find("(\"Cam\",");
    return Entry == std::string::npos ? std::string()
                                      : Settings.substr(Entry, Settings.find('\n', Entry) - Entry);
}

// The settings file without the cameras' access times: restoring a camera marks it as used, which keeps the
// least recently used one the first to go; that is not a change of its settings.
std::string WithoutAccessTimes(std::string Settings)
{
    for (size_t At = Settings.find("LastAccessTime="); At != std::string::npos;
         At = Settings.find("LastAccessTime=", At + 1))
        Settings.erase(At + 15, Settings.find_first_not_of("0123456789", At + 15) - (At + 15));
    return Settings;
}
} // namespace

// Commands whose result the panel or the command line used to misreport, run in order on one camera of a
// level (so its settings carry from one to the next): each gives its exit status and messages, leaves the
// output folder with one run's pictures or none, and leaves the camera's saved record as the user asked.
TEST_F(PanelCommandTest, EachCommandSaysWhatItDidAndWhy)
{
    ASSERT_EQ(Dir.Run({"--project", "project", "import", TALMERO_SAMPLE_PACKAGE}).ExitCode, 0);
    Dir.Write("cam.json", R"({"camera": {"location": [0, 0, 150], "instance_id": "Cam"}})");
    const std::vector<std::string> OneRun = {"capture-1.png", "output.exr", "output.png", "viewport.png"};
    const char* const SwitchedOff =
        "camera Cam is switched off (its Activation is off), so it renders nothing: "
        "switch it on with \"talmero panel ... --set Activation=on\"";
    const char* const NoPreview =
        "a channel preview needs --capture-type 0: scene-capture components do not draw channel previews";
    struct FCase
    {
        const char* What;
        const char* Command;
        std::vector<std::string> Args;
        std::optional<std::string> Stdin;
        int Exit;
        std::vector<std::string> Messages;
        std::vector<std::string> OutFiles;
        // In the camera's saved record afterwards; none: the settings file is left as it was (but for the
        // access times).
        std::vector<std::string> Saved;
        std::function<void(const FRun&)> Check{};
    };
    const std::vector<FCase> Cases = {
        {"Enable All, undetermined on a new camera, turned off: every entry off",
         "panel",
         {"--set", "后处理开关=全部启用:off"},
         {},
         0,
         {"talmero panel: 后处理开关 | 后处理开关 | menu \"已启用 0/15\""},
         OneRun,
         {"PostProcessOverrideMask=2223112191"}}, // 0x8481FFFF: the forced bits over the handler's 0x84813F6C
        {"the camera switched off in the panel: said so, with how to switch it on",
         "panel",
         {"--set", "Activation=off"},
         {},
         1,
         {"talmero panel: Activation | 激活工作 | [ ]", SwitchedOff},
         {},
         {"IsActivated=False"}},
        {"render of the camera switched off: refused before anything is built",
         "render",
         {},
         {},
         1,
         {std::string("talmero render: ") + SwitchedOff},
         {},
         {},
         [](const FRun& R) { EXPECT_EQ(R.Err.find("output 3 ("), std::string::npos) << R; }},
        {"a session: commands in any case, its status the worst of its commands (a failed render)",
         "panel",
         {"--interactive"},
         "SHOW\nset Nope=1\nrender\nquit\n",
         1,
         {"no row \"Nope\"", SwitchedOff},
         {},
         {"IsActivated=False"},
         [](const FRun& R)
         {
             EXPECT_EQ(R.Err.find("unknown command"), std::string::npos) << R;
             // At the start and for "SHOW".
             const size_t First = R.Out.find("Details of ");
             EXPECT_NE(R.Out.find("Details of ", First + 1), std::string::npos) << R;
         }},
        {"the panel switches it on again",
         "panel",
         {"--set", "Activation=on"},
         {},
         0,
         {"4 pictures"},
         OneRun,
         {"IsActivated=True"}},
        {"a channel preview chosen in the panel for scene-capture components: refused as render refuses it",
         "panel",
         {"--capture-type", "1", "--set", "GBuffer Channel=ZDepth"},
         {},
         2,
         {std::string("talmero panel: --set GBuffer Channel=ZDepth: ") + NoPreview},
         {},
         {}},
        {"... and in a session, whose status is then a mistake's",
         "panel",
         {"--capture-type", "1", "--interactive"},
         "set gbuffer channel=Normal\nquit\n",
         2,
         {NoPreview},
         {},
         {"IsActivated=True"}},
        {"--choose with no press that opens a file dialog",
         "panel",
         {"--choose", "cam.json"},
         {},
         2,
         {"talmero panel: --choose cam.json answers a file dialog, and no --press opens one (--press \"CAVE "
          "Button\" does)"},
         {},
         {}},
        {"accumulation the editor world does not take: a warning",
         "panel",
         {"--set", "Accumulation=8"},
         {},
         0,
         {"warning: accumulation 8 has no effect in the editor world: editor and play worlds take one sample "
          "per frame",
          "4 pictures"},
         OneRun,
         {"AccumulationSampleCount=8"}},
        {"... nor the play world",
         "render",
         {"--play", "--accumulation", "4"},
         {},
         0,
         {"warning: accumulation 4 has no effect in the play world", "4 pictures"},
         OneRun,
         {"AccumulationSampleCount=4"}},
        {"the download link pressed: its address printed",
         "panel",
         {"--press", "Download Full Resource Package"},
         {},
         0,
         {"talmero panel: link for the browser: https://talmero.example/downloads/full-resource-package\n"},
         OneRun,
         {"AccumulationSampleCount=4"}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        fs::remove_all(Dir / "out");
        const std::string Before = ReadFileBytes(Dir / "project/Config/DefaultTalmero.ini");
        std::vector<std::string> Args = {"--project", "project",  Case.Command, "SampleCave",
                                         "--level",   "cam.json", "--output",   "3",
                                         "--frames",  "1",        "--out",      "out"};
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        const FRun R = Dir.Run(Args, Case.Stdin ? &*Case.Stdin : nullptr);
        EXPECT_EQ(R.ExitCode, Case.Exit) << R;
        for (const std::string& Message : Case.Messages)
            EXPECT_NE(R.Err.find(Message), std::string::npos) << "want \"" << Message << "\"\n" << R;
        EXPECT_EQ(Dir.FileNames("out"), Case.OutFiles) << R;
        const std::string After = ReadFileBytes(Dir / "project/Config/DefaultTalmero.ini");
        if (Case.Saved.empty())
        {
            EXPECT_EQ(WithoutAccessTimes(After), WithoutAccessTimes(Before)) << R;
        }
        for (const std::string& Field : Case.Saved)
            EXPECT_NE(SavedRecordOfCam(After).find(Field + ","), std::string::npos)
                << "want " << Field << " in\n"
                << SavedRecordOfCam(After);
        if (Case.Check)
            Case.Check(R);
    }
}
