#pragma once
// A retained widget. The stand-in lays nothing out and draws nothing: a widget keeps its attributes (read
// afresh on every query) and its children, and the headless details view reads and drives it through the
// queries at the end of this class.
#include "CoreMinimal.h"
#include "GenericPlatform/ICursor.h"
#include "Input/Reply.h"
#include "Layout/Margin.h"
#include "Layout/Visibility.h"
#include "Misc/Attribute.h"
#include "Misc/Optional.h"
#include "Styling/SlateColor.h"
#include "Styling/SlateTypes.h"
#include "Types/SlateEnums.h"
#include "Widgets/DeclarativeSyntaxSupport.h"

class SWidget : public TSharedFromThis<SWidget>
{
public:
    SWidget() = default;
    SWidget(const SWidget&) = delete;
    SWidget& operator=(const SWidget&) = delete;
    virtual ~SWidget() = default;

    // The arguments every widget has; called by SNew before the widget's own Construct.
    void SWidgetConstruct(const TAttribute<EVisibility>& InVisibility, const TAttribute<bool>& InEnabled,
                          const TAttribute<FText>& InToolTipText,
                          const TAttribute<TOptional<EMouseCursor::Type>>& InCursor);

    EVisibility GetVisibility() const { return Visibility.Get(EVisibility::Visible); }
    void SetVisibility(TAttribute<EVisibility> InVisibility) { Visibility = std::move(InVisibility); }
    // This widget's own enabled state (a parent's state is not included).
    bool IsEnabled() const { return EnabledState.Get(true); }
    void SetEnabled(TAttribute<bool> InEnabled) { EnabledState = std::move(InEnabled); }
    FText GetToolTipText() const { return ToolTipText.Get(FText::GetEmpty()); }
    void SetToolTipText(TAttribute<FText> InToolTipText) { ToolTipText = std::move(InToolTipText); }
    TOptional<EMouseCursor::Type> GetCursor() const { return Cursor.Get(TOptional<EMouseCursor::Type>()); }
    void SetCursor(TAttribute<TOptional<EMouseCursor::Type>> InCursor) { Cursor = std::move(InCursor); }

    // The widget's class name ("SCheckBox", "SSpinBox<float>", ...).
    virtual FString GetTypeAsString() const = 0;
    // Child widgets, in order (a combo button's menu is not a child: it exists only while open).
    virtual void GetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const;
    // One-line description of what the widget shows now, children included (collapsed children left out).
    virtual FString Describe() const = 0;

protected:
    // Describes the visible children, joined by Separator.
    FString DescribeChildren(const TCHAR* Separator) const;

private:
    TAttribute<EVisibility> Visibility{EVisibility::Visible};
    TAttribute<bool> EnabledState{true};
    TAttribute<FText> ToolTipText;
    TAttribute<TOptional<EMouseCursor::Type>> Cursor;
};

// Quotes a text for descriptions: "text".
FString SlateQuote(const FString& Text);
// Describes a widget, or "" when it is collapsed or hidden.
FString SlateDescribeIfVisible(const TSharedPtr<SWidget>& Widget);

// A widget that holds one child, its content.
class SCompoundWidget : public SWidget
{
public:
    void GetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const override;
    const TSharedPtr<SWidget>& GetContent() const { return ChildSlot; }

protected:
    void SetContent(const TSharedPtr<SWidget>& InContent) { ChildSlot = InContent; }

private:
    TSharedPtr<SWidget> ChildSlot;
};

// Stands for "no widget" where a slot must hold one.
class SNullWidget
{
public:
    static TSharedRef<SWidget> NullWidget;
};

// A number as a spin box shows it: at most MaxFractionalDigits decimals, trailing zeros dropped down to
// MinFractionalDigits.
FString SlateFormatNumber(double Value, int32 MinFractionalDigits, int32 MaxFractionalDigits);
// A bound of a range in its shortest form ("0.1", "120", "1e+06").
FString SlateFormatBound(double Value);

// A widget factory bound to an object that is gone makes no widget.
template <> struct SlateBinding::TDeadBindingResult<TSharedRef<SWidget>>
{
    static TSharedRef<SWidget> Get() { return SNullWidget::NullWidget; }
};

// A click handler bound to an object that is gone handles nothing.
template <> struct SlateBinding::TDeadBindingResult<FReply>
{
    static FReply Get() { return FReply::Unhandled(); }
};
