#pragma once
// Reference reporting for the garbage collector: FReferenceCollector (handed to AddReferencedObjects),
// FGCObject (non-object holders of object references) and the walk over reflected properties.
#include "UObject/Object.h"
#include "UObject/ObjectPtr.h"
#include <type_traits>

namespace HostEngine
{
template <typename T, typename = void> struct TIsCompleteType : std::false_type
{
};
template <typename T> struct TIsCompleteType<T, std::void_t<decltype(sizeof(T))>> : std::true_type
{
};
// Address of the object a pointer refers to, as the collector knows it; null when the pointee is not an
// object. A pointer to a type that is only declared here is passed on by address: the collector accepts
// it only if a live object sits there.
template <typename T> const void* ObjectAddressOf(T* Ptr)
{
    using Pointee = std::remove_cv_t<T>;
    if (!Ptr)
        return nullptr;
    if constexpr (!std::is_class_v<Pointee>)
        return nullptr;
    else if constexpr (!TIsCompleteType<Pointee>::value)
        return static_cast<const void*>(Ptr);
    else if constexpr (std::is_base_of_v<UObject, Pointee>)
        return static_cast<const void*>(static_cast<const UObject*>(Ptr));
    else
        return nullptr;
}
} // namespace HostEngine

class FReferenceCollector
{
public:
    virtual ~FReferenceCollector() = default;

    // A pointer member: the collector may null it when the object it refers to is freed.
    template <typename T> void AddReferencedObject(T*& Slot)
    {
        if (HandleReference(HostEngine::ObjectAddressOf(Slot)))
            Slot = nullptr;
    }
    // A pointer value (nothing to null).
    template <typename T> void AddReferencedObject(T* const& Object)
    {
        HandleReference(HostEngine::ObjectAddressOf(Object));
    }
    template <typename T> void AddReferencedObject(TObjectPtr<T>& Slot)
    {
        AddReferencedObject(Slot.GetSlot());
    }
    template <typename T> void AddReferencedObject(const TObjectPtr<T>& Object)
    {
        AddReferencedObject(Object.Get());
    }
    template <typename T> void AddReferencedObjects(TArray<T*>& Slots)
    {
        for (T*& Slot : Slots)
            AddReferencedObject(Slot);
    }
    template <typename T> void AddReferencedObjects(const TArray<T*>& Objects)
    {
        for (T* const& Object : Objects)
            AddReferencedObject(Object);
    }
    template <typename T> void AddReferencedObjects(TArray<TObjectPtr<T>>& Slots)
    {
        for (TObjectPtr<T>& Slot : Slots)
            AddReferencedObject(Slot);
    }
    template <typename T> void AddReferencedObjects(const TSet<T*>& Objects)
    {
        for (T* const& Object : Objects)
            AddReferencedObject(Object);
    }

protected:
    // Address of a referenced object (null for none). Returns true when the reference must be cleared.
    virtual bool HandleReference(const void* ObjectAddress) = 0;
};

// A non-object that keeps objects alive: registered while it exists, asked for its references at every
// collection.
class FGCObject
{
public:
    FGCObject();
    FGCObject(const FGCObject&);
    FGCObject& operator=(const FGCObject&) { return *this; }
    virtual ~FGCObject();
    virtual void AddReferencedObjects(FReferenceCollector& Collector) = 0;
    virtual FString GetReferencerName() const { return TEXT("FGCObject"); }
};

namespace HostEngine
{
template <typename F> void AddFieldReferences(FReferenceCollector& Collector, const F& Field);

template <typename T> struct TFieldReferences
{
    static void Add(FReferenceCollector& Collector, const T& Field)
    {
        if constexpr (std::is_pointer_v<T>)
        {
            // Reflected members are reached through a non-const object, so the slot may be written.
            Collector.AddReferencedObject(const_cast<T&>(Field));
        }
        else if constexpr (THasVisitProperties<T>::value && !std::is_base_of_v<UObject, T>)
        {
            T::VisitProperties(const_cast<T&>(Field), [&](const TCHAR*, const auto& Inner, uint64)
                               { AddFieldReferences(Collector, Inner); });
        }
    }
};
template <typename T> struct TFieldReferences<TObjectPtr<T>>
{
    static void Add(FReferenceCollector& Collector, const TObjectPtr<T>& Field)
    {
        Collector.AddReferencedObject(const_cast<TObjectPtr<T>&>(Field));
    }
};
template <typename T> struct TFieldReferences<TWeakObjectPtr<T>>
{
    static void Add(FReferenceCollector&, const TWeakObjectPtr<T>&) {}
};
template <typename E> struct TFieldReferences<TArray<E>>
{
    static void Add(FReferenceCollector& Collector, const TArray<E>& Field)
    {
        for (const E& Item : Field)
            AddFieldReferences(Collector, Item);
    }
};
template <typename K, typename V> struct TFieldReferences<TMap<K, V>>
{
    static void Add(FReferenceCollector& Collector, const TMap<K, V>& Field)
    {
        // Keys are not nulled in place (that would break the map's hashing); values are.
        for (const auto& Pair : Field)
        {
            if constexpr (std::is_pointer_v<K>)
                Collector.AddReferencedObject(static_cast<K const&>(Pair.Key));
            else
                AddFieldReferences(Collector, Pair.Key);
            AddFieldReferences(Collector, Pair.Value);
        }
    }
};
template <typename E> struct TFieldReferences<TSet<E>>
{
    static void Add(FReferenceCollector& Collector, const TSet<E>& Field)
    {
        for (const E& Item : Field)
        {
            if constexpr (std::is_pointer_v<E>)
                Collector.AddReferencedObject(static_cast<E const&>(Item));
            else
                AddFieldReferences(Collector, Item);
        }
    }
};

template <typename F> void AddFieldReferences(FReferenceCollector& Collector, const F& Field)
{
    TFieldReferences<F>::Add(Collector, Field);
}

template <typename T> void CollectPropertyReferences(T& Self, FReferenceCollector& Collector)
{
    T::VisitProperties(Self, [&](const TCHAR*, const auto& Field, uint64)
                       { AddFieldReferences(Collector, Field); });
}
} // namespace HostEngine

namespace HostEngine
{
template <typename T> void CopyPropertyValues(T& Self, const T& Source)
{
    // Both objects are of class T, so their properties come in the same order with the same types.
    TArray<const void*> Fields;
    T::VisitProperties(const_cast<T&>(Source),
                       [&](const TCHAR*, const auto& Field, uint64) { Fields.Add(&Field); });
    int32 Index = 0;
    T::VisitProperties(Self,
                       [&](const TCHAR*, const auto& Field, uint64)
                       {
                           using FieldType = std::remove_cv_t<std::remove_reference_t<decltype(Field)>>;
                           if constexpr (!std::is_pointer_v<FieldType> &&
                                         std::is_copy_assignable_v<FieldType>)
                               const_cast<FieldType&>(Field) = *static_cast<const FieldType*>(Fields[Index]);
                           ++Index;
                       });
}
} // namespace HostEngine
