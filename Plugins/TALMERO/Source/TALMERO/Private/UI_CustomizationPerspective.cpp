// Rows for turning the simulated viewer and widening its view. Rebuilding the mappings is expensive, so a
// drag stores each value at once and rebuilds only after the slider rests (see the delayed applies).
#include "DetailLayoutBuilder.h"
#include "Editor/EditorEngine.h"
#include "Styling/AppStyle.h"
#include "SysMgr_SystemManager.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"
#include "Widgets/Input/SSpinBox.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/Text/STextBlock.h"

// These files all use this one localization namespace, so every LOCTEXT key in them must be unique
// across all of them.
#define LOCTEXT_NAMESPACE "VRCameraComponentCustomization"

namespace
{
// This is the single colour for the waiting hint, and both rotation rows use it.
const FLinearColor PendingHintColor(1.0f, 0.7f, 0.0f, 1.0f);

// A rotation row's value: spin box, degree sign and the hint that an apply is waiting.
TSharedRef<SWidget> MakeRotationValue(const TSharedRef<SSpinBox<float>>& SpinBox,
                                      const TAttribute<FText>& PendingText)
{
    // The spin box takes the remaining width. The degree sign and the hint each size to their own
    // text, so an empty hint takes up only its 8-unit left padding.
    return SNew(SHorizontalBox) + SHorizontalBox::Slot().FillWidth(1.0f)[SpinBox] +
           SHorizontalBox::Slot().AutoWidth().Padding(
               5, 0, 0, 0)[SNew(STextBlock).Text(FText::FromString(TEXT("°")))] +
           SHorizontalBox::Slot().AutoWidth().Padding(
               8, 0, 0, 0)[SNew(STextBlock)
                               .Text(PendingText)
                               .ColorAndOpacity(PendingHintColor)
                               .Font(FAppStyle::GetFontStyle(TEXT("PropertyWindow.NormalFont")))];
}

// These rows matter only where the angles reach the picture: panoramas, and CAVEs drawn as seen from inside.
// Without a record the instance is taken for a panorama.
EVisibility PerspectiveRowsVisibility(const UVRCameraComponent* Component, const FTalmeroInstanceData* Record)
{
    // Without a camera component there is nothing to edit, so all three perspective rows collapse
    // whatever the record says.
    if (!Component)
        return EVisibility::Collapsed;
    // The fallbacks 1 and 0 make a missing record count as a panorama. Traced: mode 1 is always
    // visible; mode 2 with render mode 1 is visible; mode 2 with render mode 0 collapses; any
    // other mode collapses.
    const int32 Mode = Record ? Record->VRProjectionMode : 1;
    const int32 Quality = Record ? Record->CAVERenderMode : 0;
    return Mode == 1 || (Mode == 2 && Quality == 1) ? EVisibility::Visible : EVisibility::Collapsed;
}

// Whether a rotation row's apply is waiting for the slider to rest.
bool IsRotationApplyPending(const FTalmeroInstanceData* Record, float Angle, float Applied, float Threshold,
                            const TSharedPtr<FTimerHandle>& Handle)
{
    // Only render mode 1 delays its applies, so any other mode never shows the hint. An angle that
    // differs from the last applied one by less than Threshold also counts as applied. A null
    // handle or no editor means no timer can be asked about.
    if (!Record || Record->CAVERenderMode != 1 || FMath::Abs(Angle - Applied) < Threshold || !Handle ||
        !GEditor)
        return false;
    // GEditor was checked just above, so its timer manager can be dereferenced here.
    const FTimerManager& Timers = *GEditor->GetTimerManager();
    // A paused timer is not counted as waiting, so the hint shows only while a countdown is
    // actually running.
    return Timers.TimerExists(*Handle) && !Timers.IsTimerPaused(*Handle);
}

FText PendingHint(bool bPending)
{
    // The hint asks the user to release the mouse to update. The empty text lets the hint slot
    // shrink to nothing.
    return bPending ? FText::FromString(TEXT("⏳ 松开鼠标更新")) : FText::GetEmpty();
}
} // namespace

// Each row's visibility is a bound attribute that is re-read on every layout pass. The rows
// therefore appear and hide as the record's modes change, without rebuilding this section.
void FVRCameraComponentCustomization::BuildPerspectiveSection(IDetailCategoryBuilder& Category)
{
    // Every step of a drag or of typing is reported; the delayed apply decides when the mapping follows.
    Category.AddCustomRow(LOCTEXT("HorizontalRotRow", "Horizontal Rot"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("HorizontalRotLabel", "横向旋转"))]
        .ValueContent()[MakeRotationValue(
            SNew(SSpinBox<float>)
                .Value(this, &FVRCameraComponentCustomization::GetHorizontalRotValue)
                .MinValue(-180.0f)
                .MaxValue(180.0f)
                .Delta(0.1f)
                .OnValueChanged(this, &FVRCameraComponentCustomization::OnHorizontalRotChanged),
            TAttribute<FText>(this, &FVRCameraComponentCustomization::GetHorizontalRotPendingText))]
        .Visibility(
            TAttribute<EVisibility>(this, &FVRCameraComponentCustomization::GetHorizontalRotVisibility));

    // This row has the same range and step as the horizontal row, but its own getter, handler and
    // hint. This keeps the two axes' delayed applies apart.
    Category.AddCustomRow(LOCTEXT("VerticalRotRow", "Vertical Rot"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("VerticalRotLabel", "纵向旋转"))]
        .ValueContent()[MakeRotationValue(
            SNew(SSpinBox<float>)
                .Value(this, &FVRCameraComponentCustomization::GetVerticalRotValue)
                .MinValue(-180.0f)
                .MaxValue(180.0f)
                .Delta(0.1f)
                .OnValueChanged(this, &FVRCameraComponentCustomization::OnVerticalRotChanged),
            TAttribute<FText>(this, &FVRCameraComponentCustomization::GetVerticalRotPendingText))]
        .Visibility(
            TAttribute<EVisibility>(this, &FVRCameraComponentCustomization::GetVerticalRotVisibility));

    // The FOV row sets no Delta, so the spin box uses its default step. It also has no waiting
    // hint, unlike the rotation rows.
    Category.AddCustomRow(LOCTEXT("CameraFOVRow", "Camera FOV"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("CameraFOVLabel", "相机FOV"))]
        .ValueContent()[SNew(SHorizontalBox) +
                        SHorizontalBox::Slot().FillWidth(
                            1.0f)[SNew(SSpinBox<float>)
                                      .Value(this, &FVRCameraComponentCustomization::GetCameraFOVValue)
                                      .MinValue(5.0f)
                                      .MaxValue(170.0f)
                                      .OnValueChanged(this,
                                                      &FVRCameraComponentCustomization::OnCameraFOVChanged)] +
                        SHorizontalBox::Slot().AutoWidth().Padding(
                            5, 0, 0, 0)[SNew(STextBlock).Text(FText::FromString(TEXT("°")))]]
        .Visibility(TAttribute<EVisibility>(this, &FVRCameraComponentCustomization::GetCameraFOVVisibility));
}

// All three perspective rows share PerspectiveRowsVisibility, so they always show or hide
// together.
EVisibility FVRCameraComponentCustomization::GetHorizontalRotVisibility() const
{
    return PerspectiveRowsVisibility(GetCameraComponent(), GetInstanceData());
}

EVisibility FVRCameraComponentCustomization::GetVerticalRotVisibility() const
{
    return PerspectiveRowsVisibility(GetCameraComponent(), GetInstanceData());
}

EVisibility FVRCameraComponentCustomization::GetCameraFOVVisibility() const
{
    return PerspectiveRowsVisibility(GetCameraComponent(), GetInstanceData());
}

// With no record the angle reads as 0, while the rows can still be visible, because a missing
// record counts as a panorama.
float FVRCameraComponentCustomization::GetHorizontalRotValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->HorizontalAngle : 0.0f;
}

float FVRCameraComponentCustomization::GetVerticalRotValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->VerticalAngle : 0.0f;
}

// The 120 fallback lies inside the spin box's 5–170 range, so a missing record does not push the
// slider to a limit.
float FVRCameraComponentCustomization::GetCameraFOVValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->CameraFOV : 120.0f;
}

FText FVRCameraComponentCustomization::GetHorizontalRotPendingText() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    // The current stored angle is compared with AppliedHorizontalRot, the last value actually
    // applied. The horizontal timer decides whether that apply is still counting down.
    return PendingHint(Record && IsRotationApplyPending(Record, Record->HorizontalAngle, AppliedHorizontalRot,
                                                        RotationApplyThreshold, HorizontalRotTimerHandle));
}

FText FVRCameraComponentCustomization::GetVerticalRotPendingText() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    // The vertical row uses its own applied value and timer handle, so either hint can show while
    // the other stays empty.
    return PendingHint(Record && IsRotationApplyPending(Record, Record->VerticalAngle, AppliedVerticalRot,
                                                        RotationApplyThreshold, VerticalRotTimerHandle));
}

#undef LOCTEXT_NAMESPACE
