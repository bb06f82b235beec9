// Post-process overrides of the captures: one menu of check boxes over the user-switchable bits of the
// instance's override mask. Most bits switch an effect off, so their box shows checked while the bit is
// clear.
#include "DetailLayoutBuilder.h"
#include "Styling/CoreStyle.h"
#include "SysMgr_SystemManager.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SComboButton.h"
#include "Widgets/Layout/SSeparator.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/Text/STextBlock.h"

// The namespace matches the other customization files, so these LOCTEXT keys share their key
// space.
#define LOCTEXT_NAMESPACE "VRCameraComponentCustomization"

namespace
{
// Flags the system fixes one way or the other: they have a label but no box.
constexpr uint32 HiddenFlags = 0x387EC093u;
// Flags whose set bit turns their effect off: their box is checked while the bit is clear.
constexpr uint32 ClearMeansOnFlags = 0x3CF93F6Cu;
// The mark of a mask that has been written.
constexpr uint32 WrittenMarker = 0x80000000u;
// What an instance without a record reads as.
constexpr uint32 FallbackMask = 0x8000C193u;
// Where the global-illumination group starts in the menu.
constexpr uint32 FirstGlobalIlluminationFlag = 0x10000u;

// Every override flag, in menu order.
TArray<FPostProcessOverrideRow> MakeOverrideTable()
{
    // The table order is menu order, not bit order, so the flag values do not rise row by row. The
    // global-illumination separator in MakePostProcessOverrideMenu depends on where
    // FirstGlobalIlluminationFlag sits in this list.
    auto Row = [](uint32 Flag, const FText& Label)
    {
        FPostProcessOverrideRow Entry;
        Entry.Flag = Flag;
        Entry.Label = Label;
        return Entry;
    };
    // The table is rebuilt with fresh texts on every call. Each GetPostProcessOverrideRows call,
    // and so each IsPostProcessOverrideEnabled query, builds it again.
    return {
        Row(0x1, LOCTEXT("PPOCaptureManualExposure", "Capture: Manual Exposure")),
        Row(0x2, LOCTEXT("PPODisableTonemapper", "ShowFlag: Disable Tonemapper")),
        Row(0x4, LOCTEXT("PPOEnableToneCurve", "ShowFlag: Enable ToneCurve")),
        Row(0x8, LOCTEXT("PPOEnableColorGrading", "ShowFlag: Enable ColorGrading")),
        Row(0x10, LOCTEXT("PPODisableEyeAdaptation", "ShowFlag: Disable EyeAdaptation")),
        Row(0x20, LOCTEXT("PPOEnableMotionBlur", "Enable MotionBlur")),
        Row(0x40, LOCTEXT("PPOEnableDepthOfField", "Enable DepthOfField")),
        Row(0x80, LOCTEXT("PPODisableVignette", "Disable Vignette")),
        Row(0x100, LOCTEXT("PPOEnableAmbientOcclusion", "Enable AmbientOcclusion")),
        Row(0x200, LOCTEXT("PPOEnableScreenSpaceAO", "ShowFlag: Enable ScreenSpaceAO")),
        Row(0x400, LOCTEXT("PPOEnableLocalExposure", "ShowFlag: Enable LocalExposure")),
        Row(0x800, LOCTEXT("PPOEnableLightShafts", "ShowFlag: Enable LightShafts")),
        Row(0x80000, LOCTEXT("PPOEnableScreenSpaceReflections", "ShowFlag: Enable ScreenSpaceReflections")),
        Row(0x100000, LOCTEXT("PPOEnableLumenReflections", "ShowFlag: Enable LumenReflections")),
        Row(0x200000, LOCTEXT("PPOEnableFog", "ShowFlag: Enable Fog")),
        Row(0x400000, LOCTEXT("PPOEnableTranslucency", "ShowFlag: Enable Translucency")),
        Row(0x4000000, LOCTEXT("PPOEnableVolumetricFog", "ShowFlag: Enable VolumetricFog")),
        Row(0x1000, LOCTEXT("PPOEnableBloom", "ShowFlag: Enable Bloom")),
        Row(0x2000, LOCTEXT("PPOEnableLensFlares", "ShowFlag: Enable LensFlares")),
        Row(0x4000, LOCTEXT("PPOPreExposureOverride", "CVar: PreExposureOverride = 1")),
        Row(0x8000, LOCTEXT("PPOViewManualExposure", "View: Manual Exposure")),
        Row(0x8000000, LOCTEXT("PPOEnableReflectionScreenTraces", "GI: Enable Reflection ScreenTraces")),
        Row(0x10000000, LOCTEXT("PPOEnableProbeScreenTraces", "GI: Enable Probe ScreenTraces")),
        Row(0x20000000, LOCTEXT("PPOEnableShortRangeAO", "GI: Enable ShortRange AO")),
        Row(0x10000, LOCTEXT("PPOEnableDynamicGI", "View: Enable DynamicGI")),
        Row(0x40000000, LOCTEXT("PPOGIFullSurfaceCacheUpdate", "GI: Full SurfaceCache Update")),
        Row(0x800000, LOCTEXT("PPOEnableTemporalAA", "View: Enable TemporalAA")),
        Row(0x1000000, LOCTEXT("PPOEnableFXAA", "Composite: Enable FXAA")),
    };
}

// Whether a row's box shows checked under an effective mask.
bool IsRowChecked(uint32 Flag, uint32 EffectiveMask)
{
    // A plain flag shows checked while its bit is set. A flag in ClearMeansOnFlags is inverted: a
    // set bit shows unchecked, and a clear bit shows checked.
    const bool bSet = (EffectiveMask & Flag) != 0;
    return (Flag & ClearMeansOnFlags) != 0 ? !bSet : bSet;
}

// The mask with a row's box switched to bChecked.
uint32 WithRowChecked(uint32 Mask, uint32 Flag, bool bChecked)
{
    // This is the inverse of IsRowChecked. Passing the row's current checked state returns Mask
    // unchanged, and only the bits in Flag are ever touched.
    const bool bSetBit = (Flag & ClearMeansOnFlags) != 0 ? !bChecked : bChecked;
    return bSetBit ? (Mask | Flag) : (Mask & ~Flag);
}

bool IsShownFlag(const TArray<FPostProcessOverrideRow>& Rows, uint32 Flag)
{
    // This is a linear search on exact equality, so a value combining several flags, or zero,
    // never counts as shown.
    return Rows.ContainsByPredicate([Flag](const FPostProcessOverrideRow& Row) { return Row.Flag == Flag; });
}
} // namespace

// The button text is an attribute and stays current. The menu is built anew each time the combo
// opens, so its rows reflect the table at that moment.
void FVRCameraComponentCustomization::BuildPostProcessOverrideSection(IDetailCategoryBuilder& Category)
{
    // The filter text is the Chinese label here: the row has no English name.
    Category.AddCustomRow(LOCTEXT("PostProcessOverrideRow", "后处理开关"))
        .NameContent()[SNew(STextBlock)
                           .Text(LOCTEXT("PostProcessOverrideLabel", "后处理开关"))
                           .ToolTipText(
                               LOCTEXT("PostProcessOverrideTooltip",
                                       "切换 TALMERO 曝光和后处理覆盖项。多数项目勾选表示启用/保留该效果，"
                                       "取消勾选表示禁用。"))]
        .ValueContent()[SNew(SComboButton)
                            .ButtonContent()[SNew(STextBlock)
                                                 .Text(this, &FVRCameraComponentCustomization::
                                                                 GetPostProcessOverrideButtonText)]
                            .OnGetMenuContent(this,
                                              &FVRCameraComponentCustomization::MakePostProcessOverrideMenu)];
}

TArray<FPostProcessOverrideRow> FVRCameraComponentCustomization::GetPostProcessOverrideRows() const
{
    // A row is dropped if its flag shares any bit with HiddenFlags.
    TArray<FPostProcessOverrideRow> Shown;
    for (const FPostProcessOverrideRow& Row : MakeOverrideTable())
        if ((Row.Flag & HiddenFlags) == 0)
            Shown.Add(Row);
    return Shown;
}

uint32 FVRCameraComponentCustomization::GetPostProcessOverrideMask() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    // A stored mask always passes through NormalizePostProcessOverrideMask before any box reads
    // it. Without a record, FallbackMask is returned as it is, with no normalization here.
    return Record ? FTalmeroSystemManager::NormalizePostProcessOverrideMask(Record->PostProcessOverrideMask)
                  : FallbackMask;
}

FText FVRCameraComponentCustomization::GetPostProcessOverrideButtonText() const
{
    const TArray<FPostProcessOverrideRow> Rows = GetPostProcessOverrideRows();
    const uint32 Mask = GetPostProcessOverrideMask();
    // The button shows the number of checked boxes over the number of shown rows ("enabled N/M").
    // Hidden flags count in neither figure.
    int32 Checked = 0;
    for (const FPostProcessOverrideRow& Row : Rows)
        Checked += IsRowChecked(Row.Flag, Mask) ? 1 : 0;
    return FText::Format(LOCTEXT("PostProcessOverrideSelectedFmt", "已启用 {0}/{1}"), Checked, Rows.Num());
}

bool FVRCameraComponentCustomization::IsPostProcessOverrideEnabled(uint32 Flag) const
{
    // A flag without a box always reads unchecked, whatever its bit holds.
    if (!IsShownFlag(GetPostProcessOverrideRows(), Flag))
        return false;
    return IsRowChecked(Flag, GetPostProcessOverrideMask());
}

ECheckBoxState FVRCameraComponentCustomization::GetPostProcessOverrideSelectAllState(
    TArray<FPostProcessOverrideRow> Rows) const
{
    // With all rows checked the box shows Checked, with some checked Undetermined, and with none
    // Unchecked. An empty row list gives 0 == 0 and so reads Checked.
    int32 Checked = 0;
    for (const FPostProcessOverrideRow& Row : Rows)
        Checked += IsPostProcessOverrideEnabled(Row.Flag) ? 1 : 0;
    if (Checked == Rows.Num())
        return ECheckBoxState::Checked;
    return Checked > 0 ? ECheckBoxState::Undetermined : ECheckBoxState::Unchecked;
}

void FVRCameraComponentCustomization::OnPostProcessOverrideCheckChanged(ECheckBoxState State, uint32 Flag)
{
    // Undetermined counts as unchecked here, so any state but Checked clears the row's box.
    OnPostProcessOverrideToggled(Flag, State == ECheckBoxState::Checked);
}

void FVRCameraComponentCustomization::OnPostProcessOverrideToggled(uint32 Flag, bool bEnabled)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    // Without a component nothing is written, saved or refreshed.
    if (!Component)
        return;
    // Flags without a box are fixed by the system; nothing may switch them from here.
    if (!IsShownFlag(GetPostProcessOverrideRows(), Flag))
        return;
    const FString InstanceID = Component->InstanceID;
    // The base is the effective mask (normalized, or FallbackMask), not the raw stored value. One
    // toggle therefore also writes the normalized form of every other bit. With no record, the new
    // mask is dropped, but the save and refresh still run.
    const uint32 Mask = WithRowChecked(GetPostProcessOverrideMask(), Flag, bEnabled);
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->PostProcessOverrideMask = Mask | WrittenMarker;
    // The save is only scheduled, while the preview refreshes at once, so the capture follows the
    // box before the settings reach disk.
    FTalmeroSystemManager::Get().SaveConfigDeferred(InstanceID);
    RefreshPreview(InstanceID);
}

void FVRCameraComponentCustomization::OnPostProcessOverrideSelectAllChanged(
    ECheckBoxState State, TArray<FPostProcessOverrideRow> Rows)
{
    // Built from nothing: the fixed flags come back through the effective-mask rule when read.
    const bool bChecked = State == ECheckBoxState::Checked;
    // Starting from 0, checking all clears the bits of ClearMeansOnFlags rows and sets the others;
    // unchecking does the opposite. Every bit not in Rows stays zero. Rows is the list captured
    // when the menu opened.
    uint32 Mask = 0;
    for (const FPostProcessOverrideRow& Row : Rows)
        Mask = WithRowChecked(Mask, Row.Flag, bChecked);

    // Unlike a single toggle, the mask is computed before the component check. Without a component
    // it is simply discarded.
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const FString InstanceID = Component->InstanceID;
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->PostProcessOverrideMask = Mask | WrittenMarker;
    FTalmeroSystemManager::Get().SaveConfigDeferred(InstanceID);
    RefreshPreview(InstanceID);
}

TSharedRef<SWidget> FVRCameraComponentCustomization::MakePostProcessOverrideMenu()
{
    const TArray<FPostProcessOverrideRow> Rows = GetPostProcessOverrideRows();
    // The select-all box and both of its handlers are bound to a copy of the rows shown when the
    // menu opened. A separator follows it.
    TSharedRef<SVerticalBox> Menu =
        SNew(SVerticalBox) +
        SVerticalBox::Slot().Padding(
            4, 4, 4,
            2)[SNew(SCheckBox)
                   .IsChecked(this, &FVRCameraComponentCustomization::GetPostProcessOverrideSelectAllState,
                              Rows)
                   .OnCheckStateChanged(
                       this, &FVRCameraComponentCustomization::OnPostProcessOverrideSelectAllChanged,
                       Rows)[SNew(STextBlock)
                                 .Text(LOCTEXT("PostProcessOverrideSelectAll", "全部启用"))
                                 .Font(FCoreStyle::GetDefaultFontStyle("Bold", 9))]] +
        SVerticalBox::Slot().Padding(4, 2)[SNew(SSeparator)];

    // The lambda holds only a weak reference, so if the panel is gone the box reads unchecked
    // instead of touching a destroyed object.
    const TWeakPtr<FVRCameraComponentCustomization> WeakPanel = AsWeak();
    for (const FPostProcessOverrideRow& Row : Rows)
    {
        // The extra separator goes above the row whose flag is FirstGlobalIlluminationFlag. If
        // that flag is hidden, no such row exists and no separator is added.
        if (Row.Flag == FirstGlobalIlluminationFlag)
            Menu->AddSlot(SVerticalBox::Slot().Padding(4, 6, 4, 4)[SNew(SSeparator)]);
        // The flag is copied per row, so each box's lambda and handler keep their own value after
        // the loop moves on.
        const uint32 Flag = Row.Flag;
        Menu->AddSlot(SVerticalBox::Slot().Padding(
            4, 2)[SNew(SCheckBox)
                      .IsChecked_Lambda(
                          [WeakPanel, Flag]()
                          {
                              const TSharedPtr<FVRCameraComponentCustomization> Panel = WeakPanel.Pin();
                              return Panel && Panel->IsPostProcessOverrideEnabled(Flag)
                                         ? ECheckBoxState::Checked
                                         : ECheckBoxState::Unchecked;
                          })
                      .OnCheckStateChanged(
                          this, &FVRCameraComponentCustomization::OnPostProcessOverrideCheckChanged,
                          Flag)[SNew(STextBlock).Text(Row.Label)]]);
    }
    return Menu;
}

#undef LOCTEXT_NAMESPACE
