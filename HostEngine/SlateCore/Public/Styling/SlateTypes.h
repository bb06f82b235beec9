#pragma once
// Fonts and widget styles. The stand-in draws nothing, so a style is its name.
#include "CoreMinimal.h"

struct FSlateFontInfo
{
    FSlateFontInfo() = default;
    FSlateFontInfo(const FName& InTypefaceFontName, int32 InSize)
        : TypefaceFontName(InTypefaceFontName), Size(InSize)
    {
    }
    // "Bold 12", or the style name for fonts taken from a style by name.
    FString ToString() const;
    bool operator==(const FSlateFontInfo& O) const
    {
        return TypefaceFontName == O.TypefaceFontName && Size == O.Size && StyleName == O.StyleName;
    }

    FName TypefaceFontName;
    int32 Size = 0;
    // Set when the font came from a style set by name.
    FName StyleName;
};

struct FSlateWidgetStyle
{
    FName Name;
};
struct FButtonStyle : FSlateWidgetStyle
{
};
struct FCheckBoxStyle : FSlateWidgetStyle
{
};
struct FTextBlockStyle : FSlateWidgetStyle
{
};
