// GBuffer channels: which channels the instance captures (a menu of check boxes), which one is previewed in
// the viewport, and the depth range the depth preview maps to grey.
#include "DetailLayoutBuilder.h"
#include "Styling/CoreStyle.h"
#include "SysMgr_SystemManager.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"
#include "View_GBufferCapture.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SComboButton.h"
#include "Widgets/Input/SSpinBox.h"
#include "Widgets/Layout/SSeparator.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VRCameraComponentCustomization"

namespace
{
// Cryptomatte counts as implemented in the registry, but the panel never offers it.
bool IsSelectableChannel(const FChannelDescriptor& Descriptor)
{
    return Descriptor.bImplemented && Descriptor.Channel != ECaveGBufferChannel::Cryptomatte;
}

uint32 ChannelBit(const FChannelDescriptor& Descriptor)
{
    // A channel's enum value is its bit position, so a channel with value 3 maps to 0x8. Only
    // channels with values below 32 fit in the mask.
    return 1u << static_cast<uint32>(Descriptor.Channel);
}

// The preview text when nothing is previewed: a plain string, as the option of the list.
FText OffText()
{
    return FText::FromString(TEXT("Off"));
}
} // namespace

void FVRCameraComponentCustomization::BuildGBufferSection(IDetailCategoryBuilder& Category)
{
    // A weak pointer for the lambdas below, so a binding that outlives the panel returns defaults
    // instead of calling into it.
    const TWeakPtr<FVRCameraComponentCustomization> WeakPanel = AsWeak();

    // The capture mask menu is part of the layout but never shown.
    Category.AddCustomRow(LOCTEXT("ChannelMaskRow", "Channel Mask"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("ChannelMaskLabel", "激活通道"))]
        .ValueContent()
            [SNew(SComboButton)
                 .ButtonContent()[SNew(STextBlock)
                                      .Text(this, &FVRCameraComponentCustomization::GetChannelMaskButtonText)]
                 .OnGetMenuContent(this, &FVRCameraComponentCustomization::MakeChannelMaskMenu)]
        .Visibility(EVisibility::Collapsed);

    // The options come from GBufferChannelOptions, which RefreshChannelOptions rebuilds. The
    // closed button text comes from GetGBufferChannelText, which reads the manager's stored
    // preview index, not the combo box's own selection.
    Category.AddCustomRow(LOCTEXT("GBufferChannelRow", "GBuffer Channel"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("GBufferChannelLabel", "显示通道"))]
        .ValueContent()
            [SAssignNew(GBufferChannelComboBox, SComboBox<TSharedPtr<FString>>)
                 .OptionsSource(&GBufferChannelOptions)
                 .OnGenerateWidget(this, &FVRCameraComponentCustomization::MakeGBufferChannelItemWidget)
                 .OnSelectionChanged(this, &FVRCameraComponentCustomization::OnPreviewChannelChanged)
                     [SNew(STextBlock).Text(this, &FVRCameraComponentCustomization::GetGBufferChannelText)]];

    // One visibility attribute is shared by the three depth rows, so they appear and disappear
    // together.
    const TAttribute<EVisibility> DepthRowsVisibility(
        this, &FVRCameraComponentCustomization::GetDepthRowsVisibility);

    Category.AddCustomRow(LOCTEXT("AutoDepthRangeRow", "Auto Depth Range"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("AutoDepthRangeLabel", "自动深度范围"))]
        .ValueContent()[SNew(SCheckBox)
                            .IsChecked_Lambda(
                                [WeakPanel]()
                                {
                                    // With the panel gone, the box reads as unchecked.
                                    const TSharedPtr<FVRCameraComponentCustomization> Panel = WeakPanel.Pin();
                                    return Panel && Panel->IsAutoDepthRangeChecked()
                                               ? ECheckBoxState::Checked
                                               : ECheckBoxState::Unchecked;
                                })
                            .OnCheckStateChanged(this,
                                                 &FVRCameraComponentCustomization::OnAutoDepthRangeChanged)]
        .Visibility(DepthRowsVisibility);

    // The depth values are taken when committed (Enter or focus loss), not while dragging.
    Category.AddCustomRow(LOCTEXT("DepthNearRow", "Depth Near"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("DepthNearLabel", "最近距离（米）"))]
        .ValueContent()[SNew(SSpinBox<float>)
                            .Value(this, &FVRCameraComponentCustomization::GetDepthNearValue)
                            .MinValue(0.0f)
                            .MaxValue(1000000.0f)
                            .Delta(0.1f)
                            .MinFractionalDigits(2)
                            .MaxFractionalDigits(3)
                            .IsEnabled(this, &FVRCameraComponentCustomization::IsDepthNearEnabled)
                            .OnValueCommitted_Lambda(
                                [WeakPanel](float Value, ETextCommit::Type)
                                {
                                    // A commit reaches OnDepthNearChanged only while the panel is
                                    // alive.
                                    if (const TSharedPtr<FVRCameraComponentCustomization> Panel =
                                            WeakPanel.Pin())
                                        Panel->OnDepthNearChanged(Value);
                                })]
        .Visibility(DepthRowsVisibility);

    // The far minimum of 0.01 matches the smallest gap the handlers keep above a near value of 0.
    Category.AddCustomRow(LOCTEXT("DepthFarRow", "Depth Far"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("DepthFarLabel", "最远距离（米）"))]
        .ValueContent()[SNew(SSpinBox<float>)
                            .Value(this, &FVRCameraComponentCustomization::GetDepthFarValue)
                            .MinValue(0.01f)
                            .MaxValue(1000000.0f)
                            .Delta(1.0f)
                            .MinFractionalDigits(2)
                            .MaxFractionalDigits(3)
                            .IsEnabled(this, &FVRCameraComponentCustomization::IsDepthFarEnabled)
                            .OnValueCommitted_Lambda(
                                [WeakPanel](float Value, ETextCommit::Type)
                                {
                                    if (const TSharedPtr<FVRCameraComponentCustomization> Panel =
                                            WeakPanel.Pin())
                                        Panel->OnDepthFarChanged(Value);
                                })]
        .Visibility(DepthRowsVisibility);
}

// The bits of every channel the panel offers: implemented and not Cryptomatte. These are the bits
// the select-all box and the button's count refer to.
uint32 FVRCameraComponentCustomization::GetDefaultChannelMask() const
{
    uint32 Mask = 0;
    for (const FChannelDescriptor& Descriptor : FChannelRegistry::Get().Channels)
        if (IsSelectableChannel(Descriptor))
            Mask |= ChannelBit(Descriptor);
    return Mask;
}

FText FVRCameraComponentCustomization::GetChannelMaskButtonText() const
{
    // Only selected bits inside the offered set are counted. A mask of 0b1011 against offered bits
    // 0b0011 reads 2/2, because bit 3 lies outside the offered set.
    const uint32 Default = GetDefaultChannelMask();
    return FText::Format(LOCTEXT("SelectedChannelsFmt", "已激活 {0}/{1} 个通道"),
                         FMath::CountBits(ChannelMask & Default), FMath::CountBits(Default));
}

// Tri-state for the select-all box. It is Checked when every bit in Bits is selected, Undetermined
// when some are, and Unchecked when none are. With Bits 0b0111 and a mask of 0b0101 the result is
// Undetermined. An empty Bits reads as Checked.
ECheckBoxState FVRCameraComponentCustomization::GetChannelMaskCheckState(uint32 Bits) const
{
    const uint32 Selected = Bits & ChannelMask;
    if (Selected == Bits)
        return ECheckBoxState::Checked;
    return Selected != 0 ? ECheckBoxState::Undetermined : ECheckBoxState::Unchecked;
}

// True if any bit of the argument is selected. The callers pass a single channel bit.
bool FVRCameraComponentCustomization::IsChannelSelected(uint32 ChannelBitToTest) const
{
    return (ChannelBitToTest & ChannelMask) != 0;
}

// Built anew each time the combo button opens. The menu is a select-all box and a separator, then
// one box per offered channel in registry order.
TSharedRef<SWidget> FVRCameraComponentCustomization::MakeChannelMaskMenu()
{
    const uint32 Default = GetDefaultChannelMask();
    const TWeakPtr<FVRCameraComponentCustomization> WeakPanel = AsWeak();
    TSharedRef<SVerticalBox> Menu =
        SNew(SVerticalBox) +
        SVerticalBox::Slot().Padding(
            4, 4, 4,
            2)[SNew(SCheckBox)
                   .IsChecked(this, &FVRCameraComponentCustomization::GetChannelMaskCheckState, Default)
                   .OnCheckStateChanged(this, &FVRCameraComponentCustomization::OnSelectAllChannelsChanged)
                       [SNew(STextBlock)
                            .Text(LOCTEXT("SelectAll", "全选"))
                            .Font(FCoreStyle::GetDefaultFontStyle("Bold", 9))]] +
        SVerticalBox::Slot().Padding(4, 2)[SNew(SSeparator)];

    for (const FChannelDescriptor& Descriptor : FChannelRegistry::Get().Channels)
    {
        if (!IsSelectableChannel(Descriptor))
            continue;
        // The bit is captured by value in each row's bindings, so every row reads and toggles its
        // own channel.
        const uint32 Bit = ChannelBit(Descriptor);
        Menu->AddSlot(SVerticalBox::Slot().Padding(
            4, 2)[SNew(SCheckBox)
                      .IsChecked_Lambda(
                          [WeakPanel, Bit]()
                          {
                              const TSharedPtr<FVRCameraComponentCustomization> Panel = WeakPanel.Pin();
                              return Panel && Panel->IsChannelSelected(Bit) ? ECheckBoxState::Checked
                                                                            : ECheckBoxState::Unchecked;
                          })
                      .OnCheckStateChanged(this, &FVRCameraComponentCustomization::OnChannelCheckChanged,
                                           Bit)[SNew(STextBlock).Text(FText::FromName(Descriptor.Name))]]);
    }
    return Menu;
}

void FVRCameraComponentCustomization::OnSelectAllChannelsChanged(ECheckBoxState State)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    // Bits outside the offered channels keep their value.
    const uint32 Default = GetDefaultChannelMask();
    // Example: with a mask of 0b10110 and offered bits 0b00111, unchecking gives 0b10000 and
    // checking gives 0b10111.
    const uint32 NewMask = (ChannelMask & ~Default) | (State == ECheckBoxState::Checked ? Default : 0u);
    // The manager is updated first and the panel's cached mask follows. The preview list is then
    // rebuilt from the new mask.
    FTalmeroSystemManager::Get().SetGBufferChannelMask(Component->InstanceID, NewMask);
    ChannelMask = NewMask;
    RefreshChannelOptions();
}

void FVRCameraComponentCustomization::OnChannelCheckChanged(ECheckBoxState State, uint32 ChannelBitChanged)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const FString& InstanceID = Component->InstanceID;
    if (State == ECheckBoxState::Checked)
    {
        const uint32 NewMask = ChannelMask | ChannelBitChanged;
        Manager.SetGBufferChannelMask(InstanceID, NewMask);
        ChannelMask = NewMask;
    }
    else
    {
        const uint32 NewMask = ChannelMask & ~ChannelBitChanged;
        Manager.SetGBufferChannelMask(InstanceID, NewMask);
        ChannelMask = NewMask;
        // A channel no longer captured cannot stay previewed.
        const int32 Preview = Manager.GetPreviewChannelIndex(InstanceID);
        // The preview index is the channel's enum value plus one, with 0 meaning off, so index 4
        // matches bit 1<<3. Only when the unchecked bit is the previewed channel is the preview
        // turned off.
        if (Preview > 0 && Preview <= 32 && (1u << (Preview - 1)) == ChannelBitChanged)
            Manager.SetPreviewChannelIndex(InstanceID, 0);
    }
    RefreshChannelOptions();
}

void FVRCameraComponentCustomization::RefreshChannelOptions()
{
    // Refreshing the combo box can report a selection, whose handler may ask for another refresh.
    if (bRefreshingChannelOptions)
        return;
    bRefreshingChannelOptions = true;
    GBufferChannelOptions.Empty();
    // Off always comes first. The remaining options follow registry order and include only offered
    // channels whose bit is set in the cached mask.
    GBufferChannelOptions.Add(MakeShared<FString>(TEXT("Off")).ToSharedPtr());
    for (const FChannelDescriptor& Descriptor : FChannelRegistry::Get().Channels)
        if (IsSelectableChannel(Descriptor) && (ChannelMask & ChannelBit(Descriptor)) != 0)
            GBufferChannelOptions.Add(MakeShared<FString>(Descriptor.Name.ToString()).ToSharedPtr());
    // The combo box may not exist yet when this runs, so only the option array is rebuilt in that
    // case.
    if (GBufferChannelComboBox.IsValid())
        GBufferChannelComboBox->RefreshOptions();
    bRefreshingChannelOptions = false;
}

TSharedRef<SWidget> FVRCameraComponentCustomization::MakeGBufferChannelItemWidget(TSharedPtr<FString> Item)
{
    // A null item shows as empty text.
    return SNew(STextBlock).Text(FText::FromString(Item ? *Item : FString()));
}

FText FVRCameraComponentCustomization::GetGBufferChannelText() const
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return OffText();
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const FString& InstanceID = Component->InstanceID;
    const int32 Preview = Manager.GetPreviewChannelIndex(InstanceID);
    if (Preview == 0)
        return OffText();

    // A stored index naming a channel the panel does not offer, or one that is no longer captured, is
    // repaired here, where it would otherwise show as a stale choice.
    const int32 Channel = Preview - 1;
    if (Channel == static_cast<int32>(ECaveGBufferChannel::Cryptomatte))
    {
        Manager.SetPreviewChannelIndex(InstanceID, 0);
        return OffText();
    }
    // The check uses the mask stored in the manager rather than the panel's cached ChannelMask.
    const uint32 Mask = Manager.GetGBufferChannelMask(InstanceID);
    // Example: index 6 is channel 5 and is kept only if bit 0x20 is set. Index 40 gives channel
    // 39, outside the mask's 32 bits, so the preview is reset to 0.
    if (Channel < 0 || Channel >= 32 || (Mask & (1u << Channel)) == 0)
    {
        Manager.SetPreviewChannelIndex(InstanceID, 0);
        return OffText();
    }

    const FChannelDescriptor* Descriptor =
        FChannelRegistry::Get().GetChannelDescriptor(static_cast<ECaveGBufferChannel>(Channel));
    // A channel that passes the mask test but has no descriptor shows a prompt instead of a name.
    if (!Descriptor)
        return LOCTEXT("SelectGBufferChannel", "选择通道");
    return FText::FromName(Descriptor->Name);
}

void FVRCameraComponentCustomization::OnPreviewChannelChanged(TSharedPtr<FString> Item,
                                                              ESelectInfo::Type SelectInfo)
{
    (void)SelectInfo;
    if (!Item)
        return;
    // The chosen string is mapped back to a preview index by matching descriptor names, ignoring
    // case. Off, or a string that matches no descriptor, yields 0, which turns the preview off.
    int32 Index = 0;
    if (!Item->Equals(TEXT("Off"), ESearchCase::IgnoreCase))
        for (const FChannelDescriptor& Descriptor : FChannelRegistry::Get().Channels)
            if (Descriptor.Name.ToString().Equals(*Item, ESearchCase::IgnoreCase))
                Index = static_cast<int32>(Descriptor.Channel) + 1;

    // The name lookup runs before the component check, so without a component its result is simply
    // discarded.
    UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const FString InstanceID = Component->InstanceID;
    // The old index is read before the write, so the on/off comparison below sees the previous
    // state.
    const int32 OldIndex = Manager.GetPreviewChannelIndex(InstanceID);
    Manager.SetPreviewChannelIndex(InstanceID, Index);
    Manager.SaveConfigDeferred(InstanceID);

    // The post-process material differs with and without a preview: switching the preview on or off
    // installs it again. A change between two channels keeps it.
    if ((OldIndex >= 1) != (Index > 0))
    {
        // Going from index 0 to 3 reinstalls the material; going from 2 to 3 does not. The
        // reinstall happens only when RenderType is 1, and it empties the component's blendables
        // before the deferred load.
        const FTalmeroInstanceData* Record = Manager.GetInstanceData(InstanceID);
        if (Record && Record->RenderType == 1)
        {
            Component->PostProcessSettings.WeightedBlendables.Array.Empty();
            Manager.LoadPostProcessMaterialDeferred(InstanceID);
        }
    }
}

// The depth rows are shown only for preview index 1, the channel whose enum value is 0.
EVisibility FVRCameraComponentCustomization::GetDepthRowsVisibility() const
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return EVisibility::Collapsed;
    // Only the depth preview uses the range.
    return FTalmeroSystemManager::Get().GetPreviewChannelIndex(Component->InstanceID) == 1
               ? EVisibility::Visible
               : EVisibility::Collapsed;
}

bool FVRCameraComponentCustomization::IsAutoDepthRangeChecked() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    // With no record, the automatic range reads as on and the near and far boxes stay disabled,
    // since IsDepthNearEnabled and IsDepthFarEnabled need a record.
    return Record ? Record->bAutoDepthRange : true;
}

void FVRCameraComponentCustomization::OnAutoDepthRangeChanged(ECheckBoxState State)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const FString InstanceID = Component->InstanceID;
    if (FTalmeroInstanceData* Record = GetInstanceData())
    {
        // Only switching from manual to automatic clears bDepthRangeInitialized. Switching to
        // manual keeps the current near and far values.
        const bool bAuto = State == ECheckBoxState::Checked;
        // Turning the automatic range back on makes the next capture estimate it again.
        if (bAuto && !Record->bAutoDepthRange)
            Record->bDepthRangeInitialized = false;
        Record->bAutoDepthRange = bAuto;
    }
    // The setting is saved, then RefreshPreview re-renders the instance so the preview reflects
    // the new setting.
    FTalmeroSystemManager::Get().SaveConfigDeferred(InstanceID);
    RefreshPreview(InstanceID);
}

bool FVRCameraComponentCustomization::IsDepthNearEnabled() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record && !Record->bAutoDepthRange;
}

bool FVRCameraComponentCustomization::IsDepthFarEnabled() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record && !Record->bAutoDepthRange;
}

// These defaults show only when there is no record, and the boxes are disabled in that case.
float FVRCameraComponentCustomization::GetDepthNearValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->DepthNearMeters : 0.1f;
}

float FVRCameraComponentCustomization::GetDepthFarValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->DepthFarMeters : 100.0f;
}

void FVRCameraComponentCustomization::OnDepthNearChanged(float Value)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const FString InstanceID = Component->InstanceID;
    if (FTalmeroInstanceData* Record = GetInstanceData())
    {
        // A range set by hand; the far end moves out so that the range never closes.
        Record->bDepthRangeInitialized = true;
        // Example: a near of 5 with a far of 3 becomes near 5, far 5.01. A negative near is raised
        // to 0, a floor the spin box minimum also keeps.
        Record->DepthNearMeters = FMath::Max(Value, 0.0f);
        Record->DepthFarMeters = FMath::Max(Record->DepthNearMeters + 0.01f, Record->DepthFarMeters);
    }
    FTalmeroSystemManager::Get().SaveConfigDeferred(InstanceID);
    RefreshPreview(InstanceID);
}

void FVRCameraComponentCustomization::OnDepthFarChanged(float Value)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const FString InstanceID = Component->InstanceID;
    if (FTalmeroInstanceData* Record = GetInstanceData())
    {
        // The far value is clamped against the current near, never the near against the far, so a
        // near of 10 with a typed far of 4 stores 10.01.
        Record->DepthFarMeters = FMath::Max(Record->DepthNearMeters + 0.01f, Value);
        Record->bDepthRangeInitialized = true;
    }
    FTalmeroSystemManager::Get().SaveConfigDeferred(InstanceID);
    RefreshPreview(InstanceID);
}

#undef LOCTEXT_NAMESPACE
