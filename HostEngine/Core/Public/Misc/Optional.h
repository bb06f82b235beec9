/*
 * Wraps std::optional with engine-style accessors. GetValue fails a check when nothing is set,
 * while Get returns a caller-supplied fallback.
 */
#pragma once
// A value that may be unset.
#include "Misc/AssertionMacros.h"
#include <optional>
#include <utility>

template <typename T> class TOptional
{
public:
    TOptional() = default;
    TOptional(const T& In) : Value(In) {}
    TOptional(T&& In) : Value(std::move(In)) {}
    bool IsSet() const { return Value.has_value(); }
    explicit operator bool() const { return IsSet(); }
    const T& GetValue() const
    {
        check(Value.has_value());
        return *Value;
    }
    // Returns a copy, either of the held value or of DefaultValue.
    T Get(const T& DefaultValue) const { return Value.has_value() ? *Value : DefaultValue; }
    void Reset() { Value.reset(); }
    // Destroys any held value first, then constructs in place and returns a reference to the new
    // value.
    template <typename... A> T& Emplace(A&&... Args) { return Value.emplace(std::forward<A>(Args)...); }
    // Two unset values compare equal, and a set value never equals an unset one.
    bool operator==(const TOptional& O) const { return Value == O.Value; }

private:
    std::optional<T> Value;
};
