/*
 * Registers shader types, compiles their source files and caches the compiled global shaders by
 * platform, type and permutation. FShaderTypeRegistration adds each type to a mutex-guarded list.
 * On a cache miss, FGlobalShaderMap::GetShader builds a compile environment, compiles through
 * CompileShaderFile with ResolveInclude handling #include, turns the shader's reflected parameters
 * into an FShaderParameterMap, and lets the type construct the FShader. One shared cache serves
 * every platform's map. It is cleared when the source directory mappings change, by Empty or
 * FlushGlobalShaderMaps, and by the test hooks that change extra defines; shaders already built
 * stay alive in Owned.
 */
#include "GlobalShader.h"
#include "ShaderParameterStruct.h"
#include "RenderGraphResources.h"

#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace
{
// Function-local statics are built on first use, so registrations from static constructors in any
// translation unit find the mutex and list ready.
std::mutex& TypeListMutex()
{
    static std::mutex M;
    return M;
}
TArray<FShaderType*>& TypeList()
{
    static TArray<FShaderType*> List;
    return List;
}

// Path is taken by value because CollapseRelativeDirectories edits its argument in place.
FString CollapsePath(FString Path)
{
    FPaths::CollapseRelativeDirectories(Path);
    return Path;
}

// Resolves an #include: virtual paths through the mappings, relative paths next to the including file.
bool ResolveInclude(const FString& Requested, const FString& Includer, FString& OutText,
                    FString& OutResolvedName)
{
    FString Candidate;
    // A leading slash means a virtual path used as written. Otherwise the include is joined to the
    // includer's directory, e.g. "Common.ush" from "/Engine/Private/Foo/Bar.usf" gives
    // "/Engine/Private/Foo/Common.ush".
    if (Requested.StartsWith(TEXT("/")))
    {
        Candidate = Requested;
    }
    else
    {
        Candidate = CollapsePath(FPaths::GetPath(Includer) + TEXT("/") + Requested);
    }
    // An empty result means no directory mapping covers the path.
    FString RealPath = GetShaderSourceFilePath(Candidate);
    if (RealPath.IsEmpty())
        RealPath = Candidate; // not virtual: a real path
    if (!FPaths::FileExists(RealPath) || !FFileHelper::LoadFileToString(OutText, *RealPath))
        return false;
    // The name handed back is the virtual candidate, not the disk path, so includes nested inside
    // this file resolve relative to the virtual directory.
    OutResolvedName = Candidate;
    return true;
}

// Orders keys lexicographically for std::map. Type is compared by pointer, so two distinct type
// objects with the same name get separate entries.
struct FCacheKey
{
    EShaderPlatform Platform;
    const FShaderType* Type;
    int32 PermutationId;
    bool operator<(const FCacheKey& O) const
    {
        return std::tie(Platform, Type, PermutationId) < std::tie(O.Platform, O.Type, O.PermutationId);
    }
};

// Entries also stores nullptr for types that were skipped or failed, so those are not retried
// until the map is cleared. Disabled, LastEnvironments and ExtraDefines are keyed by type name,
// and no clear of Entries touches them.
struct FShaderMapCache
{
    std::mutex Mutex;
    uint32 Generation = 0;
    std::map<FCacheKey, FShader*> Entries;
    // Shaders dropped from the cache stay alive: queued render commands may still hold references to them.
    std::vector<std::unique_ptr<FShader>> Owned;
    TMap<FString, bool> Disabled;
    TMap<FString, FShaderCompilerEnvironment> LastEnvironments;
    TMap<FString, TMap<FString, FString>> ExtraDefines;
};

FShaderMapCache& Cache()
{
    // Allocated once and never deleted, so the cache is not destroyed during static destruction at
    // exit.
    static FShaderMapCache* C = new FShaderMapCache();
    return *C;
}

// One map per shader platform, all created together on the first GetGlobalShaderMap call and never
// freed.
FGlobalShaderMap* GMaps[SP_NumPlatforms] = {};
std::once_flag GMapsOnce;
} // namespace

namespace HostEngineRenderCore
{
FShaderTypeRegistration::FShaderTypeRegistration(FShaderType& Type)
{
    std::lock_guard<std::mutex> Lock(TypeListMutex());
    // AddUnique keeps a type listed only once even if it is registered twice.
    TypeList().AddUnique(&Type);
}

// Uses the same virtual-to-disk resolution as ResolveInclude. A missing file returns null, and the
// error names both the requested and the resolved path.
TRefCountPtr<FRHIShader> CompileShaderFile(const FString& SourcePath, const FString& EntryPoint,
                                           EShaderFrequency Frequency,
                                           const FShaderCompilerEnvironment& Environment, FString& OutErrors)
{
    FString RealPath = GetShaderSourceFilePath(SourcePath);
    if (RealPath.IsEmpty())
        RealPath = SourcePath;
    FString Text;
    if (!FPaths::FileExists(RealPath) || !FFileHelper::LoadFileToString(Text, *RealPath))
    {
        OutErrors = FString::Printf(TEXT("%s: file not found (%s)"), *SourcePath, *RealPath);
        return nullptr;
    }
    FRHIShaderCompileInput Input;
    Input.SourceText = Text;
    Input.SourceName = SourcePath;
    Input.EntryPoint = EntryPoint;
    Input.Frequency = Frequency;
    for (const auto& Pair : Environment.GetDefinitions())
        Input.Defines.Add(TPair<FString, FString>(Pair.Key, Pair.Value));
    // The RHI compiler calls back into ResolveInclude for every #include in the source.
    Input.Resolver = &ResolveInclude;
    return RHICompileShader(Input, OutErrors);
}
} // namespace HostEngineRenderCore

FShaderType::FShaderType(const TCHAR* InName, const TCHAR* InSourceFilename, const TCHAR* InFunctionName,
                         EShaderFrequency InFrequency, int32 InTotalPermutationCount,
                         FConstructCompiled InConstruct, FShouldCompile InShouldCompile,
                         FModifyEnvironment InModifyEnvironment, FGetRootParametersMetadata InRootParameters)
    : Name(InName), SourceFilename(InSourceFilename), FunctionName(InFunctionName), Frequency(InFrequency),
      TotalPermutationCount(InTotalPermutationCount), Construct(InConstruct), ShouldCompile(InShouldCompile),
      ModifyEnvironment(InModifyEnvironment), RootParameters(InRootParameters)
{
}

bool FShaderType::ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters) const
{
    // A null callback means every permutation is compiled.
    return ShouldCompile ? ShouldCompile(Parameters) : true;
}

void FShaderType::ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                               FShaderCompilerEnvironment& Environment) const
{
    if (ModifyEnvironment)
        ModifyEnvironment(Parameters, Environment);
}

FShader* FShaderType::ConstructCompiled(const FShaderCompiledShaderInitializerType& Initializer) const
{
    // A null constructor yields nullptr, and GetShader caches that like a failed compile.
    return Construct ? Construct(Initializer) : nullptr;
}

TArray<FShaderType*> FShaderType::GetTypeList()
{
    std::lock_guard<std::mutex> Lock(TypeListMutex());
    // Returns a copy taken under the lock, so callers can iterate while other registrations go on.
    return TypeList();
}

FShaderType* FShaderType::GetShaderTypeByName(const TCHAR* InName)
{
    std::lock_guard<std::mutex> Lock(TypeListMutex());
    // Linear scan in registration order. The first type whose name matches wins, and nullptr is
    // returned when none does.
    for (FShaderType* Type : TypeList())
        if (FString(Type->GetName()).Equals(FString(InName)))
            return Type;
    return nullptr;
}

FShader::FShader(const CompiledShaderInitializerType& Initializer)
    : Type(Initializer.Type), PermutationId(Initializer.PermutationId), RHIShader(Initializer.RHIShader),
      ParameterMap(Initializer.ParameterMap)
{
}

void FShaderParameterMap::AddParameterAllocation(const FString& Name, const FParameterAllocation& Allocation)
{
    // Add replaces any allocation already stored under the same key.
    Parameters.Add(Name, Allocation);
}

bool FShaderParameterMap::FindParameterAllocation(const FString& Name, uint16& OutBufferIndex,
                                                  uint16& OutBaseIndex, uint16& OutSize) const
{
    const FParameterAllocation* A = FindParameter(Name);
    if (!A)
        return false;
    OutBufferIndex = A->BufferIndex;
    OutBaseIndex = A->BaseIndex;
    OutSize = A->Size;
    // Marks the allocation as bound even though the map is const, so the map records which
    // parameters some binder has claimed.
    A->bBound = true;
    return true;
}

const FShaderParameterMap::FParameterAllocation* FShaderParameterMap::FindParameter(const FString& Name) const
{
    // HLSL names are case sensitive, unlike the map's keys.
    for (const auto& Pair : Parameters)
        if (Pair.Key.Equals(Name))
            return &Pair.Value;
    return nullptr;
}

TArray<FString> FShaderParameterMap::GetAllParameterNames() const
{
    TArray<FString> Names;
    for (const auto& Pair : Parameters)
        Names.Add(Pair.Key);
    return Names;
}

// Accepts only value-kind allocations. On failure NumBytes becomes 0 to mark the parameter
// unbound, and the buffer and base indices keep their old values.
void FShaderParameter::Bind(const FShaderParameterMap& ParameterMap, const TCHAR* ParameterName,
                            EShaderParameterFlags Flags)
{
    Name = ParameterName;
    const FShaderParameterMap::FParameterAllocation* A = ParameterMap.FindParameter(Name);
    if (!A || A->Kind != FRHIShaderParameterInfo::EKind::Value)
    {
        NumBytes = 0;
        // Only mandatory parameters log. Any other flag lets a missing parameter pass silently.
        if (Flags == SPF_Mandatory)
            KX_LOG(LogShaders, Error, TEXT("Shader parameter %s is not used by the compiled shader"),
                   ParameterName);
        return;
    }
    A->bBound = true;
    BufferIndex = A->BufferIndex;
    BaseIndex = A->BaseIndex;
    NumBytes = A->Size;
}

void FShaderResourceParameter::Bind(const FShaderParameterMap& ParameterMap, const TCHAR* ParameterName,
                                    EShaderParameterFlags Flags)
{
    Name = ParameterName;
    const FShaderParameterMap::FParameterAllocation* A = ParameterMap.FindParameter(Name);
    // Value and uniform-block allocations are rejected here. Any other kind is bound as a resource
    // slot at its base index.
    if (!A || A->Kind == FRHIShaderParameterInfo::EKind::Value ||
        A->Kind == FRHIShaderParameterInfo::EKind::UniformBlock)
    {
        bBound = false;
        if (Flags == SPF_Mandatory)
            KX_LOG(LogShaders, Error, TEXT("Shader resource %s is not used by the compiled shader"),
                   ParameterName);
        return;
    }
    A->bBound = true;
    Kind = A->Kind;
    BaseIndex = A->BaseIndex;
    bBound = true;
}

const FShaderParametersMetadata::FMember* FShaderParametersMetadata::FindMember(const FString& Name) const
{
    // Linear search. The first member with the matching name is returned.
    for (const FMember& M : Members)
        if (FString(M.Name).Equals(Name))
            return &M;
    return nullptr;
}

bool FShaderParametersMetadata::HasRenderTargets() const
{
    for (const FMember& M : Members)
        if (M.BaseType == UBMT_RENDER_TARGET_BINDING_SLOTS)
            return true;
    return false;
}

int32 FRenderTargetBindingSlots::GetActiveCount() const
{
    int32 Count = 0;
    // Counts filled slots, not the highest slot used: with slots 0 and 2 bound and slot 1 empty
    // the result is 2.
    for (const FRenderTargetBinding& B : Output)
        if (B.GetTexture())
            ++Count;
    return Count;
}

void SetShaderParametersFromStruct(FRHIBatchedShaderParameters& Out,
                                   const FShaderParametersMetadata* Metadata, const void* Parameters,
                                   const FRHIShader* ForShader)
{
    // With no metadata or no parameter data, Out is left untouched, including its allow-unused
    // setting.
    if (!Metadata || !Parameters)
        return;
    // A struct's members are what a family of shaders may read; the one compiled shader uses some of them.
    Out.SetAllowUnused(true);
    // M.Get gives the member's address inside the struct that Parameters points to.
    for (const FShaderParametersMetadata::FMember& M : Metadata->GetMembers())
    {
        const void* Ptr = M.Get(Parameters);
        const FString Name(M.Name);
        bool bNull = false;
        switch (M.BaseType)
        {
        case UBMT_BOOL:
        case UBMT_INT32:
        case UBMT_UINT32:
        case UBMT_FLOAT32:
            // Scalars are copied raw by the member's declared size.
            Out.SetShaderParameter(Name, Ptr, M.Size);
            break;
        case UBMT_TEXTURE:
            // A null resource pointer is not passed on. It is only flagged so the check after the
            // switch can warn.
            if (FRHITexture* T = *static_cast<FRHITexture* const*>(Ptr))
                Out.SetShaderTexture(Name, T);
            else
                bNull = true;
            break;
        case UBMT_SRV:
            if (FRHIShaderResourceView* V = *static_cast<FRHIShaderResourceView* const*>(Ptr))
                Out.SetShaderResourceViewParameter(Name, V);
            else
                bNull = true;
            break;
        case UBMT_UAV:
            if (FRHIUnorderedAccessView* V = *static_cast<FRHIUnorderedAccessView* const*>(Ptr))
                Out.SetUAVParameter(Name, V);
            else
                bNull = true;
            break;
        case UBMT_SAMPLER:
            if (FRHISamplerState* S = *static_cast<FRHISamplerState* const*>(Ptr))
                Out.SetShaderSampler(Name, S);
            else
                bNull = true;
            break;
        case UBMT_RDG_TEXTURE:
            // An RDG texture counts as null until it has an RHI texture behind it.
            if (FRDGTexture* T = *static_cast<FRDGTexture* const*>(Ptr); T && T->GetRHI())
                Out.SetShaderTexture(Name, T->GetRHI());
            else
                bNull = true;
            break;
        case UBMT_RDG_TEXTURE_SRV:
            // An RDG texture SRV is bound as its parent's whole RHI texture, not as a view.
            if (FRDGTextureSRV* V = *static_cast<FRDGTextureSRV* const*>(Ptr); V && V->GetParent())
                Out.SetShaderTexture(Name, V->GetParent()->GetRHI());
            else
                bNull = true;
            break;
        case UBMT_RDG_TEXTURE_UAV:
            if (FRDGTextureUAV* V = *static_cast<FRDGTextureUAV* const*>(Ptr); V && V->GetRHI())
                Out.SetUAVParameter(Name, V->GetRHI());
            else
                bNull = true;
            break;
        case UBMT_RDG_BUFFER_SRV:
            if (FRDGBufferSRV* V = *static_cast<FRDGBufferSRV* const*>(Ptr); V && V->GetRHI())
                Out.SetShaderResourceViewParameter(Name, V->GetRHI());
            else
                bNull = true;
            break;
        case UBMT_RDG_BUFFER_UAV:
            if (FRDGBufferUAV* V = *static_cast<FRDGBufferUAV* const*>(Ptr); V && V->GetRHI())
                Out.SetUAVParameter(Name, V->GetRHI());
            else
                bNull = true;
            break;
        // Render target slots are not shader parameters, so they are skipped here along with
        // invalid members.
        case UBMT_RENDER_TARGET_BINDING_SLOTS:
        case UBMT_INVALID:
            break;
        }
        // Warns only when the given shader actually declares the parameter. Null members the
        // shader never reads stay quiet, and a null ForShader turns the warning off.
        if (bNull && ForShader && ForShader->FindParameter(Name))
            KX_LOG(LogShaders, Warning, TEXT("%s: shader parameter %s is not set"),
                   *ForShader->GetEntryPoint(), *Name);
    }
    // Reset before returning so the relaxed mode does not carry over to later parameter setting on
    // Out.
    Out.SetAllowUnused(false);
}

FShader* FGlobalShaderMap::GetShader(const FShaderType* Type, int32 PermutationId) const
{
    if (!Type)
        return nullptr;
    // Only permutation 0 is supported. Any other id fails this check.
    checkf(PermutationId == 0, TEXT("Invalid shader permutation id %i."), PermutationId);
    FShaderMapCache& C = Cache();
    std::lock_guard<std::mutex> Lock(C.Mutex);
    const uint32 Generation = GetShaderSourceDirectoryMappingsGeneration();
    // A change in the source directory mappings drops every cached entry, so the next lookups
    // recompile against the new directories. Owned still keeps the old shaders alive.
    if (C.Generation != Generation)
    {
        C.Entries.clear();
        C.Generation = Generation;
    }
    // Checked before the cache lookup, so disabling a type hides even a shader already cached.
    // This nullptr is not stored.
    if (const bool* bDisabled = C.Disabled.Find(FString(Type->GetName())); bDisabled && *bDisabled)
        return nullptr;
    const FCacheKey Key{Platform, Type, PermutationId};
    // Cached nullptr results are returned too, so a failed or skipped type is not compiled again
    // on each call.
    if (auto It = C.Entries.find(Key); It != C.Entries.end())
        return It->second;

    FShader* Result = nullptr;
    const FGlobalShaderPermutationParameters Parameters(Type->GetFName(), Platform, PermutationId);
    TArray<FString> Errors;
    // Each of the three outcomes below (skipped, bad path, compiled or failed) ends with the
    // result stored under Key.
    if (!Type->ShouldCompilePermutation(Parameters))
    {
        KX_LOG(LogShaders, Verbose, TEXT("%s is not compiled for shader platform %d"), Type->GetName(),
               int32(Platform));
    }
    else if (!CheckVirtualShaderFilePath(FString(Type->GetShaderFilename()), &Errors))
    {
        KX_LOG(LogShaders, Error, TEXT("Shader type %s: %s"), Type->GetName(),
               Errors.IsEmpty() ? TEXT("bad source path") : *Errors[0]);
    }
    else
    {
        FShaderCompilerEnvironment Environment;
        // Base defines come first, then the type's own changes, then the test hook's extra
        // defines, so each later step can override earlier values.
        Environment.SetDefine(TEXT("FEATURE_LEVEL"), int32(GetMaxSupportedFeatureLevel(Platform)));
        Environment.SetDefine(TEXT("SM5_PROFILE"),
                              IsFeatureLevelSupported(Platform, ERHIFeatureLevel::SM5) ? 1 : 0);
        Environment.SetDefine(TEXT("COMPILER_GLSLANG"), 1);
        Type->ModifyCompilationEnvironment(Parameters, Environment);
        if (const TMap<FString, FString>* Extra = C.ExtraDefines.Find(FString(Type->GetName())))
        {
            for (const auto& Define : *Extra)
                Environment.SetDefine(*Define.Key, Define.Value);
        }
        // Recorded before compiling, so the environment is available even when the compile fails.
        C.LastEnvironments.Add(FString(Type->GetName()), Environment);
        FString CompileErrors;
        TRefCountPtr<FRHIShader> RHIShader = HostEngineRenderCore::CompileShaderFile(
            FString(Type->GetShaderFilename()), FString(Type->GetFunctionName()), Type->GetFrequency(),
            Environment, CompileErrors);
        if (!RHIShader)
        {
            KX_LOG(LogShaders, Error, TEXT("Failed to compile global shader %s (%s, entry %s): %s"),
                   Type->GetName(), Type->GetShaderFilename(), Type->GetFunctionName(), *CompileErrors);
        }
        else
        {
            FShaderCompiledShaderInitializerType Initializer;
            Initializer.Type = Type;
            Initializer.PermutationId = PermutationId;
            Initializer.RHIShader = RHIShader;
            // Each reflected parameter becomes an allocation, with its offset and size converted
            // to 16-bit fields.
            for (const FRHIShaderParameterInfo& Info : RHIShader->GetParameters())
            {
                FShaderParameterMap::FParameterAllocation Allocation;
                Allocation.Kind = Info.Kind;
                Allocation.BaseIndex = uint16(Info.Offset);
                Allocation.Size = uint16(Info.Size);
                Initializer.ParameterMap.AddParameterAllocation(Info.Name, Allocation);
            }
            Result = Type->ConstructCompiled(Initializer);
            // Owned holds the shader for the life of the process, while Entries keeps only a raw
            // pointer that may be cleared.
            if (Result)
                C.Owned.emplace_back(Result);
        }
    }
    // Stored even when Result is null, which caches the failure.
    C.Entries[Key] = Result;
    return Result;
}

// Removes only this map's platform from the shared cache. Other platforms keep their entries, and
// the removed shaders stay in Owned.
void FGlobalShaderMap::Empty()
{
    FShaderMapCache& C = Cache();
    std::lock_guard<std::mutex> Lock(C.Mutex);
    for (auto It = C.Entries.begin(); It != C.Entries.end();)
    {
        if (It->first.Platform == Platform)
            It = C.Entries.erase(It);
        else
            ++It;
    }
}

FGlobalShaderMap* GetGlobalShaderMap(EShaderPlatform Platform)
{
    // call_once builds the maps for all platforms at once, even when several threads ask at the
    // same time.
    std::call_once(GMapsOnce,
                   []
                   {
                       for (int32 P = 0; P < SP_NumPlatforms; ++P)
                           GMaps[P] = new FGlobalShaderMap(EShaderPlatform(P));
                   });
    // An out-of-range platform returns nullptr.
    return Platform < SP_NumPlatforms ? GMaps[Platform] : nullptr;
}

FGlobalShaderMap* GetGlobalShaderMap(ERHIFeatureLevel::Type FeatureLevel)
{
    // Resolves the feature level to its shader platform and returns that platform's map.
    return GetGlobalShaderMap(GetFeatureLevelShaderPlatform(FeatureLevel));
}

void FlushGlobalShaderMaps()
{
    FShaderMapCache& C = Cache();
    std::lock_guard<std::mutex> Lock(C.Mutex);
    // Clears entries for every platform. Disabled types, recorded environments and extra defines
    // are kept.
    C.Entries.clear();
}

namespace GlobalShaderTestHooks
{
void SetShaderTypeDisabled(const FString& TypeName, bool bDisabled)
{
    FShaderMapCache& C = Cache();
    std::lock_guard<std::mutex> Lock(C.Mutex);
    // Add replaces any earlier flag for this name. Because GetShader checks this flag before the
    // cache, the change takes effect without clearing Entries.
    C.Disabled.Add(TypeName, bDisabled);
}

void ResetDisabledShaderTypes()
{
    FShaderMapCache& C = Cache();
    std::lock_guard<std::mutex> Lock(C.Mutex);
    // Once the flags are emptied, shaders still in the cache are returned again.
    C.Disabled.Empty();
}

bool GetLastCompilationEnvironment(const FString& TypeName, FShaderCompilerEnvironment& OutEnvironment)
{
    FShaderMapCache& C = Cache();
    std::lock_guard<std::mutex> Lock(C.Mutex);
    // Returns false if no compile of this type has run since startup.
    if (const FShaderCompilerEnvironment* E = C.LastEnvironments.Find(TypeName))
    {
        OutEnvironment = *E;
        return true;
    }
    return false;
}

void SetExtraDefine(const FString& TypeName, const FString& Name, const FString& Value)
{
    FShaderMapCache& C = Cache();
    std::lock_guard<std::mutex> Lock(C.Mutex);
    // An empty value removes the define instead of setting it to an empty string.
    if (Value.IsEmpty())
        C.ExtraDefines.FindOrAdd(TypeName).Remove(Name);
    else
        C.ExtraDefines.FindOrAdd(TypeName).Add(Name, Value);
    // Render commands already queued keep the shaders they hold (Owned keeps them alive).
    C.Entries.clear();
}

void ResetExtraDefines()
{
    FShaderMapCache& C = Cache();
    std::lock_guard<std::mutex> Lock(C.Mutex);
    // The cache is cleared only when defines exist, so resetting with nothing set causes no
    // recompiles.
    if (!C.ExtraDefines.IsEmpty())
        C.Entries.clear();
    C.ExtraDefines.Empty();
}
} // namespace GlobalShaderTestHooks
