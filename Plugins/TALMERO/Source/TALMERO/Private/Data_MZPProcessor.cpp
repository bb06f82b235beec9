#include "Data_MZPProcessor.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformProcess.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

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

// The package decides which folder is written, through its archive entries and its UserName. Archive
// entries may be links that point anywhere; the extractors refuse to write through them, but a link
// standing in for the data folder or one of the files would make us read, and delete, files elsewhere.
// DataDir is the scratch folder or its "Data" child and the file names are fixed, so with no link
// among them every file we touch lies inside the scratch folder.
bool IsContainedExtraction(const FString& TempDir, const FString& DataDir)
{
    IPlatformFile& PF = PlatformFile();
    if (PF.IsSymlink(*TempDir) || PF.IsSymlink(*DataDir))
    {
        return false;
    }
    for (const TCHAR* Name : DataFileNames)
    {
        if (PF.IsSymlink(*FPaths::Combine(DataDir, Name)))
        {
            return false;
        }
    }
    return true;
}

// A data set name becomes a folder of Datas: it must not climb out of it, nor be the scratch folder,
// which is deleted at the end of the import.
bool IsUsableDataSetName(const FString& UserName, const FString& TempFolderName)
{
    if (UserName.Equals(TempFolderName, ESearchCase::IgnoreCase))
    {
        return false;
    }
    FString Normalized = UserName;
    Normalized.ReplaceInline(TEXT("\\"), TEXT("/"));
    TArray<FString> Parts;
    Normalized.ParseIntoArray(Parts, TEXT("/"), true);
    for (const FString& Part : Parts)
    {
        if (Part.TrimStartAndEnd().Equals(TEXT("..")))
        {
            return false;
        }
    }
    return true;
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

    FString DataDir = FPaths::Combine(TempDir, TEXT("Data"));
    if (!PF.DirectoryExists(*DataDir))
    {
        DataDir = TempDir;
    }

    if (!IsContainedExtraction(TempDir, DataDir) || !ValidateDataIntegrity(DataDir))
    {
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
    if (OutUserName.IsEmpty() || !IsUsableDataSetName(OutUserName, TempFolderName))
    {
        CleanupTempDirectory(TempDir);
        return false;
    }

    const FString TargetDir = FPaths::Combine(DatasDir, OutUserName);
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
