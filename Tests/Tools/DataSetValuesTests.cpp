// Odd values in a data set's info_data.ini, as inspect and render meet them: what the loader accepts stays
// as it is, with one warning per screen (or output) and key on standard error naming the value and what is
// done with it; a data set that loads no screen says which key is to blame.
#include "DataSetGen.h"
#include "ImageFiles.h"
#include "ToolsTestSupport.h"

#include <nlohmann/json.hpp>

using talmero::toolstest::FRun;
using talmero::toolstest::FScratch;
namespace fs = std::filesystem;

namespace
{
// The generated sample (six screens; output 3 shows screen 1 alone) in the folder "Room", its info_data.ini
// edited by the case.
class DataSetValuesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        talmero::gen::GenOptions Options;
        Options.Density = 1;
        talmero::gen::WriteDataSetFolder(talmero::gen::Generate(Options), Dir / "Room");
        std::ifstream In(Ini(), std::ios::binary);
        Original.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }

    fs::path Ini() const { return Dir / "Room" / talmero::gen::kIniFileName; }

    // The sample's info_data.ini with From replaced by To (From must be there).
    void Edit(const std::string& From, const std::string& To) const
    {
        std::string Text = Original;
        const size_t At = Text.find(From);
        ASSERT_NE(At, std::string::npos) << From;
        Text.replace(At, From.size(), To);
        std::ofstream(Ini(), std::ios::binary | std::ios::trunc) << Text;
    }

    static size_t Count(const std::string& Text, const std::string& Part)
    {
        size_t N = 0;
        for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1))
            ++N;
        return N;
    }

    FScratch Dir;
    std::string Original;
};

const std::string FovList =
    "InFovDataSet={38: ((90.0,), (90.0,), (90.0,), (90.0,), (118.072487,), (120.0,))}";
} // namespace

TEST_F(DataSetValuesTest, InspectWarnsOncePerScreenAndKeyAndKeepsWhatTheLoaderAccepts)
{
    struct FCase
    {
        const char* What;
        std::string From, To;
        std::string Warning;
        // The value the loader keeps, as inspect prints it (a JSON pointer and its value); empty: not
        // checked.
        std::string Pointer;
        nlohmann::json Kept;
    };
    const FCase Cases[] = {
        {"capture size not positive", "InPixDataSet={38: ((1440,1080)", "InPixDataSet={38: ((0,-5)",
         "talmero: warning: screen 1: InPixDataSet capture size 0x-5 is not positive; a side below 1 is "
         "taken "
         "as 1 pixel\n",
         "/InputConfigs/0/CaptureResolutionY", -5},
        {"capture size beyond int32", "InPixDataSet={38: ((1440,1080)",
         "InPixDataSet={38: ((99999999999999999999,1080)",
         "talmero: warning: InPixDataSet: 99999999999999999999 does not fit a 32-bit integer; it is read as "
         "2147483647\n",
         "/InputConfigs/0/CaptureResolutionX", 2147483647},
        {"field of view 0", "InFovDataSet={38: ((90.0,)", "InFovDataSet={38: ((0,)",
         "talmero: warning: screen 1: InFovDataSet field of view 0 is outside 0 to 180 degrees; the screen "
         "is "
         "not rendered and stays blank\n",
         "/InputConfigs/0/FieldOfView", 0},
        {"negative field of view", "InFovDataSet={38: ((90.0,)", "InFovDataSet={38: ((-30,)",
         "screen 1: InFovDataSet field of view -30 is outside 0 to 180 degrees",
         "/InputConfigs/0/FieldOfView", -30},
        {"huge field of view", "InFovDataSet={38: ((90.0,)", "InFovDataSet={38: ((1e9,)",
         "screen 1: InFovDataSet field of view 1e+09 is outside 0 to 180 degrees",
         "/InputConfigs/0/FieldOfView", 1e9},
        {"NaN crop region", "InRngDataSet={38: ((0.0,0.0,1.0,1.0)", "InRngDataSet={38: ((nan,0.0,1.0,1.0)",
         "talmero: warning: screen 1: InRngDataSet gives 3 of the 4 numbers of a crop region (StartX, "
         "StartY, "
         "Width, Height) ('nan' is not a number); the screen is left out\n",
         "/InputConfigs/0/GetID", 2},
        {"NaN field of view", "InFovDataSet={38: ((90.0,)", "InFovDataSet={38: ((NaN,)",
         "screen 1: InFovDataSet gives 0 of the 1 numbers of a field of view ('NaN' is not a number); the "
         "screen "
         "is left out",
         "/InputConfigs/0/GetID", 2},
        {"fewer fields of view than screens", "(118.072487,), (120.0,))}", "(118.072487,))}",
         "talmero: warning: screen 6: InFovDataSet has no entry for it (it describes 5 screens); the screen "
         "is "
         "left out\n",
         "/InputConfigs/4/GetID", 5},
        {"output size not positive", "([1], (0.25,0.0,0.25,0.309278), 1, (2560,1552))",
         "([1], (0.25,0.0,0.25,0.309278), 1, (0,-3))",
         "talmero: warning: output 3: ScrGrpSet output size 0x-3 is not positive; a side below 1 is taken as "
         "1 "
         "pixel\n",
         "/OutputConfigs/2/OutputResolutionY", -3},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.What);
        Edit(C.From, C.To);
        const FRun R = Dir.Run({"inspect", "./Room"});
        EXPECT_EQ(R.ExitCode, 0) << R;
        EXPECT_EQ(Count(R.Err, C.Warning), 1u) << R;
        // One warning in all, and standard output stays nothing but the JSON.
        EXPECT_EQ(Count(R.Err, "warning:"), 1u) << R;
        const nlohmann::json Printed = nlohmann::json::parse(R.Out, nullptr, false);
        ASSERT_FALSE(Printed.is_discarded()) << R;
        EXPECT_EQ(Printed.at(nlohmann::json::json_pointer(C.Pointer)), C.Kept) << R;
    }

    // The sample as generated gives no warning.
    std::ofstream(Ini(), std::ios::binary | std::ios::trunc) << Original;
    const FRun Clean = Dir.Run({"inspect", "./Room"});
    EXPECT_EQ(Clean.ExitCode, 0) << Clean;
    EXPECT_EQ(Clean.Err, "") << Clean;
}

TEST_F(DataSetValuesTest, ADataSetThatLoadsNoScreenNamesTheKey)
{
    struct FCase
    {
        const char* What;
        std::string From, To;
        std::string Reason;
    };
    const FCase Cases[] = {
        {"no InFovDataSet", "InFovDataSet=", "Unused=", "info_data.ini has no InFovDataSet"},
        {"no InAngDataSet", "InAngDataSet=", "Unused=", "info_data.ini has no InAngDataSet"},
        {"no field of view for the UV set",
         "InFovDataSet={38:", "InFovDataSet={37:", "InFovDataSet has no entry for UV set 38"},
        {"every field of view NaN", FovList,
         "InFovDataSet={38: ((nan,), (nan,), (nan,), (nan,), (nan,), (nan,))}",
         "InFovDataSet leaves out screens 1, 2, 3, 4, 5, 6"},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.What);
        Edit(C.From, C.To);
        const FRun Inspect = Dir.Run({"inspect", "./Room"});
        EXPECT_EQ(Inspect.ExitCode, 1) << Inspect;
        EXPECT_NE(
            Inspect.Err.find("talmero: data set ./Room does not load: no screen for UV set 38 can be used: " +
                             C.Reason),
            std::string::npos)
            << Inspect;
    }

    // render says the same (the case left in place: every field of view NaN).
    const FRun Render = Dir.Run({"render", "./Room", "--output", "3", "--out", "out"});
    EXPECT_EQ(Render.ExitCode, 1) << Render;
    EXPECT_NE(
        Render.Err.find("talmero render: data set \"Room\" could not be loaded: no screen for UV set 38 "
                        "can be used: InFovDataSet leaves out screens 1, 2, 3, 4, 5, 6"),
        std::string::npos)
        << Render;
    EXPECT_EQ(Count(Render.Err, "talmero render: warning: screen "), 6u) << Render;
    EXPECT_FALSE(fs::exists(Dir / "out" / "output.png"));
}

// render warns as inspect does and renders what the loader accepted: a 1 x 1 output for an output size of
// 0 x -3, a capture within the card's limit for a width near the int32 limit.
TEST_F(DataSetValuesTest, RenderWarnsAndRendersWhatTheLoaderAccepted)
{
    Edit("([1], (0.25,0.0,0.25,0.309278), 1, (2560,1552))", "([1], (0.25,0.0,0.25,0.309278), 1, (0,-3))");
    const FRun Small = Dir.Run({"render", "./Room", "--output", "3", "--out", "small"});
    EXPECT_EQ(Small.ExitCode, 0) << Small;
    EXPECT_EQ(Count(Small.Err,
                    "talmero render: warning: output 3: ScrGrpSet output size 0x-3 is not positive; "
                    "a side below 1 is taken as 1 pixel\n"),
              1u)
        << Small;
    talmero::cli::FPng8 Output;
    std::string Error;
    ASSERT_TRUE(talmero::cli::ReadPng(Dir / "small" / "output.png", Output, Error)) << Error;
    EXPECT_EQ(Output.Width, 1);
    EXPECT_EQ(Output.Height, 1);

    // 2147483584 is 2^31 in single precision: the capture is capped like any large size, not made 1 pixel
    // wide.
    Edit("InPixDataSet={38: ((1440,1080)", "InPixDataSet={38: ((2147483584,1080)");
    const FRun Large = Dir.Run({"render", "./Room", "--output", "3", "--out", "large"});
    EXPECT_EQ(Large.ExitCode, 0) << Large;
    talmero::cli::FPng8 Capture;
    ASSERT_TRUE(talmero::cli::ReadPng(Dir / "large" / "capture-1.png", Capture, Error)) << Error;
    EXPECT_GT(Capture.Width, 1);
    EXPECT_EQ(Capture.Height, 1);
}
