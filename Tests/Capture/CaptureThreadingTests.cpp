// The capture paths with a real render thread: frames follow each other without waiting for the GPU, the
// preview, the sample count and the targets change between them while earlier views, accumulation passes
// and copies are still queued, and the game thread holds the manager's lock across the flushes it makes. The
// sanitizer builds watch the hand-over; the pictures must come out as with inline rendering.
#include "CaptureTestSupport.h"

// Capture fixture with a real render thread, so that commands queued by one frame can still be
// pending when the game thread starts the next.
class FCaptureThreadingTest : public FCaptureTest
{
protected:
    void SetUp() override
    {
        FCaptureTest::SetUp();
        // Stops when the base fixture failed fatally, before the render thread is started on a
        // world that may not exist.
        if (HasFatalFailure())
            return;
        // The threaded flag is set before the thread starts; the assertion ends the test if it did
        // not come up, since every later check would then cover only inline rendering.
        GIsThreadedRendering = true;
        StartRenderingThread();
        ASSERT_TRUE(IsRenderingThreadRunning());
    }
};

TEST_F(FCaptureThreadingTest, FramesQueuedBehindEachOtherWithChangingPreviewAndSamplesStayCorrect)
{
    MakeCaptures({{1, 48, 32}, {2, 32, 32}});
    struct FFrame
    {
        int32 Preview;
        int32 Samples;
    };
    // Preview and sample count change from frame to frame, with one identical pair in a row.
    const FFrame Frames[] = {{0, 1}, {0, 3}, {1, 1}, {2, 4}, {7, 1}, {0, 2}, {0, 2}, {3, 1}, {0, 1}};
    // FinishesWithin reports whether the body ended within 120 seconds, so a wait between the lock
    // holder and the render thread fails the test instead of hanging it.
    const bool bFinished = FinishesWithin(std::chrono::seconds(120),
                                          [&]
                                          {
                                              for (int32 Round = 0; Round < 3; ++Round)
                                              {
                                                  for (const FFrame& Frame : Frames)
                                                  {
                                                      // The frame road holds the lock for the whole frame;
                                                      // the capture path flushes under it.
                                                      FTalmeroSystemManagerTestAccess::Lock();
                                                      // Nothing flushes between frames, so these settings
                                                      // change while earlier views, accumulation passes
                                                      // and copies may still be queued.
                                                      Record()->PreviewChannelIndex = Frame.Preview;
                                                      Record()->AccumulationSampleCount = Frame.Samples;
                                                      Manager().RenderCaveViews(World, ID);
                                                      FTalmeroSystemManagerTestAccess::Unlock();
                                                  }
                                                  // A rebuild of the captures while their commands may still
                                                  // be queued.
                                                  FTalmeroSystemManagerTestAccess::Lock();
                                                  // The captures are rebuilt without a flush first,
                                                  // behind commands that still refer to the old ones.
                                                  Manager().CreateCaveComponents(ID);
                                                  FTalmeroSystemManagerTestAccess::Unlock();
                                              }
                                              // A last plain frame of one sample and a flush, so
                                              // the targets hold finished pictures before they are
                                              // read back.
                                              FTalmeroSystemManagerTestAccess::Lock();
                                              Record()->PreviewChannelIndex = 0;
                                              Record()->AccumulationSampleCount = 1;
                                              Manager().RenderCaveViews(World, ID);
                                              FTalmeroSystemManagerTestAccess::Unlock();
                                              FlushRenderingCommands();
                                          });
    ASSERT_TRUE(bFinished) << "a capture frame waited for something the render thread never gave";
    for (int32 Index = 0; Index < 2; ++Index)
        EXPECT_GT(ExpectCaptureShowsSky(Index, ReadRenderTargetPixels(CaptureAt(Index).RenderTarget)), 0);
    // Once a frame without preview has run, no GBuffer extension of the earlier preview frames may
    // remain.
    EXPECT_TRUE(Record()->GBufferExtensions.IsEmpty());
}

TEST_F(FCaptureThreadingTest, AccumulatedCapturesMatchInlineRendering)
{
    MakeCaptures({{1, 40, 24}});
    Record()->AccumulationSampleCount = 4;
    // RenderViews flushes, so the readback sees all four accumulated samples.
    RenderViews();
    const TArray<FLinearColor> Threaded = ReadRenderTargetPixels(CaptureAt(0).RenderTarget);

    // The thread is stopped before the flag is cleared; the black fill keeps the inline run from
    // passing by leaving the threaded picture in place.
    StopRenderingThread();
    GIsThreadedRendering = false;
    FillTarget(CaptureAt(0).RenderTarget, FLinearColor(0, 0, 0, 1));
    RenderViews();
    const TArray<FLinearColor> Inline = ReadRenderTargetPixels(CaptureAt(0).RenderTarget);
    ASSERT_EQ(Threaded.Num(), Inline.Num());
    // Colours must match exactly; alpha is not compared.
    for (int32 P = 0; P < Inline.Num(); ++P)
    {
        ASSERT_EQ(Threaded[P].R, Inline[P].R) << P;
        ASSERT_EQ(Threaded[P].G, Inline[P].G) << P;
        ASSERT_EQ(Threaded[P].B, Inline[P].B) << P;
    }
}

TEST_F(FCaptureThreadingTest, BothPathsQueuedBehindEachOtherWhileTheRoomChangesShowTheRoom)
{
    MakeCaptures({{1, 48, 32}, {2, 32, 40}});
    // Twelve ring boxes and eight instanced pillars around the camera.
    FTestRoom Room = SpawnTestRoom(World, Component->GetComponentLocation(), 12);
    const bool bFinished =
        FinishesWithin(std::chrono::seconds(120),
                       [&]
                       {
                           for (int32 Round = 0; Round < 4; ++Round)
                           {
                               FTalmeroSystemManagerTestAccess::Lock();
                               // Rounds 0 and 2 render without preview, rounds 1 and 3 with
                               // channel 3.
                               Record()->PreviewChannelIndex = Round % 2 ? 3 : 0;
                               Record()->AccumulationSampleCount = 2;
                               Manager().RenderCaveViews(World, ID);
                               FTalmeroSystemManagerTestAccess::Unlock();
                               // The pooled path runs for each capture under its own lock, still
                               // without a flush.
                               for (int32 Index = 0; Index < 2; ++Index)
                               {
                                   FTalmeroSystemManagerTestAccess::Lock();
                                   FTalmeroSystemManagerTestAccess::DirectSceneRender(World, ID, Index);
                                   FTalmeroSystemManagerTestAccess::Unlock();
                               }
                               // The game thread moves and removes boxes while views of them are queued.
                               Room.Boxes[Round]->SetActorLocation(Room.Boxes[Round]->GetActorLocation() +
                                                                   FVector(0, 0, 20));
                               // By the end Boxes[0] to Boxes[3] have each been raised 20 cm and
                               // Boxes[5] is gone.
                               if (Round == 2)
                                   Room.Boxes[5]->Destroy();
                           }
                           FTalmeroSystemManagerTestAccess::Lock();
                           Record()->PreviewChannelIndex = 0;
                           Manager().RenderCaveViews(World, ID);
                           FTalmeroSystemManagerTestAccess::Unlock();
                           FlushRenderingCommands();
                       });
    ASSERT_TRUE(bFinished) << "a capture frame waited for something the render thread never gave";

    // Built after the loop, so the reference describes the room as it was left.
    const FSceneReference Scene = FSceneReference::FromWorld(World);
    const auto SceneColor = [](const FSceneReferencePixel& P) { return P.Hit.Color; };
    // One plain frame more, then both paths against the room as it was left.
    Record()->AccumulationSampleCount = 1;
    RenderViews();
    for (int32 Index = 0; Index < 2; ++Index)
    {
        const TArray<FLinearColor> Pixels = ReadRenderTargetPixels(CaptureAt(Index).RenderTarget);
        // More than half the texels must be compared, not near an edge; for the 48 x 32 capture
        // that is over 768 of 1536.
        EXPECT_GT(ExpectCaptureMatches(Index, Pixels, Scene, SceneColor, 3e-3f), Pixels.Num() / 2);
        // The magenta fill keeps the pooled readback from passing on the picture the renderer path
        // left.
        FillTarget(CaptureAt(Index).RenderTarget, FLinearColor(1, 0, 1, 1));
        RenderPooled(Index);
        const TArray<FLinearColor> Pooled = ReadRenderTargetPixels(CaptureAt(Index).RenderTarget);
        EXPECT_GT(ExpectCaptureMatches(Index, Pooled, Scene, SceneColor, 3e-3f), Pooled.Num() / 2);
    }
}
