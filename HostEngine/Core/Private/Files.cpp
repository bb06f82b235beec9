/*
 * Provides path string helpers, a physical file layer and whole-file load and save on top of
 * std::filesystem and POSIX calls. FPaths works on strings with forward slashes and caches a
 * project directory from which the Config, Saved, Plugins and Engine folders are derived.
 * FPhysicalPlatformFile passes error codes to filesystem calls so that failures come back as false
 * or -1 rather than exceptions, and FPlatformFileManager hands out either it or an installed
 * replacement. FFileHelper reads whole files into memory, decodes them by byte-order mark, and
 * saves through a temporary file that is synced and renamed over the target;
 * RemoveStaleTemporaries deletes temporaries left behind by processes that no longer exist.
 */
#include "CoreMinimal.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// Paths cross into std::filesystem as UTF-8 bytes; FromPath brings them back with forward slashes
// through generic_string.
fs::path ToPath(const TCHAR* P)
{
    return fs::path(FString(P).ToUtf8());
}
fs::path ToPath(const FString& P)
{
    return fs::path(P.ToUtf8());
}
FString FromPath(const fs::path& P)
{
    return FString(P.generic_string());
}
// Guards GProjectDir, where empty means not yet resolved.
std::mutex GProjectDirMutex;
FString GProjectDir;
} // namespace

// Joins with one separator where it can: "a/" + "/b" and "a" + "b" both give "a/b". An empty part
// is skipped, and an empty Out takes the part as it is, so no leading slash is added.
void FPaths::AppendPart(FString& Out, const FString& Part)
{
    if (Part.IsEmpty())
        return;
    if (Out.IsEmpty())
    {
        Out = Part;
        return;
    }
    const bool bOutSlash = Out.EndsWith(TEXT("/")) || Out.EndsWith(TEXT("\\"));
    const bool bPartSlash = Part.StartsWith(TEXT("/")) || Part.StartsWith(TEXT("\\"));
    if (bOutSlash && bPartSlash)
        Out += Part.Mid(1);
    else if (bOutSlash || bPartSlash)
        Out += Part;
    else
        Out += TEXT("/") + Part;
}

bool FPaths::FileExists(const FString& Path)
{
    std::error_code Ec;
    // Any filesystem error, such as a missing parent, reports false through Ec instead of
    // throwing.
    return !Path.IsEmpty() && fs::is_regular_file(ToPath(Path), Ec);
}
bool FPaths::DirectoryExists(const FString& Path)
{
    std::error_code Ec;
    return !Path.IsEmpty() && fs::is_directory(ToPath(Path), Ec);
}
bool FPaths::IsRelative(const FString& Path)
{
    // Only a leading forward slash counts as absolute; a path starting with a backslash or a drive
    // letter is treated as relative.
    return !Path.StartsWith(TEXT("/"));
}
FString FPaths::ConvertRelativePathToFull(const FString& Path)
{
    std::error_code Ec;
    return ConvertRelativePathToFull(FromPath(fs::current_path(Ec)), Path);
}
FString FPaths::ConvertRelativePathToFull(const FString& BasePath, const FString& Path)
{
    // If a ".." climbs above the start, the collapse fails and the combined path is returned
    // uncollapsed, since its result is not checked here.
    FString Full = IsRelative(Path) ? Combine(BasePath, Path) : Path;
    NormalizeFilename(Full);
    CollapseRelativeDirectories(Full);
    return Full;
}
void FPaths::NormalizeFilename(FString& Path)
{
    Path.ReplaceInline(TEXT("\\"), TEXT("/"));
}
void FPaths::NormalizeDirectoryName(FString& Path)
{
    NormalizeFilename(Path);
    // Strips every trailing slash but keeps a lone "/", so the root stays a path.
    while (Path.Len() > 1 && Path.EndsWith(TEXT("/")))
        Path = Path.LeftChop(1);
}
// Trace for "/p/a/./../b/": the parts p, a, ., .., b leave p and b, and the leading and trailing
// slashes are restored, giving "/p/b/". A ".." with nothing left to pop returns false before Path
// is reassigned, so Path stays as it was. The trailing slash comes back only if some part remains.
bool FPaths::CollapseRelativeDirectories(FString& Path)
{
    TArray<FString> Parts;
    Path.ParseIntoArray(Parts, TEXT("/"), true);
    TArray<FString> Out;
    for (const FString& P : Parts)
    {
        if (P == TEXT("."))
            continue;
        if (P == TEXT(".."))
        {
            if (Out.IsEmpty())
                return false;
            Out.Pop();
            continue;
        }
        Out.Add(P);
    }
    const bool bAbs = Path.StartsWith(TEXT("/"));
    const bool bTrail = Path.EndsWith(TEXT("/")) && Out.Num() > 0;
    Path = (bAbs ? FString(TEXT("/")) : FString()) + FString::Join(Out, TEXT("/")) +
           (bTrail ? TEXT("/") : TEXT(""));
    return true;
}
FString FPaths::GetCleanFilename(const FString& Path)
{
    FString P = Path;
    NormalizeFilename(P);
    int32 Slash;
    // Text after the last slash, or the whole string if there is none; "dir/" yields an empty
    // name.
    return P.FindLastChar(u'/', Slash) ? P.Mid(Slash + 1) : P;
}
FString FPaths::GetBaseFilename(const FString& Path, bool bRemovePath)
{
    FString P = bRemovePath ? GetCleanFilename(Path) : Path;
    int32 Dot, Slash = INDEX_NONE;
    P.FindLastChar(u'/', Slash);
    // A dot counts only after the last slash, so with bRemovePath false "a.b/c" stays whole while
    // "a/c.txt" gives "a/c".
    if (P.FindLastChar(u'.', Dot) && Dot > Slash)
        return P.Left(Dot);
    return P;
}
FString FPaths::GetExtension(const FString& Path, bool bIncludeDot)
{
    const FString Clean = GetCleanFilename(Path);
    int32 Dot;
    if (!Clean.FindLastChar(u'.', Dot))
        return FString();
    // Only the last dot counts: "x.tar.gz" gives "gz", or ".gz" with bIncludeDot.
    return Clean.Mid(bIncludeDot ? Dot : Dot + 1);
}
FString FPaths::GetPath(const FString& Path)
{
    FString P = Path;
    NormalizeFilename(P);
    int32 Slash;
    // A name without a slash has no path part and gives an empty string, not ".".
    return P.FindLastChar(u'/', Slash) ? P.Left(Slash) : FString();
}

// Stored with forward slashes and one trailing slash, so appending "Config/" and the like forms a
// path. An empty Dir clears the cache and makes the next ProjectDir resolve it again.
void FPaths::SetProjectDir(const FString& Dir)
{
    std::lock_guard<std::mutex> L(GProjectDirMutex);
    GProjectDir = Dir;
    NormalizeFilename(GProjectDir);
    if (!GProjectDir.IsEmpty() && !GProjectDir.EndsWith(TEXT("/")))
        GProjectDir += TEXT("/");
}
FString FPaths::ProjectDir()
{
    {
        std::lock_guard<std::mutex> L(GProjectDirMutex);
        if (!GProjectDir.IsEmpty())
            return GProjectDir;
    }
    // The lock is released before this point because SetProjectDir takes the same non-recursive
    // mutex. The order is a non-empty environment variable first, then the current directory as a
    // full path. Two threads can both resolve it, and whichever stores last wins.
    const char* Env = std::getenv("KALVEX_PROJECT_DIR");
    FString Dir = Env && *Env ? FString(Env) : ConvertRelativePathToFull(TEXT("."));
    SetProjectDir(Dir);
    // Read again under the lock so the caller gets the normalized form that SetProjectDir stored.
    std::lock_guard<std::mutex> L(GProjectDirMutex);
    return GProjectDir;
}
FString FPaths::ProjectConfigDir()
{
    return ProjectDir() + TEXT("Config/");
}
FString FPaths::ProjectSavedDir()
{
    return ProjectDir() + TEXT("Saved/");
}
FString FPaths::ProjectPluginsDir()
{
    return ProjectDir() + TEXT("Plugins/");
}
FString FPaths::EngineDir()
{
    return ProjectDir() + TEXT("Engine/");
}

// ---- Platform file ----
bool FPhysicalPlatformFile::FileExists(const TCHAR* Filename)
{
    return FPaths::FileExists(Filename);
}
bool FPhysicalPlatformFile::DirectoryExists(const TCHAR* Directory)
{
    return FPaths::DirectoryExists(Directory);
}
int64 FPhysicalPlatformFile::FileSize(const TCHAR* Filename)
{
    std::error_code Ec;
    const auto S = fs::file_size(ToPath(Filename), Ec);
    // -1 for a missing file or any other error, so a real size of zero stays distinguishable.
    return Ec ? -1 : static_cast<int64>(S);
}
bool FPhysicalPlatformFile::DeleteFile(const TCHAR* Filename)
{
    std::error_code Ec;
    // Only a regular file or a symbolic link is removed. A link is judged by its own status, so
    // the link goes and its target stays; a directory gives false and is left alone.
    return fs::is_regular_file(fs::symlink_status(ToPath(Filename), Ec)) ||
                   fs::is_symlink(fs::symlink_status(ToPath(Filename), Ec))
               ? fs::remove(ToPath(Filename), Ec) && !Ec
               : false;
}
bool FPhysicalPlatformFile::MoveFile(const TCHAR* To, const TCHAR* From)
{
    std::error_code Ec;
    // Arguments are destination first; an existing file at To is replaced.
    fs::rename(ToPath(From), ToPath(To), Ec);
    return !Ec;
}
bool FPhysicalPlatformFile::CreateDirectory(const TCHAR* Directory)
{
    std::error_code Ec;
    fs::create_directory(ToPath(Directory), Ec);
    // Judged by the outcome rather than the call's error, so a directory that already existed also
    // counts as success.
    return DirectoryExists(Directory);
}
bool FPhysicalPlatformFile::DeleteDirectory(const TCHAR* Directory)
{
    std::error_code Ec;
    // Only an existing directory is removed, and remove deletes only an empty one.
    return fs::is_directory(ToPath(Directory), Ec) && fs::remove(ToPath(Directory), Ec) && !Ec;
}
bool FPhysicalPlatformFile::CreateDirectoryTree(const TCHAR* Directory)
{
    std::error_code Ec;
    fs::create_directories(ToPath(Directory), Ec);
    return DirectoryExists(Directory);
}
bool FPhysicalPlatformFile::DeleteDirectoryRecursively(const TCHAR* Directory)
{
    std::error_code Ec;
    // remove_all does not follow symbolic links inside the tree, so nothing outside it is touched.
    fs::remove_all(ToPath(Directory), Ec);
    // True only if no error occurred and the directory is gone, so a directory that never existed
    // also gives true.
    return !Ec && !DirectoryExists(Directory);
}
bool FPhysicalPlatformFile::CopyFile(const TCHAR* To, const TCHAR* From)
{
    std::error_code Ec;
    if (!fs::is_regular_file(ToPath(From), Ec))
        return false;
    // A source that is not a regular file fails before any copy; an existing target is
    // overwritten.
    fs::copy_file(ToPath(From), ToPath(To), fs::copy_options::overwrite_existing, Ec);
    return !Ec;
}
// Visits direct children only. The flag passed is true only for a real directory, not for a link
// to one. A visitor returning false stops the walk and the call returns false, as it does when the
// directory cannot be opened.
bool FPhysicalPlatformFile::IterateDirectory(const TCHAR* Directory,
                                             const std::function<bool(const TCHAR*, bool)>& Visitor)
{
    std::error_code Ec;
    fs::directory_iterator It(ToPath(Directory), Ec);
    if (Ec)
        return false;
    for (const auto& Entry : It)
    {
        const FString P = FromPath(Entry.path());
        std::error_code Ec2;
        if (!Visitor(*P, Entry.is_directory(Ec2) && !Entry.is_symlink(Ec2)))
            return false;
    }
    return true;
}
bool FPhysicalPlatformFile::IsSymlink(const TCHAR* Filename)
{
    std::error_code Ec;
    return fs::is_symlink(fs::symlink_status(ToPath(Filename), Ec));
}
// Both paths must be real directories; lstat means a link to a directory is refused. On failure
// errno is left set, to ENOTDIR for a non-directory. The swap is a single renameat2 call with
// RENAME_EXCHANGE, so both names change at once and neither is ever missing.
bool FPhysicalPlatformFile::ExchangeDirectories(const TCHAR* DirectoryA, const TCHAR* DirectoryB)
{
    const std::string A = FString(DirectoryA).ToUtf8();
    const std::string B = FString(DirectoryB).ToUtf8();
    for (const std::string* Path : {&A, &B})
    {
        struct stat St;
        if (::lstat(Path->c_str(), &St) != 0)
            return false;
        if (!S_ISDIR(St.st_mode))
        {
            errno = ENOTDIR;
            return false;
        }
    }
    return ::renameat2(AT_FDCWD, A.c_str(), AT_FDCWD, B.c_str(), RENAME_EXCHANGE) == 0;
}

namespace
{
// Owns the FILE it is given and closes it when destroyed; positions are 64-bit through ftello and
// fseeko.
class FPhysicalFileHandle : public IFileHandle
{
public:
    explicit FPhysicalFileHandle(std::FILE* InFile) : File(InFile) {}
    ~FPhysicalFileHandle() override { std::fclose(File); }
    int64 Tell() override { return static_cast<int64>(::ftello(File)); }
    bool Seek(int64 NewPosition) override
    {
        return NewPosition >= 0 && ::fseeko(File, static_cast<off_t>(NewPosition), SEEK_SET) == 0;
    }
    bool Read(uint8* Destination, int64 BytesToRead) override
    {
        // A short read returns false; the bytes read so far stay in Destination and the position
        // has moved past them.
        return BytesToRead >= 0 && std::fread(Destination, 1, static_cast<size_t>(BytesToRead), File) ==
                                       static_cast<size_t>(BytesToRead);
    }
    int64 Size() override
    {
        struct stat Info;
        // Measured through the open descriptor, so it describes this open file even if its name
        // has since been replaced.
        return ::fstat(::fileno(File), &Info) == 0 ? static_cast<int64>(Info.st_size) : -1;
    }

private:
    std::FILE* File;
};
} // namespace

IFileHandle* FPhysicalPlatformFile::OpenRead(const TCHAR* Filename)
{
    // Only a regular file opens; a directory or a missing path gives null. The caller owns the
    // returned handle and must delete it.
    if (!FileExists(Filename))
        return nullptr;
    std::FILE* File = std::fopen(FString(Filename).ToUtf8().c_str(), "rb");
    return File ? new FPhysicalFileHandle(File) : nullptr;
}

FPlatformFileManager& FPlatformFileManager::Get()
{
    static FPlatformFileManager Manager;
    return Manager;
}
IPlatformFile& FPlatformFileManager::GetPlatformFile()
{
    static FPhysicalPlatformFile Physical;
    // The physical layer is used while no replacement is set; a replacement is not owned here, so
    // it must outlive its use.
    return Current ? *Current : Physical;
}
void FPlatformFileManager::SetPlatformFile(IPlatformFile* NewPlatformFile)
{
    Current = NewPlatformFile;
}

// ---- File helper ----
namespace
{
// Whole-file reads end up in engine containers, which count in int32: a larger file cannot be held and
// is refused rather than narrowed.
constexpr uint64 MaxReadableFileSize = static_cast<uint64>(INT32_MAX);

// Refuses an empty name, a non-regular file and anything over the cap before reading; an
// allocation failure while reading clears Out and returns false instead of throwing.
bool ReadAllBytes(const FString& Filename, std::string& Out)
{
    std::error_code Ec;
    if (Filename.IsEmpty() || !fs::is_regular_file(ToPath(Filename), Ec))
        return false;
    const uintmax_t Size = fs::file_size(ToPath(Filename), Ec);
    if (Ec || Size > MaxReadableFileSize)
        return false;
    try
    {
        std::ifstream In(ToPath(Filename), std::ios::binary);
        if (!In)
            return false;
        Out.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
        // The file may have grown since it was measured.
        return !In.bad() && Out.size() <= MaxReadableFileSize;
    }
    catch (const std::bad_alloc&)
    {
        Out.clear();
        return false;
    }
}
// Checks each lead byte and that it is followed by the right number of continuation bytes; 0xC3
// 0xA9 passes, while 0xC3 as the very last byte fails because its continuation would lie past N.
bool IsValidUtf8(const uint8* S, int64 N)
{
    int64 I = 0;
    while (I < N)
    {
        // Plain ASCII eight bytes at a time.
        if (I + 8 <= N)
        {
            uint64 Eight;
            // memcpy reads eight bytes from any address without an unaligned load.
            std::memcpy(&Eight, S + I, sizeof(Eight));
            if ((Eight & 0x8080808080808080ull) == 0)
            {
                I += 8;
                continue;
            }
        }
        const uint8 C = S[I];
        if (C < 0x80)
        {
            ++I;
            continue;
        }
        // Lead bytes 110xxxxx, 1110xxxx and 11110xxx announce 1, 2 and 3 continuation bytes; a
        // stray continuation byte or 11111xxx gives -1 and fails.
        const int Extra = (C & 0xE0) == 0xC0 ? 1 : (C & 0xF0) == 0xE0 ? 2 : (C & 0xF8) == 0xF0 ? 3 : -1;
        if (Extra < 0 || I + Extra >= N)
            return false;
        for (int K = 1; K <= Extra; ++K)
            if ((S[I + K] & 0xC0) != 0x80)
                return false;
        I += Extra + 1;
    }
    return true;
}
// Atomic so concurrent saves from different threads never share a temporary name.
std::atomic<uint64> GTempCounter{0};

// Temporary files are named "<target>.tmp<pid>_<n>", so that one left behind by a killed save can be
// told from one being written right now.
constexpr const char* TempInfix = ".tmp";

// Loops because write may take fewer bytes than asked; a call interrupted by a signal is retried,
// and an error or a zero-byte write fails.
bool WriteAll(int Fd, const std::string& Bytes)
{
    size_t Done = 0;
    while (Done < Bytes.size())
    {
        const ssize_t N = ::write(Fd, Bytes.data() + Done, Bytes.size() - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return false;
        Done += static_cast<size_t>(N);
    }
    return true;
}

// KX_DURABLE_SAVES=0 (the fuzzing build only) leaves out the syncs below: the harnesses save thousands of
// times a second into a throw-away folder, where a sync only costs time. Saves stay atomic (the rename).
#ifndef KX_DURABLE_SAVES
#define KX_DURABLE_SAVES 1
#endif

// Makes the folder's entries (a new or renamed file) durable. Some file systems cannot sync a folder;
// the save itself has happened by then, so that is not a failure.
void SyncDirectory(const fs::path& Dir)
{
    if (!KX_DURABLE_SAVES)
        return;
    // An empty parent means the current directory. A folder that cannot be opened is skipped
    // silently.
    const int Fd = ::open(Dir.empty() ? "." : Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0)
        return;
    ::fsync(Fd);
    ::close(Fd);
}

// Survives a killed process (the target is replaced by a rename, never written in place) and a power
// loss (the data is synced before the rename, the folder before and after it).
bool WriteAtomically(const FString& Filename, const std::string& Bytes)
{
    const fs::path Target = ToPath(Filename);
    const fs::path Dir = Target.parent_path();
    std::error_code Ec;
    // Missing parent folders are created; if that fails, the open below fails and reports it.
    if (!Dir.empty())
        fs::create_directories(Dir, Ec);
    // Saving "cfg.ini" from pid 42 as this process's fifth save gives "cfg.ini.tmp42_4", since the
    // counter starts at 0.
    const fs::path Temp =
        Target.string() + TempInfix + std::to_string(::getpid()) + "_" + std::to_string(GTempCounter++);
    const int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0)
        return false;
    const bool bWritten = WriteAll(Fd, Bytes) && (!KX_DURABLE_SAVES || ::fsync(Fd) == 0);
    // close is checked too, since a write error can appear only there. On any failure the
    // temporary is removed and the target is left as it was.
    if (::close(Fd) != 0 || !bWritten)
    {
        fs::remove(Temp, Ec);
        return false;
    }
    SyncDirectory(Dir);
    fs::rename(Temp, Target, Ec);
    if (Ec)
    {
        std::error_code Ec2;
        fs::remove(Temp, Ec2);
        return false;
    }
    SyncDirectory(Dir);
    return true;
}

bool IsProcessAlive(long Pid)
{
    // Signal 0 only probes: success, or EPERM for a process owned by another user, means the
    // process exists.
    return Pid > 0 && (::kill(static_cast<pid_t>(Pid), 0) == 0 || errno == EPERM);
}

// A lone surrogate has no UTF-8 form: a text holding one could not be written back as it was read.
void ReplaceLoneSurrogates(std::u16string& S)
{
    // A high surrogate followed by a low one is a valid pair and is stepped over together; any
    // other surrogate unit becomes U+FFFD, so D800 0041 becomes FFFD 0041.
    for (size_t I = 0; I < S.size(); ++I)
    {
        const char16_t C = S[I];
        if (C >= 0xD800 && C <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF)
            ++I;
        else if (C >= 0xD800 && C <= 0xDFFF)
            S[I] = 0xFFFD;
    }
}
} // namespace

// Chooses the encoding from a byte-order mark: FF FE is UTF-16 little-endian, FE FF big-endian,
// and EF BB BF marks UTF-8 and is dropped. Without a mark, valid UTF-8 is decoded as such and
// anything else is taken one byte per character.
FString FFileHelper::DecodeText(const uint8* Bytes, int64 Size)
{
    if (Size >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE)
    {
        std::u16string S;
        // Only whole pairs are read, so an odd trailing byte is dropped.
        for (int64 I = 2; I + 1 < Size; I += 2)
            S += static_cast<char16_t>(Bytes[I] | (Bytes[I + 1] << 8));
        ReplaceLoneSurrogates(S);
        return FString(std::move(S));
    }
    if (Size >= 2 && Bytes[0] == 0xFE && Bytes[1] == 0xFF)
    {
        std::u16string S;
        for (int64 I = 2; I + 1 < Size; I += 2)
            S += static_cast<char16_t>((Bytes[I] << 8) | Bytes[I + 1]);
        ReplaceLoneSurrogates(S);
        return FString(std::move(S));
    }
    int64 Start = 0;
    if (Size >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF)
        Start = 3;
    if (IsValidUtf8(Bytes + Start, Size - Start))
        return FString::FromUtf8(reinterpret_cast<const char*>(Bytes + Start),
                                 static_cast<size_t>(Size - Start));
    // Not UTF-8: one byte per character, after the byte-order mark if there was one.
    std::u16string S;
    S.reserve(static_cast<size_t>(Size - Start));
    for (int64 I = Start; I < Size; ++I)
        S += static_cast<char16_t>(Bytes[I]);
    return FString(std::move(S));
}

// The hash options and flags are ignored; a file that cannot be read leaves Result unchanged.
bool FFileHelper::LoadFileToString(FString& Result, const TCHAR* Filename, EHashOptions, uint32)
{
    std::string Bytes;
    if (!ReadAllBytes(FString(Filename), Bytes))
        return false;
    Result = DecodeText(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int64>(Bytes.size()));
    return true;
}
bool FFileHelper::LoadFileToArray(TArray<uint8>& Result, const TCHAR* Filename, uint32)
{
    std::string Bytes;
    if (!ReadAllBytes(FString(Filename), Bytes))
        return false;
    // The cap in ReadAllBytes keeps this int32 count from overflowing.
    Result = TArray<uint8>(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()));
    return true;
}
// AutoDetect writes UTF-16 with an FF FE mark only when some unit is above 0x7F, otherwise plain
// bytes through ToUtf8. ForceAnsi writes each unit up to 0xFF as one byte and any other as '?';
// ForceUTF8 prefixes the three-byte mark.
bool FFileHelper::SaveStringToFile(const FString& String, const TCHAR* Filename, EEncodingOptions Encoding)
{
    bool bAnsi = true;
    for (TCHAR C : String.GetStd())
        if (C > 0x7F)
        {
            bAnsi = false;
            break;
        }
    std::string Bytes;
    if (Encoding == EEncodingOptions::ForceUnicode || (Encoding == EEncodingOptions::AutoDetect && !bAnsi))
    {
        Bytes += "\xFF\xFE";
        for (TCHAR C : String.GetStd())
        {
            // Low byte first, matching the FF FE mark.
            Bytes += static_cast<char>(C & 0xFF);
            Bytes += static_cast<char>(C >> 8);
        }
    }
    else if (Encoding == EEncodingOptions::ForceUTF8)
    {
        Bytes = "\xEF\xBB\xBF" + String.ToUtf8();
    }
    else if (Encoding == EEncodingOptions::ForceAnsi)
    {
        for (TCHAR C : String.GetStd())
            Bytes += static_cast<char>(C <= 0xFF ? C : '?');
    }
    else
    {
        Bytes = String.ToUtf8();
    }
    return WriteAtomically(FString(Filename), Bytes);
}
// Raw bytes with no mark, through the same temporary-and-rename path as text.
bool FFileHelper::SaveArrayToFile(const TArray<uint8>& Array, const TCHAR* Filename)
{
    return WriteAtomically(FString(Filename), std::string(reinterpret_cast<const char*>(Array.GetData()),
                                                          static_cast<size_t>(Array.Num())));
}

// Scans the target's folder for names of the form WriteAtomically builds and deletes those whose
// process id is neither this process nor a live one, returning the paths deleted. A folder that
// cannot be listed gives an empty list.
TArray<FString> FFileHelper::RemoveStaleTemporaries(const TCHAR* Filename)
{
    TArray<FString> Removed;
    const fs::path Target = ToPath(Filename);
    const std::string Prefix = Target.filename().string() + TempInfix;
    std::error_code Ec;
    fs::directory_iterator It(Target.parent_path().empty() ? fs::path(".") : Target.parent_path(), Ec);
    if (Ec)
        return Removed;
    for (const fs::directory_entry& Entry : It)
    {
        const std::string Name = Entry.path().filename().string();
        if (Name.compare(0, Prefix.size(), Prefix) != 0)
            continue;
        // "<pid>_<n>", digits only.
        const std::string Rest = Name.substr(Prefix.size());
        const size_t Underscore = Rest.find('_');
        // Accepts only one underscore between two non-empty digit runs; at most nine pid digits
        // keeps the value within long, so stol below cannot throw.
        if (Underscore == 0 || Underscore == std::string::npos || Underscore + 1 == Rest.size() ||
            Rest.find_first_not_of("0123456789_") != std::string::npos ||
            Rest.find('_', Underscore + 1) != std::string::npos || Underscore > 9)
            continue;
        const long Pid = std::stol(Rest.substr(0, Underscore));
        std::error_code Ec2;
        // An entry that is not a regular file by its own status is also skipped, so a link or
        // folder with a matching name stays untouched.
        if (Pid == static_cast<long>(::getpid()) || IsProcessAlive(Pid) ||
            !fs::is_regular_file(fs::symlink_status(Entry.path(), Ec2)))
            continue;
        if (fs::remove(Entry.path(), Ec2))
            Removed.Add(FromPath(Entry.path()));
    }
    return Removed;
}
