/*
 * Keeps only its content. Construct stores none of the padding, width, height or minimum-width
 * arguments, and the description is just the content's, empty when it is hidden.
 */
#pragma once
#include "Widgets/SWidget.h"

// Holds one child, optionally at a fixed size.
class SBox : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SBox) {}
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_ATTRIBUTE(FMargin, Padding)
    SLATE_ATTRIBUTE(TOptional<float>, WidthOverride)
    SLATE_ATTRIBUTE(TOptional<float>, HeightOverride)
    SLATE_ATTRIBUTE(TOptional<float>, MinDesiredWidth)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs) { SetContent(InArgs._Content); }

    FString GetTypeAsString() const override { return TEXT("SBox"); }
    FString Describe() const override { return SlateDescribeIfVisible(GetContent()); }
};
