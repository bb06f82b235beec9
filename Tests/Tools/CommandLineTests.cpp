// The program's command line as a user meets it: help on standard output with success, mistakes on standard
// error with failure.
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
