/*
 * Maps hit proxy ids to live proxies: each HHitProxy takes a slot in one process-wide sparse table
 * when constructed and frees it when destroyed, and lookups by id go through the same lock.
 * FReadScope holds that lock for its whole lifetime so the raw proxy array can be read directly.
 */
#include "HitProxies.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "Components/PrimitiveComponent.h"
#include "GameFramework/Actor.h"

FHitProxyTable& FHitProxyTable::Get()
{
    // Never destroyed: proxies held by statics may be released after exit handlers ran.
    static FHitProxyTable* Table = new FHitProxyTable();
    return *Table;
}

FHitProxyTable::FHitProxyTable()
{
    // A slot is reserved before any proxy can be added.
    Proxies.AddReservedHole();
}

int32 FHitProxyTable::Allocate(HHitProxy* Proxy)
{
    FScopeLock L(&Lock);
    return Proxies.Add(Proxy);
}

void FHitProxyTable::Free(int32 Index)
{
    FScopeLock L(&Lock);
    // Freeing an index that is not allocated is ignored.
    if (Proxies.IsAllocated(Index))
        Proxies.RemoveAt(Index);
}

HHitProxy* FHitProxyTable::FindById(FHitProxyId Id) const
{
    FScopeLock L(&Lock);
    // Ids whose slot is free yield null.
    return Proxies.IsAllocated(Id.Index) ? Proxies[Id.Index] : nullptr;
}

int32 FHitProxyTable::Num() const
{
    FScopeLock L(&Lock);
    return Proxies.Num();
}

int32 FHitProxyTable::GetMaxIndex() const
{
    FScopeLock L(&Lock);
    return Proxies.GetMaxIndex();
}

FHitProxyTable::FReadScope::FReadScope()
{
    // The lock stays held until the scope is destroyed; the reference from GetProxies is meant
    // only for use inside that scope.
    FHitProxyTable::Get().Lock.Lock();
}
FHitProxyTable::FReadScope::~FReadScope()
{
    FHitProxyTable::Get().Lock.Unlock();
}
const TSparseArray<HHitProxy*>& FHitProxyTable::FReadScope::GetProxies() const
{
    return FHitProxyTable::Get().Proxies;
}

HHitProxy::HHitProxy(EHitProxyPriority InPriority) : Priority(InPriority)
{
    Id = FHitProxyId(FHitProxyTable::Get().Allocate(this));
}

HHitProxy::~HHitProxy()
{
    FHitProxyTable::Get().Free(Id.Index);
}

const HHitProxyType* HHitProxy::StaticGetType()
{
    // The base type has no parent type.
    static const HHitProxyType Type{TEXT("HHitProxy"), nullptr};
    return &Type;
}

HActor::HActor(AActor* InActor, const UPrimitiveComponent* InPrimComponent, EHitProxyPriority InPriority)
    : HHitProxy(InPriority), Actor(InActor), PrimComponent(InPrimComponent)
{
}

HInstancedStaticMeshInstance::HInstancedStaticMeshInstance(UInstancedStaticMeshComponent* InComponent,
                                                           int32 InInstanceIndex)
    : HHitProxy(HPP_World), Component(InComponent), InstanceIndex(InInstanceIndex)
{
}
