#include "Data_MZPProcessor.h"
#include "Data_LoadData.h"
#include "Data_PackageLimits.h"
#include "HAL/PlatformArchive.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformProcess.h"
#include "HAL/SystemWideCriticalSection.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>

namespace
{
const TCHAR* const DataFileNames[] = {TEXT("3D_data.bin"), TEXT("uv_data.bin"), TEXT("info_data.ini")};
const TCHAR* const RequiredIniKeys[] = {TEXT("UserName"),     TEXT("InPixDataSet"), TEXT("InRngDataSet"),
                                        TEXT("InFovDataSet"), TEXT("ScrGrpSet"),    TEXT("OutGrpSet")};

// Files on a freshly written data set can be held briefly by virus scanners or the editor itself.
constexpr int32 FileOperationTries = 5;
constexpr float FileOperationRetryPause = 0.1f;

IPlatformFile& PlatformFile()
{
    return FPlatformFileManager::Get().GetPlatformFile();
}

template <typename OperationType> bool RetryFileOperation(OperationType&& Operation)
{
    for (int32 Try = 0; Try < FileOperationTries; ++Try)
    {
        if (Operation())
        {
            return true;
        }
        FPlatformProcess::Sleep(FileOperationRetryPause);
    }
    return false;
}

struct FIniEntry
{
    FString Key;
    FString Value;
};

// The package INI is read flat: sections and comments are skipped, a line splits at its first '='.
TArray<FIniEntry> ReadIniEntries(const FString& IniContent)
{
    TArray<FString> Lines;
    IniContent.ParseIntoArrayLines(Lines, true);
    TArray<FIniEntry> Entries;
    for (const FString& RawLine : Lines)
    {
        const FString Line = RawLine.TrimStartAndEnd();
        if (Line.IsEmpty() || Line.StartsWith(TEXT(";")) || Line.StartsWith(TEXT("[")))
        {
            continue;
        }
        FString Key, Value;
        if (!Line.Split(TEXT("="), &Key, &Value))
        {
            continue;
        }
        Entries.Add({Key.TrimStartAndEnd(), Value.TrimStartAndEnd()});
    }
    return Entries;
}

// Dir itself or one of the data files in it is a link.
bool HasLinkAmongDataFiles(const FString& Dir)
{
    IPlatformFile& PF = PlatformFile();
    if (PF.IsSymlink(*Dir))
    {
        return true;
    }
    for (const TCHAR* Name : DataFileNames)
    {
        if (PF.IsSymlink(*FPaths::Combine(Dir, Name)))
        {
            return true;
        }
    }
    return false;
}

// The package decides which folder is written, through its archive entries and its UserName. Link entries
// are refused while unpacking; this second check keeps it so should the scratch folder hold one anyway: a
// link standing in for the data folder or one of the files would make us read, and move, files elsewhere.
// DataDir is the scratch folder or its "Data" child and the file names are fixed, so with no link among
// them every file we touch lies inside the scratch folder.
bool IsContainedExtraction(const FString& TempDir, const FString& DataDir)
{
    return !PlatformFile().IsSymlink(*TempDir) && !HasLinkAmongDataFiles(DataDir);
}

// A package chooses the folder it is installed into, so its name must be one plain folder directly
// under Datas: anything that is not a single component could lead into the scratch folder (deleted at
// the end of the import), into Datas itself, or out of it.
FString DataSetNameProblem(const FString& UserName, const FString& TempFolderName)
{
    if (UserName == TEXT(".") || UserName == TEXT(".."))
    {
        return TEXT("it names no folder of its own");
    }
    if (UserName.Equals(TempFolderName, ESearchCase::IgnoreCase))
    {
        return TEXT("it is the name of the scratch folder");
    }
    // Folder names are limited in bytes, not characters.
    if (UserName.ToUtf8().size() > NAME_MAX)
    {
        return FString::Printf(TEXT("it is longer than the %d bytes a folder name may have"), NAME_MAX);
    }
    for (const TCHAR C : UserName.GetStd())
    {
        if (C == u'/' || C == u'\\')
        {
            return TEXT("it contains a path separator");
        }
        if (C == 0)
        {
            return TEXT("it contains a NUL character");
        }
    }
    return FString();
}

void LogRefusal(const FString& Package, const FString& Reason)
{
    KX_LOG(LogTemp, Error, TEXT("Package %s refused: %s"), *Package, *Reason);
}

uint32 Le16(const uint8* P)
{
    return P[0] | (uint32(P[1]) << 8);
}
uint32 Le32(const uint8* P)
{
    return Le16(P) | (Le16(P + 2) << 16);
}
uint64 Le64(const uint8* P)
{
    return Le32(P) | (uint64(Le32(P + 4)) << 32);
}

constexpr uint32 EndOfDirectorySignature = 0x06054b50;
constexpr uint32 Zip64LocatorSignature = 0x07064b50;
constexpr uint32 Zip64EndSignature = 0x06064b50;
constexpr uint32 DirectoryEntrySignature = 0x02014b50;
constexpr int64 EndOfDirectorySize = 22;
constexpr int64 DirectoryEntrySize = 46;

// Reads the zip archive's central directory and says why it may not be unpacked, or nothing. Every
// entry counts, links and folders included; an entry's size is what it declares it unpacks to.
FString CheckArchiveLimits(const FString& ZipPath)
{
    const FPackageLimits Limits = PackageLimits();
    const std::unique_ptr<IFileHandle> File(PlatformFile().OpenRead(*ZipPath));
    if (!File)
    {
        return TEXT("it cannot be read");
    }
    const FString NotZip = TEXT("it is not a zip archive");
    const int64 FileSize = File->Size();
    if (FileSize < EndOfDirectorySize)
    {
        return NotZip;
    }

    // The end record sits at the end, behind a comment of up to 64 KiB.
    const int64 TailSize = FMath::Min<int64>(FileSize, EndOfDirectorySize + 0xFFFF);
    TArray<uint8> Tail;
    Tail.SetNumUninitialized(static_cast<int32>(TailSize));
    if (!File->Seek(FileSize - TailSize) || !File->Read(Tail.GetData(), TailSize))
    {
        return TEXT("it cannot be read");
    }
    int64 EndInTail = -1;
    for (int64 I = TailSize - EndOfDirectorySize; I >= 0; --I)
    {
        if (Le32(&Tail[I]) == EndOfDirectorySignature &&
            I + EndOfDirectorySize + Le16(&Tail[I + 20]) <= TailSize)
        {
            EndInTail = I;
            break;
        }
    }
    if (EndInTail < 0)
    {
        return NotZip;
    }
    const uint8* End = &Tail[EndInTail];
    const int64 EndOffset = FileSize - TailSize + EndInTail;
    uint64 DeclaredEntries = Le16(End + 10);
    uint64 DirectorySize = Le32(End + 12);
    uint64 DirectoryOffset = Le32(End + 16);
    int64 DirectoryEnd = EndOffset;

    // A zip64 end record, when there is one, holds the full-width counts and offsets.
    if (EndOffset >= 20)
    {
        uint8 Locator[20];
        uint8 Zip64End[56];
        if (File->Seek(EndOffset - 20) && File->Read(Locator, 20) && Le32(Locator) == Zip64LocatorSignature)
        {
            const uint64 Zip64EndOffset = Le64(Locator + 8);
            if (Zip64EndOffset + 56 > uint64(EndOffset) || !File->Seek(static_cast<int64>(Zip64EndOffset)) ||
                !File->Read(Zip64End, 56) || Le32(Zip64End) != Zip64EndSignature)
            {
                return TEXT("its zip64 directory is damaged");
            }
            DeclaredEntries = FMath::Max(DeclaredEntries, Le64(Zip64End + 32));
            DirectorySize = Le64(Zip64End + 40);
            DirectoryOffset = Le64(Zip64End + 48);
            DirectoryEnd = static_cast<int64>(Zip64EndOffset);
        }
    }
    if (DeclaredEntries > uint64(Limits.Entries))
    {
        return FString::Printf(TEXT("it has %lld entries, more than the %lld allowed"),
                               static_cast<long long>(FMath::Min<uint64>(DeclaredEntries, INT64_MAX)),
                               static_cast<long long>(Limits.Entries));
    }
    if (DirectorySize > uint64(DirectoryEnd))
    {
        return TEXT("its directory is damaged");
    }

    // Archives with data in front of them (self-extracting ones) have their offsets shifted; the
    // directory then ends where the end record begins.
    uint8 Header[DirectoryEntrySize];
    int64 Offset = static_cast<int64>(DirectoryOffset);
    if (DirectoryOffset > uint64(DirectoryEnd) || !File->Seek(Offset) || !File->Read(Header, 4) ||
        Le32(Header) != DirectoryEntrySignature)
    {
        Offset = DirectoryEnd - static_cast<int64>(DirectorySize);
    }

    // Entries are counted as they stand, whatever the end record says, up to one past the limit.
    int64 Entries = 0;
    int64 TotalBytes = 0;
    TArray<uint8> Variable;
    while (Offset + DirectoryEntrySize <= DirectoryEnd && File->Seek(Offset) &&
           File->Read(Header, DirectoryEntrySize) && Le32(Header) == DirectoryEntrySignature)
    {
        if (++Entries > Limits.Entries)
        {
            return FString::Printf(TEXT("it has more than the %lld entries allowed"),
                                   static_cast<long long>(Limits.Entries));
        }
        const int32 NameLength = static_cast<int32>(Le16(Header + 28));
        const int32 ExtraLength = static_cast<int32>(Le16(Header + 30));
        const int32 CommentLength = static_cast<int32>(Le16(Header + 32));
        Variable.SetNumUninitialized(NameLength + ExtraLength);
        if (!File->Read(Variable.GetData(), NameLength + ExtraLength))
        {
            return TEXT("its directory is damaged");
        }
        uint64 Size = Le32(Header + 24);
        if (Size == 0xFFFFFFFFu)
        {
            // The real size is the first field of the zip64 extra block.
            Size = UINT64_MAX;
            for (int32 X = NameLength; X + 4 <= NameLength + ExtraLength;)
            {
                const uint32 Id = Le16(&Variable[X]);
                const int32 Length = static_cast<int32>(Le16(&Variable[X + 2]));
                if (Id == 0x0001 && Length >= 8 && X + 4 + 8 <= NameLength + ExtraLength)
                {
                    Size = Le64(&Variable[X + 4]);
                    break;
                }
                X += 4 + Length;
            }
        }
        const FString Name = FString::FromUtf8(reinterpret_cast<const char*>(Variable.GetData()),
                                               static_cast<size_t>(NameLength));
        if (Size > uint64(Limits.FileBytes))
        {
            return Size == UINT64_MAX
                       ? FString::Printf(TEXT("entry %s declares no size"), *Name)
                       : FString::Printf(TEXT("entry %s unpacks to %llu bytes, more than the %lld allowed "
                                              "per file"),
                                         *Name, static_cast<unsigned long long>(Size),
                                         static_cast<long long>(Limits.FileBytes));
        }
        TotalBytes += static_cast<int64>(Size);
        if (TotalBytes > Limits.TotalBytes)
        {
            return FString::Printf(TEXT("it unpacks to more than the %lld bytes allowed in all"),
                                   static_cast<long long>(Limits.TotalBytes));
        }
        Offset += DirectoryEntrySize + NameLength + ExtraLength + CommentLength;
    }
    if (Entries == 0 && DeclaredEntries != 0)
    {
        return TEXT("its directory is damaged");
    }
    return FString();
}

// Archives made on systems that ignore letter case may spell the data folder "data" or "DATA".
FString FindDataFolder(const FString& TempDir)
{
    IPlatformFile& PF = PlatformFile();
    const FString Exact = FPaths::Combine(TempDir, TEXT("Data"));
    if (PF.DirectoryExists(*Exact) || PF.IsSymlink(*Exact))
    {
        return Exact;
    }
    FString Found;
    PF.IterateDirectory(
        *TempDir,
        [&](const TCHAR* Path, bool)
        {
            if (FPaths::GetCleanFilename(Path).Equals(TEXT("Data"), ESearchCase::IgnoreCase) &&
                (PF.DirectoryExists(Path) || PF.IsSymlink(Path)))
            {
                // Two spellings would make the choice depend on the listing order.
                Found = Found.IsEmpty() ? FString(Path) : FString(TEXT("?"));
            }
            return true;
        });
    return Found;
}

// The target is Datas plus one plain name, so it lies inside Datas once neither it nor a file in it is
// a link; copying through a link would write wherever the link points.
bool IsPlainTarget(const FString& TargetDir)
{
    return !HasLinkAmongDataFiles(TargetDir);
}

// Why the last system call failed, in the system's words ("No space left on device"). A call that failed
// without saying leaves the generic reason.
FString SystemReason(int Error)
{
    return Error != 0 ? FString(std::strerror(Error)) : FString(TEXT("the file system refused it"));
}

FString CannotWrite(const FString& Path, int Error)
{
    return FString::Printf(TEXT("cannot write %s: %s"), *Path, *SystemReason(Error));
}
} // namespace

FPackageLimits& PackageLimits()
{
    static FPackageLimits Limits{int64(1) << 30, int64(4) << 30, 4096};
    return Limits;
}

namespace
{
// The UV set a new camera reads (the instance record's default): the set must load for it.
constexpr int32 DefaultInUVID = 38;

// Why the staged set cannot serve a camera, or nothing. The loader logs and shows its own reasons.
FString LoadProblem(const FString& StagedName)
{
    FConfigPair Loaded;
    try
    {
        int32 OutUVID = 0;
        Loaded = CreateAllConfig(StagedName, DefaultInUVID, OutUVID);
    }
    catch (...)
    {
        return TEXT("its data set does not load");
    }
    if (Loaded.InputConfigs.IsEmpty())
    {
        // The loader has logged (and shown) its reason where it has one.
        return FString::Printf(TEXT("its data set does not load: it describes no screen for UV set %d"),
                               DefaultInUVID);
    }
    const bool bAnyGeometry = Loaded.InputConfigs.ContainsByPredicate(
        [](const FCaptureComponentConfig& Screen)
        { return !Screen.UniqueVertices.IsEmpty() && !Screen.Triangles.IsEmpty(); });
    if (!bAnyGeometry)
    {
        return TEXT("its data set loads no screen geometry (its mesh files hold no usable triangle)");
    }
    return FString();
}

// Files the user keeps in a data set's folder beside the three of the set stay with it.
FString CarryOverOtherFiles(const FString& TargetDir, const FString& StagedDir)
{
    namespace fs = std::filesystem;
    const fs::path Target(TargetDir.ToUtf8());
    const fs::path Staged(StagedDir.ToUtf8());
    std::error_code Ec;
    fs::directory_iterator It(Target, Ec);
    for (; !Ec && It != fs::directory_iterator(); It.increment(Ec))
    {
        const fs::path Name = It->path().filename();
        const FString NameText(Name.string());
        bool bDataFile = false;
        for (const TCHAR* DataFile : DataFileNames)
        {
            bDataFile = bDataFile || NameText == DataFile;
        }
        if (bDataFile)
        {
            continue;
        }
        std::error_code CopyEc;
        if (It->is_regular_file(CopyEc) && !It->is_symlink(CopyEc))
        {
            // A second name for the same file costs no space; across file systems it is copied.
            fs::create_hard_link(It->path(), Staged / Name, CopyEc);
            if (CopyEc)
            {
                CopyEc.clear();
                fs::copy_file(It->path(), Staged / Name, CopyEc);
            }
        }
        else
        {
            fs::copy(It->path(), Staged / Name, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                     CopyEc);
        }
        if (CopyEc)
        {
            return FString::Printf(TEXT("cannot keep %s of the installed set: %s"),
                                   *FString((Target / Name).string()), *FString(CopyEc.message()));
        }
    }
    if (Ec)
    {
        return FString::Printf(TEXT("cannot read %s: %s"), *TargetDir, *FString(Ec.message()));
    }
    return FString();
}

// Puts the staged set in the target's place in one step: a reader, or a kill, sees the earlier set or the
// new one, never a mix. The earlier set ends up where the staged one was.
FString ReplaceDataSet(const FString& StagedDir, const FString& TargetDir)
{
    IPlatformFile& PF = PlatformFile();
    errno = 0;
    if (PF.ExchangeDirectories(*StagedDir, *TargetDir))
    {
        return FString();
    }
    const int Error = errno;
    if (Error == ENOTDIR)
    {
        return FString::Printf(TEXT("%s exists and is not a folder"), *TargetDir);
    }
    if (Error != ENOENT)
    {
        return CannotWrite(TargetDir, Error);
    }
    // No earlier set: the staged one simply takes the name.
    errno = 0;
    if (!PF.MoveFile(*TargetDir, *StagedDir))
    {
        return CannotWrite(TargetDir, errno);
    }
    return FString();
}
} // namespace

bool FMZPProcessor::ProcessMZPFile(const FString& FilePath, FString& OutUserName)
{
    IPlatformFile& PF = PlatformFile();
    if (FilePath.IsEmpty())
    {
        LogRefusal(FilePath, TEXT("no file was given"));
        return false;
    }
    if (!PF.FileExists(*FilePath))
    {
        LogRefusal(FilePath, TEXT("it is not a file"));
        return false;
    }

    const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("TALMERO"));
    if (!Plugin.IsValid())
    {
        LogRefusal(FilePath, TEXT("the plugin TALMERO is not found"));
        return false;
    }

    // Before anything is written: a refused package leaves the project as it was.
    const FString LimitProblem = CheckArchiveLimits(FilePath);
    if (!LimitProblem.IsEmpty())
    {
        LogRefusal(FilePath, LimitProblem);
        return false;
    }

    const FString DatasDir = FPaths::Combine(Plugin->GetContentDir(), TEXT("Datas"));
    errno = 0;
    if (!EnsureDirectoryExists(DatasDir))
    {
        LogRefusal(FilePath, CannotWrite(DatasDir, errno));
        return false;
    }
    // One import of a project's data sets at a time: the scratch folder is shared, and two imports of one
    // set would replace each other's files. The lock is the Datas folder's own, so it adds no file to the
    // project; it goes with the process, so a killed import leaves no stale lock.
    const FSystemWideCriticalSection Lock(DatasDir);
    if (!Lock.IsValid())
    {
        LogRefusal(FilePath, FString::Printf(TEXT("cannot lock %s: %s"), *DatasDir, *Lock.GetError()));
        return false;
    }

    // Under the lock the scratch folder is this import's alone; what is in it was left by an import that
    // died (a half-unpacked package, a staged or a replaced set) and goes.
    const FString TempFolderName = TEXT("TempData");
    const FString TempDir = FPaths::Combine(DatasDir, TempFolderName);
    CleanupTempDirectory(TempDir);
    const FString UnpackDir = FPaths::Combine(TempDir, TEXT("Unpacked"));
    if (PF.DirectoryExists(*TempDir))
    {
        LogRefusal(
            FilePath,
            FString::Printf(TEXT("the scratch folder %s of an earlier import cannot be removed"), *TempDir));
        return false;
    }
    errno = 0;
    if (!PF.CreateDirectoryTree(*UnpackDir))
    {
        LogRefusal(FilePath, CannotWrite(UnpackDir, errno));
        CleanupTempDirectory(TempDir);
        return false;
    }
    auto Refuse = [&](const FString& Reason)
    {
        LogRefusal(FilePath, Reason);
        CleanupTempDirectory(TempDir);
        return false;
    };

    const FString ExtractProblem = ExtractZipFile(FilePath, UnpackDir);
    if (!ExtractProblem.IsEmpty())
    {
        return Refuse(ExtractProblem);
    }

    FString DataDir = FindDataFolder(UnpackDir);
    if (DataDir == TEXT("?"))
    {
        return Refuse(TEXT("it holds more than one data folder"));
    }
    if (DataDir.IsEmpty())
    {
        DataDir = UnpackDir;
    }
    if (!IsContainedExtraction(UnpackDir, DataDir))
    {
        return Refuse(TEXT("its data folder or one of its data files is a link"));
    }
    const FString IntegrityProblem = ValidateDataIntegrity(DataDir);
    if (!IntegrityProblem.IsEmpty())
    {
        return Refuse(IntegrityProblem);
    }

    FString IniContent;
    if (!FFileHelper::LoadFileToString(IniContent, *FPaths::Combine(DataDir, TEXT("info_data.ini"))))
    {
        return Refuse(TEXT("its info_data.ini cannot be read"));
    }

    OutUserName = ExtractUserNameFromINI(IniContent);
    if (OutUserName.IsEmpty())
    {
        return Refuse(TEXT("its info_data.ini gives an empty UserName"));
    }
    const FString NameProblem = DataSetNameProblem(OutUserName, TempFolderName);
    if (!NameProblem.IsEmpty())
    {
        return Refuse(FString::Printf(TEXT("its UserName \"%s\" cannot name a data set folder: %s"),
                                      *OutUserName, *NameProblem));
    }

    const FString TargetDir = FPaths::Combine(DatasDir, OutUserName);
    if (!IsPlainTarget(TargetDir))
    {
        return Refuse(FString::Printf(TEXT("the data set folder %s or a file in it is a link"), *TargetDir));
    }

    // The new set is put together beside the target and must load before it takes the target's place.
    const FString StagedName = FPaths::Combine(TempFolderName, TEXT("Staged"));
    const FString StagedDir = FPaths::Combine(DatasDir, StagedName);
    errno = 0;
    if (!PF.CreateDirectoryTree(*StagedDir))
    {
        return Refuse(CannotWrite(StagedDir, errno));
    }
    const FString MoveProblem = MoveDataFiles(DataDir, StagedDir);
    if (!MoveProblem.IsEmpty())
    {
        return Refuse(MoveProblem);
    }
    const FString SetProblem = LoadProblem(StagedName);
    if (!SetProblem.IsEmpty())
    {
        return Refuse(SetProblem);
    }
    if (PF.DirectoryExists(*TargetDir))
    {
        const FString KeepProblem = CarryOverOtherFiles(TargetDir, StagedDir);
        if (!KeepProblem.IsEmpty())
        {
            return Refuse(KeepProblem);
        }
    }
    const FString ReplaceProblem = ReplaceDataSet(StagedDir, TargetDir);
    if (!ReplaceProblem.IsEmpty())
    {
        return Refuse(ReplaceProblem);
    }
    // The earlier set, now in the scratch folder, goes with it.
    CleanupTempDirectory(TempDir);
    return true;
}

FString FMZPProcessor::ExtractZipFile(const FString& ZipPath, const FString& DestDir)
{
    const FPackageLimits& Limits = PackageLimits();
    // What is unpacked is counted as it is written: an entry's declared size may be a lie.
    FArchiveExtractReport Report;
    if (FPlatformArchive::ExtractZip(ZipPath, DestDir, Limits, Report))
    {
        return FString();
    }
    const FString& Entry = Report.EntryName;
    switch (Report.Result)
    {
    case EArchiveExtractResult::Unreadable:
        return FString::Printf(TEXT("it cannot be unpacked: %s"), *Report.Reason);
    case EArchiveExtractResult::EntryUnreadable:
        return FString::Printf(TEXT("entry %s cannot be unpacked: %s"), *Entry, *Report.Reason);
    case EArchiveExtractResult::TooManyEntries:
        return FString::Printf(TEXT("it has more than the %lld entries allowed"),
                               static_cast<long long>(Limits.Entries));
    case EArchiveExtractResult::FileTooLarge:
        return FString::Printf(TEXT("entry %s unpacks to more than the %lld bytes allowed per file"), *Entry,
                               static_cast<long long>(Limits.FileBytes));
    case EArchiveExtractResult::TotalTooLarge:
        return FString::Printf(TEXT("it unpacks to more than the %lld bytes allowed in all"),
                               static_cast<long long>(Limits.TotalBytes));
    case EArchiveExtractResult::EntryOutside:
        return FString::Printf(TEXT("entry %s leads out of the package's folder"), *Entry);
    case EArchiveExtractResult::EntryNotPlain:
        // A link could lead the reading or the replacing of the set anywhere; a data set has no use for one.
        return FString::Printf(TEXT("entry %s is a link or a special file, which a package may not hold"),
                               *Entry);
    case EArchiveExtractResult::CannotWrite:
        return FString::Printf(TEXT("cannot write %s: %s"), *Report.Path,
                               Report.Reason.IsEmpty() ? *SystemReason(0) : *Report.Reason);
    case EArchiveExtractResult::Success:
        break;
    }
    return TEXT("it cannot be unpacked: unknown error");
}

FString FMZPProcessor::ValidateDataIntegrity(const FString& DataDir)
{
    IPlatformFile& PF = PlatformFile();
    for (const TCHAR* Name : DataFileNames)
    {
        if (!PF.FileExists(*FPaths::Combine(DataDir, Name)))
        {
            return FString::Printf(TEXT("it holds no %s (the data set's files belong at its top level or in "
                                        "a folder Data)"),
                                   Name);
        }
    }

    FString IniContent;
    if (!FFileHelper::LoadFileToString(IniContent, *FPaths::Combine(DataDir, TEXT("info_data.ini"))))
    {
        return TEXT("its info_data.ini cannot be read");
    }

    // Only the presence of a key counts; an empty value is allowed.
    const TArray<FIniEntry> Entries = ReadIniEntries(IniContent);
    for (const TCHAR* Required : RequiredIniKeys)
    {
        const bool bPresent =
            Entries.ContainsByPredicate([Required](const FIniEntry& Entry)
                                        { return Entry.Key.Equals(Required, ESearchCase::IgnoreCase); });
        if (!bPresent)
        {
            return FString::Printf(TEXT("its info_data.ini has no %s"), Required);
        }
    }
    return FString();
}

FString FMZPProcessor::ExtractUserNameFromINI(const FString& IniContent)
{
    for (const FIniEntry& Entry : ReadIniEntries(IniContent))
    {
        if (Entry.Key.Equals(TEXT("UserName"), ESearchCase::IgnoreCase))
        {
            return Entry.Value;
        }
    }
    return FString();
}

FString FMZPProcessor::MoveDataFiles(const FString& SourceDir, const FString& TargetDir)
{
    IPlatformFile& PF = PlatformFile();
    for (const TCHAR* Name : DataFileNames)
    {
        const FString Source = FPaths::Combine(SourceDir, Name);
        const FString Target = FPaths::Combine(TargetDir, Name);
        // Both lie in the scratch folder: a rename, which needs no space; a copy where it cannot be.
        errno = 0;
        if (!RetryFileOperation([&]
                                { return PF.MoveFile(*Target, *Source) || PF.CopyFile(*Target, *Source); }))
        {
            return CannotWrite(Target, errno);
        }
    }
    return FString();
}

bool FMZPProcessor::EnsureDirectoryExists(const FString& Dir)
{
    IPlatformFile& PF = PlatformFile();
    return PF.DirectoryExists(*Dir) || PF.CreateDirectoryTree(*Dir);
}

void FMZPProcessor::CleanupTempDirectory(const FString& Dir)
{
    IPlatformFile& PF = PlatformFile();
    if (PF.DirectoryExists(*Dir))
    {
        PF.DeleteDirectoryRecursively(*Dir);
    }
}
