/*
 * Builds the output section of the component's detail panel and handles its edits; apart from the
 * edge row, its rows show only when the record is in projection mode 2. Rows read the instance
 * record through bound getters, and handlers write the record and then ask the system manager to
 * rebuild (UpdateMode), recompute UVs (CreateCaveUVs) or only schedule a deferred save.
 * OutputModeOptions and OutputScreenOptions mirror, index for index, the groups of the loaded
 * ConfigData.OutMenus and the entries of the selected group. As a result, CAVEOutputMode and
 * CAVEOutputScreen index both the lists and the data, and OutUVID holds the selected entry's
 * OutMnuID. Importing a package installs it, reloads the config data, rebuilds both lists and
 * selects the entry whose ID matches OutUVID. If the new data set does not load, the import falls
 * back to the previous one.
 */
#include "Data_MZPProcessor.h"
#include "DesktopPlatformModule.h"
#include "DetailLayoutBuilder.h"
#include "Framework/Application/SlateApplication.h"
#include "Misc/MessageDialog.h"
#include "Modules/ModuleManager.h"
#include "PropertyEditorModule.h"
#include "Styling/CoreStyle.h"
#include "SysMgr_SystemManager.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Input/SCheckBox.h"
#include "Widgets/Input/SSegmentedControl.h"
#include "Widgets/Input/SSpinBox.h"
#include "Widgets/SBoxPanel.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VRCameraComponentCustomization"

namespace
{
// Colour of the edge status text while edges are shown; hidden edges use gray.
const FLinearColor EdgeStatusCyan(0.0f, 1.0f, 1.0f, 1.0f);

// First index whose string equals Item's ignoring case; INDEX_NONE for a null item or no match.
int32 FindOption(const TArray<TSharedPtr<FString>>& Options, const TSharedPtr<FString>& Item)
{
    if (!Item)
        return INDEX_NONE;
    return Options.IndexOfByPredicate([&Item](const TSharedPtr<FString>& Option)
                                      { return Option && Option->Equals(*Item, ESearchCase::IgnoreCase); });
}

// Selections reported as ESelectInfo::Direct, as programmatic SetSelectedItem calls are, and as
// OnNavigation do not count as user choices.
bool IsUserSelection(ESelectInfo::Type SelectInfo)
{
    return SelectInfo == ESelectInfo::OnKeyPress || SelectInfo == ESelectInfo::OnMouseClick;
}
} // namespace

// The combo boxes are kept in members through SAssignNew so that the refresh methods can call
// RefreshOptions on them. They take their items straight from the member arrays, and changes to
// those arrays show only after RefreshOptions.
void FVRCameraComponentCustomization::BuildOutputSection(IDetailCategoryBuilder& Category)
{
    // A single visibility attribute bound to GetOutputRowVisibility is shared by the six output
    // rows. The edge row has its own attribute.
    const TAttribute<EVisibility> OutputRowVisibility(
        this, &FVRCameraComponentCustomization::GetOutputRowVisibility);

    Category.AddCustomRow(LOCTEXT("CAVEButtonRow", "CAVE Button"))
        .Visibility(OutputRowVisibility)
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("CAVELabel", "折幕数据"))]
        .ValueContent()[SNew(SButton)
                            .Text(LOCTEXT("CAVEButton", "读取"))
                            .OnClicked(this, &FVRCameraComponentCustomization::OnImportConfigClicked)];

    // The spin box stores values from 0.1 to 2.0 in steps of 0.01 through
    // OnResolutionScaleChanged. The text beside it reports whether the stored scale still waits to
    // be applied.
    Category.AddCustomRow(LOCTEXT("ResolutionScaleRow", "Resolution Scale"))
        .Visibility(OutputRowVisibility)
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("ResolutionScaleLabel", "分辨率缩放值"))]
        .ValueContent()[SNew(SHorizontalBox) +
                        SHorizontalBox::Slot().FillWidth(
                            1.0f)[SNew(SSpinBox<float>)
                                      .Value(this, &FVRCameraComponentCustomization::GetResolutionScaleValue)
                                      .MinValue(0.1f)
                                      .MaxValue(2.0f)
                                      .Delta(0.01f)
                                      .OnValueChanged(
                                          this, &FVRCameraComponentCustomization::OnResolutionScaleChanged)] +
                        SHorizontalBox::Slot().AutoWidth().Padding(
                            5, 0, 0,
                            0)[SNew(STextBlock)
                                   .Text(this,
                                         &FVRCameraComponentCustomization::GetResolutionScalePendingText)]];

    // Typed values may go up to 120, while the slider stops at 60.
    Category.AddCustomRow(LOCTEXT("TargetCaptureFPSRow", "Target Capture FPS"))
        .Visibility(OutputRowVisibility)
        .NameContent()[SNew(STextBlock)
                           .Text(LOCTEXT("TargetCaptureFPSLabel", "目标捕捉帧率"))
                           .ToolTipText(
                               LOCTEXT("TargetCaptureFPSTooltip",
                                       "插件内部捕捉刷新率限制。0 "
                                       "表示不限制；勾选画质限制（仅编辑器）时，有效帧率最高为 25。"))]
        .ValueContent()[SNew(SSpinBox<int32>)
                            .Value(this, &FVRCameraComponentCustomization::GetTargetCaptureFPSValue)
                            .MinValue(0)
                            .MaxValue(120)
                            .MinSliderValue(0)
                            .MaxSliderValue(60)
                            .Delta(1)
                            .OnValueChanged(this, &FVRCameraComponentCustomization::OnTargetCaptureFPSChanged)
                            .OnValueCommitted(this,
                                              &FVRCameraComponentCustomization::OnTargetCaptureFPSCommitted)];

    // The header text comes from GetOutputModeText, which reads the record's index, not the
    // combo's own selected item. The header therefore follows the stored state even without a
    // selection event.
    Category.AddCustomRow(LOCTEXT("OutputModeRow", "Output Mode"))
        .Visibility(OutputRowVisibility)
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("OutputModeLabel", "折幕输出模式"))]
        .ValueContent()
            [SAssignNew(OutputModeComboBox, SComboBox<TSharedPtr<FString>>)
                 .OptionsSource(&OutputModeOptions)
                 .OnGenerateWidget(this, &FVRCameraComponentCustomization::MakeOutputModeItemWidget)
                 .OnSelectionChanged(this, &FVRCameraComponentCustomization::OnOutputModeSelectionChanged)
                     [SNew(STextBlock).Text(this, &FVRCameraComponentCustomization::GetOutputModeText)]];

    Category.AddCustomRow(LOCTEXT("OutputScreenRow", "Output Screen"))
        .Visibility(OutputRowVisibility)
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("OutputScreenLabel", "折幕输出屏幕"))]
        .ValueContent()
            [SAssignNew(OutputScreenComboBox, SComboBox<TSharedPtr<FString>>)
                 .OptionsSource(&OutputScreenOptions)
                 .OnGenerateWidget(this, &FVRCameraComponentCustomization::MakeOutputScreenItemWidget)
                 .OnSelectionChanged(this, &FVRCameraComponentCustomization::OnOutputScreenSelectionChanged)
                     [SNew(STextBlock).Text(this, &FVRCameraComponentCustomization::GetOutputScreenText)]];

    // "透视" and "高相" share one text key; render quality 2 has no segment.
    Category.AddCustomRow(LOCTEXT("RenderQualityRow", "Render Quality"))
        .Visibility(OutputRowVisibility)
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("RenderQualityLabel", "折幕显示模式"))]
        .ValueContent()[SNew(SSegmentedControl<int32>)
                            .Value(this, &FVRCameraComponentCustomization::GetRenderQualityValue)
                            .OnValueChanged(this, &FVRCameraComponentCustomization::OnRenderQualityChanged) +
                        SSegmentedControl<int32>::Slot(0).Text(LOCTEXT("ProductionMode", "展平")) +
                        SSegmentedControl<int32>::Slot(1).Text(LOCTEXT("SimulationMode", "透视")) +
                        SSegmentedControl<int32>::Slot(3).Text(LOCTEXT("SimulationMode", "高相"))];

    // Unlike the rows above, this row needs CAVERenderMode 1 as well as mode 2. Its status text
    // takes both its wording and its colour from bound getters.
    Category.AddCustomRow(LOCTEXT("ShowEdgesRow", "Show Edges"))
        .Visibility(TAttribute<EVisibility>(this, &FVRCameraComponentCustomization::GetShowEdgesVisibility))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("ShowEdgesLabel", "显示边缘线框"))]
        .ValueContent()
            [SNew(SHorizontalBox) +
             SHorizontalBox::Slot().AutoWidth()
                 [SNew(SCheckBox)
                      .IsChecked(this, &FVRCameraComponentCustomization::IsShowEdgesChecked)
                      .OnCheckStateChanged(this, &FVRCameraComponentCustomization::OnShowEdgesChanged)] +
             SHorizontalBox::Slot().AutoWidth().Padding(
                 10, 0, 0,
                 0)[SNew(STextBlock)
                        .Text(this, &FVRCameraComponentCustomization::GetShowEdgesStatusText)
                        .ColorAndOpacity(this, &FVRCameraComponentCustomization::GetShowEdgesStatusColor)
                        .Font(FCoreStyle::GetDefaultFontStyle(TEXT("Bold"), 12))]];
}

// ---- Visibility ----

EVisibility FVRCameraComponentCustomization::GetOutputRowVisibility() const
{
    // A missing component or any mode other than 2 collapses all six rows; mode 1, for example,
    // hides them.
    if (!GetCameraComponent())
        return EVisibility::Collapsed;
    const FTalmeroInstanceData* Record = GetInstanceData();
    // A missing record counts as the panorama mode.
    return Record && Record->VRProjectionMode == 2 ? EVisibility::Visible : EVisibility::Collapsed;
}

EVisibility FVRCameraComponentCustomization::GetShowEdgesVisibility() const
{
    // In mode 2, CAVERenderMode 0 or 3 hides this row, and only CAVERenderMode 1 shows it.
    if (!GetCameraComponent())
        return EVisibility::Collapsed;
    const FTalmeroInstanceData* Record = GetInstanceData();
    // Only the perspective display draws the screens' outlines.
    return Record && Record->VRProjectionMode == 2 && Record->CAVERenderMode == 1 ? EVisibility::Visible
                                                                                  : EVisibility::Collapsed;
}

// ---- Resolution scale and capture rate ----

float FVRCameraComponentCustomization::GetResolutionScaleValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return Record ? Record->ResolutionScale : 1.0f;
}

// The getter returns the empty text when the panel has no component.
FText FVRCameraComponentCustomization::GetResolutionScalePendingText() const
{
    if (!GetCameraComponent())
        return FText::GetEmpty();
    const FTalmeroInstanceData* Record = GetInstanceData();
    const float Stored = Record ? Record->ResolutionScale : 1.0f;
    // The label shows only while two things hold: the stored scale differs from
    // AppliedResolutionScale by at least 0.01, and ResolutionScaleTimerHandle is non-null and
    // valid. For example, a stored 1.25 against an applied 1.0 with a running timer shows the
    // label. Once the timer handle is invalid, the label disappears even if the values still
    // differ.
    const bool bPending = FMath::Abs(Stored - AppliedResolutionScale) >= 0.01f &&
                          ResolutionScaleTimerHandle && ResolutionScaleTimerHandle->IsValid();
    return bPending ? LOCTEXT("ResolutionScalePending", "⏳ 待更新") : FText::GetEmpty();
}

int32 FVRCameraComponentCustomization::GetTargetCaptureFPSValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    // A missing record reads as 0, which the tooltip describes as no limit.
    return Record ? Record->TargetCaptureFPS : 0;
}

void FVRCameraComponentCustomization::OnTargetCaptureFPSChanged(int32 Value)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    // Clamp keeps typed values in range: 150 is stored as 120 and -5 as 0.
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->TargetCaptureFPS = FMath::Clamp(Value, 0, 120);
    // Nothing to rebuild: the component's rate limit reads the field on every tick.
    FTalmeroSystemManager::Get().SaveConfigDeferred(Component->InstanceID);
}

// Each commit runs the change handler again, so every commit clamps the value and schedules one
// more save.
void FVRCameraComponentCustomization::OnTargetCaptureFPSCommitted(int32 Value, ETextCommit::Type CommitType)
{
    (void)CommitType;
    OnTargetCaptureFPSChanged(Value);
}

// ---- Render quality and edges ----

int32 FVRCameraComponentCustomization::GetRenderQualityValue() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    // A missing record shows segment 0.
    return Record ? Record->CAVERenderMode : 0;
}

void FVRCameraComponentCustomization::OnRenderQualityChanged(int32 Value)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->CAVERenderMode = Value;
    // Rebuilds the captures and schedules the save.
    FTalmeroSystemManager::Get().UpdateMode(Component->InstanceID);
}

// A missing record reads as checked, in line with the status text and colour getters.
ECheckBoxState FVRCameraComponentCustomization::IsShowEdgesChecked() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    return !Record || Record->bShowEdges ? ECheckBoxState::Checked : ECheckBoxState::Unchecked;
}

void FVRCameraComponentCustomization::OnShowEdgesChanged(ECheckBoxState State)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const FString InstanceID = Component->InstanceID;
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->bShowEdges = State == ECheckBoxState::Checked;
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    // The outlines are drawn into the UV mapping by its precompute.
    Manager.CreateCaveUVs(InstanceID);
    Manager.SaveConfigDeferred(InstanceID);
}

FText FVRCameraComponentCustomization::GetShowEdgesStatusText() const
{
    if (!GetCameraComponent())
        return LOCTEXT("UnknownStatus", "?");
    const FTalmeroInstanceData* Record = GetInstanceData();
    return !Record || Record->bShowEdges ? LOCTEXT("EdgesVisibleStatus", "-------")
                                         : LOCTEXT("EdgesHiddenStatus", "-------");
}

// Cyan means shown and gray means hidden, with a missing record counting as shown. Red appears
// only when the panel has no component.
FSlateColor FVRCameraComponentCustomization::GetShowEdgesStatusColor() const
{
    if (!GetCameraComponent())
        return FLinearColor::Red;
    const FTalmeroInstanceData* Record = GetInstanceData();
    return !Record || Record->bShowEdges ? EdgeStatusCyan : FLinearColor::Gray;
}

// ---- Output group and screen ----

TSharedRef<SWidget> FVRCameraComponentCustomization::MakeOutputModeItemWidget(TSharedPtr<FString> Item)
{
    // A null item gives an empty text instead of dereferencing it.
    return SNew(STextBlock).Text(FText::FromString(Item ? *Item : FString()));
}

TSharedRef<SWidget> FVRCameraComponentCustomization::MakeOutputScreenItemWidget(TSharedPtr<FString> Item)
{
    return SNew(STextBlock).Text(FText::FromString(Item ? *Item : FString()));
}

FText FVRCameraComponentCustomization::GetOutputModeText() const
{
    if (!GetCameraComponent())
        return LOCTEXT("SelectOutputMode", "选择输出模式");
    const FTalmeroInstanceData* Record = GetInstanceData();
    // If the stored index is out of range, the prompt text is shown. For example, CAVEOutputMode 5
    // with three groups, or an empty list before any data loads, both give the prompt.
    const int32 Index = Record ? Record->CAVEOutputMode : 0;
    if (OutputModeOptions.IsValidIndex(Index) && OutputModeOptions[Index])
        return FText::FromString(*OutputModeOptions[Index]);
    return LOCTEXT("SelectOutputMode", "选择输出模式");
}

FText FVRCameraComponentCustomization::GetOutputScreenText() const
{
    if (!GetCameraComponent())
        return LOCTEXT("SelectOutputScreen", "选择输出屏幕");
    const FTalmeroInstanceData* Record = GetInstanceData();
    const int32 Index = Record ? Record->CAVEOutputScreen : 0;
    // The screen header works the same way: it falls back to the prompt when CAVEOutputScreen is
    // not an index of OutputScreenOptions.
    if (OutputScreenOptions.IsValidIndex(Index) && OutputScreenOptions[Index])
        return FText::FromString(*OutputScreenOptions[Index]);
    return LOCTEXT("SelectOutputScreen", "选择输出屏幕");
}

// The group index is always stored and the screen list is always rebuilt for it. Only a user's
// choice also recomputes OutUVID and calls UpdateMode. For example, picking a group of three
// entries while screen 4 is stored resets the screen to 0, and OutUVID becomes that group's first
// OutMnuID.
void FVRCameraComponentCustomization::OnOutputModeSelectionChanged(TSharedPtr<FString> Item,
                                                                   ESelectInfo::Type SelectInfo)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const int32 Index = FindOption(OutputModeOptions, Item);
    // An item that is not in the list changes nothing.
    if (Index == INDEX_NONE)
        return;
    const FString InstanceID = Component->InstanceID;
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->CAVEOutputMode = Index;
    // This has to run before GetSelectedOutUVID, because it moves CAVEOutputScreen back into the
    // new group's range.
    RefreshOutputScreenOptions(Index);
    // A selection the program made only follows the stored state; the user's choice switches the output.
    if (!IsUserSelection(SelectInfo))
        return;
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->OutUVID = GetSelectedOutUVID();
    FTalmeroSystemManager::Get().UpdateMode(InstanceID);
}

// This works like the group handler, but the screen list is not rebuilt. A user's choice also
// updates the capture activation states after the mode update.
void FVRCameraComponentCustomization::OnOutputScreenSelectionChanged(TSharedPtr<FString> Item,
                                                                     ESelectInfo::Type SelectInfo)
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return;
    const int32 Index = FindOption(OutputScreenOptions, Item);
    if (Index == INDEX_NONE)
        return;
    const FString InstanceID = Component->InstanceID;
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->CAVEOutputScreen = Index;
    if (!IsUserSelection(SelectInfo))
        return;
    if (FTalmeroInstanceData* Record = GetInstanceData())
        Record->OutUVID = GetSelectedOutUVID();
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    Manager.UpdateMode(InstanceID);
    Manager.UpdateCaptureActivationStates(InstanceID);
}

void FVRCameraComponentCustomization::RefreshOutputModeOptions()
{
    // Both lists are cleared first, so a record without loaded data or without groups ends with
    // two empty combo boxes.
    OutputModeOptions.Empty();
    OutputScreenOptions.Empty();
    const FTalmeroInstanceData* Record = GetInstanceData();
    if (!Record || !Record->bConfigDataLoaded || Record->ConfigData.OutMenus.IsEmpty())
    {
        // The lists must not go on offering the entries of a data set that is no longer loaded.
        if (OutputModeComboBox)
            OutputModeComboBox->RefreshOptions();
        if (OutputScreenComboBox)
            OutputScreenComboBox->RefreshOptions();
        return;
    }
    // Groups are added one option each, in OutMenus order, so an option's index equals its group
    // index.
    for (const FMenuGroup& Group : Record->ConfigData.OutMenus)
        OutputModeOptions.Add(MakeShared<FString>(Group.GroupName).ToSharedPtr());
    if (OutputModeComboBox)
        OutputModeComboBox->RefreshOptions();
    // The screen list is then rebuilt for the stored group, and that call may reset
    // CAVEOutputScreen.
    RefreshOutputScreenOptions(Record->CAVEOutputMode);
}

void FVRCameraComponentCustomization::RefreshOutputScreenOptions(int32 Group)
{
    OutputScreenOptions.Empty();
    if (!GetCameraComponent())
        return;
    FTalmeroInstanceData* Record = GetInstanceData();
    // A missing record, unloaded data or a group index outside OutMenus leaves the screen list
    // empty and sets the stored screen to 0.
    if (!Record || !Record->bConfigDataLoaded || !Record->ConfigData.OutMenus.IsValidIndex(Group))
    {
        if (Record)
            Record->CAVEOutputScreen = 0;
        // Nothing of another group may stay on offer.
        if (OutputScreenComboBox)
            OutputScreenComboBox->RefreshOptions();
        return;
    }
    for (const FOutputMenu& Entry : Record->ConfigData.OutMenus[Group].MenuList)
        OutputScreenOptions.Add(MakeShared<FString>(Entry.OutMnuTxt).ToSharedPtr());
    // The stored screen index is kept if it exists in the new group; otherwise it becomes 0. For
    // example, screen 4 in a group of three entries becomes 0.
    if (!OutputScreenOptions.IsValidIndex(Record->CAVEOutputScreen))
        Record->CAVEOutputScreen = 0;
    if (OutputScreenComboBox)
        OutputScreenComboBox->RefreshOptions();
}

int32 FVRCameraComponentCustomization::GetSelectedOutUVID() const
{
    const FTalmeroInstanceData* Record = GetInstanceData();
    // When there is no loaded data, or either stored index is out of range, the method returns 1
    // instead of reading an entry.
    if (!Record || !Record->bConfigDataLoaded)
        return 1;
    const TArray<FMenuGroup>& Groups = Record->ConfigData.OutMenus;
    if (!Groups.IsValidIndex(Record->CAVEOutputMode) ||
        !Groups[Record->CAVEOutputMode].MenuList.IsValidIndex(Record->CAVEOutputScreen))
        return 1;
    return Groups[Record->CAVEOutputMode].MenuList[Record->CAVEOutputScreen].OutMnuID;
}

// This is the reverse of GetSelectedOutUVID. It searches the groups in order and then their
// entries for the first OutMnuID equal to OutUVID, and stores that pair of indices. If nothing
// matches, the indices are left unchanged and the property editor is not notified.
void FVRCameraComponentCustomization::SyncOutputSelectionFromScreen()
{
    FTalmeroInstanceData* Record = GetInstanceData();
    if (!Record || !Record->bConfigDataLoaded || Record->ConfigData.OutMenus.IsEmpty())
        return;
    const int32 Target = Record->OutUVID;
    const TArray<FMenuGroup>& Groups = Record->ConfigData.OutMenus;
    for (int32 GroupIndex = 0; GroupIndex < Groups.Num(); ++GroupIndex)
    {
        const TArray<FOutputMenu>& Entries = Groups[GroupIndex].MenuList;
        for (int32 EntryIndex = 0; EntryIndex < Entries.Num(); ++EntryIndex)
        {
            if (Entries[EntryIndex].OutMnuID != Target)
                continue;
            Record->CAVEOutputMode = GroupIndex;
            Record->CAVEOutputScreen = EntryIndex;
            RefreshOutputScreenOptions(GroupIndex);
            // Notifying the property editor makes it refresh its detail customizations, so the
            // panel picks up the indices changed here.
            FModuleManager::LoadModuleChecked<FPropertyEditorModule>(TEXT("PropertyEditor"))
                .NotifyCustomizationModuleChanged();
            return;
        }
    }
}

// ---- Package import ----

FReply FVRCameraComponentCustomization::OnImportConfigClicked()
{
    const UVRCameraComponent* Component = GetCameraComponent();
    if (!Component)
        return FReply::Handled();
    IDesktopPlatform* DesktopPlatform = FDesktopPlatformModule::Get();
    if (!DesktopPlatform)
        return FReply::Handled();

    TArray<FString> Files;
    const void* ParentWindow = FSlateApplication::Get().FindBestParentWindowHandleForDialogs(nullptr);
    // Flag 0 opens a single-file dialog, so only Files[0] is used. The first filter limits the
    // list to .vrz and .mzp files.
    const bool bChosen = DesktopPlatform->OpenFileDialog(
        ParentWindow, TEXT("选择折幕数据文件"), FString(), FString(),
        TEXT("配置文件|*.vrz;*.mzp|VRZ文件|*.vrz|MZP文件|*.mzp|所有文件|*.*"), 0, Files);
    if (!bChosen || Files.IsEmpty())
        return FReply::Handled();

    const FString InstanceID = Component->InstanceID;
    // The processor may name the data set even when it then refuses the package: the panel takes the name
    // only once the package is installed.
    FString InstalledName;
    // On failure the record and the loaded data set are left untouched, and the user gets both a
    // log line and a dialog.
    if (!FMZPProcessor::ProcessMZPFile(Files[0], InstalledName))
    {
        // The user chose this file; without a word the click would look ignored.
        KX_LOG(LogTemp, Error, TEXT("❌ 配置包导入失败: %s"), *Files[0]);
        FMessageDialog::Open(
            EAppMsgType::Ok,
            FText::Format(
                LOCTEXT("ImportFailedMessage",
                        "❌ 配置包导入失败: {0}\n该文件不是可安装的折幕配置包：无法解压、缺少数据文件、"
                        "超出大小限制或含有不安全的条目。当前配置保持不变，原因见日志。"),
                FText::FromString(Files[0])));
        return FReply::Handled();
    }
    ImportedConfigName = InstalledName;

    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    // The old name and output ID are kept so the instance can go back to them if the new data set
    // fails to load.
    FString PreviousUserName;
    int32 PreviousOutUVID = 0;
    if (FTalmeroInstanceData* Record = GetInstanceData())
    {
        PreviousUserName = Record->UserName;
        PreviousOutUVID = Record->OutUVID;
        Record->UserName = ImportedConfigName;
        // 0 is outside every data set's outputs: the loader settles it on the first output.
        Record->OutUVID = 0;
    }
    // The captures and render resources of the old data set go before the new one loads; the record stays.
    Manager.CleanupCaveComponentsX(InstanceID);
    // On success, the group list is rebuilt first, because SyncOutputSelectionFromScreen only
    // rebuilds the screen list. The sync then maps the OutUVID settled by the loader back to group
    // and entry indices before the mode update.
    if (Manager.LoadConfigData(InstanceID))
    {
        RefreshOutputModeOptions();
        SyncOutputSelectionFromScreen();
        Manager.UpdateMode(InstanceID);
        return FReply::Handled();
    }

    // An installed set that does not load (the loader has said why) must not leave the instance without
    // its output: go back to the data set it had.
    FTalmeroInstanceData* Record = GetInstanceData();
    if (!Record)
        return FReply::Handled();
    KX_LOG(LogTemp, Warning, TEXT("⚠️ 导入的数据集无法加载，恢复之前的数据集: %s"),
           *InstanceID);
    Record->UserName = PreviousUserName;
    Record->OutUVID = PreviousOutUVID;
    // With no previous name, nothing is reloaded; the lists are still refreshed and UpdateMode
    // still runs.
    if (!PreviousUserName.IsEmpty())
        Manager.LoadConfigData(InstanceID);
    RefreshOutputModeOptions();
    Manager.UpdateMode(InstanceID);
    return FReply::Handled();
}

#undef LOCTEXT_NAMESPACE
