/*
 * Chained calls on FSlotArguments fill in one FBoxSlot. Each box's FArguments copies that slot in
 * on +, and Construct copies the list into Slots, which AddSlot extends and ClearChildren empties.
 * The width and height setters share one implementation, so AutoWidth and AutoHeight do the same
 * thing on either box.
 */
#pragma once
// Horizontal and vertical boxes: children in slots, in order.
//   SNew(SHorizontalBox) + SHorizontalBox::Slot().AutoWidth().Padding(10, 0, 0, 0)[ SNew(...) ]
#include "Widgets/SWidget.h"

struct FBoxSlot
{
    // An unfilled slot holds the shared null widget, whose empty description DescribeChildren
    // leaves out.
    TSharedRef<SWidget> Widget = SNullWidget::NullWidget;
    // Auto size when false; otherwise a share of the room left.
    bool bFill = true;
    // Only FillWidth and FillHeight change this value; Auto leaves it as it was.
    float FillCoefficient = 1.0f;
    TOptional<float> MaxSize;
    FMargin Padding;
    EHorizontalAlignment HAlignment = HAlign_Fill;
    EVerticalAlignment VAlignment = VAlign_Fill;
};

class SBoxPanel : public SWidget
{
public:
    // Slot arguments, shared by both boxes.
    struct FSlotArguments
    {
        FBoxSlot Slot;
        FSlotArguments& AutoWidth() { return Auto(); }
        FSlotArguments& AutoHeight() { return Auto(); }
        FSlotArguments& FillWidth(float Coefficient) { return Fill(Coefficient); }
        FSlotArguments& FillHeight(float Coefficient) { return Fill(Coefficient); }
        FSlotArguments& MaxWidth(float Max) { return MaxSize(Max); }
        FSlotArguments& MaxHeight(float Max) { return MaxSize(Max); }
        FSlotArguments& Padding(const FMargin& InPadding)
        {
            Slot.Padding = InPadding;
            return *this;
        }
        // Padding(10, 5) gives 10 on the left and right and 5 on the top and bottom.
        FSlotArguments& Padding(float Horizontal, float Vertical)
        {
            return Padding(FMargin(Horizontal, Vertical));
        }
        // Padding(10, 0, 0, 0), as in the usage above, pads the left side only.
        FSlotArguments& Padding(float Left, float Top, float Right, float Bottom)
        {
            return Padding(FMargin(Left, Top, Right, Bottom));
        }
        FSlotArguments& HAlign(EHorizontalAlignment Align)
        {
            Slot.HAlignment = Align;
            return *this;
        }
        FSlotArguments& VAlign(EVerticalAlignment Align)
        {
            Slot.VAlignment = Align;
            return *this;
        }
        // Sets the slot's widget; a second [] replaces the first.
        FSlotArguments& operator[](const TSharedRef<SWidget>& Widget)
        {
            Slot.Widget = Widget;
            return *this;
        }

    private:
        FSlotArguments& Auto()
        {
            Slot.bFill = false;
            return *this;
        }
        FSlotArguments& Fill(float Coefficient)
        {
            Slot.bFill = true;
            Slot.FillCoefficient = Coefficient;
            return *this;
        }
        FSlotArguments& MaxSize(float Max)
        {
            Slot.MaxSize = Max;
            return *this;
        }
    };

    static FSlotArguments Slot() { return FSlotArguments(); }

    const TArray<FBoxSlot>& GetSlots() const { return Slots; }
    // The slot is copied and appended, so slots keep the order in which they were added.
    void AddSlot(const FSlotArguments& SlotArgs) { Slots.Add(SlotArgs.Slot); }
    void ClearChildren() { Slots.Empty(); }
    void GetChildren(TArray<TSharedRef<SWidget>>& OutChildren) const override;

protected:
    TArray<FBoxSlot> Slots;
};

class SHorizontalBox : public SBoxPanel
{
public:
    SLATE_BEGIN_ARGS(SHorizontalBox) {}
    TArray<FBoxSlot> Slots;
    // Each + appends a copy of the slot, so the order of the + calls is the order of the children.
    FArguments& operator+(const SBoxPanel::FSlotArguments& SlotArgs)
    {
        Slots.Add(SlotArgs.Slot);
        return *this;
    }
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs) { Slots = InArgs.Slots; }
    FString GetTypeAsString() const override { return TEXT("SHorizontalBox"); }
    // The visible children side by side.
    FString Describe() const override { return DescribeChildren(TEXT("  ")); }
};

class SVerticalBox : public SBoxPanel
{
public:
    SLATE_BEGIN_ARGS(SVerticalBox) {}
    TArray<FBoxSlot> Slots;
    FArguments& operator+(const SBoxPanel::FSlotArguments& SlotArgs)
    {
        Slots.Add(SlotArgs.Slot);
        return *this;
    }
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs) { Slots = InArgs.Slots; }
    FString GetTypeAsString() const override { return TEXT("SVerticalBox"); }
    // The visible children one per line.
    FString Describe() const override { return DescribeChildren(TEXT("\n")); }
};
