/*
 * Callbacks built on std::function. A TDelegate holds one callable plus an optional liveness test
 * that IsBound consults. The Create* factories wrap a function, member pointer or weakly held
 * object in a lambda of the delegate's signature. TMulticastDelegate keeps a vector of
 * handle-and-delegate entries, and Broadcast runs a copy of that vector. Handles come from one
 * process-wide counter, and Remove needs the handle that Add returned.
 */
#pragma once
// Single-cast and multicast delegates over std::function.
#include "HAL/Platform.h"
#include "Templates/SharedPointer.h"
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class FDelegateHandle
{
public:
    FDelegateHandle() = default;
    static FDelegateHandle New()
    {
        // Counts from 1 so no issued handle equals the invalid 0, and is atomic so concurrent Adds
        // get distinct ids.
        static std::atomic<uint64> Next{1};
        FDelegateHandle H;
        H.Id = Next++;
        return H;
    }
    bool IsValid() const { return Id != 0; }
    void Reset() { Id = 0; }
    bool operator==(const FDelegateHandle& O) const { return Id == O.Id; }

private:
    uint64 Id = 0;
};

template <typename Sig> class TDelegate;
template <typename R, typename... A> class TDelegate<R(A...)>
{
public:
    TDelegate() = default;
    template <typename F> static TDelegate CreateLambda(F&& Fn)
    {
        TDelegate D;
        D.Fn = std::forward<F>(Fn);
        return D;
    }
    template <typename F> static TDelegate CreateStatic(F Fn, auto... Payload)
    {
        // Payload values are copied into the lambda and appended after the call arguments. For
        // TDelegate<void(int)>, CreateStatic(F, 5).Execute(1) calls F(1, 5).
        return CreateLambda([=](A... Args) -> R { return Fn(Args..., Payload...); });
    }
    template <typename C, typename M> static TDelegate CreateRaw(C* Obj, M Method)
    {
        // IsBound stays true whatever happens to Obj, so the caller must keep Obj alive while the
        // delegate can run.
        return CreateLambda([=](A... Args) -> R { return (Obj->*Method)(Args...); });
    }
    // Bound to a shared object; does nothing once the object is gone.
    template <typename C, typename M> static TDelegate CreateSP(C* Obj, M Method)
    {
        // Only a weak reference is held, so the delegate never keeps Obj alive.
        auto Weak = Obj->AsWeak();
        TDelegate D = CreateLambda(
            [Weak, Method](A... Args) -> R
            {
                // Pinning for the call keeps the object alive until it returns. Once the object is
                // gone, the call gives R(), for example false or 0.
                if (auto Pinned = Weak.Pin())
                    return (static_cast<C*>(Pinned.Get())->*Method)(Args...);
                return R();
            });
        // Lets IsBound report false after the object dies, without calling it.
        D.Alive = [Weak]() { return Weak.IsValid(); };
        return D;
    }
    template <typename C, typename M> static TDelegate CreateSP(const TSharedRef<C>& Obj, M Method)
    {
        return CreateSP(&Obj.Get(), Method);
    }
    template <typename F> void BindLambda(F&& F2) { *this = CreateLambda(std::forward<F>(F2)); }
    template <typename C, typename M> void BindRaw(C* Obj, M Method) { *this = CreateRaw(Obj, Method); }
    template <typename C, typename M> void BindSP(C* Obj, M Method) { *this = CreateSP(Obj, Method); }
    template <typename F> void BindStatic(F Fn) { *this = CreateStatic(Fn); }
    bool IsBound() const { return static_cast<bool>(Fn) && (!Alive || Alive()); }
    void Unbind()
    {
        Fn = nullptr;
        Alive = nullptr;
    }
    // Calls Fn without testing it; an empty std::function throws std::bad_function_call.
    R Execute(A... Args) const { return Fn(Args...); }
    bool ExecuteIfBound(A... Args) const
    {
        if (!IsBound())
            return false;
        // Any return value is discarded.
        Fn(Args...);
        return true;
    }

private:
    std::function<R(A...)> Fn;
    std::function<bool()> Alive;
};

template <typename Sig> class TMulticastDelegate;
template <typename... A> class TMulticastDelegate<void(A...)>
{
public:
    using FDelegate = TDelegate<void(A...)>;
    FDelegateHandle Add(const FDelegate& D)
    {
        // Duplicates are not checked: the same delegate added twice runs twice, under two handles.
        Entries.push_back({FDelegateHandle::New(), D});
        return Entries.back().Handle;
    }
    template <typename F> FDelegateHandle AddLambda(F&& Fn)
    {
        return Add(FDelegate::CreateLambda(std::forward<F>(Fn)));
    }
    template <typename C, typename M> FDelegateHandle AddRaw(C* Obj, M Method)
    {
        return Add(FDelegate::CreateRaw(Obj, Method));
    }
    template <typename F> FDelegateHandle AddStatic(F Fn) { return Add(FDelegate::CreateStatic(Fn)); }
    bool Remove(FDelegateHandle H)
    {
        for (auto It = Entries.begin(); It != Entries.end(); ++It)
            if (It->Handle == H)
            {
                Entries.erase(It);
                return true;
            }
        return false;
    }
    void Clear() { Entries.clear(); }
    // Counts entries only, so it is true even when every entry is an expired SP delegate.
    bool IsBound() const { return !Entries.empty(); }
    void Broadcast(A... Args) const
    {
        // Handlers may Add or Remove during the broadcast: new entries wait for the next one, and
        // removed entries still run this time.
        const auto Copy = Entries;
        for (const auto& E : Copy)
            E.Delegate.ExecuteIfBound(Args...);
    }

private:
    struct FEntry
    {
        FDelegateHandle Handle;
        FDelegate Delegate;
    };
    std::vector<FEntry> Entries;
};

using FSimpleDelegate = TDelegate<void()>;
using FSimpleMulticastDelegate = TMulticastDelegate<void()>;

#define DECLARE_DELEGATE(Name) using Name = TDelegate<void()>;
#define DECLARE_DELEGATE_OneParam(Name, P1) using Name = TDelegate<void(P1)>;
#define DECLARE_DELEGATE_RetVal(R, Name) using Name = TDelegate<R()>;
#define DECLARE_MULTICAST_DELEGATE(Name) using Name = TMulticastDelegate<void()>;
#define DECLARE_MULTICAST_DELEGATE_OneParam(Name, P1) using Name = TMulticastDelegate<void(P1)>;

// The end of the engine's initialisation. Broadcasting it also marks the engine as running (GIsRunning), so a
// module started later knows the event has passed.
class FPostEngineInitDelegate : public FSimpleMulticastDelegate
{
public:
    // This hides the base Broadcast rather than overriding it, so a call through a
    // FSimpleMulticastDelegate reference runs the base version.
    void Broadcast() const;
};

struct FCoreDelegates
{
    static FPostEngineInitDelegate OnPostEngineInit;
    static FSimpleMulticastDelegate OnEnginePreExit;
    // Broadcast by the engine loop at the end of every frame.
    static FSimpleMulticastDelegate OnEndFrame;
};
