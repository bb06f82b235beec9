#pragma once
// A widget attribute: a fixed value or a getter. A bound getter runs again on every Get(), so a widget always
// shows what its owner reports now.
#include "CoreMinimal.h"
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace SlateBinding
{
// What a call bound to an object that is gone returns.
template <typename R> struct TDeadBindingResult
{
    static R Get() { return R(); }
};

// Objects that live behind shared pointers are bound weakly: once the object is gone the call does nothing
// and returns a default value, as the engine's shared-pointer bindings do.
template <typename ObjT>
concept SharedFromThis = requires(std::remove_const_t<ObjT>* Obj)
{
    Obj->AsWeak();
};

// A callable R(Args...) that calls Method on Obj with Args then Payload.
template <typename R, typename... Args, typename ObjT, typename MethodT, typename... PayloadT>
std::function<R(Args...)> BindMember(ObjT* Obj, MethodT Method, PayloadT... Payload)
{
    using MutableObj = std::remove_const_t<ObjT>;
    MutableObj* Raw = const_cast<MutableObj*>(Obj);
    if constexpr (SharedFromThis<ObjT>)
    {
        auto Weak = Raw->AsWeak();
        return [Weak, Method, Payload...](Args... A) -> R
        {
            auto Pinned = Weak.Pin();
            if (!Pinned)
            {
                if constexpr (std::is_void_v<R>)
                    return;
                else
                    return TDeadBindingResult<R>::Get();
            }
            return (static_cast<MutableObj*>(Pinned.Get())->*Method)(std::forward<Args>(A)..., Payload...);
        };
    }
    else
    {
        return [Raw, Method, Payload...](Args... A) -> R
        { return (Raw->*Method)(std::forward<Args>(A)..., Payload...); };
    }
}

template <typename DelegateT> struct TDelegateTraits;
template <typename R, typename... Args> struct TDelegateTraits<TDelegate<R(Args...)>>
{
    template <typename ObjT, typename MethodT, typename... PayloadT>
    static TDelegate<R(Args...)> Make(ObjT* Obj, MethodT Method, PayloadT... Payload)
    {
        return TDelegate<R(Args...)>::CreateLambda(BindMember<R, Args...>(Obj, Method, Payload...));
    }
};

// A delegate of type DelegateT calling Method on Obj (weakly for shared objects) with extra Payload.
template <typename DelegateT, typename ObjT, typename MethodT, typename... PayloadT>
DelegateT MakeDelegate(ObjT* Obj, MethodT Method, PayloadT... Payload)
{
    return TDelegateTraits<DelegateT>::Make(Obj, Method, Payload...);
}
} // namespace SlateBinding

template <typename T> class TAttribute
{
public:
    using FGetter = TDelegate<T()>;

    TAttribute() = default;
    // A fixed value (anything the value type can be made from).
    template <typename U>
    requires std::is_constructible_v<T, U&&> &&
        (!std::is_same_v<std::decay_t<U>, TAttribute>)TAttribute(U&& InValue)
        : Value(T(std::forward<U>(InValue))), bIsSet(true)
    {
    }
    // A getter on an object: TAttribute<FText>(this, &FMyPanel::GetLabel).
    template <typename ObjT, typename MethodT, typename... PayloadT>
    requires std::is_member_function_pointer_v<MethodT> TAttribute(ObjT* Obj, MethodT Method,
                                                                   PayloadT... Payload)
        : Getter(SlateBinding::BindMember<T>(Obj, Method, Payload...)), bIsSet(true)
    {
    }

    static TAttribute Create(const FGetter& InGetter)
    {
        TAttribute A;
        if (InGetter.IsBound())
        {
            A.Getter = [InGetter]() { return InGetter.Execute(); };
            A.bIsSet = true;
        }
        return A;
    }
    template <typename F> static TAttribute CreateLambda(F&& Fn)
    {
        TAttribute A;
        A.Getter = std::function<T()>(std::forward<F>(Fn));
        A.bIsSet = true;
        return A;
    }
    template <typename ObjT, typename MethodT, typename... PayloadT>
    static TAttribute CreateBound(ObjT* Obj, MethodT Method, PayloadT... Payload)
    {
        return TAttribute(Obj, Method, Payload...);
    }

    // The getter's current answer, or the fixed value.
    T Get() const { return Getter ? Getter() : Value; }
    T Get(const T& DefaultValue) const { return bIsSet ? Get() : DefaultValue; }
    void Set(const T& InValue)
    {
        Getter = nullptr;
        Value = InValue;
        bIsSet = true;
    }
    bool IsSet() const { return bIsSet; }
    bool IsBound() const { return static_cast<bool>(Getter); }

private:
    T Value{};
    std::function<T()> Getter;
    bool bIsSet = false;
};
