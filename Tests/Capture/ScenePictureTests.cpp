// What the captures show in a room of boxes: both capture paths against the scene's CPU reference per pixel
// and against each other, and, while a GBuffer channel is previewed, the channel's visualisation in place of
// the scene colour (depth ramp with its range and curve, world normals, alpha mask).
#include "CaptureTestSupport.h"

#include <cmath>

namespace
{
const TArray<FTestScreen> ThreeScreens = {{1, 96, 72}, {2, 80, 80}, {3, 64, 96}};

// Grey level of the depth ramp: distance between near and far (centimetres), bent by log2(1 + 4t) / log2(5)
// with the automatic range; near is white, far and the sky black.
float DepthGrey(const FSceneReferencePixel& P, bool bAuto, double NearCm, double FarCm)
{
    if (!P.Hit.bHitBox)
        return 0.0f;
    const double T = std::clamp((P.Hit.Distance - NearCm) / std::max(FarCm - NearCm, 1e-3), 0.0, 1.0);
    const double Ramp = bAuto ? std::log2(1.0 + 4.0 * T) / std::log2(5.0) : T;
    return float(1.0 - Ramp);
}
} // namespace

class FScenePictureTest : public FCaptureTest
{
protected:
    void SetUp() override
    {
        FCaptureTest::SetUp();
        if (HasFatalFailure())
            return;
        MakeCaptures(ThreeScreens);
        if (HasFatalFailure())
            return;
        Room = SpawnTestRoom(World, Component->GetComponentLocation());
        Scene = FSceneReference::FromWorld(World);
        ASSERT_EQ(Scene.GetBoxes().Num(), Room.Boxes.Num() + 8);
        // Every screen must see boxes and sky, or the comparisons below prove little.
        for (int32 Index = 0; Index < 3; ++Index)
        {
            const int32 Pixels = CaptureAt(Index).RenderTarget->SizeX * CaptureAt(Index).RenderTarget->SizeY;
            const int32 Boxes = CountBoxPixels(Index, Scene);
            ASSERT_GT(Boxes, Pixels / 10) << "capture " << Index;
            ASSERT_LT(Boxes, Pixels * 9 / 10) << "capture " << Index;
        }
    }

    FTestRoom Room;
    FSceneReference Scene;
};

TEST_F(FScenePictureTest, BothCapturePathsShowTheBoxesAsTheReferenceAndAgreeWithEachOther)
{
    const auto SceneColor = [](const FSceneReferencePixel& P) { return P.Hit.Color; };
    RenderViews();
    TArray<TArray<FLinearColor>> ByRenderer;
    for (int32 Index = 0; Index < 3; ++Index)
    {
        ByRenderer.Add(ReadRenderTargetPixels(CaptureAt(Index).RenderTarget));
        EXPECT_GT(ExpectCaptureMatches(Index, ByRenderer[Index], Scene, SceneColor, 3e-3f),
                  ByRenderer[Index].Num() / 2)
            << "capture " << Index;
    }

    for (int32 Index = 0; Index < 3; ++Index)
    {
        SCOPED_TRACE(Index);
        FillTarget(CaptureAt(Index).RenderTarget, FLinearColor(1, 0, 1, 1));
        RenderPooled(Index);
        const TArray<FLinearColor> ByPool = ReadRenderTargetPixels(CaptureAt(Index).RenderTarget);
        EXPECT_GT(ExpectCaptureMatches(Index, ByPool, Scene, SceneColor, 3e-3f), ByPool.Num() / 2);

        // The two paths side by side: every pixel away from an edge the same.
        ASSERT_EQ(ByPool.Num(), ByRenderer[Index].Num());
        const FSceneReferenceView View = ReferenceView(Index);
        const int32 W = View.ViewRect.Width();
        int32 Different = 0;
        for (int32 P = 0; P < ByPool.Num(); ++P)
        {
            if (Scene.TracePixel(View, P % W, P / W).bNearEdge)
                continue;
            const FLinearColor& A = ByPool[P];
            const FLinearColor& B = ByRenderer[Index][P];
            if (std::abs(A.R - B.R) > 1e-3f || std::abs(A.G - B.G) > 1e-3f || std::abs(A.B - B.B) > 1e-3f)
                ++Different;
        }
        EXPECT_EQ(Different, 0);
    }
}

TEST_F(FScenePictureTest, EachPreviewedChannelShowsItsVisualisationAndNoPreviewTheSceneColour)
{
    struct FCase
    {
        const char* Name;
        int32 PreviewChannelIndex;
        bool bAutoDepthRange;
        float NearMeters, FarMeters; // the manual range
        std::function<FLinearColor(const FSceneReferencePixel&, float Near, float Far)> Want;
        bool bAlpha;
    };
    const FCase Cases[] = {
        {"no preview", 0, true, 0, 0, [](const FSceneReferencePixel& P, float, float) { return P.Hit.Color; },
         false},
        {"depth, automatic range", 1, true, 0, 0,
         [](const FSceneReferencePixel& P, float Near, float Far)
         {
             const float G = DepthGrey(P, true, Near * 100.0, Far * 100.0);
             return FLinearColor(G, G, G, 1.0f);
         },
         true},
        {"depth, manual range", 1, false, 3.5f, 7.0f,
         [](const FSceneReferencePixel& P, float Near, float Far)
         {
             const float G = DepthGrey(P, false, Near * 100.0, Far * 100.0);
             return FLinearColor(G, G, G, 1.0f);
         },
         true},
        {"world normal", 2, true, 0, 0,
         [](const FSceneReferencePixel& P, float, float)
         { return FLinearColor(P.GBufferA.R, P.GBufferA.G, P.GBufferA.B, 1.0f); },
         true},
        {"alpha", 7, true, 0, 0,
         [](const FSceneReferencePixel& P, float, float)
         { return P.Hit.bHitBox ? FLinearColor(1, 1, 1, 1) : FLinearColor(0, 0, 0, 0); },
         true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Record()->PreviewChannelIndex = Case.PreviewChannelIndex;
        Record()->bAutoDepthRange = Case.bAutoDepthRange;
        if (!Case.bAutoDepthRange)
        {
            Record()->DepthNearMeters = Case.NearMeters;
            Record()->DepthFarMeters = Case.FarMeters;
        }
        else
        {
            Record()->bDepthRangeInitialized = false;
        }
        for (int32 Index = 0; Index < 3; ++Index)
            FillTarget(CaptureAt(Index).RenderTarget, FLinearColor(1, 0, 1, 0.5f));
        RenderViews();
        // The automatic range is estimated from the room: the ramp spans the boxes in view.
        const float Near = Record()->DepthNearMeters, Far = Record()->DepthFarMeters;
        if (Case.PreviewChannelIndex == 1 && Case.bAutoDepthRange)
        {
            EXPECT_LT(Near, 3.0f);
            EXPECT_GT(Far, 6.0f);
            EXPECT_LT(Far, 10.0f);
        }
        for (int32 Index = 0; Index < 3; ++Index)
        {
            const TArray<FLinearColor> Pixels = ReadRenderTargetPixels(CaptureAt(Index).RenderTarget);
            const auto Want = [&](const FSceneReferencePixel& P) { return Case.Want(P, Near, Far); };
            EXPECT_GT(ExpectCaptureMatches(Index, Pixels, Scene, Want, 5e-3f, Case.bAlpha), Pixels.Num() / 2)
                << "capture " << Index;
        }
    }
}
