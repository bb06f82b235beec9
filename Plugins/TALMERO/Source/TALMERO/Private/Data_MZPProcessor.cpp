#include "Data_MZPProcessor.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformProcess.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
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

// The package decides which folder is written, through its archive entries and its UserName. Archive
// entries may be links that point anywhere; the extractors refuse to write through them, but a link
// standing in for the data folder or one of the files would make us read, and delete, files elsewhere.
// DataDir is the scratch folder or its "Data" child and the file names are fixed, so with no link
// among them every file we touch lies inside the scratch folder.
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

// Limits on what a package may unpack to, far above any real data set, checked against the archive's
// own directory before anything is extracted: a small archive can otherwise declare gigabytes.
constexpr int64 MaxPackageFileBytes = int64(1) << 30;
constexpr int64 MaxPackageTotalBytes = int64(4) << 30;
constexpr int64 MaxPackageEntries = 4096;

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
    if (DeclaredEntries > uint64(MaxPackageEntries))
    {
        return FString::Printf(TEXT("it has %lld entries, more than the %lld allowed"),
                               static_cast<long long>(FMath::Min<uint64>(DeclaredEntries, INT64_MAX)),
                               static_cast<long long>(MaxPackageEntries));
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
        if (++Entries > MaxPackageEntries)
        {
            return FString::Printf(TEXT("it has more than the %lld entries allowed"),
                                   static_cast<long long>(MaxPackageEntries));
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
        if (Size > uint64(MaxPackageFileBytes))
        {
            return Size == UINT64_MAX
                       ? FString::Printf(TEXT("entry %s declares no size"), *Name)
                       : FString::Printf(TEXT("entry %s unpacks to %llu bytes, more than the %lld allowed "
                                              "per file"),
                                         *Name, static_cast<unsigned long long>(Size),
                                         static_cast<long long>(MaxPackageFileBytes));
        }
        TotalBytes += static_cast<int64>(Size);
        if (TotalBytes > MaxPackageTotalBytes)
        {
            return FString::Printf(TEXT("it unpacks to more than the %lld bytes allowed in all"),
                                   static_cast<long long>(MaxPackageTotalBytes));
        }
        Offset += DirectoryEntrySize + NameLength + ExtraLength + CommentLength;
    }
    if (Entries == 0 && DeclaredEntries != 0)
    {
        return TEXT("its directory is damaged");
    }
    return FString();
}

// What the extractors wrote is checked as well, in case an entry's data is longer than it declared.
FString CheckExtractedSizes(const FString& DataDir)
{
    for (const TCHAR* Name : DataFileNames)
    {
        const int64 Size = PlatformFile().FileSize(*FPaths::Combine(DataDir, Name));
        if (Size > MaxPackageFileBytes)
        {
            return FString::Printf(TEXT("%s unpacks to %lld bytes, more than the %lld allowed per file"),
                                   Name, static_cast<long long>(Size),
                                   static_cast<long long>(MaxPackageFileBytes));
        }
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
} // namespace

bool FMZPProcessor::ProcessMZPFile(const FString& FilePath, FString& OutUserName)
{
    IPlatformFile& PF = PlatformFile();
    if (FilePath.IsEmpty() || !PF.FileExists(*FilePath))
    {
        return false;
    }

    const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("TALMERO"));
    if (!Plugin.IsValid())
    {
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
    if (!EnsureDirectoryExists(DatasDir))
    {
        return false;
    }

    const FString TempFolderName = TEXT("TempData");
    const FString TempDir = FPaths::Combine(DatasDir, TempFolderName);
    CleanupTempDirectory(TempDir);
    // A leftover that cannot be removed would mix an older package into this one.
    if (PF.DirectoryExists(*TempDir) || !PF.CreateDirectoryTree(*TempDir))
    {
        return false;
    }

    if (!ExtractZipFile(FilePath, TempDir))
    {
        CleanupTempDirectory(TempDir);
        return false;
    }

    FString DataDir = FindDataFolder(TempDir);
    if (DataDir == TEXT("?"))
    {
        LogRefusal(FilePath, TEXT("it holds more than one data folder"));
        CleanupTempDirectory(TempDir);
        return false;
    }
    if (DataDir.IsEmpty())
    {
        DataDir = TempDir;
    }

    if (!IsContainedExtraction(TempDir, DataDir))
    {
        LogRefusal(FilePath, TEXT("its data folder or one of its data files is a link"));
        CleanupTempDirectory(TempDir);
        return false;
    }
    if (!ValidateDataIntegrity(DataDir))
    {
        CleanupTempDirectory(TempDir);
        return false;
    }
    const FString SizeProblem = CheckExtractedSizes(DataDir);
    if (!SizeProblem.IsEmpty())
    {
        LogRefusal(FilePath, SizeProblem);
        CleanupTempDirectory(TempDir);
        return false;
    }

    FString IniContent;
    if (!FFileHelper::LoadFileToString(IniContent, *FPaths::Combine(DataDir, TEXT("info_data.ini"))))
    {
        CleanupTempDirectory(TempDir);
        return false;
    }

    OutUserName = ExtractUserNameFromINI(IniContent);
    if (OutUserName.IsEmpty())
    {
        CleanupTempDirectory(TempDir);
        return false;
    }
    const FString NameProblem = DataSetNameProblem(OutUserName, TempFolderName);
    if (!NameProblem.IsEmpty())
    {
        LogRefusal(FilePath, FString::Printf(TEXT("its UserName \"%s\" cannot name a data set folder: %s"),
                                             *OutUserName, *NameProblem));
        CleanupTempDirectory(TempDir);
        return false;
    }

    const FString TargetDir = FPaths::Combine(DatasDir, OutUserName);
    if (!IsPlainTarget(TargetDir))
    {
        LogRefusal(FilePath,
                   FString::Printf(TEXT("the data set folder %s or a file in it is a link"), *TargetDir));
        CleanupTempDirectory(TempDir);
        return false;
    }
    const bool bInstalled = EnsureDirectoryExists(TargetDir) && MoveDataFiles(DataDir, TargetDir);
    CleanupTempDirectory(TempDir);
    return bInstalled;
}

bool FMZPProcessor::ExtractZipFile(const FString& ZipPath, const FString& DestDir)
{
    const FString FullZipPath = FPaths::ConvertRelativePathToFull(ZipPath);
    const FString FullDestDir = FPaths::ConvertRelativePathToFull(DestDir);
    int32 ReturnCode = -1;
    FString StdOut;
    FString StdErr;

#if PLATFORM_WINDOWS
    const FString TarParams = FString::Printf(TEXT("-xf \"%s\" -C \"%s\""), *FullZipPath, *FullDestDir);
    if (FPlatformProcess::ExecProcess(TEXT("tar"), *TarParams, &ReturnCode, &StdOut, &StdErr, nullptr,
                                      false) &&
        ReturnCode == 0)
    {
        return true;
    }

    CleanupTempDirectory(DestDir);
    if (!EnsureDirectoryExists(DestDir))
    {
        return false;
    }
    // Inside a single-quoted PowerShell string a quote is written twice.
    const FString QuotedZipPath = FullZipPath.Replace(TEXT("'"), TEXT("''"));
    const FString QuotedDestDir = FullDestDir.Replace(TEXT("'"), TEXT("''"));
    const FString PowerShellParams =
        FString::Printf(TEXT("-NoProfile -ExecutionPolicy Bypass -Command \"Add-Type -AssemblyName "
                             "System.IO.Compression.FileSystem; "
                             "[System.IO.Compression.ZipFile]::ExtractToDirectory('%s', '%s')\""),
                        *QuotedZipPath, *QuotedDestDir);
    ReturnCode = -1;
    return FPlatformProcess::ExecProcess(TEXT("powershell.exe"), *PowerShellParams, &ReturnCode, &StdOut,
                                         &StdErr, nullptr, false) &&
           ReturnCode == 0;
#else
    // GNU tar cannot read zip archives; bsdtar can. Without -P it refuses ".." entries and writing through
    // links, and strips a leading '/'.
    const TArray<FString> BsdtarArgs = {TEXT("-xf"), FullZipPath, TEXT("-C"), FullDestDir};
    if (FPlatformProcess::ExecProcess(TEXT("bsdtar"), BsdtarArgs, &ReturnCode, &StdOut, &StdErr) &&
        ReturnCode == 0)
    {
        return true;
    }

    // The fallback starts from an empty folder: whatever the failed run left must not mix into its result.
    CleanupTempDirectory(DestDir);
    if (!EnsureDirectoryExists(DestDir))
    {
        return false;
    }
    const TArray<FString> UnzipArgs = {TEXT("-o"), TEXT("-q"), FullZipPath, TEXT("-d"), FullDestDir};
    ReturnCode = -1;
    return FPlatformProcess::ExecProcess(TEXT("unzip"), UnzipArgs, &ReturnCode, &StdOut, &StdErr) &&
           ReturnCode == 0;
#endif
}

bool FMZPProcessor::ValidateDataIntegrity(const FString& DataDir)
{
    IPlatformFile& PF = PlatformFile();
    for (const TCHAR* Name : DataFileNames)
    {
        if (!PF.FileExists(*FPaths::Combine(DataDir, Name)))
        {
            return false;
        }
    }

    FString IniContent;
    if (!FFileHelper::LoadFileToString(IniContent, *FPaths::Combine(DataDir, TEXT("info_data.ini"))))
    {
        return false;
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
            return false;
        }
    }
    return true;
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

bool FMZPProcessor::MoveDataFiles(const FString& SourceDir, const FString& TargetDir)
{
    IPlatformFile& PF = PlatformFile();
    if (!PF.DirectoryExists(*SourceDir))
    {
        return false;
    }

    // Every file is attempted even after a failure, so that as much of the set as possible arrives.
    bool bAllMoved = true;
    for (const TCHAR* Name : DataFileNames)
    {
        const FString Source = FPaths::Combine(SourceDir, Name);
        const FString Target = FPaths::Combine(TargetDir, Name);
        if (!PF.FileExists(*Source))
        {
            bAllMoved = false;
            continue;
        }
        if (PF.FileExists(*Target) && !RetryFileOperation([&] { return PF.DeleteFile(*Target); }))
        {
            bAllMoved = false;
            continue;
        }
        if (RetryFileOperation([&] { return PF.CopyFile(*Target, *Source); }))
        {
            // The scratch folder goes anyway; a source that stays behind does no harm.
            PF.DeleteFile(*Source);
        }
        else
        {
            bAllMoved = false;
        }
    }
    return bAllMoved;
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
