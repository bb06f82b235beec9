// What the capture paths leave behind: GPU objects, view states, extensions and engine objects return to
// their counts once the captures' accumulation targets, channel targets, extensions, view states and pool are
// released; and captures whose target went away meanwhile are reported and leave the other screens alone.
#include "CaptureTestSupport.h"

#include "EngineUtils.h"
#include "RHIResources.h"
#include "SceneTypes.h"

namespace
{
struct FLiveCounts
{
    int32 Textures, Buffers, ShaderResourceViews, UnorderedAccessViews, ViewStates, Extensions, Objects;

    static FLiveCounts Take()
    {
        FlushRenderingCommands();
        CollectGarbage(RF_NoFlags, true);
        FlushRenderingCommands();
        return {FRHIResource::GetNumLive(RRT_Texture),
                FRHIResource::GetNumLive(RRT_Buffer),
                FRHIResource::GetNumLive(RRT_ShaderResourceView),
                FRHIResource::GetNumLive(RRT_UnorderedAccessView),
                FSceneViewStateReference::GetNumLiveStates(),
                FSceneViewExtensions::GetNumRegisteredExtensions(),
                FUObjectRegistry::NumObjects()};
    }
};

void ExpectSameCounts(const FLiveCounts& Got, const FLiveCounts& Want)
{
    EXPECT_EQ(Got.Textures, Want.Textures) << "textures";
    EXPECT_EQ(Got.Buffers, Want.Buffers) << "buffers";
    EXPECT_EQ(Got.ShaderResourceViews, Want.ShaderResourceViews) << "shader resource views";
    EXPECT_EQ(Got.UnorderedAccessViews, Want.UnorderedAccessViews) << "unordered access views";
    EXPECT_EQ(Got.ViewStates, Want.ViewStates) << "view states";
    EXPECT_EQ(Got.Extensions, Want.Extensions) << "view extensions";
    EXPECT_EQ(Got.Objects, Want.Objects) << "objects";
}
} // namespace

TEST_F(FCaptureTest, GpuAndLiveObjectsReturnToTheirCountsWhenTheCaptureStateIsReleased)
{
    MakeCaptures({{1, 48, 32}, {2, 32, 40}});
    SpawnTestRoom(World, Component->GetComponentLocation(), 8);

    // Every kind of frame: accumulation, each preview (the object IDs with their table upload), the pool.
    const auto CaptureEverything = [&]
    {
        for (const int32 Samples : {4, 1})
        {
            Record()->AccumulationSampleCount = Samples;
            RenderViews();
        }
        for (const int32 Preview : {1, 2, 3, 7})
        {
            Record()->PreviewChannelIndex = Preview;
            RenderViews();
        }
        for (int32 Index = 0; Index < 2; ++Index)
            RenderPooled(Index);
    };
    // What the plugin itself releases (a frame without preview and with one sample drops extensions, channel
    // targets and accumulation targets; the clean-up resets the pool), and the view states the capture
    // rebuild drops.
    const auto ReleaseCaptureState = [&]
    {
        Record()->PreviewChannelIndex = 0;
        Record()->AccumulationSampleCount = 1;
        RenderViews();
        ASSERT_TRUE(Record()->GBufferExtensions.IsEmpty());
        for (FTalmeroCapture& Capture : Record()->CaveCaptures)
        {
            EXPECT_EQ(Capture.AccumulationTargets[0], nullptr);
            EXPECT_EQ(Capture.AccumulationTargets[1], nullptr);
            for (const FCaveGBufferConfig::FSlot& Slot : Capture.GBufferConfig.Slots)
                EXPECT_EQ(Slot.RenderTarget, nullptr);
            Capture.ViewState.Destroy();
        }
        FTalmeroSystemManagerTestAccess::RemoveCapturePool(ID);
    };

    // A first round compiles the shaders and makes the engine's lasting objects.
    CaptureEverything();
    ReleaseCaptureState();
    const FLiveCounts Baseline = FLiveCounts::Take();

    for (int32 Round = 0; Round < 2; ++Round)
    {
        SCOPED_TRACE(Round);
        CaptureEverything();
        const FLiveCounts During = FLiveCounts::Take();
        // The counts do move while the state exists, so they can show a leak.
        EXPECT_GT(During.Textures, Baseline.Textures);
        EXPECT_GT(During.Objects, Baseline.Objects);
        EXPECT_GT(During.ViewStates, Baseline.ViewStates);
        ReleaseCaptureState();
        ExpectSameCounts(FLiveCounts::Take(), Baseline);
    }
}

TEST_F(FCaptureTest, ACaptureWhoseTargetWentAwayIsReportedAndTheOtherScreensStillRender)
{
    MakeCaptures({{1, 32, 24}, {2, 32, 24}, {3, 32, 24}});
    FTestRoom Room = SpawnTestRoom(World, Component->GetComponentLocation());
    const FSceneReference Scene = FSceneReference::FromWorld(World);
    const auto SceneColor = [](const FSceneReferencePixel& P) { return P.Hit.Color; };
    Record()->AccumulationSampleCount = 2;
    RenderViews();
    RenderPooled(0);
    RenderPooled(1);

    // Capture 1's target released the way the manager releases targets; capture 2's resource dropped while
    // the object stays.
    FTalmeroSystemManagerTestAccess::ReleaseRenderTarget(CaptureAt(1).RenderTarget);
    CaptureAt(2).RenderTarget->ReleaseResource();
    CollectGarbage(RF_NoFlags, true);

    for (const int32 Samples : {2, 1})
    {
        SCOPED_TRACE(Samples);
        Record()->AccumulationSampleCount = Samples;
        FillTarget(CaptureAt(0).RenderTarget, FLinearColor(1, 0, 1, 1));
        FLogCapture Log;
        RenderViews();
        for (int32 Index : {1, 2})
            EXPECT_TRUE(Log.HasSubstring(
                FString::Printf(TEXT("Capture %d 渲染目标已释放，跳过渲染 for %s"), Index, *ID)));
        const TArray<FLinearColor> Pixels = ReadRenderTargetPixels(CaptureAt(0).RenderTarget);
        EXPECT_GT(ExpectCaptureMatches(0, Pixels, Scene, SceneColor, 3e-3f), Pixels.Num() / 2);
    }

    // The pool path: the component lets go of the released target and captures nothing.
    FLogCapture Log;
    RenderPooled(1);
    RenderPooled(2);
    FTalmeroSystemManager::FSceneCapturePool* Pool = FTalmeroSystemManagerTestAccess::FindCapturePool(ID);
    ASSERT_NE(Pool, nullptr);
    for (int32 Index : {1, 2})
        EXPECT_TRUE(Log.HasSubstring(
            FString::Printf(TEXT("Capture %d 渲染目标已释放，跳过捕获 for %s"), Index, *ID)));
    EXPECT_EQ(Pool->CaptureComponents[1]->TextureTarget, nullptr);
    EXPECT_EQ(Pool->CaptureComponents[1]->GetCaptureSceneCount(), 1);
    EXPECT_EQ(Pool->CaptureComponents[2]->GetCaptureSceneCount(), 0);
    FillTarget(CaptureAt(0).RenderTarget, FLinearColor(1, 0, 1, 1));
    RenderPooled(0);
    const TArray<FLinearColor> Pixels = ReadRenderTargetPixels(CaptureAt(0).RenderTarget);
    EXPECT_GT(ExpectCaptureMatches(0, Pixels, Scene, SceneColor, 3e-3f), Pixels.Num() / 2);

    // A box component destroyed between frames: the next pictures simply lack it.
    Room.Boxes[3]->GetRootComponent()->DestroyComponent(false);
    const FSceneReference Without = FSceneReference::FromWorld(World);
    EXPECT_EQ(Without.GetBoxes().Num(), Scene.GetBoxes().Num() - 1);
    RenderViews();
    const TArray<FLinearColor> After = ReadRenderTargetPixels(CaptureAt(0).RenderTarget);
    EXPECT_GT(ExpectCaptureMatches(0, After, Without, SceneColor, 3e-3f), After.Num() / 2);
    RenderPooled(0);
    const TArray<FLinearColor> AfterPool = ReadRenderTargetPixels(CaptureAt(0).RenderTarget);
    EXPECT_GT(ExpectCaptureMatches(0, AfterPool, Without, SceneColor, 3e-3f), AfterPool.Num() / 2);
}
