#pragma once
#include "Widgets/SWidget.h"

DECLARE_DELEGATE_OneParam(FOnCheckStateChanged, ECheckBoxState);

class SCheckBox : public SCompoundWidget
{
public:
    SLATE_BEGIN_ARGS(SCheckBox) : _IsChecked(ECheckBoxState::Unchecked) {}
    SLATE_DEFAULT_SLOT(FArguments, Content)
    SLATE_ATTRIBUTE(ECheckBoxState, IsChecked)
    SLATE_EVENT(FOnCheckStateChanged, OnCheckStateChanged)
    SLATE_ARGUMENT(const FCheckBoxStyle*, Style)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs);

    ECheckBoxState GetCheckedState() const { return IsCheckedAttr.Get(ECheckBoxState::Unchecked); }
    bool IsChecked() const { return GetCheckedState() == ECheckBoxState::Checked; }
    // A click: a checked box becomes unchecked, an unchecked or undetermined one checked, and
    // OnCheckStateChanged hears the new state. A box whose state is not bound keeps the new state itself.
    void ToggleCheckedState();

    FString GetTypeAsString() const override { return TEXT("SCheckBox"); }
    // [x], [ ] or [-], then the content.
    FString Describe() const override;

private:
    TAttribute<ECheckBoxState> IsCheckedAttr;
    FOnCheckStateChanged OnCheckStateChanged;
};
