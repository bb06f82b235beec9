/*
 * Builds the projection-mode row and the panorama rows of the camera customization, and handles
 * their edits. Every getter reads the instance record through GetInstanceData on each call and
 * falls back to fixed values without one, so the panel caches nothing. A mode change writes the
 * record, asks the system manager to update the instance, and forces the details view to lay
 * itself out again. Panorama edits only write the record. The panorama rows are visible only in
 * mode 1, or when the instance has no record.
 */
#include "DetailLayoutBuilder.h"
#include "Modules/ModuleManager.h"
#include "PropertyEditorModule.h"
#include "SysMgr_SystemManager.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"
#include "Widgets/Input/SSegmentedControl.h"
#include "Widgets/Input/SSpinBox.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/Text/STextBlock.h"

// This is the same localization namespace as the other customization files, so LOCTEXT keys must
// not clash.
#define LOCTEXT_NAMESPACE "VRCameraComponentCustomization"

namespace
{
// The panorama rows show in the panorama mode; an instance without a record counts as panorama.
EVisibility PanoramaRowVisibility(const FVRCameraComponentCustomization& Panel)
{
    // A component is required. With one but no record the rows show, and with a record they show
    // only in mode 1, so mode 2 collapses them.
    if (!Panel.GetCameraComponent())
        return EVisibility::Collapsed;
    const FTalmeroInstanceData* Record = Panel.GetInstanceData();
    return !Record || Record->VRProjectionMode == 1 ? EVisibility::Visible : EVisibility::Collapsed;
}
} // namespace

// The segment values 1 and 2 are the same integers stored in VRProjectionMode, so the control
// selects the segment whose value equals the stored mode.
void FVRCameraComponentCustomization::BuildProjectionModeSection(IDetailCategoryBuilder& Category)
{
    // The mode follows the stored settings; the choice is kept out of the user's reach.
    Category.AddCustomRow(LOCTEXT("ProjectionModeRow", "Projection Mode"))
        .Visibility(EVisibility::Collapsed)
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("ProjectionModeLabel", "相机模式"))]
        .ValueContent()[SNew(SSegmentedControl<int32>)
                            .Value(this, &FVRCameraComponentCustomization::GetProjectionModeValue)
                            .OnValueChanged(this, &FVRCameraComponentCustomization::OnProjectionModeChanged) +
                        SSegmentedControl<int32>::Slot(1).Text(LOCTEXT("PanoramaMode", "全景")) +
                        SSegmentedControl<int32>::Slot(2).Text(LOCTEXT("FoldScreenMode", "折幕"))];
}

void FVRCameraComponentCustomization::BuildPanoramaSection(IDetailCategoryBuilder& Category)
{
    // Resolution is limited by the spin box to 64–16384. The fallback of 1024 lies inside that
    // range.
    Category.AddCustomRow(LOCTEXT("CaptureResolutionRow", "Capture Resolution"))
        .Visibility(
            TAttribute<EVisibility>(this, &FVRCameraComponentCustomization::GetCaptureResolutionVisibility))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("ResolutionLabel", "分辨率"))]
        .ValueContent()[SNew(SSpinBox<int32>)
                            .MinValue(64)
                            .MaxValue(16384)
                            .Value(this, &FVRCameraComponentCustomization::GetCaptureResolutionValue)
                            .OnValueChanged(this,
                                            &FVRCameraComponentCustomization::OnCaptureResolutionChanged)];

    // Horizontal FOV runs 0–360 degrees, and its no-record fallback is the maximum, 360.
    Category.AddCustomRow(LOCTEXT("HorizontalFOVRow", "Horizontal FOV"))
        .Visibility(
            TAttribute<EVisibility>(this, &FVRCameraComponentCustomization::GetHorizontalFOVVisibility))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("HorizontalFOVLabel", "全景横向视场角"))]
        .ValueContent()[SNew(SHorizontalBox) +
                        SHorizontalBox::Slot().FillWidth(
                            1.0f)[SNew(SSpinBox<float>)
                                      .MinValue(0.0f)
                                      .MaxValue(360.0f)
                                      .Value(this, &FVRCameraComponentCustomization::GetHorizontalFOVValue)
                                      .OnValueChanged(
                                          this, &FVRCameraComponentCustomization::OnHorizontalFOVChanged)] +
                        SHorizontalBox::Slot().AutoWidth().Padding(
                            5, 0, 0, 0)[SNew(STextBlock).Text(FText::FromString(TEXT("°")))]];

    // Vertical FOV runs 0–180 degrees, and its no-record fallback is likewise the maximum, 180.
    Category.AddCustomRow(LOCTEXT("VerticalFOVRow", "Vertical FOV"))
        .Visibility(TAttribute<EVisibility>(this, &FVRCameraComponentCustomization::GetVerticalFOVVisibility))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("VerticalFOVLabel", "全景纵向视场角"))]
        .ValueContent()[SNew(SHorizontalBox) +
                        SHorizontalBox::Slot().FillWidth(
                            1.0f)[SNew(SSpinBox<float>)
                                      .MinValue(0.0f)
                                      .MaxValue(180.0f)
                                      .Value(this, &FVRCameraComponentCustomization::GetVerticalFOVValue)
                                      .OnValueChanged(
                                          this, &FVRCameraComponentCustomization::OnVerticalFOVChanged)] +
                        SHorizontalBox::Slot().AutoWidth().Padding(
                            5, 0, 0, 0)[SNew(STextBlock).Text(FText::FromString(TEXT("°")))]];
}

int32 FVRCameraComponentCustomization::GetProjectionModeValue() const
{
    // Without a component this returns 0, which matches neither segment, so none is selected.
    // Without a record it returns 1, matching the panorama default the visibility rules use.
    if (!GetCameraComponent())
        return 0;
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->VRProjectionMode : 1;
}

void FVRCameraComponentCustomization::OnProjectionModeChanged(int32 Value)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const FString InstanceID = Component->InstanceID;
    // The record holds the new mode before UpdateMode is called with the instance ID. With no
    // record, only the call and the relayout happen.
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->VRProjectionMode = Value;
    // Loads and builds the data-set output in mode 2, and schedules the save.
    FTalmeroSystemManager::Get().UpdateMode(InstanceID);
    // The rows of the new mode: lay the panel out again.
    FModuleManager::LoadModuleChecked<FPropertyEditorModule>(TEXT("PropertyEditor"))
        .NotifyCustomizationModuleChanged();
}

// All three panorama rows share PanoramaRowVisibility, so they always show or hide together.
EVisibility FVRCameraComponentCustomization::GetCaptureResolutionVisibility() const
{
    return PanoramaRowVisibility(*this);
}

EVisibility FVRCameraComponentCustomization::GetHorizontalFOVVisibility() const
{
    return PanoramaRowVisibility(*this);
}

EVisibility FVRCameraComponentCustomization::GetVerticalFOVVisibility() const
{
    return PanoramaRowVisibility(*this);
}

// Each fallback here (1024, 360, 180) is also what the spin box shows while the rows are visible
// without a record.
int32 FVRCameraComponentCustomization::GetCaptureResolutionValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->CaptureResolution : 1024;
}

float FVRCameraComponentCustomization::GetHorizontalFOVValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->HorizontalFOV : 360.0f;
}

float FVRCameraComponentCustomization::GetVerticalFOVValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->VerticalFOV : 180.0f;
}

// The panorama values are only stored: they reach the saved settings with the next save any other change
// causes.
void FVRCameraComponentCustomization::OnCaptureResolutionChanged(int32 Value)
{
    // With no record the value is dropped, and the next read shows the fallback again.
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->CaptureResolution = Value;
}

void FVRCameraComponentCustomization::OnHorizontalFOVChanged(float Value)
{
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->HorizontalFOV = Value;
}

void FVRCameraComponentCustomization::OnVerticalFOVChanged(float Value)
{
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->VerticalFOV = Value;
}

#undef LOCTEXT_NAMESPACE
