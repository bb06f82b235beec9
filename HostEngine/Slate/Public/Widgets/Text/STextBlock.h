/*
 * A text label whose text, colour and font are attributes that each getter reads afresh. When
 * unset, the text reads as empty and the colour and font read as their default values.
 * AutoWrapText is accepted as an argument but has no getter here.
 */
#pragma once
#include "Widgets/SWidget.h"

class STextBlock : public SWidget
{
public:
    SLATE_BEGIN_ARGS(STextBlock) {}
    SLATE_ATTRIBUTE(FText, Text)
    SLATE_ATTRIBUTE(FSlateColor, ColorAndOpacity)
    SLATE_ATTRIBUTE(FSlateFontInfo, Font)
    SLATE_ATTRIBUTE(bool, AutoWrapText)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);

    FText GetText() const { return Text.Get(FText::GetEmpty()); }
    void SetText(TAttribute<FText> InText) { Text = std::move(InText); }
    FSlateColor GetColorAndOpacity() const { return ColorAndOpacity.Get(FSlateColor()); }
    FSlateFontInfo GetFont() const { return Font.Get(FSlateFontInfo()); }

    FString GetTypeAsString() const override { return TEXT("STextBlock"); }
    // "text" {colour, font} (the braces only when a colour or font was given).
    FString Describe() const override;

private:
    TAttribute<FText> Text;
    TAttribute<FSlateColor> ColorAndOpacity;
    TAttribute<FSlateFontInfo> Font;
};
