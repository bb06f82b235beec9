// The editor user-interface stand-in: widgets built with the declarative syntax, bound attributes read
// afresh, and the headless details view laying out, printing and driving a customization of an engine class.
#include "Camera/CameraComponent.h"
#include "DesktopPlatformModule.h"
#include "Framework/Application/SlateApplication.h"
#include "HeadlessDetailsView.h"
#include "PropertyEditorModule.h"
#include "Styling/AppStyle.h"
#include "Styling/CoreStyle.h"
#include "TestSupport.h"
#include "Widgets/Layout/SSeparator.h"
#include "Widgets/SBoxPanel.h"
#include <gtest/gtest.h>

#define LOCTEXT_NAMESPACE "DetailsViewTests"

namespace
{
// A customization with one row of every widget kind; it records what its handlers heard.
class FProbeCustomization : public IDetailCustomization, public TSharedFromThis<FProbeCustomization>
{
public:
    static int32 Made;
    static TSharedRef<IDetailCustomization> MakeInstance()
    {
        ++Made;
        return MakeShared<FProbeCustomization>();
    }

    void CustomizeDetails(IDetailLayoutBuilder& Builder) override
    {
        ++Layouts;
        Builder.HideCategory(TEXT("CameraSettings"));
        IDetailCategoryBuilder& Category = Builder.EditCategory(
            TEXT("Probe"), LOCTEXT("ProbeCategory", "探针"), ECategoryPriority::Transform);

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

        Category.AddCustomRow(LOCTEXT("CountRow", "Count"))
            .NameContent()[SNew(STextBlock).Text(LOCTEXT("CountLabel", "数量"))]
            .ValueContent()[SNew(SSpinBox<int32>)
                                .Value_Lambda([this]() { return Count; })
                                .MinValue(0)
                                .MaxValue(120)
                                .IsEnabled_Lambda([this]() { return bSwitch; })
                                .OnValueChanged_Lambda([this](int32 V) { Count = V; })];

        Options = {MakeShared<FString>(TEXT("Alpha")).ToSharedPtr(),
                   MakeShared<FString>(TEXT("Beta")).ToSharedPtr()};
        Category.AddCustomRow(LOCTEXT("ListRow", "List"))
            .NameContent()[SNew(STextBlock).Text(LOCTEXT("ListLabel", "列表"))]
            .ValueContent()
                [SAssignNew(Combo, SComboBox<TSharedPtr<FString>>)
                     .OptionsSource(&Options)
                     .OnGenerateWidget_Lambda(
                         [](TSharedPtr<FString> Item) {
                             return StaticCastSharedRef<SWidget>(
                                 SNew(STextBlock).Text(FText::FromString(*Item)));
                         })
                     .OnSelectionChanged(this, &FProbeCustomization::OnPick)
                         [SNew(STextBlock).Text_Lambda([this]() { return FText::FromString(Picked); })]];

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
                                                             return FText::Format(LOCTEXT("MenuFmt", "{0}/2"),
                                                                                  Bits == 3 ? 2
                                                                                  : Bits    ? 1
                                                                                            : 0);
                                                         })]
                                .OnGetMenuContent(this, &FProbeCustomization::MakeMenu)];

        Category.AddCustomRow(LOCTEXT("HiddenRow", "Hidden"))
            .Visibility(EVisibility::Collapsed)
            .NameContent()[SNew(STextBlock).Text(LOCTEXT("HiddenLabel", "隐藏"))]
            .ValueContent()[SNew(SButton).Text(LOCTEXT("HiddenButton", "按"))];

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
        LastBuilder = &Builder;
    }

    ECheckBoxState GetSwitch() const { return bSwitch ? ECheckBoxState::Checked : ECheckBoxState::Unchecked; }
    void OnSwitch(ECheckBoxState State) { bSwitch = State == ECheckBoxState::Checked; }
    FText GetSwitchGlyph() const { return FText::FromString(bSwitch ? TEXT("●") : TEXT("○")); }
    void OnPick(TSharedPtr<FString> Item, ESelectInfo::Type Info)
    {
        Picked = Item ? *Item : FString();
        LastInfo = Info;
    }
    ECheckBoxState GetBit(uint32 Bit) const
    {
        return (Bits & Bit) ? ECheckBoxState::Checked : ECheckBoxState::Unchecked;
    }
    void OnBit(ECheckBoxState State, uint32 Bit)
    {
        Bits = State == ECheckBoxState::Checked ? (Bits | Bit) : (Bits & ~Bit);
    }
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
    void Builder_ForceRefresh() { LastBuilder->ForceRefreshDetails(); }

    int32 Layouts = 0;
    bool bSwitch = false;
    float Scale = 1.0f;
    int32 Count = 5;
    int32 Mode = 2;
    uint32 Bits = 1;
    int32 MenusMade = 0;
    int32 Presses = 0;
    bool bRelayoutOnPress = false;
    TArray<float> Changed, Committed;
    TArray<TSharedPtr<FString>> Options;
    TSharedPtr<SComboBox<TSharedPtr<FString>>> Combo;
    FString Picked;
    ESelectInfo::Type LastInfo = ESelectInfo::Direct;
    IDetailLayoutBuilder* LastBuilder = nullptr;
};
int32 FProbeCustomization::Made = 0;

class DetailsView : public ::testing::Test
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
        if (FPropertyEditorModule* M =
                FModuleManager::GetModulePtr<FPropertyEditorModule>(TEXT("PropertyEditor")))
            M->UnregisterCustomClassLayout(TEXT("CameraComponent"));
        Camera->RemoveFromRoot();
    }
    FProbeCustomization& Probe() { return static_cast<FProbeCustomization&>(*View->GetCustomization()); }

    FPropertyEditorModule* Module = nullptr;
    UCameraComponent* Camera = nullptr;
    TSharedPtr<FHeadlessDetailsView> View;
};
} // namespace

TEST_F(DetailsView, PrintsCategoriesRowsAndMenusInOrder)
{
    const FString Expected = FString(TEXT("Details of CameraComponent ")) + SlateQuote(Camera->GetName()) +
                             TEXT("\n") +
                             TEXT("Category Probe \"探针\" (priority 1)\n"
                                  "  Switch | \"开关\" | [ ]  \"○\" {gray, Bold 12}\n"
                                  "  Scale | \"缩放\" | spin 1.0 (0.1..2, slider 0.5..1.5, step 0.01)\n"
                                  "      tooltip: \"提示\"\n"
                                  "  Count | \"数量\" | spin 5 (0..120) (disabled)\n"
                                  "  List | \"列表\" | combo \"\" {\"Alpha\" | \"Beta\"}\n"
                                  "  Mode | \"模式\" | segments 展平 高相\n"
                                  "  Menu | \"菜单\" | menu \"1/2\"\n"
                                  "      menu:\n"
                                  "        [x] \"One\"\n"
                                  "        ----\n"
                                  "        [ ] \"Two\"\n"
                                  "  (collapsed) Hidden | \"隐藏\" | button \"按\"\n"
                                  "  Go | \"执行\" | button[\"走\"]\n"
                                  "Category Camera (engine properties)\n"
                                  "Category CameraSettings (hidden)\n");
    EXPECT_EQ(View->Print(), Expected) << ToStd(View->Print());
    EXPECT_FALSE(View->IsCategoryHidden(TEXT("Camera")));
    EXPECT_TRUE(View->IsCategoryHidden(TEXT("CameraSettings")));
}

TEST_F(DetailsView, BoundAttributesAreReadAfreshAndEventsReachHandlers)
{
    EXPECT_EQ(View->SetChecked(TEXT("switch"), true), FString());
    EXPECT_TRUE(Probe().bSwitch);
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*View->FindRow(TEXT("Switch"))),
              FString(TEXT("[x]  \"●\" {green, Bold 12}")));
    // Setting the state it already has clicks nothing.
    EXPECT_EQ(View->SetChecked(TEXT("Switch"), true), FString());
    EXPECT_TRUE(Probe().bSwitch);

    EXPECT_EQ(View->PickOption(TEXT("List"), TEXT("beta")), FString());
    EXPECT_EQ(Probe().Picked, FString(TEXT("Beta")));
    EXPECT_EQ(Probe().LastInfo, ESelectInfo::OnMouseClick);
    EXPECT_EQ(View->PickSegment(TEXT("Mode"), TEXT("高相")), FString());
    EXPECT_EQ(Probe().Mode, 3);
    EXPECT_EQ(View->PickSegment(TEXT("Mode"), TEXT("0")), FString());
    EXPECT_EQ(Probe().Mode, 0);

    EXPECT_EQ(View->SetMenuEntryChecked(TEXT("Menu"), TEXT("Two"), true), FString());
    EXPECT_EQ(Probe().Bits, 3u);
    EXPECT_EQ(View->SetMenuEntryChecked(TEXT("Menu"), TEXT("One"), false), FString());
    EXPECT_EQ(Probe().Bits, 2u);
    EXPECT_EQ(View->PressButton(TEXT("Go"), TEXT("走")), FString());
    EXPECT_EQ(Probe().Presses, 1);
}

TEST_F(DetailsView, SpinBoxesLimitDragsToTheSliderAndTypedValuesToTheRange)
{
    // A drag reports each step within the slider range, snapped to the step, and commits once at its end.
    EXPECT_EQ(View->SpinTo(TEXT("Scale"), 1.234), FString());
    EXPECT_EQ(View->SpinTo(TEXT("Scale"), 1.9), FString());
    EXPECT_EQ(View->EndSpin(TEXT("Scale")), FString());
    ASSERT_EQ(Probe().Changed.Num(), 2);
    EXPECT_FLOAT_EQ(Probe().Changed[0], 1.23f);
    EXPECT_FLOAT_EQ(Probe().Changed[1], 1.5f);
    ASSERT_EQ(Probe().Committed.Num(), 1);
    EXPECT_FLOAT_EQ(Probe().Committed[0], 1.5f);
    // Typing goes up to the maximum, past the slider, and commits.
    EXPECT_EQ(View->TypeValue(TEXT("Scale"), 50.0), FString());
    EXPECT_FLOAT_EQ(Probe().Changed.Last(), 2.0f);
    EXPECT_FLOAT_EQ(Probe().Committed.Last(), 2.0f);
    EXPECT_EQ(View->SetRowValue(TEXT("Scale"), TEXT("0.01")), FString());
    EXPECT_FLOAT_EQ(Probe().Scale, 0.1f);
}

TEST_F(DetailsView, RefusesWhatAUserCouldNotDo)
{
    struct FCase
    {
        const char* What;
        FString Error;
        FString Expected;
    };
    const FCase Cases[] = {
        {"unknown row", View->SetRowValue(TEXT("Nope"), TEXT("1")), TEXT("no row \"Nope\"")},
        {"collapsed row", View->PressButton(TEXT("Hidden")), TEXT("row \"Hidden\" is hidden")},
        {"disabled box", View->SetRowValue(TEXT("Count"), TEXT("7")), TEXT("row \"Count\" is disabled")},
        {"not a number", View->SetRowValue(TEXT("Scale"), TEXT("big")),
         TEXT("row \"Scale\" takes a number, not \"big\"")},
        {"not on/off", View->SetRowValue(TEXT("Switch"), TEXT("maybe")),
         TEXT("row \"Switch\" takes on or off, not \"maybe\"")},
        {"unknown option", View->PickOption(TEXT("List"), TEXT("Gamma")),
         TEXT("row \"List\" has no option \"Gamma\" (options: \"Alpha\", \"Beta\")")},
        {"unknown segment", View->PickSegment(TEXT("Mode"), TEXT("2")),
         TEXT("row \"Mode\" has no segment \"2\" (segments: \"展平\" (0), \"高相\" (3))")},
        {"unknown menu entry", View->SetRowValue(TEXT("Menu"), TEXT("Three:on")),
         TEXT("row \"Menu\" has no menu entry \"Three\" (entries: \"One\", \"Two\")")},
        {"wrong widget", View->SpinTo(TEXT("List"), 1), TEXT("row \"List\" has no number box")},
    };
    for (const FCase& C : Cases)
        EXPECT_EQ(C.Error, C.Expected) << C.What;
    EXPECT_EQ(Probe().Count, 5);
    EXPECT_FALSE(Probe().bSwitch);
    EXPECT_EQ(Probe().Mode, 2);
    EXPECT_EQ(Probe().Bits, 1u);
}

TEST_F(DetailsView, ComboListShowsTheOptionsOfTheLastRefresh)
{
    Probe().Options.Add(MakeShared<FString>(TEXT("Gamma")).ToSharedPtr());
    EXPECT_NE(View->PickOption(TEXT("List"), TEXT("Gamma")), FString());
    Probe().Combo->RefreshOptions();
    EXPECT_EQ(View->PickOption(TEXT("List"), TEXT("Gamma")), FString());
    EXPECT_EQ(Probe().Picked, FString(TEXT("Gamma")));
    // Picking the selected entry again is no change.
    Probe().Picked.Empty();
    EXPECT_EQ(View->PickOption(TEXT("List"), TEXT("Gamma")), FString());
    EXPECT_TRUE(Probe().Picked.IsEmpty());
}

TEST_F(DetailsView, LayoutAskedForDuringAnEventFollowsItAndKeepsTheCustomization)
{
    const int32 MadeBefore = FProbeCustomization::Made;
    FProbeCustomization* Before = &Probe();
    Before->bRelayoutOnPress = true;
    EXPECT_EQ(View->PressButton(TEXT("Go")), FString());
    EXPECT_EQ(Before->Presses, 1);
    EXPECT_EQ(Before->Layouts, 2);
    EXPECT_FALSE(View->IsRefreshPending());
    EXPECT_EQ(&Probe(), Before);

    Module->NotifyCustomizationModuleChanged();
    EXPECT_EQ(Before->Layouts, 3);
    EXPECT_EQ(FProbeCustomization::Made, MadeBefore);

    // A new registration gets a new customization object; none leaves the engine categories alone.
    Module->RegisterCustomClassLayout(
        TEXT("CameraComponent"),
        FOnGetDetailCustomizationInstance::CreateStatic(&FProbeCustomization::MakeInstance));
    View->ForceRefresh();
    EXPECT_EQ(FProbeCustomization::Made, MadeBefore + 1);
    Module->UnregisterCustomClassLayout(TEXT("CameraComponent"));
    View->ForceRefresh();
    EXPECT_FALSE(View->GetCustomization());
    EXPECT_FALSE(View->HasCategory(TEXT("Probe")));
    EXPECT_FALSE(View->IsCategoryHidden(TEXT("CameraSettings")));
}

TEST(FileDialog, AnswersComeFromTheScriptAndEveryDialogIsRecorded)
{
    FDesktopPlatformModule::ResetForTests();
    IDesktopPlatform* Platform = FDesktopPlatformModule::Get();
    ASSERT_NE(Platform, nullptr);
    TArray<FString> Files;
    const void* Parent = FSlateApplication::Get().FindBestParentWindowHandleForDialogs(nullptr);
    EXPECT_FALSE(Platform->OpenFileDialog(Parent, TEXT("T"), FString(), FString(), TEXT("*.*"), 0, Files));
    EXPECT_TRUE(Files.IsEmpty());

    FDesktopPlatformModule::QueueFileDialogAnswers({TEXT("/tmp/a.vrz"), FString()});
    EXPECT_TRUE(Platform->OpenFileDialog(Parent, TEXT("T"), FString(), FString(), TEXT("*.*"), 0, Files));
    EXPECT_EQ(Files, TArray<FString>({TEXT("/tmp/a.vrz")}));
    EXPECT_FALSE(Platform->OpenFileDialog(Parent, TEXT("T"), FString(), FString(), TEXT("*.*"), 0, Files));

    const TArray<FFileDialogRequest> Requests = FDesktopPlatformModule::GetFileDialogRequests();
    ASSERT_EQ(Requests.Num(), 3);
    EXPECT_EQ(Requests[0].ParentWindowHandle, FSlateApplication::GetMainWindowHandle());

    FDesktopPlatformModule::SetAvailable(false);
    EXPECT_EQ(FDesktopPlatformModule::Get(), nullptr);
    FDesktopPlatformModule::ResetForTests();
}

#undef LOCTEXT_NAMESPACE
