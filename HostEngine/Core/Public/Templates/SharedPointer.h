/*
 * Wrappers that each hold one std::shared_ptr or std::weak_ptr and reach it through GetStd when
 * converting, casting or comparing. The mode parameter only tells types apart; every wrapper
 * behaves the same whatever mode it names. TSharedRef checks for null when built, TSharedPtr
 * checks only when dereferenced, and TWeakPtr hands out an owning TSharedPtr through Pin.
 */
#pragma once
// Shared, weak and non-null shared references over std::shared_ptr (reference counts are atomic, so the
// thread-safe mode of the engine is the only mode here).
#include "HAL/Platform.h"
#include "Misc/AssertionMacros.h"
#include "Templates/TypeHash.h"
#include <memory>
#include <utility>

namespace ESPMode
{
enum class Type
{
    NotThreadSafe,
    ThreadSafe
};
constexpr Type ThreadSafe = Type::ThreadSafe;
constexpr Type NotThreadSafe = Type::NotThreadSafe;
} // namespace ESPMode

template <typename T, ESPMode::Type M = ESPMode::ThreadSafe> class TSharedRef;
template <typename T, ESPMode::Type M = ESPMode::ThreadSafe> class TWeakPtr;

template <typename T, ESPMode::Type M = ESPMode::ThreadSafe> class TSharedPtr
{
public:
    TSharedPtr() = default;
    TSharedPtr(std::nullptr_t) {}
    explicit TSharedPtr(std::shared_ptr<T> In) : P(std::move(In)) {}
    // Accepts any U whose std::shared_ptr converts to one of T, and drops the source's mode.
    template <typename U, ESPMode::Type M2> TSharedPtr(const TSharedPtr<U, M2>& O) : P(O.GetStd()) {}
    template <typename U, ESPMode::Type M2> TSharedPtr(const TSharedRef<U, M2>& O) : P(O.GetStd()) {}

    T* Get() const { return P.get(); }
    bool IsValid() const { return P != nullptr; }
    explicit operator bool() const { return IsValid(); }
    T* operator->() const
    {
        check(P);
        return P.get();
    }
    T& operator*() const
    {
        check(P);
        return *P;
    }
    void Reset() { P.reset(); }
    // std::shared_ptr::use_count counts every owner, including plain std::shared_ptr copies made
    // through GetStd; an empty pointer gives 0.
    int32 GetSharedReferenceCount() const { return static_cast<int32>(P.use_count()); }
    // An empty pointer is not unique, since its count is 0.
    bool IsUnique() const { return P.use_count() == 1; }
    // Fails the check in the TSharedRef constructor when this pointer is empty.
    TSharedRef<T, M> ToSharedRef() const;
    const std::shared_ptr<T>& GetStd() const { return P; }
    // Compares the stored addresses, so two pointers are equal only when they hold the same object
    // or are both empty.
    template <typename U> bool operator==(const TSharedPtr<U, M>& O) const { return P == O.GetStd(); }
    bool operator==(std::nullptr_t) const { return P == nullptr; }
    bool operator!=(std::nullptr_t) const { return P != nullptr; }

private:
    std::shared_ptr<T> P;
};

template <typename T, ESPMode::Type M> class TSharedRef
{
public:
    // The only place a reference's pointer is checked; the accessors below dereference without
    // testing.
    explicit TSharedRef(std::shared_ptr<T> In) : P(std::move(In)) { check(P); }
    template <typename U, ESPMode::Type M2> TSharedRef(const TSharedRef<U, M2>& O) : P(O.GetStd()) {}
    T* operator->() const { return P.get(); }
    T& operator*() const { return *P; }
    T& Get() const { return *P; }
    // Returns true without looking at the pointer.
    bool IsValid() const { return true; }
    TSharedPtr<T, M> ToSharedPtr() const { return TSharedPtr<T, M>(P); }
    TWeakPtr<T, M> ToWeakPtr() const;
    const std::shared_ptr<T>& GetStd() const { return P; }
    int32 GetSharedReferenceCount() const { return static_cast<int32>(P.use_count()); }
    template <typename U> bool operator==(const TSharedRef<U, M>& O) const { return P == O.GetStd(); }

private:
    std::shared_ptr<T> P;
};

template <typename T, ESPMode::Type M> class TWeakPtr
{
public:
    TWeakPtr() = default;
    TWeakPtr(std::nullptr_t) {}
    template <typename U, ESPMode::Type M2> TWeakPtr(const TSharedPtr<U, M2>& O) : P(O.GetStd()) {}
    template <typename U, ESPMode::Type M2> TWeakPtr(const TSharedRef<U, M2>& O) : P(O.GetStd()) {}
    // Locks the weak pointer; once the last owner is gone the result is empty.
    TSharedPtr<T, M> Pin() const { return TSharedPtr<T, M>(P.lock()); }
    // True while at least one owner remains.
    bool IsValid() const { return !P.expired(); }
    void Reset() { P.reset(); }

private:
    std::weak_ptr<T> P;
};

template <typename T, ESPMode::Type M> TSharedRef<T, M> TSharedPtr<T, M>::ToSharedRef() const
{
    return TSharedRef<T, M>(P);
}
template <typename T, ESPMode::Type M> TWeakPtr<T, M> TSharedRef<T, M>::ToWeakPtr() const
{
    return TWeakPtr<T, M>(*this);
}

template <typename T, ESPMode::Type M = ESPMode::ThreadSafe>
class TSharedFromThis : public std::enable_shared_from_this<T>
{
public:
    // shared_from_this needs the object to be owned already (through MakeShared or MakeShareable);
    // with no owner, std throws std::bad_weak_ptr.
    TSharedRef<T, M> AsShared() { return TSharedRef<T, M>(this->shared_from_this()); }
    TSharedRef<const T, M> AsShared() const { return TSharedRef<const T, M>(this->shared_from_this()); }
    TWeakPtr<T, M> AsWeak() { return TWeakPtr<T, M>(AsShared()); }
};

template <typename T, ESPMode::Type M = ESPMode::ThreadSafe, typename... Args>
TSharedRef<T, M> MakeShared(Args&&... A)
{
    // std::make_shared puts the object and its counts in one allocation.
    return TSharedRef<T, M>(std::make_shared<T>(std::forward<Args>(A)...));
}
template <typename T> TSharedPtr<T> MakeShareable(T* Raw)
{
    // Takes ownership of Raw, which is destroyed with delete when the last owner goes; a null Raw
    // gives an empty pointer.
    return TSharedPtr<T>(std::shared_ptr<T>(Raw));
}
template <typename To, typename From, ESPMode::Type M>
TSharedPtr<To, M> StaticCastSharedPtr(const TSharedPtr<From, M>& In)
{
    // No runtime type check; the result shares ownership with In.
    return TSharedPtr<To, M>(std::static_pointer_cast<To>(In.GetStd()));
}
template <typename To, typename From, ESPMode::Type M>
TSharedRef<To, M> StaticCastSharedRef(const TSharedRef<From, M>& In)
{
    return TSharedRef<To, M>(std::static_pointer_cast<To>(In.GetStd()));
}
template <typename T, ESPMode::Type M> uint32 GetTypeHash(const TSharedPtr<T, M>& P)
{
    // Hashes the address, so pointers to one object hash alike and an empty pointer hashes as
    // null.
    return GetTypeHash(P.Get());
}
