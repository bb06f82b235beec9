/*
 * Members forward to the single std::vector member Data, and int32 counts and indices are cast to
 * size_t at the vector boundary. operator[] goes through check(), and so do Last, Top and Pop,
 * which are built on it; RemoveAt checks its range. Insert, GetData and the iterators have no
 * checks. Searches compare with operator== in index order and give INDEX_NONE when nothing
 * matches.
 */
#pragma once
// Dynamic array with the engine's interface over std::vector. Indices are int32, as in the engine.
#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

template <typename T> class TArray
{
public:
    using ElementType = T;

    TArray() = default;
    TArray(std::initializer_list<T> Init) : Data(Init) {}
    // Ptr must point at Count readable elements, which are copied in.
    TArray(const T* Ptr, int32 Count) : Data(Ptr, Ptr + Count) {}
    template <typename It> TArray(It First, It Last) : Data(First, Last) {}

    int32 Num() const { return static_cast<int32>(Data.size()); }
    bool IsEmpty() const { return Data.empty(); }
    bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Num(); }
    T* GetData() { return Data.data(); }
    const T* GetData() const { return Data.data(); }
    // Max reports the vector's capacity, the count that fits before the next reallocation.
    int32 Max() const { return static_cast<int32>(Data.capacity()); }
    SIZE_T GetAllocatedSize() const { return Data.capacity() * sizeof(T); }
    static constexpr SIZE_T GetTypeSize() { return sizeof(T); }

    T& operator[](int32 Index)
    {
        check(IsValidIndex(Index));
        return Data[static_cast<size_t>(Index)];
    }
    const T& operator[](int32 Index) const
    {
        check(IsValidIndex(Index));
        return Data[static_cast<size_t>(Index)];
    }
    // Last(0) is the final element and Last(1) the one before it. On an empty array the index is
    // -1 and the check fires.
    T& Last(int32 IndexFromEnd = 0) { return (*this)[Num() - 1 - IndexFromEnd]; }
    const T& Last(int32 IndexFromEnd = 0) const { return (*this)[Num() - 1 - IndexFromEnd]; }
    T& Top() { return Last(); }

    // Returns the new element's index. Growth may reallocate, which invalidates earlier references
    // and GetData pointers.
    int32 Add(const T& Item)
    {
        Data.push_back(Item);
        return Num() - 1;
    }
    int32 Add(T&& Item)
    {
        Data.push_back(std::move(Item));
        return Num() - 1;
    }
    template <typename... Args> int32 Emplace(Args&&... A)
    {
        Data.emplace_back(std::forward<Args>(A)...);
        return Num() - 1;
    }
    template <typename... Args> T& Emplace_GetRef(Args&&... A)
    {
        return Data.emplace_back(std::forward<Args>(A)...);
    }
    // The returned reference stays valid only until the array next grows.
    T& Add_GetRef(const T& Item) { return Data.emplace_back(Item); }
    // Uses a linear search, and an equal element already present is not added again; its index is
    // returned instead.
    int32 AddUnique(const T& Item)
    {
        const int32 Found = Find(Item);
        return Found != INDEX_NONE ? Found : Add(Item);
    }
    // New elements are value-initialized by resize, and the index of the first one is returned:
    // with Num 3 and Count 2 it returns 3 and leaves Num at 5.
    int32 AddDefaulted(int32 Count = 1)
    {
        const int32 First = Num();
        Data.resize(Data.size() + static_cast<size_t>(Count));
        return First;
    }
    // AddZeroed and AddUninitialized both value-initialize, exactly like AddDefaulted.
    int32 AddZeroed(int32 Count = 1) { return AddDefaulted(Count); }
    int32 AddUninitialized(int32 Count = 1) { return AddDefaulted(Count); }
    // Index must be in [0, Num()], and nothing checks it here.
    void Insert(const T& Item, int32 Index) { Data.insert(Data.begin() + Index, Item); }
    void Append(const TArray& Other) { Data.insert(Data.end(), Other.Data.begin(), Other.Data.end()); }
    // Elements are moved, and Other is left empty.
    void Append(TArray&& Other)
    {
        Data.insert(Data.end(), std::make_move_iterator(Other.Data.begin()),
                    std::make_move_iterator(Other.Data.end()));
        Other.Data.clear();
    }
    void Append(const T* Ptr, int32 Count) { Data.insert(Data.end(), Ptr, Ptr + Count); }
    TArray& operator+=(const TArray& Other)
    {
        Append(Other);
        return *this;
    }

    // These members treat a negative count as 0.
    void Reserve(int32 Count) { Data.reserve(static_cast<size_t>(std::max(Count, 0))); }
    void SetNum(int32 Count) { Data.resize(static_cast<size_t>(std::max(Count, 0))); }
    void SetNumZeroed(int32 Count) { SetNum(Count); }
    void SetNumUninitialized(int32 Count) { SetNum(Count); }
    void Init(const T& Value, int32 Count) { Data.assign(static_cast<size_t>(std::max(Count, 0)), Value); }
    // Empty gives the storage back (Reset keeps it), as callers releasing big meshes rely on.
    void Empty(int32 Slack = 0)
    {
        // Swapping with a fresh vector frees the buffer, which clear alone would keep.
        std::vector<T>().swap(Data);
        if (Slack > 0)
            Data.reserve(static_cast<size_t>(Slack));
    }
    void Reset() { Data.clear(); }
    void Shrink() { Data.shrink_to_fit(); }

    // Erases Count elements and shifts later ones down, keeping their order.
    void RemoveAt(int32 Index, int32 Count = 1)
    {
        check(Index >= 0 && Count >= 0 && Index + Count <= Num());
        Data.erase(Data.begin() + Index, Data.begin() + Index + Count);
    }
    // Also keeps order, because it erases in place rather than moving the last element into the
    // gap.
    void RemoveAtSwap(int32 Index) { RemoveAt(Index); }
    // Popping an empty array trips the check inside Last.
    T Pop()
    {
        T Out = std::move(Last());
        Data.pop_back();
        return Out;
    }
    // Removes every equal element and returns how many were removed.
    int32 Remove(const T& Item)
    {
        const auto Before = Data.size();
        Data.erase(std::remove(Data.begin(), Data.end(), Item), Data.end());
        return static_cast<int32>(Before - Data.size());
    }
    template <typename Pred> int32 RemoveAll(Pred P)
    {
        const auto Before = Data.size();
        Data.erase(std::remove_if(Data.begin(), Data.end(), P), Data.end());
        return static_cast<int32>(Before - Data.size());
    }
    // Removes only the first equal element and returns 0 or 1.
    int32 RemoveSingle(const T& Item)
    {
        const int32 Index = Find(Item);
        if (Index == INDEX_NONE)
            return 0;
        RemoveAt(Index);
        return 1;
    }

    int32 Find(const T& Item) const
    {
        for (int32 I = 0; I < Num(); ++I)
            if (Data[static_cast<size_t>(I)] == Item)
                return I;
        return INDEX_NONE;
    }
    bool Find(const T& Item, int32& OutIndex) const
    {
        OutIndex = Find(Item);
        return OutIndex != INDEX_NONE;
    }
    int32 FindLast(const T& Item) const
    {
        for (int32 I = Num() - 1; I >= 0; --I)
            if (Data[static_cast<size_t>(I)] == Item)
                return I;
        return INDEX_NONE;
    }
    template <typename Pred> int32 IndexOfByPredicate(Pred P) const
    {
        for (int32 I = 0; I < Num(); ++I)
            if (P(Data[static_cast<size_t>(I)]))
                return I;
        return INDEX_NONE;
    }
    template <typename Pred> const T* FindByPredicate(Pred P) const
    {
        const int32 I = IndexOfByPredicate(P);
        return I == INDEX_NONE ? nullptr : &Data[static_cast<size_t>(I)];
    }
    template <typename Pred> T* FindByPredicate(Pred P)
    {
        const int32 I = IndexOfByPredicate(P);
        return I == INDEX_NONE ? nullptr : &Data[static_cast<size_t>(I)];
    }
    // Compares each T with a U through ==, so a value of another comparable type can be looked up.
    template <typename U> bool Contains(const U& Item) const
    {
        for (const T& E : Data)
            if (E == Item)
                return true;
        return false;
    }
    template <typename Pred> bool ContainsByPredicate(Pred P) const
    {
        return IndexOfByPredicate(P) != INDEX_NONE;
    }

    // std::sort does not keep the order of equal elements; StableSort does.
    void Sort() { std::sort(Data.begin(), Data.end()); }
    template <typename Pred> void Sort(Pred P) { std::sort(Data.begin(), Data.end(), P); }
    template <typename Pred> void StableSort(Pred P) { std::stable_sort(Data.begin(), Data.end(), P); }

    // Compares element by element; capacity plays no part.
    bool operator==(const TArray& Other) const { return Data == Other.Data; }
    bool operator!=(const TArray& Other) const { return !(*this == Other); }

    auto begin() { return Data.begin(); }
    auto end() { return Data.end(); }
    auto begin() const { return Data.begin(); }
    auto end() const { return Data.end(); }

    // Gives direct access to the vector, so changes made through it skip the int32 index checks.
    std::vector<T>& GetStdVector() { return Data; }
    const std::vector<T>& GetStdVector() const { return Data; }

private:
    std::vector<T> Data;
};
