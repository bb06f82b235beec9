// Configuration files and the saves beneath them: what is written reads back the same or is not
// written, saves survive a power loss, and what a killed save left behind is cleared.
#include "CoreMinimal.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "HAL/PlatformProcess.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Converts an engine string to a filesystem path through its UTF-8 bytes, so the std::filesystem
// checks below look at the same file the engine wrote.
fs::path P(const FString& S)
{
    return fs::path(S.ToUtf8());
}

// Splits on '\n' only and drops empty lines; a '\r' stays inside its line. The extra '\n' appended
// to Text flushes a last line that has no break, so "a\n\nb" gives {"a", "b"}.
std::vector<std::string> NonEmptyLines(const std::string& Text)
{
    std::vector<std::string> Out;
    std::string Line;
    for (char C : Text + "\n")
    {
        if (C == '\n')
        {
            if (!Line.empty())
                Out.push_back(Line);
            Line.clear();
        }
        else
            Line += C;
    }
    return Out;
}
} // namespace

// Each case is stored as a one-value array and all are flushed together. A case marked bSaved must
// read back byte for byte, and any other must be absent and cost exactly one logged error.
TEST(CoreConfigFile, WhatIsSavedReadsBackTheSameOrIsNotSaved)
{
    FTempProject Project;
    const FString File = Project.Scratch(TEXT("cfg")) + TEXT("/Game.ini");
    struct FCase
    {
        const char* Label;
        FString Key;
        FString Value;
        bool bSaved;
    };
    // A map key holding a NUL reaches the file inside the value of its line.
    const TCHAR NulValue[] = u"(\"a\0\",1)";
    // 0xD800 is a high surrogate with no low half after it, so this key has no UTF-8 form.
    const TCHAR LoneSurrogate[] = {u'k', 0xD800, 0};
    // Three cases are marked as saved; the line count check further down depends on there being
    // exactly three.
    const FCase Cases[] = {
        {"plain", TEXT("Name"), TEXT("(\"x\",1)"), true},
        {"non-ASCII and '=' in the value", TEXT("名前"), TEXT("值 = 😀"), true},
        {"empty value", TEXT("Empty"), TEXT(""), true},
        {"'+' then '['", TEXT("+[Section]"), TEXT("v"), false},
        {"'+' then ';'", TEXT("+;Comment"), TEXT("v"), false},
        {"'+' then '#'", TEXT("+#Comment"), TEXT("v"), false},
        {"'+' twice", TEXT("++Twice"), TEXT("v"), false},
        {"'+' then a blank", TEXT("+ Blank"), TEXT("v"), false},
        {"'[' first", TEXT("[Header]"), TEXT("v"), false},
        {"';' first", TEXT(";Hidden"), TEXT("v"), false},
        {"'=' in the key", TEXT("a=b"), TEXT("v"), false},
        {"blanks around the value", TEXT("Padded"), TEXT(" v "), false},
        {"NUL in the value", TEXT("WithNul"), FString(8, NulValue), false},
        {"line break in the value", TEXT("Broken"), TEXT("1\n+Injected=2"), false},
        {"lone surrogate in the key", FString(LoneSurrogate), TEXT("v"), false},
    };
    // Every entry goes into the one cached Game.ini under section Main before anything reaches the
    // disk.
    for (const FCase& C : Cases)
        GConfig->SetArray(TEXT("Main"), *C.Key, TArray<FString>{C.Value}, File);

    // The capture starts before Flush, so it records the errors for refused entries that are
    // counted below.
    FLogCapture Log;
    ASSERT_TRUE(GConfig->Flush(File));
    // Forget drops the cached copy, so the reads below parse the file on disk instead of returning
    // what SetArray put in memory.
    GConfig->Forget(File);
    int32 Refused = 0;
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        TArray<FString> Values;
        GConfig->GetArray(TEXT("Main"), *C.Key, Values, File);
        if (C.bSaved)
        {
            ASSERT_EQ(Values.Num(), 1);
            EXPECT_EQ(ToStd(Values[0]), ToStd(C.Value));
        }
        else
        {
            EXPECT_EQ(Values.Num(), 0);
            ++Refused;
        }
    }
    // Nothing else came back: no section, comment or record made from a refused entry.
    for (const TCHAR* Derived : {TEXT("Injected"), TEXT("a"), TEXT("[Section]"), TEXT("Twice"), TEXT("Blank"),
                                 TEXT("k"), TEXT("Padded")})
    {
        FString Ignored;
        // Each name is what a refused key or value would turn into if its text reached the file
        // unescaped; for example, "1\n+Injected=2" would add a key named Injected.
        EXPECT_FALSE(GConfig->GetString(TEXT("Main"), Derived, Ignored, File)) << ToStd(FString(Derived));
    }
    EXPECT_FALSE(GConfig->DoesSectionExist(TEXT("Evil"), File));
    EXPECT_FALSE(GConfig->DoesSectionExist(TEXT("Section"), File));
    // One [Main] header plus the three saved entries; any extra line means a refused entry reached
    // the file.
    EXPECT_EQ(NonEmptyLines(ReadFileBytes(P(File))).size(), 1u + 3u) << ReadFileBytes(P(File));

    int32 Errors = 0;
    for (const FLogLine& L : Log.Lines())
        if (L.Verbosity == ELogVerbosity::Error &&
            L.Message.Contains(TEXT("cannot be written so that it reads back the same; not saved")))
            ++Errors;
    // One error for each refused entry: twelve cases are marked false, so Refused ends at 12.
    EXPECT_EQ(Errors, Refused) << ToStd(Log.Dump());

    // A section name that cannot be written takes its entries with it, with one error.
    const FString Other = Project.Scratch(TEXT("cfg2")) + TEXT("/Game.ini");
    GConfig->SetString(TEXT("Good"), TEXT("K"), TEXT("1"), Other);
    // The section name holds a ']' and a line break, so writing it would open a section named
    // Evil. The whole section and its one entry are dropped instead.
    GConfig->SetString(TEXT("Bad]\n[Evil"), TEXT("K"), TEXT("2"), Other);
    ASSERT_TRUE(GConfig->Flush(Other));
    GConfig->Forget(Other);
    FString Value;
    EXPECT_TRUE(GConfig->GetString(TEXT("Good"), TEXT("K"), Value, Other));
    EXPECT_FALSE(GConfig->DoesSectionExist(TEXT("Evil"), Other));
    EXPECT_TRUE(Log.HasSubstring(TEXT("its 1 entries are not saved")));
    GConfig->Forget(File);
    GConfig->Forget(Other);
}

TEST(CoreConfigFile, DamagedFileIsKeptOnceBeforeItIsOverwritten)
{
    FTempProject Project;
    const FString Dir = Project.Scratch(TEXT("cfg"));
    const FString File = Dir + TEXT("/Game.ini");
    const std::string Damaged = "[Main]\nGood=1\nnot a line\n[Broken\nLost=2\n";
    WriteText(File, Damaged);

    FLogCapture Log;
    FString Value;
    // Good=1 still reads despite the damaged lines around it. The next Flush is what keeps the
    // untouched original bytes as Game.ini.bak and logs the warning.
    ASSERT_TRUE(GConfig->GetString(TEXT("Main"), TEXT("Good"), Value, File));
    GConfig->SetString(TEXT("Main"), TEXT("New"), TEXT("3"), File);
    ASSERT_TRUE(GConfig->Flush(File));
    // Using += on the path appends to the file name itself, giving Game.ini.bak and not a new path
    // component.
    EXPECT_EQ(ReadFileBytes(P(File) += ".bak"), Damaged);
    EXPECT_TRUE(Log.Has(TEXT("LogConfig"), ELogVerbosity::Warning,
                        File + TEXT(" held lines that could not be read; the original is kept as ") + File +
                            TEXT(".bak")))
        << ToStd(Log.Dump());

    // Once: the next save has nothing unread left to keep.
    ASSERT_TRUE(GConfig->Flush(File));
    // The second flush writes contents that are no longer damaged, so no further copy such as
    // .bak1 appears.
    EXPECT_FALSE(fs::exists(P(File) += ".bak1"));
    EXPECT_EQ(ReadFileBytes(P(File) += ".bak"), Damaged);

    // A new damage later never replaces an older copy.
    GConfig->Forget(File);
    // Fresh damage after Forget. Its copy takes the next free name, .bak1, while .bak still holds
    // the first damaged file.
    WriteText(File, "garbage\n");
    GConfig->LoadFile(File);
    ASSERT_TRUE(GConfig->Flush(File));
    EXPECT_EQ(ReadFileBytes(P(File) += ".bak"), Damaged);
    EXPECT_EQ(ReadFileBytes(P(File) += ".bak1"), "garbage\n");
    GConfig->Forget(File);
}

TEST(CoreConfigFile, LoadingRemovesTemporariesOfKilledSaves)
{
    FTempProject Project;
    const fs::path Dir = P(Project.Scratch(TEXT("cfg")));
    const fs::path File = Dir / "Game.ini";
    std::ofstream(File) << "[Main]\nK=1\n";

    // A process that has ended: its temporaries can belong to no save in progress.
    const pid_t Child = ::fork();
    // The child exits at once. After waitpid its pid names a finished process, so any temporary
    // carrying that pid cannot belong to a running save.
    if (Child == 0)
        ::_exit(0);
    ASSERT_GT(Child, 0);
    ::waitpid(Child, nullptr, 0);
    const std::string Dead = std::to_string(Child);
    const std::string Mine = std::to_string(::getpid());

    const fs::path Stale = Dir / ("Game.ini.tmp" + Dead + "_0");
    const std::vector<fs::path> Kept = {Dir / ("Game.ini.tmp" + Mine + "_3"), // a save running now
                                        Dir / ("Other.ini.tmp" + Dead + "_0"), Dir / "Game.ini.tmpnotes",
                                        Dir / ("Game.ini.tmp" + Dead + "_0.txt")};
    // Holds a cut-off entry, as a killed save would leave.
    std::ofstream(Stale) << "[Main]\nK=";
    for (const fs::path& F : Kept)
        std::ofstream(F) << "x";

    FLogCapture Log;
    const FString Filename(File.string());
    FString Value;
    // Reading through GConfig loads the file, and that load is what sweeps the stale temporaries.
    ASSERT_TRUE(GConfig->GetString(TEXT("Main"), TEXT("K"), Value, Filename));
    EXPECT_FALSE(fs::exists(Stale));
    for (const fs::path& F : Kept)
        EXPECT_TRUE(fs::exists(F)) << F;
    EXPECT_TRUE(Log.Has(TEXT("LogConfig"), ELogVerbosity::Warning,
                        TEXT("Removed ") + FString(Stale.string()) +
                            TEXT(", left behind by a save that did not finish")))
        << ToStd(Log.Dump());
    GConfig->Forget(Filename);
}

TEST(CoreConfigFile, SavesAreSyncedAroundTheRename)
{
    // The test runs itself under strace; that run only saves.
    if (const char* Target = std::getenv("KX_TRACED_SAVE"))
    {
        ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("k=v"), *FString(Target)));
        return;
    }
    FTempProject Project;
    // canonical resolves links, so the folder name matches the resolved paths that strace prints
    // with -y.
    const fs::path Dir = fs::canonical(P(Project.Scratch(TEXT("saves"))));
    const fs::path Target = Dir / "saved.ini";
    const fs::path Trace = Dir.parent_path() / "trace.txt";
    ::setenv("KX_TRACED_SAVE", Target.c_str(), 1);
    int32 Code = -1;
    FString Out, Err;
    // -f follows child processes, -y prints the file path behind each descriptor, -e limits the
    // trace to sync and rename calls, and -o writes the trace to Trace.
    ASSERT_TRUE(FPlatformProcess::ExecProcess(
        TEXT("strace"),
        // The leak checker cannot run under ptrace; the traced run only saves a file.
        TArray<FString>{TEXT("-f"), TEXT("-y"), TEXT("-E"), TEXT("ASAN_OPTIONS=detect_leaks=0"), TEXT("-e"),
                        TEXT("trace=fsync,fdatasync,rename,renameat,renameat2"), TEXT("-o"),
                        FString(Trace.string()), FString(fs::read_symlink("/proc/self/exe").string()),
                        TEXT("--gtest_filter=CoreConfigFile.SavesAreSyncedAroundTheRename")},
        &Code, &Out, &Err))
        << "strace is needed (Tools/setup.sh installs it)";
    ::unsetenv("KX_TRACED_SAVE");
    ASSERT_EQ(Code, 0) << ToStd(Out) << ToStd(Err);
    EXPECT_EQ(ReadFileBytes(Target), "k=v");

    // In order: the temporary file's data, the folder, the rename, the folder again.
    const std::string Temp =
        std::regex_replace(Target.string(), std::regex(R"([.])"), R"(\.)") + R"(\.tmp\d+_\d+)";
    // Dots are escaped so the regexes match them literally; Temp matches
    // "<target>.tmp<digits>_<digits>".
    const std::string DirName = std::regex_replace(Dir.string(), std::regex(R"([.])"), R"(\.)");
    const std::vector<std::regex> Expected = {
        std::regex(R"(f(data)?sync\(\d+<)" + Temp + R"(>\) += 0)"),
        std::regex(R"(fsync\(\d+<)" + DirName + R"(>\) += 0)"),
        std::regex(R"(rename(at2?)?\(.*)" + Temp + R"(".*)" +
                   std::regex_replace(Target.string(), std::regex(R"([.])"), R"(\.)") + R"(".*= 0)"),
        std::regex(R"(fsync\(\d+<)" + DirName + R"(>\) += 0)"),
    };
    const std::vector<std::string> Lines = NonEmptyLines(ReadFileBytes(Trace));
    size_t Next = 0;
    // Walks the trace once and moves to the next expected call only after the current one matched.
    // Unrelated lines may come between, but the order is enforced, and Next reaches 4 only if all
    // four matched in order.
    for (const std::string& Line : Lines)
        if (Next < Expected.size() && std::regex_search(Line, Expected[Next]))
            ++Next;
    EXPECT_EQ(Next, Expected.size()) << "trace:\n" << ReadFileBytes(Trace);
}

TEST(CoreConfigFile, AKeyIsSavedWithAllItsValuesOrNotAtAll)
{
    FTempProject Project;
    const FString File = Project.Scratch(TEXT("cfg")) + TEXT("/Game.ini");
    // One value of three cannot be written: saving the other two would read back as another list.
    GConfig->SetArray(TEXT("Main"), TEXT("List"), TArray<FString>{TEXT("a"), TEXT("b\nc"), TEXT("d")}, File);
    GConfig->SetArray(TEXT("Main"), TEXT("Other"), TArray<FString>{TEXT("x"), TEXT("y")}, File);
    FLogCapture Log;
    ASSERT_TRUE(GConfig->Flush(File));
    GConfig->Forget(File);

    TArray<FString> Values;
    // GetArray returns the count of values. A count of 0 means neither a nor d was written,
    // because "b\nc" could not be.
    EXPECT_EQ(GConfig->GetArray(TEXT("Main"), TEXT("List"), Values, File), 0);
    EXPECT_EQ(GConfig->GetArray(TEXT("Main"), TEXT("Other"), Values, File), 2);
    EXPECT_EQ(Values, (TArray<FString>{TEXT("x"), TEXT("y")}));
    // Exactly one error for the key, not one for each value.
    EXPECT_EQ(Log.Count(TEXT("Entry List of [Main] in ") + File +
                        TEXT(" cannot be written so that it reads back the same; not saved")),
              1)
        << ToStd(Log.Dump());
    GConfig->Forget(File);
}
