/*
 * Runs the object system: each object takes a serial at construction and is kept in a process-wide
 * registry keyed by it, next to a root set. Classes build their default objects on demand.
 * CollectGarbage marks from roots, objects carrying the keep flags and every FGCObject, nulls the
 * references survivors hold to the rest, calls BeginDestroy on all of those and then deletes them.
 * FObjectInitializer carries construction parameters, and each thread's innermost scope is what a
 * default-constructed object reads. The remaining helpers queue forced creation failures per class
 * and quote, parse and store property text for config files.
 */
#include "UObject/Object.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogUObject, Log, All);

namespace
{
// The registry is never destroyed: objects still alive at exit stay registered (and reachable), and
// objects freed by other static destructors can still unregister.
std::recursive_mutex& RegistryMutex()
{
    static std::recursive_mutex* M = new std::recursive_mutex;
    return *M;
}
std::unordered_map<uint64, UObject*>& Registry()
{
    static std::unordered_map<uint64, UObject*>* R = new std::unordered_map<uint64, UObject*>;
    return *R;
}
std::unordered_set<const UObject*>& RootSet()
{
    static std::unordered_set<const UObject*>* R = new std::unordered_set<const UObject*>;
    return *R;
}
// Serials start at 1, so 0 can stand for no object in Resolve.
std::atomic<uint64> GNextSerial{1};
// Per thread, so constructions running on different threads do not see each other's initializer.
thread_local const FObjectInitializer* GCurrentInitializer = nullptr;
} // namespace

// ---- Initializer ----
FObjectInitializer::FObjectInitializer() = default;
FObjectInitializer::FObjectInitializer(UObject* InOuter, UClass* InClass, const FName& InName,
                                       EObjectFlags InFlags)
    : Outer(InOuter), Class(InClass), Name(InName), Flags(InFlags)
{
}
UClass* FObjectInitializer::GetSubobjectOverride(const FName& SubobjectName, UClass* Default) const
{
    // Overrides are keyed by the name's text, so the none name looks up "None".
    UClass* const* Found = SubobjectOverrides.Find(SubobjectName.ToString());
    return Found ? *Found : Default;
}
FObjectInitializer& FObjectInitializer::Get()
{
    static FObjectInitializer Empty;
    // With no scope open, callers get one shared default-built initializer.
    return GCurrentInitializer ? const_cast<FObjectInitializer&>(*GCurrentInitializer) : Empty;
}
HostEngine::FInitializerScope::FInitializerScope(const FObjectInitializer& Init)
    : Previous(GCurrentInitializer)
{
    // Scopes nest: each saves the one it replaces and its destructor restores it, so they must end
    // in reverse order.
    GCurrentInitializer = &Init;
}
HostEngine::FInitializerScope::~FInitializerScope()
{
    GCurrentInitializer = Previous;
}

// ---- Class ----
UClass::UClass(const TCHAR* InName, UClass* InSuper, const TCHAR* InPackage, const TCHAR* InConfigName,
               uint32 InFlags, HostEngine::FObjectFactory InFactory, HostEngine::FConfigIO InSave,
               HostEngine::FConfigIO InLoad)
    : Name(InName), Super(InSuper), Package(InPackage), ConfigName(InConfigName), Flags(InFlags),
      Factory(InFactory), SaveConfigFn(InSave), LoadConfigFn(InLoad)
{
    // A class with a config name is marked as a config class whatever flags it was given.
    if (!ConfigName.IsEmpty())
        Flags |= CLASS_Config;
}
bool UClass::IsChildOf(const UClass* Other) const
{
    // Walks the Super chain starting at the class itself, so a class is its own child; a null
    // Other never matches and gives false.
    for (const UClass* C = this; C; C = C->Super)
        if (C == Other)
            return true;
    return false;
}
UObject* UClass::GetDefaultObject(bool bCreateIfNeeded)
{
    // Recursive lock, because constructing the default object registers it and takes this same
    // mutex again on this thread.
    std::lock_guard<std::recursive_mutex> L(RegistryMutex());
    if (!DefaultObject && bCreateIfNeeded)
    {
        // The default object of class "Foo" is named "Default__Foo" and lives in the transient
        // package.
        FObjectInitializer Init(GetTransientPackage(), this, FName(FString(TEXT("Default__")) + Name),
                                RF_ClassDefaultObject);
        // If CreateInstance returns null, DefaultObject stays null and the next call with
        // bCreateIfNeeded tries again.
        DefaultObject = CreateInstance(Init);
        if (DefaultObject)
        {
            // Rooted before its config is read or PostInitProperties runs, so a collection started
            // from either cannot free it.
            DefaultObject->AddToRoot();
            // The engine fills a class's config properties when its default object is made.
            if (!ConfigName.IsEmpty())
                DefaultObject->LoadConfig();
            DefaultObject->PostInitProperties();
        }
    }
    return DefaultObject;
}
void UClass::ResetDefaultObject()
{
    std::lock_guard<std::recursive_mutex> L(RegistryMutex());
    if (DefaultObject)
    {
        DefaultObject->RemoveFromRoot();
        // Deleting unregisters the object; the next GetDefaultObject call builds a new one.
        delete DefaultObject;
        DefaultObject = nullptr;
    }
}

// ---- Object ----
UObject::UObject() : UObject(FObjectInitializer::Get()) {}
UObject::UObject(const FObjectInitializer& Init)
{
    // Only the initializer in scope learns its object (the shared empty one stays untouched).
    if (&Init == GCurrentInitializer)
        Init.Obj = this;
    Outer = Init.GetOuter();
    Flags = Init.GetFlags();
    Name = Init.GetName().IsNone() ? FString() : Init.GetName().ToString();
    // Atomic post-increment gives every object its own serial, even across threads.
    Serial = GNextSerial++;
    // Registration is the last step, so the object is only found in the registry once its fields
    // are set.
    FUObjectRegistry::Register(this);
}
UObject::~UObject()
{
    FUObjectRegistry::Unregister(this);
}
UClass* UObject::StaticClass()
{
    // Built once on first call; it has no factory and no config functions.
    static UClass Class(TEXT("Object"), nullptr, TEXT("CoreUObject"), TEXT(""), CLASS_Native | CLASS_Abstract,
                        nullptr, nullptr, nullptr);
    return &Class;
}
FString UObject::GetName() const
{
    if (!Name.IsEmpty())
        return Name;
    // An unnamed object of class "Object" with serial 7 is reported as "Object_7".
    return FString::Printf(TEXT("%s_%llu"), *GetClass()->GetName(), static_cast<unsigned long long>(Serial));
}
FString UObject::GetPathName() const
{
    if (!Outer)
        return GetName();
    const FString OuterPath = Outer->GetPathName();
    // Sub-objects of a package's top-level objects are joined with ':' ("/Game/Map.Map:PersistentLevel"),
    // everything else with '.'.
    const bool bSubobjectOfTopLevel = Outer->Outer && !Cast<UPackage>(Outer) && Cast<UPackage>(Outer->Outer);
    const TCHAR* Sep = bSubobjectOfTopLevel ? TEXT(":") : TEXT(".");
    return OuterPath + Sep + GetName();
}
bool UObject::Rename(const TCHAR* NewName, UObject* NewOuter)
{
    // Only the name changes: a null or empty name fails, as does any non-null outer other than the
    // current one.
    if (!NewName || !*NewName || (NewOuter && NewOuter != Outer))
        return false;
    Name = NewName;
    return true;
}
UPackage* UObject::GetOutermost() const
{
    const UObject* O = this;
    while (O->Outer)
        O = O->Outer;
    // Null when the outermost object is not a package.
    return const_cast<UPackage*>(Cast<UPackage>(O));
}
void UObject::AddToRoot()
{
    FUObjectRegistry::SetRooted(this, true);
}
void UObject::RemoveFromRoot()
{
    FUObjectRegistry::SetRooted(this, false);
}
bool UObject::IsRooted() const
{
    return FUObjectRegistry::IsRooted(this);
}
bool UObject::ConditionalBeginDestroy()
{
    // The flag is set before BeginDestroy runs, so a call from inside BeginDestroy returns false
    // and BeginDestroy runs once per object.
    if (HasAnyFlags(RF_BeginDestroyed))
        return false;
    SetFlags(RF_BeginDestroyed);
    BeginDestroy();
    return true;
}
UObject* UObject::CreateDefaultSubobjectOfClass(UClass* Class, FName SubobjectName, bool bTransient)
{
    if (!Class)
        return nullptr;
    EObjectFlags SubFlags = RF_DefaultSubObject;
    // Subobjects of templates are templates themselves.
    if (IsTemplate())
        SubFlags = SubFlags | RF_ArchetypeObject;
    if (bTransient)
        SubFlags = SubFlags | RF_Transient;
    FObjectInitializer Init(this, Class, SubobjectName, SubFlags);
    // The new object's outer is this object, and its name is the one given.
    return Class->CreateInstance(Init);
}
UWorld* UObject::GetWorld() const
{
    // Each object asks its outer, so the answer comes from the outer chain; an object with no
    // outer gives null.
    return Outer ? Outer->GetWorld() : nullptr;
}
void UObject::AddReferencedObjects(FReferenceCollector&) {}
bool UObject::IsValidLowLevel() const
{
    std::lock_guard<std::recursive_mutex> L(RegistryMutex());
    auto It = Registry().find(Serial);
    // True only while the registry maps this object's serial to this very address.
    return It != Registry().end() && It->second == this;
}
bool UObject::Modify(bool)
{
    ++ModifyCount;
    // The result says whether an outermost package was found and marked dirty, not whether the
    // count changed.
    return MarkPackageDirty();
}
bool UObject::MarkPackageDirty() const
{
    if (UPackage* P = GetOutermost())
    {
        P->SetDirtyFlag(true);
        return true;
    }
    return false;
}
FString UObject::GetDefaultConfigFilename() const
{
    // For the config name "Game" this gives the project config directory followed by
    // "DefaultGame.ini".
    return FPaths::ProjectConfigDir() + TEXT("Default") + GetClass()->GetConfigName() + TEXT(".ini");
}
FString UObject::GetConfigSection() const
{
    return GetClass()->GetPathName();
}
void UObject::SaveConfig(uint64, const TCHAR* Filename)
{
    // A null Filename means the class's default config file; the first parameter is not used.
    const FString File = Filename ? FString(Filename) : GetDefaultConfigFilename();
    GetClass()->SaveConfigOf(this, GetConfigSection(), File);
}
void UObject::LoadConfig()
{
    GetClass()->LoadConfigOf(this, GetConfigSection(), GetDefaultConfigFilename());
}
bool UObject::UpdateDefaultConfigFile(const FString& SpecificFileLocation)
{
    const FString File = SpecificFileLocation.IsEmpty() ? GetDefaultConfigFilename() : SpecificFileLocation;
    // An empty location means the default config file.
    return GConfig->Flush(File);
}

// ---- Package ----
UPackage* GetTransientPackage()
{
    // Built once, thread-safely, on first use; rooted and without an outer, so collections never
    // free it.
    static UPackage* Transient = []
    {
        FObjectInitializer Init(nullptr, UPackage::StaticClass(), FName(TEXT("/Engine/Transient")),
                                RF_Transient);
        UPackage* P = static_cast<UPackage*>(UPackage::StaticClass()->CreateInstance(Init));
        P->AddToRoot();
        return P;
    }();
    return Transient;
}
bool IsValid(const UObject* Obj)
{
    return Obj && !Obj->IsGarbage();
}

// ---- Registry ----
UObject* FUObjectRegistry::Resolve(uint64 Serial)
{
    // Serial 0 is never given out, so it is answered without locking.
    if (Serial == 0)
        return nullptr;
    std::lock_guard<std::recursive_mutex> L(RegistryMutex());
    auto It = Registry().find(Serial);
    return It == Registry().end() ? nullptr : It->second;
}
int32 FUObjectRegistry::NumObjects()
{
    std::lock_guard<std::recursive_mutex> L(RegistryMutex());
    return static_cast<int32>(Registry().size());
}
TArray<UObject*> FUObjectRegistry::GetObjectsOfClass(const UClass* Class)
{
    std::lock_guard<std::recursive_mutex> L(RegistryMutex());
    TArray<UObject*> Out;
    // Includes objects of subclasses; the order follows the hash map and is unspecified.
    for (auto& [S, O] : Registry())
        if (O->GetClass()->IsChildOf(Class))
            Out.Add(O);
    return Out;
}
void FUObjectRegistry::Register(UObject* Obj)
{
    std::lock_guard<std::recursive_mutex> L(RegistryMutex());
    Registry()[Obj->Serial] = Obj;
}
void FUObjectRegistry::Unregister(UObject* Obj)
{
    std::lock_guard<std::recursive_mutex> L(RegistryMutex());
    Registry().erase(Obj->Serial);
    // Also drops the root entry, so a deleted rooted object leaves no address in the root set.
    RootSet().erase(Obj);
}
bool FUObjectRegistry::IsRooted(const UObject* Obj)
{
    std::lock_guard<std::recursive_mutex> L(RegistryMutex());
    // Answers from the root set, not from the RF_MarkAsRootSet flag.
    return RootSet().count(Obj) != 0;
}
void FUObjectRegistry::SetRooted(UObject* Obj, bool bRooted)
{
    std::lock_guard<std::recursive_mutex> L(RegistryMutex());
    if (bRooted)
    {
        RootSet().insert(Obj);
        // The flag is kept in step with the set so that flag checks see rootedness too.
        Obj->SetFlags(RF_MarkAsRootSet);
    }
    else
    {
        RootSet().erase(Obj);
        Obj->ClearFlags(RF_MarkAsRootSet);
    }
}

// ---- Garbage collection ----
namespace
{
// Never destroyed either, so that static FGCObjects can unregister in any order at exit.
std::recursive_mutex& GCObjectMutex()
{
    static std::recursive_mutex* M = new std::recursive_mutex;
    return *M;
}
std::vector<FGCObject*>& GCObjects()
{
    static std::vector<FGCObject*>* List = new std::vector<FGCObject*>;
    return *List;
}
void RegisterGCObject(FGCObject* Object)
{
    std::lock_guard<std::recursive_mutex> L(GCObjectMutex());
    GCObjects().push_back(Object);
}

// Marks everything reachable from what it is handed.
class FReachabilityCollector final : public FReferenceCollector
{
public:
    explicit FReachabilityCollector(const std::unordered_set<const void*>& InLive) : Live(InLive) {}
    void Reach(UObject* Object)
    {
        // Each live object is queued once; addresses not in the snapshot are ignored.
        if (Object && Live.count(Object) && Reached.insert(Object).second)
            Pending.push_back(Object);
    }
    void Trace()
    {
        while (!Pending.empty())
        {
            UObject* Object = Pending.back();
            Pending.pop_back();
            // Garbage is freed whoever refers to it, so what it refers to is not kept alive through it.
            if (Object->IsGarbage())
                continue;
            Object->AddReferencedObjects(*this);
            Object->VisitReflectedReferences(*this);
            // Reaching an object also keeps its outer alive.
            Reach(Object->GetOuter());
        }
    }
    bool IsReached(const UObject* Object) const { return Reached.count(Object) != 0; }

protected:
    bool HandleReference(const void* Address) override
    {
        // Only addresses of live objects count: a stale or foreign pointer is ignored, never followed.
        if (Address && Live.count(Address))
            Reach(static_cast<UObject*>(const_cast<void*>(Address)));
        // Marking never clears a reference.
        return false;
    }

private:
    const std::unordered_set<const void*>& Live;
    std::unordered_set<const UObject*> Reached;
    std::vector<UObject*> Pending;
};

// Nulls the references that the survivors hold to objects about to be freed.
class FPurgeCollector final : public FReferenceCollector
{
public:
    explicit FPurgeCollector(const std::unordered_set<const void*>& InDoomed) : Doomed(InDoomed) {}

protected:
    // True makes the slot overload of AddReferencedObject null the slot; references passed by
    // value are only reported.
    bool HandleReference(const void* Address) override { return Address && Doomed.count(Address); }

private:
    const std::unordered_set<const void*>& Doomed;
};

struct FCreationFailure
{
    const UClass* Class;
    // Forced failures still to hand out for this class and its subclasses.
    int32 Remaining;
};
std::mutex& CreationFailureMutex()
{
    static std::mutex M;
    return M;
}
std::vector<FCreationFailure>& CreationFailures()
{
    static std::vector<FCreationFailure> List;
    return List;
}
// Lets ConsumeObjectCreationFailure skip the mutex when nothing is queued.
std::atomic<int32> GPendingCreationFailures{0};
// A plain flag, guarding against re-entry from the collecting thread itself.
bool GCollectingGarbage = false;
} // namespace

FGCObject::FGCObject()
{
    RegisterGCObject(this);
}
FGCObject::FGCObject(const FGCObject&)
{
    // The copy is a new address, so it registers itself; FGCObject's assignment leaves
    // registration alone.
    RegisterGCObject(this);
}
FGCObject::~FGCObject()
{
    std::lock_guard<std::recursive_mutex> L(GCObjectMutex());
    auto& List = GCObjects();
    // Removes every entry for this address.
    List.erase(std::remove(List.begin(), List.end(), this), List.end());
}

void CollectGarbage(EObjectFlags KeepFlags, bool)
{
    // A collection started from a BeginDestroy of the running one has nothing left to do.
    if (GCollectingGarbage)
        return;
    GCollectingGarbage = true;

    // Snapshot under the registry lock; the walk itself runs without it, so that BeginDestroy and
    // the referencers may take other locks (and wait for other threads) freely.
    std::vector<UObject*> All;
    std::unordered_set<const void*> Live;
    std::vector<UObject*> Roots;
    {
        std::lock_guard<std::recursive_mutex> L(RegistryMutex());
        All.reserve(Registry().size());
        for (auto& [S, O] : Registry())
        {
            All.push_back(O);
            Live.insert(O);
            // KeepFlags of RF_NoFlags keeps nothing beyond the root set.
            if (RootSet().count(O) || (KeepFlags != RF_NoFlags && O->HasAnyFlags(KeepFlags)))
                Roots.push_back(O);
        }
    }

    FReachabilityCollector Reach(Live);
    for (UObject* O : Roots)
        Reach.Reach(O);
    {
        std::lock_guard<std::recursive_mutex> L(GCObjectMutex());
        // The list is copied so that referencers may create or destroy FGCObjects while reporting;
        // the recursive lock lets them take the mutex again on this thread.
        const std::vector<FGCObject*> Referencers = GCObjects();
        for (FGCObject* G : Referencers)
            G->AddReferencedObjects(Reach);
    }
    Reach.Trace();

    std::unordered_set<const void*> Rooted(Roots.begin(), Roots.end());
    std::unordered_set<const void*> Doomed;
    for (UObject* O : All)
        if (!Rooted.count(O) && (!Reach.IsReached(O) || O->IsGarbage()))
            Doomed.insert(O);
    // Inner objects do not outlive their outer.
    for (bool bChanged = true; bChanged;)
    {
        bChanged = false;
        for (UObject* O : All)
        {
            if (Doomed.count(O) || !O->Outer || !Doomed.count(O->Outer))
                continue;
            if (Rooted.count(O))
                O->Outer = GetTransientPackage();
            else
            {
                Doomed.insert(O);
                bChanged = true;
            }
        }
    }
    // Nothing to free: the flag is cleared and no referencer is asked a second time.
    if (Doomed.empty())
    {
        GCollectingGarbage = false;
        return;
    }

    FPurgeCollector Purge(Doomed);
    // Only survivors and FGCObjects are purged, so no reference to a doomed object is left in them
    // when the delete loop runs.
    for (UObject* O : All)
    {
        if (Doomed.count(O))
            continue;
        O->AddReferencedObjects(Purge);
        O->VisitReflectedReferences(Purge);
    }
    {
        std::lock_guard<std::recursive_mutex> L(GCObjectMutex());
        const std::vector<FGCObject*> Referencers = GCObjects();
        for (FGCObject* G : Referencers)
            G->AddReferencedObjects(Purge);
    }

    // Every doomed object is told first, while all of them still exist; then they are deleted.
    std::vector<UObject*> Free;
    for (UObject* O : All)
        if (Doomed.count(O))
            Free.push_back(O);
    // All BeginDestroy calls happen before any delete, so a doomed object may still reach other
    // doomed objects from its BeginDestroy.
    for (UObject* O : Free)
        O->ConditionalBeginDestroy();
    // Each delete unregisters the object from the registry and the root set.
    for (UObject* O : Free)
        delete O;
    GCollectingGarbage = false;
}

namespace HostEngine
{
void FailObjectCreation(const UClass* Class, int32 Count)
{
    // A null class or a count of zero or less queues nothing.
    if (!Class || Count <= 0)
        return;
    std::lock_guard<std::mutex> L(CreationFailureMutex());
    CreationFailures().push_back({Class, Count});
    GPendingCreationFailures += Count;
}
void ClearObjectCreationFailures()
{
    std::lock_guard<std::mutex> L(CreationFailureMutex());
    CreationFailures().clear();
    GPendingCreationFailures = 0;
}
bool ConsumeObjectCreationFailure(const UClass* Class)
{
    if (GPendingCreationFailures.load() == 0 || !Class)
        return false;
    std::lock_guard<std::mutex> L(CreationFailureMutex());
    auto& List = CreationFailures();
    for (auto It = List.begin(); It != List.end(); ++It)
    {
        // Entries are tried in the order they were queued; the first whose class is Class or one
        // of its bases is used.
        if (!Class->IsChildOf(It->Class))
            continue;
        // Failing twice for one class: the first call drops Remaining to 1, the second to 0 and
        // erases the entry.
        if (--It->Remaining == 0)
            List.erase(It);
        --GPendingCreationFailures;
        return true;
    }
    // Nothing matching was queued; the pending count stays as it was.
    return false;
}
} // namespace HostEngine

// ---- Property text ----
namespace HostEngine
{
// Wraps S in double quotes and escapes quote, backslash, newline, carriage return, tab and NUL, so
// a"b becomes "a\"b"; ReadQuoted reverses this.
FString QuoteText(const FString& S)
{
    FString Out = TEXT("\"");
    for (TCHAR C : S.GetStd())
    {
        switch (C)
        {
        case u'"':
            Out += TEXT("\\\"");
            break;
        case u'\\':
            Out += TEXT("\\\\");
            break;
        case u'\n':
            Out += TEXT("\\n");
            break;
        case u'\r':
            Out += TEXT("\\r");
            break;
        case u'\t':
            Out += TEXT("\\t");
            break;
        case u'\0':
            // A raw NUL would make the configuration file refuse the whole line.
            Out += TEXT("\\0");
            break;
        default:
            Out += C;
        }
    }
    return Out + TEXT("\"");
}
bool FTextReader::ReadQuoted(FString& Out)
{
    SkipSpace();
    // Fails at once unless the next non-space character is a double quote.
    if (*P != u'"')
        return false;
    ++P;
    FString S;
    while (*P && *P != u'"')
    {
        if (*P == u'\\')
        {
            ++P;
            switch (*P)
            {
            case u'n':
                S += u'\n';
                break;
            case u'r':
                S += u'\r';
                break;
            case u't':
                S += u'\t';
                break;
            case u'0':
                S += u'\0';
                break;
            // A backslash at the very end of the text fails the read.
            case 0:
                return false;
            default:
                // Any other escaped character is kept as it is, so \x reads as x.
                S += *P;
            }
            ++P;
            continue;
        }
        S += *P++;
    }
    // An unterminated string fails; on any failure Out is left unchanged, though the reader has
    // already moved forward.
    if (*P != u'"')
        return false;
    ++P;
    Out = S;
    return true;
}
FString FTextReader::ReadToken()
{
    SkipSpace();
    FString S;
    // Stops at a comma, either parenthesis or the end, without consuming the stop character; " 12
    // ,x" gives "12" with the reader left on the comma.
    while (*P && *P != u',' && *P != u')' && *P != u'(')
        S += *P++;
    return S.TrimStartAndEnd();
}
bool FTextReader::SkipValue()
{
    SkipSpace();
    if (*P == u'"')
    {
        FString Ignored;
        return ReadQuoted(Ignored);
    }
    if (*P == u'(')
    {
        // Depth counts the opening parenthesis at the start too, so the group ends at the ')' that
        // brings Depth back to 0. Quoted strings are skipped whole, so a ')' inside quotes does
        // not count.
        int32 Depth = 0;
        while (*P)
        {
            if (*P == u'"')
            {
                FString Ignored;
                if (!ReadQuoted(Ignored))
                    return false;
                continue;
            }
            if (*P == u'(')
                ++Depth;
            else if (*P == u')' && --Depth == 0)
            {
                ++P;
                return true;
            }
            ++P;
        }
        // The text ended before the group closed.
        return false;
    }
    // A bare token always counts as skipped, even an empty one.
    ReadToken();
    return true;
}
void LogConfigEntrySkipped(const FString& Property, int32 Index, const FString& Filename)
{
    KX_LOG(LogUObject, Warning, TEXT("Config: unreadable value %d of %s in %s skipped"), Index, *Property,
           *Filename);
    // Asks the config cache to mark the file as damaged, besides logging the warning.
    GConfig->MarkDamaged(Filename);
}
void WriteConfigLines(const FString& Section, const TCHAR* Name, const TArray<FString>& Lines,
                      const FString& File)
{
    GConfig->SetArray(*Section, Name, Lines, File);
}
TArray<FString> ReadConfigLines(const FString& Section, const TCHAR* Name, const FString& File)
{
    TArray<FString> Out;
    // Out starts empty, and GetArray fills it with whatever it finds.
    GConfig->GetArray(*Section, Name, Out, File);
    return Out;
}
} // namespace HostEngine
