#pragma once
// The details panel of a camera component: the frame (layout pass, component lookup, preview refresh,
// delayed applies of slider rows) and the section builders with their getters and handlers. Each section's
// rows live in a file of its own (UI_Customization<Section>.cpp); the frame's parts in UI_Customization.cpp
// and UI_CustomizationDelayedApply.cpp.
#include "CoreMinimal.h"
#include "Engine/TimerManager.h"
#include "IDetailCustomization.h"
#include "Widgets/Input/SComboBox.h"

class UVRCameraComponent;
struct FTalmeroInstanceData;

// One switchable entry of the post-process override menu.
struct TALMERO_API FPostProcessOverrideRow
{
    uint32 Flag = 0;
    FText Label;
};

class TALMERO_API FVRCameraComponentCustomization : public IDetailCustomization,
                                                    public TSharedFromThis<FVRCameraComponentCustomization>
{
public:
    static TSharedRef<IDetailCustomization> MakeInstance();
    void CustomizeDetails(IDetailLayoutBuilder& DetailBuilder) override;
    using IDetailCustomization::CustomizeDetails;

    // The first customized object that is still a camera component; null when there is none.
    UVRCameraComponent* GetCameraComponent() const;
    // Renders the instance again for the viewport: at once without the editor, else 0.05 s later, once per
    // call.
    static void RefreshPreview(const FString& InstanceID);

    // Objects of the details view, filled by CustomizeDetails.
    TArray<TWeakObjectPtr<UObject>> ObjectsBeingCustomized;
    // Data set name the last package import reported.
    FString ImportedConfigName;
    TArray<TSharedPtr<FString>> OutputModeOptions;
    TArray<TSharedPtr<FString>> OutputScreenOptions;
    TSharedPtr<SComboBox<TSharedPtr<FString>>> OutputModeComboBox;
    TSharedPtr<SComboBox<TSharedPtr<FString>>> OutputScreenComboBox;
    TArray<TSharedPtr<FString>> GBufferChannelOptions;
    TSharedPtr<SComboBox<TSharedPtr<FString>>> GBufferChannelComboBox;
    // The panel's channel selection, bit i for channel i.
    uint32 ChannelMask = 0;
    // Set while the channel list is being rebuilt, so a rebuild does not start another.
    bool bRefreshingChannelOptions = false;
    // Last values whose delayed apply has run.
    float AppliedHorizontalRot = 0.0f;
    float AppliedVerticalRot = 0.0f;
    float AppliedResolutionScale = 1.0f;
    // Pending delayed applies. Camera FOV arms the Horizontal Rot handle too.
    TSharedPtr<FTimerHandle> HorizontalRotTimerHandle;
    TSharedPtr<FTimerHandle> VerticalRotTimerHandle;
    TSharedPtr<FTimerHandle> ResolutionScaleTimerHandle;
    float ApplyDelaySeconds = 0.5f;
    // Smallest change from the applied rotation, in degrees, that is worth a rebuild.
    float RotationApplyThreshold = 0.1f;

    // Section builders, called by CustomizeDetails in this order.
    void BuildActivationSection(IDetailCategoryBuilder& Category);
    void BuildGBufferSection(IDetailCategoryBuilder& Category);
    void BuildImageSection(IDetailCategoryBuilder& Category);
    void BuildPostProcessOverrideSection(IDetailCategoryBuilder& Category);
    void BuildProjectionModeSection(IDetailCategoryBuilder& Category);
    void BuildPanoramaSection(IDetailCategoryBuilder& Category);
    void BuildOutputSection(IDetailCategoryBuilder& Category);
    void BuildPerspectiveSection(IDetailCategoryBuilder& Category);
    void BuildInfoSection(IDetailCategoryBuilder& Category);

    // Activation (UI_CustomizationActivation.cpp).
    ECheckBoxState IsActivationChecked() const;
    void OnActivationChanged(ECheckBoxState State);
    FText GetActivationStatusText() const;
    FSlateColor GetActivationStatusColor() const;
    ECheckBoxState IsResolutionLimitChecked() const;
    void OnResolutionLimitChanged(ECheckBoxState State);
    FText GetResolutionLimitStatusText() const;
    FSlateColor GetResolutionLimitStatusColor() const;
    FReply OnTestClicked();
    FReply OnRestoreClicked();

    // GBuffer channels (UI_CustomizationGBuffer.cpp).
    uint32 GetDefaultChannelMask() const;
    FText GetChannelMaskButtonText() const;
    ECheckBoxState GetChannelMaskCheckState(uint32 Bits) const;
    bool IsChannelSelected(uint32 ChannelBit) const;
    TSharedRef<SWidget> MakeChannelMaskMenu();
    void OnSelectAllChannelsChanged(ECheckBoxState State);
    void OnChannelCheckChanged(ECheckBoxState State, uint32 ChannelBit);
    void RefreshChannelOptions();
    TSharedRef<SWidget> MakeGBufferChannelItemWidget(TSharedPtr<FString> Item);
    FText GetGBufferChannelText() const;
    void OnPreviewChannelChanged(TSharedPtr<FString> Item, ESelectInfo::Type SelectInfo);
    EVisibility GetDepthRowsVisibility() const;
    bool IsAutoDepthRangeChecked() const;
    void OnAutoDepthRangeChanged(ECheckBoxState State);
    bool IsDepthNearEnabled() const;
    bool IsDepthFarEnabled() const;
    float GetDepthNearValue() const;
    float GetDepthFarValue() const;
    void OnDepthNearChanged(float Value);
    void OnDepthFarChanged(float Value);

    // Image (UI_CustomizationImage.cpp).
    float GetExposureGainValue() const;
    void OnExposureChanged(float Value);
    void OnExposureCommitted(float Value, ETextCommit::Type CommitType);
    bool IsTonemappingChecked() const;
    void OnTonemappingChanged(ECheckBoxState State);
    int32 GetAccumulationValue() const;
    void OnAccumulationChanged(int32 Value);
    void OnAccumulationCommitted(int32 Value, ETextCommit::Type CommitType);

    // Post-process overrides (UI_CustomizationPostProcess.cpp).
    TArray<FPostProcessOverrideRow> GetPostProcessOverrideRows() const;
    uint32 GetPostProcessOverrideMask() const;
    FText GetPostProcessOverrideButtonText() const;
    bool IsPostProcessOverrideEnabled(uint32 Flag) const;
    ECheckBoxState GetPostProcessOverrideSelectAllState(TArray<FPostProcessOverrideRow> Rows) const;
    void OnPostProcessOverrideCheckChanged(ECheckBoxState State, uint32 Flag);
    void OnPostProcessOverrideToggled(uint32 Flag, bool bEnabled);
    void OnPostProcessOverrideSelectAllChanged(ECheckBoxState State, TArray<FPostProcessOverrideRow> Rows);
    TSharedRef<SWidget> MakePostProcessOverrideMenu();

    // Projection mode and panorama (UI_CustomizationProjection.cpp).
    int32 GetProjectionModeValue() const;
    void OnProjectionModeChanged(int32 Value);
    EVisibility GetCaptureResolutionVisibility() const;
    EVisibility GetHorizontalFOVVisibility() const;
    EVisibility GetVerticalFOVVisibility() const;
    int32 GetCaptureResolutionValue() const;
    float GetHorizontalFOVValue() const;
    float GetVerticalFOVValue() const;
    void OnCaptureResolutionChanged(int32 Value);
    void OnHorizontalFOVChanged(float Value);
    void OnVerticalFOVChanged(float Value);

    // Output and package import (UI_CustomizationOutput.cpp); the resolution scale's handler and apply are
    // with the other delayed applies.
    FReply OnImportConfigClicked();
    EVisibility GetOutputRowVisibility() const;
    EVisibility GetShowEdgesVisibility() const;
    float GetResolutionScaleValue() const;
    FText GetResolutionScalePendingText() const;
    int32 GetTargetCaptureFPSValue() const;
    void OnTargetCaptureFPSChanged(int32 Value);
    void OnTargetCaptureFPSCommitted(int32 Value, ETextCommit::Type CommitType);
    TSharedRef<SWidget> MakeOutputModeItemWidget(TSharedPtr<FString> Item);
    TSharedRef<SWidget> MakeOutputScreenItemWidget(TSharedPtr<FString> Item);
    void OnOutputModeSelectionChanged(TSharedPtr<FString> Item, ESelectInfo::Type SelectInfo);
    void OnOutputScreenSelectionChanged(TSharedPtr<FString> Item, ESelectInfo::Type SelectInfo);
    FText GetOutputModeText() const;
    FText GetOutputScreenText() const;
    int32 GetRenderQualityValue() const;
    void OnRenderQualityChanged(int32 Value);
    ECheckBoxState IsShowEdgesChecked() const;
    void OnShowEdgesChanged(ECheckBoxState State);
    FText GetShowEdgesStatusText() const;
    FSlateColor GetShowEdgesStatusColor() const;
    void RefreshOutputModeOptions();
    void RefreshOutputScreenOptions(int32 Group);
    void SyncOutputSelectionFromScreen();
    int32 GetSelectedOutUVID() const;

    // Perspective (UI_CustomizationPerspective.cpp); the handlers and applies are with the delayed applies.
    EVisibility GetHorizontalRotVisibility() const;
    EVisibility GetVerticalRotVisibility() const;
    EVisibility GetCameraFOVVisibility() const;
    float GetHorizontalRotValue() const;
    float GetVerticalRotValue() const;
    float GetCameraFOVValue() const;
    FText GetHorizontalRotPendingText() const;
    FText GetVerticalRotPendingText() const;

    // Info (UI_CustomizationInfo.cpp).
    FText GetOutputInfoText() const;
    FReply OnDownloadFullResourcePackageClicked();

    // Slider rows whose change is applied once the value has rested (UI_CustomizationDelayedApply.cpp).
    void OnResolutionScaleChanged(float Value);
    void ApplyResolutionScale(const FString& InstanceID, float Value);
    void OnHorizontalRotChanged(float Value);
    void OnVerticalRotChanged(float Value);
    void OnCameraFOVChanged(float Value);
    void ApplyHorizontalRot(const FString& InstanceID, float Value);
    void ApplyVerticalRot(const FString& InstanceID, float Value);
    void ApplyCameraFOV(const FString& InstanceID, float Value);
    using FApplyFunction = void (FVRCameraComponentCustomization::*)(const FString& InstanceID, float Value);
    // Cancels the pending apply of Handle (made when null) and sets Apply to run with the instance ID and
    // Value after DelaySeconds on the editor's timers, so a drag applies once, after the value has rested.
    // A panel closed meanwhile is not touched; the instance still gets the value applied.
    void ArmDelayedApply(TSharedPtr<FTimerHandle>& Handle, float DelaySeconds, const FString& InstanceID,
                         float Value, FApplyFunction Apply);
    // A rotation slider's change: the record takes it at once; in the flatten mode the mappings are rebuilt
    // by Apply once the value has rested and moved far enough from Applied, otherwise it is only saved.
    void OnRotationChanged(float Value, float FTalmeroInstanceData::*Angle, float& Applied,
                           TSharedPtr<FTimerHandle>& Handle, FApplyFunction Apply);
    // What applying either rotation does: the mappings are rebuilt, the value recorded in Applied and saved.
    void ApplyRotation(const FString& InstanceID, float Value, float& Applied);

    // The customized component's instance ID; empty without a component.
    FString GetInstanceID() const;
    // The instance record of the customized component; null without a component or record.
    FTalmeroInstanceData* GetInstanceData() const;
};
