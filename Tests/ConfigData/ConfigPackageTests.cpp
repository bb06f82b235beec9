// Installing configuration packages end to end: real zip archives (built with the data-set generator's
// zip writer, so entry names and links can be anything), the real extractors, the real file system.
#include "Data_MZPProcessor.h"
#include "DataSetGen.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/MessageDialog.h"
#include "Misc/Paths.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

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
FTreeSnapshot Snapshot(const fs::path& Root, const std::string& SkipTopLevel = "")
{
    FTreeSnapshot Out;
    std::error_code Ec;
    if (!fs::exists(fs::symlink_status(Root, Ec)))
        return Out;
    for (auto It = fs::recursive_directory_iterator(Root, Ec); It != fs::recursive_directory_iterator();
         It.increment(Ec))
    {
        const fs::path Rel = fs::relative(It->path(), Root);
        if (!SkipTopLevel.empty() && *Rel.begin() == SkipTopLevel)
        {
            It.disable_recursion_pending();
            continue;
        }
        if (It->is_symlink())
            Out[Rel.generic_string()] = "link:" + fs::read_symlink(It->path()).string();
        else if (It->is_directory())
            Out[Rel.generic_string()] = "dir";
        else
            Out[Rel.generic_string()] = "file:" + ReadFileBytes(It->path());
    }
    return Out;
}

std::string Describe(const FTreeSnapshot& Tree)
{
    std::string Out;
    for (const auto& [Path, What] : Tree)
        Out += "  " + Path + " (" + What.substr(0, What.find(':')) + ")\n";
    return Out;
}

// The processor reads only the INI; the binary files are carried as they are.
const std::string BaseIni = "[Info]\n"
                            "UserName = Test Room\n"
                            "KxVersion = 1.12\n"
                            "InPixDataSet = [(1920, 1080), (1920, 1080)]\n"
                            "InRngDataSet = [(0.0, 0.0, 1.0, 1.0), None]\n"
                            "InFovDataSet = [90.0, 90.0]\n"
                            "ScrGrpSet = [[1, 2]]\n"
                            "OutGrpSet = {'Main': [(1, 'All')]}\n";

std::string IniWithLine(const std::string& Key, const std::optional<std::string>& NewLine)
{
    std::string Out;
    size_t Start = 0;
    while (Start < BaseIni.size())
    {
        const size_t End = BaseIni.find('\n', Start);
        const std::string Line = BaseIni.substr(Start, End - Start);
        Start = End + 1;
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

std::vector<gen::ZipEntry> DataSetEntries(const std::string& Ini, const std::string& Prefix = "Data/",
                                          const std::string& Version = "v1")
{
    return {gen::ZipEntry::File(Prefix + "3D_data.bin", "mesh-" + Version),
            gen::ZipEntry::File(Prefix + "uv_data.bin", "uv-" + Version),
            gen::ZipEntry::File(Prefix + "info_data.ini", Ini)};
}

// Installs another file interface for the scope of a test and puts the previous one back.
class FScopedPlatformFile
{
public:
    explicit FScopedPlatformFile(IPlatformFile& Replacement)
        : Previous(&FPlatformFileManager::Get().GetPlatformFile())
    {
        FPlatformFileManager::Get().SetPlatformFile(&Replacement);
    }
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
    std::map<std::pair<std::string, std::string>, int32> Calls;

    int32 CallsOf(const std::string& Op, const FString& Path) const
    {
        const auto It = Calls.find({Op, Path.ToUtf8()});
        return It == Calls.end() ? 0 : It->second;
    }

    bool DeleteFile(const TCHAR* Filename) override
    {
        return !Fail("DeleteFile", Filename) && FPhysicalPlatformFile::DeleteFile(Filename);
    }
    bool CopyFile(const TCHAR* To, const TCHAR* From) override
    {
        return !Fail("CopyFile", To) && FPhysicalPlatformFile::CopyFile(To, From);
    }
    bool CreateDirectoryTree(const TCHAR* Directory) override
    {
        return !Fail("CreateDirectoryTree", Directory) &&
               FPhysicalPlatformFile::CreateDirectoryTree(Directory);
    }

private:
    bool Fail(const std::string& Op, const TCHAR* Path)
    {
        const int32 Attempt = ++Calls[{Op, FString(Path).ToUtf8()}];
        return ShouldFail && ShouldFail(Op, FString(Path), Attempt);
    }
};

class ConfigPackage : public ::testing::Test
{
protected:
    void SetUp() override { DialogsBefore = FMessageDialog::GetRecordedMessages().Num(); }
    void TearDown() override
    {
        // Failures are reported through the result; only refused packages add a log line, which the
        // tests take with TakeLog.
        EXPECT_TRUE(Log.Lines().IsEmpty()) << ToStd(Log.Dump());
        EXPECT_EQ(FMessageDialog::GetRecordedMessages().Num(), DialogsBefore);
    }

    // The messages logged since the last call (UTF-8).
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> Out;
        for (const FLogLine& L : Log.Lines())
        {
            EXPECT_EQ(L.Verbosity, ELogVerbosity::Error) << ToStd(L.Message);
            Out.push_back(ToStd(L.Message));
        }
        Log = FLogCapture();
        return Out;
    }

    // Exactly one refusal of Package was logged, giving Reason.
    void ExpectRefusal(const FString& Package, const std::string& Reason)
    {
        const std::vector<std::string> Lines = TakeLog();
        ASSERT_EQ(Lines.size(), 1u) << ::testing::PrintToString(Lines);
        EXPECT_EQ(Lines[0], "Package " + ToStd(Package) + " refused: " + Reason);
    }

    fs::path Datas() const { return P(Project.DatasDir()); }
    fs::path TempDir() const { return Datas() / "TempData"; }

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
        const fs::path Dir = Datas() / Name;
        fs::create_directories(Dir);
        std::ofstream(Dir / "3D_data.bin") << "mesh-" << Version;
        std::ofstream(Dir / "uv_data.bin") << "uv-" << Version;
        std::ofstream(Dir / "info_data.ini") << IniWithLine("UserName", "UserName = " + Name);
    }

    void ExpectInstalled(const std::string& Name, const std::string& Version, const std::string& Ini) const
    {
        const fs::path Dir = Datas() / Name;
        EXPECT_EQ(ReadFileBytes(Dir / "3D_data.bin"), "mesh-" + Version);
        EXPECT_EQ(ReadFileBytes(Dir / "uv_data.bin"), "uv-" + Version);
        EXPECT_EQ(ReadFileBytes(Dir / "info_data.ini"), Ini);
    }

    FTempProject Project;
    FLogCapture Log;
    int32 DialogsBefore = 0;
};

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

        FString UserName = TEXT("previous");
        ASSERT_TRUE(FMZPProcessor::ProcessMZPFile(Package, UserName));
        EXPECT_TRUE(UserName.Equals(TEXT("Sample Room")));
        const fs::path Dir = Datas() / "Sample Room";
        EXPECT_EQ(ReadFileBytes(Dir / "3D_data.bin"), std::string(Set.Mesh3d.begin(), Set.Mesh3d.end()));
        EXPECT_EQ(ReadFileBytes(Dir / "uv_data.bin"), std::string(Set.UvData.begin(), Set.UvData.end()));
        EXPECT_EQ(ReadFileBytes(Dir / "info_data.ini"), Set.IniText);
        EXPECT_EQ(Snapshot(Datas()).size(), 4u) << Describe(Snapshot(Datas()));
        EXPECT_FALSE(fs::exists(TempDir()));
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
    const std::string Rest = IniWithLine("UserName", std::nullopt);
    const FCase Cases[] = {
        {"lower-case key, value with inner blanks", "  username  =   My  Cave  \n" + Rest, "My  Cave"},
        {"first UserName wins", "UserName=First\n" + Rest + "UserName=Second\n", "First"},
        {"comments, sections and lines without '=' are skipped",
         "; UserName = Commented\n[UserName = Section]\nUserName\n\n\nUserName = Real\n" + Rest, "Real"},
        {"value split at the first '='", "UserName = a=b\n" + Rest, "a=b"},
        {"quotes are kept", "UserName = 'Quoted'\n" + Rest, "'Quoted'"},
        {"CRLF line ends", "UserName = Windows Room\r\n" + Rest, "Windows Room"},
        {"UTF-8 with BOM", "\xEF\xBB\xBFUserName = 展厅 A\n" + Rest, "展厅 A"},
        {"required keys may be empty, InAngDataSet is not required",
         IniWithLine("OutGrpSet", "OutGrpSet =") + "\n", "Test Room"},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        FString UserName;
        ASSERT_TRUE(
            FMZPProcessor::ProcessMZPFile(WritePackage("names.mzp", DataSetEntries(C.Ini)), UserName));
        EXPECT_EQ(ToStd(UserName), C.Expected);
        ExpectInstalled(C.Expected, "v1", C.Ini);
        EXPECT_FALSE(fs::exists(TempDir()));
        fs::remove_all(Datas() / C.Expected);
    }
}

TEST_F(ConfigPackage, RejectedPackagesLeaveTheProjectAsItWas)
{
    struct FCase
    {
        std::string Label;
        std::vector<gen::ZipEntry> Entries;
        const char* ExpectedUserName; // the caller's string is replaced once the name has been read
        std::string Refusal = "";     // the reason logged, for packages refused as unsafe
    };
    std::vector<FCase> Cases;
    for (const char* Key :
         {"UserName", "InPixDataSet", "InRngDataSet", "InFovDataSet", "ScrGrpSet", "OutGrpSet"})
        Cases.push_back(
            {std::string("without ") + Key, DataSetEntries(IniWithLine(Key, std::nullopt)), "untouched"});
    for (const char* File : {"3D_data.bin", "uv_data.bin", "info_data.ini"})
    {
        std::vector<gen::ZipEntry> Entries = DataSetEntries(BaseIni);
        std::erase_if(Entries, [&](const gen::ZipEntry& E) { return E.Name == std::string("Data/") + File; });
        Cases.push_back({std::string("without ") + File, Entries, "untouched"});
    }
    Cases.push_back({"UserName only in a comment",
                     DataSetEntries(IniWithLine("UserName", ";UserName = Hidden")), "untouched"});
    Cases.push_back(
        {"UserName without '='", DataSetEntries(IniWithLine("UserName", "UserName")), "untouched"});
    Cases.push_back({"empty UserName", DataSetEntries(IniWithLine("UserName", "UserName =   ")), ""});
    Cases.push_back(
        {"UserName climbing out of Datas", DataSetEntries(IniWithLine("UserName", "UserName = ../Escaped")),
         "../Escaped",
         "its UserName \"../Escaped\" cannot name a data set folder: it contains a path separator"});
    Cases.push_back({"UserName naming the scratch folder",
                     DataSetEntries(IniWithLine("UserName", "UserName = TempData")), "TempData",
                     "its UserName \"TempData\" cannot name a data set folder: it is the name of the scratch "
                     "folder"});
    Cases.push_back({"the files one folder too deep", DataSetEntries(BaseIni, "Room/Data/"), "untouched"});
    Cases.push_back({"an empty archive", {}, "untouched"});
    Cases.push_back({"a data folder in two spellings",
                     []
                     {
                         std::vector<gen::ZipEntry> Both = DataSetEntries(BaseIni, "data/");
                         const std::vector<gen::ZipEntry> Upper = DataSetEntries(BaseIni, "DATA/");
                         Both.insert(Both.end(), Upper.begin(), Upper.end());
                         return Both;
                     }(),
                     "untouched", "it holds more than one data folder"});

    PreinstallDataSet("Existing", "old");
    const FTreeSnapshot Before = Snapshot(P(Project.Dir()), "Scratch");
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        FString UserName = TEXT("untouched");
        const FString Package = WritePackage("bad.mzp", C.Entries);
        EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Package, UserName));
        EXPECT_EQ(ToStd(UserName), C.ExpectedUserName);
        if (C.Refusal.empty())
            EXPECT_EQ(TakeLog(), std::vector<std::string>());
        else
            ExpectRefusal(Package, C.Refusal);
        const FTreeSnapshot After = Snapshot(P(Project.Dir()), "Scratch");
        EXPECT_EQ(After, Before) << "now:\n" << Describe(After);
    }

    SCOPED_TRACE("not an archive at all");
    const FString NotZip = Project.Scratch(TEXT("Packages")) + TEXT("/notes.mzp");
    WriteText(NotZip, BaseIni);
    FString UserName = TEXT("untouched");
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(NotZip, UserName));
    ExpectRefusal(NotZip, "it is not a zip archive");
    EXPECT_TRUE(UserName.Equals(TEXT("untouched")));
    EXPECT_EQ(Snapshot(P(Project.Dir()), "Scratch"), Before);
}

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

TEST_F(ConfigPackage, EmptyOrMissingPathTouchesNoDirectory)
{
    const FString Missing = Project.Dir() + TEXT("/Scratch/none.mzp");
    FString UserName = TEXT("untouched");

    // With no Datas folder at all, nothing is created.
    fs::remove_all(Datas());
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(FString(), UserName));
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Missing, UserName));
    EXPECT_FALSE(fs::exists(Datas()));

    // A leftover scratch folder survives: it is only cleared by an import that gets going.
    fs::create_directories(TempDir());
    std::ofstream(TempDir() / "leftover.txt") << "x";
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(FString(), UserName));
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Missing, UserName));
    // A directory is not a package file.
    EXPECT_FALSE(FMZPProcessor::ProcessMZPFile(Project.Scratch(TEXT("folder.mzp")), UserName));
    EXPECT_TRUE(fs::exists(TempDir() / "leftover.txt"));
    EXPECT_TRUE(UserName.Equals(TEXT("untouched")));
}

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
        const bool bInstalled =
            FMZPProcessor::ProcessMZPFile(WritePackage("crafted.mzp", C.Entries), UserName);
        if (C.Installs)
        {
            EXPECT_EQ(bInstalled, *C.Installs);
        }
        // A refusal names what was wrong: a link, or a name that is no plain folder.
        for (const std::string& Line : TakeLog())
            EXPECT_TRUE(!bInstalled && (Line.find("is a link") != std::string::npos ||
                                        Line.find("cannot name a data set folder") != std::string::npos))
                << Line;
        if (bInstalled)
        {
            ExpectInstalled("Test Room", "v1", BaseIni);
            fs::remove_all(Datas() / "Test Room");
        }

        // Deleting the scratch folder removed the links, not what they point at.
        EXPECT_EQ(Snapshot(Outside), OutsideBefore) << "outside now:\n" << Describe(Snapshot(Outside));
        const FTreeSnapshot ProjectAfter = Snapshot(P(Project.Dir()), "Scratch");
        EXPECT_EQ(ProjectAfter, ProjectBefore) << "project now:\n" << Describe(ProjectAfter);
        EXPECT_FALSE(fs::exists(fs::symlink_status(TempDir())));
    }
}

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
        const FString Shown = FString::FromUtf8(C.Name.data(), C.Name.size());
        ExpectRefusal(Package, "its UserName \"" + ToStd(FString(*Shown)) +
                                   "\" cannot name a data set folder: " + C.Problem);
        const FTreeSnapshot After = Snapshot(P(Project.Dir()), "Scratch");
        EXPECT_EQ(After, Before) << "now:\n" << Describe(After);
    }
}

TEST_F(ConfigPackage, NeverCopiesThroughALinkInDatas)
{
    // Links the user (or anything else) left in Datas: the import must not write where they point.
    const fs::path Outside = P(Project.Scratch(TEXT("Outside")));
    std::ofstream(Outside / "info_data.ini") << "mine";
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
        ExpectRefusal(Package, "the data set folder " + (Datas() / C.Folder).generic_string() +
                                   " or a file in it is a link");
        EXPECT_EQ(Snapshot(Outside), OutsideBefore);
        EXPECT_EQ(Snapshot(P(Project.Dir()), "Scratch"), ProjectBefore);
    }
}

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
    const std::uint32_t GiB = 1u << 30;
    auto Declaring = [](gen::ZipEntry E, std::uint32_t Size)
    {
        E.DeclaredSize = Size;
        return E;
    };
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
    std::vector<gen::ZipEntry> FiveGiB = DataSetEntries(BaseIni);
    for (int I = 0; I < 5; ++I)
        FiveGiB.push_back(Declaring(gen::ZipEntry::File("Data/big" + std::to_string(I), "x"), GiB));
    const FCase Cases[] = {
        {"a mesh declaring one byte over 1 GiB",
         {Declaring(gen::ZipEntry::File("Data/3D_data.bin", "mesh-v1"), GiB + 1),
          gen::ZipEntry::File("Data/uv_data.bin", "uv-v1"),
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

TEST_F(ConfigPackage, ReadsZip64AndCompressedArchivesMadeByOtherTools)
{
    // bsdtar writes deflated entries and, asked to, zip64 records: the sizes checked are the real ones.
    const fs::path Source = P(Project.Scratch(TEXT("Source")));
    fs::create_directories(Source / "Data");
    std::ofstream(Source / "Data" / "3D_data.bin") << "mesh-v1";
    std::ofstream(Source / "Data" / "uv_data.bin") << "uv-v1";
    std::ofstream(Source / "Data" / "info_data.ini") << BaseIni;
    for (const char* Options : {"zip:compression=deflate", "zip:zip64"})
    {
        SCOPED_TRACE(Options);
        const FString Package = Project.Scratch(TEXT("Packages")) + TEXT("/tool.vrz");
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

// Fake extractors first (and alone) on PATH: each records its arguments, then fails, or hands over to
// the real program.
class ConfigPackageExtractors : public ConfigPackage
{
protected:
    enum class EFake
    {
        Missing,
        Fails,
        Works,
        FailsHalfway // leaves a complete stale data set in the destination, then fails
    };

    void SetUp() override
    {
        ConfigPackage::SetUp();
        if (const char* Path = std::getenv("PATH"))
            SavedPath = Path;
        Bin = P(Project.Scratch(TEXT("bin")));
        CallLog = P(Project.Dir()) / "Scratch" / "calls.txt";
        ASSERT_TRUE(fs::exists("/usr/bin/bsdtar") && fs::exists("/usr/bin/unzip"));
        setenv("PATH", Bin.c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", SavedPath.c_str(), 1);
        ConfigPackage::TearDown();
    }

    void Install(const std::string& Name, EFake How) const
    {
        const fs::path Script = Bin / Name;
        fs::remove(Script);
        if (How == EFake::Missing)
            return;
        // bsdtar is called as "-xf archive -C dest": the destination is the fourth argument. Only the
        // fake programs are on PATH.
        const fs::path Stale = Bin.parent_path() / "Stale";
        if (How == EFake::FailsHalfway)
        {
            fs::create_directories(Stale / "Data");
            std::ofstream(Stale / "Data" / "3D_data.bin") << "stale";
            std::ofstream(Stale / "Data" / "uv_data.bin") << "stale";
            std::ofstream(Stale / "Data" / "info_data.ini") << IniWithLine("UserName", "UserName = Stale");
        }
        const std::string Halfway = "/bin/cp -r '" + (Stale / "Data").string() + "' \"$4/\"\nexit 3\n";
        std::ofstream(Script) << "#!/bin/sh\n"
                              << "printf '%s\\n' '" << Name << "' \"$@\" >> '" << CallLog.string() << "'\n"
                              << (How == EFake::Works          ? "exec /usr/bin/" + Name + " \"$@\"\n"
                                  : How == EFake::FailsHalfway ? Halfway
                                                               : "exit 3\n");
        fs::permissions(Script, fs::perms::owner_all);
    }

    std::vector<std::string> Calls() const
    {
        std::vector<std::string> Lines;
        std::ifstream In(CallLog);
        for (std::string Line; std::getline(In, Line);)
            Lines.push_back(Line);
        return Lines;
    }

    std::string SavedPath;
    fs::path Bin;
    fs::path CallLog;
};

TEST_F(ConfigPackageExtractors, FallsBackToUnzipWhenBsdtarFails)
{
    // A relative path with a quote, blanks and pattern characters: each program gets it as one
    // argument, made absolute.
    const FString Package = WritePackage("it's a [room] *.mzp", DataSetEntries(BaseIni));
    FScopedCurrentPath Cwd(P(Package).parent_path());
    const std::string Archive = (fs::current_path() / "it's a [room] *.mzp").string();
    const std::string Dest = TempDir().string();
    const std::vector<std::string> BsdtarCall = {"bsdtar", "-xf", Archive, "-C", Dest};
    const std::vector<std::string> UnzipCall = {"unzip", "-o", "-q", Archive, "-d", Dest};
    auto Concat = [](std::vector<std::string> A, const std::vector<std::string>& B)
    {
        A.insert(A.end(), B.begin(), B.end());
        return A;
    };

    struct FCase
    {
        const char* Label;
        EFake Bsdtar;
        EFake Unzip;
        bool Installs;
        std::vector<std::string> ExpectedCalls;
    };
    const FCase Cases[] = {
        {"bsdtar works", EFake::Works, EFake::Works, true, BsdtarCall},
        {"bsdtar fails", EFake::Fails, EFake::Works, true, Concat(BsdtarCall, UnzipCall)},
        {"bsdtar missing", EFake::Missing, EFake::Works, true, UnzipCall},
        {"both fail", EFake::Fails, EFake::Fails, false, Concat(BsdtarCall, UnzipCall)},
        {"neither installed", EFake::Missing, EFake::Missing, false, {}},
    };

    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        Install("bsdtar", C.Bsdtar);
        Install("unzip", C.Unzip);
        fs::remove(CallLog);

        FString UserName;
        EXPECT_EQ(FMZPProcessor::ProcessMZPFile(FPaths::GetCleanFilename(Package), UserName), C.Installs);
        EXPECT_EQ(Calls(), C.ExpectedCalls);
        EXPECT_EQ(fs::exists(Datas() / "Test Room" / "info_data.ini"), C.Installs);
        EXPECT_FALSE(fs::exists(TempDir()));
        fs::remove_all(Datas() / "Test Room");
    }
}

TEST_F(ConfigPackageExtractors, FallbackStartsFromAnEmptyScratchFolder)
{
    // The first extractor leaves a complete "Data" folder behind; the package itself is flat, so what
    // was left would be installed in its place.
    Install("bsdtar", EFake::FailsHalfway);
    Install("unzip", EFake::Works);
    FString UserName;
    ASSERT_TRUE(
        FMZPProcessor::ProcessMZPFile(WritePackage("flat.mzp", DataSetEntries(BaseIni, "")), UserName));
    EXPECT_EQ(Calls().front(), "bsdtar");
    EXPECT_TRUE(UserName.Equals(TEXT("Test Room")));
    ExpectInstalled("Test Room", "v1", BaseIni);
    EXPECT_FALSE(fs::exists(Datas() / "Stale"));
    EXPECT_FALSE(fs::exists(TempDir()));
}

TEST_F(ConfigPackage, RetriesFileOperationsAndMovesWhatItCan)
{
    const FString RoomDir = Project.DatasDir() + TEXT("/Room");
    auto Target = [&](const TCHAR* Name) { return RoomDir + TEXT("/") + Name; };
    const std::string Ini = IniWithLine("UserName", "UserName = Room");

    struct FCase
    {
        const char* Label;
        bool bPreinstalled;
        std::function<bool(const std::string&, const FString&, int32)> ShouldFail;
        bool Installs;
        // File -> version expected in Room afterwards ("" : absent).
        std::map<std::string, std::string> Expected;
        std::map<std::pair<std::string, std::string>, int32> ExpectedCalls; // (operation, file in Room)
        double MinSeconds;
    };
    auto IsTarget = [&](const FString& Path, const TCHAR* Name) { return Path.Equals(Target(Name)); };
    const FCase Cases[] = {
        {"every copy succeeds at the fifth try",
         false,
         [&](const std::string& Op, const FString& Path, int32 Attempt)
         { return Op == "CopyFile" && Path.StartsWith(RoomDir) && Attempt < 5; },
         true,
         {{"3D_data.bin", "v2"}, {"uv_data.bin", "v2"}},
         {{{"CopyFile", "3D_data.bin"}, 5},
          {{"CopyFile", "uv_data.bin"}, 5},
          {{"CopyFile", "info_data.ini"}, 5}},
         3 * 4 * 0.1 - 0.05},
        {"one copy never succeeds, the others still arrive",
         false,
         [&](const std::string& Op, const FString& Path, int32)
         { return Op == "CopyFile" && IsTarget(Path, TEXT("uv_data.bin")); },
         false,
         {{"3D_data.bin", "v2"}, {"uv_data.bin", ""}},
         {{{"CopyFile", "3D_data.bin"}, 1},
          {{"CopyFile", "uv_data.bin"}, 5},
          {{"CopyFile", "info_data.ini"}, 1}},
         5 * 0.1 - 0.05},
        {"an old file that cannot be deleted stays, the others are replaced",
         true,
         [&](const std::string& Op, const FString& Path, int32)
         { return Op == "DeleteFile" && IsTarget(Path, TEXT("3D_data.bin")); },
         false,
         {{"3D_data.bin", "old"}, {"uv_data.bin", "v2"}},
         {{{"DeleteFile", "3D_data.bin"}, 5},
          {{"CopyFile", "3D_data.bin"}, 0},
          {{"CopyFile", "uv_data.bin"}, 1}},
         5 * 0.1 - 0.05},
        {"an old file deleted at the third try",
         true,
         [&](const std::string& Op, const FString& Path, int32 Attempt)
         { return Op == "DeleteFile" && IsTarget(Path, TEXT("uv_data.bin")) && Attempt < 3; },
         true,
         {{"3D_data.bin", "v2"}, {"uv_data.bin", "v2"}},
         {{{"DeleteFile", "uv_data.bin"}, 3}, {{"CopyFile", "uv_data.bin"}, 1}},
         2 * 0.1 - 0.05},
        {"sources that cannot be deleted do not matter",
         true,
         [&](const std::string& Op, const FString& Path, int32)
         { return Op == "DeleteFile" && Path.Contains(TEXT("/TempData/")); },
         true,
         {{"3D_data.bin", "v2"}, {"uv_data.bin", "v2"}},
         {{{"CopyFile", "3D_data.bin"}, 1}},
         0.0},
        {"the data set folder cannot be created",
         false,
         [&](const std::string& Op, const FString& Path, int32)
         { return Op == "CreateDirectoryTree" && Path.Equals(RoomDir); },
         false,
         {{"3D_data.bin", ""}, {"uv_data.bin", ""}},
         {{{"CopyFile", "3D_data.bin"}, 0}},
         0.0},
    };

    const FString Package = WritePackage("room.mzp", DataSetEntries(Ini, "Data/", "v2"));
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        fs::remove_all(P(RoomDir));
        if (C.bPreinstalled)
            PreinstallDataSet("Room", "old");

        FFaultyPlatformFile Faulty;
        Faulty.ShouldFail = C.ShouldFail;
        bool bInstalled = false;
        const auto Start = std::chrono::steady_clock::now();
        {
            FScopedPlatformFile Scope(Faulty);
            FString UserName;
            bInstalled = FMZPProcessor::ProcessMZPFile(Package, UserName);
            EXPECT_TRUE(UserName.Equals(TEXT("Room")));
        }
        const double Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();

        EXPECT_EQ(bInstalled, C.Installs);
        for (const auto& [File, Version] : C.Expected)
        {
            const fs::path Path = P(RoomDir) / File;
            if (Version.empty())
                EXPECT_FALSE(fs::exists(Path)) << File;
            else
                EXPECT_EQ(ReadFileBytes(Path), (File == "3D_data.bin" ? "mesh-" : "uv-") + Version) << File;
        }
        for (const auto& [Key, Count] : C.ExpectedCalls)
            EXPECT_EQ(Faulty.CallsOf(Key.first, Target(*FString(Key.second))), Count)
                << Key.first << " " << Key.second;
        EXPECT_GE(Seconds, C.MinSeconds);
        EXPECT_FALSE(fs::exists(TempDir()));
    }
}

} // namespace
