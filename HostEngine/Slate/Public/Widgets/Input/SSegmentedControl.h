#pragma once
// A row of segments, each standing for a value; the segment of the current value shows selected (none when
// no segment has that value).
#include "Widgets/SWidget.h"

template <typename OptionType> class SSegmentedControl : public SWidget
{
public:
    using FOnValueChanged = TDelegate<void(OptionType)>;

    struct FSlotArguments
    {
        OptionType Value{};
        TAttribute<FText> TextAttr;
        TAttribute<FText> ToolTipAttr;
        explicit FSlotArguments(OptionType InValue) : Value(InValue) {}
        FSlotArguments& Text(TAttribute<FText> InText)
        {
            TextAttr = std::move(InText);
            return *this;
        }
        FSlotArguments& ToolTip(TAttribute<FText> InToolTip)
        {
            ToolTipAttr = std::move(InToolTip);
            return *this;
        }
    };
    static FSlotArguments Slot(OptionType InValue) { return FSlotArguments(InValue); }

    SLATE_BEGIN_ARGS(SSegmentedControl<OptionType>) {}
    TArray<FSlotArguments> Slots;
    FArguments& operator+(const FSlotArguments& SlotArgs)
    {
        Slots.Add(SlotArgs);
        return *this;
    }
    SLATE_ATTRIBUTE(OptionType, Value)
    SLATE_EVENT(FOnValueChanged, OnValueChanged)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs)
    {
        Segments = InArgs.Slots;
        ValueAttribute = InArgs._Value;
        OnValueChanged = InArgs._OnValueChanged;
    }

    OptionType GetValue() const { return ValueAttribute.Get(); }
    const TArray<FSlotArguments>& GetSegments() const { return Segments; }
    FText GetSegmentText(int32 Index) const { return Segments[Index].TextAttr.Get(FText::GetEmpty()); }
    // Index of the segment showing selected; INDEX_NONE when none has the current value.
    int32 GetSelectedSegment() const
    {
        const OptionType Current = GetValue();
        for (int32 I = 0; I < Segments.Num(); ++I)
            if (Segments[I].Value == Current)
                return I;
        return INDEX_NONE;
    }
    // A click on the segment at Index: OnValueChanged hears its value. False when there is no such segment.
    bool ClickSegment(int32 Index)
    {
        if (Index < 0 || Index >= Segments.Num())
            return false;
        const OptionType NewValue = Segments[Index].Value;
        if (!ValueAttribute.IsBound())
            ValueAttribute.Set(NewValue);
        OnValueChanged.ExecuteIfBound(NewValue);
        return true;
    }

    FString GetTypeAsString() const override { return TEXT("SSegmentedControl"); }
    // segments [selected] other other
    FString Describe() const override
    {
        const int32 Selected = GetSelectedSegment();
        FString Out = TEXT("segments");
        for (int32 I = 0; I < Segments.Num(); ++I)
        {
            const FString Label = GetSegmentText(I).ToString();
            Out += I == Selected ? FString(TEXT(" [")) + Label + TEXT("]") : FString(TEXT(" ")) + Label;
        }
        return Out;
    }

private:
    TArray<FSlotArguments> Segments;
    TAttribute<OptionType> ValueAttribute;
    FOnValueChanged OnValueChanged;
};
