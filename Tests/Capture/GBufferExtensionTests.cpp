// The GBuffer capture extension: its capture state, and how the renderer capture path creates, starts, hands
// out and drops one per capture while a channel is previewed.
#include "CaptureTestSupport.h"

namespace
{
// An extension of the lowest priority, which capture families leave out.
class FLowestPriorityExtension : public FSceneViewExtensionBase
{
public:
    explicit FLowestPriorityExtension(const FAutoRegister& AutoRegister)
        : FSceneViewExtensionBase(AutoRegister)
    {
    }
    int32 GetPriority() const override { return INT32_MIN; }
};
} // namespace

TEST_F(FCaptureTest, BeginCaptureClampsTheRangeAndEndAndResetReturnToIdle)
{
    auto Extension = FSceneViewExtensions::NewExtension<FGBufferRawCaptureExtension>();
    FSceneViewExtensionContext Context;
    EXPECT_FALSE(Extension->IsCapturing());
    EXPECT_FALSE(Extension->IsActiveThisFrame(Context));

    struct FCase
    {
        float Near, Far, WantNear, WantFar;
    };
    const FCase Cases[] = {{1.0f, 50.0f, 1.0f, 50.0f},
                           {-2.0f, 0.005f, 0.0f, 0.01f},
                           {5.0f, 3.0f, 5.0f, 5.01f},
                           {5.0f, 5.005f, 5.0f, 5.01f}};
    FTalmeroCapture Capture;
    FSceneViewStateReference State;
    State.Allocate(ERHIFeatureLevel::SM5);
    for (const FCase& Case : Cases)
    {
        for (FCaveGBufferConfig::FSlot& Slot : Capture.GBufferConfig.Slots)
            Slot.bWritten = true;
        Extension->BeginCapture(&Capture, 42, ECaveGBufferChannel::ZDepth, State.GetReference(), false,
                                Case.Near, Case.Far);
        EXPECT_FLOAT_EQ(Extension->GetDepthNear(), Case.WantNear);
        EXPECT_FLOAT_EQ(Extension->GetDepthFar(), Case.WantFar);
        EXPECT_TRUE(Extension->IsCapturing());
        EXPECT_TRUE(Extension->IsActiveThisFrame(Context));
        for (const FCaveGBufferConfig::FSlot& Slot : Capture.GBufferConfig.Slots)
            EXPECT_FALSE(Slot.bWritten);
    }

    // Reset: idle, the key is not stored, the view state it was keyed to stays.
    Extension->SafeReset();
    EXPECT_FALSE(Extension->IsCapturing());
    EXPECT_FALSE(Extension->IsActiveThisFrame(Context));
    EXPECT_EQ(Extension->GetTargetCapture(), nullptr);
    EXPECT_EQ(Extension->GetCaptureKey(), 0u);
    EXPECT_EQ(Extension->GetPreviewChannel(), ECaveGBufferChannel::MAX);
    EXPECT_TRUE(Extension->GetAutoDepthRange());
    EXPECT_FLOAT_EQ(Extension->GetDepthNear(), 0.1f);
    EXPECT_FLOAT_EQ(Extension->GetDepthFar(), 100.0f);
    EXPECT_EQ(Extension->GetCaptureViewState(), State.GetReference());
    EXPECT_EQ(Capture.GBufferConfig.LastCaptureKey, 0u);

    // End: the key becomes the capture's last finished one, the view state is dropped.
    Extension->BeginCapture(&Capture, 77, ECaveGBufferChannel::Alpha, State.GetReference(), true, 1, 2);
    Extension->EndCapture();
    EXPECT_EQ(Capture.GBufferConfig.LastCaptureKey, 77u);
    EXPECT_EQ(Extension->GetCaptureViewState(), nullptr);
    EXPECT_FALSE(Extension->IsCapturing());

    // Capturing channel MAX is not active.
    Extension->BeginCapture(nullptr, 1, ECaveGBufferChannel::MAX, State.GetReference(), true, 1, 2);
    EXPECT_TRUE(Extension->IsCapturing());
    EXPECT_FALSE(Extension->IsActiveThisFrame(Context));
    EXPECT_FALSE(Extension->IsActiveThisFrame_Internal(Context));
    State.Destroy();
}

TEST_F(FCaptureTest, EachPreviewedCaptureCarriesOnlyItsOwnStartedExtension)
{
    MakeCaptures({{1, 16, 16}, {2, 16, 16}, {3, 16, 16}});
    auto Recorder = FSceneViewExtensions::NewExtension<FViewRecorderExtension>();
    auto Lowest = FSceneViewExtensions::NewExtension<FLowestPriorityExtension>();
    // Another instance's extension, capturing: gathered by the engine, never part of a capture family here.
    auto Foreign = FSceneViewExtensions::NewExtension<FGBufferRawCaptureExtension>();
    FSceneViewStateReference ForeignState;
    ForeignState.Allocate(ERHIFeatureLevel::SM5);
    Foreign->BeginCapture(nullptr, 1, ECaveGBufferChannel::ZDepth, ForeignState.GetReference(), true, 1, 2);
    const FString ForeignID = TEXT("ForeignInstanceForTest");
    FTalmeroSystemManagerTestAccess::Lock();
    Manager().RegisterComponent(ForeignID, nullptr);
    Manager().GetInstanceData(ForeignID)->GBufferExtensions.Add(
        TSharedPtr<FGBufferRawCaptureExtension>(Foreign));
    FTalmeroSystemManagerTestAccess::Unlock();

    Record()->PreviewChannelIndex = 2; // WorldNormal
    Record()->AccumulationSampleCount = 4;
    const uint64 CounterBefore = FTalmeroSystemManagerTestAccess::GetCaptureFrameCounter();
    RenderViews();
    EXPECT_EQ(FTalmeroSystemManagerTestAccess::GetCaptureFrameCounter(), CounterBefore + 1);

    TArray<TSharedPtr<FGBufferRawCaptureExtension>> Extensions = Record()->GBufferExtensions;
    ASSERT_EQ(Extensions.Num(), 3);
    // One view per capture (preview forces one sample), last capture first.
    ASSERT_EQ(Recorder->Views.Num(), 3);
    for (int32 Order = 0; Order < 3; ++Order)
    {
        const int32 Index = 2 - Order;
        SCOPED_TRACE(Index);
        const FGBufferRawCaptureExtension* Own = Extensions[Index].Get();
        ASSERT_NE(Own, nullptr);
        EXPECT_TRUE(Own->IsCapturing());
        EXPECT_EQ(Own->GetTargetCapture(), &CaptureAt(Index));
        EXPECT_EQ(Own->GetCaptureViewState(), CaptureAt(Index).ViewState.GetReference());
        EXPECT_EQ(Own->GetPreviewChannel(), ECaveGBufferChannel::WorldNormal);
        EXPECT_EQ(Own->GetCaptureKey(), CounterBefore + 1);
        const auto& Family = Recorder->Views[Order].FamilyExtensions;
        EXPECT_TRUE(Family.Contains(static_cast<const ISceneViewExtension*>(Own)));
        for (int32 Other = 0; Other < 3; ++Other)
        {
            if (Other != Index)
            {
                EXPECT_FALSE(
                    Family.Contains(static_cast<const ISceneViewExtension*>(Extensions[Other].Get())));
            }
        }
        EXPECT_FALSE(Family.Contains(static_cast<const ISceneViewExtension*>(&Foreign.Get())));
        EXPECT_FALSE(Family.Contains(static_cast<const ISceneViewExtension*>(&Lowest.Get())));
        EXPECT_TRUE(Family.Contains(static_cast<const ISceneViewExtension*>(&Recorder.Get())));
        // The previewed channel's target exists at the capture's size, the others do not.
        for (int32 Channel = 0; Channel < 7; ++Channel)
            EXPECT_EQ(CaptureAt(Index).GBufferConfig.Slots[Channel].RenderTarget != nullptr, Channel == 1);
        EXPECT_EQ(Recorder->Views[Order].Projection.M[2][0], 0.0);
        EXPECT_FALSE(Recorder->Views[Order].ShowFlags.PostProcessing);
        EXPECT_FALSE(Recorder->Views[Order].ShowFlags.TemporalAA);
    }

    // The preview ends: every extension is reset before it is dropped, the channel targets go.
    Record()->PreviewChannelIndex = 0;
    RenderViews();
    EXPECT_TRUE(Record()->GBufferExtensions.IsEmpty());
    for (int32 Index = 0; Index < 3; ++Index)
    {
        EXPECT_FALSE(Extensions[Index]->IsCapturing());
        EXPECT_EQ(Extensions[Index]->GetTargetCapture(), nullptr);
        for (const FCaveGBufferConfig::FSlot& Slot : CaptureAt(Index).GBufferConfig.Slots)
            EXPECT_EQ(Slot.RenderTarget, nullptr);
        EXPECT_FALSE(CaptureAt(Index).GBufferConfig.bFormatsInitialized);
    }
    // Index 8 and above count as no preview.
    Record()->PreviewChannelIndex = 8;
    RenderViews();
    EXPECT_TRUE(Record()->GBufferExtensions.IsEmpty());

    FTalmeroSystemManagerTestAccess::Lock();
    Manager().GetInstanceData(ForeignID)->GBufferExtensions.Empty();
    FTalmeroSystemManagerTestAccess::Unlock();
    Foreign->SafeReset();
    ForeignState.Destroy();
}

TEST_F(FCaptureTest, RebuildingTheCapturesResetsTheirExtensionsFirst)
{
    MakeCaptures({{1, 16, 16}, {2, 16, 16}});
    Record()->PreviewChannelIndex = 1;
    RenderViews();
    TArray<TSharedPtr<FGBufferRawCaptureExtension>> Extensions = Record()->GBufferExtensions;
    ASSERT_EQ(Extensions.Num(), 2);
    ASSERT_TRUE(Extensions[0]->IsCapturing());

    Manager().CreateCaveComponents(ID);
    EXPECT_TRUE(Record()->GBufferExtensions.IsEmpty());
    for (const auto& Extension : Extensions)
    {
        EXPECT_FALSE(Extension->IsCapturing());
        EXPECT_EQ(Extension->GetTargetCapture(), nullptr);
    }
    // The next frame makes new ones for the new captures.
    RenderViews();
    ASSERT_EQ(Record()->GBufferExtensions.Num(), 2);
    EXPECT_EQ(Record()->GBufferExtensions[1]->GetTargetCapture(), &CaptureAt(1));
}

// While a capture previews depth its extension is active for every family the engine gathers, so other scene
// captures of the same world carry it too: their views, with another state or none, are never written.
TEST_F(FCaptureTest, APreviewNeverWritesAViewWithAnotherState)
{
    MakeCaptures({{1, 32, 24}});
    SpawnTestRoom(World, Component->GetComponentLocation());
    // An engine scene capture looking where capture 0 looks, into a target of its own.
    AActor* Holder = World->SpawnActor<AActor>();
    USceneCaptureComponent2D* Other = NewObject<USceneCaptureComponent2D>(Holder);
    Holder->SetRootComponent(Other);
    Other->RegisterComponent();
    Other->SetWorldLocationAndRotation(ReferenceView(0).Origin, ViewQuat(0).Rotator());
    Other->FOVAngle = CaptureAt(0).FOVAngle;
    Other->CaptureSource = SCS_SceneColorHDR;
    UTextureRenderTarget2D* OtherTarget = NewObject<UTextureRenderTarget2D>();
    OtherTarget->AddToRoot();
    OtherTarget->InitCustomFormat(32, 24, PF_FloatRGBA, false);
    OtherTarget->UpdateResourceImmediate(true);
    Other->TextureTarget = OtherTarget;
    const auto CaptureOther = [&]
    {
        Other->CaptureScene();
        FlushRenderingCommands();
        return ReadRenderTargetPixels(OtherTarget);
    };
    const auto CountDifferent = [](const TArray<FLinearColor>& A, const TArray<FLinearColor>& B)
    {
        EXPECT_EQ(A.Num(), B.Num());
        int32 Different = 0;
        for (int32 P = 0; P < FMath::Min(A.Num(), B.Num()); ++P)
            Different += (std::abs(A[P].R - B[P].R) > 1e-3f || std::abs(A[P].G - B[P].G) > 1e-3f ||
                          std::abs(A[P].B - B[P].B) > 1e-3f)
                             ? 1
                             : 0;
        return Different;
    };

    struct FCase
    {
        const char* Name;
        bool bOtherKeepsAState;
    };
    const FCase Cases[] = {{"a scene capture with a state of its own", true},
                           {"a scene capture without state", false}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Other->bAlwaysPersistRenderingState = Case.bOtherKeepsAState;
        Record()->PreviewChannelIndex = 0;
        RenderViews();
        const TArray<FLinearColor> CaptureColour = ReadRenderTargetPixels(CaptureAt(0).RenderTarget);
        const TArray<FLinearColor> OtherColour = CaptureOther();

        Record()->PreviewChannelIndex = 1; // ZDepth
        RenderViews();
        ASSERT_EQ(Record()->GBufferExtensions.Num(), 1);
        ASSERT_TRUE(Record()->GBufferExtensions[0]->IsCapturing());
        // The capture's own view shows the depth ramp, so the hook is at work here...
        EXPECT_GT(CountDifferent(ReadRenderTargetPixels(CaptureAt(0).RenderTarget), CaptureColour),
                  CaptureColour.Num() / 2);
        // ...and the other view, rendered with the extension in its family, keeps its colours.
        EXPECT_EQ(CountDifferent(CaptureOther(), OtherColour), 0);
    }
    OtherTarget->ReleaseResource();
    OtherTarget->RemoveFromRoot();
}
