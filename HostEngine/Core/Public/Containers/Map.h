/*
 * Hash containers that keep their elements in a std::list, which gives insertion order and stable
 * addresses. An unordered_multimap indexes those elements, mapping each 32-bit GetTypeHash value
 * to list iterators. A lookup hashes the key, walks every entry with that hash and picks the one
 * that == matches. Adding or removing always updates both structures together, and copying
 * rebuilds the index because copied iterators would still point into the other container's list.
 * TSet uses the same scheme for single values.
 */
#pragma once
// Ordered hash map with the engine's interface. Keys hash and compare through GetTypeHash and ==, so
// FString keys ignore ASCII case. Iteration follows insertion order; element addresses stay valid until
// that element is removed.
#include "Containers/Array.h"
#include "Templates/TypeHash.h"
#include <list>
#include <unordered_map>

// The element type seen when iterating a TMap.
template <typename K, typename V> struct TPair
{
    K Key;
    V Value;
    TPair() = default;
    TPair(const K& InKey, const V& InValue) : Key(InKey), Value(InValue) {}
    TPair(K&& InKey, V&& InValue) : Key(std::move(InKey)), Value(std::move(InValue)) {}
};
template <typename K, typename V> using TTuple = TPair<K, V>;

template <typename K, typename V> class TMap
{
public:
    using ElementType = TPair<K, V>;
    using KeyType = K;
    using ValueType = V;

    TMap() = default;
    // The index is rebuilt through Emplace; a memberwise copy would leave Index iterators pointing
    // into O's list.
    TMap(const TMap& O) { CopyFrom(O); }
    // Moving a std::list transfers its nodes, so the moved Index iterators still refer to this
    // map's elements.
    TMap(TMap&& O) noexcept = default;
    TMap(std::initializer_list<TPair<K, V>> Init)
    {
        // A repeated key keeps one entry, whose key and value come from the later pair.
        for (const auto& P : Init)
            Add(P.Key, P.Value);
    }
    TMap& operator=(const TMap& O)
    {
        // Without this guard, Empty would clear O before it was copied.
        if (this != &O)
        {
            Empty();
            CopyFrom(O);
        }
        return *this;
    }
    TMap& operator=(TMap&& O) noexcept = default;

    int32 Num() const { return static_cast<int32>(Items.size()); }
    bool IsEmpty() const { return Items.empty(); }
    void Empty()
    {
        Index.clear();
        Items.clear();
    }
    void Reset() { Empty(); }

    V* Find(const K& Key)
    {
        auto It = Locate(Key);
        // Points into the list node, so it stays valid across later Adds and Removes of other
        // keys.
        return It == Items.end() ? nullptr : &It->Value;
    }
    // Find does not modify the map; the cast only lets it reuse the non-const Locate.
    const V* Find(const K& Key) const { return const_cast<TMap*>(this)->Find(Key); }
    V& FindChecked(const K& Key)
    {
        V* P = Find(Key);
        check(P);
        return *P;
    }
    const V& FindChecked(const K& Key) const
    {
        const V* P = Find(Key);
        check(P);
        return *P;
    }
    V FindRef(const K& Key) const
    {
        const V* P = Find(Key);
        // A missing key gives a default-constructed V, such as 0 for int, and inserts nothing.
        return P ? *P : V();
    }
    bool Contains(const K& Key) const { return Find(Key) != nullptr; }
    // A linear scan in insertion order that returns the first match by V's ==.
    const K* FindKey(const V& Value) const
    {
        for (const auto& P : Items)
            if (P.Value == Value)
                return &P.Key;
        return nullptr;
    }

    V& Add(const K& Key, const V& Value) { return Emplace(K(Key), V(Value)); }
    V& Add(const K& Key, V&& Value) { return Emplace(K(Key), std::move(Value)); }
    V& Add(const K& Key) { return Emplace(K(Key), V()); }
    V& Emplace(K&& Key, V&& Value)
    {
        auto It = Locate(Key);
        if (It != Items.end())
        {
            // The engine keeps the first key spelling's slot and replaces key and value.
            It->Key = std::move(Key);
            It->Value = std::move(Value);
            return It->Value;
        }
        // The hash is taken before Key is moved into the list.
        const uint32 Hash = GetTypeHash(Key);
        Items.emplace_back(std::move(Key), std::move(Value));
        auto Last = std::prev(Items.end());
        // A multimap because distinct keys may share a hash; Locate tells them apart with ==.
        Index.emplace(Hash, Last);
        return Last->Value;
    }
    V& FindOrAdd(const K& Key)
    {
        V* P = Find(Key);
        // When the key is absent, inserts a default V and returns it.
        return P ? *P : Add(Key);
    }
    // Unlike std::map, this never inserts; a missing key fails the check.
    V& operator[](const K& Key) { return FindChecked(Key); }
    const V& operator[](const K& Key) const { return FindChecked(Key); }

    // Returns 0 or 1, because Emplace keeps keys unique. Erasing a list node leaves every other
    // element's address intact.
    int32 Remove(const K& Key)
    {
        const uint32 Hash = GetTypeHash(Key);
        auto Range = Index.equal_range(Hash);
        for (auto It = Range.first; It != Range.second; ++It)
        {
            if (It->second->Key == Key)
            {
                // The node is erased first; It stays usable until its own erase on the next line.
                Items.erase(It->second);
                Index.erase(It);
                return 1;
            }
        }
        return 0;
    }
    bool RemoveAndCopyValue(const K& Key, V& OutValue)
    {
        V* P = Find(Key);
        if (!P)
            return false;
        // The value is copied out before Remove destroys it.
        OutValue = *P;
        Remove(Key);
        return true;
    }

    int32 GetKeys(TArray<K>& OutKeys) const
    {
        // Any previous contents of OutKeys are dropped.
        OutKeys.Reset();
        for (const auto& P : Items)
            OutKeys.Add(P.Key);
        return OutKeys.Num();
    }
    TArray<V> GenerateValueArray() const
    {
        TArray<V> Out;
        for (const auto& P : Items)
            Out.Add(P.Value);
        return Out;
    }
    TArray<K> GenerateKeyArray() const
    {
        TArray<K> Out;
        GetKeys(Out);
        return Out;
    }

    // Iteration yields TPair in insertion order. Removing the element the loop is on invalidates
    // its iterator.
    auto begin() { return Items.begin(); }
    auto end() { return Items.end(); }
    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }

private:
    using ListType = std::list<TPair<K, V>>;
    typename ListType::iterator Locate(const K& Key)
    {
        auto Range = Index.equal_range(GetTypeHash(Key));
        for (auto It = Range.first; It != Range.second; ++It)
            if (It->second->Key == Key)
                return It->second;
        return Items.end();
    }
    void CopyFrom(const TMap& O)
    {
        for (const auto& P : O.Items)
            Emplace(K(P.Key), V(P.Value));
    }
    ListType Items;
    std::unordered_multimap<uint32, typename ListType::iterator> Index;
};

template <typename T> class TSet
{
public:
    TSet() = default;
    // *this starts empty, so the Empty inside operator= does nothing here.
    TSet(const TSet& O) { *this = O; }
    TSet(TSet&&) noexcept = default;
    TSet& operator=(const TSet& O)
    {
        if (this != &O)
        {
            Empty();
            for (const T& E : O)
                Add(E);
        }
        return *this;
    }
    TSet& operator=(TSet&&) noexcept = default;

    int32 Num() const { return static_cast<int32>(Items.size()); }
    bool IsEmpty() const { return Items.empty(); }
    void Empty()
    {
        Index.clear();
        Items.clear();
    }
    void Reset() { Empty(); }
    // Works with any U that GetTypeHash accepts and that compares with T; equal values must hash
    // alike.
    template <typename U> bool Contains(const U& E) const { return LocateConst(E) != Items.end(); }
    template <typename U> const T* Find(const U& E) const
    {
        auto It = LocateConst(E);
        return It == Items.end() ? nullptr : &*It;
    }
    // A duplicate leaves the stored copy in place, unlike TMap::Emplace, which replaces the key.
    void Add(const T& E, bool* bAlreadyInSet = nullptr)
    {
        const bool bFound = Contains(E);
        if (bAlreadyInSet)
            *bAlreadyInSet = bFound;
        if (bFound)
            return;
        Items.push_back(E);
        Index.emplace(GetTypeHash(E), std::prev(Items.end()));
    }
    template <typename U> int32 Remove(const U& E)
    {
        auto Range = Index.equal_range(GetTypeHash(E));
        for (auto It = Range.first; It != Range.second; ++It)
        {
            if (*It->second == E)
            {
                Items.erase(It->second);
                Index.erase(It);
                return 1;
            }
        }
        return 0;
    }
    TArray<T> Array() const
    {
        TArray<T> Out;
        for (const T& E : Items)
            Out.Add(E);
        return Out;
    }
    // Only const iteration is offered: an element changed in place would keep its old hash entry
    // and could no longer be found.
    auto begin() const { return Items.begin(); }
    auto end() const { return Items.end(); }

private:
    using ListType = std::list<T>;
    template <typename U> typename ListType::const_iterator LocateConst(const U& E) const
    {
        auto Range = Index.equal_range(GetTypeHash(E));
        for (auto It = Range.first; It != Range.second; ++It)
            if (*It->second == E)
                return It->second;
        return Items.end();
    }
    ListType Items;
    std::unordered_multimap<uint32, typename ListType::iterator> Index;
};
