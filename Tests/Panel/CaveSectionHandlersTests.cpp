// The rows of the activation, projection, panorama, output and info sections driven through the details
// view as a user drives them: what each change writes into the instance record, which rebuilds and saves it
// asks for (and that it asks for nothing else), what the rows' ranges and handlers clamp, and what the
// getters answer without a component or without a record.
#include "SectionTestSupport.h"

#include "HAL/PlatformProcess.h"

#include <functional>

namespace
{
// What a change asked for, counted from the manager's log lines (saves run on the world's next tick), the
// view's layouts and the launched URLs.
struct FCalls
{
    // Counted from the delayed-save log lines that carry this test's ID, read only after the
    // world's timer has ticked; a change that saves both on change and on commit counts 2 here.
    int32 Saves = 0;
    // One per "UpdateMode for <ID>" line, the full rebuild of the instance's mode.
    int32 ModeUpdates = 0;
    // One per "预计算UV for <ID>" line, the rebuild of the captures' UV mappings.
    int32 UVRebuilds = 0;
    // Counted by prefix through CountStartingWith, since the activation line's text after the
    // colon varies.
    int32 ActivationUpdates = 0;
    // The difference in the headless view's layout count, so only re-layouts caused by this change
    // count.
    int32 Layouts = 0;
    // The difference in the recorded launched-URL list length, so earlier launches do not count.
    int32 URLs = 0;

    // The defaulted equality compares all six counts, so EXPECT_EQ fails when any one request is
    // missing or extra.
    bool operator==(const FCalls&) const = default;
};

// Googletest picks up this overload by argument-dependent lookup, so a failing comparison of
// FCalls prints every count by name instead of raw bytes.
void PrintTo(const FCalls& C, std::ostream* Os)
{
    *Os << "{saves " << C.Saves << ", mode updates " << C.ModeUpdates << ", UV rebuilds " << C.UVRebuilds
        << ", activation updates " << C.ActivationUpdates << ", layouts " << C.Layouts << ", URLs " << C.URLs
        << "}";
}

// Exact-match Count cannot see messages with a varying tail, so this scans every captured line and
// counts those whose message begins with Prefix; an empty capture gives 0.
int32 CountStartingWith(const FLogCapture& Log, const FString& Prefix)
{
    int32 N = 0;
    for (const FLogLine& Line : Log.Lines())
        N += Line.Message.StartsWith(Prefix) ? 1 : 0;
    return N;
}
} // namespace

// Empty fixture: the view, component, ID, record, panel and worlds all come from
// FSectionPanelTest.
class CaveSectionHandlers : public FSectionPanelTest
{
};

TEST_F(CaveSectionHandlers, EachRowWritesItsFieldAndAsksForWhatTheChangeNeeds)
{
    // Importing first makes the instance a data-set instance, which is why a mode update here also
    // rebuilds UVs and activation and why the output lists have groups to pick.
    ImportSmallDataSet();
    // A mode update of a data-set instance rebuilds the captures, their UV mappings and their activation, and
    // saves.
    const FCalls DataSetModeUpdate{1, 1, 1, 1, 0, 0};
    // A field that needs no rebuild asks only for the delayed save.
    const FCalls SaveOnly{1, 0, 0, 0, 0, 0};
    // All zero: the change must neither save, rebuild nor re-layout.
    const FCalls Nothing{};
    using FRecord = FTalmeroInstanceData;
    // Short alias so the case lambdas stay on one line; it captures the view by reference, so a
    // replaced View would not be seen.
    FHeadlessDetailsView& V = *View;

    // One step of the walk: drive a row, check the view's answer, check the record, then compare
    // the exact requests against Calls.
    struct FCase
    {
        // Passed to SCOPED_TRACE so a failure names the step.
        const char* Label;
        // Returns the view's refusal text, or an empty string when the row took the change.
        std::function<FString()> Drive;
        // Empty: the row takes the change; else part of the view's refusal.
        const TCHAR* Refusal;
        // Checked after rendering commands are flushed, against the shared record.
        std::function<bool(const FRecord&)> Holds;
        // The exact counts expected; more requests than listed fail just as fewer do.
        FCalls Calls;
    };
    // The cases run in order on one record and each starts from what the previous left: "Show
    // Edges is hidden outside 透视" relies on render mode 3 set just before it, and Capture
    // Resolution becomes visible only after projection mode 1 is set by code, so reordering
    // changes the expectations.
    const FCase Cases[] = {
        {"Activation unchecked", [&] { return V.SetChecked(TEXT("Activation"), false); }, nullptr,
         [](const FRecord& R) { return !R.IsActivated; }, DataSetModeUpdate},
        {"Activation checked", [&] { return V.SetChecked(TEXT("Activation"), true); }, nullptr,
         [](const FRecord& R) { return R.IsActivated; }, DataSetModeUpdate},
        {"refresh button", [&] { return V.PressButton(TEXT("Activation"), TEXT("刷新")); }, nullptr,
         [&](const FRecord& R) { return R.OwnerComponent.Get() == Component; }, DataSetModeUpdate},
        {"Resolution Limit unchecked", [&] { return V.SetChecked(TEXT("Resolution Limit"), false); }, nullptr,
         [](const FRecord& R) { return !R.IfResLim; }, SaveOnly},
        {"Target Capture FPS typed 500: the box holds 120, changed and committed save",
         [&] { return V.TypeValue(TEXT("Target Capture FPS"), 500); }, nullptr,
         [](const FRecord& R) { return R.TargetCaptureFPS == 120; }, FCalls{2, 0, 0, 0, 0, 0}},
        {"Target Capture FPS dragged to 90: the slider stops at 60",
         [&] { return V.SpinTo(TEXT("Target Capture FPS"), 90); }, nullptr,
         [](const FRecord& R) { return R.TargetCaptureFPS == 60; }, SaveOnly},
        {"Target Capture FPS handler given -5",
         [&]
         {
             // Calling the handler directly bypasses the spin box's range; the record ends at 0,
             // so the handler itself keeps the value from going below zero.
             Panel().OnTargetCaptureFPSChanged(-5);
             return FString();
         },
         nullptr, [](const FRecord& R) { return R.TargetCaptureFPS == 0; }, SaveOnly},
        {"Output Mode picked with the mouse",
         [&] { return V.PickOption(TEXT("Output Mode"), TEXT("Walls")); }, nullptr,
         [](const FRecord& R) { return R.CAVEOutputMode == 1 && R.CAVEOutputScreen == 0 && R.OutUVID == 3; },
         DataSetModeUpdate},
        {"Output Mode set by the program only follows",
         [&]
         {
             // The Output Mode row must hold exactly one combo; setting its item from code goes
             // through the combo's own selection path rather than a user pick.
             const TArray<TSharedRef<SComboBox<TSharedPtr<FString>>>> Combos =
                 V.FindWidgets<SComboBox<TSharedPtr<FString>>>(*V.FindRow(TEXT("Output Mode")));
             // Returning a message instead of indexing makes a missing list fail the EXPECT_EQ on
             // Result rather than crash.
             if (Combos.Num() != 1 || !Panel().OutputModeOptions.IsValidIndex(2))
                 return FString(TEXT("no Output Mode list of three groups"));
             // Selecting group 2 from code updates CAVEOutputMode to 2 but leaves OutUVID at 3 and
             // asks for nothing, per Nothing.
             Combos[0]->SetSelectedItem(Panel().OutputModeOptions[2]);
             return FString();
         },
         nullptr, [](const FRecord& R) { return R.CAVEOutputMode == 2 && R.OutUVID == 3; }, Nothing},
        {"Output Mode reached by keyboard navigation only follows",
         [&] { return V.PickOption(TEXT("Output Mode"), TEXT("全景"), ESelectInfo::OnNavigation); }, nullptr,
         [](const FRecord& R) { return R.CAVEOutputMode == 0 && R.OutUVID == 3; }, Nothing},
        {"Output Screen picked with the mouse",
         [&] { return V.PickOption(TEXT("Output Screen"), TEXT("全部屏幕")); }, nullptr,
         [](const FRecord& R) { return R.CAVEOutputScreen == 1 && R.OutUVID == 4; },
         FCalls{1, 1, 1, 2, 0, 0}},
        {"Output Screen set by the program only follows",
         [&]
         {
             // ESelectInfo::Direct counts as a programmatic selection: the screen index follows to
             // 0 while OutUVID stays at 4 and no save or rebuild is requested.
             Panel().OnOutputScreenSelectionChanged(Panel().OutputScreenOptions[0], ESelectInfo::Direct);
             return FString();
         },
         nullptr, [](const FRecord& R) { return R.CAVEOutputScreen == 0 && R.OutUVID == 4; }, Nothing},
        {"Render Quality 透视", [&] { return V.PickSegment(TEXT("Render Quality"), TEXT("透视")); }, nullptr,
         [](const FRecord& R) { return R.CAVERenderMode == 1; }, DataSetModeUpdate},
        {"Show Edges unchecked", [&] { return V.SetChecked(TEXT("Show Edges"), false); }, nullptr,
         [](const FRecord& R) { return !R.bShowEdges; }, FCalls{1, 0, 1, 0, 0, 0}},
        {"Render Quality 高相 (value 3)", [&] { return V.PickSegment(TEXT("Render Quality"), TEXT("3")); },
         nullptr, [](const FRecord& R) { return R.CAVERenderMode == 3; }, DataSetModeUpdate},
        {"Show Edges is hidden outside 透视", [&] { return V.SetChecked(TEXT("Show Edges"), true); },
         TEXT("is hidden"), [](const FRecord& R) { return !R.bShowEdges; }, Nothing},
        {"Render Quality 展平", [&] { return V.PickSegment(TEXT("Render Quality"), TEXT("展平")); }, nullptr,
         [](const FRecord& R) { return R.CAVERenderMode == 0; }, DataSetModeUpdate},
        {"Resolution Scale typed 5: the box holds 2, applied later",
         [&] { return V.TypeValue(TEXT("Resolution Scale"), 5); }, nullptr,
         [](const FRecord& R) { return R.ResolutionScale == 2.0f; }, Nothing},
        {"download button", [&] { return V.PressButton(TEXT("Download Full Resource Package")); }, nullptr,
         [](const FRecord&) { return true; }, FCalls{0, 0, 0, 0, 0, 1}},
        {"test button's handler logs the status report",
         [&] { return Panel().OnTestClicked().IsEventHandled() ? FString() : FString(TEXT("unhandled")); },
         nullptr, [](const FRecord&) { return true; }, Nothing},
        {"Test Button row is never shown", [&] { return V.PressButton(TEXT("Test Button")); },
         TEXT("is hidden"), [](const FRecord&) { return true; }, Nothing},
        {"Projection Mode row is never shown",
         [&] { return V.PickSegment(TEXT("Projection Mode"), TEXT("1")); }, TEXT("is hidden"),
         [](const FRecord& R) { return R.VRProjectionMode == 2; }, Nothing},
        {"Capture Resolution is hidden outside the panorama mode",
         [&] { return V.TypeValue(TEXT("Capture Resolution"), 512); }, TEXT("is hidden"),
         [](const FRecord& R) { return R.CaptureResolution == 2048; }, Nothing},
        {"projection mode 1 set by code lays the panel out again",
         [&]
         {
             // Unlike the hidden segment row, the handler still works: it stores mode 1, saves,
             // updates the mode and lays the panel out again, but rebuilds no UVs or activation.
             Panel().OnProjectionModeChanged(1);
             return FString();
         },
         nullptr, [](const FRecord& R) { return R.VRProjectionMode == 1; }, FCalls{1, 1, 0, 0, 1, 0}},
        {"Capture Resolution typed 20000: the box holds 16384",
         [&] { return V.TypeValue(TEXT("Capture Resolution"), 20000); }, nullptr,
         [](const FRecord& R) { return R.CaptureResolution == 16384; }, Nothing},
        {"Capture Resolution handler stores what it is given",
         [&]
         {
             // The handler stores 20000 as given; the 16384 limit seen one case earlier belongs to
             // the spin box only.
             Panel().OnCaptureResolutionChanged(20000);
             return FString();
         },
         nullptr, [](const FRecord& R) { return R.CaptureResolution == 20000; }, Nothing},
        {"Horizontal FOV typed 400: the box holds 360",
         [&] { return V.TypeValue(TEXT("Horizontal FOV"), 400); }, nullptr,
         [](const FRecord& R) { return R.HorizontalFOV == 360.0f; }, Nothing},
        {"Vertical FOV dragged to 200: the box holds 180",
         [&] { return V.SpinTo(TEXT("Vertical FOV"), 200); }, nullptr,
         [](const FRecord& R) { return R.VerticalFOV == 180.0f; }, Nothing},
        {"Vertical FOV typed 90", [&] { return V.TypeValue(TEXT("Vertical FOV"), 90); }, nullptr,
         [](const FRecord& R) { return R.VerticalFOV == 90.0f; }, Nothing},
        {"Output Mode is hidden in the panorama mode",
         [&] { return V.PickOption(TEXT("Output Mode"), TEXT("Walls")); }, TEXT("is hidden"),
         [](const FRecord& R) { return R.CAVEOutputMode == 0; }, Nothing},
        {"projection mode 2 set by code",
         [&]
         {
             // Returning to mode 2 asks for everything: save, mode update, UV rebuild, activation
             // update and one re-layout.
             Panel().OnProjectionModeChanged(2);
             return FString();
         },
         nullptr, [](const FRecord& R) { return R.VRProjectionMode == 2; }, FCalls{1, 1, 1, 1, 1, 0}},
    };
    // The import's own save runs first.
    World->GetTimerManager().Tick(0.01f);
    // Counts are taken per case, so each iteration sets its own log capture and baselines.
    for (const FCase& Case : Cases)
    {
        // Tags every failure inside this iteration with the case label.
        SCOPED_TRACE(Case.Label);
        // Created per case, so only lines logged by this step are counted.
        FLogCapture Log;
        // Layouts and URLs are cumulative in the view and the process, so the case's share is
        // taken as a difference from these baselines.
        const int32 Layouts = View->GetLayoutCount();
        const int32 URLs = FPlatformProcess::GetLaunchedURLs().Num();

        // Drive returns before the delayed save runs; the timer tick below is what lets the save
        // be counted.
        const FString Result = Case.Drive();
        // A refusing case must report why; the text only has to contain Case.Refusal, e.g. "is
        // hidden".
        if (Case.Refusal)
        {
            EXPECT_TRUE(Result.Contains(Case.Refusal)) << ToStd(Result);
        }
        else
        {
            // A case with no refusal must return exactly an empty string.
            EXPECT_EQ(Result, FString());
        }
        // Render-thread work queued by the change must finish before the record is read.
        FlushRenderingCommands();
        EXPECT_TRUE(Case.Holds(*Record()));
        // Saves run on the world's next tick.
        World->GetTimerManager().Tick(0.01f);
        // Built field by field from the log and the baselines, then compared whole so the message
        // shows all six counts.
        FCalls Calls;
        // Only save lines naming this ID count; saves of other instances are ignored.
        Calls.Saves = Log.Count(FString::Printf(TEXT("💾 延迟保存配置: %s"), *ID));
        Calls.ModeUpdates = Log.Count(FString::Printf(TEXT("UpdateMode for %s"), *ID));
        Calls.UVRebuilds = Log.Count(FString::Printf(TEXT("预计算UV for %s"), *ID));
        // Prefix match up to and including the colon, since the rest of the line varies.
        Calls.ActivationUpdates =
            CountStartingWith(Log, FString::Printf(TEXT("UpdateCaptureActivationStates for %s:"), *ID));
        Calls.Layouts = View->GetLayoutCount() - Layouts;
        // For the download button this is 1 because the press records one launched URL.
        Calls.URLs = FPlatformProcess::GetLaunchedURLs().Num() - URLs;
        EXPECT_EQ(Calls, Case.Calls);
    }
}

// Checks order by position in one captured message list: the status report, then the mode update,
// then the completion line.
TEST_F(CaveSectionHandlers, RefreshLogsTheStatusReportBeforeTheRebuildAndNeedsAWorld)
{
    FLogCapture Log;
    ASSERT_EQ(View->PressButton(TEXT("Activation"), TEXT("刷新")), FString());
    const TArray<FString> Messages = Log.Messages();
    // The status report is found as the first message that mentions the ID and begins with a
    // newline.
    const int32 Report = Messages.IndexOfByPredicate([&](const FString& M)
                                                     { return M.Contains(ID) && M.StartsWith(TEXT("\n")); });
    // Find gives INDEX_NONE when the line is absent, which the asserts below turn into a failure.
    const int32 Rebuild = Messages.Find(FString::Printf(TEXT("UpdateMode for %s"), *ID));
    const int32 Done = Messages.Find(FString(TEXT("✅ 刷新完成")));
    ASSERT_NE(Report, INDEX_NONE) << ToStd(Log.Dump());
    ASSERT_NE(Rebuild, INDEX_NONE);
    EXPECT_LT(Report, Rebuild);
    // Done is not asserted separately; if it is missing it is INDEX_NONE and this comparison
    // fails.
    EXPECT_LT(Rebuild, Done);
    // The completion line is logged at Warning verbosity, not Log.
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("✅ 刷新完成")));

    // A component in no world: the report, then the refusal; nothing is registered or rebuilt.
    UVRCameraComponent* Loose = NewObject<UVRCameraComponent>();
    // Rooted because the component has no outer world to keep it alive while the view shows it.
    Loose->AddToRoot();
    View->SetObject(Loose);
    FLogCapture Refused;
    // The button still takes the press, so the view reports no refusal; the refusal appears only
    // in the log.
    EXPECT_EQ(View->PressButton(TEXT("Activation"), TEXT("刷新")), FString());
    EXPECT_TRUE(Refused.Has(TEXT("LogTemp"), ELogVerbosity::Error, TEXT("❌ World 无效，无法恢复")));
    // No mode update may follow the refusal.
    EXPECT_FALSE(Refused.HasSubstring(TEXT("UpdateMode for")));
    // A refused refresh must not register the loose component's instance with the manager.
    EXPECT_FALSE(Manager().HasInstance(Loose->InstanceID));
    // The view is pointed back at the fixture's component before the loose one loses its root.
    View->SetObject(Component);
    Loose->RemoveFromRoot();
}

// Getters without a component fall back to fixed values, getters of a component whose instance has no record
// to the fields' defaults (a missing record counts as the panorama mode); the print shows both.
TEST_F(CaveSectionHandlers, GettersFallBackWithoutAComponentOrARecord)
{
    // Created in the world with an ID the manager has never seen, so every getter takes its
    // no-record fallback.
    UVRCameraComponent* NoRecord = NewObject<UVRCameraComponent>(World);
    NoRecord->InstanceID = TEXT("NoRecordForThisPanel");
    View->SetObject(NoRecord);
    // The printed panel shows every row's fallback together; collapsed rows are those hidden in
    // the panorama mode that a missing record counts as.
    const FString Unrecorded = View->Print();
    for (const TCHAR* Line : {
             TEXT("  Resolution Limit | \"画质限制（仅编辑器）\" | [x]  \"●\" {green, Bold 12}\n"),
             TEXT("  Capture Resolution | \"分辨率\" | spin 1024 (64..16384)\n"),
             TEXT("  Horizontal FOV | \"全景横向视场角\" | spin 360.0 (0..360)  \"°\"\n"),
             TEXT("  Vertical FOV | \"全景纵向视场角\" | spin 180.0 (0..180)  \"°\"\n"),
             TEXT("  (collapsed) CAVE Button | \"折幕数据\" | button \"读取\"\n"),
             TEXT("  (collapsed) Output Mode | \"折幕输出模式\" | combo \"选择输出模式\" {}\n"),
             TEXT("  (collapsed) Render Quality | \"折幕显示模式\" | segments [展平] 透视 高相\n"),
             TEXT("  Output Info | \"输出信息\" | \"全景模式 | 捕获分辨率: 1024x1024\""),
         })
        EXPECT_TRUE(Unrecorded.Contains(Line)) << ToStd(Line) << "\n" << ToStd(Unrecorded);
    // 1 is the panorama mode assumed for a missing record; with no camera component at all the
    // answer is 0.
    EXPECT_EQ(Panel().GetProjectionModeValue(), 1);
    EXPECT_EQ(Panel().IsShowEdgesChecked(), ECheckBoxState::Checked);
    EXPECT_EQ(Panel().GetShowEdgesStatusColor().GetSpecifiedColor(), FLinearColor(0, 1, 1, 1));
    // The selected output UV falls back to 1 when there is no record.
    EXPECT_EQ(Panel().GetSelectedOutUVID(), 1);
    // The activation glyph is whatever the manager answers for this unknown ID, so the test asks
    // the manager the same question.
    EXPECT_EQ(Panel().GetActivationStatusText().ToString(),
              Manager().IsActivated(NoRecord->InstanceID) ? FString(TEXT("●")) : FString(TEXT("○")));
    // Handlers skip the write and create no record.
    Panel().OnHorizontalFOVChanged(90.0f);
    Panel().OnResolutionLimitChanged(ECheckBoxState::Unchecked);
    Panel().OnTargetCaptureFPSChanged(30);
    // Proves that the handlers neither wrote nor created a record.
    EXPECT_FALSE(Manager().HasInstance(NoRecord->InstanceID));

    // No camera component at all.
    Module->RegisterCustomClassLayout(
        TEXT("CameraComponent"),
        FOnGetDetailCustomizationInstance::CreateStatic(&FVRCameraComponentCustomization::MakeInstance));
    // With the layout registered for the base class, the panel is built for a plain camera
    // component, which has no VR component for the getters to read.
    View->SetObject(NewObject<UCameraComponent>(World));
    FVRCameraComponentCustomization& P = Panel();
    // Both checkboxes read as unchecked when there is no component.
    EXPECT_EQ(P.IsActivationChecked(), ECheckBoxState::Unchecked);
    EXPECT_EQ(P.IsResolutionLimitChecked(), ECheckBoxState::Unchecked);
    for (const FText& Status :
         {P.GetActivationStatusText(), P.GetResolutionLimitStatusText(), P.GetShowEdgesStatusText()})
    {
        // Every status glyph falls back to "?", all sharing one localisation key.
        EXPECT_EQ(Status.ToString(), FString(TEXT("?")));
        EXPECT_EQ(Status.GetKey(), FString(TEXT("UnknownStatus")));
    }
    // All three status colours fall back to red.
    for (const FSlateColor& Colour :
         {P.GetActivationStatusColor(), P.GetResolutionLimitStatusColor(), P.GetShowEdgesStatusColor()})
        EXPECT_EQ(Colour.GetSpecifiedColor(), FLinearColor::Red);
    // The remaining getters return fixed values: projection 0, capture 1024, FOVs 360 and 180,
    // scale 1, FPS 0, quality 0.
    EXPECT_EQ(P.GetProjectionModeValue(), 0);
    EXPECT_EQ(P.GetCaptureResolutionValue(), 1024);
    EXPECT_EQ(P.GetHorizontalFOVValue(), 360.0f);
    EXPECT_EQ(P.GetVerticalFOVValue(), 180.0f);
    EXPECT_EQ(P.GetResolutionScaleValue(), 1.0f);
    EXPECT_EQ(P.GetTargetCaptureFPSValue(), 0);
    EXPECT_EQ(P.GetRenderQualityValue(), 0);
    EXPECT_TRUE(P.GetResolutionScalePendingText().IsEmpty());
    // The combos show their prompts instead of a selection.
    EXPECT_EQ(P.GetOutputModeText().ToString(), FString(TEXT("选择输出模式")));
    EXPECT_EQ(P.GetOutputScreenText().ToString(), FString(TEXT("选择输出屏幕")));
    EXPECT_EQ(P.GetOutputInfoText().ToString(), FString(TEXT("无效组件")));
    // Every mode-dependent row is collapsed, whatever the mode getters return.
    for (const EVisibility Visibility :
         {P.GetOutputRowVisibility(), P.GetShowEdgesVisibility(), P.GetCaptureResolutionVisibility(),
          P.GetHorizontalFOVVisibility(), P.GetVerticalFOVVisibility()})
        EXPECT_EQ(Visibility, EVisibility::Collapsed);
    // The import button is handled but opens no file dialog without a component.
    EXPECT_TRUE(P.OnImportConfigClicked().IsEventHandled());
    EXPECT_TRUE(FileDialogs().IsEmpty());
    // Unregistered so later tests build plain camera components without this panel.
    Module->UnregisterCustomClassLayout(TEXT("CameraComponent"));
}

TEST_F(CaveSectionHandlers, OutputInfoComparesTheOutputWithTheRenderedSize)
{
    // Kept so the record's own output target is restored after the cases swap in others.
    UTextureRenderTarget2D* Own = Record()->ProcessedRenderTarget;
    // A 1920x1080 target to compare theoretical outputs against.
    UTextureRenderTarget2D* Smaller = NewObject<UTextureRenderTarget2D>();
    Smaller->SizeX = 1920;
    Smaller->SizeY = 1080;
    struct FCase
    {
        // Projection mode written into the record; only mode 2 compares sizes.
        int32 Mode;
        // The theoretical output resolution written into the record.
        FIntPoint Output;
        // Output target set on the record; nullptr tests the fallback size.
        UTextureRenderTarget2D* Target;
        const TCHAR* Text;
    };
    // In mode 2 any difference from the target's size, larger or smaller and in either axis, adds
    // the limit: 3840x2160 and 1920x1200 against 1920x1080 show it, equal sizes do not; with no
    // target the comparison is against 1920x1080, so 1280x720 shows that limit. Mode 1 shows the
    // record's capture resolution and mode 0 a fixed text.
    const FCase Cases[] = {
        {2, FIntPoint(3840, 2160), Smaller, TEXT("输出分辨率: 3840x2160 (限制为: 1920x1080)")},
        {2, FIntPoint(1920, 1080), Smaller, TEXT("输出分辨率: 1920x1080")},
        {2, FIntPoint(1920, 1200), Smaller, TEXT("输出分辨率: 1920x1200 (限制为: 1920x1080)")},
        {2, FIntPoint(1920, 1080), nullptr, TEXT("输出分辨率: 1920x1080")},
        {2, FIntPoint(1280, 720), nullptr, TEXT("输出分辨率: 1280x720 (限制为: 1920x1080)")},
        {1, FIntPoint(3840, 2160), Smaller, TEXT("全景模式 | 捕获分辨率: 2048x2048")},
        {0, FIntPoint(3840, 2160), Smaller, TEXT("常规相机模式")},
    };
    for (const FCase& Case : Cases)
    {
        Record()->VRProjectionMode = Case.Mode;
        Record()->TheoreticalOutputResolution = Case.Output;
        Record()->ProcessedRenderTarget = Case.Target;
        // The text is recomputed on each describe, and the colour stays the same in every mode.
        EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*View->FindRow(TEXT("Output Info"))),
                  FString::Printf(TEXT("\"%s\" {rgba(0.70, 0.90, 1.00, 1.00)}"), Case.Text));
    }
    // Restored so the fixture finds the record with the target it built.
    Record()->ProcessedRenderTarget = Own;

    // The download link: a borderless button with the hand cursor; the address goes to the system browser
    // (recorded by the stand-in, never opened).
    const TSharedPtr<FDetailWidgetRow> Download = View->FindRow(TEXT("Download Full Resource Package"));
    // The download link row must exist in every mode tested above.
    ASSERT_NE(Download, nullptr);
    const TArray<TSharedRef<SButton>> Buttons = View->FindWidgets<SButton>(*Download);
    ASSERT_EQ(Buttons.Num(), 1);
    // Drawn as a link: the borderless button style and a hand cursor.
    EXPECT_EQ(Buttons[0]->GetButtonStyleName(), FName(TEXT("NoBorder")));
    EXPECT_EQ(Buttons[0]->GetCursor().Get(EMouseCursor::Default), EMouseCursor::Hand);
    // The press is found by the button's label in the row.
    EXPECT_EQ(View->PressButton(TEXT("Download Full Resource Package"), TEXT("下载完整资源包")), FString());
    // The press records the address as a launched URL, and it must be an https address.
    ASSERT_FALSE(FPlatformProcess::GetLaunchedURLs().IsEmpty());
    EXPECT_TRUE(FPlatformProcess::GetLaunchedURLs().Last().StartsWith(TEXT("https://")));
}

// The two lists follow the loaded data set's menu groups; what a selection keeps of the screen index, how
// names that differ only in case are told apart, and the hints of the rows that apply later.
TEST_F(CaveSectionHandlers, OutputListsFollowTheMenuGroupsAndRowsShowTheirState)
{
    // A reference into the manager's record, so writes here are what the panel reads on its next
    // refresh.
    FTalmeroInstanceData& Data = *Record();
    // A panel opened on a stored scale other than 1 (settings restored from an earlier session) has no apply
    // waiting, so no hint.
    Data.VRProjectionMode = 2;
    // Stored before a new view is built, so the panel opens on 0.5 with nothing waiting to apply.
    Manager().SetResolutionScale(ID, 0.5f);
    View = FHeadlessDetailsView::Create().ToSharedPtr();
    View->SetObject(Component);
    // The empty quotes at the end are the pending hint: none is shown for a stored value.
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*View->FindRow(TEXT("Resolution Scale"))),
              FString(TEXT("spin 0.5 (0.1..2, step 0.01)  \"\"")));
    // Back to 1 so the timed apply below starts from a known scale.
    Manager().SetResolutionScale(ID, 1.0f);

    // Before any data set: a dragged panorama value is stored at once, the resolution scale too, but that one
    // is applied only once it has rested, with the hint showing meanwhile.
    Data.VRProjectionMode = 1;
    // Panorama values are stored at once while dragging; 512 lands in the record immediately.
    ASSERT_EQ(View->SpinTo(TEXT("Capture Resolution"), 512), FString());
    EXPECT_EQ(Data.CaptureResolution, 512);
    Data.VRProjectionMode = 2;
    FLogCapture Log;
    // The scale is written at once and the hint appears, but the mode update waits for the value
    // to rest.
    ASSERT_EQ(View->SpinTo(TEXT("Resolution Scale"), 1.5), FString());
    EXPECT_EQ(Data.ResolutionScale, 1.5f);
    EXPECT_EQ(Panel().GetResolutionScalePendingText().ToString(), FString(TEXT("⏳ 待更新")));
    EditorTimers().Tick(0.3f);
    // A new value 0.3 s after the first restarts the wait.
    ASSERT_EQ(View->SpinTo(TEXT("Resolution Scale"), 1.2), FString());
    // Only 0.3 s have passed since the last change, so no mode update yet and the hint stays.
    EditorTimers().Tick(0.3f);
    EXPECT_EQ(Log.Count(FString::Printf(TEXT("UpdateMode for %s"), *ID)), 0);
    EXPECT_EQ(Panel().GetResolutionScalePendingText().ToString(), FString(TEXT("⏳ 待更新")));
    // 0.6 s after the last change the apply runs once with the last value, 1.20; the first value
    // 1.5 is never applied.
    EditorTimers().Tick(0.3f);
    EXPECT_EQ(Log.Count(FString::Printf(TEXT("UpdateMode for %s"), *ID)), 1);
    EXPECT_TRUE(Log.HasMessage(TEXT("✅ 分辨率缩放更新完成: 1.20")));
    EXPECT_TRUE(Panel().GetResolutionScalePendingText().IsEmpty());

    // With a loaded data set the output lists are built from OutMenus rather than shown empty.
    Data.bConfigDataLoaded = true;
    Data.ConfigData.OutMenus = {
        FMenuGroup(),
        FMenuGroup(),
        FMenuGroup(),
    };
    // Two group names differ only in case, to test how a typed or picked name finds its group.
    Data.ConfigData.OutMenus[0].GroupName = TEXT("Walls");
    Data.ConfigData.OutMenus[1].GroupName = TEXT("WALLS");
    Data.ConfigData.OutMenus[2].GroupName = TEXT("Four");
    // Walls gets two screens, W0 and W1, with UV IDs 10 and 11.
    for (int32 I = 0; I < 2; ++I)
        Data.ConfigData.OutMenus[0].MenuList.Add(FOutputMenu(FString::Printf(TEXT("W%d"), I), 10 + I));
    Data.ConfigData.OutMenus[1].MenuList.Add(FOutputMenu(TEXT("Only"), 20));
    // Four gets F0 to F3 with UV IDs 30 to 33.
    for (int32 I = 0; I < 4; ++I)
        Data.ConfigData.OutMenus[2].MenuList.Add(FOutputMenu(FString::Printf(TEXT("F%d"), I), 30 + I));
    // Group 2 and screen 3 select F3, so the selected UV ID is 30 + 3 = 33.
    Data.CAVEOutputMode = 2;
    Data.CAVEOutputScreen = 3;
    // The rows read the new menus only after a refresh.
    View->ForceRefresh();
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*View->FindRow(TEXT("Output Screen"))),
              FString(TEXT("combo \"F3\" {\"F0\" | \"F1\" | \"F2\" | \"F3\"}")));
    EXPECT_EQ(Panel().GetSelectedOutUVID(), 33);

    // The selections by keyboard navigation store the index and rebuild the screen list only.
    struct FCase
    {
        // Name as shown in the Output Mode list.
        const TCHAR* Group;
        // Group index expected in CAVEOutputMode after the pick.
        int32 StoredGroup;
        // Screen index expected afterwards.
        int32 Screen;
    };
    const FCase Cases[] = {
        {TEXT("Walls"), 0, 0}, // screen 3 does not exist among two
        {TEXT("Four"), 2, 0},  // nor does it come back
        {TEXT("WALLS"), 0, 0}, // the first group of that name, ignoring case
    };
    // Each selection starts from screen 3 of group Four.
    Data.CAVEOutputScreen = 3;
    for (const FCase& Case : Cases)
    {
        // Navigation selection stores the group index and rebuilds only the screen list, asking
        // for no save or mode update.
        ASSERT_EQ(View->PickOption(TEXT("Output Mode"), Case.Group, ESelectInfo::OnNavigation), FString());
        EXPECT_EQ(Data.CAVEOutputMode, Case.StoredGroup) << ToStd(Case.Group);
        EXPECT_EQ(Data.CAVEOutputScreen, Case.Screen) << ToStd(Case.Group);
    }
    // From screen 3 of a group of four to another such group the index stays.
    Data.ConfigData.OutMenus[0].MenuList.Add(FOutputMenu(TEXT("W2"), 12));
    Data.ConfigData.OutMenus[0].MenuList.Add(FOutputMenu(TEXT("W3"), 13));
    ASSERT_EQ(View->PickOption(TEXT("Output Mode"), TEXT("Four"), ESelectInfo::OnNavigation), FString());
    ASSERT_EQ(View->PickOption(TEXT("Output Screen"), TEXT("F3"), ESelectInfo::OnNavigation), FString());
    // Screen 3 is valid in Walls too, so it stays and the selected UV ID becomes 13.
    ASSERT_EQ(View->PickOption(TEXT("Output Mode"), TEXT("Walls"), ESelectInfo::OnNavigation), FString());
    EXPECT_EQ(Data.CAVEOutputScreen, 3);
    EXPECT_EQ(Panel().GetSelectedOutUVID(), 13);
    // The stored output UV is untouched by navigation even though the selection points at 13.
    EXPECT_EQ(Data.OutUVID, 0) << "navigation does not switch the output";

    // A stored group outside the list (settings of another data set) shows the prompts and offers no screen.
    Data.CAVEOutputMode = 7;
    // Group 7 does not exist among the three.
    View->ForceRefresh();
    // The combo lists the three groups but shows the prompt, since no item matches the stored
    // index.
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*View->FindRow(TEXT("Output Mode"))),
              FString(TEXT("combo \"选择输出模式\" {\"Walls\" | \"WALLS\" | \"Four\"}")));
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*View->FindRow(TEXT("Output Screen"))),
              FString(TEXT("combo \"选择输出屏幕\" {}")));
    // With no valid group the screen index is reset to 0 and the selected UV ID falls back to 1.
    EXPECT_EQ(Data.CAVEOutputScreen, 0);
    EXPECT_EQ(Panel().GetSelectedOutUVID(), 1);

    // A render quality without a segment selects none.
    Data.CAVERenderMode = 2;
    // Value 2 has no segment (the segments are 0, 1 and 3), so none is marked selected.
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*View->FindRow(TEXT("Render Quality"))),
              FString(TEXT("segments 展平 透视 高相")));
    // Restored to 0 so later rows see the flattened mode.
    Data.CAVERenderMode = 0;

    // Status glyphs follow the record.
    ASSERT_EQ(View->SetChecked(TEXT("Resolution Limit"), false), FString());
    // An unchecked limit shows a grey hollow glyph in bold 12.
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*View->FindRow(TEXT("Resolution Limit"))),
              FString(TEXT("[ ]  \"○\" {gray, Bold 12}")));
    // Written straight into the record; the Activation row shows the change without any handler
    // running.
    Data.IsActivated = false;
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*View->FindRow(TEXT("Activation"))),
              FString(TEXT("[ ]  \"○\" {gray, Bold 12}  button \"刷新\"")));
    Data.bShowEdges = false;
    // Hidden edges have their own localisation key and a grey colour.
    EXPECT_EQ(Panel().GetShowEdgesStatusText().GetKey(), FString(TEXT("EdgesHiddenStatus")));
    EXPECT_EQ(Panel().GetShowEdgesStatusColor().GetSpecifiedColor(), FLinearColor::Gray);
}
