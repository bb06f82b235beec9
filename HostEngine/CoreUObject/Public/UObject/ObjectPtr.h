#pragma once
// TObjectPtr: a strong object reference with the interface of a raw pointer. The garbage collector
// follows it like a raw pointer member.
#include <cstddef>

template <typename T> class TObjectPtr
{
public:
    using ElementType = T;
    TObjectPtr() = default;
    TObjectPtr(std::nullptr_t) {}
    TObjectPtr(T* InPtr) : Ptr(InPtr) {}
    template <typename U> TObjectPtr(const TObjectPtr<U>& Other) : Ptr(Other.Get()) {}
    TObjectPtr& operator=(T* InPtr)
    {
        Ptr = InPtr;
        return *this;
    }
    TObjectPtr& operator=(std::nullptr_t)
    {
        Ptr = nullptr;
        return *this;
    }
    T* Get() const { return Ptr; }
    operator T*() const { return Ptr; }
    T* operator->() const { return Ptr; }
    T& operator*() const { return *Ptr; }
    explicit operator bool() const { return Ptr != nullptr; }
    bool operator==(const TObjectPtr& O) const { return Ptr == O.Ptr; }
    bool operator==(const T* O) const { return Ptr == O; }
    bool operator==(std::nullptr_t) const { return Ptr == nullptr; }
    // The slot itself, for the collector to null.
    T*& GetSlot() { return Ptr; }

private:
    T* Ptr = nullptr;
};
template <typename T> uint32 GetTypeHash(const TObjectPtr<T>& P)
{
    return GetTypeHash(P.Get());
}
