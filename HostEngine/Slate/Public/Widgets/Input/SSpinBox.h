/*
 * The spin box's only state of its own is bDragging. The first SpinTo of a drag sets it and fires
 * OnBeginSliderMovement once, and EndSpin clears it and commits, so a drag is a run of SpinTo
 * calls closed by one EndSpin. The drag and typing paths both go through Limit, ToNumeric and
 * Deliver. Deliver stores the value only when the Value attribute is unbound; when it is bound,
 * the box only reports and GetValue keeps reading the owner's value. Bounds and the step are read
 * from their attributes at each call, so bound bounds can change between steps.
 */
#pragma once
// A number that is dragged (spun) or typed. Dragging reports every step through OnValueChanged, limited to
// the slider range and snapped to Delta, and commits once when the drag ends; typing limits the value to the
// minimum and maximum and reports it through OnValueChanged, then OnValueCommitted.
#include "Widgets/SWidget.h"
#include <cmath>
#include <type_traits>

template <typename NumericType> class SSpinBox : public SWidget
{
public:
    using FOnValueChanged = TDelegate<void(NumericType)>;
    using FOnValueCommitted = TDelegate<void(NumericType, ETextCommit::Type)>;

    // With no arguments the value and Delta are 0, so nothing is snapped, and a floating value
    // shows between 1 and 6 fractional digits.
    SLATE_BEGIN_ARGS(SSpinBox<NumericType>)
        : _Value(NumericType(0)), _Delta(NumericType(0)), _MinFractionalDigits(TOptional<int32>(1)),
          _MaxFractionalDigits(TOptional<int32>(6))
    {
    }
    SLATE_ATTRIBUTE(NumericType, Value)
    SLATE_ATTRIBUTE(TOptional<NumericType>, MinValue)
    SLATE_ATTRIBUTE(TOptional<NumericType>, MaxValue)
    SLATE_ATTRIBUTE(TOptional<NumericType>, MinSliderValue)
    SLATE_ATTRIBUTE(TOptional<NumericType>, MaxSliderValue)
    SLATE_ATTRIBUTE(NumericType, Delta)
    SLATE_ATTRIBUTE(TOptional<int32>, MinFractionalDigits)
    SLATE_ATTRIBUTE(TOptional<int32>, MaxFractionalDigits)
    SLATE_ATTRIBUTE(FSlateFontInfo, Font)
    SLATE_EVENT(FOnValueChanged, OnValueChanged)
    SLATE_EVENT(FOnValueCommitted, OnValueCommitted)
    SLATE_EVENT(FSimpleDelegate, OnBeginSliderMovement)
    SLATE_EVENT(TDelegate<void(NumericType)>, OnEndSliderMovement)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs)
    {
        ValueAttribute = InArgs._Value;
        MinValue = InArgs._MinValue;
        MaxValue = InArgs._MaxValue;
        MinSliderValue = InArgs._MinSliderValue;
        MaxSliderValue = InArgs._MaxSliderValue;
        Delta = InArgs._Delta;
        MinFractionalDigits = InArgs._MinFractionalDigits;
        MaxFractionalDigits = InArgs._MaxFractionalDigits;
        OnValueChanged = InArgs._OnValueChanged;
        OnValueCommitted = InArgs._OnValueCommitted;
        OnBeginSliderMovement = InArgs._OnBeginSliderMovement;
        OnEndSliderMovement = InArgs._OnEndSliderMovement;
    }

    NumericType GetValue() const { return ValueAttribute.Get(); }
    TOptional<NumericType> GetMinValue() const { return MinValue.Get(TOptional<NumericType>()); }
    TOptional<NumericType> GetMaxValue() const { return MaxValue.Get(TOptional<NumericType>()); }
    TOptional<NumericType> GetMinSliderValue() const { return MinSliderValue.Get(TOptional<NumericType>()); }
    TOptional<NumericType> GetMaxSliderValue() const { return MaxSliderValue.Get(TOptional<NumericType>()); }
    NumericType GetDelta() const { return Delta.Get(NumericType(0)); }

    // One step of a drag to Target: the value reported is Target limited to the slider range (the minimum and
    // maximum where no slider range is given) and snapped to Delta. Returns the value reported.
    NumericType SpinTo(double Target)
    {
        if (!bDragging)
        {
            bDragging = true;
            OnBeginSliderMovement.ExecuteIfBound();
        }
        // Each side falls back on its own: with MinSliderValue 10 and only MaxValue 100 set, a
        // drag runs over 10..100.
        const TOptional<NumericType> Lo = GetMinSliderValue().IsSet() ? GetMinSliderValue() : GetMinValue();
        const TOptional<NumericType> Hi = GetMaxSliderValue().IsSet() ? GetMaxSliderValue() : GetMaxValue();
        double V = Limit(Target, Lo, Hi);
        const double Step = static_cast<double>(GetDelta());
        // Snapping rounds to the nearest multiple of Delta and then limits again, because rounding
        // can pass a bound. With range 0..9 and Delta 2, a target of 7.4 gives round(3.7) * 2 = 8,
        // while a target of 9 gives round(4.5) * 2 = 10, limited back to 9.
        if (Step > 0)
            V = Limit(std::round(V / Step) * Step, Lo, Hi);
        // For an integer box this rounds to nearest with halves away from zero, so 2.5 becomes 3
        // and -2.5 becomes -3.
        const NumericType NewValue = ToNumeric(V);
        Deliver(NewValue);
        return NewValue;
    }
    // The end of a drag: commits the value the box shows.
    void EndSpin()
    {
        // Without a drag under way EndSpin does nothing, so a second call after a drag commits
        // nothing.
        if (!bDragging)
            return;
        bDragging = false;
        // The commit carries what GetValue reads now. With a bound Value this is the owner's
        // value, which can differ from the last step reported.
        const NumericType Current = GetValue();
        OnEndSliderMovement.ExecuteIfBound(Current);
        OnValueCommitted.ExecuteIfBound(Current, ETextCommit::OnEnter);
    }
    // A typed value: limited to the minimum and maximum (not the slider range), reported, then committed.
    NumericType TypeValue(double Typed, ETextCommit::Type CommitType = ETextCommit::OnEnter)
    {
        // Typing ignores the slider range and Delta and leaves bDragging as it is. In an int box
        // with range 0..100, typing 150.6 gives 100 and typing 42.5 gives 43; each is reported and
        // then committed with CommitType.
        const NumericType NewValue = ToNumeric(Limit(Typed, GetMinValue(), GetMaxValue()));
        Deliver(NewValue);
        OnValueCommitted.ExecuteIfBound(NewValue, CommitType);
        return NewValue;
    }
    bool IsDragging() const { return bDragging; }

    FString GetTypeAsString() const override
    {
        // Every floating type names itself SSpinBox<float>, and every other type names itself
        // SSpinBox<int32>.
        return std::is_floating_point_v<NumericType> ? TEXT("SSpinBox<float>") : TEXT("SSpinBox<int32>");
    }
    FString FormatValue(NumericType V) const
    {
        // Unset digit settings fall back to 1 and 6, so 2.5 shows as "2.5" and 3 as "3.0";
        // integers print in full.
        if constexpr (std::is_floating_point_v<NumericType>)
            return SlateFormatNumber(static_cast<double>(V), MinFractionalDigits.Get().Get(1),
                                     MaxFractionalDigits.Get().Get(6));
        else
            return FString::Printf(TEXT("%lld"), static_cast<long long>(V));
    }
    // spin <value> (<min>..<max>, slider <lo>..<hi>, step <delta>), parts without a setting left out.
    FString Describe() const override
    {
        FString Range;
        auto Append = [&Range](const FString& Part)
        {
            if (!Range.IsEmpty())
                Range += TEXT(", ");
            Range += Part;
        };
        // An int box at 5 with only MinValue 0 and Delta 1 describes as "spin 5 (0..*, step 1)".
        if (GetMinValue().IsSet() || GetMaxValue().IsSet())
            Append(Bound(GetMinValue()) + TEXT("..") + Bound(GetMaxValue()));
        if (GetMinSliderValue().IsSet() || GetMaxSliderValue().IsSet())
            Append(FString(TEXT("slider ")) + Bound(GetMinSliderValue()) + TEXT("..") +
                   Bound(GetMaxSliderValue()));
        if (GetDelta() != NumericType(0))
            Append(FString(TEXT("step ")) + SlateFormatBound(static_cast<double>(GetDelta())));
        FString Out = FString(TEXT("spin ")) + FormatValue(GetValue());
        if (!Range.IsEmpty())
            Out += FString(TEXT(" (")) + Range + TEXT(")");
        return Out;
    }

private:
    static FString Bound(const TOptional<NumericType>& B)
    {
        // Bounds use %g, so 0.5 shows as "0.5" and 1000000 as "1e+06"; an unset side shows as "*".
        return B.IsSet() ? SlateFormatBound(static_cast<double>(B.GetValue())) : FString(TEXT("*"));
    }
    static double Limit(double V, const TOptional<NumericType>& Lo, const TOptional<NumericType>& Hi)
    {
        // The upper bound is applied first and the lower one last, so when Lo is above Hi the
        // result is Lo: with Lo 10 and Hi 5, 7 becomes 5 and then 10.
        if (Hi.IsSet() && V > static_cast<double>(Hi.GetValue()))
            V = static_cast<double>(Hi.GetValue());
        if (Lo.IsSet() && V < static_cast<double>(Lo.GetValue()))
            V = static_cast<double>(Lo.GetValue());
        return V;
    }
    static NumericType ToNumeric(double V)
    {
        if constexpr (std::is_floating_point_v<NumericType>)
            return static_cast<NumericType>(V);
        else
            return static_cast<NumericType>(std::llround(V));
    }
    void Deliver(NumericType NewValue)
    {
        // A bound Value is left to its owner; only an unbound one is stored here, before
        // OnValueChanged runs.
        if (!ValueAttribute.IsBound())
            ValueAttribute.Set(NewValue);
        OnValueChanged.ExecuteIfBound(NewValue);
    }

    TAttribute<NumericType> ValueAttribute;
    TAttribute<TOptional<NumericType>> MinValue, MaxValue, MinSliderValue, MaxSliderValue;
    TAttribute<NumericType> Delta;
    TAttribute<TOptional<int32>> MinFractionalDigits, MaxFractionalDigits;
    FOnValueChanged OnValueChanged;
    FOnValueCommitted OnValueCommitted;
    FSimpleDelegate OnBeginSliderMovement;
    TDelegate<void(NumericType)> OnEndSliderMovement;
    bool bDragging = false;
};
