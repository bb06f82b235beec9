/*
 * Builds a details panel with no screen for a set of objects, and lets callers inspect it and
 * operate it through text commands. Layout picks the registered customization for the class of the
 * first live object (or of one of its ancestors). It runs that customization against a fresh
 * FDetailLayoutBuilderImpl whose categories collect rows, and GetCategories and Print read those
 * rows back in priority order. Each driving method finds a row by its filter text, collects the
 * row's visible widgets with their disabled state, picks the first widget of the needed type and
 * performs the user action inside RunEvent. A refresh asked for while an event or a customization
 * runs is deferred through EventDepth and bRefreshPending until the outermost event returns.
 */
#include "HeadlessDetailsView.h"
#include "PropertyEditorModule.h"
#include <mutex>

namespace
{
// Categories the engine's own classes show their properties in (the stand-in lists no properties).
TArray<FName> EngineClassCategories(const FString& ClassName)
{
    // Only CameraComponent has engine categories here; any other class name yields none, so Layout
    // adds categories only when this class appears in the object's class chain.
    if (ClassName == TEXT("CameraComponent"))
        return {FName(TEXT("Camera")), FName(TEXT("CameraSettings"))};
    return {};
}

// Guards the registry returned by OpenViews; Create and GetOpenViews both hold it while they touch
// the array.
std::mutex GOpenViewsMutex;
// A function-local static, so the registry exists on first use whatever the static initialization
// order. It holds weak pointers only, so registering a view never keeps it alive.
TArray<TWeakPtr<FHeadlessDetailsView>>& OpenViews()
{
    static TArray<TWeakPtr<FHeadlessDetailsView>> Views;
    return Views;
}

bool SameFilter(const FText& FilterText, const FString& Wanted)
{
    // Both sides are trimmed and compared ignoring case, so " Scale " matches a row filtered as
    // "scale".
    return FilterText.ToString().TrimStartAndEnd().Equals(Wanted.TrimStartAndEnd(), ESearchCase::IgnoreCase);
}

FString Indent(const FString& Text, const FString& Prefix)
{
    // The prefix goes at the start and after every newline: "a\nb" with prefix "  " becomes "  a\n
    // b". A trailing newline leaves a trailing prefix.
    FString Out = Prefix;
    for (int32 I = 0; I < Text.Len(); ++I)
    {
        const TCHAR C = Text[I];
        Out.AppendChar(C);
        if (C == TEXT('\n'))
            Out += Prefix;
    }
    return Out;
}

// The text a check box or button shows through its content (its first text block), for finding entries.
FString ContentText(const TSharedPtr<SWidget>& Widget)
{
    if (!Widget)
        return FString();
    // Depth-first search: a text block answers directly, otherwise the first child subtree with
    // non-empty text wins, so an empty text block does not stop the search.
    if (const STextBlock* Text = dynamic_cast<const STextBlock*>(Widget.Get()))
        return Text->GetText().ToString();
    TArray<TSharedRef<SWidget>> Children;
    Widget->GetChildren(Children);
    for (const TSharedRef<SWidget>& Child : Children)
    {
        const FString Found = ContentText(Child.ToSharedPtr());
        if (!Found.IsEmpty())
            return Found;
    }
    return FString();
}

void CollectVisible(const TSharedRef<SWidget>& Widget, bool bParentDisabled, TArray<TSharedRef<SWidget>>& Out,
                    TArray<uint8>& OutDisabled)
{
    // A widget that is not visible hides its whole subtree, so neither it nor any of its children
    // is collected.
    if (!Widget->GetVisibility().IsVisible())
        return;
    // The disabled state passes down: a child of a disabled widget counts as disabled even if it
    // reports itself enabled.
    const bool bDisabled = bParentDisabled || !Widget->IsEnabled();
    Out.Add(Widget);
    OutDisabled.Add(bDisabled);
    TArray<TSharedRef<SWidget>> Children;
    Widget->GetChildren(Children);
    for (const TSharedRef<SWidget>& Child : Children)
        CollectVisible(Child, bDisabled, Out, OutDisabled);
}

void CollectAll(const TSharedRef<SWidget>& Widget, TArray<TSharedRef<SWidget>>& Out)
{
    // Unlike CollectVisible, this also collects hidden widgets, in depth-first preorder.
    Out.Add(Widget);
    TArray<TSharedRef<SWidget>> Children;
    Widget->GetChildren(Children);
    for (const TSharedRef<SWidget>& Child : Children)
        CollectAll(Child, Out);
}

FString Quote(const FString& S)
{
    return SlateQuote(S);
}

bool ParseBool(const FString& Text, bool& Out)
{
    // The text is trimmed and lowercased, so " ON " and "Checked" parse. Any other word leaves Out
    // untouched and returns false.
    const FString T = Text.TrimStartAndEnd().ToLower();
    if (T == TEXT("on") || T == TEXT("true") || T == TEXT("1") || T == TEXT("yes") || T == TEXT("checked"))
        Out = true;
    else if (T == TEXT("off") || T == TEXT("false") || T == TEXT("0") || T == TEXT("no") ||
             T == TEXT("unchecked"))
        Out = false;
    else
        return false;
    return true;
}

bool ParseNumber(const FString& Text, double& Out)
{
    const std::string S = Text.TrimStartAndEnd().ToUtf8();
    if (S.empty())
        return false;
    char* End = nullptr;
    const double V = std::strtod(S.c_str(), &End);
    // strtod must consume the whole trimmed text: "1.5" gives 1.5, while "1.5x" and "abc" fail. V
    // != V holds only for NaN, which is rejected.
    if (End != S.c_str() + S.size() || V != V)
        return false;
    Out = V;
    return true;
}
} // namespace

// The layout a customization fills; owned by the view until the next layout replaces it.
class FDetailLayoutBuilderImpl : public IDetailLayoutBuilder
{
public:
    // One category of the layout. Rows keep the order in which AddCustomRow was called, and Order
    // is the creation index that breaks priority ties.
    struct FCategory : IDetailCategoryBuilder
    {
        FDetailLayoutBuilderImpl* Owner = nullptr;
        FName Name;
        FText DisplayName;
        ECategoryPriority::Type Priority = ECategoryPriority::Default;
        bool bHidden = false;
        bool bCustomized = false;
        int32 Order = 0;
        TArray<TSharedRef<FDetailWidgetRow>> Rows;

        // Advanced rows are not kept apart: bForAdvanced is ignored and every row goes into the
        // same list.
        FDetailWidgetRow& AddCustomRow(const FText& FilterString, bool bForAdvanced) override
        {
            (void)bForAdvanced;
            // Rows are held by shared reference, so the FDetailWidgetRow& handed back stays valid
            // as more rows are added and while Print or the drivers read it.
            TSharedRef<FDetailWidgetRow> Row = MakeShared<FDetailWidgetRow>();
            Row->FilterString(FilterString);
            Rows.Add(Row);
            return Row.Get();
        }
        IDetailLayoutBuilder& GetParentLayout() const override { return *Owner; }
        void SetCategoryVisibility(bool bIsVisible) override { bHidden = !bIsVisible; }
        // Collapse state is not modelled; every category is printed and driven as if it were
        // expanded.
        void InitiallyCollapsed(bool bShouldBeInitiallyCollapsed) override
        {
            (void)bShouldBeInitiallyCollapsed;
        }
    };

    // View is held by reference, so the builder must not outlive the view, which owns it through
    // Builder.
    FDetailLayoutBuilderImpl(FHeadlessDetailsView& InView, const TArray<TWeakObjectPtr<UObject>>& InObjects)
        : View(InView), Objects(InObjects)
    {
    }

    void GetObjectsBeingCustomized(TArray<TWeakObjectPtr<UObject>>& OutObjects) const override
    {
        OutObjects = Objects;
    }
    const TArray<TWeakObjectPtr<UObject>>& GetSelectedObjects() const override { return Objects; }
    // Hiding a category that has not been added yet creates it, so a later EditCategory of the
    // same name finds it already hidden.
    void HideCategory(const FName& CategoryName) override { FindOrAdd(CategoryName).bHidden = true; }
    IDetailCategoryBuilder& EditCategory(const FName& CategoryName, const FText& NewLocalizedDisplayName,
                                         ECategoryPriority::Type CategoryType) override
    {
        FCategory& Category = FindOrAdd(CategoryName);
        // bCustomized makes Print show the priority instead of "(engine properties)". An empty
        // display name keeps the one already set, and every call overwrites Priority.
        Category.bCustomized = true;
        if (!NewLocalizedDisplayName.IsEmpty())
            Category.DisplayName = NewLocalizedDisplayName;
        Category.Priority = CategoryType;
        return Category;
    }
    // This goes through RequestRefresh, so a refresh asked for while the customization is running
    // is only marked pending.
    void ForceRefreshDetails() override { View.ForceRefresh(); }

    FCategory& FindOrAdd(const FName& CategoryName)
    {
        // Linear search by name: a second call with the same name returns the existing category
        // and never adds a duplicate. A new category gets Order equal to the count before it, e.g.
        // 0 and 1 for Camera and CameraSettings, then 2 for the next name.
        for (const TSharedRef<FCategory>& C : Categories)
            if (C->Name == CategoryName)
                return C.Get();
        TSharedRef<FCategory> C = MakeShared<FCategory>();
        C->Owner = this;
        C->Name = CategoryName;
        C->Order = Categories.Num();
        Categories.Add(C);
        return C.Get();
    }

    FHeadlessDetailsView& View;
    TArray<TWeakObjectPtr<UObject>> Objects;
    TArray<TSharedRef<FCategory>> Categories;
};

TSharedRef<FHeadlessDetailsView> FHeadlessDetailsView::Create()
{
    // Views must be made through Create so that they are shared (Layout and RunEvent call
    // AsShared) and registered for module notifications.
    TSharedRef<FHeadlessDetailsView> View = MakeShared<FHeadlessDetailsView>();
    std::lock_guard<std::mutex> Lock(GOpenViewsMutex);
    // Expired entries are pruned on each creation, so the registry does not grow with views that
    // are already destroyed.
    OpenViews().RemoveAll([](const TWeakPtr<FHeadlessDetailsView>& W) { return !W.IsValid(); });
    OpenViews().Add(View.ToWeakPtr());
    return View;
}

FHeadlessDetailsView::FHeadlessDetailsView() = default;
FHeadlessDetailsView::~FHeadlessDetailsView() = default;

TArray<TSharedRef<FHeadlessDetailsView>> FHeadlessDetailsView::GetOpenViews()
{
    // Each weak entry is pinned under the lock and returned as a strong reference, so callers
    // refresh the views after the lock is released.
    std::lock_guard<std::mutex> Lock(GOpenViewsMutex);
    TArray<TSharedRef<FHeadlessDetailsView>> Out;
    for (const TWeakPtr<FHeadlessDetailsView>& W : OpenViews())
        if (TSharedPtr<FHeadlessDetailsView> View = W.Pin())
            Out.Add(View.ToSharedRef());
    return Out;
}

void FHeadlessDetailsView::SetObject(UObject* Object)
{
    // A null object gives an empty list, which lays out a view of nothing.
    TArray<UObject*> List;
    if (Object)
        List.Add(Object);
    SetObjects(List);
}

void FHeadlessDetailsView::SetObjects(const TArray<UObject*>& InObjects)
{
    // Objects are held weakly. Any that are destroyed later show as "(gone)" in Print and are
    // skipped when Layout picks the class to customize.
    Objects.Empty();
    for (UObject* Object : InObjects)
        Objects.Add(TWeakObjectPtr<UObject>(Object));
    ForceRefresh();
}

void FHeadlessDetailsView::ForceRefresh()
{
    RequestRefresh();
}

void FHeadlessDetailsView::RequestRefresh()
{
    // During an event or a CustomizeDetails call, the layout is not rebuilt under the code that is
    // still using it. The request is remembered, and RunEvent lays out once the outermost event
    // ends.
    if (EventDepth > 0)
    {
        bRefreshPending = true;
        return;
    }
    Layout();
}

void FHeadlessDetailsView::Layout()
{
    // Keeps the view alive for the whole layout, even if the customization drops the last outside
    // reference.
    TSharedRef<FHeadlessDetailsView> Self = AsShared();
    bRefreshPending = false;
    ++LayoutCount;

    // A new builder is made each time, so categories and rows are rebuilt from scratch and never
    // merged with the previous layout.
    TSharedRef<FDetailLayoutBuilderImpl> NewBuilder = MakeShared<FDetailLayoutBuilderImpl>(*this, Objects);
    UObject* First = nullptr;
    // Only the first object still alive decides the class. Later objects are passed to the
    // customization but do not affect which customization is used.
    for (const TWeakObjectPtr<UObject>& W : Objects)
        if ((First = W.Get()) != nullptr)
            break;

    FOnGetDetailCustomizationInstance Factory;
    uint64 Serial = 0;
    if (First)
    {
        const FPropertyEditorModule* Module =
            FModuleManager::GetModulePtr<FPropertyEditorModule>(TEXT("PropertyEditor"));
        // Walks from the object's class up to the root. The first class with a bound registration
        // wins, so a subclass's layout overrides its parent's. Engine categories are added for
        // every class in the chain.
        for (UClass* Class = First->GetClass(); Class; Class = Class->GetSuperClass())
        {
            if (Module && !Factory.IsBound())
                Factory = Module->FindCustomClassLayout(FName(Class->GetName()), &Serial);
            for (const FName& Category : EngineClassCategories(Class->GetName()))
                NewBuilder->FindOrAdd(Category);
        }
    }
    // With no registration, any cached customization is dropped. Otherwise the instance is reused
    // while the registration serial is unchanged, and a new one is made when none exists or the
    // class was registered again with a new serial.
    if (!Factory.IsBound())
    {
        Customization.Reset();
        CustomizationSerial = 0;
    }
    else if (!Customization || Serial != CustomizationSerial)
    {
        Customization = Factory.Execute().ToSharedPtr();
        CustomizationSerial = Serial;
    }

    // The previous layout's rows and widgets stay alive until the new layout is made.
    TSharedPtr<FDetailLayoutBuilderImpl> Previous = Builder;
    // Builder is switched before CustomizeDetails runs, so calls made from inside the
    // customization see the new layout.
    Builder = NewBuilder.ToSharedPtr();
    if (Customization)
    {
        // EventDepth stays raised during customization, so a ForceRefreshDetails from inside it
        // cannot start a nested Layout.
        ++EventDepth;
        Customization->CustomizeDetails(StaticCastSharedRef<IDetailLayoutBuilder>(NewBuilder).ToSharedPtr());
        --EventDepth;
    }
    // The previous layout is released only here, after the customization has built its
    // replacement.
    Previous.Reset();
}

TArray<FHeadlessDetailsView::FCategoryInfo> FHeadlessDetailsView::GetCategories() const
{
    TArray<FCategoryInfo> Out;
    if (!Builder)
        return Out;
    // Sorted by Priority ascending, then by creation Order, so categories of equal priority keep
    // the order in which they were first added. The row lists are copied, but the rows themselves
    // are shared.
    TArray<TSharedRef<FDetailLayoutBuilderImpl::FCategory>> Sorted = Builder->Categories;
    Sorted.Sort([](const TSharedRef<FDetailLayoutBuilderImpl::FCategory>& A,
                   const TSharedRef<FDetailLayoutBuilderImpl::FCategory>& B)
                { return A->Priority != B->Priority ? A->Priority < B->Priority : A->Order < B->Order; });
    for (const TSharedRef<FDetailLayoutBuilderImpl::FCategory>& C : Sorted)
    {
        FCategoryInfo Info;
        Info.Name = C->Name;
        Info.DisplayName = C->DisplayName;
        Info.Priority = C->Priority;
        Info.bHidden = C->bHidden;
        Info.bCustomized = C->bCustomized;
        Info.Rows = C->Rows;
        Out.Add(Info);
    }
    return Out;
}

bool FHeadlessDetailsView::HasCategory(const FName& Name) const
{
    for (const FCategoryInfo& C : GetCategories())
        if (C.Name == Name)
            return true;
    return false;
}

bool FHeadlessDetailsView::IsCategoryHidden(const FName& Name) const
{
    for (const FCategoryInfo& C : GetCategories())
        if (C.Name == Name)
            return C.bHidden;
    return false;
}

TArray<TSharedRef<FDetailWidgetRow>> FHeadlessDetailsView::GetAllRows() const
{
    TArray<TSharedRef<FDetailWidgetRow>> Out;
    for (const FCategoryInfo& C : GetCategories())
        for (const TSharedRef<FDetailWidgetRow>& Row : C.Rows)
            Out.Add(Row);
    return Out;
}

TSharedPtr<FDetailWidgetRow> FHeadlessDetailsView::FindRow(const FString& FilterText) const
{
    // Rows are searched in sorted category order, so when two rows share a filter text, the one in
    // the earlier category is found.
    for (const TSharedRef<FDetailWidgetRow>& Row : GetAllRows())
        if (SameFilter(Row->GetFilterText(), FilterText))
            return Row.ToSharedPtr();
    return nullptr;
}

FString FHeadlessDetailsView::GetRowLabel(const FDetailWidgetRow& Row)
{
    // A text block name gives its text; any other name widget falls back to its description.
    const TSharedRef<SWidget>& Name = Row.NameWidget.Widget;
    if (const STextBlock* Text = dynamic_cast<const STextBlock*>(&Name.Get()))
        return Text->GetText().ToString();
    return Name->Describe();
}

FString FHeadlessDetailsView::DescribeRowValue(const FDetailWidgetRow& Row)
{
    // Whole-row content, when present, replaces the value widget.
    const TSharedRef<SWidget>& Value =
        Row.HasWholeRowContent() ? Row.WholeRowWidget.Widget : Row.ValueWidget.Widget;
    return SlateDescribeIfVisible(Value.ToSharedPtr());
}

FString FHeadlessDetailsView::Print(bool bOpenMenus) const
{
    FString Out;
    FString ObjectsText;
    // Example header: "Details of <class> <quoted name>, (gone)" for one live and one destroyed
    // object, or "Details of nothing" when no objects are set.
    for (const TWeakObjectPtr<UObject>& W : Objects)
    {
        if (!ObjectsText.IsEmpty())
            ObjectsText += TEXT(", ");
        UObject* Object = W.Get();
        ObjectsText +=
            Object ? FString::Printf(TEXT("%s %s"), *Object->GetClass()->GetName(), *Quote(Object->GetName()))
                   : FString(TEXT("(gone)"));
    }
    Out += FString(TEXT("Details of ")) + (ObjectsText.IsEmpty() ? FString(TEXT("nothing")) : ObjectsText) +
           TEXT("\n");
    for (const FCategoryInfo& C : GetCategories())
    {
        Out += FString(TEXT("Category ")) + C.Name.ToString();
        if (!C.DisplayName.IsEmpty())
            Out += FString(TEXT(" ")) + Quote(C.DisplayName.ToString());
        // Hidden categories print their header only; their rows are not listed.
        if (C.bHidden)
        {
            Out += TEXT(" (hidden)\n");
            continue;
        }
        // Customized categories show their numeric priority. Categories added only from engine
        // classes are marked as engine properties.
        Out += C.bCustomized ? FString::Printf(TEXT(" (priority %d)\n"), static_cast<int32>(C.Priority))
                             : FString(TEXT(" (engine properties)\n"));
        for (const TSharedRef<FDetailWidgetRow>& Row : C.Rows)
        {
            Out += TEXT("  ");
            // Rows that are not visible are still printed, marked collapsed, so they can still be
            // found in the output.
            if (!IsRowVisible(*Row))
                Out += TEXT("(collapsed) ");
            Out += Row->GetFilterText().ToString();
            if (!Row->HasWholeRowContent())
                Out += FString(TEXT(" | ")) + SlateDescribeIfVisible(Row->NameWidget.Widget.ToSharedPtr());
            // Value descriptions that span several lines are indented under the row. The trim
            // removes the first line's leading prefix and any trailing one.
            Out += FString(TEXT(" | ")) + Indent(DescribeRowValue(*Row), TEXT("      ")).TrimStartAndEnd();
            Out += TEXT("\n");

            // Tooltips and menus are gathered with CollectAll, so they are printed even for hidden
            // widgets.
            TArray<TSharedRef<SWidget>> Widgets;
            if (!Row->HasWholeRowContent())
                CollectAll(Row->NameWidget.Widget, Widgets);
            CollectAll(Row->HasWholeRowContent() ? Row->WholeRowWidget.Widget : Row->ValueWidget.Widget,
                       Widgets);
            for (const TSharedRef<SWidget>& W : Widgets)
            {
                const FString Tip = W->GetToolTipText().ToString();
                if (!Tip.IsEmpty())
                    Out += FString(TEXT("      tooltip: ")) + Quote(Tip) + TEXT("\n");
            }
            // Menus are described only on request, because producing them means opening each combo
            // button.
            if (!bOpenMenus)
                continue;
            for (const TSharedRef<SWidget>& W : Widgets)
            {
                SComboButton* Button = dynamic_cast<SComboButton*>(&W.Get());
                if (!Button)
                    continue;
                const bool bWasOpen = Button->IsOpen();
                const TSharedPtr<SWidget> Menu = Button->OpenMenu();
                if (Menu)
                    Out += FString(TEXT("      menu:\n")) +
                           Indent(SlateDescribeIfVisible(Menu), TEXT("        ")) + TEXT("\n");
                // Only menus that this call opened are closed again, so a menu that was already
                // open stays open after printing.
                if (!bWasOpen)
                    Button->CloseMenu();
            }
        }
    }
    return Out;
}

TArray<TSharedRef<SWidget>> FHeadlessDetailsView::CollectRowWidgets(const FDetailWidgetRow& Row) const
{
    TArray<TSharedRef<SWidget>> Out;
    // Includes hidden widgets, unlike the list FindDrivableRow builds.
    CollectAll(Row.HasWholeRowContent() ? Row.WholeRowWidget.Widget : Row.ValueWidget.Widget, Out);
    return Out;
}

FString FHeadlessDetailsView::FindDrivableRow(const FString& RowFilter, FDrivableRow& Out) const
{
    // Returns an empty string on success; otherwise it returns the error text, with Out holding
    // what was found so far.
    Out.Row = FindRow(RowFilter);
    if (!Out.Row)
        return FString::Printf(TEXT("no row \"%s\""), *RowFilter);
    const FDetailWidgetRow& Row = *Out.Row;
    // Name is the row's own filter text, which may differ in case or spacing from the query. Every
    // later message uses it.
    Out.Name = Row.GetFilterText().ToString();
    if (!IsRowVisible(Row))
        return FString::Printf(TEXT("row \"%s\" is hidden"), *Out.Name);
    // A disabled row marks every collected widget disabled; hidden widgets are left out entirely.
    CollectVisible(Row.HasWholeRowContent() ? Row.WholeRowWidget.Widget : Row.ValueWidget.Widget,
                   !Row.IsRowEnabled(), Out.Widgets, Out.Disabled);
    return FString();
}

FString FHeadlessDetailsView::RunEvent(const std::function<FString()>& Event)
{
    // Holds a strong reference, so the view outlives an event that releases the last outside
    // reference.
    TSharedRef<FHeadlessDetailsView> Self = AsShared();
    ++EventDepth;
    const FString Result = Event();
    --EventDepth;
    // A refresh requested during the event runs once, after the outermost nested event returns,
    // when the widget handlers have finished using the old layout.
    if (EventDepth == 0 && bRefreshPending)
        Layout();
    return Result;
}

namespace
{
// The first visible widget of the type among a row's widgets, with whether it is disabled.
template <typename WidgetType>
TSharedPtr<WidgetType> FirstOf(const TArray<TSharedRef<SWidget>>& Widgets, const TArray<uint8>& Disabled,
                               bool& bOutDisabled)
{
    // Disabled is indexed in parallel with Widgets, as CollectVisible fills them.
    for (int32 I = 0; I < Widgets.Num(); ++I)
        if (dynamic_cast<WidgetType*>(&Widgets[I].Get()))
        {
            bOutDisabled = Disabled[I];
            return StaticCastSharedRef<WidgetType>(Widgets[I]).ToSharedPtr();
        }
    return nullptr;
}

// The first visible widget of the type in a drivable row into Out; the error when the row has none (What
// names the kind) or it is disabled.
template <typename WidgetType>
FString FirstEnabled(const auto& Row, const TCHAR* What, TSharedPtr<WidgetType>& Out)
{
    bool bDisabled = false;
    // Only the first widget of the type is considered: if it is disabled, the error is returned
    // even when a later one is enabled.
    Out = FirstOf<WidgetType>(Row.Widgets, Row.Disabled, bDisabled);
    if (!Out)
        return FString::Printf(TEXT("row \"%s\" has no %s"), *Row.Name, What);
    if (bDisabled)
        return FString::Printf(TEXT("row \"%s\" is disabled"), *Row.Name);
    return FString();
}

// Clicks the box as a user would until it shows the wanted state: an undetermined box becomes checked on
// the first click, so unchecking it takes two. A box that does not follow its clicks is reported, never
// passed off as set.
FString ClickUntil(SCheckBox& Box, bool bChecked, const FString& What)
{
    const ECheckBoxState Wanted = bChecked ? ECheckBoxState::Checked : ECheckBoxState::Unchecked;
    // At most two clicks are made. Example, wanting unchecked from undetermined: click 1 gives
    // checked and click 2 gives unchecked. From unchecked, no click is made.
    for (int32 Click = 0; Click < 2 && Box.GetCheckedState() != Wanted; ++Click)
        Box.ToggleCheckedState();
    const ECheckBoxState Shown = Box.GetCheckedState();
    if (Shown != Wanted)
        return FString::Printf(TEXT("%s shows %s after clicking it, not %s"), *What, LexToString(Shown),
                               LexToString(Wanted));
    return FString();
}
} // namespace

FString FHeadlessDetailsView::SetChecked(const FString& RowFilter, bool bChecked)
{
    FDrivableRow Row;
    FString Error = FindDrivableRow(RowFilter, Row);
    if (!Error.IsEmpty())
        return Error;
    TSharedPtr<SCheckBox> Box;
    Error = FirstEnabled(Row, TEXT("check box"), Box);
    if (!Error.IsEmpty())
        return Error;
    // The click runs inside RunEvent, so refreshes triggered by the box's handlers wait until it
    // returns.
    return RunEvent([&]()
                    { return ClickUntil(*Box, bChecked, FString::Printf(TEXT("row \"%s\""), *Row.Name)); });
}

FString FHeadlessDetailsView::ToggleCheck(const FString& RowFilter)
{
    FDrivableRow Row;
    FString Error = FindDrivableRow(RowFilter, Row);
    if (!Error.IsEmpty())
        return Error;
    TSharedPtr<SCheckBox> Box;
    Error = FirstEnabled(Row, TEXT("check box"), Box);
    if (!Error.IsEmpty())
        return Error;
    return RunEvent(
        [&]()
        {
            // Makes one click whatever the current state; the resulting state is not checked or
            // reported.
            Box->ToggleCheckedState();
            return FString();
        });
}

namespace
{
// Selects which spin box operation DriveSpin performs inside the event.
enum class ESpinAction
{
    Spin,
    EndSpin,
    Type
};
} // namespace

static FString DriveSpin(const auto& Row, ESpinAction Action, double Value, ETextCommit::Type Commit,
                         const std::function<FString(const std::function<FString()>&)>& Run)
{
    bool bDisabled = false;
    // A float box takes precedence over an int box when a row has both. The disabled flag checked
    // is the one of the box actually used.
    TSharedPtr<SSpinBox<float>> FloatBox = FirstOf<SSpinBox<float>>(Row.Widgets, Row.Disabled, bDisabled);
    bool bIntDisabled = false;
    TSharedPtr<SSpinBox<int32>> IntBox = FirstOf<SSpinBox<int32>>(Row.Widgets, Row.Disabled, bIntDisabled);
    if (!FloatBox && !IntBox)
        return FString::Printf(TEXT("row \"%s\" has no number box"), *Row.Name);
    if (FloatBox ? bDisabled : bIntDisabled)
        return FString::Printf(TEXT("row \"%s\" is disabled"), *Row.Name);
    // Run is the caller's event runner, so the spin action goes through RunEvent and its deferred
    // refresh.
    return Run(
        [&]()
        {
            // Apply is generic, so the same dispatch serves both box types; Value is passed as a
            // double to either.
            auto Apply = [&](auto& Box)
            {
                if (Action == ESpinAction::Spin)
                    Box->SpinTo(Value);
                else if (Action == ESpinAction::EndSpin)
                    Box->EndSpin();
                else
                    Box->TypeValue(Value, Commit);
            };
            if (FloatBox)
                Apply(FloatBox);
            else
                Apply(IntBox);
            return FString();
        });
}

FString FHeadlessDetailsView::SpinTo(const FString& RowFilter, double Value)
{
    FDrivableRow Row;
    FString Error = FindDrivableRow(RowFilter, Row);
    if (!Error.IsEmpty())
        return Error;
    // SpinTo commits nothing; OnEnter is passed only because DriveSpin takes a commit type.
    return DriveSpin(Row, ESpinAction::Spin, Value, ETextCommit::OnEnter,
                     [this](const std::function<FString()>& E) { return RunEvent(E); });
}

FString FHeadlessDetailsView::EndSpin(const FString& RowFilter)
{
    FDrivableRow Row;
    FString Error = FindDrivableRow(RowFilter, Row);
    if (!Error.IsEmpty())
        return Error;
    // EndSpin uses neither the value 0.0 nor the OnEnter commit type.
    return DriveSpin(Row, ESpinAction::EndSpin, 0.0, ETextCommit::OnEnter,
                     [this](const std::function<FString()>& E) { return RunEvent(E); });
}

FString FHeadlessDetailsView::TypeValue(const FString& RowFilter, double Value, ETextCommit::Type CommitType)
{
    FDrivableRow Row;
    FString Error = FindDrivableRow(RowFilter, Row);
    if (!Error.IsEmpty())
        return Error;
    return DriveSpin(Row, ESpinAction::Type, Value, CommitType,
                     [this](const std::function<FString()>& E) { return RunEvent(E); });
}

FString FHeadlessDetailsView::PickOption(const FString& RowFilter, const FString& Option,
                                         ESelectInfo::Type SelectInfo)
{
    FDrivableRow Row;
    FString Error = FindDrivableRow(RowFilter, Row);
    if (!Error.IsEmpty())
        return Error;
    TSharedPtr<SComboBox<TSharedPtr<FString>>> Combo;
    Error = FirstEnabled(Row, TEXT("list"), Combo);
    if (!Error.IsEmpty())
        return Error;
    // Only the options the combo currently shows are searched, and Index refers to that list.
    const TArray<TSharedPtr<FString>>& Shown = Combo->GetShownOptions();
    // An exact match is preferred, and a case-insensitive match is used only when none exists, so
    // "low" picks "low" over "Low" when both are shown.
    int32 Index = Shown.IndexOfByPredicate([&](const TSharedPtr<FString>& O) { return O && *O == Option; });
    if (Index == INDEX_NONE)
        Index = Shown.IndexOfByPredicate([&](const TSharedPtr<FString>& O)
                                         { return O && O->Equals(Option, ESearchCase::IgnoreCase); });
    if (Index == INDEX_NONE)
    {
        // The error lists every shown option quoted, or "none" when the list is empty.
        FString Names;
        for (const TSharedPtr<FString>& O : Shown)
            Names += (Names.IsEmpty() ? FString() : FString(TEXT(", "))) + Quote(O ? *O : FString());
        return FString::Printf(TEXT("row \"%s\" has no option \"%s\" (options: %s)"), *Row.Name, *Option,
                               Names.IsEmpty() ? TEXT("none") : *Names);
    }
    return RunEvent(
        [&]()
        {
            Combo->PickShownOption(Index, SelectInfo);
            return FString();
        });
}

FString FHeadlessDetailsView::PickSegment(const FString& RowFilter, const FString& Segment)
{
    FDrivableRow Row;
    FString Error = FindDrivableRow(RowFilter, Row);
    if (!Error.IsEmpty())
        return Error;
    TSharedPtr<SSegmentedControl<int32>> Control;
    Error = FirstEnabled(Row, TEXT("segments"), Control);
    if (!Error.IsEmpty())
        return Error;
    int32 Index = INDEX_NONE;
    double Number = 0;
    const bool bIsNumber = ParseNumber(Segment, Number);
    // A segment matches by its text (trimmed, ignoring case) or, when the input parses as a
    // number, by its value. The loop stops at the first match, so "2" selects whichever comes
    // first: a segment labelled "2" or one whose value is 2.
    for (int32 I = 0; I < Control->GetSegments().Num() && Index == INDEX_NONE; ++I)
        if (Control->GetSegmentText(I).ToString().Equals(Segment.TrimStartAndEnd(),
                                                         ESearchCase::IgnoreCase) ||
            (bIsNumber && static_cast<double>(Control->GetSegments()[I].Value) == Number))
            Index = I;
    if (Index == INDEX_NONE)
    {
        // On no match, each segment is listed with its quoted text and its value.
        FString Names;
        for (int32 I = 0; I < Control->GetSegments().Num(); ++I)
            Names += (I ? FString(TEXT(", ")) : FString()) +
                     FString::Printf(TEXT("%s (%d)"), *Quote(Control->GetSegmentText(I).ToString()),
                                     Control->GetSegments()[I].Value);
        return FString::Printf(TEXT("row \"%s\" has no segment \"%s\" (segments: %s)"), *Row.Name, *Segment,
                               *Names);
    }
    return RunEvent(
        [&]()
        {
            Control->ClickSegment(Index);
            return FString();
        });
}

FString FHeadlessDetailsView::PressButton(const FString& RowFilter, const FString& ButtonText)
{
    FDrivableRow Row;
    FString Error = FindDrivableRow(RowFilter, Row);
    if (!Error.IsEmpty())
        return Error;
    for (int32 I = 0; I < Row.Widgets.Num(); ++I)
    {
        // Buttons are tried in the row's visible depth-first order.
        SButton* Button = dynamic_cast<SButton*>(&Row.Widgets[I].Get());
        if (!Button)
            continue;
        // A button with no text of its own is named by the first text block inside it.
        const FString Shown = Button->GetText().IsEmpty() ? ContentText(Row.Widgets[I].ToSharedPtr())
                                                          : Button->GetText().ToString();
        // An empty ButtonText accepts the first button found; otherwise, buttons with other text
        // are skipped.
        if (!ButtonText.IsEmpty() && !Shown.Equals(ButtonText.TrimStartAndEnd(), ESearchCase::IgnoreCase))
            continue;
        // The first matching button decides: if it is disabled, the error is returned without
        // trying later buttons.
        if (Row.Disabled[I])
            return FString::Printf(TEXT("row \"%s\" is disabled"), *Row.Name);
        const TSharedRef<SWidget> Keep = Row.Widgets[I];
        return RunEvent(
            [Button]()
            {
                Button->Press();
                return FString();
            });
    }
    return ButtonText.IsEmpty()
               ? FString::Printf(TEXT("row \"%s\" has no button"), *Row.Name)
               : FString::Printf(TEXT("row \"%s\" has no button \"%s\""), *Row.Name, *ButtonText);
}

FString FHeadlessDetailsView::SetMenuEntryChecked(const FString& RowFilter, const FString& Entry,
                                                  bool bChecked)
{
    FDrivableRow Row;
    FString Error = FindDrivableRow(RowFilter, Row);
    if (!Error.IsEmpty())
        return Error;
    TSharedPtr<SComboButton> Button;
    Error = FirstEnabled(Row, TEXT("menu"), Button);
    if (!Error.IsEmpty())
        return Error;
    return RunEvent(
        [&]()
        {
            // The menu is opened inside the event, so its entries exist only for the duration of
            // this call.
            const TSharedPtr<SWidget> Menu = Button->OpenMenu();
            TArray<TSharedRef<SWidget>> MenuWidgets;
            TArray<uint8> MenuDisabled;
            // Only visible menu entries are searched. Their disabled state comes from the menu's
            // own widget tree, not from the row.
            if (Menu)
                CollectVisible(Menu.ToSharedRef(), false, MenuWidgets, MenuDisabled);
            FString Names;
            for (int32 I = 0; I < MenuWidgets.Num(); ++I)
            {
                SCheckBox* Box = dynamic_cast<SCheckBox*>(&MenuWidgets[I].Get());
                if (!Box)
                    continue;
                // An entry is named by the first text in its check box content. Entries that do
                // not match are collected for the error message.
                const FString Text = ContentText(Box->GetContent());
                if (!Text.Equals(Entry.TrimStartAndEnd(), ESearchCase::IgnoreCase))
                {
                    Names += (Names.IsEmpty() ? FString() : FString(TEXT(", "))) + Quote(Text);
                    continue;
                }
                if (MenuDisabled[I])
                {
                    // The menu is closed on every return path: when the entry is set, when it is
                    // disabled and when it is not found.
                    Button->CloseMenu();
                    return FString::Printf(TEXT("menu entry \"%s\" is disabled"), *Text);
                }
                const FString Result =
                    ClickUntil(*Box, bChecked, FString::Printf(TEXT("menu entry \"%s\""), *Text));
                Button->CloseMenu();
                return Result;
            }
            Button->CloseMenu();
            return FString::Printf(TEXT("row \"%s\" has no menu entry \"%s\" (entries: %s)"), *Row.Name,
                                   *Entry, Names.IsEmpty() ? TEXT("none") : *Names);
        });
}

FString FHeadlessDetailsView::SetRowValue(const FString& RowFilter, const FString& ValueText)
{
    FDrivableRow Row;
    FString Error = FindDrivableRow(RowFilter, Row);
    if (!Error.IsEmpty())
        return Error;
    const FString Name = Row.Name;
    // The first recognised widget type in the row's visible order decides how ValueText is read.
    // Each case hands off to the public method, which looks the row up again.
    for (const TSharedRef<SWidget>& W : Row.Widgets)
    {
        SWidget* Raw = &W.Get();
        if (dynamic_cast<SCheckBox*>(Raw))
        {
            bool bOn = false;
            // Check box rows take the on and off words that ParseBool accepts.
            if (!ParseBool(ValueText, bOn))
                return FString::Printf(TEXT("row \"%s\" takes on or off, not \"%s\""), *Name, *ValueText);
            return SetChecked(RowFilter, bOn);
        }
        if (dynamic_cast<SSpinBox<float>*>(Raw) || dynamic_cast<SSpinBox<int32>*>(Raw))
        {
            double Number = 0;
            if (!ParseNumber(ValueText, Number))
                return FString::Printf(TEXT("row \"%s\" takes a number, not \"%s\""), *Name, *ValueText);
            // TypeValue is called without a commit type, so its declared default applies.
            return TypeValue(RowFilter, Number);
        }
        if (dynamic_cast<SComboBox<TSharedPtr<FString>>*>(Raw))
            return PickOption(RowFilter, ValueText.TrimStartAndEnd());
        if (dynamic_cast<SSegmentedControl<int32>*>(Raw))
            return PickSegment(RowFilter, ValueText);
        if (dynamic_cast<SComboButton*>(Raw))
        {
            FString Entry, State;
            bool bOn = false;
            // The text is split at the last colon, so entry names may contain colons: "Snap:
            // Grid:on" gives entry "Snap: Grid" and state "on".
            if (!ValueText.Split(TEXT(":"), &Entry, &State, ESearchCase::IgnoreCase, ESearchDir::FromEnd) ||
                !ParseBool(State, bOn))
                return FString::Printf(TEXT("row \"%s\" takes \"entry:on\" or \"entry:off\", not \"%s\""),
                                       *Name, *ValueText);
            return SetMenuEntryChecked(RowFilter, Entry.TrimStartAndEnd(), bOn);
        }
        if (dynamic_cast<SButton*>(Raw))
            return FString::Printf(TEXT("row \"%s\" is a button: press it"), *Name);
    }
    // Reached when the row has no visible widget of any recognised type.
    return FString::Printf(TEXT("row \"%s\" has nothing to set"), *Name);
}
