// Settings changed through the panel are saved on the next tick into the project's settings file and come
// back from it after a restart of the editor.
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
} // namespace

class CaveSectionRestart : public FSectionPanelTest
{
};

TEST_F(CaveSectionRestart, PanelChangesAreSavedAndComeBackAfterARestart)
{
    ImportSmallDataSet();
    RestartSettings();
    ASSERT_EQ(View->PickOption(TEXT("Output Mode"), TEXT("Walls")), FString());
    ASSERT_EQ(View->PickSegment(TEXT("Render Quality"), TEXT("透视")), FString());
    ASSERT_EQ(View->SetChecked(TEXT("Show Edges"), false), FString());
    ASSERT_EQ(View->TypeValue(TEXT("Target Capture FPS"), 30), FString());
    ASSERT_EQ(View->SetChecked(TEXT("Resolution Limit"), false), FString());
    // The saves run on the world's next tick.
    World->GetTimerManager().Tick(0.01f);
    FString Text;
    ASSERT_TRUE(FFileHelper::LoadFileToString(
        Text, *GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename()));
    EXPECT_TRUE(GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename().EndsWith(
        TEXT("Config/DefaultTalmero.ini")));
    EXPECT_TRUE(Text.Contains(ID)) << ToStd(Text);

    RestartSettings();
    const FVRCameraConfig Saved = FVRConfigManager::LoadConfig(ID);
    EXPECT_EQ(Saved.UserName, FString(TEXT("PanelCave")));
    EXPECT_EQ(Saved.OutUVID, 3);
    EXPECT_EQ(Saved.CAVEOutputMode, 1);
    EXPECT_EQ(Saved.CAVEOutputScreen, 0);
    EXPECT_EQ(Saved.CAVERenderMode, 1);
    EXPECT_FALSE(Saved.bShowEdges);
    EXPECT_EQ(Saved.TargetCaptureFPS, 30);
    EXPECT_FALSE(Saved.IfResLim);

    // The instance restored from the file shows the same rows.
    const FString Before = View->Print();
    FTalmeroInstanceData& Data = *Record();
    Data.OutUVID = 1;
    Data.CAVEOutputMode = 0;
    Data.CAVERenderMode = 0;
    Data.bShowEdges = true;
    Data.TargetCaptureFPS = 0;
    Data.IfResLim = true;
    Component->RestoreConfigFromSerialized();
    EXPECT_EQ(Data.OutUVID, 3);
    EXPECT_EQ(Data.CAVERenderMode, 1);
    EXPECT_FALSE(Data.bShowEdges);
    EXPECT_EQ(Data.TargetCaptureFPS, 30);
    EXPECT_FALSE(Data.IfResLim);
    View->ForceRefresh();
    EXPECT_EQ(View->Print(), Before);
}
