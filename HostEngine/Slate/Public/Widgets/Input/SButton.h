#pragma once
#include "Widgets/SWidget.h"

DECLARE_DELEGATE_RetVal(FReply, FOnClicked);

class SButton : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SButton) : _HAlign(HAlign_Fill), _VAlign(VAlign_Fill) {}
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_ATTRIBUTE(FText, Text)
    SLATE_EVENT(FOnClicked, OnClicked)
    SLATE_ARGUMENT(const FButtonStyle*, ButtonStyle)
    SLATE_ARGUMENT(EHorizontalAlignment, HAlign)
    SLATE_ARGUMENT(EVerticalAlignment, VAlign)
    SLATE_ATTRIBUTE(FMargin, ContentPadding)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);

    // A click: runs OnClicked when the button is enabled. Unhandled when nothing ran.
    FReply Press();
    FText GetText() const { return Text.Get(FText::GetEmpty()); }
    // The style's name; None without a style.
    FName GetButtonStyleName() const { return ButtonStyle ? ButtonStyle->Name : FName(); }

    FString GetTypeAsString() const override { return TEXT("SButton"); }
    // button "text", or button[content].
    FString Describe() const override;

private:
    TAttribute<FText> Text;
    FOnClicked OnClicked;
    const FButtonStyle* ButtonStyle = nullptr;
};
