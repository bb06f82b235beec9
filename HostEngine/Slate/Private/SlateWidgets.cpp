/*
 * Headless Slate widgets and application. Each Construct copies its argument block into members.
 * Describe builds a text summary from quoted text, style, check state or visible content. Press,
 * ToggleCheckedState and OpenMenu stand in for user input by running the bound delegates.
 * FSlateApplication is a function-local singleton whose dialogs are always parented to one fixed
 * main-window handle.
 */
#include "Framework/Application/SlateApplication.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SComboButton.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/Text/STextBlock.h"

void STextBlock::Construct(const FArguments& InArgs)
{
    Text = InArgs._Text;
    ColorAndOpacity = InArgs._ColorAndOpacity;
    Font = InArgs._Font;
}

// Example: text with both a colour and a font gives the quoted text followed by " {colour, font}".
// Style parts are joined with ", ", and the braces are left out when both parts are empty.
FString STextBlock::Describe() const
{
    FString Out = SlateQuote(GetText().ToString());
    FString Style;
    // The colour is included only when the attribute is set and holds a specified colour.
    if (ColorAndOpacity.IsSet() && GetColorAndOpacity().IsColorSpecified())
        Style = GetColorAndOpacity().ToString();
    const FString FontText = Font.IsSet() ? GetFont().ToString() : FString();
    if (!FontText.IsEmpty())
        Style += (Style.IsEmpty() ? FString() : FString(TEXT(", "))) + FontText;
    if (!Style.IsEmpty())
        Out += FString(TEXT(" {")) + Style + TEXT("}");
    return Out;
}

void SButton::Construct(const FArguments& InArgs)
{
    Text = InArgs._Text;
    OnClicked = InArgs._OnClicked;
    ButtonStyle = InArgs._ButtonStyle;
    SetContent(InArgs._Content);
}

FReply SButton::Press()
{
    // Disabled or unbound buttons return Unhandled without running anything; otherwise the
    // delegate's reply is returned unchanged.
    if (!IsEnabled() || !OnClicked.IsBound())
        return FReply::Unhandled();
    return OnClicked.Execute();
}

FString SButton::Describe() const
{
    // A set Text attribute takes precedence over the slot content, even when the text is empty.
    if (Text.IsSet())
        return FString(TEXT("button ")) + SlateQuote(GetText().ToString());
    return FString(TEXT("button[")) + SlateDescribeIfVisible(GetContent()) + TEXT("]");
}

void SCheckBox::Construct(const FArguments& InArgs)
{
    IsCheckedAttr = InArgs._IsChecked;
    OnCheckStateChanged = InArgs._OnCheckStateChanged;
    SetContent(InArgs._Content);
}

void SCheckBox::ToggleCheckedState()
{
    // Any state other than Checked, the undetermined state included, toggles to Checked.
    const ECheckBoxState NewState =
        GetCheckedState() == ECheckBoxState::Checked ? ECheckBoxState::Unchecked : ECheckBoxState::Checked;
    // A bound IsChecked getter is not overwritten, so its owner must update the state through
    // OnCheckStateChanged, which fires in both cases.
    if (!IsCheckedAttr.IsBound())
        IsCheckedAttr.Set(NewState);
    OnCheckStateChanged.ExecuteIfBound(NewState);
}

FString SCheckBox::Describe() const
{
    const ECheckBoxState State = GetCheckedState();
    FString Out = State == ECheckBoxState::Checked     ? TEXT("[x]")
                  : State == ECheckBoxState::Unchecked ? TEXT("[ ]")
                                                       : TEXT("[-]");
    const FString Content = SlateDescribeIfVisible(GetContent());
    if (!Content.IsEmpty())
        Out += FString(TEXT(" ")) + Content;
    return Out;
}

void SComboButton::Construct(const FArguments& InArgs)
{
    SetContent(InArgs._ButtonContent);
    OnGetMenuContent = InArgs._OnGetMenuContent;
    OnComboBoxOpened = InArgs._OnComboBoxOpened;
    FixedMenuContent = InArgs._MenuContent;
}

TSharedPtr<SWidget> SComboButton::OpenMenu()
{
    // A bound generator rebuilds the menu on every open, and each build is counted in
    // MenuBuildCount; otherwise the same fixed content is reused.
    if (OnGetMenuContent.IsBound())
    {
        OpenMenuContent = OnGetMenuContent.Execute().ToSharedPtr();
        ++MenuBuildCount;
    }
    else
        OpenMenuContent = FixedMenuContent;
    // OnComboBoxOpened fires only when there is menu content to show.
    if (OpenMenuContent)
        OnComboBoxOpened.ExecuteIfBound();
    return OpenMenuContent;
}

FString SComboButton::Describe() const
{
    return FString(TEXT("menu ")) + SlateDescribeIfVisible(GetContent());
}

void SBoxPanel::GetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const
{
    // Appends in slot order without clearing OutChildren first.
    for (const FBoxSlot& S : Slots)
        OutChildren.Add(S.Widget);
}

FSlateApplication& FSlateApplication::Get()
{
    // Created on the first call and shared by every caller afterwards.
    static FSlateApplication Instance;
    return Instance;
}

const void* FSlateApplication::GetMainWindowHandle()
{
    // Only the static's address is used: a stable, non-null handle that is the same on every call.
    static const int MainWindow = 0;
    return &MainWindow;
}

const void*
FSlateApplication::FindBestParentWindowHandleForDialogs(const TSharedPtr<SWidget>& ParentWidget) const
{
    (void)ParentWidget;
    return GetMainWindowHandle();
}
