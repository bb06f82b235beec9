#pragma once
// A details view without a screen, as the editor shows one for the selected objects: it lays the objects out
// with the customization registered for their class (through the "PropertyEditor" module), lists the
// categories and rows, prints them as text, and fires the rows' widget events the way a user would.
//
// The layout is made again when the module's NotifyCustomizationModuleChanged or ForceRefresh asks; asked
// from within an event the view is driving, it happens once that event has returned, so no widget or
// customization is destroyed while its handler runs. One customization object serves the view for as long
// as its class's registration stays the same.
//
// Driving methods find the row by its filter text (ignoring case) and return an empty string on success,
// else a message saying why nothing was done (no such row, row or widget hidden or disabled, no widget of
// that kind, a value that does not parse).
#include "IDetailCustomization.h"
#include <functional>
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SComboBox.h"
#include "Widgets/Input/SComboButton.h"
#include "Widgets/Input/SSegmentedControl.h"
#include "Widgets/Input/SSpinBox.h"
#include "Widgets/Text/STextBlock.h"

class FDetailLayoutBuilderImpl;

class FHeadlessDetailsView : public TSharedFromThis<FHeadlessDetailsView>
{
public:
    struct FCategoryInfo
    {
        FName Name;
        FText DisplayName;
        ECategoryPriority::Type Priority = ECategoryPriority::Default;
        bool bHidden = false;
        // Opened by the customization (EditCategory) rather than listed from the class.
        bool bCustomized = false;
        TArray<TSharedRef<FDetailWidgetRow>> Rows;
    };

    // A view registered with the property editor's open views.
    static TSharedRef<FHeadlessDetailsView> Create();
    FHeadlessDetailsView();
    ~FHeadlessDetailsView();

    void SetObject(UObject* Object);
    void SetObjects(const TArray<UObject*>& Objects);
    // Lays the view out again (after the running event when called from one).
    void ForceRefresh();
    // True while a layout is due after the running event.
    bool IsRefreshPending() const { return bRefreshPending; }
    int32 GetLayoutCount() const { return LayoutCount; }
    // The customization of the current layout; null when the objects' class has none registered.
    TSharedPtr<IDetailCustomization> GetCustomization() const { return Customization; }

    // Categories in the order the view shows them: by priority, then in order of first mention; hidden
    // categories included and marked.
    TArray<FCategoryInfo> GetCategories() const;
    bool HasCategory(const FName& Name) const;
    bool IsCategoryHidden(const FName& Name) const;
    // Every row of every category, in display order.
    TArray<TSharedRef<FDetailWidgetRow>> GetAllRows() const;
    TSharedPtr<FDetailWidgetRow> FindRow(const FString& FilterText) const;
    static bool IsRowVisible(const FDetailWidgetRow& Row) { return Row.GetVisibility().IsVisible(); }
    // The name column as shown (the text of its text block, or its description).
    static FString GetRowLabel(const FDetailWidgetRow& Row);
    // The value column as described by its widgets.
    static FString DescribeRowValue(const FDetailWidgetRow& Row);

    // The whole view as text: one line per row ("filter | "label" | value"), hidden rows marked
    // "(collapsed)", tooltips and the content of each combo button's menu (made as if opened) on indented
    // lines below the row.
    FString Print(bool bOpenMenus = true) const;

    // Widgets of a row (its value column, or its whole-row content), depth first.
    template <typename WidgetType>
    TArray<TSharedRef<WidgetType>> FindWidgets(const FDetailWidgetRow& Row) const
    {
        TArray<TSharedRef<WidgetType>> Out;
        for (const TSharedRef<SWidget>& W : CollectRowWidgets(Row))
            if (WidgetType* Typed = dynamic_cast<WidgetType*>(&W.Get()))
                Out.Add(StaticCastSharedRef<WidgetType>(W));
        return Out;
    }

    // Clicks the row's check box when its state differs from bChecked.
    FString SetChecked(const FString& RowFilter, bool bChecked);
    // Clicks the row's check box once.
    FString ToggleCheck(const FString& RowFilter);
    // Drags the row's spin box to Value (one step; EndSpin ends the drag and commits).
    FString SpinTo(const FString& RowFilter, double Value);
    FString EndSpin(const FString& RowFilter);
    // Types Value into the row's spin box and commits it.
    FString TypeValue(const FString& RowFilter, double Value,
                      ETextCommit::Type CommitType = ETextCommit::OnEnter);
    // Picks the shown option whose text is Option (exact, else ignoring case) in the row's combo box.
    FString PickOption(const FString& RowFilter, const FString& Option,
                       ESelectInfo::Type SelectInfo = ESelectInfo::OnMouseClick);
    // Clicks the segment whose text, or whose value as a number, is Segment.
    FString PickSegment(const FString& RowFilter, const FString& Segment);
    // Presses the row's button whose text is ButtonText, or its only (first) button when empty.
    FString PressButton(const FString& RowFilter, const FString& ButtonText = FString());
    // Opens the row's combo button menu and clicks the check box whose text is Entry when its state differs
    // from bChecked; the menu is closed afterwards.
    FString SetMenuEntryChecked(const FString& RowFilter, const FString& Entry, bool bChecked);
    // The command-line form: sets a row from text by its widget: a check box takes on/off (true/false, 1/0,
    // yes/no), a spin box a number (typed and committed), a combo box an option, segments a segment's text
    // or value, a menu "Entry:on" or "Entry:off".
    FString SetRowValue(const FString& RowFilter, const FString& ValueText);

    // Used by the property editor module.
    static TArray<TSharedRef<FHeadlessDetailsView>> GetOpenViews();

private:
    friend class FDetailLayoutBuilderImpl;
    void Layout();
    void RequestRefresh();
    // Runs an event on the view's widgets; a layout asked for meanwhile follows once it returns.
    FString RunEvent(const std::function<FString()>& Event);
    TArray<TSharedRef<SWidget>> CollectRowWidgets(const FDetailWidgetRow& Row) const;
    // A row an event is sent to, with its visible widgets; a disabled widget or one inside a disabled one is
    // marked in Disabled.
    struct FDrivableRow
    {
        TSharedPtr<FDetailWidgetRow> Row;
        FString Name;
        TArray<TSharedRef<SWidget>> Widgets;
        TArray<uint8> Disabled;
    };
    // Finds the shown row matching RowFilter; the error when there is none.
    FString FindDrivableRow(const FString& RowFilter, FDrivableRow& Out) const;

    TArray<TWeakObjectPtr<UObject>> Objects;
    TSharedPtr<FDetailLayoutBuilderImpl> Builder;
    TSharedPtr<IDetailCustomization> Customization;
    uint64 CustomizationSerial = 0;
    int32 LayoutCount = 0;
    int32 EventDepth = 0;
    bool bRefreshPending = false;
};
