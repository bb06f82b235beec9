/*
 * A visibility value can only be one of the five static constants or the default Visible, because
 * the enum and its constructor are private. Comparison goes by that state alone.
 */
#pragma once
// Whether a widget is shown and takes room.
#include "CoreMinimal.h"

struct EVisibility
{
    static const EVisibility Visible;
    static const EVisibility Collapsed;
    static const EVisibility Hidden;
    static const EVisibility HitTestInvisible;
    static const EVisibility SelfHitTestInvisible;

    EVisibility() : Value(EValue::Visible) {}
    // True for Visible and both hit-test states, false for Collapsed and Hidden.
    bool IsVisible() const { return Value != EValue::Collapsed && Value != EValue::Hidden; }
    bool operator==(const EVisibility& O) const { return Value == O.Value; }
    bool operator!=(const EVisibility& O) const { return Value != O.Value; }
    FString ToString() const;

private:
    enum class EValue : uint8
    {
        Visible,
        Collapsed,
        Hidden,
        HitTestInvisible,
        SelfHitTestInvisible
    };
    explicit constexpr EVisibility(EValue In) : Value(In) {}
    EValue Value;
};
