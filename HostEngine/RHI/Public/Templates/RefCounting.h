/*
 * TRefCountPtr holds one reference on its target, moves it between pointers on copy, assignment
 * and move, and releases it on destruction or reset. FRefCountBase supplies the counter that the
 * pointer drives. An FRefCountBase object starts at zero, so wrapping it with the default bAddRef
 * brings it to one. For example, create, wrap, copy, then destroy both takes the count 0, 1, 2, 1,
 * 0 and deletes the object at the end.
 */
#pragma once
// Intrusive reference counting: TRefCountPtr<T> over any type with AddRef()/Release(). Counts are atomic, so
// references may be taken and dropped on any thread; the object is deleted by whoever drops the last one.
#include "HAL/Platform.h"
#include <atomic>
#include <type_traits>
#include <utility>

class FRefCountBase
{
public:
    FRefCountBase() = default;
    virtual ~FRefCountBase() = default;
    FRefCountBase(const FRefCountBase&) = delete;
    FRefCountBase& operator=(const FRefCountBase&) = delete;

    // Relaxed ordering is enough here, because a caller can only add a reference through one it
    // already holds.
    uint32 AddRef() const { return NumRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32 Release() const
    {
        // Acquire-release ordering makes every holder's earlier writes visible to whichever thread
        // reaches zero and deletes.
        const uint32 Left = NumRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (Left == 0)
        {
            delete this;
        }
        return Left;
    }
    uint32 GetRefCount() const { return NumRefs.load(std::memory_order_acquire); }

private:
    mutable std::atomic<uint32> NumRefs{0};
};
using FRefCountedObject = FRefCountBase;
using FThreadSafeRefCountedObject = FRefCountBase;

template <typename T> class TRefCountPtr
{
public:
    using ReferenceType = T*;

    TRefCountPtr() = default;
    TRefCountPtr(std::nullptr_t) {}
    // Pass bAddRef false to adopt a reference the caller already owns without adding another.
    TRefCountPtr(T* In, bool bAddRef = true) : Ptr(In)
    {
        if (Ptr && bAddRef)
            Ptr->AddRef();
    }
    TRefCountPtr(const TRefCountPtr& O) : Ptr(O.Ptr)
    {
        if (Ptr)
            Ptr->AddRef();
    }
    template <typename U>
    requires std::is_convertible_v<U*, T*> TRefCountPtr(const TRefCountPtr<U>& O) : Ptr(O.GetReference())
    {
        if (Ptr)
            Ptr->AddRef();
    }
    TRefCountPtr(TRefCountPtr&& O) noexcept : Ptr(O.Ptr) { O.Ptr = nullptr; }
    ~TRefCountPtr()
    {
        if (Ptr)
            Ptr->Release();
    }
    TRefCountPtr& operator=(T* In)
    {
        if (Ptr != In)
        {
            T* Old = Ptr;
            Ptr = In;
            // The new target gains its reference before the old one loses its own, so assigning an
            // object kept alive only by the old target does not delete it first.
            if (Ptr)
                Ptr->AddRef();
            if (Old)
                Old->Release();
        }
        return *this;
    }
    TRefCountPtr& operator=(const TRefCountPtr& O) { return *this = O.Ptr; }
    template <typename U>
    requires std::is_convertible_v<U*, T*> TRefCountPtr& operator=(const TRefCountPtr<U>& O)
    {
        return *this = O.GetReference();
    }
    TRefCountPtr& operator=(TRefCountPtr&& O) noexcept
    {
        if (this != &O)
        {
            T* Old = Ptr;
            Ptr = O.Ptr;
            O.Ptr = nullptr;
            if (Old)
                Old->Release();
        }
        return *this;
    }
    TRefCountPtr& operator=(std::nullptr_t)
    {
        SafeRelease();
        return *this;
    }

    T* operator->() const { return Ptr; }
    T& operator*() const { return *Ptr; }
    operator T*() const { return Ptr; }
    T* GetReference() const { return Ptr; }
    // Releases the current target and exposes the slot for an out-parameter; whatever is written
    // there is kept without an AddRef.
    T** GetInitReference()
    {
        SafeRelease();
        return &Ptr;
    }
    bool IsValid() const { return Ptr != nullptr; }
    void SafeRelease()
    {
        if (Ptr)
        {
            T* Old = Ptr;
            // Ptr is cleared before Release so that code run during deletion sees this pointer as
            // empty.
            Ptr = nullptr;
            Old->Release();
        }
    }
    uint32 GetRefCount() const { return Ptr ? Ptr->GetRefCount() : 0; }
    void Swap(TRefCountPtr& O) { std::swap(Ptr, O.Ptr); }

    bool operator==(const TRefCountPtr& O) const { return Ptr == O.Ptr; }
    bool operator==(const T* O) const { return Ptr == O; }
    bool operator==(std::nullptr_t) const { return Ptr == nullptr; }

private:
    T* Ptr = nullptr;
};

template <typename T> uint32 GetTypeHash(const TRefCountPtr<T>& P)
{
    return static_cast<uint32>(reinterpret_cast<uintptr_t>(P.GetReference()) >> 4);
}
