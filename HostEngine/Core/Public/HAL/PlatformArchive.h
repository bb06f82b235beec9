#pragma once
// Unpacking of zip archives into a folder. What is written is counted as it is written, so that an entry
// whose declared size is a lie is stopped at the limit, not at its end. The caller decides the limits and
// words the messages; this says what happened and, where the system refused something, in its words.
#include "Containers/EngineString.h"
#include "HAL/Platform.h"

struct FArchiveExtractLimits
{
    int64 FileBytes = 0;
    int64 TotalBytes = 0;
    int64 Entries = 0;
};

enum class EArchiveExtractResult : uint8
{
    Success,
    // The archive cannot be opened or read as a zip archive (Reason says why).
    Unreadable,
    // The data of entry EntryName cannot be read (Reason says why).
    EntryUnreadable,
    TooManyEntries,
    FileTooLarge,
    TotalTooLarge,
    // Entry EntryName is absolute or climbs out through "..".
    EntryOutside,
    // Entry EntryName is a link (symbolic or hard) or neither a file nor a folder.
    EntryNotPlain,
    // Path cannot be made or written; Reason is the system's message, empty when the system gave none.
    CannotWrite,
};

struct FArchiveExtractReport
{
    EArchiveExtractResult Result = EArchiveExtractResult::Success;
    FString EntryName;
    FString Path;
    FString Reason;
};

struct FPlatformArchive
{
    // Unpacks the zip archive ZipPath into DestDir, which exists and holds no link: only folders and plain
    // files are made, none outside DestDir. Stops at the first problem and leaves what was written so far;
    // returns whether every entry was unpacked.
    static bool ExtractZip(const FString& ZipPath, const FString& DestDir,
                           const FArchiveExtractLimits& Limits, FArchiveExtractReport& OutReport);
};
