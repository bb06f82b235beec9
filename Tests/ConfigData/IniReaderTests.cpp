/*
 * Tests ReadINIConfigFile by writing a file to a scratch path, reading it back and checking the
 * key/value map and the log lines the reader emits. The fixture gives every test a fresh temporary
 * project and a file path inside it. ValueOf turns a missing key into the marker "<absent>", so a
 * failed comparison prints something readable instead of dereferencing a null pointer. The cases
 * cover line syntax, three text encodings, comment-only files, unreadable paths and a very long
 * line.
 */
#include "Data_LoadData.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class IniReader : public ::testing::Test
{
protected:
    FTempProject Project;
    // Path is built from Project, which works only because Project is declared first and members
    // are initialized in declaration order.
    FString Path = Project.Scratch(TEXT("ini")) + TEXT("/info_data.ini");

    static FString ValueOf(const FINIConfigData& Ini, const TCHAR* Key)
    {
        const FString* V = Ini.Entries.Find(FString(Key));
        return V ? *V : FString(TEXT("<absent>"));
    }
};

TEST_F(IniReader, LineRules)
{
    // Mixed line endings, indentation, comments, sections and odd key/value shapes in one file.
    WriteText(Path, "; header comment\r\n"
                    "[Data]\r\n"
                    "  Name  =  前墙 组  \n"
                    "Eq==a=b\r"
                    "EmptyValue=\n"
                    "=NoKey\n"
                    "\n"
                    "   \t  \n"
                    "no equals sign here\n"
                    "  ;Commented=1\n"
                    "[Weird]=1\n"
                    "[Other]\n"
                    "NAME= second  value \n"
                    "Tail = \tlast\t");
    // The capture has to exist before the read so that the summary line logged by
    // ReadINIConfigFile is recorded.
    const FLogCapture Log;
    const FINIConfigData Ini = ReadINIConfigFile(Path);

    // Five entries: Name and NAME share one key, so lookups ignore case and the later line wins;
    // then Eq, EmptyValue, the empty key and Tail. Section headers, comment lines, blank or
    // whitespace-only lines, the line without '=' and "[Weird]=1" add nothing. "Eq==a=b" splits at
    // the first '=', and the bare "\r" after it still ends a line.
    EXPECT_EQ(Ini.Entries.Num(), 5);
    EXPECT_TRUE(ValueOf(Ini, TEXT("name")).Equals(TEXT("second  value")));
    EXPECT_TRUE(ValueOf(Ini, TEXT("Eq")).Equals(TEXT("=a=b")));
    EXPECT_TRUE(ValueOf(Ini, TEXT("EmptyValue")).Equals(TEXT("")));
    EXPECT_TRUE(ValueOf(Ini, TEXT("")).Equals(TEXT("NoKey")));
    EXPECT_TRUE(ValueOf(Ini, TEXT("Tail")).Equals(TEXT("last")));
    EXPECT_FALSE(Ini.Entries.Contains(TEXT(";Commented")));
    EXPECT_FALSE(Ini.Entries.Contains(TEXT("[Weird]")));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                        FString::Printf(TEXT("Read INI config: %d entries from %s"), 5, *Path)))
        << ToStd(Log.Dump());
}

TEST_F(IniReader, ChineseTextSurvivesEveryEncodingTheLoaderReads)
{
    const std::string Utf8 = "OutGrpSet=(('全部', ((1,'全景'),)),)\nCamFov=90\n";
    // Builds UTF-16LE by hand: the FF FE byte-order mark, then each character's low byte followed
    // by its high byte. Two bytes per character suffice because every character in the text fits a
    // single UTF-16 unit.
    std::string Utf16 = "\xFF\xFE";
    const FString Wide(Utf8);
    for (TCHAR C : Wide.GetStd())
    {
        Utf16 += static_cast<char>(C & 0xFF);
        Utf16 += static_cast<char>(C >> 8);
    }
    const std::pair<const char*, std::string> Cases[] = {
        {"utf-8", Utf8},
        {"utf-8 with BOM", "\xEF\xBB\xBF" + Utf8},
        {"utf-16le with BOM", Utf16},
    };
    // Each byte form must give the same two entries, so the reader has to detect the encoding and
    // drop any byte-order mark before it splits lines.
    for (const auto& [Name, Bytes] : Cases)
    {
        WriteBytes(Path, Bytes);
        const FINIConfigData Ini = ReadINIConfigFile(Path);
        EXPECT_EQ(Ini.Entries.Num(), 2) << Name;
        EXPECT_TRUE(ValueOf(Ini, TEXT("OutGrpSet")).Equals(TEXT("(('全部', ((1,'全景'),)),)"))) << Name;
        EXPECT_TRUE(ValueOf(Ini, TEXT("CamFov")).Equals(TEXT("90"))) << Name;
    }
}

TEST_F(IniReader, CommentsOnlyGiveAnEmptyMap)
{
    WriteText(Path, "; nothing\n[Section]\n;Key=1\n");
    const FLogCapture Log;
    EXPECT_EQ(ReadINIConfigFile(Path).Entries.Num(), 0);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                        FString::Printf(TEXT("Read INI config: 0 entries from %s"), *Path)))
        << ToStd(Log.Dump());
}

TEST_F(IniReader, UnreadableFileLogsAndGivesAnEmptyMap)
{
    const FString Folder = Project.Scratch(TEXT("a-folder"));
    // A missing file and a directory are both unreadable. Each must log the error line and return
    // an empty map.
    for (const FString& Bad : {Path + TEXT(".missing"), Folder})
    {
        const FLogCapture Log;
        EXPECT_EQ(ReadINIConfigFile(Bad).Entries.Num(), 0);
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error,
                            FString::Printf(TEXT("Failed to read INI file: %s"), *Bad)))
            << ToStd(Log.Dump());
        // On failure the success summary must not appear, even reporting zero entries.
        EXPECT_FALSE(Log.HasSubstring(TEXT("Read INI config")));
    }
}

TEST_F(IniReader, TenMegabyteValueOnOneLine)
{
    const std::string Big(10 * 1024 * 1024, 'x');
    // The 10 MiB value sits between two ordinary lines, checking that it is neither truncated nor
    // able to swallow the line that follows it.
    WriteText(Path, "Before=1\nBig=" + Big + "\nAfter=2");
    const FINIConfigData Ini = ReadINIConfigFile(Path);
    EXPECT_EQ(Ini.Entries.Num(), 3);
    EXPECT_EQ(ValueOf(Ini, TEXT("Big")).Len(), static_cast<int32>(Big.size()));
    EXPECT_TRUE(ValueOf(Ini, TEXT("After")).Equals(TEXT("2")));
}
} // namespace
