#pragma once
// Engine objects: classes, outers and flags, the root set, weak pointers, class default objects and
// config properties.
#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include <type_traits>

class UObject;
class UClass;
class UPackage;
class UWorld;
class FReferenceCollector;

// Construction parameters of the object being built (picked up by UObject's constructor).
class FObjectInitializer
{
public:
    FObjectInitializer();
    FObjectInitializer(UObject* InOuter, UClass* InClass, const FName& InName, EObjectFlags InFlags);
    UObject* GetOuter() const { return Outer; }
    UClass* GetClass() const { return Class; }
    const FName& GetName() const { return Name; }
    EObjectFlags GetFlags() const { return Flags; }
    // Asks for the default subobject of the given name to be made with another class.
    template <typename T> const FObjectInitializer& SetDefaultSubobjectClass(const FName& SubobjectName) const
    {
        SubobjectOverrides.Add(SubobjectName.ToString(), T::StaticClass());
        return *this;
    }
    UClass* GetSubobjectOverride(const FName& SubobjectName, UClass* Default) const;
    static FObjectInitializer& Get();
    // The object being built with this initializer (set once its UObject part exists).
    UObject* GetObj() const { return Obj; }

private:
    friend class UObject;
    mutable UObject* Obj = nullptr;
    UObject* Outer = nullptr;
    UClass* Class = nullptr;
    FName Name;
    EObjectFlags Flags = RF_NoFlags;
    mutable TMap<FString, UClass*> SubobjectOverrides;
};

namespace HostEngine
{
using FObjectFactory = UObject* (*)(const FObjectInitializer&);
using FConfigIO = void (*)(UObject*, const FString& Section, const FString& Filename);
} // namespace HostEngine

class UClass
{
public:
    UClass(const TCHAR* InName, UClass* InSuper, const TCHAR* InPackage, const TCHAR* InConfigName,
           uint32 InFlags, HostEngine::FObjectFactory InFactory, HostEngine::FConfigIO InSave,
           HostEngine::FConfigIO InLoad);
    FString GetName() const { return Name; }
    FString GetPathName() const { return FString::Printf(TEXT("/Script/%s.%s"), *Package, *Name); }
    UClass* GetSuperClass() const { return Super; }
    bool IsChildOf(const UClass* Other) const;
    bool HasAnyClassFlags(uint32 F) const { return (Flags & F) != 0; }
    void SetClassFlags(uint32 F) { Flags |= F; }
    void ClearClassFlags(uint32 F) { Flags &= ~F; }
    const FString& GetConfigName() const { return ConfigName; }
    UObject* GetDefaultObject(bool bCreateIfNeeded = true);
    UObject* CreateInstance(const FObjectInitializer& Init) const
    {
        return Factory ? Factory(Init) : nullptr;
    }
    void SaveConfigOf(UObject* Obj, const FString& Section, const FString& File) const
    {
        if (SaveConfigFn)
            SaveConfigFn(Obj, Section, File);
    }
    void LoadConfigOf(UObject* Obj, const FString& Section, const FString& File) const
    {
        if (LoadConfigFn)
            LoadConfigFn(Obj, Section, File);
    }
    // Drops the class default object (tests use it to simulate an editor restart).
    void ResetDefaultObject();

private:
    FString Name;
    UClass* Super;
    FString Package;
    FString ConfigName;
    uint32 Flags;
    HostEngine::FObjectFactory Factory;
    HostEngine::FConfigIO SaveConfigFn;
    HostEngine::FConfigIO LoadConfigFn;
    UObject* DefaultObject = nullptr;
};

namespace HostEngine
{
// Makes Init the initializer that UObject's default constructor picks up on this thread.
struct FInitializerScope
{
    explicit FInitializerScope(const FObjectInitializer& Init);
    ~FInitializerScope();
    const FObjectInitializer* Previous;
};
template <typename T> UObject* CreateObjectOf(const FObjectInitializer& Init)
{
    FInitializerScope Scope(Init);
    if constexpr (std::is_abstract_v<T>)
    {
        return nullptr;
    }
    else if constexpr (std::is_constructible_v<T, const FObjectInitializer&>)
    {
        return new T(Init);
    }
    else
    {
        (void)Init;
        return new T();
    }
}
template <typename T> void SaveConfigOf(UObject* Obj, const FString& Section, const FString& File);
template <typename T> void LoadConfigOf(UObject* Obj, const FString& Section, const FString& File);
// Reports the object references among T's reflected properties (defined in UObject/GarbageCollection.h).
template <typename T> void CollectPropertyReferences(T& Self, FReferenceCollector& Collector);
// Copies the values of T's reflected properties from Source; object references keep what the constructor
// made (defined in UObject/GarbageCollection.h).
template <typename T> void CopyPropertyValues(T& Self, const T& Source);
} // namespace HostEngine

// Class boilerplate: StaticClass, Super, ThisClass, config I/O and the garbage collector's walk over the
// object references among the class's reflected properties.
#define DECLARE_HOST_CLASS(TClass, TSuperClass, PackageName, ConfigNameText, ClassFlags)                     \
public:                                                                                                      \
    using ThisClass = TClass;                                                                                \
    using Super = TSuperClass;                                                                               \
    static UClass* StaticClass()                                                                             \
    {                                                                                                        \
        static UClass Class(&TEXT(#TClass)[1], TSuperClass::StaticClass(), TEXT(PackageName),                \
                            TEXT(ConfigNameText), ClassFlags, &HostEngine::CreateObjectOf<TClass>,           \
                            &HostEngine::SaveConfigOf<TClass>, &HostEngine::LoadConfigOf<TClass>);           \
        return &Class;                                                                                       \
    }                                                                                                        \
    UClass* GetClass() const override                                                                        \
    {                                                                                                        \
        return ThisClass::StaticClass();                                                                     \
    }                                                                                                        \
    void VisitReflectedReferences(FReferenceCollector& Collector) override                                   \
    {                                                                                                        \
        HostEngine::CollectPropertyReferences<ThisClass>(*this, Collector);                                  \
    }                                                                                                        \
    void CopyReflectedProperties(const UObject& Source) override                                             \
    {                                                                                                        \
        HostEngine::CopyPropertyValues<ThisClass>(*this, static_cast<const ThisClass&>(Source));             \
    }

class UObject
{
public:
    UObject();
    explicit UObject(const FObjectInitializer& Init);
    virtual ~UObject();
    UObject(const UObject&) = delete;
    UObject& operator=(const UObject&) = delete;

    using ThisClass = UObject;
    static UClass* StaticClass();
    virtual UClass* GetClass() const { return StaticClass(); }
    template <typename SelfT, typename VisitorT> static void VisitProperties(SelfT&, VisitorT&&) {}

    FString GetName() const;
    FName GetFName() const { return FName(GetName()); }
    FString GetPathName() const;
    UObject* GetOuter() const { return Outer; }
    UPackage* GetOutermost() const;
    // Gives the object a new name (a level's package its "/Game/..." name, for instance). Moving to another
    // outer is not supported: false when NewOuter is another object, or the name is empty.
    bool Rename(const TCHAR* NewName, UObject* NewOuter = nullptr);
    UPackage* GetPackage() const { return GetOutermost(); }
    uint64 GetSerialNumber() const { return Serial; }

    EObjectFlags GetFlags() const { return Flags; }
    void SetFlags(EObjectFlags F) { Flags = Flags | F; }
    void ClearFlags(EObjectFlags F) { Flags = static_cast<EObjectFlags>(Flags & ~F); }
    bool HasAnyFlags(uint32 F) const { return (Flags & F) != 0; }
    bool IsA(const UClass* C) const { return GetClass()->IsChildOf(C); }
    template <typename T> bool IsA() const { return IsA(T::StaticClass()); }
    bool IsTemplate() const { return HasAnyFlags(RF_ClassDefaultObject | RF_ArchetypeObject); }

    void AddToRoot();
    void RemoveFromRoot();
    bool IsRooted() const;
    bool IsGarbage() const { return HasAnyFlags(RF_BeginDestroyed | RF_MirroredGarbage); }
    void MarkAsGarbage() { SetFlags(RF_MirroredGarbage); }
    bool ConditionalBeginDestroy();
    virtual void BeginDestroy() {}
    virtual void PostInitProperties() {}
    virtual void PostLoad() {}
    bool IsValidLowLevel() const;

    // Makes a subobject of this object while it is being constructed. The class is T, or the class a
    // derived class asked for under that name (FObjectInitializer::SetDefaultSubobjectClass) when it
    // derives from T.
    template <typename T> T* CreateDefaultSubobject(FName SubobjectName, bool bTransient = false)
    {
        UClass* ClassToMake = T::StaticClass();
        const FObjectInitializer& Init = FObjectInitializer::Get();
        if (Init.GetObj() == this)
        {
            UClass* Override = Init.GetSubobjectOverride(SubobjectName, ClassToMake);
            if (Override && Override->IsChildOf(ClassToMake))
                ClassToMake = Override;
        }
        return static_cast<T*>(CreateDefaultSubobjectOfClass(ClassToMake, SubobjectName, bTransient));
    }
    UObject* CreateDefaultSubobjectOfClass(UClass* Class, FName SubobjectName, bool bTransient = false);

    // The world this object lives in: by default the world of its outer.
    virtual UWorld* GetWorld() const;
    template <typename T> T* GetTypedOuter() const
    {
        for (UObject* O = Outer; O; O = O->Outer)
            if (O->IsA(T::StaticClass()))
                return static_cast<T*>(O);
        return nullptr;
    }
    // Reports the objects this one keeps alive (besides its reflected properties). Overrides call Super.
    // Pass pointer members themselves (not copies): the collector nulls references to objects it frees.
    virtual void AddReferencedObjects(FReferenceCollector& Collector);
    // Generated per class: the references among the reflected properties.
    virtual void VisitReflectedReferences(FReferenceCollector&) {}
    // Generated per class: copies the reflected properties of an object of the same class.
    virtual void CopyReflectedProperties(const UObject&) {}
    // Duplication (a play world made from the editor's): takes Source's state, an object of the same class.
    // The reflected properties by default; classes with native state add theirs and call Super.
    virtual void CopyStateForDuplicate(const UObject& Source) { CopyReflectedProperties(Source); }

    bool Modify(bool bAlwaysMarkDirty = true);
    bool MarkPackageDirty() const;
    int32 GetModifyCount() const { return ModifyCount; }

    // Config properties: the section is "/Script/<Package>.<Class>" in the class's config file.
    FString GetDefaultConfigFilename() const;
    FString GetConfigSection() const;
    void SaveConfig(uint64 Flags = CPF_Config, const TCHAR* Filename = nullptr);
    void LoadConfig();
    bool UpdateDefaultConfigFile(const FString& SpecificFileLocation = FString());

private:
    friend class FUObjectRegistry;
    friend void CollectGarbage(EObjectFlags, bool);
    UObject* Outer = nullptr;
    FString Name;
    EObjectFlags Flags = RF_NoFlags;
    uint64 Serial = 0;
    int32 ModifyCount = 0;
};

class UPackage : public UObject
{
    DECLARE_HOST_CLASS(UPackage, UObject, "CoreUObject", "", CLASS_Native)
public:
    UPackage() = default;
    bool IsDirty() const { return bDirty; }
    void SetDirtyFlag(bool b) { bDirty = b; }

private:
    bool bDirty = false;
};

UPackage* GetTransientPackage();
bool IsValid(const UObject* Obj);

// The live-object registry (weak pointers resolve through it).
class FUObjectRegistry
{
public:
    static UObject* Resolve(uint64 Serial);
    static int32 NumObjects();
    static TArray<UObject*> GetObjectsOfClass(const UClass* Class);
    static void Register(UObject* Obj);
    static void Unregister(UObject* Obj);
    static bool IsRooted(const UObject* Obj);
    static void SetRooted(UObject* Obj, bool bRooted);
};

// Frees every object that is not rooted and either unreachable or garbage (destruction begun, or marked
// as garbage). Reachability starts at the root set, objects carrying any of KeepFlags and the
// FGCObject referencers, and follows each object's AddReferencedObjects, its reflected object
// properties (weak pointers excepted) and its outer. References to freed objects that the walk can
// write (reflected properties, pointers handed over by reference) are set to null; objects whose outer
// is freed go with it, unless rooted (those move to the transient package).
void CollectGarbage(EObjectFlags KeepFlags = RF_NoFlags, bool bPerformFullPurge = true);

namespace HostEngine
{
// Test hook: the next Count creations of Class (or a class derived from it) through NewObject or actor
// spawning fail and return null.
void FailObjectCreation(const UClass* Class, int32 Count = 1);
void ClearObjectCreationFailures();
// Consumes one pending failure matching Class; true means the creation must fail.
bool ConsumeObjectCreationFailure(const UClass* Class);
} // namespace HostEngine

template <typename T>
T* NewObject(UObject* Outer = GetTransientPackage(), UClass* Class = nullptr, FName Name = NAME_None,
             EObjectFlags Flags = RF_NoFlags)
{
    UClass* C = Class ? Class : T::StaticClass();
    if (HostEngine::ConsumeObjectCreationFailure(C))
        return nullptr;
    FObjectInitializer Init(Outer ? Outer : GetTransientPackage(), C, Name, Flags);
    return static_cast<T*>(C->CreateInstance(Init));
}

template <typename T> T* Cast(UObject* Obj)
{
    return Obj && Obj->IsA(T::StaticClass()) ? static_cast<T*>(Obj) : nullptr;
}
template <typename T> const T* Cast(const UObject* Obj)
{
    return Obj && Obj->IsA(T::StaticClass()) ? static_cast<const T*>(Obj) : nullptr;
}
template <typename T> T* CastChecked(UObject* Obj)
{
    T* R = Cast<T>(Obj);
    check(R);
    return R;
}
template <typename T> T* GetMutableDefault()
{
    return static_cast<T*>(T::StaticClass()->GetDefaultObject());
}
template <typename T> const T* GetDefault()
{
    return GetMutableDefault<T>();
}

template <typename T> class TWeakObjectPtr
{
public:
    TWeakObjectPtr() = default;
    TWeakObjectPtr(std::nullptr_t) {}
    TWeakObjectPtr(const T* Obj) : Serial(Obj ? Obj->GetSerialNumber() : 0) {}
    template <typename U> TWeakObjectPtr(const TWeakObjectPtr<U>& O) : Serial(O.GetSerial()) {}
    TWeakObjectPtr& operator=(const T* Obj)
    {
        Serial = Obj ? Obj->GetSerialNumber() : 0;
        return *this;
    }
    T* Get() const
    {
        UObject* O = FUObjectRegistry::Resolve(Serial);
        return O && !O->IsGarbage() ? static_cast<T*>(O) : nullptr;
    }
    bool IsValid() const { return Get() != nullptr; }
    bool IsStale() const { return Serial != 0 && Get() == nullptr; }
    void Reset() { Serial = 0; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return IsValid(); }
    uint64 GetSerial() const { return Serial; }
    bool operator==(const TWeakObjectPtr& O) const { return Serial == O.Serial; }
    bool operator!=(const TWeakObjectPtr& O) const { return Serial != O.Serial; }
    bool operator==(const T* Obj) const { return Serial == (Obj ? Obj->GetSerialNumber() : 0); }

private:
    uint64 Serial = 0;
};
template <typename T> uint32 GetTypeHash(const TWeakObjectPtr<T>& P)
{
    return GetTypeHash(P.GetSerial());
}

#include "UObject/PropertyText.h"
#include "UObject/GarbageCollection.h"
