/*
 * Keeps only its orientation, horizontal unless given. Thickness is accepted with a default of 1
 * but not stored, and every separator describes itself as four dashes.
 */
#pragma once
#include "Widgets/SWidget.h"

class SSeparator : public SWidget
{
public:
    SLATE_BEGIN_ARGS(SSeparator) : _Orientation(Orient_Horizontal), _Thickness(1.0f) {}
    SLATE_ARGUMENT(EOrientation, Orientation)
    SLATE_ARGUMENT(float, Thickness)
    SLATE_END_ARGS()

    void Construct(const FArguments& InArgs) { Orientation = InArgs._Orientation; }
    EOrientation GetOrientation() const { return Orientation; }

    FString GetTypeAsString() const override { return TEXT("SSeparator"); }
    FString Describe() const override { return TEXT("----"); }

private:
    EOrientation Orientation = Orient_Horizontal;
};
