// Jittered accumulation: the jitter sequence, the pair of float targets per capture, and the result of
// "CaveAccumulatePass" and "CopyCaveAccumToMain": the mean of the jittered samples, compared with the mean of
// the same jittered views rendered one by one.
#include "CaptureTestSupport.h"

#include "CanvasTypes.h"
#include "RendererInterface.h"
#include "SceneInterface.h"
#include "SysMgr_CaptureSupport.h"

namespace
{
// Radical inverse written out digit by digit.
double RadicalInverse(int32 Index, int32 Base)
{
    // Adds each base-Index digit, lowest first, at a shrinking place value: 6 in base 2 is 110,
    // giving 0*0.5 + 1*0.25 + 1*0.125 = 0.375. Index 0 or below skips the loop and returns 0.
    double Result = 0, Scale = 1.0 / Base;
    for (; Index > 0; Index /= Base, Scale /= Base)
        Result += (Index % Base) * Scale;
    return Result;
}
} // namespace

TEST(HaltonTest, IsTheRadicalInverseAndZeroBelowOne)
{
    // Index, base and expected value. Example: {5, 3}: 5 is 12 in base 3, mirrored to 2/3 + 1/9 =
    // 7/9. The negative index must yield 0, as the digit loop does.
    const std::tuple<int32, int32, float> Cases[] = {
        {0, 2, 0.0f},        {-3, 2, 0.0f},       {1, 2, 0.5f},         {2, 2, 0.25f},
        {3, 2, 0.75f},       {4, 2, 0.125f},      {1, 3, 1.0f / 3.0f},  {2, 3, 2.0f / 3.0f},
        {3, 3, 1.0f / 9.0f}, {5, 3, 7.0f / 9.0f}, {16, 2, 1.0f / 32.0f}};
    for (const auto& [Index, Base, Want] : Cases)
        EXPECT_FLOAT_EQ(Halton(Index, Base), Want) << Index << " base " << Base;
    // Cross-checks Halton in base 3 against the digit loop above for the first 64 indices.
    for (int32 Index = 1; Index <= 64; ++Index)
        EXPECT_NEAR(Halton(Index, 3), RadicalInverse(Index, 3), 1e-6) << Index;
}

class FAccumulationTest : public FCaptureTest
{
protected:
    // Renders capture Index's view once with the jitter of sample Sample of Count, straight through the
    // renderer into a target of its own, and reads it back.
    TArray<FLinearColor> RenderJitteredView(int32 Index, int32 Sample, int32 Count)
    {
        FTalmeroCapture& Capture = CaptureAt(Index);
        // The reference target has the capture's size, so pixel P of a sample lines up with pixel
        // P of the capture.
        const int32 W = Capture.RenderTarget->SizeX, H = Capture.RenderTarget->SizeY;
        UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>(GetTransientPackage());
        Target->AddToRoot();
        // Float RGBA, the format the accumulation targets are asserted to have below.
        Target->InitCustomFormat(W, H, PF_FloatRGBA, true);
        Target->UpdateResourceImmediate(true);
        FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();

        FEngineShowFlags Flags(ESFIM_Game);
        Flags.SetSingleFlag(EShowFlagIndex::SF_PostProcessing, false);
        FSceneViewFamilyContext Family(
            FSceneViewFamily::ConstructionValues(Resource, World->GetScene(), Flags)
                .SetTime(FGameTime::GetTimeSinceAppStart()));
        // 0.008726646 is pi/360, so this is the tangent of half the FOV in radians: FOV 90 gives
        // 1.
        const double TanHalf = std::tan(double(Capture.FOVAngle * 0.008726646f));
        FMatrix Projection;
        Projection.M[0][0] = 1.0 / TanHalf;
        // Vertical scale takes the aspect ratio: a 40 x 30 capture at FOV 90 gives 1.333.
        Projection.M[1][1] = (double(W) / H) / TanHalf;
        if (Count > 1)
        {
            // A shift of h - 0.5 pixels, since clip space spans 2 across W pixels. Sample 0 uses
            // index 1 (0.5, no shift); sample 1 uses index 2 (0.25, a quarter pixel left). Count 1
            // keeps M[2][0] and M[2][1] at zero.
            Projection.M[2][0] = 2.0 * (RadicalInverse(Sample + 1, 2) - 0.5) / W;
            Projection.M[2][1] = 2.0 * (RadicalInverse(Sample + 1, 3) - 0.5) / H;
        }
        // w takes the view depth and z the near plane, so stored depth is near / view depth.
        Projection.M[2][3] = 1.0;
        Projection.M[3][2] = GNearClippingPlane;
        FSceneViewInitOptions Options;
        Options.ViewFamily = &Family;
        Options.SetViewRectangle(FIntRect(0, 0, W, H));
        Options.ViewOrigin = Component->GetComponentTransform().TransformPosition(Capture.LocationOffset);
        // The capture's orientation; the axis swap turns the engine's X-forward into the view's
        // Z-forward.
        Options.ViewRotationMatrix =
            FInverseRotationMatrix(ViewQuat(Index).Rotator()) * FViewAxisSwapMatrix();
        Options.ProjectionMatrix = Projection;
        Family.Views.Add(new FSceneView(Options));
        {
            FCanvas Canvas(Resource, nullptr, FGameTime::GetTimeSinceAppStart(),
                           World->GetScene()->GetFeatureLevel());
            // This only queues the render. The flush below waits for it before the read-back.
            GetRendererModule().BeginRenderingViewFamily(&Canvas, &Family);
        }
        FlushRenderingCommands();
        TArray<FLinearColor> Pixels = ReadRenderTargetPixels(Target);
        // Released the way the manager releases targets, so the test leaves no rooted target
        // behind.
        FTalmeroSystemManagerTestAccess::ReleaseRenderTarget(Target);
        return Pixels;
    }
};

TEST_F(FAccumulationTest, TheCaptureHoldsTheMeanOfTheJitteredSamples)
{
    MakeCaptures({{1, 40, 30}, {2, 24, 36}});
    for (const int32 Count : {2, 3, 4})
    {
        SCOPED_TRACE(Count);
        Record()->AccumulationSampleCount = Count;
        // Declared inside the loop, so it records only this sample count's frame.
        FRHICommandRecorder Recorder;
        RenderViews();

        for (int32 Index = 0; Index < 2; ++Index)
        {
            SCOPED_TRACE(Index);
            FTalmeroCapture& Capture = CaptureAt(Index);
            ASSERT_TRUE(Capture.bAccumulationReady);
            // The ping-pong index flipped once per sample.
            EXPECT_EQ(Capture.AccumulationSampleIndex, Count % 2);
            const TArray<FLinearColor> Got = ReadRenderTargetPixels(Capture.RenderTarget);
            TArray<TArray<FLinearColor>> Samples;
            for (int32 Sample = 0; Sample < Count; ++Sample)
                Samples.Add(RenderJitteredView(Index, Sample, Count));
            ASSERT_EQ(Got.Num(), Samples[0].Num());
            int32 Blended = 0;
            for (int32 P = 0; P < Got.Num(); ++P)
            {
                FLinearColor Mean(0, 0, 0, 0);
                for (const TArray<FLinearColor>& Pixels : Samples)
                {
                    // Each sample is divided by Count before summing, so the mean needs no final
                    // division. Alpha is not compared.
                    Mean.R += Pixels[P].R / Count;
                    Mean.G += Pixels[P].G / Count;
                    Mean.B += Pixels[P].B / Count;
                }
                ASSERT_NEAR(Got[P].R, Mean.R, 2e-3f) << "pixel " << P;
                ASSERT_NEAR(Got[P].G, Mean.G, 2e-3f) << "pixel " << P;
                ASSERT_NEAR(Got[P].B, Mean.B, 2e-3f) << "pixel " << P;
                // A pixel counts as blended when the mean's blue is more than 0.05 away from the
                // first sample's.
                if (std::abs(Mean.B - Samples[0][P].B) > 0.05f)
                    ++Blended;
            }
            // The jitter really moved some pixels across a cell border, so the mean is not one sample.
            EXPECT_GT(Blended, 0);
        }

        // One dispatch of 8 x 8 groups per sample, one copy per capture.
        const TArray<FRHICommandRecord> Dispatches = Recorder.GetRecords(FRHICommandRecord::EType::Dispatch);
        int32 AccumulateDispatches = 0;
        for (const FRHICommandRecord& Dispatch : Dispatches)
            if (Dispatch.Name == TEXT("CaveAccumulateCS"))
                ++AccumulateDispatches;
        EXPECT_EQ(AccumulateDispatches, 2 * Count);
        // One copy per capture whatever the sample count, e.g. 2 copies beside 6 dispatches for 3
        // samples.
        EXPECT_EQ(Recorder.GetRecords(FRHICommandRecord::EType::CopyTexture).Num(), 2);
    }
}

TEST_F(FAccumulationTest, TargetsFollowTheCaptureSizeAndGoAwayWithOneSample)
{
    MakeCaptures({{1, 32, 16}});
    Record()->AccumulationSampleCount = 2;
    RenderViews();
    FTalmeroCapture& Capture = CaptureAt(0);
    // A capture keeps two accumulation targets that it alternates between.
    UTextureRenderTarget2D* A = Capture.AccumulationTargets[0];
    UTextureRenderTarget2D* B = Capture.AccumulationTargets[1];
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(A->SizeX, 32);
    EXPECT_EQ(A->SizeY, 16);
    EXPECT_EQ(A->GetFormat(), PF_FloatRGBA);
    EXPECT_TRUE(A->bCanCreateUAV);

    // Same size: kept.
    RenderViews();
    EXPECT_EQ(Capture.AccumulationTargets[0], A);
    EXPECT_EQ(Capture.AccumulationTargets[1], B);

    // New size: both made again at that size.
    Capture.RenderTarget->InitAutoFormat(20, 12);
    Capture.RenderTarget->UpdateResourceImmediate(true);
    RenderViews();
    ASSERT_NE(Capture.AccumulationTargets[0], nullptr);
    EXPECT_EQ(Capture.AccumulationTargets[0]->SizeX, 20);
    EXPECT_EQ(Capture.AccumulationTargets[1]->SizeY, 12);
    EXPECT_TRUE(Capture.bAccumulationReady);

    // One sample: released.
    Record()->AccumulationSampleCount = 1;
    RenderViews();
    EXPECT_EQ(Capture.AccumulationTargets[0], nullptr);
    EXPECT_EQ(Capture.AccumulationTargets[1], nullptr);
    EXPECT_FALSE(Capture.bAccumulationReady);
}

TEST_F(FAccumulationTest, PreviewEditorWorldsAndAnActiveScreenWithoutTargetRenderOneSampleWithoutJitter)
{
    MakeCaptures({{1, 16, 16}, {2, 16, 16}});
    // Records every rendered view so each projection can be checked for jitter.
    auto Recorder = FSceneViewExtensions::NewExtension<FViewRecorderExtension>();
    Record()->AccumulationSampleCount = 4;

    struct FCase
    {
        const char* Name;
        std::function<void()> Arrange;
        std::function<void()> Restore;
    };
    // Holds capture 0's target while a case clears it, so Restore can put it back.
    UTextureRenderTarget2D* Saved = nullptr;
    const FCase Cases[] = {
        {"preview", [&] { Record()->PreviewChannelIndex = 1; }, [&] { Record()->PreviewChannelIndex = 0; }},
        {"editor world",
         [&]
         {
             GIsEditor = true;
             World->WorldType = EWorldType::Editor;
         },
         [&]
         {
             GIsEditor = false;
             World->WorldType = EWorldType::Game;
         }},
        {"active screen without target",
         [&]
         {
             Saved = CaptureAt(0).RenderTarget;
             CaptureAt(0).RenderTarget = nullptr;
         },
         [&] { CaptureAt(0).RenderTarget = Saved; }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Case.Arrange();
        Recorder->Views.Empty();
        RenderViews();
        // Restored before the assertions: an ASSERT failure returns early and would otherwise leak
        // the case's state into the next one.
        Case.Restore();
        ASSERT_FALSE(Recorder->Views.IsEmpty());
        for (const auto& View : Recorder->Views)
        {
            // Zero offsets in the third row mean the view was rendered without jitter.
            EXPECT_EQ(View.Projection.M[2][0], 0.0);
            EXPECT_EQ(View.Projection.M[2][1], 0.0);
        }
        // One view per capture at most, not four jittered samples each.
        EXPECT_LE(Recorder->Views.Num(), 2);
    }
}
