#pragma once
// Configuration files: sections of key=value lines; a key may repeat (multi-value). Files are read
// leniently (a malformed line is reported and skipped) and written atomically; temporaries left by a
// killed save are removed when the file is loaded.
#include "Containers/Map.h"
#include "Containers/EngineString.h"
#include <mutex>

class FConfigCacheIni
{
public:
    using FSection = TArray<TPair<FString, FString>>;

    // Loads Filename from disk into the cache (once; later calls reuse the cache).
    void LoadFile(const FString& Filename);
    bool DoesSectionExist(const TCHAR* Section, const FString& Filename);
    // All values of Key in Section, in file order.
    int32 GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& Out, const FString& Filename);
    bool GetString(const TCHAR* Section, const TCHAR* Key, FString& Out, const FString& Filename);
    // Replaces every value of Key in Section.
    void SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Values,
                  const FString& Filename);
    void SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value, const FString& Filename);
    void EmptySection(const TCHAR* Section, const FString& Filename);
    // Writes the cached file to disk (temporary file, then rename). An entry or section that would not
    // read back the same is left out, with an error. When the file on disk held lines that could not be
    // read, it is first copied beside itself (".bak"), once.
    bool Flush(const FString& Filename);
    // Records that part of Filename could not be understood by its reader, so that the next Flush keeps
    // the original.
    void MarkDamaged(const FString& Filename);
    // Forgets the cached contents (the next access reads the file again).
    void Forget(const FString& Filename);

private:
    struct FFile
    {
        TArray<TPair<FString, FSection>> Sections;
        bool bLoaded = false;
        bool bDamaged = false;
    };
    FFile& FindFile(const FString& Filename);
    FSection& FindOrAddSection(FFile& File, const FString& Section);
    std::recursive_mutex Mutex;
    TMap<FString, FFile> Files;
};

extern FConfigCacheIni* GConfig;
