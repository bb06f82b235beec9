// Options of the render command: every option reaches its field, and every mistake is named.
#include "RenderOptions.h"
#include "ToolsTestSupport.h"

using namespace talmero::cli;

TEST(RenderOptionsTest, EveryOptionReachesItsField)
{
    FRenderOptions O;
    std::string Error;
    // The level is given in the --level=value form and the data set as the last bare argument, so
    // both the joined and the separate forms of an option are covered in one call.
    ASSERT_TRUE(ParseRenderOptions({"--project",
                                    "P",
                                    "--level=L.json",
                                    "--mode",
                                    "perspective",
                                    "--output",
                                    "3",
                                    "--yaw",
                                    "-30.5",
                                    "--pitch",
                                    "12",
                                    "--fov",
                                    "90",
                                    "--exposure",
                                    "2.5",
                                    "--tonemap",
                                    "off",
                                    "--fxaa",
                                    "on",
                                    "--preview-channel",
                                    "Normal",
                                    "--edges",
                                    "off",
                                    "--accumulation",
                                    "4",
                                    "--frames",
                                    "7",
                                    "--out",
                                    "O",
                                    "Data/Set"},
                                   O, Error))
        << Error;
    EXPECT_EQ(O.Project, "P");
    EXPECT_EQ(O.Level, "L.json");
    // Mode names map to numbers: perspective gives 1, and later checks show that advanced gives 3
    // and flatten gives 0.
    EXPECT_EQ(O.RenderMode, 1);
    EXPECT_EQ(O.Output, 3);
    EXPECT_EQ(O.Yaw, -30.5);
    EXPECT_EQ(O.Pitch, 12.0);
    EXPECT_EQ(O.Fov, 90.0);
    EXPECT_EQ(O.Exposure, 2.5);
    EXPECT_EQ(O.Tonemap, false);
    EXPECT_EQ(O.Fxaa, true);
    EXPECT_EQ(O.PreviewChannel, "Normal");
    EXPECT_EQ(O.Edges, false);
    EXPECT_EQ(O.Accumulation, 4);
    EXPECT_EQ(O.Frames, 7);
    EXPECT_EQ(O.OutDir, "O");
    EXPECT_EQ(O.DataSet, "Data/Set");
    // A bare data set was given, so no package is recorded; the parser accepts one or the other,
    // never both.
    EXPECT_TRUE(O.Package.empty());

    // Scene-capture components, with no channel preview (they cannot draw one).
    FRenderOptions C;
    // Capture type 1 is accepted here because the preview channel is Off; a named channel such as
    // ZDepth with capture type 1 is refused in the mistakes test.
    ASSERT_TRUE(ParseRenderOptions({"A", "--capture-type", "1", "--preview-channel", "Off"}, C, Error))
        << Error;
    EXPECT_EQ(C.CaptureType, 1);

    // Modes by name; the settings left alone stay unset, so the instance keeps its own.
    FRenderOptions A;
    ASSERT_TRUE(ParseRenderOptions({"--package", "x.vrz", "--mode", "advanced"}, A, Error)) << Error;
    EXPECT_EQ(A.RenderMode, 3);
    // Each of these options converts to false when it was not given, which is how the test tells
    // "not set" from a value.
    EXPECT_FALSE(A.Exposure || A.Tonemap || A.Fxaa || A.Yaw || A.Fov || A.Output || A.Accumulation ||
                 A.CaptureType);
    // The same A is parsed again, so this also checks that a second parse records the new mode.
    ASSERT_TRUE(ParseRenderOptions({"--package", "x.vrz", "--mode", "flatten"}, A, Error)) << Error;
    EXPECT_EQ(A.RenderMode, 0);

    // Without --mode, whether a perspective option has an effect depends on the camera's saved mode: the
    // warning waits for it.
    std::vector<std::string> Warnings;
    // Warnings is optional, and with no --mode nothing is added to it; bWarnIneffective marks the
    // check as deferred until the camera's saved mode is known.
    ASSERT_TRUE(ParseRenderOptions({"Set", "--yaw", "10"}, A, Error, &Warnings)) << Error;
    EXPECT_FALSE(A.RenderMode);
    EXPECT_TRUE(Warnings.empty());
    EXPECT_TRUE(A.bWarnIneffective);
    // Given saved mode 3 (advanced), --yaw produces exactly one warning naming the option and the
    // mode it needs; given saved mode 1 (perspective), it produces none.
    EXPECT_EQ(
        IneffectiveOptionWarnings(A, 3),
        std::vector<std::string>{"--yaw has no effect in advanced mode (only with --mode perspective)"});
    EXPECT_TRUE(IneffectiveOptionWarnings(A, 1).empty());
}

// Each case must fail, and its error must contain the expected text as a substring, so the
// messages may carry more detail than these fragments.
TEST(RenderOptionsTest, MistakesAreNamed)
{
    struct FCase
    {
        std::vector<std::string> Args;
        const char* Expected;
    };
    // Some cases are less obvious: "--level --out d" treats --out as a missing value rather than
    // taking it as the level; "2x" fails as a whole because a numeric prefix is not enough; "nan"
    // and "inf" are refused even though they parse as floating-point numbers.
    const FCase Cases[] = {
        {{}, "no data set"},
        {{"A", "--package", "p.vrz"}, "either a data set or --package"},
        {{"A", "B"}, "more than one data set"},
        {{"A", "--colour", "red"}, "unknown option --colour"},
        {{"A", "--frames"}, "--frames: missing value"},
        {{"A", "--level", "--out", "d"}, "--level: missing value"},
        {{"A", "--edges", "maybe"}, "--edges: expected on or off"},
        {{"A", "--preview-channel", "ZDepth", "--capture-type", "1"}, "needs --capture-type 0"},
        {{"A", "--frames", "0"}, "--frames: expected a whole number from 1 to 1000"},
        {{"A", "--frames", "2x"}, "--frames: expected a whole number"},
        {{"A", "--output", "-1"}, "--output: expected a whole number from 1"},
        {{"A", "--accumulation", "17"}, "--accumulation: expected a whole number from 1 to 16"},
        {{"A", "--capture-type", "2"}, "--capture-type: expected a whole number from 0 to 1"},
        {{"A", "--mode", "panorama"}, "--mode: expected flatten, perspective or advanced"},
        {{"A", "--exposure", "0"}, "--exposure: expected a number from 0.1 to 10"},
        {{"A", "--exposure", "nan"}, "--exposure: expected a number"},
        {{"A", "--fov", "inf"}, "--fov: expected a number from 5 to 170"},
        {{"A", "--yaw", "north"}, "--yaw: expected a number"},
        {{"A", "--tonemap", "yes"}, "--tonemap: expected on or off"},
        {{"A", "--out", ""}, "--out: empty value"},
    };
    for (const FCase& C : Cases)
    {
        // Fresh options and a fresh error string for each case, so one case's leftovers cannot
        // satisfy the next.
        FRenderOptions O;
        std::string Error;
        EXPECT_FALSE(ParseRenderOptions(C.Args, O, Error)) << C.Expected;
        EXPECT_NE(Error.find(C.Expected), std::string::npos)
            << "expected \"" << C.Expected << "\", got \"" << Error << "\"";
    }
}

TEST(RenderOptionsTest, HelpNeedsNoDataSet)
{
    FRenderOptions O;
    std::string Error;
    // --help parses successfully even without a data set, which every other call requires.
    ASSERT_TRUE(ParseRenderOptions({"--help"}, O, Error)) << Error;
    EXPECT_TRUE(O.bHelp);
    // The usage text must mention --preview-channel, so the option appears in the help output.
    EXPECT_NE(std::string(RenderUsage()).find("--preview-channel"), std::string::npos);
}
