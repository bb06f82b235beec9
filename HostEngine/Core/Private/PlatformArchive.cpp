/*
 * Extracts a ZIP file into a destination folder through libarchive, one entry at a time, enforcing
 * limits as it goes. It rejects entries that are absolute, pass through "..", are links or are not
 * plain files or folders. It also enforces the entry count and the decompressed bytes per file and
 * in total. The first failure stops extraction and fills the report with a result code, a reason,
 * and where relevant the file path and entry name. Files written before the failure stay on disk.
 */
#include "HAL/PlatformArchive.h"
#include "Misc/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct FArchiveCloser
{
    void operator()(struct archive* A) const { archive_read_free(A); }
};

// Trimmed libarchive error text, or "unknown error" when it has none.
FString ArchiveReason(struct archive* A)
{
    const char* Text = archive_error_string(A);
    return Text ? FString::FromUtf8(Text, std::strlen(Text)).TrimStartAndEnd()
                : FString(TEXT("unknown error"));
}

// An error number of 0 gives empty text.
FString SystemText(int Error)
{
    return Error != 0 ? FString(std::strerror(Error)) : FString();
}

// The entry's path inside the destination as its parts; false when it would lead outside it (absolute, or
// through "..").
bool RelativeEntryPath(const std::string& Name, std::vector<std::string>& OutParts)
{
    // Splits on '/' and drops empty and "." parts, so "a/./b//c" gives a, b and c, and "./" gives
    // no parts at all.
    OutParts.clear();
    if (Name.empty() || Name[0] == '/')
    {
        return false;
    }
    size_t Start = 0;
    while (Start <= Name.size())
    {
        const size_t End = std::min(Name.find('/', Start), Name.size());
        const std::string Part = Name.substr(Start, End - Start);
        if (Part == "..")
        {
            return false;
        }
        if (!Part.empty() && Part != ".")
        {
            OutParts.push_back(Part);
        }
        Start = End + 1;
    }
    return true;
}

// Makes the first Count parts below Root, which exists. Nothing below Root is a link: only this extraction
// writes there, making folders and plain files.
int MakeFolders(const std::string& Root, const std::vector<std::string>& Parts, size_t Count,
                std::string& Failed)
{
    // An existing folder is accepted; on any other mkdir error, the folder's path and errno are
    // returned.
    std::string Path = Root;
    for (size_t I = 0; I < Count; ++I)
    {
        Path += "/" + Parts[I];
        if (::mkdir(Path.c_str(), 0755) != 0 && errno != EEXIST)
        {
            Failed = Path;
            return errno;
        }
    }
    return 0;
}

bool WriteAll(int Fd, const char* Data, size_t Size)
{
    // Loops over partial writes and retries EINTR; any other error returns false with errno set.
    while (Size > 0)
    {
        const ssize_t Written = ::write(Fd, Data, Size);
        if (Written < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        Data += Written;
        Size -= static_cast<size_t>(Written);
    }
    return true;
}
} // namespace

bool FPlatformArchive::ExtractZip(const FString& ZipPath, const FString& DestDir,
                                  const FArchiveExtractLimits& Limits, FArchiveExtractReport& OutReport)
{
    OutReport = FArchiveExtractReport();
    // Records the result and reason and yields false, so callers can return it directly.
    auto Fail = [&OutReport](EArchiveExtractResult Result, const FString& Reason)
    {
        OutReport.Result = Result;
        OutReport.Reason = Reason;
        return false;
    };
    auto FailWrite = [&OutReport, &Fail](const std::string& Path, int Error)
    {
        OutReport.Path = FString(Path);
        return Fail(EArchiveExtractResult::CannotWrite, SystemText(Error));
    };

    const std::string Root = FPaths::ConvertRelativePathToFull(DestDir).ToUtf8();
    const std::unique_ptr<struct archive, FArchiveCloser> Archive(archive_read_new());
    if (!Archive)
    {
        return Fail(EArchiveExtractResult::Unreadable, TEXT("out of memory"));
    }
    archive_read_support_format_zip(Archive.get());
    if (archive_read_open_filename(Archive.get(), FPaths::ConvertRelativePathToFull(ZipPath).ToUtf8().c_str(),
                                   64 * 1024) != ARCHIVE_OK)
    {
        return Fail(EArchiveExtractResult::Unreadable, ArchiveReason(Archive.get()));
    }

    int64 Entries = 0;
    int64 TotalBytes = 0;
    // Small enough that an entry far larger than it declares is stopped at the limit, long before its end.
    std::vector<char> Buffer(64 * 1024);
    std::vector<std::string> Parts;
    for (;;)
    {
        struct archive_entry* Entry = nullptr;
        const int Next = archive_read_next_header(Archive.get(), &Entry);
        if (Next == ARCHIVE_EOF)
        {
            break;
        }
        // Warnings are tolerated; only error results stop extraction.
        if (Next < ARCHIVE_WARN)
        {
            return Fail(EArchiveExtractResult::Unreadable, ArchiveReason(Archive.get()));
        }
        const char* Utf8Name = archive_entry_pathname_utf8(Entry);
        const char* RawName = Utf8Name ? Utf8Name : archive_entry_pathname(Entry);
        const std::string Name = RawName ? RawName : "";
        // Set before the checks so that a failure reports the entry that caused it; it is cleared
        // again on success.
        OutReport.EntryName = FString::FromUtf8(Name.data(), Name.size());
        if (++Entries > Limits.Entries)
        {
            return Fail(EArchiveExtractResult::TooManyEntries, FString());
        }
        if (!RelativeEntryPath(Name, Parts))
        {
            return Fail(EArchiveExtractResult::EntryOutside, FString());
        }
        const mode_t Type = archive_entry_filetype(Entry);
        if (archive_entry_hardlink(Entry) || (Type != AE_IFREG && Type != AE_IFDIR))
        {
            return Fail(EArchiveExtractResult::EntryNotPlain, FString());
        }
        // An entry that names only the destination itself, such as "./", is skipped.
        if (Parts.empty())
        {
            continue;
        }
        std::string Failed;
        if (const int Error =
                MakeFolders(Root, Parts, Type == AE_IFDIR ? Parts.size() : Parts.size() - 1, Failed))
        {
            return FailWrite(Failed, Error);
        }
        if (Type == AE_IFDIR)
        {
            continue;
        }

        std::string Path = Root;
        for (const std::string& Part : Parts)
        {
            Path += "/" + Part;
        }
        // O_NOFOLLOW makes the open fail if the final component is a symlink, and O_TRUNC
        // overwrites an existing file.
        const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (Fd < 0)
        {
            return FailWrite(Path, errno);
        }
        int64 FileBytes = 0;
        bool bFailed = false;
        for (;;)
        {
            // Counts the bytes actually decompressed, not declared sizes, and checks the limits
            // before writing each chunk, so the chunk that crosses a limit is not written.
            const la_ssize_t Read = archive_read_data(Archive.get(), Buffer.data(), Buffer.size());
            if (Read == 0)
            {
                break;
            }
            if (Read < 0)
            {
                // Records the failure without returning, so the descriptor is closed first.
                Fail(EArchiveExtractResult::EntryUnreadable, ArchiveReason(Archive.get()));
                bFailed = true;
                break;
            }
            FileBytes += Read;
            TotalBytes += Read;
            if (FileBytes > Limits.FileBytes)
            {
                Fail(EArchiveExtractResult::FileTooLarge, FString());
                bFailed = true;
                break;
            }
            if (TotalBytes > Limits.TotalBytes)
            {
                Fail(EArchiveExtractResult::TotalTooLarge, FString());
                bFailed = true;
                break;
            }
            if (!WriteAll(Fd, Buffer.data(), static_cast<size_t>(Read)))
            {
                FailWrite(Path, errno);
                bFailed = true;
                break;
            }
        }
        // A failed close can be the first word of a write that did not reach the disk.
        if (::close(Fd) != 0 && !bFailed)
        {
            return FailWrite(Path, errno);
        }
        if (bFailed)
        {
            return false;
        }
    }
    OutReport.EntryName = FString();
    return true;
}
