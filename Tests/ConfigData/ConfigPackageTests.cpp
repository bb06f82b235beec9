// Installing configuration packages end to end: real zip archives (built with the data-set generator's
// zip writer, so entry names and links can be anything), the real unpacking, the real file system.
#include "Data_MZPProcessor.h"
#include "Data_PackageLimits.h"
#include "DataSetGen.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/MessageDialog.h"
#include "Misc/Paths.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace gen = talmero::gen;

namespace
{
fs::path P(const FString& S)
{
    return fs::path(S.ToUtf8());
}

// Everything below Root (links not followed): relative path -> kind and content.
using FTreeSnapshot = std::map<std::string, std::string>;
// Records every entry under Root as relative path (with '/' separators) mapped to "dir", "file:"
// plus its bytes, or "link:" plus its target, so two snapshots compare equal only if the tree is
// the same, links included. Returns an empty map when Root is absent. An entry whose first path
// component equals SkipTopLevel is left out together with everything below it. Filesystem errors
// go into Ec instead of throwing.
FTreeSnapshot Snapshot(const fs::path& Root, const std::string& SkipTopLevel = "")
{
    FTreeSnapshot Out;
    std::error_code Ec;
    // symlink_status is used so a Root that is itself a dangling link still counts as present
    // rather than yielding an empty snapshot.
    if (!fs::exists(fs::symlink_status(Root, Ec)))
        return Out;
    // The error_code overloads keep a failure to read a folder from throwing out of the test.
    for (auto It = fs::recursive_directory_iterator(Root, Ec); It != fs::recursive_directory_iterator();
         It.increment(Ec))
    {
        const fs::path Rel = fs::relative(It->path(), Root);
        // The first component of the relative path decides, so only a folder directly under Root
        // is skipped. For example "Scratch/Packages/room.mzp" is skipped for SkipTopLevel
        // "Scratch", but "Datas/Scratch" is not.
        if (!SkipTopLevel.empty() && *Rel.begin() == SkipTopLevel)
        {
            // The skipped folder itself is not recorded either, and its contents are not walked.
            It.disable_recursion_pending();
            continue;
        }
        // The link test comes before the directory test because is_directory follows links. A link
        // to a folder would otherwise be recorded as "dir", and the iterator does not descend into
        // it because directory links are not followed by default.
        if (It->is_symlink())
            Out[Rel.generic_string()] = "link:" + fs::read_symlink(It->path()).string();
        else if (It->is_directory())
            Out[Rel.generic_string()] = "dir";
        else
            Out[Rel.generic_string()] = "file:" + ReadFileBytes(It->path());
    }
    return Out;
}

// Lists each path with only its kind, the text before the first ':' ("dir" has no ':' and is kept
// whole), so failure messages stay short even when files hold mesh data.
std::string Describe(const FTreeSnapshot& Tree)
{
    std::string Out;
    for (const auto& [Path, What] : Tree)
        Out += "  " + Path + " (" + What.substr(0, What.find(':')) + ")\n";
    return Out;
}

// Real data sets, as an install must load: the versions differ in their meshes.
const gen::DataSet& GeneratedSet(const std::string& Version)
{
    // Generated sets are cached for the whole test process, so each version is built once.
    // References returned stay valid because std::map never moves its elements on insert.
    static std::map<std::string, gen::DataSet> Sets;
    auto It = Sets.find(Version);
    if (It == Sets.end())
    {
        gen::GenOptions Options;
        Options.UserName = "Test Room";
        // Only "v1" and "v2" are mapped explicitly; any other name, such as "old", gets density 3,
        // so it still differs from both in its meshes.
        Options.Density = Version == "v1" ? 1 : Version == "v2" ? 2 : 3;
        It = Sets.emplace(Version, gen::Generate(Options)).first;
    }
    return It->second;
}

std::string Bytes(const std::vector<std::uint8_t>& V)
{
    return std::string(V.begin(), V.end());
}
std::string MeshOf(const std::string& Version)
{
    return Bytes(GeneratedSet(Version).Mesh3d);
}
std::string UvOf(const std::string& Version)
{
    return Bytes(GeneratedSet(Version).UvData);
}

// The generated INI with blanks around '=', so that single lines can be swapped.
const std::string BaseIni = []
{
    // BaseIni is built at static initialisation from the v1 set. Each key line is written as "Key
    // = Value", and IniWithLine depends on that spacing to find lines.
    std::string Text = "[Info]\n";
    for (const auto& [Key, Value] : GeneratedSet("v1").IniEntries)
        Text += Key + " = " + Value + "\n";
    return Text;
}();

// Rebuilds BaseIni line by line. Every line that starts with Key followed by " =" is replaced by
// NewLine, or dropped when NewLine is empty; all other lines are copied unchanged. For example,
// IniWithLine("UserName", "UserName = Room") gives the v1 INI naming the set "Room". The trailing
// blank in the prefix keeps a key like "UserNameX" from matching "UserName".
std::string IniWithLine(const std::string& Key, const std::optional<std::string>& NewLine)
{
    std::string Out;
    size_t Start = 0;
    while (Start < BaseIni.size())
    {
        // Every line of BaseIni ends in '\n', including "[Info]", so each search finds a newline
        // and the last one moves Start to the end of the text.
        const size_t End = BaseIni.find('\n', Start);
        const std::string Line = BaseIni.substr(Start, End - Start);
        Start = End + 1;
        // rfind with position 0 is a starts-with test: it can only match at the beginning of the
        // line.
        if (Line.rfind(Key + " =", 0) == 0)
        {
            if (NewLine)
                Out += *NewLine + "\n";
            continue;
        }
        Out += Line + "\n";
    }
    return Out;
}

// Builds the three files of a data set under Prefix. "" gives a flat package, "Data/" the usual
// folder, and a deeper prefix such as "Room/Data/" a layout the importer must not recognise. The
// mesh and UV files come from Version, the INI text from Ini.
std::vector<gen::ZipEntry> DataSetEntries(const std::string& Ini, const std::string& Prefix = "Data/",
                                          const std::string& Version = "v1")
{
    return {gen::ZipEntry::File(Prefix + "3D_data.bin", MeshOf(Version)),
            gen::ZipEntry::File(Prefix + "uv_data.bin", UvOf(Version)),
            gen::ZipEntry::File(Prefix + "info_data.ini", Ini)};
}

// Installs another file interface for the scope of a test and puts the previous one back.
class FScopedPlatformFile
{
public:
    // Saves the current file interface and installs Replacement for the lifetime of this object.
    // Replacement is held by pointer, so it must outlive the scope.
    explicit FScopedPlatformFile(IPlatformFile& Replacement)
        : Previous(&FPlatformFileManager::Get().GetPlatformFile())
    {
        FPlatformFileManager::Get().SetPlatformFile(&Replacement);
    }
    // Puts back whichever interface was current at construction, even when an ASSERT leaves the
    // test early.
    ~FScopedPlatformFile() { FPlatformFileManager::Get().SetPlatformFile(Previous); }

private:
    IPlatformFile* Previous;
};

class FScopedCurrentPath
{
public:
    explicit FScopedCurrentPath(const fs::path& Dir) : Saved(fs::current_path()) { fs::current_path(Dir); }
    ~FScopedCurrentPath() { fs::current_path(Saved); }

private:
    fs::path Saved;
};

// The physical file system, except that chosen calls fail. Counts every call per operation and path.
class FFaultyPlatformFile : public FPhysicalPlatformFile
{
public:
    // (operation, path, 1-based attempt on that path) -> fail this call
    std::function<bool(const std::string&, const FString&, int32)> ShouldFail;
    // The error a failed call leaves, as the system would say it; 0: none.
    int Errno = 0;
    // Keyed by operation name and UTF-8 path. Every call is counted, whether it is failed or
    // passed on, which is what gives ShouldFail its per-path attempt number.
    std::map<std::pair<std::string, std::string>, int32> Calls;

    int32 CallsOf(const std::string& Op, const FString& Path) const
    {
        const auto It = Calls.find({Op, Path.ToUtf8()});
        return It == Calls.end() ? 0 : It->second;
    }

    bool DeleteFile(const TCHAR* Filename) override
    {
        // Fail runs first and counts the call. When it says fail, the real operation is never
        // attempted and the call reports false.
        return !Fail("DeleteFile", Filename) && FPhysicalPlatformFile::DeleteFile(Filename);
    }
    bool CopyFile(const TCHAR* To, const TCHAR* From) override
    {
        // Copies and moves are counted and matched by their destination path To, not by the
        // source.
        return !Fail("CopyFile", To) && FPhysicalPlatformFile::CopyFile(To, From);
    }
    bool MoveFile(const TCHAR* To, const TCHAR* From) override
    {
        return !Fail("MoveFile", To) && FPhysicalPlatformFile::MoveFile(To, From);
    }
    bool CreateDirectoryTree(const TCHAR* Directory) override
    {
        return !Fail("CreateDirectoryTree", Directory) &&
               FPhysicalPlatformFile::CreateDirectoryTree(Directory);
    }

private:
    // The count is raised before ShouldFail is asked, so the first call on a path is attempt 1. An
    // empty ShouldFail fails nothing. errno is set only for a failed call with a non-zero Errno,
    // so the code under test can report that system error as its reason.
    bool Fail(const std::string& Op, const TCHAR* Path)
    {
        const int32 Attempt = ++Calls[{Op, FString(Path).ToUtf8()}];
        const bool bFail = ShouldFail && ShouldFail(Op, FString(Path), Attempt);
        if (bFail && Errno != 0)
            errno = Errno;
        return bFail;
    }
};

// Each test gets a fresh project and log capture. TearDown requires that every error line was
// taken with TakeLog or ExpectRefusal, and that no message dialog appeared beyond DialogsBefore. A
// test that expects a dialog must raise DialogsBefore itself.
class ConfigPackage : public ::testing::Test
{
protected:
    // The dialog count is recorded rather than assumed to be zero, because the recorded messages
    // are read from a global list.
    void SetUp() override { DialogsBefore = FMessageDialog::GetRecordedMessages().Num(); }
    void TearDown() override
    {
        // Every refusal logs its reason as an error, which the tests take with TakeLog; an install logs
        // no error (the loader's account of the set it checked is information).
        EXPECT_EQ(TakeLog(), std::vector<std::string>());
        EXPECT_EQ(FMessageDialog::GetRecordedMessages().Num(), DialogsBefore);
    }

    // The errors logged since the last call (UTF-8).
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> Out;
        // Verbosity at or below Error keeps Error and the more severe Fatal lines; warnings and
        // information are left out.
        for (const FLogLine& L : Log.Lines())
            if (L.Verbosity <= ELogVerbosity::Error)
                Out.push_back(ToStd(L.Message));
        // The capture is replaced by a fresh one, which is what limits the next call to newer
        // lines.
        Log = FLogCapture();
        return Out;
    }

    // Exactly one error was logged: the refusal of Package, giving Reason.
    void ExpectRefusal(const FString& Package, const std::string& Reason)
    {
        const std::vector<std::string> Lines = TakeLog();
        // When the count is wrong, the ASSERT leaves only this helper; the test continues, and the
        // printed list shows every line that was logged.
        ASSERT_EQ(Lines.size(), 1u) << ::testing::PrintToString(Lines);
        // Refusals share the form "Package <path as given> refused: <reason>", with the path
        // exactly as passed to ProcessMZPFile.
        EXPECT_EQ(Lines[0], "Package " + ToStd(Package) + " refused: " + Reason);
    }

    fs::path Datas() const { return P(Project.DatasDir()); }
    // The scratch folder the importer unpacks into sits inside Datas. Tests check it is gone after
    // each attempt, successful or not.
    fs::path TempDir() const { return Datas() / "TempData"; }

    // Packages are written under the project's Scratch area. Snapshot calls that skip the
    // top-level "Scratch" folder therefore ignore them. Reusing a name within a loop overwrites
    // the previous package.
    FString WritePackage(const std::string& Name, const std::vector<gen::ZipEntry>& Entries) const
    {
        const fs::path File = P(Project.Scratch(TEXT("Packages"))) / Name;
        const std::vector<std::uint8_t> Bytes = gen::BuildZip(Entries);
        WriteBytes(FString(File.string()), std::string(Bytes.begin(), Bytes.end()));
        return FString(File.string());
    }

    // An installed data set, as a previous import would have left it.
    void PreinstallDataSet(const std::string& Name, const std::string& Version) const
    {
        // The INI's UserName is set to Name, so the folder and the name the set gives itself
        // agree, as after a real import.
        const fs::path Dir = Datas() / Name;
        fs::create_directories(Dir);
        // Each stream is a temporary, so the file is flushed and closed at the end of its own
        // statement, before the next file is written.
        std::ofstream(Dir / "3D_data.bin", std::ios::binary) << MeshOf(Version);
        std::ofstream(Dir / "uv_data.bin", std::ios::binary) << UvOf(Version);
        std::ofstream(Dir / "info_data.ini") << IniWithLine("UserName", "UserName = " + Name);
    }

    // Compares the three files byte for byte. Ini is expected verbatim, so a BOM, CRLF ends or
    // extra lines must survive the install.
    void ExpectInstalled(const std::string& Name, const std::string& Version, const std::string& Ini) const
    {
        const fs::path Dir = Datas() / Name;
        EXPECT_EQ(ReadFileBytes(Dir / "3D_data.bin"), MeshOf(Version));
        EXPECT_EQ(ReadFileBytes(Dir / "uv_data.bin"), UvOf(Version));
        EXPECT_EQ(ReadFileBytes(Dir / "info_data.ini"), Ini);
    }

    FTempProject Project;
    FLogCapture Log;
    int32 DialogsBefore = 0;
};

// The same data set is packaged in three layouts, and each must install identically.
TEST_F(ConfigPackage, InstallsPackagesWithAndWithoutDataFolder)
{
    struct FCase
    {
        const char* Label;
        gen::PackageOptions Options;
        const char* FileName;
    };
    gen::PackageOptions WithFolder;
    gen::PackageOptions NoFolderEntry;
    NoFolderEntry.FolderEntry = false;
    gen::PackageOptions Flat;
    Flat.Flat = true;
    // The extension is only what the file dialog offers; the archive's content decides.
    const FCase Cases[] = {{"Data folder", WithFolder, "room.mzp"},
                           {"Data/ files without a folder entry", NoFolderEntry, "room.vrz"},
                           {"files at the top level", Flat, "room package.zip"}};

    gen::GenOptions Options;
    Options.UserName = "Sample Room";
    Options.Density = 2;
    const gen::DataSet Set = gen::Generate(Options);

    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        const FString Package = WritePackage(C.FileName, gen::PackageEntries(Set, C.Options));

        // Starts as "previous" to show that a successful import overwrites the caller's string
        // with the set's name.
        FString UserName = TEXT("previous");
        ASSERT_TRUE(FMZPProcessor::ProcessMZPFile(Package, UserName));
        EXPECT_TRUE(UserName.Equals(TEXT("Sample Room")));
        const fs::path Dir = Datas() / "Sample Room";
        EXPECT_EQ(ReadFileBytes(Dir / "3D_data.bin"), std::string(Set.Mesh3d.begin(), Set.Mesh3d.end()));
        EXPECT_EQ(ReadFileBytes(Dir / "uv_data.bin"), std::string(Set.UvData.begin(), Set.UvData.end()));
        EXPECT_EQ(ReadFileBytes(Dir / "info_data.ini"), Set.IniText);
        // Four entries are the set folder and its three files, so nothing else, including
        // TempData, was left in Datas.
        EXPECT_EQ(Snapshot(Datas()).size(), 4u) << Describe(Snapshot(Datas()));
        EXPECT_FALSE(fs::exists(TempDir()));
        // Removed so the next case installs into an empty Datas again and the count of four holds.
        fs::remove_all(Dir);
    }
}

TEST_F(ConfigPackage, ReadsTheUserNameFromTheFlatIniLines)
{
    struct FCase
    {
        const char* Label;
        std::string Ini;
        const char* Expected; // UTF-8
    };
    // Rest is the v1 INI without its UserName line, so in each case only the lines put before or
    // after it name the set.
    const std::string Rest = IniWithLine("UserName", std::nullopt);
    // The last case keeps BaseIni's UserName "Test Room" and only empties OutGrpSet, so the folder
    // is "Test Room". Every other case gives the expected name both as the folder name and as the
    // returned UserName.
    const FCase Cases[] = {
        {"lower-case key, value with inner blanks", "  username  =   My  Cave  \n" + Rest, "My  Cave"},
        {"first UserName wins", "UserName=First\n" + Rest + "UserName=Second\n", "First"},
        {"comments, sections and lines without '=' are skipped",
         "; UserName = Commented\n[UserName = Section]\nUserName\n\n\nUserName = Real\n" + Rest, "Real"},
        {"value split at the first '='", "UserName = a=b\n" + Rest, "a=b"},
        {"quotes are kept", "UserName = 'Quoted'\n" + Rest, "'Quoted'"},
        {"CRLF line ends", "UserName = Windows Room\r\n" + Rest, "Windows Room"},
        {"UTF-8 with BOM", "\xEF\xBB\xBFUserName = 展厅 A\n" + Rest, "展厅 A"},
        {"a required key may be empty", IniWithLine("OutGrpSet", "OutGrpSet =") + "\n", "Test Room"},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        FString UserName;
        ASSERT_TRUE(
            FMZPProcessor::ProcessMZPFile(WritePackage("names.mzp", DataSetEntries(C.Ini)), UserName));
        EXPECT_EQ(ToStd(UserName), C.Expected);
        // The folder is named by the expected name, and the INI must be installed exactly as
        // packaged, BOM and CRLF included.
        ExpectInstalled(C.Expected, "v1", C.Ini);
        EXPECT_FALSE(fs::exists(TempDir()));
        fs::remove_all(Datas() / C.Expected);
        // The loader's own complaint about an empty OutGrpSet (it makes a default group) is no refusal.
        for (const std::string& Line : TakeLog())
            EXPECT_EQ(Line.rfind("Package ", 0), std::string::npos) << Line;
    }
}

// Every case must be refused with exactly one logged reason. The project tree outside Scratch,
// including a set installed earlier, must be byte for byte the same afterwards.
TEST_F(ConfigPackage, RejectedPackagesLeaveTheProjectAsItWas)
{
    struct FCase
    {
        std::string Label;
        std::vector<gen::ZipEntry> Entries;
        // "untouched" marks a refusal before the name was read. Cases that read a name, even an
        // empty or unusable one, expect it in the caller's string.
        const char* ExpectedUserName; // the caller's string is replaced once the name has been read
        std::string Refusal;          // the reason logged
    };
    const std::string NoFile = " (the data set's files belong at its top level or in a folder Data)";
    std::vector<FCase> Cases;
    for (const char* Key :
         {"UserName", "InPixDataSet", "InRngDataSet", "InFovDataSet", "ScrGrpSet", "OutGrpSet"})
        Cases.push_back({std::string("without ") + Key, DataSetEntries(IniWithLine(Key, std::nullopt)),
                         "untouched", std::string("its info_data.ini has no ") + Key});
    for (const char* File : {"3D_data.bin", "uv_data.bin", "info_data.ini"})
    {
        std::vector<gen::ZipEntry> Entries = DataSetEntries(BaseIni);
        // Drops only the named file from the Data folder, leaving the other two, so each missing
        // file is tested on its own.
        std::erase_if(Entries, [&](const gen::ZipEntry& E) { return E.Name == std::string("Data/") + File; });
        Cases.push_back({std::string("without ") + File, Entries, "untouched",
                         std::string("it holds no ") + File + NoFile});
    }
    Cases.push_back({"UserName only in a comment",
                     DataSetEntries(IniWithLine("UserName", ";UserName = Hidden")), "untouched",
                     "its info_data.ini has no UserName"});
    Cases.push_back({"UserName without '='", DataSetEntries(IniWithLine("UserName", "UserName")), "untouched",
                     "its info_data.ini has no UserName"});
    Cases.push_back({"empty UserName", DataSetEntries(IniWithLine("UserName", "UserName =   ")), "",
                     "its info_data.ini gives an empty UserName"});
    Cases.push_back(
        {"UserName climbing out of Datas", DataSetEntries(IniWithLine("UserName", "UserName = ../Escaped")),
         "../Escaped",
         "its UserName \"../Escaped\" cannot name a data set folder: it contains a path separator"});
    Cases.push_back({"UserName naming the scratch folder",
                     DataSetEntries(IniWithLine("UserName", "UserName = TempData")), "TempData",
                     "its UserName \"TempData\" cannot name a data set folder: it is the name of the scratch "
                     "folder"});
    // Files two folders deep are not found: only the top level or a single folder named Data
    // counts.
    Cases.push_back({"the files one folder too deep", DataSetEntries(BaseIni, "Room/Data/"), "untouched",
                     "it holds no 3D_data.bin" + NoFile});
    Cases.push_back({"an empty archive", {}, "untouched", "it holds no 3D_data.bin" + NoFile});
    Cases.push_back({"a data folder in two spellings",
                     []
                     {
                         std::vector<gen::ZipEntry> Both = DataSetEntries(BaseIni, "data/");
                         const std::vector<gen::ZipEntry> Upper = DataSetEntries(BaseIni, "DATA/");
                         Both.insert(Both.end(), Upper.begin(), Upper.end());
                         return Both;
                     }(),
                     "untouched", "it holds more than one data folder"});

    // A set that is already installed makes any refusal that deleted or replaced something in
    // Datas show up in the snapshot.
    PreinstallDataSet("Existing", "old");
    // The snapshot skips Scratch, where WritePackage puts each package, so writing the next
    // package does not count as a change.
    const FTreeSnapshot Before = Snapshot(P(Project.Dir()), "Scratch");
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        FString UserName = TEXT("untouched");
        const FString Package = WritePackage("bad.mzp", C.Entries);
        EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Package, UserName));
        EXPECT_EQ(ToStd(UserName), C.ExpectedUserName);
        ExpectRefusal(Package, C.Refusal);
        const FTreeSnapshot After = Snapshot(P(Project.Dir()), "Scratch");
        EXPECT_EQ(After, Before) << "now:\n" << Describe(After);
    }

    SCOPED_TRACE("not an archive at all");
    const FString NotZip = Project.Scratch(TEXT("Packages")) + TEXT("/notes.mzp");
    // Valid INI text under a .mzp name, so the refusal must come from the archive format, not from
    // the extension.
    WriteText(NotZip, BaseIni);
    FString UserName = TEXT("untouched");
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(NotZip, UserName));
    ExpectRefusal(NotZip, "it is not a zip archive");
    EXPECT_TRUE(UserName.Equals(TEXT("untouched")));
    EXPECT_EQ(Snapshot(P(Project.Dir()), "Scratch"), Before);
}

// A second import under the same name overwrites the three files in the existing folder but keeps
// anything else the user put there.
TEST_F(ConfigPackage, ReimportReplacesTheFilesInPlace)
{
    const std::string IniV1 = IniWithLine("UserName", "UserName = Room");
    FString UserName;
    ASSERT_TRUE(FMZPProcessor::ProcessMZPFile(WritePackage("room.mzp", DataSetEntries(IniV1, "Data/", "v1")),
                                              UserName));
    ExpectInstalled("Room", "v1", IniV1);
    std::ofstream(Datas() / "Room" / "notes.txt") << "mine";

    // The second version comes flat and with a different INI; only the set's three files change.
    const std::string IniV2 = IniV1 + "Revision = 2\n";
    UserName = TEXT("previous");
    ASSERT_TRUE(
        FMZPProcessor::ProcessMZPFile(WritePackage("room2.mzp", DataSetEntries(IniV2, "", "v2")), UserName));
    EXPECT_TRUE(UserName.Equals(TEXT("Room")));
    ExpectInstalled("Room", "v2", IniV2);
    EXPECT_EQ(ReadFileBytes(Datas() / "Room" / "notes.txt"), "mine");
    // Five entries: the Room folder, its three files and notes.txt, so the old set left no copies
    // or backups behind.
    EXPECT_EQ(Snapshot(Datas()).size(), 5u) << Describe(Snapshot(Datas()));
    EXPECT_FALSE(fs::exists(TempDir()));
}

TEST_F(ConfigPackage, LeftoverScratchFolderIsReplacedBeforeExtraction)
{
    // A crashed import left a complete "Data" folder behind; the new package is flat, so reusing the
    // leftover would install the stale set instead.
    const fs::path Stale = TempDir() / "Data";
    fs::create_directories(Stale);
    std::ofstream(Stale / "3D_data.bin") << "stale";
    std::ofstream(Stale / "uv_data.bin") << "stale";
    std::ofstream(Stale / "info_data.ini") << IniWithLine("UserName", "UserName = Stale");

    FString UserName;
    ASSERT_TRUE(
        FMZPProcessor::ProcessMZPFile(WritePackage("fresh.mzp", DataSetEntries(BaseIni, "")), UserName));
    EXPECT_TRUE(UserName.Equals(TEXT("Test Room")));
    ExpectInstalled("Test Room", "v1", BaseIni);
    EXPECT_FALSE(fs::exists(Datas() / "Stale"));
    EXPECT_FALSE(fs::exists(TempDir()));
}

// Requests that are refused before any import starts must create and delete nothing.
TEST_F(ConfigPackage, EmptyOrMissingPathTouchesNoDirectory)
{
    const FString Missing = Project.Dir() + TEXT("/Scratch/none.mzp");
    FString UserName = TEXT("untouched");

    // With no Datas folder at all, nothing is created.
    fs::remove_all(Datas());
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(FString(), UserName));
    // The empty path appears as nothing between "Package " and " refused".
    ExpectRefusal(FString(), "no file was given");
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Missing, UserName));
    ExpectRefusal(Missing, "it is not a file");
    EXPECT_FALSE(fs::exists(Datas()));

    // A leftover scratch folder survives: it is only cleared by an import that gets going.
    fs::create_directories(TempDir());
    std::ofstream(TempDir() / "leftover.txt") << "x";
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(FString(), UserName));
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Missing, UserName));
    // A directory is not a package file.
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Project.Scratch(TEXT("folder.mzp")), UserName));
    // Three refusals in this half, since the first two were already taken by ExpectRefusal. A
    // missing path and a directory are both refused, and the leftover folder is still there.
    EXPECT_EQ(TakeLog().size(), 3u);
    EXPECT_TRUE(fs::exists(TempDir() / "leftover.txt"));
    EXPECT_TRUE(UserName.Equals(TEXT("untouched")));
}

// A complete set outside the project gives a link in a package something real to point at. Every
// case must leave it, and the project outside Scratch, unchanged. Whatever is refused must be
// refused for a link, an escaping path or an unusable name.
TEST_F(ConfigPackage, EntriesCannotReachOutsideTheScratchFolder)
{
    // A complete data set outside the scratch folder: what a link in the package could expose, or delete
    // after "moving" it.
    const fs::path Outside = P(Project.Scratch(TEXT("Outside")));
    std::ofstream(Outside / "3D_data.bin") << "mesh-outside";
    std::ofstream(Outside / "uv_data.bin") << "uv-outside";
    std::ofstream(Outside / "info_data.ini") << IniWithLine("UserName", "UserName = Outside Set");
    const FTreeSnapshot OutsideBefore = Snapshot(Outside);
    const std::string OutsideDir = Outside.string();

    auto With = [](std::vector<gen::ZipEntry> Entries, std::vector<gen::ZipEntry> Extra)
    {
        Entries.insert(Entries.end(), Extra.begin(), Extra.end());
        return Entries;
    };
    struct FCase
    {
        std::string Label;
        std::vector<gen::ZipEntry> Entries;
        // Cases whose links or paths could be ignored rather than refused leave the outcome open.
        // Cases that can only install through a link expect a refusal.
        std::optional<bool> Installs; // unset: either outcome is fine as long as nothing escapes
    };
    const FCase Cases[] = {
        {"parent-folder entries",
         With(DataSetEntries(BaseIni),
              {gen::ZipEntry::File("../escaped-1.txt", "x"),
               gen::ZipEntry::File("Data/../../escaped-2.txt", "x"),
               gen::ZipEntry::File("../../../../../Scratch/Outside/info_data.ini", "x")}),
         std::nullopt},
        {"absolute entry",
         With(DataSetEntries(BaseIni), {gen::ZipEntry::File(OutsideDir + "/escaped-3.txt", "x"),
                                        gen::ZipEntry::File(OutsideDir + "/3D_data.bin", "x")}),
         std::nullopt},
        {"Data is a link to a complete set", {gen::ZipEntry::Symlink("Data", OutsideDir)}, false},
        {"Data is a relative link to a complete set",
         {gen::ZipEntry::Symlink("Data", "../../../../../Scratch/Outside")},
         false},
        {"a file is a link",
         {gen::ZipEntry::File("Data/3D_data.bin", "mesh-v1"),
          gen::ZipEntry::File("Data/uv_data.bin", "uv-v1"),
          gen::ZipEntry::Symlink("Data/info_data.ini", OutsideDir + "/info_data.ini")},
         false},
        {"a top-level file is a link",
         {gen::ZipEntry::Symlink("3D_data.bin", OutsideDir + "/3D_data.bin"),
          gen::ZipEntry::File("uv_data.bin", "uv-v1"), gen::ZipEntry::File("info_data.ini", BaseIni)},
         false},
        {"files written through a linked Data folder",
         With({gen::ZipEntry::Symlink("Data", OutsideDir)}, DataSetEntries(BaseIni)), false},
        {"files written through a linked file",
         With({gen::ZipEntry::Symlink("Data/info_data.ini", OutsideDir + "/info_data.ini"),
               gen::ZipEntry::Symlink("Data/3D_data.bin", OutsideDir + "/3D_data.bin")},
              DataSetEntries(BaseIni)),
         std::nullopt},
    };
    // A name leading into the scratch folder, where the package's own link waits to carry the copies
    // anywhere.
    auto Into = [&](const std::string& Name, const std::string& LinkTarget)
    {
        // UserName points into the scratch folder at "sub", which the package itself creates as a
        // link. Copying the set there would write through the link to where it points.
        return With(DataSetEntries(IniWithLine("UserName", "UserName = " + Name)),
                    {gen::ZipEntry::Symlink("sub", LinkTarget)});
    };
    const FCase NameCases[] = {
        {"UserName into the scratch folder, absolute link", Into("TempData/sub", OutsideDir), false},
        {"UserName into the scratch folder, relative link",
         Into("TempData/sub", "../../../../../Scratch/Outside"), false},
        {"UserName into the scratch folder, other letter case", Into("tempdata/sub", OutsideDir), false},
        {"UserName into the scratch folder with ./", Into("./TempData/sub", OutsideDir), false},
        {"UserName into the scratch folder, Windows separator", Into("TempData\\sub", OutsideDir), false},
    };

    std::vector<FCase> AllCases(std::begin(Cases), std::end(Cases));
    AllCases.insert(AllCases.end(), std::begin(NameCases), std::end(NameCases));
    const FTreeSnapshot ProjectBefore = Snapshot(P(Project.Dir()), "Scratch");
    for (const FCase& C : AllCases)
    {
        SCOPED_TRACE(C.Label);
        FString UserName;
        // All cases reuse one package name, so each case overwrites the previous archive.
        const bool bInstalled =
            FMZPProcessor::ProcessMZPFile(WritePackage("crafted.mzp", C.Entries), UserName);
        if (C.Installs)
        {
            EXPECT_EQ(bInstalled, *C.Installs);
        }
        // A refusal names what was wrong: a link, or a name that is no plain folder.
        for (const std::string& Line : TakeLog())
            EXPECT_TRUE(!bInstalled && (Line.find("is a link") != std::string::npos ||
                                        Line.find("leads out of the package's folder") != std::string::npos ||
                                        Line.find("cannot name a data set folder") != std::string::npos))
                << Line;
        if (bInstalled)
        {
            // Only DataSetEntries(BaseIni) can install, so an install always yields the generated
            // v1 set named "Test Room".
            ExpectInstalled("Test Room", "v1", BaseIni);
            fs::remove_all(Datas() / "Test Room");
        }

        // Deleting the scratch folder removed the links, not what they point at.
        EXPECT_EQ(Snapshot(Outside), OutsideBefore) << "outside now:\n" << Describe(Snapshot(Outside));
        const FTreeSnapshot ProjectAfter = Snapshot(P(Project.Dir()), "Scratch");
        EXPECT_EQ(ProjectAfter, ProjectBefore) << "project now:\n" << Describe(ProjectAfter);
        // symlink_status is used so that a TempData left behind as a dangling link would also
        // fail.
        EXPECT_FALSE(fs::exists(fs::symlink_status(TempDir())));
    }
}

// Each name is refused with its own reason, and the project outside Scratch, including the
// "Existing" set, stays unchanged.
TEST_F(ConfigPackage, DataSetNameMustBeOnePlainFolderUnderDatas)
{
    struct FCase
    {
        const char* Label;
        std::string Name; // as written in the INI (UTF-8)
        std::string Problem;
    };
    const std::string Separator = "it contains a path separator";
    const std::string Scratch = "it is the name of the scratch folder";
    // "TEMPDATA" is refused only for naming the scratch folder, so that comparison ignores letter
    // case. "." and ".." refer to existing folders rather than naming a new one.
    const FCase Cases[] = {
        {"a sub-folder of the scratch folder", "TempData/Room", Separator},
        {"the scratch folder with ./", "./TempData", Separator},
        {"the scratch folder with a trailing /", "TempData/", Separator},
        {"the scratch folder with a leading /", "/TempData", Separator},
        {"the scratch folder in upper case", "TEMPDATA", Scratch},
        {"the Datas folder itself", ".", "it names no folder of its own"},
        {"the content folder", "..", "it names no folder of its own"},
        {"a nested folder", "Rooms/Room", Separator},
        {"a Windows nested folder", "Rooms\\Room", Separator},
        {"an absolute path", "/tmp/Room", Separator},
        {"a NUL inside", std::string("Room\0Other", 10), "it contains a NUL character"},
        {"256 bytes", std::string(256, 'r'), "it is longer than the 255 bytes a folder name may have"},
        {"86 characters of three bytes each",
         []
         {
             // 86 characters of three UTF-8 bytes each are 258 bytes, over the 255-byte limit even
             // though the name is well under 255 characters.
             std::string N;
             for (int I = 0; I < 86; ++I)
                 N += "厅";
             return N;
         }(),
         "it is longer than the 255 bytes a folder name may have"},
    };

    PreinstallDataSet("Existing", "old");
    const FTreeSnapshot Before = Snapshot(P(Project.Dir()), "Scratch");
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        const FString Package =
            WritePackage("named.mzp", DataSetEntries(IniWithLine("UserName", "UserName = " + C.Name)));
        FString UserName;
        EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Package, UserName));
        // The expected quote goes through the same conversions as the code under test.
        // FString(*Shown) stops at the first NUL, so "Room\0Other" is expected to be shown as
        // "Room".
        const FString Shown = FString::FromUtf8(C.Name.data(), C.Name.size());
        ExpectRefusal(Package, "its UserName \"" + ToStd(FString(*Shown)) +
                                   "\" cannot name a data set folder: " + C.Problem);
        const FTreeSnapshot After = Snapshot(P(Project.Dir()), "Scratch");
        EXPECT_EQ(After, Before) << "now:\n" << Describe(After);
    }
}

// Links already in Datas, one for a whole set folder and one for a single file in a real folder,
// must make the import refuse rather than write through them.
TEST_F(ConfigPackage, NeverCopiesThroughALinkInDatas)
{
    // Links the user (or anything else) left in Datas: the import must not write where they point.
    const fs::path Outside = P(Project.Scratch(TEXT("Outside")));
    std::ofstream(Outside / "info_data.ini") << "mine";
    // "Linked Room" is a link to the whole Outside folder; "Room" is a real folder whose
    // info_data.ini is a link to Outside's INI.
    fs::create_directory_symlink(Outside, Datas() / "Linked Room");
    fs::create_directories(Datas() / "Room");
    fs::create_symlink(Outside / "info_data.ini", Datas() / "Room" / "info_data.ini");
    const FTreeSnapshot OutsideBefore = Snapshot(Outside);
    const FTreeSnapshot ProjectBefore = Snapshot(P(Project.Dir()), "Scratch");

    struct FCase
    {
        const char* Name;
        std::string Folder;
    };
    for (const FCase& C : {FCase{"Linked Room", "Linked Room"}, FCase{"Room", "Room"}})
    {
        SCOPED_TRACE(C.Name);
        const FString Package = WritePackage(
            "linked.mzp", DataSetEntries(IniWithLine("UserName", std::string("UserName = ") + C.Name)));
        FString UserName;
        EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Package, UserName));
        // generic_string gives the '/' separators the importer uses in its message.
        ExpectRefusal(Package, "the data set folder " + (Datas() / C.Folder).generic_string() +
                                   " or a file in it is a link");
        EXPECT_EQ(Snapshot(Outside), OutsideBefore);
        EXPECT_EQ(Snapshot(P(Project.Dir()), "Scratch"), ProjectBefore);
    }
}

// Any letter case of the Data folder is accepted when it is the only one. When one spelling is
// exactly "Data", it is chosen over the others.
TEST_F(ConfigPackage, DataFolderNameIgnoresLetterCase)
{
    for (const char* Prefix : {"data/", "DATA/", "dAtA/"})
    {
        SCOPED_TRACE(Prefix);
        FString UserName;
        ASSERT_TRUE(FMZPProcessor::ProcessMZPFile(WritePackage("case.mzp", DataSetEntries(BaseIni, Prefix)),
                                                  UserName));
        ExpectInstalled("Test Room", "v1", BaseIni);
        EXPECT_FALSE(fs::exists(TempDir()));
        fs::remove_all(Datas() / "Test Room");
    }

    // The exact spelling wins over another one in the same package.
    std::vector<gen::ZipEntry> Entries = DataSetEntries(BaseIni, "Data/", "v1");
    // The second copy names its set "Other", so installing from the wrong folder would show up as
    // a Datas/Other folder.
    const std::vector<gen::ZipEntry> Other =
        DataSetEntries(IniWithLine("UserName", "UserName = Other"), "data/");
    Entries.insert(Entries.end(), Other.begin(), Other.end());
    FString UserName;
    ASSERT_TRUE(FMZPProcessor::ProcessMZPFile(WritePackage("both.mzp", Entries), UserName));
    ExpectInstalled("Test Room", "v1", BaseIni);
    EXPECT_FALSE(fs::exists(Datas() / "Other"));
}

TEST_F(ConfigPackage, RefusesPackagesBeyondTheUnpackLimitsBeforeExtracting)
{
    // 1u << 30 is 1073741824, the per-file limit quoted in the first message.
    const std::uint32_t GiB = 1u << 30;
    // Only the size recorded in the archive is changed, not the content. These packages must be
    // refused from their recorded sizes alone, before any entry is unpacked.
    auto Declaring = [](gen::ZipEntry E, std::uint32_t Size)
    {
        E.DeclaredSize = Size;
        return E;
    };
    // Starts from the three real files and adds empty "Data/extra/N.txt" entries until there are
    // Count entries in all. For example, 4097 gives 4094 extra files.
    auto ManyFiles = [](int Count)
    {
        std::vector<gen::ZipEntry> Entries = DataSetEntries(BaseIni);
        for (int I = static_cast<int>(Entries.size()); I < Count; ++I)
            Entries.push_back(gen::ZipEntry::File("Data/extra/" + std::to_string(I) + ".txt", ""));
        return Entries;
    };
    struct FCase
    {
        const char* Label;
        std::vector<gen::ZipEntry> Entries;
        std::string Refusal; // empty: installs
    };
    // Five entries declared at exactly 1 GiB each pass the per-file check. Their 5368709120 bytes
    // exceed the 4294967296 total, so the total check must refuse them.
    std::vector<gen::ZipEntry> FiveGiB = DataSetEntries(BaseIni);
    for (int I = 0; I < 5; ++I)
        FiveGiB.push_back(Declaring(gen::ZipEntry::File("Data/big" + std::to_string(I), "x"), GiB));
    const FCase Cases[] = {
        {"a mesh declaring one byte over 1 GiB",
         {Declaring(gen::ZipEntry::File("Data/3D_data.bin", MeshOf("v1")), GiB + 1),
          gen::ZipEntry::File("Data/uv_data.bin", UvOf("v1")),
          gen::ZipEntry::File("Data/info_data.ini", BaseIni)},
         "entry Data/3D_data.bin unpacks to 1073741825 bytes, more than the 1073741824 allowed per file"},
        {"files of 1 GiB each, 5 GiB in all", FiveGiB,
         "it unpacks to more than the 4294967296 bytes allowed in all"},
        {"one entry too many", ManyFiles(4097), "it has 4097 entries, more than the 4096 allowed"},
        {"as many entries as allowed", ManyFiles(4096), ""},
    };

    const FTreeSnapshot Before = Snapshot(P(Project.Dir()), "Scratch");
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        const FString Package = WritePackage("limits.mzp", C.Entries);
        FString UserName = TEXT("untouched");
        const bool bInstalled = FMZPProcessor::ProcessMZPFile(Package, UserName);
        // Only the case at exactly 4096 entries may install, which shows the entry limit includes
        // its bound.
        EXPECT_EQ(bInstalled, C.Refusal.empty());
        if (bInstalled)
        {
            EXPECT_EQ(TakeLog(), std::vector<std::string>());
            ExpectInstalled("Test Room", "v1", BaseIni);
            fs::remove_all(Datas() / "Test Room");
            continue;
        }
        ExpectRefusal(Package, C.Refusal);
        // Refused before anything was written: not even the scratch folder was made.
        EXPECT_TRUE(UserName.Equals(TEXT("untouched")));
        EXPECT_EQ(Snapshot(P(Project.Dir()), "Scratch"), Before);
    }
}

// Archives made by another tool contain deflated data and a zip64 variant, and both must install
// the same v1 set.
TEST_F(ConfigPackage, ReadsZip64AndCompressedArchivesMadeByOtherTools)
{
    // bsdtar writes deflated entries and, asked to, zip64 records: the sizes checked are the real ones.
    const fs::path Source = P(Project.Scratch(TEXT("Source")));
    fs::create_directories(Source / "Data");
    std::ofstream(Source / "Data" / "3D_data.bin", std::ios::binary) << MeshOf("v1");
    std::ofstream(Source / "Data" / "uv_data.bin", std::ios::binary) << UvOf("v1");
    std::ofstream(Source / "Data" / "info_data.ini") << BaseIni;
    for (const char* Options : {"zip:compression=deflate", "zip:zip64"})
    {
        SCOPED_TRACE(Options);
        const FString Package = Project.Scratch(TEXT("Packages")) + TEXT("/tool.vrz");
        // Cleared first so the new archive is not mixed with the previous option's one.
        fs::remove(P(Package));
        int32 ReturnCode = -1;
        FString Out, Err;
        ASSERT_TRUE(FPlatformProcess::ExecProcess(
            TEXT("bsdtar"),
            TArray<FString>{TEXT("--format"), TEXT("zip"), TEXT("--options"), FString(Options), TEXT("-cf"),
                            Package, TEXT("-C"), FString(Source.string()), TEXT("Data")},
            &ReturnCode, &Out, &Err));
        ASSERT_EQ(ReturnCode, 0) << ToStd(Err);
        FString UserName;
        ASSERT_TRUE(FMZPProcessor::ProcessMZPFile(Package, UserName));
        ExpectInstalled("Test Room", "v1", BaseIni);
        fs::remove_all(Datas() / "Test Room");
    }
}

// Every case starts again from an installed "old" set plus a user file. A failed file operation
// while staging must leave that folder exactly as it was, and the scratch folder must still be
// removed.
TEST_F(ConfigPackage, AStagingStepThatFailsLeavesTheEarlierSet)
{
    const FString RoomDir = Project.DatasDir() + TEXT("/Room");
    const std::string Ini = IniWithLine("UserName", "UserName = Room");
    // Matches only files placed inside the staging folder; the name is compared at the end of the
    // path.
    auto IsStaged = [](const FString& Path, const TCHAR* Name)
    { return Path.Contains(TEXT("/TempData/Staged/")) && Path.EndsWith(Name); };

    struct FCase
    {
        const char* Label;
        std::function<bool(const std::string&, const FString&, int32)> ShouldFail;
        bool Installs;
        std::string Refusal;
        int Errno = 0;
    };
    const FCase Cases[] = {
        // Files briefly held by another program: each move is tried five times.
        {"every move succeeds at the fifth try",
         [&](const std::string& Op, const FString& Path, int32 Attempt) {
             // Attempts 1 to 4 fail and the fifth succeeds on each staged path. The install must
             // therefore retry each move or copy at least five times.
             return (Op == "MoveFile" || Op == "CopyFile") && Path.Contains(TEXT("/TempData/Staged/")) &&
                    Attempt < 5;
         },
         true, ""},
        {"one file never arrives",
         [&](const std::string& Op, const FString& Path, int32)
         { return (Op == "MoveFile" || Op == "CopyFile") && IsStaged(Path, TEXT("uv_data.bin")); },
         false,
         "cannot write " + ToStd(Project.DatasDir()) +
             "/TempData/Staged/uv_data.bin: the file system refused it"},
        {"the staging folder cannot be made",
         [&](const std::string& Op, const FString& Path, int32)
         { return Op == "CreateDirectoryTree" && Path.EndsWith(TEXT("/TempData/Staged")); },
         false, "cannot write " + ToStd(Project.DatasDir()) + "/TempData/Staged: the file system refused it"},
        {"a read-only project: the scratch folder cannot be made",
         [&](const std::string& Op, const FString& Path, int32)
         { return Op == "CreateDirectoryTree" && Path.Contains(TEXT("/TempData")); },
         false, "cannot write " + ToStd(Project.DatasDir()) + "/TempData/Unpacked: Read-only file system",
         EROFS},
    };

    // One v2 package serves every case. A successful install replaces the "old" set, which makes
    // the change visible.
    const FString Package = WritePackage("room.mzp", DataSetEntries(Ini, "Data/", "v2"));
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        fs::remove_all(P(RoomDir));
        PreinstallDataSet("Room", "old");
        std::ofstream(P(RoomDir) / "notes.txt") << "mine";
        const FTreeSnapshot Before = Snapshot(P(RoomDir));

        // Faulty is declared before the inner block, so Scope's destructor puts the previous file
        // interface back before Faulty is destroyed.
        FFaultyPlatformFile Faulty;
        Faulty.ShouldFail = C.ShouldFail;
        Faulty.Errno = C.Errno;
        bool bInstalled = false;
        {
            FScopedPlatformFile Scope(Faulty);
            FString UserName;
            bInstalled = FMZPProcessor::ProcessMZPFile(Package, UserName);
            // The name is read only once the package is unpacked.
            if (C.Errno == 0)
            {
                EXPECT_TRUE(UserName.Equals(TEXT("Room")));
            }
        }
        EXPECT_EQ(bInstalled, C.Installs);
        if (bInstalled)
        {
            ExpectInstalled("Room", "v2", Ini);
            EXPECT_EQ(ReadFileBytes(P(RoomDir) / "notes.txt"), "mine");
        }
        else
        {
            ExpectRefusal(Package, C.Refusal);
            // Only the Room folder is compared, because the scratch folder is checked separately
            // and may differ while a step fails.
            EXPECT_EQ(Snapshot(P(RoomDir)), Before) << "now:\n" << Describe(Snapshot(P(RoomDir)));
        }
        EXPECT_FALSE(fs::exists(TempDir()));
    }
}

// Each package passes the file checks but fails to load, and the set already installed under the
// same name must survive unchanged.
TEST_F(ConfigPackage, AnInstallWhoseSetDoesNotLoadLeavesTheEarlierSet)
{
    // Each package names the installed set and passes the file checks, but its set cannot serve a camera.
    std::string RandomMesh = MeshOf("v2");
    std::uint32_t Seed = 12345;
    for (char& C : RandomMesh)
    {
        // A fixed-seed linear congruential step fills the mesh with reproducible noise of the same
        // length as the v2 mesh.
        Seed = Seed * 1103515245u + 12345u;
        C = static_cast<char>(Seed >> 16);
    }
    std::string CutMesh = MeshOf("v2");
    CutMesh.resize(CutMesh.size() / 3 + 5);
    struct FCase
    {
        const char* Label;
        std::vector<gen::ZipEntry> Entries;
        std::string Refusal;
        const char* LoaderSays; // a piece of the loader's own error, when it has one
        bool bDialog;
    };
    // The set number is quoted as the loader reports it.
    const std::string NoScreen = "its data set does not load: it describes no screen for UV set 38";
    const std::string NoGeometry =
        "its data set loads no screen geometry (its mesh files hold no usable triangle)";
    const FCase Cases[] = {
        {"a format version too high",
         DataSetEntries(IniWithLine("KXVersion", "KXVersion = 9.0"), "Data/", "v2"), NoScreen, "版本过高",
         true},
        {"no InAngDataSet", DataSetEntries(IniWithLine("InAngDataSet", std::nullopt), "Data/", "v2"),
         NoScreen, nullptr, false},
        {"a 3D_data.bin of random bytes",
         {gen::ZipEntry::File("Data/3D_data.bin", RandomMesh),
          gen::ZipEntry::File("Data/uv_data.bin", UvOf("v2")),
          gen::ZipEntry::File("Data/info_data.ini", BaseIni)},
         NoGeometry,
         "has no usable mesh",
         false},
        {"an empty 3D_data.bin",
         {gen::ZipEntry::File("Data/3D_data.bin", ""), gen::ZipEntry::File("Data/uv_data.bin", UvOf("v2")),
          gen::ZipEntry::File("Data/info_data.ini", BaseIni)},
         NoGeometry,
         "has no usable mesh",
         false},
    };

    PreinstallDataSet("Test Room", "v1");
    const FTreeSnapshot Before = Snapshot(P(Project.Dir()), "Scratch");
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        const FString Package = WritePackage("broken.vrz", C.Entries);
        FString UserName;
        EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Package, UserName));
        const std::vector<std::string> Lines = TakeLog();
        ASSERT_FALSE(Lines.empty());
        // The refusal is always the last line; any loader lines come before it.
        EXPECT_EQ(Lines.back(), "Package " + ToStd(Package) + " refused: " + C.Refusal);
        if (C.LoaderSays)
            EXPECT_NE(Lines.front().find(C.LoaderSays), std::string::npos) << Lines.front();
        else
            EXPECT_EQ(Lines.size(), 1u) << ::testing::PrintToString(Lines);
        EXPECT_EQ(FMessageDialog::GetRecordedMessages().Num(), DialogsBefore + (C.bDialog ? 1 : 0));
        // Raised after each case so the next case, and TearDown, count only new dialogs.
        DialogsBefore = FMessageDialog::GetRecordedMessages().Num();
        const FTreeSnapshot After = Snapshot(P(Project.Dir()), "Scratch");
        EXPECT_EQ(After, Before) << "now:\n" << Describe(After);
    }
}

// Entries declare a small size but hold more data. Only counting the bytes actually unpacked can
// enforce the limits, and a short-lived set of lowered limits makes the checks cheap to reach.
TEST_F(ConfigPackage, CountsWhatIsUnpackedAgainstTheLimits)
{
    // Entries that declare 1,000 bytes and unpack to more: the directory passes, the bytes written do not.
    FPackageLimits& Limits = PackageLimits();
    // The destructor restores the global limits when the test ends, even when an ASSERT leaves it
    // early, so later tests see the usual values.
    struct FRestore
    {
        FPackageLimits& Limits;
        const FPackageLimits Saved;
        ~FRestore() { Limits = Saved; }
    } Restore{Limits, Limits};
    // A second copy gives the cases their unchanged value for whichever limit they do not lower.
    const FPackageLimits Saved = Limits;
    // The entry holds Size zero bytes, but the archive says it unpacks to 1000.
    auto Lying = [](const std::string& Name, size_t Size)
    {
        gen::ZipEntry E = gen::ZipEntry::File(Name, std::string(Size, '\0'));
        E.DeclaredSize = 1000;
        return E;
    };
    auto With = [](std::vector<gen::ZipEntry> Entries, std::vector<gen::ZipEntry> Extra)
    {
        Entries.insert(Entries.end(), Extra.begin(), Extra.end());
        return Entries;
    };
    struct FCase
    {
        const char* Label;
        std::vector<gen::ZipEntry> Entries;
        int64 FileLimit;
        int64 TotalLimit;
        std::string Refusal; // empty: installs
    };
    const int64 KiB = 1024;
    // 256 * KiB is 262144, the limit quoted in the refusals. 1024 * KiB of real data exceeds it,
    // whichever limit is lowered. 10 * KiB is 10240 bytes, within the limits, so the zip reader's
    // own size mismatch becomes the reason. An honest file of exactly 262144 bytes installs, so
    // the per-file limit includes its bound.
    const FCase Cases[] = {
        {"far more than declared, over the per-file limit",
         With(DataSetEntries(BaseIni), {Lying("Data/padding.bin", 1024 * KiB)}), 256 * KiB, Saved.TotalBytes,
         "entry Data/padding.bin unpacks to more than the 262144 bytes allowed per file"},
        {"far more than declared, over the total",
         With(DataSetEntries(BaseIni), {Lying("Data/padding.bin", 1024 * KiB)}), Saved.FileBytes, 256 * KiB,
         "it unpacks to more than the 262144 bytes allowed in all"},
        {"more than declared, within the limits",
         With(DataSetEntries(BaseIni), {Lying("Data/padding.bin", 10 * KiB)}), 256 * KiB, Saved.TotalBytes,
         "entry Data/padding.bin cannot be unpacked: ZIP uncompressed data is wrong size (read 10240, "
         "expected "
         "1000)"},
        {"as much as declared, at the per-file limit",
         With(DataSetEntries(BaseIni),
              {gen::ZipEntry::File("Data/padding.bin", std::string(256 * KiB, 'p'))}),
         256 * KiB, Saved.TotalBytes, ""},
    };

    PreinstallDataSet("Test Room", "old");
    const FTreeSnapshot Before = Snapshot(P(Project.Dir()), "Scratch");
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        const FString Package = WritePackage("lying.mzp", C.Entries);
        // Set before each call, since the cases lower different limits.
        Limits.FileBytes = C.FileLimit;
        Limits.TotalBytes = C.TotalLimit;
        FString UserName;
        const bool bInstalled = FMZPProcessor::ProcessMZPFile(Package, UserName);
        EXPECT_EQ(bInstalled, C.Refusal.empty());
        EXPECT_FALSE(fs::exists(TempDir()));
        if (bInstalled)
        {
            // Only the three files of the set are compared; the extra padding file is not checked.
            ExpectInstalled("Test Room", "v1", BaseIni);
            continue;
        }
        ExpectRefusal(Package, C.Refusal);
        // Before is taken while the "old" set is installed. The installing case comes last, so
        // every refusal is compared against the unchanged set.
        EXPECT_EQ(Snapshot(P(Project.Dir()), "Scratch"), Before);
    }
}

} // namespace
