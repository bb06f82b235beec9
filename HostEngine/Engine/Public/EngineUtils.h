#pragma once
// TActorIterator: the live actors of a world's level of class T (or a given subclass), in spawn order,
// skipping actors that are being destroyed or are garbage. Actors destroyed while iterating are skipped
// when reached; actors spawned while iterating are not visited.
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include <memory>

enum class EActorIteratorFlags
{
    AllActors = 0x0,
    OnlyActiveLevels = 0x1,
    SkipPendingKill = 0x2,
    OnlySelectedActors = 0x4,
};

template <typename T> class TActorIterator
{
public:
    explicit TActorIterator(const UWorld* InWorld, UClass* InClass = T::StaticClass(),
                            EActorIteratorFlags InFlags = static_cast<EActorIteratorFlags>(
                                static_cast<int>(EActorIteratorFlags::OnlyActiveLevels) |
                                static_cast<int>(EActorIteratorFlags::SkipPendingKill)))
        : Class(InClass ? InClass : T::StaticClass()), Flags(InFlags)
    {
        if (InWorld && InWorld->PersistentLevel)
            for (AActor* A : InWorld->PersistentLevel->Actors)
                Snapshot.Add(TWeakObjectPtr<AActor>(A));
        Advance();
    }

    explicit operator bool() const { return Current != nullptr; }
    T* operator*() const { return Current; }
    T* operator->() const { return Current; }
    TActorIterator& operator++()
    {
        Advance();
        return *this;
    }

private:
    void Advance()
    {
        Current = nullptr;
        const bool bSkipPendingKill =
            (static_cast<int>(Flags) & static_cast<int>(EActorIteratorFlags::SkipPendingKill)) != 0;
        while (Index < Snapshot.Num())
        {
            // Weak entries: an actor freed (or marked as garbage) during the loop simply drops out.
            AActor* A = Snapshot[Index++].Get();
            if (!A || !A->IsA(Class))
                continue;
            if (bSkipPendingKill && A->IsActorBeingDestroyed())
                continue;
            Current = static_cast<T*>(A);
            return;
        }
    }

    UClass* Class;
    EActorIteratorFlags Flags;
    TArray<TWeakObjectPtr<AActor>> Snapshot;
    int32 Index = 0;
    T* Current = nullptr;
};

using FActorIterator = TActorIterator<AActor>;

// Range form: for (AActor* A : TActorRange<AActor>(World)).
template <typename T> class TActorRange
{
public:
    explicit TActorRange(const UWorld* InWorld, UClass* InClass = T::StaticClass())
        : World(InWorld), Class(InClass)
    {
    }

    struct FIterator
    {
        TActorIterator<T>* It;
        T* operator*() const { return **It; }
        FIterator& operator++()
        {
            ++*It;
            return *this;
        }
        bool operator!=(const FIterator&) const { return It && static_cast<bool>(*It); }
    };
    FIterator begin()
    {
        Iterator = std::make_unique<TActorIterator<T>>(World, Class);
        return FIterator{Iterator.get()};
    }
    FIterator end() { return FIterator{nullptr}; }

private:
    const UWorld* World;
    UClass* Class;
    std::unique_ptr<TActorIterator<T>> Iterator;
};
