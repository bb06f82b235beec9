#pragma once
#include "Containers/Array.h"
#include "Containers/EngineString.h"

struct FFileHelper
{
    enum class EHashOptions
    {
        None
    };
    enum class EEncodingOptions
    {
        AutoDetect,
        ForceAnsi,
        ForceUnicode,
        ForceUTF8,
        ForceUTF8WithoutBOM
    };
    // Reads text: UTF-8 (with or without BOM) or UTF-16 with a BOM; bytes that are not valid UTF-8 are
    // taken as single-byte characters. Files too large for an engine string or array are not read.
    static bool LoadFileToString(FString& Result, const TCHAR* Filename,
                                 EHashOptions VerifyFlags = EHashOptions::None, uint32 ReadFlags = 0);
    static bool LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32 Flags = 0);
    // Writes go to a temporary file that is synced and then replaces the target, so neither a crash nor a
    // power loss leaves a torn file.
    static bool SaveStringToFile(const FString& String, const TCHAR* Filename,
                                 EEncodingOptions EncodingOptions = EEncodingOptions::AutoDetect);
    static bool SaveArrayToFile(const TArray<uint8>& Array, const TCHAR* Filename);
    static FString DecodeText(const uint8* Bytes, int64 Size);
    // Deletes the temporary files that saves of Filename left behind when their process was killed;
    // returns their paths.
    static TArray<FString> RemoveStaleTemporaries(const TCHAR* Filename);
};
