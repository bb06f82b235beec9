#pragma once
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
    // taken as single-byte characters.
    static bool LoadFileToString(FString& Result, const TCHAR* Filename,
                                 EHashOptions VerifyFlags = EHashOptions::None, uint32 ReadFlags = 0);
    static bool LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32 Flags = 0);
    // Writes go to a temporary file that then replaces the target, so a crash never leaves a torn file.
    static bool SaveStringToFile(const FString& String, const TCHAR* Filename,
                                 EEncodingOptions EncodingOptions = EEncodingOptions::AutoDetect);
    static bool SaveArrayToFile(const TArray<uint8>& Array, const TCHAR* Filename);
    static FString DecodeText(const uint8* Bytes, int64 Size);
};
