#pragma once
// Hit proxies: the objects a pixel of a hit-proxy picture belongs to. Each live proxy has an index in the
// engine's table of all hit proxies; views that draw hit proxies write the index as an 8-bit colour
// (index = B + 256 * G + 65536 * R). Index 0 is never handed out, so black means "no object".
//
// Proxies are reference counted (TRefCountPtr<HHitProxy>); a proxy takes its index when made and frees it
// when the last reference goes. Primitive components make theirs when registered with a scene and drop them
// when unregistered, so an object keeps its index for as long as it stays registered. Proxies are made,
// released and read on the game thread; the table's lock only keeps its bookkeeping whole.
#include "Containers/SparseArray.h"
#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "Templates/RefCounting.h"
#include "UObject/Object.h"

class AActor;
class UPrimitiveComponent;
class UInstancedStaticMeshComponent;

enum EHitProxyPriority
{
    HPP_World = 0,
    HPP_Wireframe = 1,
    HPP_Foreground = 2,
    HPP_UI = 3,
};

struct FHitProxyId
{
    int32 Index = INDEX_NONE;

    FHitProxyId() = default;
    explicit FHitProxyId(int32 InIndex) : Index(InIndex) {}
    // Decodes a hit-proxy colour (alpha ignored).
    explicit FHitProxyId(FColor Color) : Index(int32(Color.B) + 256 * int32(Color.G) + 65536 * int32(Color.R))
    {
    }

    // The colour a view writes for this proxy; black for an unset id.
    FColor GetColor() const
    {
        if (Index <= 0)
            return FColor(0, 0, 0, 0);
        return FColor(uint8((Index >> 16) & 0xFF), uint8((Index >> 8) & 0xFF), uint8(Index & 0xFF), 255);
    }
    bool IsValid() const { return Index > 0; }
    bool operator==(const FHitProxyId& O) const { return Index == O.Index; }
    bool operator!=(const FHitProxyId& O) const { return Index != O.Index; }
};

// Kind of a proxy, with its parent kind: Proxy->IsA(HActor::StaticGetType()).
struct HHitProxyType
{
    const TCHAR* Name;
    const HHitProxyType* Parent;
    bool IsA(const HHitProxyType* Other) const
    {
        for (const HHitProxyType* T = this; T; T = T->Parent)
            if (T == Other)
                return true;
        return false;
    }
};

#define DECLARE_HIT_PROXY(TClass, TParent)                                                                   \
public:                                                                                                      \
    static const HHitProxyType* StaticGetType()                                                              \
    {                                                                                                        \
        static const HHitProxyType Type{TEXT(#TClass), TParent::StaticGetType()};                            \
        return &Type;                                                                                        \
    }                                                                                                        \
    const HHitProxyType* GetType() const override                                                            \
    {                                                                                                        \
        return StaticGetType();                                                                              \
    }

struct HHitProxy : public FRefCountedObject
{
    explicit HHitProxy(EHitProxyPriority InPriority = HPP_World);
    ~HHitProxy() override;

    static const HHitProxyType* StaticGetType();
    virtual const HHitProxyType* GetType() const { return StaticGetType(); }
    bool IsA(const HHitProxyType* Type) const { return GetType()->IsA(Type); }

    FHitProxyId Id;
    EHitProxyPriority Priority;
};

// A primitive component of an actor. The pointers are weak: a proxy that outlives its objects reads null.
struct HActor : public HHitProxy
{
    DECLARE_HIT_PROXY(HActor, HHitProxy)

    HActor(AActor* InActor, const UPrimitiveComponent* InPrimComponent,
           EHitProxyPriority InPriority = HPP_World);

    TWeakObjectPtr<AActor> Actor;
    TWeakObjectPtr<UPrimitiveComponent> PrimComponent;
    int32 SectionIndex = INDEX_NONE;
    int32 MaterialIndex = INDEX_NONE;
};

// One instance of an instanced component.
struct HInstancedStaticMeshInstance : public HHitProxy
{
    DECLARE_HIT_PROXY(HInstancedStaticMeshInstance, HHitProxy)

    HInstancedStaticMeshInstance(UInstancedStaticMeshComponent* InComponent, int32 InInstanceIndex);

    TWeakObjectPtr<UInstancedStaticMeshComponent> Component;
    int32 InstanceIndex;
};

// The engine's table of all live hit proxies, indexed by hit-proxy index. Slot 0 is a reserved hole. Read it
// through FHitProxyTable::FReadScope, which holds the table's lock (proxies made or freed on other threads
// wait meanwhile):
//   FHitProxyTable::FReadScope Table;
//   for (auto It = Table.GetProxies().CreateConstIterator(); It; ++It) { It.GetIndex(); *It; }
class FHitProxyTable
{
public:
    static FHitProxyTable& Get();

    class FReadScope
    {
    public:
        FReadScope();
        ~FReadScope();
        FReadScope(const FReadScope&) = delete;
        FReadScope& operator=(const FReadScope&) = delete;
        const TSparseArray<HHitProxy*>& GetProxies() const;
    };

    // The live proxy of an id; null when the index is free or out of range.
    HHitProxy* FindById(FHitProxyId Id) const;
    // Live proxies and the size of the index range (live and free slots, the reserved one included).
    int32 Num() const;
    int32 GetMaxIndex() const;

private:
    friend struct HHitProxy;
    FHitProxyTable();
    int32 Allocate(HHitProxy* Proxy);
    void Free(int32 Index);

    mutable FCriticalSection Lock;
    TSparseArray<HHitProxy*> Proxies;
};

inline HHitProxy* GetHitProxyById(FHitProxyId Id)
{
    return FHitProxyTable::Get().FindById(Id);
}
