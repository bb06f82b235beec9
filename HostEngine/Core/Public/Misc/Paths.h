#pragma once
#include "Containers/EngineString.h"

struct FPaths
{
    // Joins parts with single '/' separators.
    template <typename... P> static FString Combine(const P&... Parts)
    {
        FString Out;
        (AppendPart(Out, FString(Parts)), ...);
        return Out;
    }
    static bool FileExists(const FString& Path);
    static bool DirectoryExists(const FString& Path);
    static FString ConvertRelativePathToFull(const FString& Path);
    static FString ConvertRelativePathToFull(const FString& BasePath, const FString& Path);
    static bool IsRelative(const FString& Path);
    static FString GetCleanFilename(const FString& Path);
    static FString GetBaseFilename(const FString& Path, bool bRemovePath = true);
    static FString GetExtension(const FString& Path, bool bIncludeDot = false);
    static FString GetPath(const FString& Path);
    static void NormalizeFilename(FString& Path);
    static void NormalizeDirectoryName(FString& Path);
    static bool CollapseRelativeDirectories(FString& Path);

    // Project layout. The stand-in's project directory is settable (tests and tools run against a
    // temporary copy); by default it is $KALVEX_PROJECT_DIR or the current directory.
    static FString ProjectDir();
    static FString ProjectConfigDir();
    static FString ProjectSavedDir();
    static FString ProjectPluginsDir();
    static FString EngineDir();
    static void SetProjectDir(const FString& Dir);

private:
    static void AppendPart(FString& Out, const FString& Part);
};
