/*
 * Debounces panel edits that need a costly rebuild. Each change is written to the instance record
 * or the manager at once, but a one-shot editor timer per value runs the rebuild only after the
 * value has rested for a delay. ArmDelayedApply restarts that timer on every call, so a drag
 * produces one rebuild with the last value. Rotation and FOV rebuild through CreateCaveUVs, and
 * resolution scale rebuilds the whole mode. Rotation and scale remember their last applied value,
 * so changes below a threshold skip the rebuild.
 */
#include "Editor/EditorEngine.h"
#include "RenderingThread.h"
#include "SysMgr_SystemManager.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"

void FVRCameraComponentCustomization::ArmDelayedApply(TSharedPtr<FTimerHandle>& Handle, float DelaySeconds,
                                                      const FString& InstanceID, float Value,
                                                      FApplyFunction Apply)
{
    FTimerManager& Timers = *GEditor->GetTimerManager();
    // A pending timer is cleared and its handle reused, which restarts the delay. A null handle
    // gets a new shared handle, and an existing handle that is not valid is reused as it is.
    if (Handle && Handle->IsValid())
    {
        if (Timers.TimerExists(*Handle))
            Timers.ClearTimer(*Handle);
        Handle->Invalidate();
    }
    else if (!Handle)
    {
        Handle = MakeShared<FTimerHandle>().ToSharedPtr();
    }

    // The lambda holds only a weak pointer, so a pending timer does not keep a closed panel alive.
    const TWeakPtr<FVRCameraComponentCustomization> WeakPanel = AsWeak();
    const FString ID = InstanceID;
    Timers.SetTimer(*Handle,
                    FTimerDelegate::CreateLambda(
                        [WeakPanel, ID, Value, Apply]()
                        {
                            // Apply is a member function pointer. It is called on the live panel,
                            // so that panel's applied value is the one updated.
                            if (const TSharedPtr<FVRCameraComponentCustomization> Panel = WeakPanel.Pin())
                            {
                                (Panel.Get()->*Apply)(ID, Value);
                                return;
                            }
                            // The panel was closed before the value rested: the change still reaches the
                            // instance.
                            FVRCameraComponentCustomization Detached;
                            (Detached.*Apply)(ID, Value);
                        }),
                    DelaySeconds, false, -1.0f);
}

void FVRCameraComponentCustomization::OnResolutionScaleChanged(float Value)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const FString InstanceID = Component->InstanceID;
    FTalmeroSystemManager::Get().SetResolutionScale(InstanceID, Value);
    // The manager receives every new scale, but a rebuild is armed only when the value differs
    // from the last applied scale by at least 0.01. With 1.00 applied, 1.005 is stored without a
    // rebuild, while 1.02 arms one 0.5 seconds later.
    if (FMath::Abs(Value - AppliedResolutionScale) >= 0.01f && GEditor)
        ArmDelayedApply(ResolutionScaleTimerHandle, 0.5f, InstanceID, Value,
                        &FVRCameraComponentCustomization::ApplyResolutionScale);
}

void FVRCameraComponentCustomization::ApplyResolutionScale(const FString& InstanceID, float Value)
{
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    // The same flushes around UpdateMode as the refresh button uses. The applied scale is recorded
    // only after the rebuild, and then the save is deferred.
    FlushRenderingCommands();
    Manager.UpdateMode(InstanceID);
    FlushRenderingCommands();
    AppliedResolutionScale = Value;
    Manager.SaveConfigDeferred(InstanceID);
    KX_LOG(LogTemp, Log, TEXT("✅ 分辨率缩放更新完成: %.2f"), Value);
}

// Shared path for both rotation angles. Angle selects the record field, Applied and Handle are
// that angle's own state, and Apply is the function the timer will call.
void FVRCameraComponentCustomization::OnRotationChanged(float Value, float FTalmeroInstanceData::*Angle,
                                                        float& Applied, TSharedPtr<FTimerHandle>& Handle,
                                                        FApplyFunction Apply)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const FString InstanceID = Component->InstanceID;
    FTalmeroInstanceData* Record = GetInstanceData();
    if (Record)
        Record->*Angle = Value;
    // Only when CAVERenderMode is 1 does a change need the delayed UV rebuild. In any other mode
    // the value counts as applied straight away and is only saved.
    if (Record && Record->CAVERenderMode == 1)
    {
        // A change smaller than RotationApplyThreshold from the applied angle, or one made with no
        // editor to run a timer, is stored in the record but neither rebuilt nor saved here.
        if (FMath::Abs(Value - Applied) < RotationApplyThreshold || !GEditor)
            return;
        ArmDelayedApply(Handle, ApplyDelaySeconds, InstanceID, Value, Apply);
        return;
    }
    Applied = Value;
    FTalmeroSystemManager::Get().SaveConfigDeferred(InstanceID);
}

void FVRCameraComponentCustomization::OnHorizontalRotChanged(float Value)
{
    OnRotationChanged(Value, &FTalmeroInstanceData::HorizontalAngle, AppliedHorizontalRot,
                      HorizontalRotTimerHandle, &FVRCameraComponentCustomization::ApplyHorizontalRot);
}

void FVRCameraComponentCustomization::OnVerticalRotChanged(float Value)
{
    OnRotationChanged(Value, &FTalmeroInstanceData::VerticalAngle, AppliedVerticalRot, VerticalRotTimerHandle,
                      &FVRCameraComponentCustomization::ApplyVerticalRot);
}

void FVRCameraComponentCustomization::OnCameraFOVChanged(float Value)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    FTalmeroInstanceData* Record = GetInstanceData();
    if (!Record)
        return;
    // Clamped to 5..170 degrees, so 200 is stored as 170 and 2 as 5. The rebuild is armed whenever
    // CAVERenderMode is 1, because FOV keeps no applied value to compare against.
    Record->CameraFOV = FMath::Max(FMath::Min(Value, 170.0f), 5.0f);
    // Shares the rotation's handle: the one rebuild left reads both current values.
    if (Record->CAVERenderMode == 1 && GEditor)
        ArmDelayedApply(HorizontalRotTimerHandle, 0.3f, Component->InstanceID, Value,
                        &FVRCameraComponentCustomization::ApplyCameraFOV);
}

// The record already holds the new angle when this runs. CreateCaveUVs is given only the ID, and
// the angle is marked as applied afterwards.
void FVRCameraComponentCustomization::ApplyRotation(const FString& InstanceID, float Value, float& Applied)
{
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    Manager.CreateCaveUVs(InstanceID);
    Applied = Value;
    Manager.SaveConfigDeferred(InstanceID);
}

void FVRCameraComponentCustomization::ApplyHorizontalRot(const FString& InstanceID, float Value)
{
    ApplyRotation(InstanceID, Value, AppliedHorizontalRot);
    KX_LOG(LogTemp, Log, TEXT("横向旋转UV更新完成: %.1f度"), Value);
}

void FVRCameraComponentCustomization::ApplyVerticalRot(const FString& InstanceID, float Value)
{
    ApplyRotation(InstanceID, Value, AppliedVerticalRot);
    KX_LOG(LogTemp, Log, TEXT("纵向旋转UV更新完成: %.1f度"), Value);
}

// The value is used only in the log line. The rebuild works from the record, which already holds
// the clamped FOV.
void FVRCameraComponentCustomization::ApplyCameraFOV(const FString& InstanceID, float Value)
{
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    Manager.CreateCaveUVs(InstanceID);
    Manager.SaveConfigDeferred(InstanceID);
    KX_LOG(LogTemp, Log, TEXT("相机FOV更新完成: %.1f度"), Value);
}
