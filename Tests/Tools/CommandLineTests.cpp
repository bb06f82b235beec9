// The program's command line as a user meets it: help on standard output with success, mistakes on standard
// error with failure.
#include "DataSetGen.h"
#include "ToolsTestSupport.h"

using talmero::toolstest::FRun;
using talmero::toolstest::FScratch;

TEST(CommandLineTest, HelpIsPrintedOnStandardOutputAndSucceeds)
{
    FScratch Dir;
    const std::vector<std::vector<std::string>> Asks = {
        {"--help"}, {"-h"}, {"import", "--help"}, {"inspect", "--help"}, {"--project", ".", "--help"}};
    for (const auto& Args : Asks)
    {
        const FRun R = Dir.Run(Args);
        EXPECT_EQ(R.ExitCode, 0) << Args[0] << "\n" << R;
        EXPECT_NE(R.Out.find("usage: talmero"), std::string::npos) << R;
        EXPECT_NE(R.Out.find("inspect"), std::string::npos) << R;
        EXPECT_TRUE(R.Err.empty()) << R;
    }
    for (const auto& Args :
         std::vector<std::vector<std::string>>{{"render", "--help"}, {"render", "X", "-h"}})
    {
        const FRun R = Dir.Run(Args);
        EXPECT_EQ(R.ExitCode, 0) << R;
        EXPECT_NE(R.Out.find("--preview-channel"), std::string::npos) << R;
        EXPECT_TRUE(R.Err.empty()) << R;
    }
    EXPECT_TRUE(Dir.Listing().empty());
}

TEST(CommandLineTest, MistakesPrintTheUsageOnStandardErrorAndFail)
{
    FScratch Dir;
    for (const auto& Args :
         std::vector<std::vector<std::string>>{{}, {"frobnicate"}, {"import"}, {"--project"}})
    {
        const FRun R = Dir.Run(Args);
        EXPECT_EQ(R.ExitCode, 2) << R;
        EXPECT_TRUE(R.Out.empty()) << R;
        EXPECT_NE(R.Err.find("usage: talmero"), std::string::npos) << R;
    }
    EXPECT_TRUE(Dir.Listing().empty());
}

// import and inspect say why they fail (the loader refuses some input without a word of its own), exit 1,
// and leave the project's data sets as they were.
TEST(CommandLineTest, ImportAndInspectFailuresSayWhy)
{
    namespace fs = std::filesystem;
    FScratch Dir;
    Dir.MakeProject();
    fs::create_directories(Dir / "bare");
    talmero::gen::GenOptions Options;
    Options.Density = 1;
    const talmero::gen::DataSet Data = talmero::gen::Generate(Options);
    talmero::gen::PackageOptions NoUv;
    NoUv.OmitFiles = {talmero::gen::kUvFileName};
    talmero::gen::WritePackage(Data, Dir / "no-uv.vrz", NoUv);
    talmero::gen::WriteDataSetFolder(Data, Dir / "sets/Room");

    struct FCase
    {
        std::vector<std::string> Args;
        const char* Reason;
    };
    const FCase Cases[] = {
        {{"--project", "project", "import", "missing.vrz"}, "missing.vrz: it is not a file"},
        {{"--project", "project", "import", "sets"}, "sets: it is not a file"},
        {{"--project", "bare", "import", "no-uv.vrz"}, "plugin TALMERO not found under"},
        {{"--project", "nowhere", "import", "no-uv.vrz"}, "plugin TALMERO not found under"},
        {{"--project", "project", "import", "no-uv.vrz"}, "refused: it holds no uv_data.bin"},
        {{"--project", "bare", "inspect", "Room"}, "plugin TALMERO not found under"},
        {{"--project", "project", "inspect", "Room"}, "data set Room does not load: "},
    };
    for (const FCase& C : Cases)
    {
        const FRun R = Dir.Run(C.Args);
        EXPECT_EQ(R.ExitCode, 1) << C.Args[3] << "\n" << R;
        EXPECT_NE(R.Err.find(C.Reason), std::string::npos) << R;
    }
    EXPECT_FALSE(fs::exists(Dir / "project/Plugins/TALMERO/Content/Datas/SampleCave"));
    EXPECT_FALSE(fs::exists(Dir / "bare/Plugins"));

    // A UV set the data set does not describe loads no screen: the JSON shows it, standard error says so.
    ASSERT_EQ(Dir.Run({"--project", "project", "import", TALMERO_SAMPLE_PACKAGE}).ExitCode, 0);
    const FRun WrongSet = Dir.Run({"--project", "project", "inspect", "SampleCave", "--uv", "2"});
    EXPECT_EQ(WrongSet.ExitCode, 1) << WrongSet;
    EXPECT_NE(WrongSet.Out.find("\"InputConfigs\":[]"), std::string::npos) << WrongSet;
    EXPECT_NE(WrongSet.Err.find("no screen for UV set 2"), std::string::npos) << WrongSet;
}

// A data-set folder needs no project, as with render; a project named but without the plugin is refused.
TEST(CommandLineTest, InspectOfAFolderWorksWithoutAProject)
{
    namespace fs = std::filesystem;
    FScratch Dir;
    talmero::gen::GenOptions Options;
    Options.Density = 1;
    talmero::gen::WriteDataSetFolder(talmero::gen::Generate(Options), Dir / "Room");
    fs::create_directories(Dir / "bare");

    const FRun R = Dir.Run({"inspect", "./Room"});
    EXPECT_EQ(R.ExitCode, 0) << R;
    EXPECT_NE(R.Out.find("\"GetID\":1"), std::string::npos) << R;
    EXPECT_TRUE(fs::is_empty(Dir / "tmp"));

    // Without a path the name is looked up in a project; the folder of that name is pointed out.
    const FRun NoPath = Dir.Run({"inspect", "Room"});
    EXPECT_EQ(NoPath.ExitCode, 1) << NoPath;
    EXPECT_NE(NoPath.Err.find("give it as ./Room"), std::string::npos) << NoPath;

    const FRun Named = Dir.Run({"--project", "bare", "inspect", "./Room"});
    EXPECT_EQ(Named.ExitCode, 1) << Named;
    EXPECT_NE(Named.Err.find("plugin TALMERO not found"), std::string::npos) << Named;
}
