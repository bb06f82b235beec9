/*
 * Runs CreateAllConfig against a data set written into a test project and checks what it returns
 * and reports. SetUp writes a four-screen mesh into 3D_data.bin and uv_data.bin; each test then
 * writes info_data.ini from SampleKeys with some keys changed, loads the set named Demo, and
 * checks the FConfigPair, the output number passed back through OutUVID, the dialog messages
 * recorded by FMessageDialog and the captured log lines. Failing loads must give the default
 * FConfigPair and leave OutUVID as it was. ParseVector3FromINI, ParseFloatFromINI and
 * CreateConfigForObject are also called directly.
 */
#include "ConfigDataTestSupport.h"
#include "Data_LoadData.h"
#include "TestSupport.h"

#include "HAL/PlatformFileManager.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/MessageDialog.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>

namespace
{
// Builds mesh records one screen at a time, appending to the byte buffers of FMeshRecords in call
// order.
struct FDataSetMesh : FMeshRecords
{
    // One triangle on the screen, at x = screen; its source coordinates are in the set passed.
    void Triangle(int32 Screen, int32 SourceSet)
    {
        for (int32 K = 0; K < 3; ++K)
        {
            // Corner IDs are the screen times ten plus the corner, so screen 3 uses 30, 31 and 32
            // and no two screens share an ID.
            const int32 Id = Screen * 10 + K;
            // Corner K of a screen sits at (Screen, K, 0), so screen 3's third corner is (3, 2,
            // 0), the position LoadsASampleDataSet checks.
            Record3D(Screen, 0, Id, static_cast<float>(Screen), static_cast<float>(K), 0.f);
            // In the chosen set the corners get U of 0, 0.25 and 0.5 with V 0.5; sets 0 and 10
            // also get a record per corner, giving nine UV records per screen.
            UV(Screen, SourceSet, Id, 0.25f * static_cast<float>(K), 0.5f);
            UV(Screen, 0, Id, 0.5f, 0.5f);
            UV(Screen, 10, Id, 0.5f, 0.5f);
        }
        // The single face record of kind 1 lists the three corner IDs, Screen*10 to Screen*10+2,
        // as its values.
        Record3D(Screen, 1, 0, static_cast<float>(Screen * 10), static_cast<float>(Screen * 10 + 1),
                 static_cast<float>(Screen * 10 + 2));
    }
};

using FIniKeys = std::map<std::string, std::string>;

// Four screens: screen 2 is unused by set 38 and screen 4 has no angles, so screens 1 and 3 load.
// Output 2 is disabled, which drops the second menu group.
FIniKeys SampleKeys()
{
    // Ten keys, the count the loader's "Read INI config: 10 entries" line reports. Set 38
    // describes four screens in InPixDataSet but only three angle tuples; set 10's single tuples
    // feed the advanced output. ScrGrpSet elements are a screen list, a crop, an output number or
    // None, and a size.
    return {
        {"KXVersion", "1.1"},
        {"CamPos", "[100, 200, 300]"},
        {"CamFov", "90"},
        {"State", "0"},
        {"InPixDataSet", "{38: ((1920,1080),None,(1280,720),(800,600)), 10: (3840,2160)}"},
        {"InRngDataSet", "{38: ((0,0,1,1),(0,0,1,1),(0.5,0,0.5,1),(0,0,1,1)), 10: (0.1,0.2,0.7,0.6)}"},
        {"InFovDataSet", "{38: ((90,),(90,),(100.5,),(110,))}"},
        {"InAngDataSet", "{38: ((0,-90,0),(0,0,0),(10,20,30))}"},
        {"ScrGrpSet", "(([1,3],(0.0,0.0,1.0,1.0),1,(3840,1080)), ([1],(0,0,0.5,1),None,(1920,1080)), "
                      "([3],(0.5,0,0.5,1),2,(1920,1080)))"},
        {"OutGrpSet", "(('全部', ((1,'全景'),(3,'右屏'))), ('坏组', ((2,'禁用'),)))"},
    };
}

// gtest builds a fresh fixture per test, so each test gets its own project directory.
class DataSetLoading : public ::testing::Test
{
protected:
    FTempProject Project;
    // Project is declared before SetDir, so it is constructed first and DatasDir is ready when
    // SetDir is built from it.
    FString SetDir = Project.DatasDir() + TEXT("/Demo");

    // The INI file is not written here; each test writes its own keys before loading.
    void SetUp() override
    {
        // Clears dialog messages left by earlier tests so each count starts at zero.
        FMessageDialog::ClearRecordedMessages();
        FDataSetMesh Mesh;
        for (int32 Screen = 1; Screen <= 4; ++Screen)
        {
            // All four screens take their source coordinates from set 38, the set Load asks for by
            // default.
            Mesh.Triangle(Screen, 38);
        }
        WriteMeshes(Mesh);
    }

    void WriteMeshes(const FDataSetMesh& Mesh)
    {
        WriteBytes(SetDir + TEXT("/3D_data.bin"), Mesh.Bytes3D);
        WriteBytes(SetDir + TEXT("/uv_data.bin"), Mesh.BytesUV);
    }
    void WriteIni(const FIniKeys& Keys)
    {
        // One [KX] section holding every key, written in the map's sorted key order.
        std::string Text = "[KX]\n";
        for (const auto& [Key, Value] : Keys)
        {
            Text += Key + "=" + Value + "\n";
        }
        WriteText(SetDir + TEXT("/info_data.ini"), Text);
    }
    FConfigPair Load(int32& OutUVID, int32 InUVID = 38)
    {
        // OutUVID is both input and output: its value on entry is the provided choice and the
        // loader may change it.
        return CreateAllConfig(TEXT("Demo"), InUVID, OutUVID);
    }

    // The loader's own lines, without the per-screen mesh report.
    static TArray<FString> LoaderLines(const FLogCapture& Log)
    {
        TArray<FString> Out;
        for (const FLogLine& L : Log.Lines())
        {
            // Keeps only LogTemp lines, dropping the check-marked per-screen mesh reports and
            // their indented detail lines, so the expected lists stay the same whatever the mesh
            // holds.
            if (L.Category.Equals(TEXT("LogTemp")) && !L.Message.Contains(TEXT("✅")) &&
                !L.Message.StartsWith(TEXT("   ")))
            {
                Out.Add(L.Message);
            }
        }
        return Out;
    }
    static bool IsDefaultResult(const FConfigPair& P)
    {
        // Checks the same defaults as the ConfigStructs test; exact float compares hold because
        // the defaults are set from literals.
        return P.OutputConfigs.Num() == 0 && P.InputConfigs.Num() == 0 && P.OutMenus.Num() == 0 &&
               P.CameraParams.CameraPosition == FVector(0, -500, 1600) && P.CameraParams.CameraFOV == 120.f &&
               P.AdvOutConfig.Adv_OutputResolutionX == 1920 &&
               P.AdvOutConfig.Adv_OutputCropRegion.Width == 1.f;
    }
};

void ExpectCrop(const FCropRegion& C, float X, float Y, float W, float H)
{
    EXPECT_FLOAT_EQ(C.StartX, X);
    EXPECT_FLOAT_EQ(C.StartY, Y);
    EXPECT_FLOAT_EQ(C.Width, W);
    EXPECT_FLOAT_EQ(C.Height, H);
}

TEST_F(DataSetLoading, LoadsASampleDataSet)
{
    WriteIni(SampleKeys());
    const FLogCapture Log;
    int32 OutUVID = 0;
    const FConfigPair P = Load(OutUVID);

    EXPECT_EQ(FMessageDialog::GetRecordedMessages().Num(), 0);
    // State 0 picks the first menu group, whose first entry names output 1, so the 0 passed in
    // becomes 1.
    EXPECT_EQ(OutUVID, 1);

    // Screens 1 and 3; screen 2 (None) and screen 4 (no angles) are skipped without renumbering.
    ASSERT_EQ(P.InputConfigs.Num(), 2);
    const FCaptureComponentConfig& S1 = P.InputConfigs[0];
    EXPECT_EQ(S1.GetID, 1);
    // Screen 1 takes the first tuple of each list in set 38.
    EXPECT_EQ(S1.CaptureResolutionX, 1920);
    EXPECT_EQ(S1.CaptureResolutionY, 1080);
    ExpectCrop(S1.CropRegion, 0, 0, 1, 1);
    EXPECT_EQ(S1.RotationOffset, FRotator(0, -90, 0));
    EXPECT_FLOAT_EQ(S1.FieldOfView, 90.f);
    EXPECT_EQ(S1.LocationOffset, FVector(0, 0, 0));
    const FCaptureComponentConfig& S3 = P.InputConfigs[1];
    EXPECT_EQ(S3.GetID, 3);
    // Screen 3 takes the third tuple of each list, so skipped screen 2 does not shift it.
    EXPECT_EQ(S3.CaptureResolutionX, 1280);
    EXPECT_EQ(S3.CaptureResolutionY, 720);
    ExpectCrop(S3.CropRegion, 0.5f, 0, 0.5f, 1);
    EXPECT_EQ(S3.RotationOffset, FRotator(10, 20, 30));
    EXPECT_FLOAT_EQ(S3.FieldOfView, 100.5f);
    // Each input carries its own screen's mesh, with source coordinates from set 38.
    ASSERT_EQ(S3.UniqueVertices.Num(), 3);
    ASSERT_EQ(S3.Triangles.Num(), 1);
    // From Triangle: screen 3's third corner is at (3, 2, 0) with U of 0.25 times 2, which is 0.5.
    EXPECT_EQ(S3.UniqueVertices[2].VertexPosition, FVector(3, 2, 0));
    EXPECT_EQ(S3.UniqueVertices[2].SourceUV, FVector2D(0.5, 0.5));
    EXPECT_EQ(S1.UniqueVertices[0].VertexPosition, FVector(1, 0, 0));

    // The disabled second element leaves no gap.
    ASSERT_EQ(P.OutputConfigs.Num(), 2);
    // The first ScrGrpSet element gives output 1 with its size (3840, 1080).
    EXPECT_EQ(P.OutputConfigs[0].OutputResolutionX, 3840);
    EXPECT_EQ(P.OutputConfigs[0].OutputResolutionY, 1080);
    EXPECT_EQ(P.OutputConfigs[0].RequiredScreenIDs, (TArray<int32>{1, 3}));
    ExpectCrop(P.OutputConfigs[0].OutputCropRegion, 0, 0, 1, 1);
    // The third element, moved up to position 2 once the second was skipped for None.
    EXPECT_EQ(P.OutputConfigs[1].RequiredScreenIDs, (TArray<int32>{3}));
    ExpectCrop(P.OutputConfigs[1].OutputCropRegion, 0.5f, 0, 0.5f, 1);

    // The group naming the disabled output is gone; the other keeps output numbers as written.
    ASSERT_EQ(P.OutMenus.Num(), 1);
    EXPECT_TRUE(P.OutMenus[0].GroupName.Equals(TEXT("全部")));
    EXPECT_EQ(P.OutMenus[0].GroupID, 0);
    ASSERT_EQ(P.OutMenus[0].MenuList.Num(), 2);
    EXPECT_TRUE(P.OutMenus[0].MenuList[0].OutMnuTxt.Equals(TEXT("全景")));
    EXPECT_EQ(P.OutMenus[0].MenuList[0].OutMnuID, 1);
    EXPECT_TRUE(P.OutMenus[0].MenuList[1].OutMnuTxt.Equals(TEXT("右屏")));
    EXPECT_EQ(P.OutMenus[0].MenuList[1].OutMnuID, 3);

    EXPECT_EQ(P.CameraParams.CameraPosition, FVector(100, 200, 300));
    EXPECT_FLOAT_EQ(P.CameraParams.CameraFOV, 90.f);
    // Taken from set 10's entries in InPixDataSet and InRngDataSet.
    EXPECT_EQ(P.AdvOutConfig.Adv_OutputResolutionX, 3840);
    EXPECT_EQ(P.AdvOutConfig.Adv_OutputResolutionY, 2160);
    ExpectCrop(P.AdvOutConfig.Adv_OutputCropRegion, 0.1f, 0.2f, 0.7f, 0.6f);

    // The loader's lines in order: INI read, skip note, output choice, input count, then the
    // output list.
    const TArray<FString> Expected = {
        FString::Printf(TEXT("Read INI config: 10 entries from %s/info_data.ini"), *SetDir),
        TEXT(
            "LoadData: ScrGrpSet element(s) 2 skipped; the outputs after them moved up (number -> position): "
            "3 -> 2"),
        TEXT("LoadData: Auto-setting DefaultOutUVID from 0 to 1"),
        TEXT("Created 2 input configurations"),
        TEXT("Output Configurations:"),
        TEXT("  OutUVID=1: Screens=[1,3,]"),
        TEXT("  OutUVID=2: Screens=[3,]"),
    };
    EXPECT_EQ(LoaderLines(Log), Expected) << ToStd(Log.Dump());
    // The skip note and the output choice are warnings, while the input count is an ordinary log
    // line.
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, Expected[1]));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, Expected[2]));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, Expected[3]));
    // The check-marked report that LoaderLines drops is checked here on its own: three corners and
    // one face for screen 3.
    EXPECT_TRUE(Log.HasMessage(TEXT("✅ Indexed Loading: ScrID 3 - 3 vertices, 1 faces, 0 edges")))
        << ToStd(Log.Dump());
}

TEST_F(DataSetLoading, OutputsMovedUpBySkippedElementsAreNamed)
{
    const std::string On = "([1],(0,0,1,1),1,(1920,1080))";
    const std::string Off = "([1],(0,0,1,1),None,(1920,1080))";
    // A size with one number is incomplete, so this element is skipped just as a None output is.
    const std::string NoSize = "([1],(0,0,1,1),1,(1920,))";
    struct FCase
    {
        const char* Label;
        std::string ScrGrpSet;
        const TCHAR* Warning; // null: none
    };
    // A skipped element with no enabled element after it moves nothing, so no warning is expected;
    // otherwise the warning lists skipped elements and each later output's number and new
    // position, such as 2 -> 1 and 4 -> 2 when elements 1 and 3 drop.
    const FCase Cases[] = {
        {"disabled output last", "(" + On + "," + On + "," + Off + ")", nullptr},
        {"disabled output in the middle", "(" + On + "," + Off + "," + On + ")",
         TEXT("LoadData: ScrGrpSet element(s) 2 skipped; the outputs after them moved up (number -> "
              "position): 3 -> 2")},
        {"disabled first, incomplete third", "(" + Off + "," + On + "," + NoSize + "," + On + ")",
         TEXT("LoadData: ScrGrpSet element(s) 1, 3 skipped; the outputs after them moved up (number -> "
              "position): 2 -> 1, 4 -> 2")},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        FIniKeys Keys = SampleKeys();
        Keys["ScrGrpSet"] = C.ScrGrpSet;
        // The same single menu group for every case, so only ScrGrpSet differs between them.
        Keys["OutGrpSet"] = "(('全部', ((1,'一'),)),)";
        WriteIni(Keys);
        FLogCapture Log;
        int32 OutUVID = 0;
        Load(OutUVID);
        // Searches lines of every verbosity, so the no-warning case also rules out the text at Log
        // level.
        bool bAnyMoved = false;
        for (const FLogLine& L : Log.Lines())
            bAnyMoved |= L.Message.Contains(TEXT("moved up"));
        if (C.Warning)
            EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, C.Warning)) << ToStd(Log.Dump());
        else
            EXPECT_FALSE(bAnyMoved) << ToStd(Log.Dump());
    }
}

TEST_F(DataSetLoading, MissingFilesAreListedInADialog)
{
    const FString Lead = TEXT("当前项目保存的数据文件丢失或不完整，请重新导入数据。\n\n缺失文件：");
    struct FCase
    {
        TArray<const TCHAR*> Remove;
        FString Listed;
    };
    // Files are listed in a fixed order, 3D, UV, then INI, whatever order they were removed in.
    const FCase Cases[] = {
        {{TEXT("3D_data.bin"), TEXT("uv_data.bin"), TEXT("info_data.ini")},
         TEXT("3D_data.bin, uv_data.bin, info_data.ini")},
        {{TEXT("uv_data.bin")}, TEXT("uv_data.bin")},
        {{TEXT("info_data.ini"), TEXT("3D_data.bin")}, TEXT("3D_data.bin, info_data.ini")},
    };
    IPlatformFile& PF = FPlatformFileManager::Get().GetPlatformFile();
    for (const FCase& C : Cases)
    {
        // Rewrites the mesh files the previous case deleted and clears its dialog messages.
        SetUp();
        WriteIni(SampleKeys());
        for (const TCHAR* Name : C.Remove)
        {
            ASSERT_TRUE(PF.DeleteFile(*(SetDir + TEXT("/") + Name)));
        }
        const FLogCapture Log;
        // A nonzero value shows that a failed load leaves OutUVID untouched.
        int32 OutUVID = 2;
        const FConfigPair P = Load(OutUVID);
        const FString Message = Lead + C.Listed;
        EXPECT_EQ(FMessageDialog::GetRecordedMessages(), TArray<FString>{Message});
        // The error log repeats the dialog text followed by the data set directory.
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error,
                            FString::Printf(TEXT("%s | DataPath=%s"), *Message, *SetDir)))
            << ToStd(Log.Dump());
        EXPECT_TRUE(IsDefaultResult(P));
        EXPECT_EQ(OutUVID, 2);
        // No INI read line appears even when the INI file is present, so the file check comes
        // before any reading.
        EXPECT_FALSE(Log.HasSubstring(TEXT("Read INI config")));
    }
}

// Damaged mesh files still load as the screens the INI file describes, but a screen left without one usable
// triangle is an error naming the screen and the file at fault, never a silent empty screen.
TEST_F(DataSetLoading, ScreensWhoseMeshFilesAreDamagedAreReportedWithTheFile)
{
    WriteIni(SampleKeys());
    FDataSetMesh Intact;
    for (int32 Screen = 1; Screen <= 4; ++Screen)
        Intact.Triangle(Screen, 38);
    // Per screen: four 3D records of 18 bytes, nine UV records of 14 bytes, screens in order.
    ASSERT_EQ(Intact.Bytes3D.size(), 4u * 4u * 18u);
    ASSERT_EQ(Intact.BytesUV.size(), 4u * 9u * 14u);
    // Fixed seeds make the random files the same on every run.
    const auto Random = [](size_t Size, uint32 Seed)
    {
        std::mt19937 Rng(Seed);
        std::string Bytes(Size, '\0');
        for (char& B : Bytes)
            B = static_cast<char>(Rng());
        return Bytes;
    };
    const FString Path3D = SetDir + TEXT("/3D_data.bin");
    const FString PathUV = SetDir + TEXT("/uv_data.bin");
    struct FCase
    {
        const char* Label;
        std::string Bytes3D;
        std::string BytesUV;
        TArray<int32> BrokenScreens; // of the two the INI file uses, 1 and 3
        FString File;                // the file named for them
        const TCHAR* Detail;         // a part of the reason, or null
    };
    const FCase Cases[] = {
        {"empty 3D file", "", Intact.BytesUV, {1, 3}, Path3D, TEXT("0 vertex and 0 face records")},
        {"empty UV file", Intact.Bytes3D, "", {1, 3}, PathUV, TEXT("UV sets 38, 0 and 10")},
        {"3D file cut inside screen 3",
         Intact.Bytes3D.substr(0, 2 * 72 + 40),
         Intact.BytesUV,
         {3},
         Path3D,
         TEXT("ends 4 bytes into a record")},
        {"UV file cut inside screen 3",
         Intact.Bytes3D,
         Intact.BytesUV.substr(0, 2 * 126 + 30),
         {3},
         PathUV,
         TEXT("ends 2 bytes into a record")},
        {"random 3D file", Random(Intact.Bytes3D.size(), 7), Intact.BytesUV, {1, 3}, Path3D, nullptr},
        {"random UV file", Intact.Bytes3D, Random(Intact.BytesUV.size(), 8), {1, 3}, PathUV, nullptr},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        WriteBytes(Path3D, C.Bytes3D);
        WriteBytes(PathUV, C.BytesUV);
        const FLogCapture Log;
        int32 OutUVID = 0;
        const FConfigPair P = Load(OutUVID);

        // What the loader returns is unchanged: both screens, the broken ones without a mesh.
        EXPECT_TRUE(FMessageDialog::GetRecordedMessages().IsEmpty());
        EXPECT_EQ(OutUVID, 1);
        ASSERT_EQ(P.InputConfigs.Num(), 2);
        for (const FCaptureComponentConfig& Input : P.InputConfigs)
        {
            const bool bBroken = C.BrokenScreens.Contains(Input.GetID);
            SCOPED_TRACE(Input.GetID);
            EXPECT_EQ(Input.Triangles.Num(), bBroken ? 0 : 1);
            TArray<FString> Errors;
            // The trailing space in "Screen %d " keeps screen 1 from matching a line about a
            // screen such as 10.
            for (const FLogLine& L : Log.Lines())
                if (L.Verbosity == ELogVerbosity::Error &&
                    L.Message.Contains(FString::Printf(TEXT("Screen %d "), Input.GetID)))
                    Errors.Add(L.Message);
            if (!bBroken)
            {
                EXPECT_TRUE(Errors.IsEmpty()) << ToStd(Log.Dump());
                continue;
            }
            // Exactly one error per broken screen, and none for intact ones.
            ASSERT_EQ(Errors.Num(), 1) << ToStd(Log.Dump());
            EXPECT_TRUE(Errors[0].StartsWith(
                FString::Printf(TEXT("❌ Screen %d has no usable mesh in %s ("), Input.GetID, *C.File)))
                << ToStd(Errors[0]);
            if (C.Detail)
            {
                EXPECT_TRUE(Errors[0].Contains(C.Detail)) << ToStd(Errors[0]);
            }
        }
    }
}

TEST_F(DataSetLoading, WithoutThePluginAllThreeFilesReadAsMissing)
{
    WriteIni(SampleKeys());
    ASSERT_TRUE(FPlatformFileManager::Get().GetPlatformFile().DeleteFile(
        *(Project.PluginDir() + TEXT("/TALMERO.uplugin"))));
    // Confirms the plugin can no longer be found before loading.
    ASSERT_FALSE(IPluginManager::Get().FindPlugin(TEXT("TALMERO")).IsValid());

    const FLogCapture Log;
    int32 OutUVID = 3;
    // The data files are still on disk, yet all three are listed, so a plugin that cannot be found
    // is reported as missing files.
    const FConfigPair P = Load(OutUVID);
    const FString Message =
        TEXT("当前项目保存的数据文件丢失或不完整，请重新导入数据。\n\n缺失文件：3D_data.bin, uv_data.bin, "
             "info_data.ini");
    EXPECT_EQ(FMessageDialog::GetRecordedMessages(), TArray<FString>{Message});
    // Only the text up to the path is checked, not the directory written after it.
    EXPECT_TRUE(Log.HasSubstring(Message + TEXT(" | DataPath="))) << ToStd(Log.Dump());
    EXPECT_TRUE(IsDefaultResult(P));
    EXPECT_EQ(OutUVID, 3);
}

TEST_F(DataSetLoading, VersionGate)
{
    const FString TooLow = TEXT("你导入的数据版本过低，请联系客服进行更新！\n\n系统将退出。");
    const FString TooHigh = TEXT("你导入的数据版本过高，请更新KX插件！\n\n系统将退出。");
    const FString Below = TEXT("你导入的数据版本过底，请联系客服进行更新！\n\n系统将退出。");
    struct FCase
    {
        const char* Version; // nullptr: key absent
        FString Dialog;      // empty: accepted
        FString Logged;
    };
    // Accepted versions give no dialog; 1.13 and 2 get the too-high message with both versions in
    // the log; 0.9 and text that is no number share one message; a missing key gets another.
    const FCase Cases[] = {
        {"1.12", TEXT(""), TEXT("")},
        {"1.0", TEXT(""), TEXT("")},
        {"1.05", TEXT(""), TEXT("")},
        // Rounds to the same single-precision value as 1.12, so it is not above it.
        {"1.12000001", TEXT(""), TEXT("")},
        {"1.13", TooHigh, TooHigh + TEXT("，1.120000 < 1.130000")},
        {"2", TooHigh, TooHigh + TEXT("，1.120000 < 2.000000")},
        {"0.9", Below, Below},
        {"abc", Below, Below},
        {nullptr, TooLow, TooLow},
    };
    for (const FCase& C : Cases)
    {
        // SetUp clears messages only once, so each case clears its own.
        FMessageDialog::ClearRecordedMessages();
        FIniKeys Keys = SampleKeys();
        if (C.Version)
        {
            Keys["KXVersion"] = C.Version;
        }
        else
        {
            Keys.erase("KXVersion");
        }
        WriteIni(Keys);
        const FLogCapture Log;
        // A value no case would produce, so an unchanged 4 shows the load stopped early.
        int32 OutUVID = 4;
        const FConfigPair P = Load(OutUVID);
        const char* Label = C.Version ? C.Version : "(absent)";
        if (C.Dialog.IsEmpty())
        {
            EXPECT_EQ(FMessageDialog::GetRecordedMessages().Num(), 0) << Label;
            EXPECT_EQ(P.InputConfigs.Num(), 2) << Label;
        }
        else
        {
            EXPECT_EQ(FMessageDialog::GetRecordedMessages(), TArray<FString>{C.Dialog}) << Label;
            EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error, C.Logged)) << Label << "\n"
                                                                                  << ToStd(Log.Dump());
            EXPECT_TRUE(IsDefaultResult(P)) << Label;
            EXPECT_EQ(OutUVID, 4) << Label;
            // No input count line means rejection stops loading before any screen is built.
            EXPECT_FALSE(Log.HasSubstring(TEXT("input configurations"))) << Label;
        }
    }
}

TEST(DataSetCamera, PositionRules)
{
    struct FCase
    {
        const TCHAR* Value;
        FVector Expected;
        bool bWarns;
    };
    // Brackets are stripped, values past the third are ignored and empty fields between commas are
    // skipped, so "[ -1.5 ,, 2e2 , 3]" gives three numbers. Empty text falls back silently; fewer
    // than three numbers fall back with a warning.
    const FCase Cases[] = {
        {TEXT("[1, 2, 3]"), FVector(1, 2, 3), false},
        {TEXT("1,2,3,4"), FVector(1, 2, 3), false},
        {TEXT("[ -1.5 ,, 2e2 , 3]"), FVector(-1.5, 200, 3), false},
        // Single precision, a leading number only, and text that is no number reads 0.
        {TEXT("0.1, 7abc, x"), FVector(0.1f, 7, 0), false},
        {TEXT(""), FVector(0, -500, 1600), false},
        {TEXT("1,2"), FVector(0, -500, 1600), true},
        {TEXT("[ , , ]"), FVector(0, -500, 1600), true},
    };
    for (const FCase& C : Cases)
    {
        const FLogCapture Log;
        EXPECT_EQ(ParseVector3FromINI(C.Value), C.Expected) << ToStd(C.Value);
        const FString Warning =
            FString::Printf(TEXT("ParseVector3FromINI: Invalid format '%s', using default"), C.Value);
        EXPECT_EQ(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, Warning), C.bWarns) << ToStd(C.Value);
        // A warned case logs exactly one line and the others log nothing.
        EXPECT_EQ(Log.Lines().Num(), C.bWarns ? 1 : 0) << ToStd(Log.Dump());
    }
}

TEST(DataSetCamera, FieldOfViewRules)
{
    struct FCase
    {
        const TCHAR* Value;
        float Expected;
        const TCHAR* Warning;
    };
    // 0.5 and 180 pass while 0 and 181 fall back; "75deg" reads its leading 75, empty text falls
    // back silently, and "wide" reads as 0. The warning prints two decimals, so -45.678 shows as
    // -45.68.
    const FCase Cases[] = {
        {TEXT("180"), 180.f, nullptr},
        {TEXT("0.5"), 0.5f, nullptr},
        {TEXT("75deg"), 75.f, nullptr},
        {TEXT(""), 120.f, nullptr},
        {TEXT("0"), 120.f, TEXT("ParseFloatFromINI: Invalid FOV value 0.00, using default 120.00")},
        {TEXT("181"), 120.f, TEXT("ParseFloatFromINI: Invalid FOV value 181.00, using default 120.00")},
        {TEXT("-45.678"), 120.f, TEXT("ParseFloatFromINI: Invalid FOV value -45.68, using default 120.00")},
        {TEXT("wide"), 120.f, TEXT("ParseFloatFromINI: Invalid FOV value 0.00, using default 120.00")},
    };
    for (const FCase& C : Cases)
    {
        const FLogCapture Log;
        EXPECT_FLOAT_EQ(ParseFloatFromINI(C.Value, 120.f), C.Expected) << ToStd(C.Value);
        if (C.Warning)
        {
            EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, C.Warning)) << ToStd(Log.Dump());
        }
        EXPECT_EQ(Log.Lines().Num(), C.Warning ? 1 : 0) << ToStd(Log.Dump());
    }
}

TEST_F(DataSetLoading, ChosenOutputIsSettled)
{
    // Five identical enabled elements, so valid output numbers run 1 to 5; the trailing comma
    // before the closing bracket is accepted.
    std::string FiveOutputs = "(";
    for (int32 K = 0; K < 5; ++K)
    {
        FiveOutputs += "([1],(0,0,1,1),1,(64,64)),";
    }
    FiveOutputs += ")";
    // Group A lists outputs 2 and 3, group B outputs 4 and 5.
    const std::string TwoGroups = "(('A', ((2,'a2'),(3,'a3'))), ('B', ((4,'b4'),(5,'b5'))))";
    struct FCase
    {
        const char* Name;
        std::string OutGrpSet; // empty: key absent
        const char* State;
        int32 OutUVID;
        int32 Expected;
        TArray<FString> Lines; // the loader's lines between reading the file and the mesh reports
    };
    const FString NoGroups = TEXT("No valid menu groups found, creating default group");
    // State picks a group by zero-based index and its first entry becomes the output, falling back
    // to the first group when State names none; a provided value inside 1 to 5 is kept and any
    // other becomes 1.
    const FCase Cases[] = {
        {"state picks the group",
         TwoGroups,
         "1",
         0,
         4,
         {TEXT("LoadData: Auto-setting DefaultOutUVID from 0 to 4")}},
        {"first group", TwoGroups, "0", 0, 2, {TEXT("LoadData: Auto-setting DefaultOutUVID from 0 to 2")}},
        {"state names no group",
         TwoGroups,
         "7",
         0,
         2,
         {TEXT("LoadData: Auto-setting DefaultOutUVID from 0 to 2")}},
        {"provided", TwoGroups, "1", 5, 5, {TEXT("LoadData: Using provided OutUVID 5")}},
        {"provided too high",
         TwoGroups,
         "0",
         7,
         1,
         {TEXT("LoadData: Using provided OutUVID 7"),
          TEXT("DefaultOutUVID 7 out of valid range (1-5), using 1")}},
        {"provided negative",
         TwoGroups,
         "0",
         -2,
         1,
         {TEXT("LoadData: Using provided OutUVID -2"),
          TEXT("DefaultOutUVID -2 out of valid range (1-5), using 1")}},
        // The only group names output 9, which does not exist: the default group replaces the choice.
        {"default group",
         "(('A', ((2,'a2'),(9,'x'))),)",
         "0",
         4,
         1,
         {NoGroups, TEXT("LoadData: Auto-setting DefaultOutUVID from 0 to 1")}},
        {"no key", "", "0", 0, 1, {NoGroups, TEXT("LoadData: Auto-setting DefaultOutUVID from 0 to 1")}},
        // A group without entries is kept, but gives no default.
        {"empty group",
         "(('E', ()),)",
         "0",
         0,
         1,
         {TEXT("LoadData: Using provided OutUVID 0"),
          TEXT("DefaultOutUVID 0 out of valid range (1-5), using 1")}},
    };
    for (const FCase& C : Cases)
    {
        FIniKeys Keys = SampleKeys();
        Keys["ScrGrpSet"] = FiveOutputs;
        Keys["State"] = C.State;
        if (C.OutGrpSet.empty())
        {
            Keys.erase("OutGrpSet");
        }
        else
        {
            Keys["OutGrpSet"] = C.OutGrpSet;
        }
        WriteIni(Keys);
        const FLogCapture Log;
        int32 OutUVID = C.OutUVID;
        const FConfigPair P = Load(OutUVID);
        EXPECT_EQ(OutUVID, C.Expected) << C.Name;
        TArray<FString> Lines = LoaderLines(Log);
        // The INI reader's line plus at least the lines the case lists must be present.
        ASSERT_GE(Lines.Num(), C.Lines.Num() + 1) << C.Name;
        Lines.RemoveAt(0); // the INI reader's line
        // Keeps only as many lines as the case lists, dropping the output list and later lines.
        Lines.SetNum(C.Lines.Num());
        EXPECT_EQ(Lines, C.Lines) << C.Name << "\n" << ToStd(Log.Dump());
        // Cases that fall back to a default group also get its one entry naming output 1.
        if (C.Lines[0] == NoGroups)
        {
            ASSERT_EQ(P.OutMenus.Num(), 1) << C.Name;
            EXPECT_TRUE(P.OutMenus[0].GroupName.Equals(TEXT("默认输出")));
            EXPECT_EQ(P.OutMenus[0].GroupID, 0);
            ASSERT_EQ(P.OutMenus[0].MenuList.Num(), 1);
            EXPECT_TRUE(P.OutMenus[0].MenuList[0].OutMnuTxt.Equals(TEXT("默认屏幕")));
            EXPECT_EQ(P.OutMenus[0].MenuList[0].OutMnuID, 1);
        }
        // The output choice never changes the outputs or inputs built.
        EXPECT_EQ(P.OutputConfigs.Num(), 5) << C.Name;
        EXPECT_EQ(P.InputConfigs.Num(), 2) << C.Name;
    }
}

TEST_F(DataSetLoading, InputListShapes)
{
    struct FCase
    {
        const char* Name;
        int32 InUVID;
        FIniKeys Changes;
        TArray<int32> ScreenIDs;
    };
    // Set 39 is absent and square brackets or a None set give no screens. Screen 1's three-number
    // crop in the fifth case drops only screen 1; in the last, False drops screen 1 like None and
    // three angle tuples keep screens 2 and 3.
    const FCase Cases[] = {
        {"set not in the data set", 39, {}, {}},
        {"square brackets", 38, {{"InPixDataSet", "{38: [(1920,1080),(1280,720)]}"}}, {}},
        {"set marked unused", 38, {{"InPixDataSet", "{38: None}"}}, {}},
        // A list without any tuple is one token: screen 1 only.
        {"single screen without tuples",
         38,
         {{"InPixDataSet", "{38: (640,480)}"},
          {"InRngDataSet", "{38: (0,0,1,1)}"},
          {"InFovDataSet", "{38: (60)}"},
          {"InAngDataSet", "{38: (0,0,0)}"}},
         {1}},
        {"too few numbers skip a screen only",
         38,
         {{"InRngDataSet", "{38: ((0,0,1),(0,0,1,1),(0.5,0,0.5,1),(0,0,1,1))}"}},
         {3}},
        {"false marks an unused screen too",
         38,
         {{"InPixDataSet", "{38: (False,(1,1),(1280,720))}"},
          {"InAngDataSet", "{38: ((0,0,0),(0,0,0),(0,0,0))}"}},
         {2, 3}},
    };
    for (const FCase& C : Cases)
    {
        FIniKeys Keys = SampleKeys();
        for (const auto& [Key, Value] : C.Changes)
        {
            Keys[Key] = Value;
        }
        WriteIni(Keys);
        const FLogCapture Log;
        int32 OutUVID = 1;
        const FConfigPair P = Load(OutUVID, C.InUVID);
        TArray<int32> IDs;
        for (const FCaptureComponentConfig& In : P.InputConfigs)
        {
            IDs.Add(In.GetID);
        }
        EXPECT_EQ(IDs, C.ScreenIDs) << C.Name;
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                            FString::Printf(TEXT("Created %d input configurations"), C.ScreenIDs.Num())))
            << C.Name;
        // Everything else still loads.
        EXPECT_EQ(P.OutputConfigs.Num(), 2) << C.Name;
        EXPECT_EQ(P.OutMenus.Num(), 1) << C.Name;
    }
}

TEST_F(DataSetLoading, AdvancedOutputNeedsBothSizeAndCrop)
{
    struct FCase
    {
        const char* Pix;
        const char* Rng;
        int32 X;
        float StartX;
    };
    // Only the first case gives set 10 both a two-number size and a four-number crop; the others
    // fall back to 1920 wide and a crop starting at 0.
    const FCase Cases[] = {
        {"{38: ((1920,1080),), 10: (1000,500)}", "{38: ((0,0,1,1),), 10: (0.25,0,0.5,1)}", 1000, 0.25f},
        {"{38: ((1920,1080),)}", "{38: ((0,0,1,1),), 10: (0.25,0,0.5,1)}", 1920, 0.f},
        {"{38: ((1920,1080),), 10: (1000,500)}", "{38: ((0,0,1,1),), 10: (0.25,0,0.5)}", 1920, 0.f},
        {"{38: ((1920,1080),), 10: (1000,)}", "{38: ((0,0,1,1),), 10: (0.25,0,0.5,1)}", 1920, 0.f},
    };
    for (const FCase& C : Cases)
    {
        FIniKeys Keys = SampleKeys();
        Keys["InPixDataSet"] = C.Pix;
        Keys["InRngDataSet"] = C.Rng;
        WriteIni(Keys);
        int32 OutUVID = 1;
        const FConfigPair P = Load(OutUVID);
        EXPECT_EQ(P.AdvOutConfig.Adv_OutputResolutionX, C.X) << C.Pix << " " << C.Rng;
        EXPECT_FLOAT_EQ(P.AdvOutConfig.Adv_OutputCropRegion.StartX, C.StartX) << C.Pix << " " << C.Rng;
        // Set 38 lists a single screen in every case.
        EXPECT_EQ(P.InputConfigs.Num(), 1);
    }
}

TEST_F(DataSetLoading, MalformedValuesFallBack)
{
    FIniKeys Keys = SampleKeys();
    Keys["InPixDataSet"] = "{38: ((1920,1080), (1280";
    Keys["InRngDataSet"] = "{{{{";
    Keys["InAngDataSet"] = "]]]][[[";
    Keys["InFovDataSet"] = "{38: 'unterminated}";
    // Ten mebibytes of opening brackets with no closing one.
    Keys["ScrGrpSet"] = std::string(10 * 1024 * 1024, '(');
    Keys["OutGrpSet"] = "((('";
    Keys["CamPos"] = "1;2;3";
    Keys["CamFov"] = "-5";
    Keys["State"] = "abc";
    WriteIni(Keys);

    const FLogCapture Log;
    int32 OutUVID = 0;
    const FConfigPair P = Load(OutUVID);
    // With no outputs the range prints as 1-0 in the log, yet OutUVID still becomes 1.
    EXPECT_EQ(OutUVID, 1);
    EXPECT_EQ(P.InputConfigs.Num(), 0);
    EXPECT_EQ(P.OutputConfigs.Num(), 0);
    ASSERT_EQ(P.OutMenus.Num(), 1);
    EXPECT_TRUE(P.OutMenus[0].GroupName.Equals(TEXT("默认输出")));
    EXPECT_EQ(P.CameraParams.CameraPosition, FVector(0, -500, 1600));
    EXPECT_FLOAT_EQ(P.CameraParams.CameraFOV, 120.f);
    // Version and files are fine, so malformed values only fall back and raise no dialog.
    EXPECT_EQ(FMessageDialog::GetRecordedMessages().Num(), 0);

    // State "abc" and the broken input lists add no lines of their own.
    const TArray<FString> Expected = {
        FString::Printf(TEXT("Read INI config: 10 entries from %s/info_data.ini"), *SetDir),
        TEXT("ParseVector3FromINI: Invalid format '1;2;3', using default"),
        TEXT("ParseFloatFromINI: Invalid FOV value -5.00, using default 120.00"),
        TEXT("No valid menu groups found, creating default group"),
        TEXT("LoadData: Auto-setting DefaultOutUVID from 0 to 1"),
        TEXT("DefaultOutUVID 1 out of valid range (1-0), using 1"),
        TEXT("Created 0 input configurations"),
        TEXT("Output Configurations:"),
    };
    EXPECT_EQ(LoaderLines(Log), Expected) << ToStd(Log.Dump());
}

TEST_F(DataSetLoading, TenMegabytesOfMenuGroupsLoadInLinearTime)
{
    // Ten thousand groups with long names, each entry naming output 1.
    const std::string Name(1000, 'n');
    std::string Groups = "(";
    for (int32 G = 0; G < 10000; ++G)
    {
        Groups += "('" + Name + std::to_string(G) + "', ((1,'e'),)),";
    }
    Groups += ")";
    // Ten thousand names of about a thousand characters put the value above ten million bytes.
    ASSERT_GT(Groups.size(), 10u * 1000 * 1000);
    FIniKeys Keys = SampleKeys();
    Keys["OutGrpSet"] = Groups;
    WriteIni(Keys);

    const auto Start = std::chrono::steady_clock::now();
    int32 OutUVID = 0;
    const FConfigPair P = Load(OutUVID);
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();

    // Every group is kept in order, with GroupID equal to its index.
    ASSERT_EQ(P.OutMenus.Num(), 10000);
    EXPECT_EQ(P.OutMenus[9999].GroupID, 9999);
    EXPECT_TRUE(P.OutMenus[9999].GroupName.Equals(FString(Name + "9999")));
    EXPECT_EQ(P.OutMenus[9999].MenuList.Num(), 1);
    // The first group's only entry names output 1.
    EXPECT_EQ(OutUVID, 1);
    // Re-reading the whole value for every group takes many minutes at this size.
    EXPECT_LT(Seconds, 60.0);
}

TEST_F(DataSetLoading, ConfigForOneScreenTakesValuesAsGiven)
{
    const FString Path3D = SetDir + TEXT("/3D_data.bin");
    const FString PathUV = SetDir + TEXT("/uv_data.bin");
    // Arguments: mesh paths, screen 2, location, rotation, field of view 500, resolution -5 by
    // 99999, a crop past 0 to 1, source set 38 and ID 9; none is clamped.
    const FCaptureComponentConfig C =
        CreateConfigForObject(Path3D, PathUV, 2, FVector(1, 2, 3), FRotator(4, 5, 6), 500.f, -5, 99999,
                              FCropRegion(0.1f, 0.2f, 2.f, -1.f), 38, 9);
    EXPECT_EQ(C.GetID, 9);
    EXPECT_EQ(C.LocationOffset, FVector(1, 2, 3));
    EXPECT_EQ(C.RotationOffset, FRotator(4, 5, 6));
    EXPECT_FLOAT_EQ(C.FieldOfView, 500.f);
    EXPECT_EQ(C.CaptureResolutionX, -5);
    EXPECT_EQ(C.CaptureResolutionY, 99999);
    ExpectCrop(C.CropRegion, 0.1f, 0.2f, 2.f, -1.f);
    // The mesh is screen 2's, whatever the ID.
    ASSERT_EQ(C.UniqueVertices.Num(), 3);
    // Screen 2's first corner, placed at (2, 0, 0) by Triangle.
    EXPECT_EQ(C.UniqueVertices[0].VertexPosition, FVector(2, 0, 0));
    EXPECT_EQ(C.Triangles.Num(), 1);
}
} // namespace
