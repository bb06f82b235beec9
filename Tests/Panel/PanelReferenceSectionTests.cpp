// The whole details panel printed by the headless details view, in each projection mode, compared with the
// reviewed prints in Tests/Panel/Reference (panel-mode-<mode>.txt), so that any change to the panel shows
// up as a diff a person can read. The instance has the small generated data set imported through the
// panel's button.
//
// After a deliberate change to the panel, regenerate the prints and review the diff:
//   TALMERO_UPDATE_PANEL_REFERENCE=1 build/relwithdebinfo/Tests/PanelTests --gtest_filter='PanelReference*'
#include "SectionTestSupport.h"

#include "Misc/FileHelper.h"

#include <cstdlib>

class PanelReference : public FSectionPanelTest, public ::testing::WithParamInterface<int32>
{
};

TEST_P(PanelReference, PrintMatchesTheReviewedReference)
{
    const int32 Mode = GetParam();
    ImportSmallDataSet();
    // The mode as stored settings give it; the panel is laid out for it.
    Record()->VRProjectionMode = Mode;
    View->ForceRefresh();
    const FString Printed = View->Print();

    const FString File =
        FString(TALMERO_PANEL_REFERENCE_DIR) + FString::Printf(TEXT("/panel-mode-%d.txt"), Mode);
    const char* Update = std::getenv("TALMERO_UPDATE_PANEL_REFERENCE");
    if (Update && *Update && std::string(Update) != "0")
    {
        ASSERT_TRUE(
            FFileHelper::SaveStringToFile(Printed, *File, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM))
            << ToStd(File);
        GTEST_SKIP() << "wrote " << ToStd(File);
    }
    FString Expected;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Expected, *File))
        << ToStd(File) << " is missing; make it with TALMERO_UPDATE_PANEL_REFERENCE=1";
    EXPECT_EQ(Printed, Expected) << "the panel's print changed; if on purpose, regenerate " << ToStd(File)
                                 << " with TALMERO_UPDATE_PANEL_REFERENCE=1 and review the diff";
}

// 0: a plain camera, 1: panorama, 2: the data set's CAVE output.
INSTANTIATE_TEST_SUITE_P(ProjectionModes, PanelReference, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int32>& Info)
                         { return "Mode" + std::to_string(Info.param); });
