#include "CoreMinimal.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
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
std::mutex GProjectDirMutex;
FString GProjectDir;
} // namespace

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
    return !Path.IsEmpty() && fs::is_regular_file(ToPath(Path), Ec);
}
bool FPaths::DirectoryExists(const FString& Path)
{
    std::error_code Ec;
    return !Path.IsEmpty() && fs::is_directory(ToPath(Path), Ec);
}
bool FPaths::IsRelative(const FString& Path)
{
    return !Path.StartsWith(TEXT("/"));
}
FString FPaths::ConvertRelativePathToFull(const FString& Path)
{
    std::error_code Ec;
    return ConvertRelativePathToFull(FromPath(fs::current_path(Ec)), Path);
}
FString FPaths::ConvertRelativePathToFull(const FString& BasePath, const FString& Path)
{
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
    while (Path.Len() > 1 && Path.EndsWith(TEXT("/")))
        Path = Path.LeftChop(1);
}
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
    return P.FindLastChar(u'/', Slash) ? P.Mid(Slash + 1) : P;
}
FString FPaths::GetBaseFilename(const FString& Path, bool bRemovePath)
{
    FString P = bRemovePath ? GetCleanFilename(Path) : Path;
    int32 Dot, Slash = INDEX_NONE;
    P.FindLastChar(u'/', Slash);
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
    return Clean.Mid(bIncludeDot ? Dot : Dot + 1);
}
FString FPaths::GetPath(const FString& Path)
{
    FString P = Path;
    NormalizeFilename(P);
    int32 Slash;
    return P.FindLastChar(u'/', Slash) ? P.Left(Slash) : FString();
}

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
    const char* Env = std::getenv("KALVEX_PROJECT_DIR");
    FString Dir = Env && *Env ? FString(Env) : ConvertRelativePathToFull(TEXT("."));
    SetProjectDir(Dir);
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
    return Ec ? -1 : static_cast<int64>(S);
}
bool FPhysicalPlatformFile::DeleteFile(const TCHAR* Filename)
{
    std::error_code Ec;
    return fs::is_regular_file(fs::symlink_status(ToPath(Filename), Ec)) ||
                   fs::is_symlink(fs::symlink_status(ToPath(Filename), Ec))
               ? fs::remove(ToPath(Filename), Ec) && !Ec
               : false;
}
bool FPhysicalPlatformFile::MoveFile(const TCHAR* To, const TCHAR* From)
{
    std::error_code Ec;
    fs::rename(ToPath(From), ToPath(To), Ec);
    return !Ec;
}
bool FPhysicalPlatformFile::CreateDirectory(const TCHAR* Directory)
{
    std::error_code Ec;
    fs::create_directory(ToPath(Directory), Ec);
    return DirectoryExists(Directory);
}
bool FPhysicalPlatformFile::DeleteDirectory(const TCHAR* Directory)
{
    std::error_code Ec;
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
    return !Ec && !DirectoryExists(Directory);
}
bool FPhysicalPlatformFile::CopyFile(const TCHAR* To, const TCHAR* From)
{
    std::error_code Ec;
    if (!fs::is_regular_file(ToPath(From), Ec))
        return false;
    fs::copy_file(ToPath(From), ToPath(To), fs::copy_options::overwrite_existing, Ec);
    return !Ec;
}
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

namespace
{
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
        return BytesToRead >= 0 && std::fread(Destination, 1, static_cast<size_t>(BytesToRead), File) ==
                                       static_cast<size_t>(BytesToRead);
    }
    int64 Size() override
    {
        struct stat Info;
        return ::fstat(::fileno(File), &Info) == 0 ? static_cast<int64>(Info.st_size) : -1;
    }

private:
    std::FILE* File;
};
} // namespace

IFileHandle* FPhysicalPlatformFile::OpenRead(const TCHAR* Filename)
{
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
    return Current ? *Current : Physical;
}
void FPlatformFileManager::SetPlatformFile(IPlatformFile* NewPlatformFile)
{
    Current = NewPlatformFile;
}

// ---- File helper ----
namespace
{
bool ReadAllBytes(const FString& Filename, std::string& Out)
{
    std::error_code Ec;
    if (Filename.IsEmpty() || !fs::is_regular_file(ToPath(Filename), Ec))
        return false;
    std::ifstream In(ToPath(Filename), std::ios::binary);
    if (!In)
        return false;
    Out.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    return !In.bad();
}
bool IsValidUtf8(const uint8* S, int64 N)
{
    int64 I = 0;
    while (I < N)
    {
        const uint8 C = S[I];
        int Extra = C < 0x80             ? 0
                    : (C & 0xE0) == 0xC0 ? 1
                    : (C & 0xF0) == 0xE0 ? 2
                    : (C & 0xF8) == 0xF0 ? 3
                                         : -1;
        if (Extra < 0 || I + Extra >= N)
            return false;
        for (int K = 1; K <= Extra; ++K)
            if ((S[I + K] & 0xC0) != 0x80)
                return false;
        I += Extra + 1;
    }
    return true;
}
std::atomic<uint64> GTempCounter{0};
bool WriteAtomically(const FString& Filename, const std::string& Bytes)
{
    const fs::path Target = ToPath(Filename);
    std::error_code Ec;
    if (Target.has_parent_path())
        fs::create_directories(Target.parent_path(), Ec);
    const fs::path Temp =
        Target.string() + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(GTempCounter++);
    {
        std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
        if (!Out)
            return false;
        Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
        Out.flush();
        if (!Out)
        {
            Out.close();
            fs::remove(Temp, Ec);
            return false;
        }
    }
    fs::rename(Temp, Target, Ec);
    if (Ec)
    {
        std::error_code Ec2;
        fs::remove(Temp, Ec2);
        return false;
    }
    return true;
}
} // namespace

FString FFileHelper::DecodeText(const uint8* Bytes, int64 Size)
{
    if (Size >= 2 && Bytes[0] == 0xFF && Bytes[1] == 0xFE)
    {
        std::u16string S;
        for (int64 I = 2; I + 1 < Size; I += 2)
            S += static_cast<char16_t>(Bytes[I] | (Bytes[I + 1] << 8));
        return FString(std::move(S));
    }
    if (Size >= 2 && Bytes[0] == 0xFE && Bytes[1] == 0xFF)
    {
        std::u16string S;
        for (int64 I = 2; I + 1 < Size; I += 2)
            S += static_cast<char16_t>((Bytes[I] << 8) | Bytes[I + 1]);
        return FString(std::move(S));
    }
    int64 Start = 0;
    if (Size >= 3 && Bytes[0] == 0xEF && Bytes[1] == 0xBB && Bytes[2] == 0xBF)
        Start = 3;
    if (IsValidUtf8(Bytes + Start, Size - Start))
        return FString::FromUtf8(reinterpret_cast<const char*>(Bytes + Start),
                                 static_cast<size_t>(Size - Start));
    // Not UTF-8: one byte per character.
    std::u16string S;
    S.reserve(static_cast<size_t>(Size));
    for (int64 I = 0; I < Size; ++I)
        S += static_cast<char16_t>(Bytes[I]);
    return FString(std::move(S));
}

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
    Result = TArray<uint8>(reinterpret_cast<const uint8*>(Bytes.data()), static_cast<int32>(Bytes.size()));
    return true;
}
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
bool FFileHelper::SaveArrayToFile(const TArray<uint8>& Array, const TCHAR* Filename)
{
    return WriteAtomically(FString(Filename), std::string(reinterpret_cast<const char*>(Array.GetData()),
                                                          static_cast<size_t>(Array.Num())));
}
