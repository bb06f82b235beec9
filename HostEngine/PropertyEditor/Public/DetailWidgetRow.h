/*
 * Holds what a customization declares for one custom row, through chained calls. Each column is an
 * FDetailWidgetDecl that stores a widget plus width and alignment settings; setting its widget
 * with operator[] hands control back to the row, so one expression can fill both columns and then
 * set the row's own filter text, visibility and enabled state. The view reads the result back
 * through the getters and public fields.
 */
#pragma once
// A custom row of a details category: a filter text (what the details view's search matches), a name
// column and a value column (or one widget across the whole row), and a visibility.
//   Category.AddCustomRow(LOCTEXT("ExposureRow", "Exposure"))
//       .NameContent()[ SNew(STextBlock).Text(...) ]
//       .ValueContent()[ SNew(SSpinBox<float>)... ]
//       .Visibility(TAttribute<EVisibility>(this, &FPanel::GetExposureVisibility));
#include "Widgets/SWidget.h"

class FDetailWidgetRow;

// Settings of one column. It keeps a reference to the row that made it, so it must not outlive
// that row.
class FDetailWidgetDecl
{
public:
    explicit FDetailWidgetDecl(FDetailWidgetRow& InParent) : Parent(InParent) {}
    // Stores the widget and returns the owning row, so the chain goes on with the row's methods
    // (ValueContent, Visibility) rather than the column's.
    FDetailWidgetRow& operator[](const TSharedRef<SWidget>& InWidget)
    {
        Widget = InWidget;
        return Parent;
    }
    FDetailWidgetDecl& MinDesiredWidth(TOptional<float> Width)
    {
        MinWidth = Width;
        return *this;
    }
    FDetailWidgetDecl& MaxDesiredWidth(TOptional<float> Width)
    {
        MaxWidth = Width;
        return *this;
    }
    FDetailWidgetDecl& HAlign(EHorizontalAlignment Align)
    {
        HorizontalAlignment = Align;
        return *this;
    }
    FDetailWidgetDecl& VAlign(EVerticalAlignment Align)
    {
        VerticalAlignment = Align;
        return *this;
    }

    TSharedRef<SWidget> Widget = SNullWidget::NullWidget;
    TOptional<float> MinWidth;
    TOptional<float> MaxWidth;
    EHorizontalAlignment HorizontalAlignment = HAlign_Left;
    EVerticalAlignment VerticalAlignment = VAlign_Center;

private:
    FDetailWidgetRow& Parent;
};

class FDetailWidgetRow
{
public:
    // Each column is bound to this row. Copying is deleted because the copied columns would still
    // refer to the original row.
    FDetailWidgetRow() : NameWidget(*this), ValueWidget(*this), WholeRowWidget(*this) {}
    FDetailWidgetRow(const FDetailWidgetRow&) = delete;
    FDetailWidgetRow& operator=(const FDetailWidgetRow&) = delete;

    FDetailWidgetDecl& NameContent() { return NameWidget; }
    FDetailWidgetDecl& ValueContent() { return ValueWidget; }
    FDetailWidgetDecl& WholeRowContent()
    {
        // The flag is set by this call itself, even if no widget is then given with operator[].
        bHasWholeRowContent = true;
        return WholeRowWidget;
    }
    FDetailWidgetRow& FilterString(const FText& InFilterString)
    {
        FilterTextString = InFilterString;
        return *this;
    }
    FDetailWidgetRow& Visibility(const TAttribute<EVisibility>& InVisibility)
    {
        VisibilityAttr = InVisibility;
        return *this;
    }
    FDetailWidgetRow& IsEnabled(const TAttribute<bool>& InEnabled)
    {
        EnabledAttr = InEnabled;
        return *this;
    }

    const FText& GetFilterText() const { return FilterTextString; }
    // An unset attribute reads as Visible here, and as enabled in IsRowEnabled.
    EVisibility GetVisibility() const { return VisibilityAttr.Get(EVisibility::Visible); }
    bool IsRowEnabled() const { return EnabledAttr.Get(true); }
    bool HasWholeRowContent() const { return bHasWholeRowContent; }

    FText FilterTextString;
    FDetailWidgetDecl NameWidget;
    FDetailWidgetDecl ValueWidget;
    FDetailWidgetDecl WholeRowWidget;
    TAttribute<EVisibility> VisibilityAttr;
    TAttribute<bool> EnabledAttr;

private:
    bool bHasWholeRowContent = false;
};
