#pragma once
// A colour as a widget is given it.
#include "CoreMinimal.h"

class FSlateColor
{
public:
    FSlateColor() = default;
    FSlateColor(const FLinearColor& InColor) : Color(InColor), bSpecified(true) {}
    static FSlateColor UseForeground() { return FSlateColor(); }
    bool IsColorSpecified() const { return bSpecified; }
    const FLinearColor& GetSpecifiedColor() const { return Color; }
    bool operator==(const FSlateColor& O) const { return bSpecified == O.bSpecified && Color == O.Color; }
    // "green", "gray", ... for the engine's named colours, else "rgba(r, g, b, a)"; "foreground" when unset.
    FString ToString() const;

private:
    FLinearColor Color = FLinearColor::White;
    bool bSpecified = false;
};
