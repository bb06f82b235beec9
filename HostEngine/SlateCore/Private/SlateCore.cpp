/*
 * Holds the shared definitions behind the widgets: the five visibility constants, name strings for
 * the enums used in reports, text forms of colours and fonts, and the description helpers. Widgets
 * build their descriptions through SlateDescribeIfVisible, which skips missing or hidden widgets
 * and marks disabled ones. DescribeChildren joins the non-empty descriptions of a widget's
 * children. SlateFormatNumber and SlateFormatBound give numbers the text these descriptions use.
 */
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"
#include "Widgets/SWidget.h"
#include <cstdio>
#include <string>

const EVisibility EVisibility::Visible(EVisibility::EValue::Visible);
const EVisibility EVisibility::Collapsed(EVisibility::EValue::Collapsed);
const EVisibility EVisibility::Hidden(EVisibility::EValue::Hidden);
const EVisibility EVisibility::HitTestInvisible(EVisibility::EValue::HitTestInvisible);
const EVisibility EVisibility::SelfHitTestInvisible(EVisibility::EValue::SelfHitTestInvisible);

FString EVisibility::ToString() const
{
    switch (Value)
    {
    case EValue::Visible:
        return TEXT("Visible");
    case EValue::Collapsed:
        return TEXT("Collapsed");
    case EValue::Hidden:
        return TEXT("Hidden");
    case EValue::HitTestInvisible:
        return TEXT("HitTestInvisible");
    case EValue::SelfHitTestInvisible:
        return TEXT("SelfHitTestInvisible");
    }
    // A value outside the listed ones gives "?"; the LexToString functions below do the same.
    return TEXT("?");
}

const TCHAR* LexToString(ESelectInfo::Type Info)
{
    switch (Info)
    {
    case ESelectInfo::OnKeyPress:
        return TEXT("OnKeyPress");
    case ESelectInfo::OnNavigation:
        return TEXT("OnNavigation");
    case ESelectInfo::OnMouseClick:
        return TEXT("OnMouseClick");
    case ESelectInfo::Direct:
        return TEXT("Direct");
    }
    return TEXT("?");
}

const TCHAR* LexToString(ETextCommit::Type Commit)
{
    switch (Commit)
    {
    case ETextCommit::Default:
        return TEXT("Default");
    case ETextCommit::OnEnter:
        return TEXT("OnEnter");
    case ETextCommit::OnUserMovedFocus:
        return TEXT("OnUserMovedFocus");
    case ETextCommit::OnCleared:
        return TEXT("OnCleared");
    }
    return TEXT("?");
}

const TCHAR* LexToString(ECheckBoxState State)
{
    switch (State)
    {
    case ECheckBoxState::Unchecked:
        return TEXT("Unchecked");
    case ECheckBoxState::Checked:
        return TEXT("Checked");
    case ECheckBoxState::Undetermined:
        return TEXT("Undetermined");
    }
    return TEXT("?");
}

namespace
{
FString ColorComponent(float V)
{
    return FString::Printf(TEXT("%.2f"), static_cast<double>(V));
}
} // namespace

FString FSlateColor::ToString() const
{
    // An unspecified colour reads as "foreground" whatever its stored components are.
    if (!bSpecified)
        return TEXT("foreground");
    struct FNamed
    {
        const FLinearColor* Color;
        const TCHAR* Name;
    };
    const FNamed Named[] = {{&FLinearColor::White, TEXT("white")}, {&FLinearColor::Black, TEXT("black")},
                            {&FLinearColor::Red, TEXT("red")},     {&FLinearColor::Green, TEXT("green")},
                            {&FLinearColor::Blue, TEXT("blue")},   {&FLinearColor::Yellow, TEXT("yellow")},
                            {&FLinearColor::Gray, TEXT("gray")}};
    // Only exact equality with a named constant gives a name. Any other colour prints its four
    // components to two decimals, as in "rgba(0.50, 0.25, 0.00, 1.00)".
    for (const FNamed& N : Named)
        if (*N.Color == Color)
            return N.Name;
    return FString::Printf(TEXT("rgba(%s, %s, %s, %s)"), *ColorComponent(Color.R), *ColorComponent(Color.G),
                           *ColorComponent(Color.B), *ColorComponent(Color.A));
}

FString FSlateFontInfo::ToString() const
{
    // A style name wins. With no typeface and size 0 the text is empty; otherwise it is the
    // typeface name and then the size, such as "Bold 12".
    if (!StyleName.IsNone())
        return StyleName.ToString();
    if (TypefaceFontName.IsNone() && Size == 0)
        return FString();
    return FString::Printf(TEXT("%s %d"), *TypefaceFontName.ToString(), Size);
}

const ISlateStyle& FAppStyle::Get()
{
    // The style is built once, on the first call, and every call returns that same object.
    static const ISlateStyle Style(TEXT("EditorStyle"));
    return Style;
}

void SWidget::SWidgetConstruct(const TAttribute<EVisibility>& InVisibility, const TAttribute<bool>& InEnabled,
                               const TAttribute<FText>& InToolTipText,
                               const TAttribute<TOptional<EMouseCursor::Type>>& InCursor)
{
    Visibility = InVisibility;
    EnabledState = InEnabled;
    ToolTipText = InToolTipText;
    Cursor = InCursor;
}

void SWidget::GetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const
{
    (void)OutChildren;
}

// Empty parts are skipped before a separator is added. With separator "  " and children "A", a
// hidden one and "B", the result is "A  B".
FString SWidget::DescribeChildren(const TCHAR* Separator) const
{
    TArray<TSharedRef<SWidget>> Children;
    GetChildren(Children);
    FString Out;
    for (const TSharedRef<SWidget>& Child : Children)
    {
        const FString Part = SlateDescribeIfVisible(Child.ToSharedPtr());
        if (Part.IsEmpty())
            continue;
        if (!Out.IsEmpty())
            Out += Separator;
        Out += Part;
    }
    return Out;
}

FString SlateQuote(const FString& Text)
{
    // Backslashes are escaped first, so the backslashes added for quotes and newlines are not
    // escaped again: a"b becomes "a\"b".
    FString Escaped = Text.Replace(TEXT("\\"), TEXT("\\\\"));
    Escaped.ReplaceInline(TEXT("\""), TEXT("\\\""));
    Escaped.ReplaceInline(TEXT("\n"), TEXT("\\n"));
    return FString(TEXT("\"")) + Escaped + TEXT("\"");
}

FString SlateDescribeIfVisible(const TSharedPtr<SWidget>& Widget)
{
    // A missing or not visible widget gives empty text; a disabled one gets " (disabled)" after
    // its description.
    if (!Widget || !Widget->GetVisibility().IsVisible())
        return FString();
    const FString Description = Widget->Describe();
    return Widget->IsEnabled() ? Description : Description + TEXT(" (disabled)");
}

void SCompoundWidget::GetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const
{
    // A compound widget has at most its one content child.
    if (ChildSlot)
        OutChildren.Add(ChildSlot.ToSharedRef());
}

namespace
{
class SNullWidgetContent : public SWidget
{
public:
    FString GetTypeAsString() const override { return TEXT("SNullWidget"); }
    FString Describe() const override { return FString(); }
};
} // namespace

TSharedRef<SWidget> SNullWidget::NullWidget = MakeShared<SNullWidgetContent>();

FString SlateFormatNumber(double Value, int32 MinFractionalDigits, int32 MaxFractionalDigits)
{
    // Max is clamped to 0..12 and min to 0..max. Then trailing zeros past the minimum are cut and
    // a bare dot is dropped. So 2.5 with 1..6 goes "2.500000" to "2.5", and 3 with 0..6 gives "3".
    // Also -0.0000001 with 0..6 prints "-0.000000", is cut to "-0" and shows as "0".
    MaxFractionalDigits = FMath::Clamp(MaxFractionalDigits, 0, 12);
    MinFractionalDigits = FMath::Clamp(MinFractionalDigits, 0, MaxFractionalDigits);
    char Buffer[96];
    std::snprintf(Buffer, sizeof(Buffer), "%.*f", MaxFractionalDigits, Value);
    std::string Text(Buffer);
    const size_t Dot = Text.find('.');
    if (Dot != std::string::npos)
    {
        size_t Keep = Text.size();
        while (Keep > Dot + 1 + static_cast<size_t>(MinFractionalDigits) && Text[Keep - 1] == '0')
            --Keep;
        if (Keep == Dot + 1)
            --Keep;
        Text.resize(Keep);
    }
    if (Text == "-0")
        Text = "0";
    return FString(Text);
}

FString SlateFormatBound(double Value)
{
    char Buffer[64];
    // Prints at most six significant digits and drops trailing zeros, switching to exponent form
    // for very large or small values.
    std::snprintf(Buffer, sizeof(Buffer), "%g", Value);
    return FString(std::string(Buffer));
}
