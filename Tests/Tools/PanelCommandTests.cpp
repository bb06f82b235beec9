// "talmero panel" run as a user runs it: the panel printed, changes refused with their message and nothing
// written, commands read from a terminal, pictures written like "talmero render".
#include "DataSetGen.h"
#include "ToolsTestSupport.h"

using talmero::toolstest::FRun;
using talmero::toolstest::FScratch;
namespace fs = std::filesystem;

namespace
{
class PanelCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(Dir / "project/Plugins/TALMERO");
        fs::copy_file(fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "TALMERO.uplugin",
                      Dir / "project/Plugins/TALMERO/TALMERO.uplugin");
    }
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
    ASSERT_EQ(R.ExitCode, 0) << R;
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
