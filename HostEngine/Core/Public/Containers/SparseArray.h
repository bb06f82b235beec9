#pragma once
// Array with holes: elements keep their index for as long as they live; a removed element leaves a free
// slot that the next Add reuses (the most recently freed first). GetMaxIndex() is the size of the index
// range (live and free slots), Num() the number of live elements.
#include "Containers/Array.h"
#include <optional>

template <typename T> class TSparseArray
{
public:
    int32 Num() const { return NumLive; }
    int32 GetMaxIndex() const { return Slots.Num(); }
    bool IsEmpty() const { return NumLive == 0; }
    bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Slots.Num(); }
    bool IsAllocated(int32 Index) const { return IsValidIndex(Index) && Slots[Index].has_value(); }

    // Index of the new element.
    int32 Add(const T& Item)
    {
        int32 Index;
        if (!FreeList.IsEmpty())
        {
            Index = FreeList.Pop();
            Slots[Index] = Item;
        }
        else
        {
            Index = Slots.Add(std::optional<T>(Item));
        }
        ++NumLive;
        return Index;
    }
    // Claims a given index (growing the range with free slots); false when it is already allocated.
    bool Insert(int32 Index, const T& Item)
    {
        check(Index >= 0);
        if (IsAllocated(Index))
            return false;
        while (Slots.Num() <= Index)
        {
            FreeList.Add(Slots.Num());
            Slots.Add(std::optional<T>());
        }
        FreeList.Remove(Index);
        Slots[Index] = Item;
        ++NumLive;
        return true;
    }
    void RemoveAt(int32 Index)
    {
        check(IsAllocated(Index));
        Slots[Index].reset();
        FreeList.Add(Index);
        --NumLive;
    }
    // Appends a free slot that Add never hands out (a reserved index).
    int32 AddReservedHole() { return Slots.Add(std::optional<T>()); }
    void Empty()
    {
        Slots.Empty();
        FreeList.Empty();
        NumLive = 0;
    }

    T& operator[](int32 Index)
    {
        check(IsAllocated(Index));
        return *Slots[Index];
    }
    const T& operator[](int32 Index) const
    {
        check(IsAllocated(Index));
        return *Slots[Index];
    }

    // Iteration over the live elements in index order: for (auto It = A.CreateConstIterator(); It; ++It).
    class FConstIterator
    {
    public:
        FConstIterator(const TSparseArray& InArray, int32 InIndex) : Array(InArray), Index(InIndex)
        {
            Skip();
        }
        explicit operator bool() const { return Index < Array.GetMaxIndex(); }
        FConstIterator& operator++()
        {
            ++Index;
            Skip();
            return *this;
        }
        int32 GetIndex() const { return Index; }
        const T& operator*() const { return Array[Index]; }
        const T* operator->() const { return &Array[Index]; }
        bool operator!=(const FConstIterator& O) const { return Index != O.Index; }

    private:
        void Skip()
        {
            while (Index < Array.GetMaxIndex() && !Array.IsAllocated(Index))
                ++Index;
        }
        const TSparseArray& Array;
        int32 Index;
    };
    FConstIterator CreateConstIterator() const { return FConstIterator(*this, 0); }
    FConstIterator begin() const { return FConstIterator(*this, 0); }
    FConstIterator end() const { return FConstIterator(*this, GetMaxIndex()); }

private:
    TArray<std::optional<T>> Slots;
    TArray<int32> FreeList;
    int32 NumLive = 0;
};
