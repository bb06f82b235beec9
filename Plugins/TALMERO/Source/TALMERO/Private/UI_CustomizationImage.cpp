// Image controls of the composed output: exposure gain, tonemapping and the anti-aliasing sample count.
// The next frame uses the new values; nothing is rebuilt.
#include "DetailLayoutBuilder.h"
#include "SysMgr_SystemManager.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SSpinBox.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VRCameraComponentCustomization"

void FVRCameraComponentCustomization::BuildImageSection(IDetailCategoryBuilder& Category)
{
    const TWeakPtr<FVRCameraComponentCustomization> WeakPanel = AsWeak();

    // Exposure and tonemapping are part of the layout but never shown.
    Category.AddCustomRow(LOCTEXT("ExposureRow", "Exposure"))
        .NameContent()[SNew(STextBlock)
                           .Text(LOCTEXT("ExposureLabel", "曝光增益"))
                           .ToolTipText(LOCTEXT("ExposureTooltip", "调整画面亮度，1.0为默认值"))]
        .ValueContent()
            [SNew(SHorizontalBox) +
             SHorizontalBox::Slot().FillWidth(
                 1.0f)[SNew(SSpinBox<float>)
                           .Value(this, &FVRCameraComponentCustomization::GetExposureGainValue)
                           .MinValue(0.1f)
                           .MaxValue(10.0f)
                           .MinSliderValue(0.1f)
                           .MaxSliderValue(5.0f)
                           .Delta(0.05f)
                           .OnValueChanged(this, &FVRCameraComponentCustomization::OnExposureChanged)
                           .OnValueCommitted(this, &FVRCameraComponentCustomization::OnExposureCommitted)]]
        .Visibility(EVisibility::Collapsed);

    Category.AddCustomRow(LOCTEXT("TonemappingRow", "Tonemapping"))
        .NameContent()[SNew(STextBlock)
                           .Text(LOCTEXT("TonemappingLabel", "色调映射"))
                           .ToolTipText(LOCTEXT("TonemappingTooltip", "启用ACES色调映射，将HDR转换为LDR"))]
        .ValueContent()[SNew(SCheckBox)
                            .IsChecked_Lambda(
                                [WeakPanel]()
                                {
                                    const TSharedPtr<FVRCameraComponentCustomization> Panel = WeakPanel.Pin();
                                    return Panel && Panel->IsTonemappingChecked() ? ECheckBoxState::Checked
                                                                                  : ECheckBoxState::Unchecked;
                                })
                            .OnCheckStateChanged(this,
                                                 &FVRCameraComponentCustomization::OnTonemappingChanged)]
        .Visibility(EVisibility::Collapsed);

    Category.AddCustomRow(LOCTEXT("AccumulationRow", "Accumulation"))
        .NameContent()[SNew(STextBlock)
                           .Text(LOCTEXT("AccumulationLabel", "抗锯齿"))
                           .ToolTipText(
                               LOCTEXT("AccumulationTooltip",
                                       "抗锯齿采样次数\n1=关闭(流畅)\n4=中等\n8=高质量(MRQ标准)\n16=极高"))]
        .ValueContent()[SNew(SSpinBox<int32>)
                            .Value(this, &FVRCameraComponentCustomization::GetAccumulationValue)
                            .MinValue(1)
                            .MaxValue(16)
                            .MinSliderValue(1)
                            .MaxSliderValue(16)
                            .Delta(1)
                            .OnValueChanged(this, &FVRCameraComponentCustomization::OnAccumulationChanged)
                            .OnValueCommitted(this,
                                              &FVRCameraComponentCustomization::OnAccumulationCommitted)];
}

float FVRCameraComponentCustomization::GetExposureGainValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->ExposureValue : 1.0f;
}

void FVRCameraComponentCustomization::OnExposureChanged(float Value)
{
    if (!GetCameraComponent())
        return;
    // Every step of a drag reaches the picture; the value is saved once it is committed.
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->ExposureValue = FMath::Max(FMath::Min(Value, 10.0f), 0.1f);
}

void FVRCameraComponentCustomization::OnExposureCommitted(float Value, ETextCommit::Type CommitType)
{
    (void)CommitType;
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->ExposureValue = FMath::Max(FMath::Min(Value, 10.0f), 0.1f);
    FTalmeroSystemManager::Get().SaveConfigDeferred(Component->InstanceID);
}

bool FVRCameraComponentCustomization::IsTonemappingChecked() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->bEnableTonemapping : true;
}

void FVRCameraComponentCustomization::OnTonemappingChanged(ECheckBoxState State)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->bEnableTonemapping = State == ECheckBoxState::Checked;
    FTalmeroSystemManager::Get().SaveConfigDeferred(Component->InstanceID);
}

int32 FVRCameraComponentCustomization::GetAccumulationValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->AccumulationSampleCount : 1;
}

void FVRCameraComponentCustomization::OnAccumulationChanged(int32 Value)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->AccumulationSampleCount = FMath::Max(FMath::Min(Value, 16), 1);
    FTalmeroSystemManager::Get().SaveConfigDeferred(Component->InstanceID);
}

void FVRCameraComponentCustomization::OnAccumulationCommitted(int32 Value, ETextCommit::Type CommitType)
{
    (void)CommitType;
    OnAccumulationChanged(Value);
}

#undef LOCTEXT_NAMESPACE
