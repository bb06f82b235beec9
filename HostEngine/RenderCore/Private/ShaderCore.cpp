/*
 * Keeps a process-wide table from virtual shader directories (such as "/Engine") to real
 * directories, guarded by one mutex, and resolves virtual shader file paths through it. Each add,
 * remove or reset bumps an atomic generation counter after the lock is released, so callers can
 * compare generations to tell whether results built from the table are stale. The default
 * "/Engine" entry is added lazily by the first call that takes the lock, and only when
 * HOSTENGINE_ENGINE_SHADER_DIR is defined at build time. Resolution copies the table and matches
 * the longest virtual prefix; loading reads the resolved file as text.
 */
#include "ShaderCore.h"
#include "GlobalShader.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <atomic>
#include <mutex>

DEFINE_LOG_CATEGORY(LogShaders);

namespace
{
std::mutex GMappingMutex;
TMap<FString, FString> GMappings;
// Reset puts this back to false so the default entry is re-added.
bool GDefaultsAdded = false;
// Starts at 1 and only grows; it is read and bumped without the mutex.
std::atomic<uint32> GMappingGeneration{1};

// Strips trailing slashes but keeps a lone "/", so "/Game//" becomes "/Game". Lookups append "/"
// to each key, so a stored trailing slash would never match.
FString NormalizeVirtualDirectory(FString Dir)
{
    while (Dir.Len() > 1 && Dir.EndsWith(TEXT("/")))
        Dir = Dir.LeftChop(1);
    return Dir;
}

// Caller must hold GMappingMutex. Because callers run this before their own Add, a caller's
// mapping for "/Engine" replaces the default rather than being replaced by it.
void EnsureDefaultsLocked()
{
    if (GDefaultsAdded)
        return;
    GDefaultsAdded = true;
#ifdef HOSTENGINE_ENGINE_SHADER_DIR
    GMappings.Add(TEXT("/Engine"), FString(HOSTENGINE_ENGINE_SHADER_DIR));
#endif
}

void OnMappingsChanged()
{
    GMappingGeneration.fetch_add(1);
}
} // namespace

// Returns an empty string both when the define is absent and when it was set to empty.
FString FShaderCompilerEnvironment::GetDefine(const TCHAR* Name) const
{
    const FString* Value = Definitions.Find(FString(Name));
    return Value ? *Value : FString();
}

// "Game/" is rejected with a logged error; "/Game/" is stored as "/Game". The counter is bumped
// after unlocking, so a reader can briefly see the new table with the old generation.
void AddShaderSourceDirectoryMapping(const FString& VirtualShaderDirectory,
                                     const FString& RealShaderDirectory)
{
    const FString Virtual = NormalizeVirtualDirectory(VirtualShaderDirectory);
    if (!Virtual.StartsWith(TEXT("/")))
    {
        KX_LOG(LogShaders, Error, TEXT("Virtual shader directory %s must start with '/'"), *Virtual);
        return;
    }
    {
        std::lock_guard<std::mutex> Lock(GMappingMutex);
        EnsureDefaultsLocked();
        GMappings.Add(Virtual, RealShaderDirectory);
    }
    OnMappingsChanged();
}

// The key is normalized as in the add, so removing "/Game/" drops "/Game". Removing the default
// "/Engine" keeps it gone until a reset, since GDefaultsAdded stays true; removing an absent key
// still bumps the generation.
void RemoveShaderSourceDirectoryMapping(const FString& VirtualShaderDirectory)
{
    {
        std::lock_guard<std::mutex> Lock(GMappingMutex);
        EnsureDefaultsLocked();
        GMappings.Remove(NormalizeVirtualDirectory(VirtualShaderDirectory));
    }
    OnMappingsChanged();
}

// Drops every caller mapping and re-adds only the default entry.
void ResetAllShaderSourceDirectoryMappings()
{
    {
        std::lock_guard<std::mutex> Lock(GMappingMutex);
        GMappings.Empty();
        GDefaultsAdded = false;
        EnsureDefaultsLocked();
    }
    OnMappingsChanged();
}

// Returns a copy taken under the lock, so callers can iterate it without holding the mutex.
TMap<FString, FString> AllShaderSourceDirectoryMappings()
{
    std::lock_guard<std::mutex> Lock(GMappingMutex);
    EnsureDefaultsLocked();
    return GMappings;
}

uint32 GetShaderSourceDirectoryMappingsGeneration()
{
    return GMappingGeneration.load();
}

// "/Engine/Private/Foo" is looked up as "/Engine/Private/Foo.usf". Matching is case-sensitive and
// requires "/" after the prefix, so "/EngineX/A.usf" does not match "/Engine". The result is not
// checked for existence.
FString GetShaderSourceFilePath(const FString& VirtualFilePath, TArray<FString>* OutErrors)
{
    FString Path = VirtualFilePath;
    if (FPaths::GetExtension(Path).IsEmpty())
        Path += TEXT(".usf");
    const TMap<FString, FString> Mappings = AllShaderSourceDirectoryMappings();
    // The longest virtual directory that is a prefix of the path wins ("/Engine/Renderer" over "/Engine").
    const FString* BestVirtual = nullptr;
    const FString* BestReal = nullptr;
    for (const auto& Pair : Mappings)
    {
        const FString& Virtual = Pair.Key;
        if (Path.StartsWith(Virtual + TEXT("/"), ESearchCase::CaseSensitive) &&
            (!BestVirtual || Virtual.Len() > BestVirtual->Len()))
        {
            BestVirtual = &Pair.Key;
            BestReal = &Pair.Value;
        }
    }
    if (!BestVirtual)
    {
        if (OutErrors)
            OutErrors->Add(
                FString::Printf(TEXT("%s is not under a mapped shader directory"), *VirtualFilePath));
        return FString();
    }
    return *BestReal + Path.RightChop(BestVirtual->Len());
}

// Only the shape and a matching mapping are checked; the file itself is not opened.
bool CheckVirtualShaderFilePath(const FString& VirtualFilePath, TArray<FString>* OutErrors)
{
    if (!VirtualFilePath.StartsWith(TEXT("/")))
    {
        if (OutErrors)
            OutErrors->Add(
                FString::Printf(TEXT("%s: a virtual shader path starts with '/'"), *VirtualFilePath));
        return false;
    }
    const FString Extension = FPaths::GetExtension(VirtualFilePath);
    if (!Extension.IsEmpty() && Extension != TEXT("usf") && Extension != TEXT("ush"))
    {
        if (OutErrors)
            OutErrors->Add(FString::Printf(TEXT("%s: shader files end in .usf or .ush"), *VirtualFilePath));
        return false;
    }
    return !GetShaderSourceFilePath(VirtualFilePath, OutErrors).IsEmpty();
}

// ShaderPlatform is ignored. OutFileContents may be null, which makes this only a resolve-and-read
// check.
bool LoadShaderSourceFile(const TCHAR* VirtualFilePath, EShaderPlatform ShaderPlatform,
                          FString* OutFileContents, TArray<FString>* OutErrors)
{
    (void)ShaderPlatform;
    const FString RealPath = GetShaderSourceFilePath(FString(VirtualFilePath), OutErrors);
    if (RealPath.IsEmpty())
        return false;
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, *RealPath))
    {
        if (OutErrors)
            OutErrors->Add(FString::Printf(TEXT("%s: cannot read %s"), VirtualFilePath, *RealPath));
        return false;
    }
    if (OutFileContents)
        *OutFileContents = Text;
    return true;
}
