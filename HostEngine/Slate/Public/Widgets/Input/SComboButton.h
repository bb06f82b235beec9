#pragma once
// A button that opens a menu. The menu's content is made each time the menu opens (OnGetMenuContent), or is
// the fixed MenuContent; it is not a child of the button and exists only while open.
#include "Widgets/SWidget.h"

DECLARE_DELEGATE_RetVal(TSharedRef<SWidget>, FOnGetContent);

class SComboButton : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SComboButton) {}
    SLATE_NAMED_SLOT(FArguments, ButtonContent)
    SLATE_NAMED_SLOT(FArguments, MenuContent)
    SLATE_EVENT(FOnGetContent, OnGetMenuContent)
    SLATE_EVENT(FSimpleDelegate, OnComboBoxOpened)
    SLATE_ARGUMENT(const FButtonStyle*, ButtonStyle)
    SLATE_ATTRIBUTE(FSlateColor, ForegroundColor)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);

    // Opens the menu: makes its content afresh. Returns it (null when the button has no menu).
    TSharedPtr<SWidget> OpenMenu();
    void CloseMenu() { OpenMenuContent.Reset(); }
    bool IsOpen() const { return OpenMenuContent.IsValid(); }
    // The open menu's content; null while closed.
    const TSharedPtr<SWidget>& GetMenuContent() const { return OpenMenuContent; }
    int32 GetMenuBuildCount() const { return MenuBuildCount; }

    FString GetTypeAsString() const override { return TEXT("SComboButton"); }
    // menu <button content>
    FString Describe() const override;

private:
    FOnGetContent OnGetMenuContent;
    FSimpleDelegate OnComboBoxOpened;
    TSharedPtr<SWidget> FixedMenuContent;
    TSharedPtr<SWidget> OpenMenuContent;
    int32 MenuBuildCount = 0;
};
