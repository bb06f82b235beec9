// The renderer capture path: what each screen's capture shows (read back and compared with the scene's CPU
// reference), the views it hands the renderer (order, show flags, projection, camera cuts, post-process
// overrides), the console variables it sets, and its handling of bad input.
#include "CaptureTestSupport.h"

#include "HAL/IConsoleManager.h"
#include "SysMgr_CaptureSupport.h"

namespace
{
// Three screens of different sizes, so each one's projection and aspect ratio are checked against
// a different width and height: 64 by 48, 48 by 48 and 40 by 56.
const TArray<FTestScreen> ThreeScreens = {{1, 64, 48}, {2, 48, 48}, {3, 40, 56}};
}

TEST_F(FCaptureTest, EachActiveScreenShowsTheSceneFromTheCameraTurnedByItsOffsetWithItsFieldOfView)
{
    MakeCaptures(ThreeScreens);
    // An inactive screen keeps what it holds.
    CaptureAt(1).bIsActive = false;
    // The inactive screen is filled with a marker colour; it must still hold a green of 0.2 in
    // every pixel after the render.
    FillTarget(CaptureAt(1).RenderTarget, FLinearColor(0.1f, 0.2f, 0.3f, 1.0f));

    RenderViews();

    for (int32 Index : {0, 2})
    {
        const TArray<FLinearColor> Pixels = ReadRenderTargetPixels(CaptureAt(Index).RenderTarget);
        // The count returned for each active screen must exceed half its pixels, so a mostly blank
        // or misaimed capture fails.
        EXPECT_GT(ExpectCaptureShowsSky(Index, Pixels), Pixels.Num() / 2) << "capture " << Index;
    }
    for (const FLinearColor& Pixel : ReadRenderTargetPixels(CaptureAt(1).RenderTarget))
        ASSERT_NEAR(Pixel.G, 0.2f, 1e-3f);
}

TEST_F(FCaptureTest, ScreensAreRenderedLastFirstWithTheCaptureShowFlagsAndProjection)
{
    MakeCaptures(ThreeScreens);
    auto Recorder = FSceneViewExtensions::NewExtension<FViewRecorderExtension>();
    RenderViews();

    ASSERT_EQ(Recorder->Views.Num(), 3);
    // The expected mask is the default mask after the manager's normalisation; matching
    // CachedShowFlagMask shows the first render stored it.
    const uint32 Mask = FTalmeroSystemManager::NormalizePostProcessOverrideMask(0x8000C193);
    for (int32 Order = 0; Order < 3; ++Order)
    {
        // Views arrive last capture first, so the recorded view at Order 0 belongs to capture 2.
        const int32 Index = 2 - Order;
        SCOPED_TRACE(Index);
        const FViewRecorderExtension::FRecordedView& View = Recorder->Views[Order];
        FTalmeroCapture& Capture = CaptureAt(Index);
        EXPECT_EQ(View.RenderTarget, Capture.RenderTarget->GameThread_GetRenderTargetResource());
        EXPECT_TRUE(View.bIsSceneCapture);
        EXPECT_EQ(View.State, Capture.ViewState.GetReference());
        EXPECT_EQ(Capture.CachedShowFlagMask, int32(Mask));
        // The first frame with a mask is a camera cut.
        EXPECT_TRUE(View.bCameraCut);

        const int32 W = Capture.RenderTarget->SizeX, H = Capture.RenderTarget->SizeY;
        // Degrees times pi/360 give the half angle in radians: a FOV of 90 gives about 0.785,
        // whose tangent is 1, so M[0][0] would be 1.
        const float HalfFov = Capture.FOVAngle * 0.008726646f;
        EXPECT_FLOAT_EQ(float(View.Projection.M[0][0]), 1.0f / std::tan(HalfFov));
        // For capture 0 at 64 by 48, M[1][1] is 1.333 divided by the half-angle tangent.
        EXPECT_FLOAT_EQ(float(View.Projection.M[1][1]), (float(W) / float(H)) / std::tan(HalfFov));
        // No off-centre shift; M[2][3] of 1, M[3][2] at the engine's near plane and M[3][3] of 0
        // make the perspective form checked here.
        EXPECT_EQ(View.Projection.M[2][0], 0.0);
        EXPECT_EQ(View.Projection.M[2][1], 0.0);
        EXPECT_EQ(View.Projection.M[2][3], 1.0);
        EXPECT_FLOAT_EQ(float(View.Projection.M[3][2]), GNearClippingPlane);
        EXPECT_EQ(View.Projection.M[3][3], 0.0);
        // The expected origin is the capture's location offset moved by the component's world
        // transform.
        const FVector Origin = Component->GetComponentTransform().TransformPosition(Capture.LocationOffset);
        EXPECT_NEAR(View.Origin.X, Origin.X, 1e-6);
        EXPECT_NEAR(View.Origin.Y, Origin.Y, 1e-6);
        EXPECT_NEAR(View.Origin.Z, Origin.Z, 1e-6);

        // Default mask, no preview: post-processing on, temporal AA on (bit 0x10000 clear).
        EXPECT_EQ(View.AntiAliasing, AAM_TemporalAA);
        EXPECT_TRUE(View.ShowFlags.PostProcessing);
        EXPECT_TRUE(View.ShowFlags.TemporalAA);
        EXPECT_FALSE(View.ShowFlags.Tonemapper);
        EXPECT_FALSE(View.ShowFlags.EyeAdaptation);
        EXPECT_FALSE(View.ShowFlags.Vignette);
        EXPECT_FALSE(View.ShowFlags.HitProxies);
        EXPECT_TRUE(View.Post.bOverride_AutoExposureMethod);
        EXPECT_EQ(View.Post.AutoExposureMethod, AEM_Manual);
        EXPECT_TRUE(View.Post.bOverride_VignetteIntensity);
        EXPECT_EQ(View.Post.VignetteIntensity, 0.0f);
    }

    // A second frame with the same mask is no camera cut; a changed mask is, once.
    Recorder->Views.Empty();
    RenderViews();
    ASSERT_EQ(Recorder->Views.Num(), 3);
    for (const auto& View : Recorder->Views)
        EXPECT_FALSE(View.bCameraCut);
    // Adding bit 0x20 changes the stored mask, so the next frame must be a camera cut again.
    Manager().SetPostProcessOverrideMask(ID, 0x8000C193 | 0x20);
    Recorder->Views.Empty();
    RenderViews();
    RenderViews();
    // Two frames after the change give six views; only the first frame's three are cuts.
    ASSERT_EQ(Recorder->Views.Num(), 6);
    for (int32 I = 0; I < 6; ++I)
        EXPECT_EQ(Recorder->Views[I].bCameraCut, I < 3) << I;
}

// The forced show-flag words of a capture view, written out from the table rather than from the code.
TEST_F(FCaptureTest, ShowFlagWordsAndClearedFlagsFollowTheOverrideMask)
{
    struct FCase
    {
        uint32 StoredMask;
        int32 PreviewChannelIndex;
    };
    const FCase Cases[] = {
        {0x8000C193, 0},           {0x00000000, 0},
        {0x7FFFFFFF, 0},           {0x8000C193 | 0x1000 | 0x2000, 0},
        {0x8000C193 | 0x10000, 0}, {0x8000C193 | 0x800000, 0},
        {0x8000C193, 1},           {0x8000C193, 3},
        {0x8000C193, 4},           {0x8000C193, 7},
    };
    MakeCaptures({{1, 16, 16}});
    auto Recorder = FSceneViewExtensions::NewExtension<FViewRecorderExtension>();
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message()
                     << std::hex << Case.StoredMask << " preview " << Case.PreviewChannelIndex);
        Record()->PostProcessOverrideMask = Case.StoredMask;
        Record()->PreviewChannelIndex = Case.PreviewChannelIndex;
        Recorder->Views.Empty();
        RenderViews();
        ASSERT_EQ(Recorder->Views.Num(), 1);
        // Worked example: a stored mask of 0 becomes 0x80000000 after the OR, stays so after the
        // AND, and 0x8000C093 after the last OR; 0x7FFFFFFF ends as 0xC781FFFF.
        const uint32 Mask = ((Case.StoredMask | 0x80000000u) & 0xC781FFFFu) | 0xC093u;
        const bool bPreview = Case.PreviewChannelIndex != 0;
        // Temporal AA is expected only without a preview and with bits 0x10000 and 0x800000 both
        // clear; the case 0x8000C193 | 0x10000 turns it off.
        const bool bTemporalAA = !bPreview && !(Mask & 0x10000) && !(Mask & 0x800000);
        // Object IDs and cryptomatte both read the views' hit-proxy colours.
        const bool bHitProxies = Case.PreviewChannelIndex == 3 || Case.PreviewChannelIndex == 4;
        const FEngineShowFlags Want =
            ExpectedCaptureShowFlags(false, bPreview, bTemporalAA, bHitProxies, Mask);
        const FEngineShowFlags& Got = Recorder->Views[0].ShowFlags;
        // All eight show-flag words are compared, so a stray flag in any word fails.
        for (int32 W = 0; W < 8; ++W)
            EXPECT_EQ(Got.Words[W], Want.Words[W]) << "word " << W;
        EXPECT_EQ(Recorder->Views[0].AntiAliasing, bTemporalAA ? AAM_TemporalAA : AAM_None);
        // Realtime update is expected exactly when temporal AA is on.
        EXPECT_EQ(Recorder->Views[0].bRealtimeUpdate, bTemporalAA);
        const FPostProcessSettings& Post = Recorder->Views[0].Post;
        EXPECT_EQ(Post.bOverride_AmbientOcclusionIntensity, (Mask & 0x100) != 0);
        EXPECT_EQ(Post.bOverride_MotionBlurAmount, (Mask & 0x20) != 0);
        EXPECT_EQ(Post.bOverride_DepthOfFieldFocalDistance, (Mask & 0x40) != 0);
        // Bit 0x10000 is expected to switch dynamic global illumination to None.
        EXPECT_EQ(Post.DynamicGlobalIlluminationMethod == EDynamicGlobalIlluminationMethod::None,
                  (Mask & 0x10000) != 0);
    }
}

TEST_F(FCaptureTest, ABadFieldOfViewIsReportedAndLeavesThatScreenAlone)
{
    MakeCaptures({{1, 32, 32}, {2, 32, 32}, {3, 32, 32}});
    // A FOV of 0 and one of 400 are both out of range; their screens get a marker colour that must
    // survive the render.
    CaptureAt(0).FOVAngle = 0.0f;
    CaptureAt(1).FOVAngle = 400.0f;
    for (int32 Index : {0, 1})
        FillTarget(CaptureAt(Index).RenderTarget, FLinearColor(0.1f, 0.2f, 0.3f, 1.0f));
    FLogCapture Log;
    RenderViews();

    for (int32 Index : {0, 1})
        for (const FLinearColor& Pixel : ReadRenderTargetPixels(CaptureAt(Index).RenderTarget))
            ASSERT_NEAR(Pixel.G, 0.2f, 1e-3f);
    // The third screen, with a valid FOV, still renders, so one bad screen does not stop the
    // others.
    EXPECT_GT(ExpectCaptureShowsSky(2, ReadRenderTargetPixels(CaptureAt(2).RenderTarget)), 0);
    // The report names each bad capture by index with its angle to three decimals.
    EXPECT_TRUE(Log.HasSubstring(TEXT("Capture 0 视场角无效 (0.000°)")));
    EXPECT_TRUE(Log.HasSubstring(TEXT("Capture 1 视场角无效 (400.000°)")));
}

TEST_F(FCaptureTest, NothingIsRenderedWithoutWorldSceneCapturesOrLiveComponent)
{
    MakeCaptures({{1, 16, 16}});
    auto Recorder = FSceneViewExtensions::NewExtension<FViewRecorderExtension>();

    // The manager is locked around the direct RenderCaveViews calls, as the other direct manager
    // calls in these tests are.
    FTalmeroSystemManagerTestAccess::Lock();
    // No world, a world created for this test without a scene, and an unknown instance ID: each
    // call must hand the renderer no view.
    Manager().RenderCaveViews(nullptr, ID);
    UWorld* SceneLess = UWorld::CreateWorld(EWorldType::Game, false);
    Manager().RenderCaveViews(SceneLess, ID);
    Manager().RenderCaveViews(World, TEXT("NoSuchInstance"));
    FTalmeroSystemManagerTestAccess::Unlock();
    EXPECT_TRUE(Recorder->Views.IsEmpty());

    // The camera component destroyed between frames: nothing rendered.
    Camera->Destroy();
    // With the camera component destroyed, a normal frame must also record no view.
    RenderViews();
    EXPECT_TRUE(Recorder->Views.IsEmpty());
    SceneLess->DestroyWorld();
}
