#pragma once
// Installs a configuration package (a zip archive, offered as ".mzp" or ".vrz") into the plugin's Datas
// directory: the package is unpacked into a scratch folder, checked, and its three data set files are
// copied into a folder named after the set's UserName. Failures are reported through the result; a package
// refused as unsafe (beyond the unpack limits, links, a name that is no plain folder) also logs why.
#include "CoreMinimal.h"

class TALMERO_API FMZPProcessor
{
public:
    // Installs the package at FilePath. On success OutUserName names the installed data set (the folder
    // under Datas). Once the package's INI has been read, OutUserName holds its UserName even on failure.
    static bool ProcessMZPFile(const FString& FilePath, FString& OutUserName);

private:
    static bool ExtractZipFile(const FString& ZipPath, const FString& DestDir);
    static bool ValidateDataIntegrity(const FString& DataDir);
    static FString ExtractUserNameFromINI(const FString& IniContent);
    static bool MoveDataFiles(const FString& SourceDir, const FString& TargetDir);
    static bool EnsureDirectoryExists(const FString& Dir);
    static void CleanupTempDirectory(const FString& Dir);
};
