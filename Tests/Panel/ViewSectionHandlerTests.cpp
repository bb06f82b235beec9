// The panel's GBuffer, image, post-process override and perspective sections on a CAVE instance with a real
// data set: what each row's handler writes into the instance record and which follow-up work it asks for
// (deferred save, preview render, mapping rebuild, mode update), and the rules of the channel and override
// menus.
#include "SectionTestSupport.h"

#include <filesystem>
#include <functional>

namespace
{
class ViewSectionHandlers : public FViewSectionTest
{
protected:
    FString SaveLine() const { return FString::Printf(TEXT("💾 延迟保存配置: %s"), *ID); }
    FString RebuildLine() const { return FString::Printf(TEXT("预计算UV for %s"), *ID); }
    FString ModeUpdateLine() const { return FString::Printf(TEXT("UpdateMode for %s"), *ID); }
};
} // namespace

// One row of the table: what the user (or, for rows the panel never shows, the row's handler) does, the
// record fields that must follow, and how many saves, preview renders and mapping rebuilds the change asks
// for. The rows run in order on one instance, each from the state the one before left.
TEST_F(ViewSectionHandlers, EachRowWritesItsFieldsAndAsksForWhatTheChangeNeeds)
{
    struct FRowCase
    {
        const char* Name;
        std::function<FString()> Act;
        std::function<void(const FTalmeroInstanceData&)> Expect;
        int32 Saves;
        int32 PreviewRefreshes;
        int32 MappingRebuilds;
    };
    FVRCameraComponentCustomization* P = &Panel();
    auto Handler = [](const std::function<void()>& Call)
    {
        return [Call]()
        {
            Call();
            return FString();
        };
    };
    const FRowCase Cases[] = {
        // GBuffer channels.
        {"preview Normal", [&] { return View->PickOption(TEXT("GBuffer Channel"), TEXT("Normal")); },
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.PreviewChannelIndex, 2); }, 1, 0, 0},
        {"capture mask: Normal off while previewed",
         Handler([&] { ASSERT_TRUE(ClickMenuEntry(TEXT("Channel Mask"), TEXT("Normal"))); }),
         [](const FTalmeroInstanceData& R)
         {
             EXPECT_EQ(R.GBufferChannelMask, 0x4Du);
             EXPECT_EQ(R.PreviewChannelIndex, 0);
         },
         0, 0, 0},
        {"capture mask: Normal on",
         Handler([&] { ASSERT_TRUE(ClickMenuEntry(TEXT("Channel Mask"), TEXT("Normal"))); }),
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.GBufferChannelMask, 0x4Fu); }, 0, 0, 0},
        {"preview ZDepth", [&] { return View->PickOption(TEXT("GBuffer Channel"), TEXT("ZDepth")); },
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.PreviewChannelIndex, 1); }, 1, 0, 0},
        {"automatic depth range off", [&] { return View->SetChecked(TEXT("Auto Depth Range"), false); },
         [](const FTalmeroInstanceData& R) { EXPECT_FALSE(R.bAutoDepthRange); }, 1, 1, 0},
        // The automatic range switched on and straight off again has not been estimated yet: the far end set
        // by hand is what marks the range as set.
        {"depth far 3 right after the automatic range went on and off",
         [&]
         {
             FString Error = View->SetChecked(TEXT("Auto Depth Range"), true);
             Error += View->SetChecked(TEXT("Auto Depth Range"), false);
             EXPECT_FALSE(Record()->bDepthRangeInitialized);
             Error += View->TypeValue(TEXT("Depth Far"), 3.0);
             return Error;
         },
         [](const FTalmeroInstanceData& R)
         {
             EXPECT_FALSE(R.bAutoDepthRange);
             EXPECT_LT(R.DepthNearMeters, 3.0f);
             EXPECT_FLOAT_EQ(R.DepthFarMeters, 3.0f);
             EXPECT_TRUE(R.bDepthRangeInitialized);
         },
         3, 3, 0},
        {"depth near 5, beyond the far end", [&] { return View->TypeValue(TEXT("Depth Near"), 5.0); },
         [](const FTalmeroInstanceData& R)
         {
             EXPECT_FLOAT_EQ(R.DepthNearMeters, 5.0f);
             EXPECT_FLOAT_EQ(R.DepthFarMeters, 5.01f);
             EXPECT_TRUE(R.bDepthRangeInitialized);
         },
         1, 1, 0},
        {"depth far 2, below the near end", [&] { return View->TypeValue(TEXT("Depth Far"), 2.0); },
         [](const FTalmeroInstanceData& R)
         {
             EXPECT_FLOAT_EQ(R.DepthNearMeters, 5.0f);
             EXPECT_FLOAT_EQ(R.DepthFarMeters, 5.01f);
         },
         1, 1, 0},
        {"depth near -3 reaching the handler", Handler([&] { P->OnDepthNearChanged(-3.0f); }),
         [](const FTalmeroInstanceData& R)
         {
             EXPECT_FLOAT_EQ(R.DepthNearMeters, 0.0f);
             EXPECT_FLOAT_EQ(R.DepthFarMeters, 5.01f);
         },
         1, 1, 0},
        // The range set by hand is dropped at once; the preview's capture estimates a new one and saves it.
        {"automatic depth range on again",
         [&]
         {
             const FString Error = View->SetChecked(TEXT("Auto Depth Range"), true);
             EXPECT_TRUE(Record()->bAutoDepthRange);
             EXPECT_FALSE(Record()->bDepthRangeInitialized);
             return Error;
         },
         [](const FTalmeroInstanceData& R)
         {
             EXPECT_TRUE(R.bDepthRangeInitialized);
             EXPECT_GT(R.DepthFarMeters - R.DepthNearMeters, 0.01f);
             EXPECT_NE(R.DepthFarMeters, 5.01f);
         },
         2, 1, 0},
        {"preview off", [&] { return View->PickOption(TEXT("GBuffer Channel"), TEXT("Off")); },
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.PreviewChannelIndex, 0); }, 1, 0, 0},
        // Image: the typed sample count is reported as a change and as a commit, and each saves.
        {"accumulation 8 typed", [&] { return View->TypeValue(TEXT("Accumulation"), 8.0); },
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.AccumulationSampleCount, 8); }, 2, 0, 0},
        {"accumulation 17 reaching the handler", Handler([&] { P->OnAccumulationChanged(17); }),
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.AccumulationSampleCount, 16); }, 1, 0, 0},
        {"accumulation 0 committed", Handler([&] { P->OnAccumulationCommitted(0, ETextCommit::OnEnter); }),
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.AccumulationSampleCount, 1); }, 1, 0, 0},
        {"exposure dragged to 2.5", Handler([&] { P->OnExposureChanged(2.5f); }),
         [](const FTalmeroInstanceData& R) { EXPECT_FLOAT_EQ(R.ExposureValue, 2.5f); }, 0, 0, 0},
        {"exposure dragged past the end", Handler([&] { P->OnExposureChanged(50.0f); }),
         [](const FTalmeroInstanceData& R) { EXPECT_FLOAT_EQ(R.ExposureValue, 10.0f); }, 0, 0, 0},
        {"exposure 50 committed", Handler([&] { P->OnExposureCommitted(50.0f, ETextCommit::OnEnter); }),
         [](const FTalmeroInstanceData& R) { EXPECT_FLOAT_EQ(R.ExposureValue, 10.0f); }, 1, 0, 0},
        {"exposure 0 committed",
         Handler([&] { P->OnExposureCommitted(0.0f, ETextCommit::OnUserMovedFocus); }),
         [](const FTalmeroInstanceData& R) { EXPECT_FLOAT_EQ(R.ExposureValue, 0.1f); }, 1, 0, 0},
        {"tonemapping on", Handler([&] { P->OnTonemappingChanged(ECheckBoxState::Checked); }),
         [](const FTalmeroInstanceData& R) { EXPECT_TRUE(R.bEnableTonemapping); }, 1, 0, 0},
        // Post-process overrides: most boxes are checked while their bit is clear.
        {"override: motion blur off",
         [&] { return View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("Enable MotionBlur"), false); },
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.PostProcessOverrideMask, 0x8000C1B3u); }, 1, 1, 0},
        {"override: FXAA on",
         [&] { return View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("Composite: Enable FXAA"), true); },
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.PostProcessOverrideMask, 0x8100C1B3u); }, 1, 1, 0},
        // Enable All shows Undetermined while some rows are checked: turning it off takes two clicks.
        {"override: disable all from undetermined",
         [&] { return View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("全部启用"), false); },
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.PostProcessOverrideMask, 0x84813F6Cu); }, 2, 2, 0},
        {"override: enable all",
         [&] { return View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("全部启用"), true); },
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.PostProcessOverrideMask, 0xC1000000u); }, 1, 1, 0},
        {"override: disable all",
         [&] { return View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("全部启用"), false); },
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.PostProcessOverrideMask, 0x84813F6Cu); }, 1, 1, 0},
        {"override: a fixed flag reaching the handler",
         Handler([&] { P->OnPostProcessOverrideToggled(0x2, false); }),
         [](const FTalmeroInstanceData& R) { EXPECT_EQ(R.PostProcessOverrideMask, 0x84813F6Cu); }, 0, 0, 0},
        // Perspective: outside the perspective display mode a turn is saved at once and rebuilds nothing.
        {"horizontal rot 15, panorama",
         [&]
         {
             Record()->VRProjectionMode = 1;
             return View->TypeValue(TEXT("Horizontal Rot"), 15.0);
         },
         [&](const FTalmeroInstanceData& R)
         {
             EXPECT_FLOAT_EQ(R.HorizontalAngle, 15.0f);
             EXPECT_FLOAT_EQ(P->AppliedHorizontalRot, 15.0f);
         },
         1, 0, 0},
        // In it the mapping is rebuilt once the value rests, and saved then.
        {"horizontal rot dragged to 30, perspective",
         [&]
         {
             Record()->VRProjectionMode = 2;
             Record()->CAVERenderMode = 1;
             for (const double Step : {20.0, 25.0, 30.0})
                 if (const FString Error = View->SpinTo(TEXT("Horizontal Rot"), Step); !Error.IsEmpty())
                     return Error;
             return FString();
         },
         [&](const FTalmeroInstanceData& R)
         {
             EXPECT_FLOAT_EQ(R.HorizontalAngle, 30.0f);
             EXPECT_FLOAT_EQ(P->AppliedHorizontalRot, 30.0f);
         },
         1, 0, 1},
        {"vertical rot 10, perspective", [&] { return View->TypeValue(TEXT("Vertical Rot"), 10.0); },
         [&](const FTalmeroInstanceData& R)
         {
             EXPECT_FLOAT_EQ(R.VerticalAngle, 10.0f);
             EXPECT_FLOAT_EQ(P->AppliedVerticalRot, 10.0f);
         },
         1, 0, 1},
        {"camera FOV 200 typed", [&] { return View->TypeValue(TEXT("Camera FOV"), 200.0); },
         [](const FTalmeroInstanceData& R) { EXPECT_FLOAT_EQ(R.CameraFOV, 170.0f); }, 1, 0, 1},
        {"camera FOV 2 reaching the handler", Handler([&] { P->OnCameraFOVChanged(2.0f); }),
         [](const FTalmeroInstanceData& R) { EXPECT_FLOAT_EQ(R.CameraFOV, 5.0f); }, 1, 0, 1},
        // Outside the perspective display mode a field-of-view change is only written.
        {"camera FOV 90, panorama",
         [&]
         {
             Record()->VRProjectionMode = 1;
             Record()->CAVERenderMode = 0;
             return View->TypeValue(TEXT("Camera FOV"), 90.0);
         },
         [](const FTalmeroInstanceData& R) { EXPECT_FLOAT_EQ(R.CameraFOV, 90.0f); }, 0, 0, 0},
    };

    for (const FRowCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FLogCapture Log;
        const int32 RedrawsBefore = Editor->GetRedrawAllViewportsCount();
        EXPECT_EQ(Case.Act(), FString());
        // A preview refresh redraws at once; the render follows on its timer.
        EXPECT_EQ(Editor->GetRedrawAllViewportsCount() - RedrawsBefore, Case.PreviewRefreshes);
        Settle();
        Case.Expect(*Record());
        EXPECT_EQ(Log.Count(SaveLine()), Case.Saves);
        EXPECT_EQ(Log.Count(RebuildLine()), Case.MappingRebuilds);
        EXPECT_EQ(Log.Count(ModeUpdateLine()), 0);
        EXPECT_EQ(Editor->GetRedrawAllViewportsCount() - RedrawsBefore, 2 * Case.PreviewRefreshes);
    }
}

namespace
{
// The lines of a panel print from the row FirstRow up to, not including, the row EndRow (or the category's
// end): one section as the view shows it.
FString RowBlock(const FString& Print, const FString& FirstRow, const FString& EndRow)
{
    TArray<FString> Lines;
    Print.ParseIntoArray(Lines, TEXT("\n"), false);
    auto IsRow = [](const FString& Line, const FString& Filter)
    {
        FString Rest = Line;
        if (!Rest.StartsWith(TEXT("  ")) || Rest.StartsWith(TEXT("   ")))
            return false;
        Rest = Rest.RightChop(2);
        if (Rest.StartsWith(TEXT("(collapsed) ")))
            Rest = Rest.RightChop(12);
        return Rest.StartsWith(Filter + TEXT(" |"));
    };
    FString Out;
    bool bIn = false;
    for (const FString& Line : Lines)
    {
        if (!bIn && IsRow(Line, FirstRow))
            bIn = true;
        else if (bIn && (IsRow(Line, EndRow) || !Line.StartsWith(TEXT("  "))))
            break;
        if (bIn)
            Out += Line + TEXT("\n");
    }
    return Out;
}

// What the closed channel combo shows.
FString ShownChannel(FHeadlessDetailsView& View)
{
    const TSharedPtr<FDetailWidgetRow> Row = View.FindRow(TEXT("GBuffer Channel"));
    const TArray<TSharedRef<STextBlock>> Texts = View.FindWidgets<STextBlock>(*Row);
    return Texts.IsEmpty() ? FString(TEXT("?")) : Texts[0]->GetText().ToString();
}
} // namespace

// The rows as the view shows them in the states the default layout does not reach: a depth preview with a
// range set by hand, and a rotation waiting to be applied in the perspective display mode.
TEST_F(ViewSectionHandlers, SectionsPrintTheirRowsInOrderWithLabelsRangesAndHints)
{
    ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("ZDepth")), FString());
    ASSERT_EQ(View->SetChecked(TEXT("Auto Depth Range"), false), FString());
    ASSERT_EQ(View->TypeValue(TEXT("Depth Near"), 1.5), FString());
    ASSERT_EQ(View->TypeValue(TEXT("Depth Far"), 12.25), FString());
    EXPECT_EQ(RowBlock(View->Print(), TEXT("GBuffer Channel"), TEXT("Exposure")),
              FString(TEXT(
                  "  GBuffer Channel | \"显示通道\" | combo \"ZDepth\" {\"Off\" | \"ZDepth\" | \"Normal\" | "
                  "\"ObjectID\" | \"Alpha\"}\n"
                  "  Auto Depth Range | \"自动深度范围\" | [ ]\n"
                  "  Depth Near | \"最近距离（米）\" | spin 1.50 (0..1e+06, step 0.1)\n"
                  "  Depth Far | \"最远距离（米）\" | spin 12.25 (0.01..1e+06, step 1)\n")));

    Record()->CAVERenderMode = 1;
    ASSERT_EQ(View->SpinTo(TEXT("Horizontal Rot"), 12.5), FString());
    EXPECT_EQ(
        RowBlock(View->Print(), TEXT("Horizontal Rot"), TEXT("Output Info")),
        FString(TEXT(
            "  Horizontal Rot | \"横向旋转\" | spin 12.5 (-180..180, step 0.1)  \"°\"  \"⏳ 松开鼠标更新\" "
            "{rgba(1.00, 0.70, 0.00, 1.00), PropertyWindow.NormalFont}\n"
            "  Vertical Rot | \"纵向旋转\" | spin 0.0 (-180..180, step 0.1)  \"°\"  \"\" "
            "{rgba(1.00, 0.70, 0.00, 1.00), PropertyWindow.NormalFont}\n"
            "  Camera FOV | \"相机FOV\" | spin 90.0 (5..170)  \"°\"\n")));
}

// The capture mask menu: Select All acts on the offered channels only, the preview list follows the panel's
// selection, and the list's refresh dropping the picked entry keeps the preview.
TEST_F(ViewSectionHandlers, ChannelMenuSelectsOfferedChannelsAndTheListFollows)
{
    EXPECT_EQ(Panel().ChannelMask, 0x4Fu)
        << "seeded with the registry's implemented mask, Cryptomatte included";
    EXPECT_EQ(Panel().GetChannelMaskButtonText().ToString(), FString(TEXT("已激活 4/4 个通道")));

    ASSERT_TRUE(ClickMenuEntry(TEXT("Channel Mask"), TEXT("全选")));
    EXPECT_EQ(Panel().ChannelMask, 0x8u);
    EXPECT_EQ(Record()->GBufferChannelMask, 0x8u);
    EXPECT_EQ(Panel().GetChannelMaskButtonText().ToString(), FString(TEXT("已激活 0/4 个通道")));
    EXPECT_EQ(Panel().GetChannelMaskCheckState(Panel().GetDefaultChannelMask()), ECheckBoxState::Unchecked);
    const TSharedPtr<FDetailWidgetRow> ListRow = View->FindRow(TEXT("GBuffer Channel"));
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*ListRow), FString(TEXT("combo \"Off\" {\"Off\"}")));

    ASSERT_TRUE(ClickMenuEntry(TEXT("Channel Mask"), TEXT("ZDepth")));
    ASSERT_TRUE(ClickMenuEntry(TEXT("Channel Mask"), TEXT("Alpha")));
    EXPECT_EQ(Record()->GBufferChannelMask, 0x49u);
    EXPECT_EQ(Panel().GetChannelMaskCheckState(Panel().GetDefaultChannelMask()),
              ECheckBoxState::Undetermined);
    EXPECT_EQ(Panel().GetChannelMaskButtonText().ToString(), FString(TEXT("已激活 2/4 个通道")));
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*ListRow),
              FString(TEXT("combo \"Off\" {\"Off\" | \"ZDepth\" | \"Alpha\"}")));

    // A click on the undetermined box selects all four and keeps the bit outside them.
    ASSERT_TRUE(ClickMenuEntry(TEXT("Channel Mask"), TEXT("全选")));
    EXPECT_EQ(Record()->GBufferChannelMask, 0x4Fu);
    Panel().ChannelMask = 0x47;
    ASSERT_TRUE(ClickMenuEntry(TEXT("Channel Mask"), TEXT("全选")));
    EXPECT_EQ(Record()->GBufferChannelMask, 0x0u) << "bit 3 clear stays clear";

    // Each refresh makes new entries, so the entry picked in the list leaves it: the box reports that, from
    // inside the refresh, as the program's selection of nothing, which must leave the preview as it was.
    ASSERT_TRUE(ClickMenuEntry(TEXT("Channel Mask"), TEXT("全选")));
    ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("Alpha")), FString());
    const int32 Saves = PendingSaves();
    ASSERT_TRUE(ClickMenuEntry(TEXT("Channel Mask"), TEXT("ZDepth")));
    const TArray<TSharedRef<SComboBox<TSharedPtr<FString>>>> Lists =
        View->FindWidgets<SComboBox<TSharedPtr<FString>>>(*ListRow);
    ASSERT_EQ(Lists.Num(), 1);
    EXPECT_FALSE(Lists[0]->GetSelectedItem().IsValid()) << "the picked entry is still in the list";
    EXPECT_EQ(Record()->PreviewChannelIndex, 7);
    EXPECT_EQ(PendingSaves(), Saves);
    EXPECT_EQ(FHeadlessDetailsView::DescribeRowValue(*ListRow),
              FString(TEXT("combo \"Alpha\" {\"Off\" | \"Normal\" | \"ObjectID\" | \"Alpha\"}")));
}

// The closed combo shows the previewed channel and repairs a stored index the panel cannot show.
TEST_F(ViewSectionHandlers, PreviewTextRepairsAChannelThatCannotBeShown)
{
    struct FCase
    {
        int32 Stored;
        uint32 InstanceMask;
        const TCHAR* Shown;
        int32 After;
    };
    const FCase Cases[] = {
        {0, 0x4F, TEXT("Off"), 0},
        {2, 0x4F, TEXT("Normal"), 2},
        {7, 0x4F, TEXT("Alpha"), 7},
        {4, 0x4F, TEXT("Off"), 0}, // Cryptomatte is never offered
        {2, 0x4D, TEXT("Off"), 0}, // not captured
        {5, 0x5F, TEXT("Reflection"), 5},
        {9, 0x4F, TEXT("Off"), 0},  // beyond the channels
        {-3, 0x4F, TEXT("Off"), 0}, // a damaged stored value
        {40, 0xFFFFFFFF, TEXT("Off"), 0},
        {9, 0xFFFFFFFF, TEXT("选择通道"), 9}, // captured, but no channel the registry knows
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Stored);
        Record()->PreviewChannelIndex = Case.Stored;
        Record()->GBufferChannelMask = Case.InstanceMask;
        EXPECT_EQ(ShownChannel(*View), FString(Case.Shown));
        EXPECT_EQ(Record()->PreviewChannelIndex, Case.After);
    }
}

// The depth rows show only for the depth preview, and take values only while the range is not automatic.
TEST_F(ViewSectionHandlers, DepthRowsShowForTheDepthPreviewAndEditOnlyByHand)
{
    const TCHAR* DepthRows[] = {TEXT("Auto Depth Range"), TEXT("Depth Near"), TEXT("Depth Far")};
    for (const TCHAR* Option : {TEXT("Off"), TEXT("ZDepth"), TEXT("Normal"), TEXT("ObjectID"), TEXT("Alpha")})
    {
        ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), Option), FString());
        for (const TCHAR* Row : DepthRows)
            EXPECT_EQ(FHeadlessDetailsView::IsRowVisible(*View->FindRow(Row)),
                      FString(Option) == TEXT("ZDepth"))
                << ToStd(FString(Option)) << " " << ToStd(FString(Row));
    }
    ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("ZDepth")), FString());
    const float Near = Record()->DepthNearMeters;
    EXPECT_NE(View->TypeValue(TEXT("Depth Near"), 7.0), FString()) << "the automatic range takes no value";
    EXPECT_EQ(Record()->DepthNearMeters, Near);
    ASSERT_EQ(View->SetChecked(TEXT("Auto Depth Range"), false), FString());
    EXPECT_EQ(View->TypeValue(TEXT("Depth Near"), 7.0), FString());
    EXPECT_FLOAT_EQ(Record()->DepthNearMeters, 7.0f);
    // Turning the automatic range on while it is on keeps a range set by hand.
    Record()->bAutoDepthRange = true;
    Record()->bDepthRangeInitialized = true;
    Panel().OnAutoDepthRangeChanged(ECheckBoxState::Checked);
    EXPECT_TRUE(Record()->bDepthRangeInitialized);
}

// With the post-process material display path, switching the preview on or off installs the material again
// (the camera's blendables are emptied first); a change between two channels, or the view-extension path,
// leaves the blendables alone.
TEST_F(ViewSectionHandlers, PreviewOnOrOffReinstallsTheMaterialOfTheMaterialDisplayPath)
{
    UTextureRenderTarget2D* Stray = NewObject<UTextureRenderTarget2D>();
    Stray->AddToRoot();
    auto Blendables = [&]() -> TArray<FWeightedBlendable>&
    { return Component->PostProcessSettings.WeightedBlendables.Array; };
    auto HasStray = [&]() {
        return Blendables().ContainsByPredicate([&](const FWeightedBlendable& B)
                                                { return B.Object == Stray; });
    };

    Record()->RenderType = 1;
    Manager().LoadPostProcessMaterialDeferred(ID);
    ASSERT_EQ(Blendables().Num(), 1) << "the material is installed";
    const UObject* Material = Blendables()[0].Object;
    ASSERT_NE(Material, nullptr);

    struct FStep
    {
        const TCHAR* Option;
        int32 RenderType;
        bool bReinstalled;
    };
    const FStep Steps[] = {{TEXT("ZDepth"), 1, true},
                           {TEXT("Normal"), 1, false},
                           {TEXT("Off"), 1, true},
                           {TEXT("Alpha"), 0, false},
                           {TEXT("Off"), 0, false}};
    for (const FStep& Step : Steps)
    {
        SCOPED_TRACE(ToStd(FString(Step.Option)));
        Record()->RenderType = Step.RenderType;
        Blendables().Add(FWeightedBlendable(1.0f, Stray));
        ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), Step.Option), FString());
        EXPECT_EQ(HasStray(), !Step.bReinstalled);
        if (Step.bReinstalled)
        {
            ASSERT_EQ(Blendables().Num(), 1);
            EXPECT_NE(Blendables()[0].Object, nullptr);
        }
        Blendables().RemoveAll([&](const FWeightedBlendable& B) { return B.Object == Stray; });
    }
    Stray->RemoveFromRoot();
}

// The override menu reads every stored mask through the effective-mask rule: fixed flags read as fixed, the
// marker is added by any write, and Enable All builds the mask afresh.
TEST_F(ViewSectionHandlers, OverrideMenuReadsAndWritesThroughTheEffectiveMask)
{
    struct FCase
    {
        uint32 Stored;
        const TCHAR* Button;
        ECheckBoxState All;
    };
    const FCase Reads[] = {
        {0x8000C193, TEXT("已启用 12/15"), ECheckBoxState::Undetermined},
        {0x0, TEXT("已启用 13/15"), ECheckBoxState::Undetermined},
        {0x04813F6C, TEXT("已启用 0/15"), ECheckBoxState::Unchecked},
        {0x41000000, TEXT("已启用 15/15"), ECheckBoxState::Checked},
    };
    const TArray<FPostProcessOverrideRow> Rows = Panel().GetPostProcessOverrideRows();
    ASSERT_EQ(Rows.Num(), 15);
    for (const FCase& Case : Reads)
    {
        SCOPED_TRACE(Case.Stored);
        Record()->PostProcessOverrideMask = Case.Stored;
        EXPECT_EQ(Panel().GetPostProcessOverrideButtonText().ToString(), FString(Case.Button));
        EXPECT_EQ(Panel().GetPostProcessOverrideSelectAllState(Rows), Case.All);
    }

    // A stored 0 checks every row except the two that are on only while their bit is set.
    Record()->PostProcessOverrideMask = 0;
    for (const FPostProcessOverrideRow& Row : Rows)
        EXPECT_EQ(Panel().IsPostProcessOverrideEnabled(Row.Flag),
                  Row.Flag != 0x40000000 && Row.Flag != 0x1000000)
            << ToStd(Row.Label.ToString());
    // Fixed flags read as fixed whatever is stored, and cannot be switched.
    Record()->PostProcessOverrideMask = 0x80200000;
    EXPECT_EQ(Panel().GetPostProcessOverrideMask(), 0x8000C093u);
    EXPECT_FALSE(Panel().IsPostProcessOverrideEnabled(0x2)) << "not a row of the menu";

    // A write stores the normalised mask with the marker.
    Record()->PostProcessOverrideMask = 0x20;
    ASSERT_EQ(View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("Enable DepthOfField"), false), FString());
    EXPECT_EQ(Record()->PostProcessOverrideMask, 0x8000C0F3u);
    // Enable All drops a stored bit that has no row.
    Record()->PostProcessOverrideMask = 0x8200C193;
    ASSERT_EQ(View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("全部启用"), true), FString());
    EXPECT_EQ(Record()->PostProcessOverrideMask, 0xC1000000u);
}

// The perspective rows show for a panorama and for a CAVE in its perspective display mode; a rotation waiting
// for its apply shows the hint until the apply ran, unless its timer is paused.
TEST_F(ViewSectionHandlers, PerspectiveRowsShowWhereTheyShapeTheViewAndHintWhileAnApplyWaits)
{
    struct FCase
    {
        int32 Mode;
        int32 RenderMode;
        bool bVisible;
    };
    const FCase Cases[] = {{2, 0, false}, {2, 1, true},  {2, 3, false},
                           {1, 0, true},  {0, 1, false}, {3, 1, false}};
    for (const FCase& Case : Cases)
    {
        Record()->VRProjectionMode = Case.Mode;
        Record()->CAVERenderMode = Case.RenderMode;
        for (const TCHAR* Row : {TEXT("Horizontal Rot"), TEXT("Vertical Rot"), TEXT("Camera FOV")})
            EXPECT_EQ(FHeadlessDetailsView::IsRowVisible(*View->FindRow(Row)), Case.bVisible)
                << Case.Mode << "/" << Case.RenderMode << " " << ToStd(FString(Row));
    }

    Record()->VRProjectionMode = 2;
    Record()->CAVERenderMode = 1;
    const TCHAR* Hint = TEXT("⏳ 松开鼠标更新");
    // Under the threshold: written, nothing armed, no hint.
    ASSERT_EQ(View->TypeValue(TEXT("Vertical Rot"), 0.05), FString());
    EXPECT_FLOAT_EQ(Record()->VerticalAngle, 0.05f);
    EXPECT_FALSE(Panel().VerticalRotTimerHandle.IsValid());
    EXPECT_TRUE(Panel().GetVerticalRotPendingText().IsEmpty());
    ASSERT_EQ(View->SpinTo(TEXT("Vertical Rot"), 0.1), FString());
    EXPECT_EQ(Panel().GetVerticalRotPendingText().ToString(), FString(Hint));
    EditorTimers().PauseTimer(*Panel().VerticalRotTimerHandle);
    EXPECT_TRUE(Panel().GetVerticalRotPendingText().IsEmpty());
    EditorTimers().UnPauseTimer(*Panel().VerticalRotTimerHandle);
    EditorTimers().Tick(0.3f);
    EXPECT_EQ(Panel().GetVerticalRotPendingText().ToString(), FString(Hint));
    // The render quality left the perspective display while the apply waits: nothing of it is pending.
    Record()->CAVERenderMode = 0;
    EXPECT_TRUE(Panel().GetVerticalRotPendingText().IsEmpty());
    Record()->CAVERenderMode = 1;
    EditorTimers().Tick(0.3f);
    EXPECT_TRUE(Panel().GetVerticalRotPendingText().IsEmpty());
    EXPECT_FLOAT_EQ(Panel().AppliedVerticalRot, 0.1f);
}

// Without a camera component every getter answers its fallback and no handler acts; with a component whose
// instance has no record the getters answer the field defaults and the handlers still ask for the preview.
TEST_F(ViewSectionHandlers, WithoutComponentOrRecordGettersFallBackAndHandlersWriteNothing)
{
    struct FFallbacks
    {
        bool bAutoDepth;
        bool bDepthEnabled;
        float Near, Far, Exposure;
        bool bTonemap;
        int32 Accumulation;
        uint32 Overrides;
        EVisibility Perspective;
        float FOV;
    };
    auto Check = [&](const FFallbacks& E)
    {
        FVRCameraComponentCustomization& P = Panel();
        EXPECT_EQ(P.GetGBufferChannelText().ToString(), FString(TEXT("Off")));
        EXPECT_EQ(P.GetDepthRowsVisibility(), EVisibility::Collapsed);
        EXPECT_EQ(P.IsAutoDepthRangeChecked(), E.bAutoDepth);
        EXPECT_EQ(P.IsDepthNearEnabled(), E.bDepthEnabled);
        EXPECT_EQ(P.IsDepthFarEnabled(), E.bDepthEnabled);
        EXPECT_FLOAT_EQ(P.GetDepthNearValue(), E.Near);
        EXPECT_FLOAT_EQ(P.GetDepthFarValue(), E.Far);
        EXPECT_FLOAT_EQ(P.GetExposureGainValue(), E.Exposure);
        EXPECT_EQ(P.IsTonemappingChecked(), E.bTonemap);
        EXPECT_EQ(P.GetAccumulationValue(), E.Accumulation);
        EXPECT_EQ(P.GetPostProcessOverrideMask(), E.Overrides);
        EXPECT_EQ(P.GetPostProcessOverrideButtonText().ToString(), FString(TEXT("已启用 12/15")));
        EXPECT_EQ(P.GetHorizontalRotVisibility(), E.Perspective);
        EXPECT_EQ(P.GetCameraFOVVisibility(), E.Perspective);
        EXPECT_FLOAT_EQ(P.GetHorizontalRotValue(), 0.0f);
        EXPECT_FLOAT_EQ(P.GetVerticalRotValue(), 0.0f);
        EXPECT_FLOAT_EQ(P.GetCameraFOVValue(), E.FOV);
        EXPECT_TRUE(P.GetHorizontalRotPendingText().IsEmpty());
    };
    // Every handler of the four sections, with values that would change the record.
    auto RunHandlers = [&]()
    {
        FVRCameraComponentCustomization& P = Panel();
        P.OnSelectAllChannelsChanged(ECheckBoxState::Unchecked);
        P.OnChannelCheckChanged(ECheckBoxState::Unchecked, 0x1);
        P.OnPreviewChannelChanged(MakeShared<FString>(TEXT("Normal")).ToSharedPtr(),
                                  ESelectInfo::OnMouseClick);
        P.OnAutoDepthRangeChanged(ECheckBoxState::Unchecked);
        P.OnDepthNearChanged(3.0f);
        P.OnDepthFarChanged(4.0f);
        P.OnExposureChanged(3.0f);
        P.OnExposureCommitted(3.0f, ETextCommit::OnEnter);
        P.OnTonemappingChanged(ECheckBoxState::Unchecked);
        P.OnAccumulationChanged(5);
        P.OnAccumulationCommitted(5, ETextCommit::OnEnter);
        P.OnPostProcessOverrideToggled(0x20, false);
        P.OnPostProcessOverrideSelectAllChanged(ECheckBoxState::Checked, P.GetPostProcessOverrideRows());
        P.OnHorizontalRotChanged(33.0f);
        P.OnVerticalRotChanged(33.0f);
        P.OnCameraFOVChanged(33.0f);
    };
    const FTalmeroInstanceData Before = *Record();
    auto ExpectRecordUnchanged = [&]()
    {
        const FTalmeroInstanceData& R = *Record();
        EXPECT_EQ(R.GBufferChannelMask, Before.GBufferChannelMask);
        EXPECT_EQ(R.PreviewChannelIndex, Before.PreviewChannelIndex);
        EXPECT_EQ(R.bAutoDepthRange, Before.bAutoDepthRange);
        EXPECT_EQ(R.DepthNearMeters, Before.DepthNearMeters);
        EXPECT_EQ(R.ExposureValue, Before.ExposureValue);
        EXPECT_EQ(R.bEnableTonemapping, Before.bEnableTonemapping);
        EXPECT_EQ(R.AccumulationSampleCount, Before.AccumulationSampleCount);
        EXPECT_EQ(R.PostProcessOverrideMask, Before.PostProcessOverrideMask);
        EXPECT_EQ(R.HorizontalAngle, Before.HorizontalAngle);
        EXPECT_EQ(R.CameraFOV, Before.CameraFOV);
    };

    // No camera component among the objects.
    UCameraComponent* Plain = NewObject<UCameraComponent>(World);
    Module->RegisterCustomClassLayout(
        TEXT("CameraComponent"),
        FOnGetDetailCustomizationInstance::CreateStatic(&FVRCameraComponentCustomization::MakeInstance));
    View->SetObject(Plain);
    Check({true, false, 0.1f, 100.0f, 1.0f, true, 1, 0x8000C193u, EVisibility::Collapsed, 120.0f});
    EXPECT_EQ(Panel().GetChannelMaskButtonText().ToString(), FString(TEXT("已激活 4/4 个通道")));
    const int32 Redraws = Editor->GetRedrawAllViewportsCount();
    RunHandlers();
    EXPECT_EQ(Editor->GetRedrawAllViewportsCount(), Redraws);
    EXPECT_EQ(EditorTimers().GetNumTimers(), 0);
    ExpectRecordUnchanged();
    Module->UnregisterCustomClassLayout(TEXT("CameraComponent"));

    // A camera component whose instance has no record.
    UVRCameraComponent* Orphan = NewObject<UVRCameraComponent>(World);
    Orphan->InstanceID = TEXT("NoRecordForThisCamera");
    View->SetObject(Orphan);
    Check({true, false, 0.1f, 100.0f, 1.0f, true, 1, 0x8000C193u, EVisibility::Visible, 120.0f});
    RunHandlers();
    EXPECT_FALSE(Manager().HasInstance(TEXT("NoRecordForThisCamera"))) << "no handler makes a record";
    // The depth rows and the two override handlers still asked for a preview render.
    EXPECT_EQ(Editor->GetRedrawAllViewportsCount(), Redraws + 5);
    ExpectRecordUnchanged();
    EditorTimers().ClearAllTimers();
}

// The data set is deleted from disk while the panel shows its instance: every getter still answers, the rows
// can still be driven, and after a mode update that can no longer load it the panel keeps working.
TEST_F(ViewSectionHandlers, ADataSetRemovedFromDiskCrashesNoGetter)
{
    const std::filesystem::path Folder = std::filesystem::path(Project.DatasDir().ToUtf8()) / "PanelCave";
    ASSERT_TRUE(std::filesystem::exists(Folder));
    std::filesystem::remove_all(Folder);

    auto DriveEverything = [&]()
    {
        EXPECT_TRUE(View->Print().Contains(TEXT("GBuffer Channel |")));
        EXPECT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("ZDepth")), FString());
        EXPECT_EQ(View->SetChecked(TEXT("Auto Depth Range"), false), FString());
        EXPECT_EQ(View->TypeValue(TEXT("Depth Near"), 2.0), FString());
        EXPECT_EQ(View->TypeValue(TEXT("Accumulation"), 4.0), FString());
        EXPECT_EQ(View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("全部启用"), true), FString());
        EXPECT_TRUE(ClickMenuEntry(TEXT("Channel Mask"), TEXT("Alpha")));
        Record()->CAVERenderMode = 1;
        EXPECT_EQ(View->SpinTo(TEXT("Horizontal Rot"), 20.0), FString());
        EXPECT_EQ(View->TypeValue(TEXT("Camera FOV"), 75.0), FString());
        Settle();
        Record()->CAVERenderMode = 0;
        EXPECT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("Off")), FString());
        Settle();
        EXPECT_TRUE(View->Print().Contains(TEXT("Camera FOV |")));
    };
    DriveEverything();
    EXPECT_FLOAT_EQ(Record()->DepthNearMeters, 2.0f);
    EXPECT_FLOAT_EQ(Record()->HorizontalAngle, 20.0f);

    // Loaded again from disk, the data set is gone.
    Record()->bConfigDataLoaded = false;
    Manager().UpdateMode(ID);
    FlushRenderingCommands();
    TickTimers();
    EXPECT_FALSE(Record()->bConfigDataLoaded);
    View->ForceRefresh();
    DriveEverything();
    EXPECT_EQ(Record()->AccumulationSampleCount, 4);
    EXPECT_FLOAT_EQ(Record()->CameraFOV, 75.0f);
}
