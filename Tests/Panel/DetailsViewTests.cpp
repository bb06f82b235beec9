// The editor user-interface stand-in: widgets built with the declarative syntax, bound attributes read
// afresh, and the headless details view laying out, printing and driving a customization of an engine class.
#include "DesktopPlatformModule.h"
#include "Framework/Application/SlateApplication.h"
#include "ProbeCustomization.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

using DetailsView = ProbeDetailsView;

TEST_F(DetailsView, PrintsCategoriesRowsAndMenusInOrder)
{
    // The header is built from the component's own name, passed through SlateQuote, so the
    // expected text holds no fixed object name; every row below prints as name | label | widget,
    // with tooltips and menu entries indented under it.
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
    // Streaming the printed text makes a failure show the whole layout, not just the first
    // differing character.
    EXPECT_EQ(View->Print(), Expected) << ToStd(View->Print());
    EXPECT_FALSE(View->IsCategoryHidden(TEXT("Camera")));
    EXPECT_TRUE(View->IsCategoryHidden(TEXT("CameraSettings")));
}

TEST_F(DetailsView, BoundAttributesAreReadAfreshAndEventsReachHandlers)
{
    // The row is named "Switch" but found as "switch", so row lookup here ignores case, as option
    // lookup does with "beta" below.
    EXPECT_EQ(View->SetChecked(TEXT("switch"), true), FString());
    EXPECT_TRUE(Probe().bSwitch);
    // The box's glyph and colour changed from "○" gray to "●" green after the click, which holds
    // only if the bound attributes are read again when the row is described.
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*View->FindRow(TEXT("Switch"))),
              FString(TEXT("[x]  \"●\" {green, Bold 12}")));
    // Setting the state it already has clicks nothing.
    EXPECT_EQ(View->SetChecked(TEXT("Switch"), true), FString());
    EXPECT_TRUE(Probe().bSwitch);

    // A pick through the view reaches the handler as a mouse click.
    EXPECT_EQ(View->PickOption(TEXT("List"), TEXT("beta")), FString());
    EXPECT_EQ(Probe().Picked, FString(TEXT("Beta")));
    EXPECT_EQ(Probe().LastInfo, ESelectInfo::OnMouseClick);
    // A segment can be named by its label or by its value: "高相" sets Mode to 3, and "0" picks 展平,
    // whose value is 0.
    EXPECT_EQ(View->PickSegment(TEXT("Mode"), TEXT("高相")), FString());
    EXPECT_EQ(Probe().Mode, 3);
    EXPECT_EQ(View->PickSegment(TEXT("Mode"), TEXT("0")), FString());
    EXPECT_EQ(Probe().Mode, 0);

    // Bits starts at 1 with only One checked; checking Two gives 1 | 2 = 3, then unchecking One
    // gives 3 with bit 1 cleared = 2.
    EXPECT_EQ(View->SetMenuEntryChecked(TEXT("Menu"), TEXT("Two"), true), FString());
    EXPECT_EQ(Probe().Bits, 3u);
    EXPECT_EQ(View->SetMenuEntryChecked(TEXT("Menu"), TEXT("One"), false), FString());
    EXPECT_EQ(Probe().Bits, 2u);
    // The second argument is the text the button must show; a press works without it too, as in
    // the refusal test.
    EXPECT_EQ(View->PressButton(TEXT("Go"), TEXT("走")), FString());
    EXPECT_EQ(Probe().Presses, 1);
}

// A box that shows Undetermined is driven as a user clicks it: checked first, so unchecking it takes two
// clicks; a box that does not follow its clicks is an error, not a success.
TEST_F(DetailsView, CheckBoxesAreClickedUntilTheyShowTheWantedState)
{
    using E = ECheckBoxState;
    // What labels the trace, bWanted is the state asked for, bStuck makes the probe's box ignore
    // clicks, Heard is every state its handler received in order, and Error is the expected
    // message, empty on success.
    struct FCase
    {
        const char* What;
        bool bWanted;
        bool bStuck;
        TArray<E> Heard;
        const TCHAR* Error;
    };
    // A stuck box is clicked twice, hears Checked both times and still shows Undetermined, so the
    // view gives up with an error instead of clicking forever.
    const FCase Cases[] = {
        {"undetermined to unchecked", false, false, {E::Checked, E::Unchecked}, TEXT("")},
        {"undetermined to checked", true, false, {E::Checked}, TEXT("")},
        {"a box that ignores its clicks",
         false,
         true,
         {E::Checked, E::Checked},
         TEXT("row \"Switch\" shows Undetermined after clicking it, not Unchecked")},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.What);
        // The probe outlives the loop, so each case sets its state afresh and clears what the last
        // one heard.
        Probe().bSwitchUndetermined = true;
        Probe().bSwitchStuck = C.bStuck;
        Probe().SwitchHeard.Empty();
        EXPECT_EQ(View->SetChecked(TEXT("Switch"), C.bWanted), FString(C.Error));
        EXPECT_EQ(Probe().SwitchHeard, C.Heard);
        // A stuck box stays Undetermined; otherwise the box ends in the wanted state.
        EXPECT_EQ(Probe().GetSwitch(), C.bStuck ? E::Undetermined : C.bWanted ? E::Checked : E::Unchecked);
    }
}

TEST_F(DetailsView, SpinBoxesLimitDragsToTheSliderAndTypedValuesToTheRange)
{
    // A drag reports each step within the slider range, snapped to the step, and commits once at its end.
    EXPECT_EQ(View->SpinTo(TEXT("Scale"), 1.234), FString());
    // 1.234 snaps to the 0.01 step as 1.23; 1.9 lies past the slider's 1.5 and is held there.
    EXPECT_EQ(View->SpinTo(TEXT("Scale"), 1.9), FString());
    EXPECT_EQ(View->EndSpin(TEXT("Scale")), FString());
    // Both drag steps are reported as changes, but only EndSpin commits, and it commits the last
    // value, 1.5.
    ASSERT_EQ(Probe().Changed.Num(), 2);
    EXPECT_FLOAT_EQ(Probe().Changed[0], 1.23f);
    EXPECT_FLOAT_EQ(Probe().Changed[1], 1.5f);
    ASSERT_EQ(Probe().Committed.Num(), 1);
    EXPECT_FLOAT_EQ(Probe().Committed[0], 1.5f);
    // Typing goes up to the maximum, past the slider, and commits.
    EXPECT_EQ(View->TypeValue(TEXT("Scale"), 50.0), FString());
    EXPECT_FLOAT_EQ(Probe().Changed.Last(), 2.0f);
    EXPECT_FLOAT_EQ(Probe().Committed.Last(), 2.0f);
    // Text set on the row is clamped the same way: 0.01 is below the minimum and gives 0.1.
    EXPECT_EQ(View->SetRowValue(TEXT("Scale"), TEXT("0.01")), FString());
    EXPECT_FLOAT_EQ(Probe().Scale, 0.1f);
}

// Each call runs while the array is built, in this order, and the errors are compared only
// afterwards.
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
    // None of the refused actions changed the probe: all values are still their starting ones.
    EXPECT_EQ(Probe().Count, 5);
    EXPECT_FALSE(Probe().bSwitch);
    EXPECT_EQ(Probe().Mode, 2);
    EXPECT_EQ(Probe().Bits, 1u);
}

TEST_F(DetailsView, ComboListShowsTheOptionsOfTheLastRefresh)
{
    Probe().Options.Add(MakeShared<FString>(TEXT("Gamma")).ToSharedPtr());
    // An option added to the source array stays out of reach until the combo is refreshed.
    EXPECT_NE(View->PickOption(TEXT("List"), TEXT("Gamma")), FString());
    Probe().Combo->RefreshOptions();
    EXPECT_EQ(View->PickOption(TEXT("List"), TEXT("Gamma")), FString());
    EXPECT_EQ(Probe().Picked, FString(TEXT("Gamma")));
    // Picking the selected entry again is no change.
    Probe().Picked.Empty();
    // Picking the entry already selected does not call the handler, so Picked stays empty.
    EXPECT_EQ(View->PickOption(TEXT("List"), TEXT("Gamma")), FString());
    EXPECT_TRUE(Probe().Picked.IsEmpty());

    // A refresh that keeps the selected entry reports nothing; one whose list no longer holds it (an entry of
    // the same text is another entry) drops the selection and reports that as the program's.
    Probe().Picked = TEXT("unchanged");
    Probe().Combo->RefreshOptions();
    EXPECT_EQ(Probe().Picked, FString(TEXT("unchanged")));
    // A new shared string of the same text is a different entry, so this refresh loses the
    // selected item.
    Probe().Options = {MakeShared<FString>(TEXT("Gamma")).ToSharedPtr()};
    Probe().Combo->RefreshOptions();
    EXPECT_TRUE(Probe().Picked.IsEmpty());
    // The dropped selection is reported as Direct, not as a click, and the combo then holds no
    // selected item.
    EXPECT_EQ(Probe().LastInfo, ESelectInfo::Direct);
    EXPECT_FALSE(Probe().Combo->GetSelectedItem().IsValid());
}

TEST_F(DetailsView, LayoutAskedForDuringAnEventFollowsItAndKeepsTheCustomization)
{
    const int32 MadeBefore = FProbeCustomization::Made;
    FProbeCustomization* Before = &Probe();
    // With this flag, pressing Go asks the view for a new layout while the click is still being
    // handled.
    Before->bRelayoutOnPress = true;
    EXPECT_EQ(View->PressButton(TEXT("Go")), FString());
    EXPECT_EQ(Before->Presses, 1);
    // That layout runs after the press, so there are two in all and none left pending, and the
    // same customization object is kept.
    EXPECT_EQ(Before->Layouts, 2);
    EXPECT_FALSE(View->IsRefreshPending());
    EXPECT_EQ(&Probe(), Before);

    Module->NotifyCustomizationModuleChanged();
    // A module change lays the view out again with the existing object; no new one is made.
    EXPECT_EQ(Before->Layouts, 3);
    EXPECT_EQ(FProbeCustomization::Made, MadeBefore);

    // A new registration gets a new customization object; none leaves the engine categories alone.
    Module->RegisterCustomClassLayout(
        TEXT("CameraComponent"),
        FOnGetDetailCustomizationInstance::CreateStatic(&FProbeCustomization::MakeInstance));
    View->ForceRefresh();
    // After a new registration, a refresh makes a fresh customization, so the count of made
    // objects grows by one.
    EXPECT_EQ(FProbeCustomization::Made, MadeBefore + 1);
    Module->UnregisterCustomClassLayout(TEXT("CameraComponent"));
    View->ForceRefresh();
    // Without a registration, the view has no customization, no Probe category, and CameraSettings
    // is no longer hidden.
    EXPECT_FALSE(View->GetCustomization());
    EXPECT_FALSE(View->HasCategory(TEXT("Probe")));
    EXPECT_FALSE(View->IsCategoryHidden(TEXT("CameraSettings")));
}

TEST(FileDialog, AnswersComeFromTheScriptAndEveryDialogIsRecorded)
{
    // Clears queued answers and recorded requests so this test starts from nothing.
    FDesktopPlatformModule::ResetFileDialogs();
    IDesktopPlatform* Platform = FDesktopPlatformModule::Get();
    ASSERT_NE(Platform, nullptr);
    TArray<FString> Files;
    const void* Parent = FSlateApplication::Get().FindBestParentWindowHandleForDialogs(nullptr);
    // With no answer queued, the dialog reports a cancel and leaves Files empty.
    EXPECT_FALSE(Platform->OpenFileDialog(Parent, TEXT("T"), FString(), FString(), TEXT("*.*"), 0, Files));
    EXPECT_TRUE(Files.IsEmpty());

    // Answers are used in order: a path opens that file, and the empty string that follows is a
    // cancel.
    FDesktopPlatformModule::QueueFileDialogAnswers({TEXT("/tmp/a.vrz"), FString()});
    EXPECT_TRUE(Platform->OpenFileDialog(Parent, TEXT("T"), FString(), FString(), TEXT("*.*"), 0, Files));
    EXPECT_EQ(Files, TArray<FString>({TEXT("/tmp/a.vrz")}));
    EXPECT_FALSE(Platform->OpenFileDialog(Parent, TEXT("T"), FString(), FString(), TEXT("*.*"), 0, Files));

    const TArray<FFileDialogRequest> Requests = FDesktopPlatformModule::GetFileDialogRequests();
    // Every call is recorded, the unanswered first one included, making three.
    ASSERT_EQ(Requests.Num(), 3);
    // The parent handed in from FindBestParentWindowHandleForDialogs is recorded as the main
    // window's handle.
    EXPECT_EQ(Requests[0].ParentWindowHandle, FSlateApplication::GetMainWindowHandle());

    FDesktopPlatformModule::SetAvailable(false);
    // Once the platform is marked unavailable, Get returns null, as callers must handle.
    EXPECT_EQ(FDesktopPlatformModule::Get(), nullptr);
    FDesktopPlatformModule::ResetFileDialogs();
}
