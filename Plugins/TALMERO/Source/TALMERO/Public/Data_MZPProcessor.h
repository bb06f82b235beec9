#pragma once
// Installs a configuration package (a zip archive, offered as ".mzp" or ".vrz") into the plugin's Datas
// directory: the package is unpacked into a scratch folder, checked, and its three data set files become the
// folder named after the set's UserName. The new set replaces an earlier one of that name only once it is
// complete and loads, in one rename, so a refused, failed or killed import leaves the earlier set as it was.
// Failures are reported through the result, and every one logs why.
#include "CoreMinimal.h"

class TALMERO_API FMZPProcessor
{
public:
    // Installs the package at FilePath. On success OutUserName names the installed data set (the folder
    // under Datas). Once the package's INI has been read, OutUserName holds its UserName even on failure.
    static bool ProcessMZPFile(const FString& FilePath, FString& OutUserName);

private:
    // Each returns why it failed, or nothing.
    static FString ExtractZipFile(const FString& ZipPath, const FString& DestDir);
    static FString ValidateDataIntegrity(const FString& DataDir);
    static FString ExtractUserNameFromINI(const FString& IniContent);
    static FString MoveDataFiles(const FString& SourceDir, const FString& TargetDir);
    static bool EnsureDirectoryExists(const FString& Dir);
    static void CleanupTempDirectory(const FString& Dir);
};
