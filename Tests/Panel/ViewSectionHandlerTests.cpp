// The panel's GBuffer, image, post-process override and perspective sections on a CAVE instance with a real
// data set: what each row's handler writes into the instance record and which follow-up work it asks for
// (deferred save, preview render, mapping rebuild, mode update), and the rules of the channel and override
// menus.
#include "ViewSectionSupport.h"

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
        {"depth near 5", [&] { return View->TypeValue(TEXT("Depth Near"), 5.0); },
         [](const FTalmeroInstanceData& R)
         {
             EXPECT_FLOAT_EQ(R.DepthNearMeters, 5.0f);
             EXPECT_GE(R.DepthFarMeters, 5.01f);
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
