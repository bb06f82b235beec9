/*
 * Lays out a fixed "Probe" category for the engine's camera component, where each row uses a
 * different Slate widget kind: check box, float and int spin boxes, combo box, segmented control,
 * combo button menu, a collapsed row and a button. The widgets read and write the customization's
 * public fields through bound methods and lambdas that capture this, so tests can drive a widget
 * and then read the result back as plain fields. The fixture registers MakeInstance for
 * CameraComponent before it shows a rooted camera in a headless details view. TearDown releases
 * the view, then unregisters the layout and unroots the camera.
 */
#pragma once
// A customization of the engine's camera component with one row of every widget kind, recording what its
// handlers hear, and a fixture showing it in a headless details view.
#include "Camera/CameraComponent.h"
#include "HeadlessDetailsView.h"
#include "PropertyEditorModule.h"
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"
#include "Widgets/Layout/SSeparator.h"
#include "Widgets/SBoxPanel.h"
#include <gtest/gtest.h>

// Undefined at the end of the header, so the namespace does not reach the files that include it.
#define LOCTEXT_NAMESPACE "DetailsViewTests"

// A customization with one row of every widget kind; it records what its handlers heard.
class FProbeCustomization : public IDetailCustomization, public TSharedFromThis<FProbeCustomization>
{
public:
    // Static and never reset here, so it counts instances made across every test in the process;
    // tests can only compare it before and after an action.
    inline static int32 Made = 0;
    static TSharedRef<IDetailCustomization> MakeInstance()
    {
        ++Made;
        return MakeShared<FProbeCustomization>();
    }

    // Each layout pass builds new widgets bound to this same instance, so the field values persist
    // across relayouts; Layouts counts the passes.
    void CustomizeDetails(IDetailLayoutBuilder& Builder) override
    {
        ++Layouts;
        // Removes one of the engine's camera categories, so a test can check that a hidden
        // category stays out of the print.
        Builder.HideCategory(TEXT("CameraSettings"));
        IDetailCategoryBuilder& Category = Builder.EditCategory(
            TEXT("Probe"), LOCTEXT("ProbeCategory", "探针"), ECategoryPriority::Transform);

        // The glyph next to the check box follows bSwitch: ● in green when on, ○ in gray when off.
        Category.AddCustomRow(LOCTEXT("SwitchRow", "Switch"))
            .NameContent()[SNew(STextBlock).Text(LOCTEXT("SwitchLabel", "开关"))]
            .ValueContent()[SNew(SHorizontalBox) +
                            SHorizontalBox::Slot()
                                .AutoWidth()[SNew(SCheckBox)
                                                 .IsChecked(this, &FProbeCustomization::GetSwitch)
                                                 .OnCheckStateChanged(this, &FProbeCustomization::OnSwitch)] +
                            SHorizontalBox::Slot().AutoWidth().Padding(
                                10, 0, 0, 0)[SNew(STextBlock)
                                                 .Text(this, &FProbeCustomization::GetSwitchGlyph)
                                                 .ColorAndOpacity_Lambda(
                                                     [this]() {
                                                         return bSwitch ? FLinearColor::Green
                                                                        : FLinearColor::Gray;
                                                     })
                                                 .Font(FCoreStyle::GetDefaultFontStyle("Bold", 12))]];

        // Typed values may range from 0.1 to 2.0, but the slider covers only 0.5 to 1.5; Changed
        // records every value while the slider is dragged, and Committed records only the values
        // that are committed.
        Category.AddCustomRow(LOCTEXT("ScaleRow", "Scale"))
            .NameContent()[SNew(STextBlock)
                               .Text(LOCTEXT("ScaleLabel", "缩放"))
                               .ToolTipText(LOCTEXT("ScaleTip", "提示"))]
            .ValueContent()[SNew(SSpinBox<float>)
                                .Value_Lambda([this]() { return Scale; })
                                .MinValue(0.1f)
                                .MaxValue(2.0f)
                                .MinSliderValue(0.5f)
                                .MaxSliderValue(1.5f)
                                .Delta(0.01f)
                                .MaxFractionalDigits(2)
                                .OnValueChanged_Lambda(
                                    [this](float V)
                                    {
                                        Changed.Add(V);
                                        Scale = V;
                                    })
                                .OnValueCommitted_Lambda([this](float V, ETextCommit::Type)
                                                         { Committed.Add(V); })];

        // Enabled only while bSwitch is true; values clamp to 0..120.
        Category.AddCustomRow(LOCTEXT("CountRow", "Count"))
            .NameContent()[SNew(STextBlock).Text(LOCTEXT("CountLabel", "数量"))]
            .ValueContent()[SNew(SSpinBox<int32>)
                                .Value_Lambda([this]() { return Count; })
                                .MinValue(0)
                                .MaxValue(120)
                                .IsEnabled_Lambda([this]() { return bSwitch; })
                                .OnValueChanged_Lambda([this](int32 V) { Count = V; })];

        // OptionsSource keeps a pointer to this member, so the array has to stay in the
        // customization for as long as the combo box exists.
        Options = {MakeShared<FString>(TEXT("Alpha")).ToSharedPtr(),
                   MakeShared<FString>(TEXT("Beta")).ToSharedPtr()};
        Category.AddCustomRow(LOCTEXT("ListRow", "List"))
            .NameContent()[SNew(STextBlock).Text(LOCTEXT("ListLabel", "列表"))]
            .ValueContent()
                [SAssignNew(Combo, SComboBox<TSharedPtr<FString>>)
                     .OptionsSource(&Options)
                     .OnGenerateWidget_Lambda(
                         [](TSharedPtr<FString> Item) {
                             // The generate-widget delegate returns a TSharedRef<SWidget>, so the
                             // text block is cast up to that type.
                             return StaticCastSharedRef<SWidget>(
                                 SNew(STextBlock).Text(FText::FromString(*Item)));
                         })
                     .OnSelectionChanged(this, &FProbeCustomization::OnPick)
                         [SNew(STextBlock).Text_Lambda([this]() { return FText::FromString(Picked); })]];

        // Only values 0 and 3 have segments, so the starting Mode of 2 shows no segment selected.
        Category.AddCustomRow(LOCTEXT("ModeRow", "Mode"))
            .NameContent()[SNew(STextBlock).Text(LOCTEXT("ModeLabel", "模式"))]
            .ValueContent()[SNew(SSegmentedControl<int32>)
                                .Value_Lambda([this]() { return Mode; })
                                .OnValueChanged_Lambda([this](int32 V) { Mode = V; }) +
                            SSegmentedControl<int32>::Slot(0).Text(LOCTEXT("Flat", "展平")) +
                            SSegmentedControl<int32>::Slot(3).Text(LOCTEXT("High", "高相"))];

        Category.AddCustomRow(LOCTEXT("MenuRow", "Menu"))
            .NameContent()[SNew(STextBlock).Text(LOCTEXT("MenuLabel", "菜单"))]
            .ValueContent()[SNew(SComboButton)
                                .ButtonContent()[SNew(STextBlock)
                                                     .Text_Lambda(
                                                         [this]() {
                                                             // The label counts the set bits among 1 and 2: Bits
                                                             // 3 gives "2/2", any other non-zero value gives
                                                             // "1/2", and 0 gives "0/2".
                                                             return FText::Format(LOCTEXT("MenuFmt", "{0}/2"),
                                                                                  Bits == 3 ? 2
                                                                                  : Bits    ? 1
                                                                                            : 0);
                                                         })]
                                .OnGetMenuContent(this, &FProbeCustomization::MakeMenu)];

        // The row is collapsed, so it is never visible, and its button has no click handler.
        Category.AddCustomRow(LOCTEXT("HiddenRow", "Hidden"))
            .Visibility(EVisibility::Collapsed)
            .NameContent()[SNew(STextBlock).Text(LOCTEXT("HiddenLabel", "隐藏"))]
            .ValueContent()[SNew(SButton).Text(LOCTEXT("HiddenButton", "按"))];

        // A borderless button with a hand cursor; each click adds to Presses, and it relays out
        // the panel when bRelayoutOnPress is set.
        Category.AddCustomRow(LOCTEXT("GoRow", "Go"))
            .NameContent()[SNew(STextBlock).Text(LOCTEXT("GoLabel", "执行"))]
            .ValueContent()[SNew(SButton)
                                .ButtonStyle(&FAppStyle::Get().GetWidgetStyle<FButtonStyle>("NoBorder"))
                                .Cursor(EMouseCursor::Hand)
                                .OnClicked_Lambda(
                                    [this]()
                                    {
                                        ++Presses;
                                        if (bRelayoutOnPress)
                                            Builder_ForceRefresh();
                                        return FReply::Handled();
                                    })[SNew(STextBlock).Text(LOCTEXT("GoText", "走"))]];
        // Set at the end of each pass, so it always holds the builder of the latest layout;
        // Builder_ForceRefresh relies on at least one pass having run.
        LastBuilder = &Builder;
    }

    // Undetermined takes precedence over bSwitch until a click clears it.
    ECheckBoxState GetSwitch() const
    {
        if (bSwitchUndetermined)
            return ECheckBoxState::Undetermined;
        return bSwitch ? ECheckBoxState::Checked : ECheckBoxState::Unchecked;
    }
    // Every state the switch receives is recorded, even while it is stuck; while stuck, neither
    // bSwitch nor the undetermined flag changes.
    void OnSwitch(ECheckBoxState State)
    {
        SwitchHeard.Add(State);
        if (bSwitchStuck)
            return;
        bSwitchUndetermined = false;
        bSwitch = State == ECheckBoxState::Checked;
    }
    FText GetSwitchGlyph() const { return FText::FromString(bSwitch ? TEXT("●") : TEXT("○")); }
    // A null item clears Picked to an empty string; LastInfo records how the selection was made.
    void OnPick(TSharedPtr<FString> Item, ESelectInfo::Type Info)
    {
        Picked = Item ? *Item : FString();
        LastInfo = Info;
    }
    ECheckBoxState GetBit(uint32 Bit) const
    {
        return (Bits & Bit) ? ECheckBoxState::Checked : ECheckBoxState::Unchecked;
    }
    // Sets or clears one bit: from Bits 1, checking bit 2 gives 3; from 3, unchecking bit 1 gives
    // 2.
    void OnBit(ECheckBoxState State, uint32 Bit)
    {
        Bits = State == ECheckBoxState::Checked ? (Bits | Bit) : (Bits & ~Bit);
    }
    // The menu is built anew each time it opens, which MenusMade counts; each check box is bound
    // to its own bit (1 or 2) passed as a payload.
    TSharedRef<SWidget> MakeMenu()
    {
        ++MenusMade;
        return SNew(SVerticalBox) +
               SVerticalBox::Slot().Padding(
                   4, 4, 4, 2)[SNew(SCheckBox)
                                   .IsChecked(this, &FProbeCustomization::GetBit, 1u)
                                   .OnCheckStateChanged(this, &FProbeCustomization::OnBit,
                                                        1u)[SNew(STextBlock).Text(INVTEXT("One"))]] +
               SVerticalBox::Slot().Padding(4, 2)[SNew(SSeparator)] +
               SVerticalBox::Slot().Padding(
                   4, 2)[SNew(SCheckBox)
                             .IsChecked(this, &FProbeCustomization::GetBit, 2u)
                             .OnCheckStateChanged(this, &FProbeCustomization::OnBit,
                                                  2u)[SNew(STextBlock).Text(INVTEXT("Two"))]];
    }
    // Asks the latest builder for a new layout pass, which calls CustomizeDetails again on this
    // instance.
    void Builder_ForceRefresh() { LastBuilder->ForceRefreshDetails(); }

    int32 Layouts = 0;
    bool bSwitch = false;
    // The switch shows Undetermined until it is clicked, as a box standing for several settings does.
    bool bSwitchUndetermined = false;
    // The switch ignores its clicks.
    bool bSwitchStuck = false;
    TArray<ECheckBoxState> SwitchHeard;
    float Scale = 1.0f;
    int32 Count = 5;
    int32 Mode = 2;
    // Starts with bit 1 set, so the menu label first reads "1/2".
    uint32 Bits = 1;
    int32 MenusMade = 0;
    int32 Presses = 0;
    // When set, a click on Go forces a relayout from inside its own click handler.
    bool bRelayoutOnPress = false;
    TArray<float> Changed, Committed;
    TArray<TSharedPtr<FString>> Options;
    TSharedPtr<SComboBox<TSharedPtr<FString>>> Combo;
    FString Picked;
    ESelectInfo::Type LastInfo = ESelectInfo::Direct;
    IDetailLayoutBuilder* LastBuilder = nullptr;
};

// Shows a camera component through the probe; the camera has no outer and is rooted so that
// garbage collection keeps it during the test.
class ProbeDetailsView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Module = &FModuleManager::LoadModuleChecked<FPropertyEditorModule>(TEXT("PropertyEditor"));
        Module->RegisterCustomClassLayout(
            TEXT("CameraComponent"),
            FOnGetDetailCustomizationInstance::CreateStatic(&FProbeCustomization::MakeInstance));
        Camera = NewObject<UCameraComponent>();
        Camera->AddToRoot();
        View = FHeadlessDetailsView::Create().ToSharedPtr();
        View->SetObject(Camera);
    }
    void TearDown() override
    {
        View.Reset();
        // The module pointer may be null at teardown; in that case the unregister step is skipped.
        if (FPropertyEditorModule* M =
                FModuleManager::GetModulePtr<FPropertyEditorModule>(TEXT("PropertyEditor")))
            M->UnregisterCustomClassLayout(TEXT("CameraComponent"));
        Camera->RemoveFromRoot();
    }
    // The customization the view currently uses; fetch it again after a relayout rather than
    // keeping an old reference.
    FProbeCustomization& Probe() { return static_cast<FProbeCustomization&>(*View->GetCustomization()); }

    FPropertyEditorModule* Module = nullptr;
    UCameraComponent* Camera = nullptr;
    TSharedPtr<FHeadlessDetailsView> View;
};

#undef LOCTEXT_NAMESPACE
