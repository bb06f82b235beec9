/*
 * Builds the activation rows of the camera panel and their bindings. These are a collapsed
 * diagnostic button, an activation check box with a status dot and a refresh button, and an
 * editor-only resolution limit check box with its own dot. Each binding looks up the component and
 * asks the manager about its InstanceID on every call, so the widgets follow the manager's current
 * state. Without a component, the dots show red and a question mark. With a component but no
 * instance record, the resolution limit reads as enabled.
 */
#include "DetailLayoutBuilder.h"
#include "RenderingThread.h"
#include "Styling/CoreStyle.h"
#include "SysMgr_SystemManager.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VRCameraComponentCustomization"

void FVRCameraComponentCustomization::BuildActivationSection(IDetailCategoryBuilder& Category)
{
    // Logs the instance's status report; kept for diagnostics, never shown.
    Category.AddCustomRow(LOCTEXT("TestButtonRow", "Test Button"))
        .Visibility(EVisibility::Collapsed)
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("TestLabel", "测试数据"))]
        .ValueContent()[SNew(SButton)
                            .Text(LOCTEXT("TestButton", "测试"))
                            .OnClicked(this, &FVRCameraComponentCustomization::OnTestClicked)];

    // The status text and colour are bound attributes that are polled as the panel paints, so they
    // follow activation changes made anywhere.
    Category.AddCustomRow(LOCTEXT("ActivationRow", "Activation"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("ActivationLabel", "激活工作"))]
        .ValueContent()
            [SNew(SHorizontalBox) +
             SHorizontalBox::Slot().AutoWidth()
                 [SNew(SCheckBox)
                      .IsChecked(this, &FVRCameraComponentCustomization::IsActivationChecked)
                      .OnCheckStateChanged(this, &FVRCameraComponentCustomization::OnActivationChanged)] +
             SHorizontalBox::Slot().AutoWidth().Padding(
                 10, 0, 0,
                 0)[SNew(STextBlock)
                        .Text(this, &FVRCameraComponentCustomization::GetActivationStatusText)
                        .ColorAndOpacity(this, &FVRCameraComponentCustomization::GetActivationStatusColor)
                        .Font(FCoreStyle::GetDefaultFontStyle(TEXT("Bold"), 12))] +
             SHorizontalBox::Slot().AutoWidth().Padding(
                 20, 0, 0, 0)[SNew(SButton)
                                  .Text(LOCTEXT("RestoreBtn", "刷新"))
                                  .OnClicked(this, &FVRCameraComponentCustomization::OnRestoreClicked)]];

    // This row has only a check box and a status dot. The value lives in the instance record's
    // IfResLim.
    Category.AddCustomRow(LOCTEXT("ResolutionLimitRow", "Resolution Limit"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("ResolutionLimitLabel", "画质限制（仅编辑器）"))]
        .ValueContent()
            [SNew(SHorizontalBox) +
             SHorizontalBox::Slot()
                 .AutoWidth()[SNew(SCheckBox)
                                  .IsChecked(this, &FVRCameraComponentCustomization::IsResolutionLimitChecked)
                                  .OnCheckStateChanged(
                                      this, &FVRCameraComponentCustomization::OnResolutionLimitChanged)] +
             SHorizontalBox::Slot().AutoWidth().Padding(10, 0, 0, 0)
                 [SNew(STextBlock)
                      .Text(this, &FVRCameraComponentCustomization::GetResolutionLimitStatusText)
                      .ColorAndOpacity(this, &FVRCameraComponentCustomization::GetResolutionLimitStatusColor)
                      .Font(FCoreStyle::GetDefaultFontStyle(TEXT("Bold"), 12))]];
}

// Unchecked when no component is found; otherwise the manager's activation flag for the instance.
ECheckBoxState FVRCameraComponentCustomization::IsActivationChecked() const
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return ECheckBoxState::Unchecked;
    return FTalmeroSystemManager::Get().IsActivated(Component->InstanceID) ? ECheckBoxState::Checked
                                                                           : ECheckBoxState::Unchecked;
}

// The flag is set before UpdateMode is called, so the mode update that follows sees the new state.
void FVRCameraComponentCustomization::OnActivationChanged(ECheckBoxState State)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const FString InstanceID = Component->InstanceID;
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    Manager.SetActivated(InstanceID, State == ECheckBoxState::Checked);
    // The mode update rebuilds the captures and schedules the save.
    Manager.UpdateMode(InstanceID);
}

// A filled dot means working, a hollow dot means sleeping, and a question mark means there is no
// component.
FText FVRCameraComponentCustomization::GetActivationStatusText() const
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return LOCTEXT("UnknownStatus", "?");
    return FTalmeroSystemManager::Get().IsActivated(Component->InstanceID) ? LOCTEXT("WorkingStatus", "●")
                                                                           : LOCTEXT("SleepingStatus", "○");
}

FSlateColor FVRCameraComponentCustomization::GetActivationStatusColor() const
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return FLinearColor::Red;
    return FTalmeroSystemManager::Get().IsActivated(Component->InstanceID) ? FLinearColor::Green
                                                                           : FLinearColor::Gray;
}

// A missing record counts as limited, matching what the status text and colour below show for the
// same case.
ECheckBoxState FVRCameraComponentCustomization::IsResolutionLimitChecked() const
{
    if (!GetCameraComponent())
        return ECheckBoxState::Unchecked;
    const FTalmeroInstanceData* Record = GetInstanceData();
    return !Record || Record->IfResLim ? ECheckBoxState::Checked : ECheckBoxState::Unchecked;
}

void FVRCameraComponentCustomization::OnResolutionLimitChanged(ECheckBoxState State)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    // Without a record nothing is stored, but the deferred save is still requested for the
    // instance.
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->IfResLim = State == ECheckBoxState::Checked;
    // No rebuild here: the next frame sees the changed limit and rebuilds what it affects.
    FTalmeroSystemManager::Get().SaveConfigDeferred(Component->InstanceID);
}

FText FVRCameraComponentCustomization::GetResolutionLimitStatusText() const
{
    if (!GetCameraComponent())
        return LOCTEXT("UnknownStatus", "?");
    const FTalmeroInstanceData* Record = GetInstanceData();
    return !Record || Record->IfResLim ? LOCTEXT("ResLimitEnabled", "●") : LOCTEXT("ResLimitDisabled", "○");
}

FSlateColor FVRCameraComponentCustomization::GetResolutionLimitStatusColor() const
{
    if (!GetCameraComponent())
        return FLinearColor::Red;
    const FTalmeroInstanceData* Record = GetInstanceData();
    return !Record || Record->IfResLim ? FLinearColor::Green : FLinearColor::Gray;
}

// Logs the manager's status report for the instance at Warning level. It always returns Handled,
// so the click goes no further.
FReply FVRCameraComponentCustomization::OnTestClicked()
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
    {
        KX_LOG(LogTemp, Warning, TEXT("Test: No VR Camera Component found"));
        return FReply::Handled();
    }
    KX_LOG(LogTemp, Warning, TEXT("\n%s"),
           *FTalmeroSystemManager::Get().GetInstanceStatusReport(Component->InstanceID));
    return FReply::Handled();
}

// Rebuilds an instance from its component: the component is registered again under its InstanceID
// and the mode is rebuilt.
FReply FVRCameraComponentCustomization::OnRestoreClicked()
{
    UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return FReply::Handled();
    // The report shows the state before the refresh.
    OnTestClicked();

    const FString InstanceID = Component->InstanceID;
    // Without a world, the refresh stops after the report has been logged.
    if (!Component->GetWorld())
    {
        KX_LOG(LogTemp, Error, TEXT("❌ World 无效，无法恢复"));
        return FReply::Handled();
    }
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    // Registration comes before UpdateMode, so the mode update works on the component just
    // registered.
    Manager.RegisterComponent(InstanceID, Component);
    // Flushing before and after the mode update waits for every queued render command. The rebuild
    // therefore starts from, and leaves behind, a render thread with nothing pending.
    FlushRenderingCommands();
    Manager.UpdateMode(InstanceID);
    FlushRenderingCommands();
    KX_LOG(LogTemp, Warning, TEXT("✅ 刷新完成"));
    return FReply::Handled();
}

#undef LOCTEXT_NAMESPACE
