/*
 * Exercises FVRConfigManager's camera records as held in the UTalmeroSettings default object and
 * its settings file. Behaviour covered includes updates by case-insensitive ID, defaults for
 * missing IDs, least-recently-used pruning past one hundred, listing order, and round trips
 * through a simulated restart. A fake clock installed in SetUp advances one second per reading,
 * and each test starts and ends with a fresh default object. Helpers turn the records into an ID
 * to user-name map in 16-bit units, print it readably, detect lone surrogates and encode UTF-16
 * files. With them, damaged, hand-written and oddly encoded files can be fed in and compared
 * before and after a restart.
 */
#include "Data_ConfigManager.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace
{
// A clock that moves one second per reading, so access times are strictly ordered.
int64 GFakeSeconds = 0;
FDateTime FakeNow()
{
    // An FDateTime tick is 100 ns, so 10,000,000 ticks make one second, and the third reading
    // lands two seconds past the base.
    return FDateTime(FDateTime(2026, 1, 1).GetTicks() + (GFakeSeconds++) * 10000000LL);
}

class PersistedSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resetting the counter makes times start from the same base in every test.
        GFakeSeconds = 0;
        FDateTime::SetNowOverride(&FakeNow);
        // A fresh default object keeps records of an earlier test out of this one.
        UTalmeroSettings::StaticClass()->ResetDefaultObject();
    }
    void TearDown() override
    {
        UTalmeroSettings::StaticClass()->ResetDefaultObject();
        // Removing the override lets other tests use the real clock again.
        FDateTime::SetNowOverride(nullptr);
    }
    // Simulates an editor restart: the settings object is made again from the file on disk.
    static void Restart()
    {
        // The file name is taken from the current object before that object is reset.
        GConfig->Forget(GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename());
        UTalmeroSettings::StaticClass()->ResetDefaultObject();
    }
    // Saves the records Good1 and Good2; gives the settings file, its text and where Good2's record starts.
    static void SaveTwoRecords(FString& File, FString& Text, int32& Second)
    {
        FVRConfigManager::SaveConfig(TEXT("Good1"), FVRCameraConfig());
        FVRConfigManager::SaveConfig(TEXT("Good2"), FVRCameraConfig());
        File = GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename();
        // An ASSERT in a void helper returns only from the helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *File));
        // Good2's record starts at its opening parenthesis and quoted ID, and offsets from here
        // cut into that record.
        Second = Text.Find(TEXT("(\"Good2\""));
        ASSERT_NE(Second, INDEX_NONE);
    }
    FTempProject Project;
};

// Every record as ID -> user name, in 16-bit units, so that texts that print alike still differ.
using FRecordNames = std::map<std::u16string, std::u16string>;
FRecordNames RecordNames()
{
    FRecordNames Out;
    // std::map orders keys by code unit, so two results compare by content whatever order the
    // settings map iterates in.
    for (const auto& Pair : GetMutableDefault<UTalmeroSettings>()->CameraConfigs)
        Out[Pair.Key.GetStd()] = Pair.Value.UserName.GetStd();
    return Out;
}
std::string Readable(const std::u16string& S)
{
    std::string Out;
    for (const char16_t C : S)
    {
        if (C >= 0x20 && C < 0x7F)
            Out += char(C);
        else
        {
            char Hex[8];
            std::snprintf(Hex, sizeof(Hex), "\\u%04X", unsigned(C));
            Out += Hex;
        }
    }
    return Out;
}
std::string Readable(const FRecordNames& Records)
{
    std::string Out;
    // One line per record in ID order, so equal dumps mean equal maps and a difference shows which
    // record changed.
    for (const auto& [ID, Name] : Records)
        Out += "  '" + Readable(ID) + "' -> '" + Readable(Name) + "'\n";
    return Out;
}
bool HasLoneSurrogate(const std::u16string& S)
{
    for (size_t I = 0; I < S.size(); ++I)
    {
        // A high surrogate followed by a low one is a valid pair and both are skipped; u"a\xD800"
        // returns true, while an emoji's pair does not.
        if (S[I] >= 0xD800 && S[I] <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF)
            ++I;
        else if (S[I] >= 0xD800 && S[I] <= 0xDFFF)
            return true;
    }
    return false;
}
std::string Utf16Le(const std::u16string& S)
{
    // Byte order mark FF FE, then each unit low byte first: 'A' becomes 41 00.
    std::string Out = "\xFF\xFE";
    for (const char16_t C : S)
        Out += {char(C & 0xFF), char(C >> 8)};
    return Out;
}
std::string Utf16Be(const std::u16string& S)
{
    // Byte order mark FE FF, then each unit high byte first.
    std::string Out = "\xFE\xFF";
    for (const char16_t C : S)
        Out += {char(C >> 8), char(C & 0xFF)};
    return Out;
}
} // namespace

TEST_F(PersistedSettings, SavingAnExistingIdKeepsCreationTimeAndRenewsAccessTime)
{
    FVRCameraConfig First;
    First.UserName = TEXT("RoomA");
    FVRConfigManager::SaveConfig(TEXT("ID1"), First);
    const FVRCameraConfig Stored = FVRConfigManager::LoadConfig(TEXT("ID1"));

    FVRCameraConfig Second;
    Second.CreationTime = FDateTime(1999, 1, 1);
    Second.LastAccessTime = FDateTime(1999, 1, 1);
    Second.VRProjectionMode = 1;
    // The lowercase ID updates the same record: Second's old times are ignored, but its projection
    // mode is taken.
    FVRConfigManager::SaveConfig(TEXT("id1"), Second);

    const FVRCameraConfig After = FVRConfigManager::LoadConfig(TEXT("ID1"));
    EXPECT_EQ(After.CreationTime, Stored.CreationTime);
    // The fake clock moved between the two saves, so the access time must be strictly later.
    EXPECT_GT(After.LastAccessTime, Stored.LastAccessTime);
    EXPECT_EQ(After.VRProjectionMode, 1);
    EXPECT_EQ(FVRConfigManager::GetConfigCount(), 1);
}

TEST_F(PersistedSettings, LoadingAMissingIdGivesDefaultsAndStoresNothing)
{
    FLogCapture Log;
    const FVRCameraConfig C = FVRConfigManager::LoadConfig(TEXT("nope"));
    EXPECT_EQ(C.VRProjectionMode, 2);
    EXPECT_EQ(C.InUVID, 38);
    EXPECT_EQ(C.CaptureResolution, 2048);
    EXPECT_EQ(C.PostProcessOverrideMask, 0x8000C193u);
    EXPECT_EQ(C.EdgeColor, FLinearColor(0, 1, 1, 0.5f));
    // The load returned defaults but did not add a record.
    EXPECT_FALSE(FVRConfigManager::HasConfig(TEXT("nope")));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("配置不存在，返回默认值: nope")));
}

TEST_F(PersistedSettings, LeastRecentlyUsedRecordIsDroppedBeyondOneHundred)
{
    for (int32 I = 0; I < 100; ++I)
        FVRConfigManager::SaveConfig(FString::Printf(TEXT("ID%03d"), I), FVRCameraConfig());
    // Only ever loaded, never saved again: the load must count as a use.
    FVRConfigManager::LoadConfig(TEXT("ID000"));

    FLogCapture Log;
    // The 101st record triggers pruning. ID000 was renewed by the load, so ID001 holds the oldest
    // access time and is the one dropped.
    FVRConfigManager::SaveConfig(TEXT("ID100"), FVRCameraConfig());
    EXPECT_EQ(FVRConfigManager::GetConfigCount(), 100);
    EXPECT_TRUE(FVRConfigManager::HasConfig(TEXT("ID000")));
    EXPECT_FALSE(FVRConfigManager::HasConfig(TEXT("ID001")));
    EXPECT_TRUE(Log.HasMessage(TEXT("配置数量超限(101 > 100)，执行LRU清理")));
    EXPECT_TRUE(Log.HasSubstring(TEXT("LRU清理删除配置: ID001 (访问时间: ")));
    EXPECT_TRUE(Log.HasMessage(TEXT("LRU清理完成：删除了1个配置，保留最近100个")));
    EXPECT_TRUE(Log.HasMessage(TEXT("配置保存完成: ID100 (当前总数: 100)")));
}

TEST_F(PersistedSettings, IdsAreListedMostRecentFirstAndMatchIgnoringCase)
{
    FVRConfigManager::SaveConfig(TEXT("A"), FVRCameraConfig());
    FVRConfigManager::SaveConfig(TEXT("B"), FVRCameraConfig());
    FVRConfigManager::LoadConfig(TEXT("a"));
    // B was saved after A, but the later load of "a" makes A the most recent.
    const TArray<FString> IDs = FVRConfigManager::GetAllConfigIDs();
    ASSERT_EQ(IDs.Num(), 2);
    // The stored spelling "A" is listed, not the "a" used to load it.
    EXPECT_TRUE(IDs[0].Equals(TEXT("A")));
    EXPECT_TRUE(IDs[1].Equals(TEXT("B")));

    FLogCapture Log;
    FVRConfigManager::RemoveConfig(TEXT("b"));
    EXPECT_TRUE(Log.HasMessage(TEXT("删除配置: b (剩余: 1)")));
    // Removing an ID that is already gone logs no second removal line.
    FVRConfigManager::RemoveConfig(TEXT("b"));
    EXPECT_EQ(Log.Count(TEXT("删除配置: b (剩余: 1)")), 1);
}

TEST_F(PersistedSettings, RecordsSurviveARestartFieldForField)
{
    FVRCameraConfig C;
    // Quotes, a backslash and CJK text exercise the file's escaping.
    C.UserName = TEXT("Cave \"北\" \\ room");
    C.IsActivated = false;
    C.OutUVID = 3;
    C.ResolutionScale = 0.75f;
    C.CameraPosition = FVector(1.5, -2.25, 1e6);
    C.EdgeColor = FLinearColor(0.25f, 0.5f, 0.75f, 1.0f);
    C.PostProcessOverrideMask = 0xFFFFFFFFu;
    C.bDepthRangeInitialized = true;
    C.DepthFarMeters = 250.5f;
    FVRConfigManager::SaveConfig(TEXT("Persisted"), C);
    const FVRCameraConfig Saved = FVRConfigManager::LoadConfig(TEXT("Persisted"));

    Restart();
    ASSERT_TRUE(FVRConfigManager::HasConfig(TEXT("persisted")));
    const FVRCameraConfig R =
        GetMutableDefault<UTalmeroSettings>()->CameraConfigs.FindChecked(TEXT("Persisted"));
    EXPECT_TRUE(R.UserName.Equals(C.UserName));
    EXPECT_FALSE(R.IsActivated);
    EXPECT_EQ(R.OutUVID, 3);
    EXPECT_FLOAT_EQ(R.ResolutionScale, 0.75f);
    EXPECT_EQ(R.CameraPosition, C.CameraPosition);
    EXPECT_EQ(R.EdgeColor, C.EdgeColor);
    EXPECT_EQ(R.PostProcessOverrideMask, 0xFFFFFFFFu);
    EXPECT_TRUE(R.bDepthRangeInitialized);
    EXPECT_FLOAT_EQ(R.DepthFarMeters, 250.5f);
    // Neither the restart nor HasConfig renews the times, so both match what was saved.
    EXPECT_EQ(R.CreationTime, Saved.CreationTime);
    EXPECT_EQ(R.LastAccessTime, Saved.LastAccessTime);
}

TEST_F(PersistedSettings, ANulInAnIdOrATextSurvivesARestart)
{
    // The length 7 passed to FString counts the embedded NUL and leaves out the terminator.
    const TCHAR IdChars[] = u"Cam\0One";
    const TCHAR NameChars[] = u"Room\0\\0";
    const FString ID(7, IdChars);
    FVRCameraConfig C;
    C.UserName = FString(7, NameChars); // a NUL, then a backslash and a zero
    C.OutUVID = 4;
    FVRConfigManager::SaveConfig(ID, C);

    Restart();
    const FVRCameraConfig* R = GetMutableDefault<UTalmeroSettings>()->CameraConfigs.Find(ID);
    ASSERT_NE(R, nullptr) << "the record was not saved";
    // Compared as 16-bit units, because text around a NUL could print alike.
    EXPECT_EQ(R->UserName.GetStd(), C.UserName.GetStd());
    EXPECT_EQ(R->OutUVID, 4);
    EXPECT_EQ(GetMutableDefault<UTalmeroSettings>()->CameraConfigs.Num(), 1);
}

TEST_F(PersistedSettings, DamagedSettingsFileLoadsWhatCanBeReadAndSaysWhatItSkipped)
{
    FString File, Text;
    int32 Second = INDEX_NONE;
    ASSERT_NO_FATAL_FAILURE(SaveTwoRecords(File, Text, Second));
    // Truncate the second record mid-way, as a crash of some other writer could leave it, and add noise.
    Text = Text.Left(Second + 40) + TEXT("\ngarbage line without equals\n\xFFFF\n");
    // The file now holds a cut record, a line without '=' and a line holding U+FFFF.
    ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, *File));

    FLogCapture Log;
    // The capture starts before the restart, so the loader's messages about skipped lines are
    // caught.
    Restart();
    EXPECT_TRUE(FVRConfigManager::HasConfig(TEXT("Good1")));
    // Good1 lies before the damage and loads, while the cut Good2 is skipped.
    EXPECT_FALSE(FVRConfigManager::HasConfig(TEXT("Good2")));
    EXPECT_TRUE(Log.HasSubstring(TEXT("unreadable value 1 of CameraConfigs")));
    EXPECT_TRUE(Log.HasSubstring(TEXT("malformed line skipped")));
}

TEST_F(PersistedSettings, AnUnreadableRecordIsKeptInACopyBeforeTheNextSave)
{
    FString File, Text;
    int32 Second = INDEX_NONE;
    ASSERT_NO_FATAL_FAILURE(SaveTwoRecords(File, Text, Second));
    // Only the record is damaged; its line is still a well-formed line of the file.
    const FString Damaged = Text.Left(Second + 40) + TEXT("\n");
    ASSERT_TRUE(FFileHelper::SaveStringToFile(Damaged, *File));

    Restart();
    ASSERT_FALSE(FVRConfigManager::HasConfig(TEXT("Good2")));
    FLogCapture Log;
    // The first save after loading the damaged file must copy that file aside before rewriting it.
    FVRConfigManager::SaveConfig(TEXT("Good3"), FVRCameraConfig());

    FString Kept;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Kept, *(File + TEXT(".bak"))));
    // The copy holds the damaged text unchanged.
    EXPECT_EQ(ToStd(Kept), ToStd(Damaged));
    EXPECT_TRUE(Log.HasMessage(File + TEXT(" held lines that could not be read; the original is kept as ") +
                               File + TEXT(".bak")))
        << ToStd(Log.Dump());
    FVRConfigManager::SaveConfig(TEXT("Good4"), FVRCameraConfig());
    // A second save makes no further copy.
    EXPECT_FALSE(FPaths::FileExists(File + TEXT(".bak1")));

    Restart();
    // Good2 stays lost, while the others are read back from the rewritten file.
    EXPECT_TRUE(FVRConfigManager::HasConfig(TEXT("Good1")));
    EXPECT_TRUE(FVRConfigManager::HasConfig(TEXT("Good3")));
    EXPECT_TRUE(FVRConfigManager::HasConfig(TEXT("Good4")));
}

TEST_F(PersistedSettings, NonFiniteNumbersNeverCostARecord)
{
    const float Inf = std::numeric_limits<float>::infinity();
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float FloatMax = std::numeric_limits<float>::max();
    FVRCameraConfig C;
    C.UserName = TEXT("Room");
    C.HorizontalFOV = Inf;
    C.VerticalAngle = -Inf;
    C.CameraFOV = NaN;
    C.CameraPosition = FVector(-std::numeric_limits<double>::infinity(), 1.0, NaN);
    C.EdgeColor.A = NaN;
    FVRConfigManager::SaveConfig(TEXT("Saved"), C);

    // Written by hand or by another version: infinities, NaN and numbers beyond float's range.
    const FString File = GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename();
    FString Text;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *File));
    // Spellings such as nan, -INF, +inf and -Infinity, plus 1e39 beyond float range and 1e400
    // beyond double range.
    Text += TEXT("+CameraConfigs=(\"Edited\",(UserName=\"Hall\",ResolutionScale=nan,HorizontalFOV=1e39,"
                 "VerticalFOV=-INF,CameraFOV=+inf,CameraPosition=(X=1e400,Y=-Infinity,Z=2)))\n");
    ASSERT_TRUE(FFileHelper::SaveStringToFile(Text, *File));

    // Copied before the restart, to compare what saving left in memory with what reloading gives.
    const FVRCameraConfig InMemory =
        GetMutableDefault<UTalmeroSettings>()->CameraConfigs.FindChecked(TEXT("Saved"));
    Restart();
    ASSERT_TRUE(FVRConfigManager::HasConfig(TEXT("Saved")));
    ASSERT_TRUE(FVRConfigManager::HasConfig(TEXT("Edited")));
    const auto& Configs = GetMutableDefault<UTalmeroSettings>()->CameraConfigs;

    const FVRCameraConfig& S = Configs.FindChecked(TEXT("Saved"));
    EXPECT_TRUE(S.UserName.Equals(TEXT("Room")));
    // An infinity becomes the largest finite float of the same sign.
    EXPECT_EQ(S.HorizontalFOV, FloatMax);
    EXPECT_EQ(S.VerticalAngle, -FloatMax);
    EXPECT_EQ(S.CameraFOV, 120.0f); // NaN: the field's default
    // CameraPosition holds doubles, so -inf becomes the lowest double and the NaN Z falls back to
    // 1600.
    EXPECT_EQ(S.CameraPosition, FVector(-std::numeric_limits<double>::max(), 1.0, 1600.0));
    EXPECT_EQ(S.EdgeColor.A, 0.5f);
    // What was kept in memory is what came back.
    EXPECT_EQ(InMemory.HorizontalFOV, S.HorizontalFOV);
    EXPECT_EQ(InMemory.CameraFOV, S.CameraFOV);
    EXPECT_EQ(InMemory.CameraPosition, S.CameraPosition);

    const FVRCameraConfig& E = Configs.FindChecked(TEXT("Edited"));
    EXPECT_TRUE(E.UserName.Equals(TEXT("Hall")));
    // nan falls back to the default 1.0, and 1e39, beyond float range, becomes FloatMax.
    EXPECT_EQ(E.ResolutionScale, 1.0f);
    EXPECT_EQ(E.HorizontalFOV, FloatMax);
    EXPECT_EQ(E.VerticalFOV, -FloatMax);
    EXPECT_EQ(E.CameraFOV, FloatMax);
    // 1e400 lies beyond even double range and clamps to the largest double.
    EXPECT_EQ(E.CameraPosition,
              FVector(std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 2.0));
}

// IDs and names as cameras and damaged input can bring them: what the manager holds after saving is what a
// restart gives back, and no odd record costs the others theirs.
TEST_F(PersistedSettings, OddIdsAndNamesSurviveARestart)
{
    // Surrogates without partners are built unit by unit, since valid literal text cannot hold
    // them.
    const TCHAR LoneHigh[] = {u'h', 0xD83D, u'!', 0};
    const TCHAR LoneLow[] = {0xDC00, u'l', 0};
    struct FCase
    {
        const char* Label;
        FString Text; // used as the ID and as the user name
        std::u16string Stored;
    };
    // Wraps raw bytes as UTF-8 input, so byte sequences that are not valid UTF-8 can be given.
    auto Bytes = [](const char* B) { return FString::FromUtf8(B, std::strlen(B)); };
    // Stored is the text expected after a restart, with U+FFFD standing for each unreadable piece.
    const FCase Cases[] = {
        {"'=' and ','", TEXT("a=b,c"), u"a=b,c"},
        {"a map entry's punctuation", TEXT("x\"),(\"y\",(UserName="), u"x\"),(\"y\",(UserName="},
        {"quotes and backslashes", TEXT("\\\"q\"\\"), u"\\\"q\"\\"},
        {"text that looks escaped", TEXT("\\n\\0\\t"), u"\\n\\0\\t"},
        {"control characters", TEXT("\x01\x1B\x7F\t\r\n\v"), u"\x01\x1B\x7F\t\r\n\v"},
        {"blanks at both ends", TEXT(" \u3000pad\u00A0 "), u" \u3000pad\u00A0 "},
        {"a surrogate pair", TEXT("cam😀"), u"cam😀"},
        {"invalid UTF-8: a cut sequence", Bytes("\xC3("), u"\xFFFD("},
        {"invalid UTF-8: an encoded high surrogate", Bytes("\xED\xA0\x80"), u"\xFFFD\xFFFD\xFFFD"},
        {"invalid UTF-8: an encoded low surrogate", Bytes("s\xED\xBF\xBD"), u"s\xFFFD\xFFFD\xFFFD"},
        {"invalid UTF-8: beyond U+10FFFF", Bytes("\xF4\x90\x80\x80"), u"\xFFFD"},
        {"a lone high surrogate made in memory", FString(LoneHigh), u"h\xFFFD!"},
        {"a lone low surrogate made in memory", FString(LoneLow), u"\xFFFDl"},
    };
    FVRConfigManager::SaveConfig(TEXT("Plain"), FVRCameraConfig());
    for (const FCase& C : Cases)
    {
        FVRCameraConfig Config;
        Config.UserName = C.Text;
        // Each text serves as both the ID and the user name, so keys and values must survive
        // alike.
        FVRConfigManager::SaveConfig(C.Text, Config);
    }
    // Differing only in case, the second save replaces the first and its spelling.
    FVRConfigManager::SaveConfig(TEXT("Room-a"), FVRCameraConfig());
    FVRCameraConfig Upper;
    Upper.UserName = TEXT("upper");
    FVRConfigManager::SaveConfig(TEXT("ROOM-A"), Upper);

    // Before is read from memory after all the saves, and the restart must reproduce it exactly.
    const FRecordNames Before = RecordNames();
    Restart();
    const FRecordNames After = RecordNames();
    EXPECT_EQ(Readable(After), Readable(Before));
    // The cases plus Plain and ROOM-A, since Room-a was replaced.
    EXPECT_EQ(After.size(), std::size(Cases) + 2);
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        const auto It = After.find(C.Stored);
        ASSERT_NE(It, After.end()) << "not found: '" << Readable(C.Stored) << "' in\n" << Readable(After);
        EXPECT_EQ(Readable(It->second), Readable(C.Stored));
    }
    ASSERT_EQ(After.count(u"ROOM-A"), 1u);
    EXPECT_EQ(After.at(u"ROOM-A"), u"upper");
    EXPECT_EQ(After.count(u"Plain"), 1u);
}

// Settings files written by hand or by other tools: every record that loads is still there, the same, after
// the next save and a restart.
TEST_F(PersistedSettings, EveryRecordThatLoadsSurvivesASaveAndARestart)
{
    // Header names the settings section that the records are read from.
    const std::string Header = "[/Script/TALMERO.TalmeroSettings]\n";
    const std::string Good = "CameraConfigs=(\"Good\",(UserName=\"g\"))\n";
    struct FCase
    {
        const char* Label;
        std::string File;
        std::u16string OddID; // as it loads
    };
    // OddID is how the odd record's ID reads after loading.
    const FCase Cases[] = {
        {"UTF-8 with an encoded surrogate",
         Header + Good + "CameraConfigs=(\"s\xED\xA0\x80\",(UserName=\"\xED\xBF\xBF\"))\n",
         u"s\xFFFD\xFFFD\xFFFD"},
        {"UTF-16 little-endian with lone surrogates",
         Utf16Le(u"[/Script/TALMERO.TalmeroSettings]\nCameraConfigs=(\"Good\",(UserName=\"g\"))\n"
                 u"CameraConfigs=(\"a\xD800\",(UserName=\"\xDFFF\"))\n"),
         u"a\xFFFD"},
        {"UTF-16 big-endian with lone surrogates",
         Utf16Be(u"[/Script/TALMERO.TalmeroSettings]\nCameraConfigs=(\"Good\",(UserName=\"g\"))\n"
                 u"CameraConfigs=(\"\xDBFF"
                 u"b\",(UserName=\"n\"))\n"),
         u"\xFFFD"
         u"b"},
        {"not UTF-8: one byte per character",
         Header + Good + "CameraConfigs=(\"caf\xE9=,\",(UserName=\"\xFF\"))\n", u"caf\u00E9=,"},
        {"IDs differing only in case, escapes written by hand",
         Header + Good +
             "CameraConfigs=(\"Mix\\q\",(UserName=\"1\"))\n+CameraConfigs=(\"MIX\\Q\",(UserName=\"2\"))\n",
         u"MIXQ"},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        const FString File = GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename();
        // Raw bytes replace the whole file, so nothing from the previous case survives.
        WriteBytes(File, C.File);
        Restart();
        const FRecordNames Loaded = RecordNames();
        // Good plus the odd record.
        EXPECT_EQ(Loaded.size(), 2u) << Readable(Loaded);
        EXPECT_EQ(Loaded.count(C.OddID), 1u) << Readable(Loaded);
        for (const auto& [ID, Name] : Loaded)
            EXPECT_FALSE(HasLoneSurrogate(ID) || HasLoneSurrogate(Name)) << Readable(ID);

        // This save rewrites the file in the manager's own format, and the restart then checks
        // that it reads back unchanged.
        FVRConfigManager::SaveConfig(TEXT("Added"), FVRCameraConfig());
        const FRecordNames Before = RecordNames();
        Restart();
        EXPECT_EQ(Readable(RecordNames()), Readable(Before));
        EXPECT_EQ(RecordNames().size(), 3u);
        FVRConfigManager::RemoveConfig(TEXT("Added"));
    }
}

TEST_F(PersistedSettings, SettingsRegistrationTexts)
{
    const UTalmeroSettings* S = GetDefault<UTalmeroSettings>();
    EXPECT_TRUE(S->GetCategoryName().ToString().Equals(TEXT("Plugins")));
    EXPECT_TRUE(S->GetSectionName().ToString().Equals(TEXT("Talmero")));
    EXPECT_TRUE(S->GetSectionText().ToString().Equals(TEXT("Talmero")));
    EXPECT_TRUE(S->GetSectionDescription().ToString().Equals(TEXT("Talmero相机配置管理")));
    // Only the end of the file name is checked, since its directory lies in the temporary project.
    EXPECT_TRUE(S->GetDefaultConfigFilename().EndsWith(TEXT("Config/DefaultTalmero.ini")));
}
