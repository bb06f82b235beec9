// Settings changed through the panel's GBuffer depth, image, post-process override and perspective rows are
// saved on the next tick into the project's settings file and come back from it after a restart of the
// editor.
#include "SectionTestSupport.h"

#include "Data_ConfigManager.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"

namespace
{
// An editor restart as far as the settings go: the settings object is made again from the file on disk.
void RestartSettings()
{
    GConfig->Forget(GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename());
    UTalmeroSettings::StaticClass()->ResetDefaultObject();
}

class ViewSectionSettings : public FViewSectionTest
{
};
} // namespace

TEST_F(ViewSectionSettings, PanelChangesAreSavedAndComeBackAfterARestart)
{
    RestartSettings();

    // The image rows are not shown: their handlers are what the boxes would call.
    Panel().OnExposureCommitted(2.5f, ETextCommit::OnEnter);
    Panel().OnTonemappingChanged(ECheckBoxState::Checked);
    ASSERT_EQ(View->TypeValue(TEXT("Accumulation"), 4.0), FString());
    ASSERT_EQ(View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("Enable MotionBlur"), false), FString());
    ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("ZDepth")), FString());
    ASSERT_EQ(View->SetChecked(TEXT("Auto Depth Range"), false), FString());
    ASSERT_EQ(View->TypeValue(TEXT("Depth Near"), 1.5), FString());
    ASSERT_EQ(View->TypeValue(TEXT("Depth Far"), 20.0), FString());
    ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("Off")), FString());
    Record()->CAVERenderMode = 1;
    ASSERT_EQ(View->TypeValue(TEXT("Horizontal Rot"), 25.0), FString());
    ASSERT_EQ(View->TypeValue(TEXT("Vertical Rot"), -10.0), FString());
    Settle();
    ASSERT_EQ(View->TypeValue(TEXT("Camera FOV"), 70.0), FString());
    // The applies save on the world's next tick.
    Settle();

    const FString File = GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename();
    EXPECT_TRUE(File.EndsWith(TEXT("Config/DefaultTalmero.ini"))) << ToStd(File);
    FString Text;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *File));
    EXPECT_TRUE(Text.Contains(ID)) << ToStd(Text);

    RestartSettings();
    const FVRCameraConfig Saved = FVRConfigManager::LoadConfig(ID);
    EXPECT_FLOAT_EQ(Saved.ExposureValue, 2.5f);
    EXPECT_TRUE(Saved.bEnableTonemapping);
    EXPECT_EQ(Saved.AccumulationSampleCount, 4);
    EXPECT_EQ(FTalmeroSystemManager::NormalizePostProcessOverrideMask(Saved.PostProcessOverrideMask),
              0x8000C1B3u);
    EXPECT_FALSE(Saved.bAutoDepthRange);
    EXPECT_FLOAT_EQ(Saved.DepthNearMeters, 1.5f);
    EXPECT_FLOAT_EQ(Saved.DepthFarMeters, 20.0f);
    EXPECT_FLOAT_EQ(Saved.HorizontalAngle, 25.0f);
    EXPECT_FLOAT_EQ(Saved.VerticalAngle, -10.0f);
    EXPECT_FLOAT_EQ(Saved.CameraFOV, 70.0f);

    // The instance restored from the file shows the same rows.
    const FString Before = View->Print();
    FTalmeroInstanceData& Data = *Record();
    Data.ExposureValue = 1.0f;
    Data.bEnableTonemapping = false;
    Data.AccumulationSampleCount = 1;
    Data.PostProcessOverrideMask = 0x8000C193;
    Data.bAutoDepthRange = true;
    Data.DepthNearMeters = 0.1f;
    Data.DepthFarMeters = 100.0f;
    Data.HorizontalAngle = 0.0f;
    Data.VerticalAngle = 0.0f;
    Data.CameraFOV = 120.0f;
    Component->RestoreConfigFromSerialized();
    EXPECT_FLOAT_EQ(Data.ExposureValue, 2.5f);
    EXPECT_TRUE(Data.bEnableTonemapping);
    EXPECT_EQ(Data.AccumulationSampleCount, 4);
    EXPECT_FALSE(Data.bAutoDepthRange);
    EXPECT_FLOAT_EQ(Data.DepthFarMeters, 20.0f);
    EXPECT_FLOAT_EQ(Data.HorizontalAngle, 25.0f);
    EXPECT_FLOAT_EQ(Data.CameraFOV, 70.0f);
    View->ForceRefresh();
    EXPECT_EQ(View->Print(), Before);
}
