#pragma once
// A drop-down list over an options source that its owner keeps. The list shows the options as they were when
// the box was made or last asked to RefreshOptions: an owner that changes its array must ask for a refresh.
// The closed box shows its content widget.
#include "Widgets/SWidget.h"

template <typename OptionType> class SComboBox : public SCompoundWidget
{
public:
    using FOnGenerateWidget = TDelegate<TSharedRef<SWidget>(OptionType)>;
    using FOnSelectionChanged = TDelegate<void(OptionType, ESelectInfo::Type)>;
    using FOnComboBoxOpening = FSimpleDelegate;

    SLATE_BEGIN_ARGS(SComboBox<OptionType>) : _OptionsSource(nullptr) {}
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_ARGUMENT(const TArray<OptionType>*, OptionsSource)
    SLATE_EVENT(FOnGenerateWidget, OnGenerateWidget)
    SLATE_EVENT(FOnSelectionChanged, OnSelectionChanged)
    SLATE_EVENT(FOnComboBoxOpening, OnComboBoxOpening)
    SLATE_ARGUMENT(OptionType, InitiallySelectedItem)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs)
    {
        SetContent(InArgs._Content);
        OptionsSource = InArgs._OptionsSource;
        OnGenerateWidget = InArgs._OnGenerateWidget;
        OnSelectionChanged = InArgs._OnSelectionChanged;
        OnComboBoxOpening = InArgs._OnComboBoxOpening;
        SelectedItem = InArgs._InitiallySelectedItem;
        RefreshOptions();
    }

    // Takes the options source's current entries into the list. A selected entry that the new list no longer
    // holds is dropped, and the drop is reported as the program's selection of nothing, as the engine's list
    // does when it rebuilds its rows; here it is reported at once, so the owner's handler runs inside this
    // call (the harder case for an owner that refreshes from its handlers).
    void RefreshOptions()
    {
        ShownOptions = OptionsSource ? *OptionsSource : TArray<OptionType>();
        ++RefreshCount;
        if (SelectedItem != OptionType() && !ShownOptions.Contains(SelectedItem))
            Select(OptionType(), ESelectInfo::Direct);
    }
    int32 GetRefreshCount() const { return RefreshCount; }
    // The entries the list shows.
    const TArray<OptionType>& GetShownOptions() const { return ShownOptions; }
    const TArray<OptionType>* GetOptionsSource() const { return OptionsSource; }

    OptionType GetSelectedItem() const { return SelectedItem; }
    // A selection made by the program; reported as Direct.
    void SetSelectedItem(OptionType Item) { Select(Item, ESelectInfo::Direct); }
    void ClearSelection() { SelectedItem = OptionType(); }
    // A selection: OnSelectionChanged hears it when it differs from the current one.
    void Select(OptionType Item, ESelectInfo::Type SelectInfo)
    {
        if (Item == SelectedItem)
            return;
        SelectedItem = Item;
        OnSelectionChanged.ExecuteIfBound(Item, SelectInfo);
    }
    // What the user does: opens the list and picks the entry at Index of the shown options. False when there
    // is no such entry.
    bool PickShownOption(int32 Index, ESelectInfo::Type SelectInfo = ESelectInfo::OnMouseClick)
    {
        OnComboBoxOpening.ExecuteIfBound();
        if (Index < 0 || Index >= ShownOptions.Num())
            return false;
        Select(ShownOptions[Index], SelectInfo);
        return true;
    }
    // The list's row widget of an option (made by OnGenerateWidget; null when it is not bound).
    TSharedPtr<SWidget> MakeOptionWidget(const OptionType& Item) const
    {
        if (!OnGenerateWidget.IsBound())
            return nullptr;
        return OnGenerateWidget.Execute(Item).ToSharedPtr();
    }
    // How the list shows an option: its row widget's description.
    FString DescribeOption(const OptionType& Item) const
    {
        const TSharedPtr<SWidget> Row = MakeOptionWidget(Item);
        return Row ? Row->Describe() : FString(TEXT("?"));
    }

    FString GetTypeAsString() const override { return TEXT("SComboBox"); }
    // combo <content> {option | option | ...}
    FString Describe() const override
    {
        FString Options;
        for (int32 I = 0; I < ShownOptions.Num(); ++I)
        {
            if (I)
                Options += TEXT(" | ");
            Options += DescribeOption(ShownOptions[I]);
        }
        return FString(TEXT("combo ")) + SlateDescribeIfVisible(GetContent()) + TEXT(" {") + Options +
               TEXT("}");
    }

private:
    const TArray<OptionType>* OptionsSource = nullptr;
    TArray<OptionType> ShownOptions;
    FOnGenerateWidget OnGenerateWidget;
    FOnSelectionChanged OnSelectionChanged;
    FOnComboBoxOpening OnComboBoxOpening;
    OptionType SelectedItem{};
    int32 RefreshCount = 0;
};
