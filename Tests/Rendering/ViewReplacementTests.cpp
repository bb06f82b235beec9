// The view extension on the render thread: through the stand-in renderer, the camera actor's viewport shows
// the processed texture, every other view keeps its own picture (read back and compared with a render without
// the extension), and the hand-over of the texture between the threads is safe while views render.
#include "RenderingTestSupport.h"
#include "SysMgr_ViewExtension.h"

#include "Camera/CameraActor.h"
#include "CameraViewport.h"
#include "CanvasTypes.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "RendererInterface.h"
#include "SceneView.h"
#include "TextureResource.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace
{
constexpr int32 Size = 32;

// A colour per texel that no procedural scene pixel has (blue 0.5).
FLinearColor ProcessedTexel(int32 X, int32 Y, float Tint)
{
    return FLinearColor((X + 0.5f) / Size, (Y + 0.5f) / Size, 0.5f, Tint);
}

TRefCountPtr<FRHITexture> MakeProcessedTexture(float Tint)
{
    TRefCountPtr<FRHITexture> Texture = RHICreateTexture(
        FRHITextureCreateDesc::Create2D(TEXT("ProcessedForTest"), Size, Size, PF_FloatRGBA)
            .SetFlags(TexCreate_ShaderResource | TexCreate_RenderTargetable | TexCreate_UAV));
    TArray<uint16> Halves;
    for (int32 Y = 0; Y < Size; ++Y)
    {
        for (int32 X = 0; X < Size; ++X)
        {
            const FLinearColor C = ProcessedTexel(X, Y, Tint);
            for (const float V : {C.R, C.G, C.B, C.A})
                Halves.Add(FloatToHalf(V));
        }
    }
    ENQUEUE_RENDER_COMMAND(FillProcessedForTest)
    ([Texture, Halves](FRHICommandListImmediate& RHICmdList)
     { RHIUpdateTexture(RHICmdList, Texture, Halves.GetData(), uint64(Halves.Num()) * sizeof(uint16)); });
    FlushRenderingCommands();
    return Texture;
}

bool SamePixels(const TArray<FLinearColor>& A, const TArray<FLinearColor>& B)
{
    if (A.Num() != B.Num() || A.IsEmpty())
        return false;
    for (int32 I = 0; I < A.Num(); ++I)
        if (!(A[I] == B[I]))
            return false;
    return true;
}

// Pixels of a full-size view equal to the processed texture (to half-float precision).
bool ShowsProcessed(const TArray<FLinearColor>& Pixels, float Tint)
{
    if (Pixels.Num() != Size * Size)
        return false;
    for (int32 Y = 0; Y < Size; ++Y)
    {
        for (int32 X = 0; X < Size; ++X)
        {
            const FLinearColor Want = ProcessedTexel(X, Y, Tint);
            const FLinearColor& Got = Pixels[Y * Size + X];
            if (std::abs(Got.R - Want.R) > 2e-3f || std::abs(Got.G - Want.G) > 2e-3f ||
                std::abs(Got.B - Want.B) > 2e-3f)
                return false;
        }
    }
    return true;
}

class ViewReplacementTest : public FRenderingTest
{
protected:
    void SetUp() override
    {
        FRenderingTest::SetUp();
        // Views render on the render thread, as in the editor.
        StartRenderingThread();
        World = UWorld::CreateWorld(EWorldType::Game, true);
        ASSERT_NE(World, nullptr);
        const FVector Location(100, 50, 20);
        const FRotator Rotation(10, 40, 0);
        CameraA = World->SpawnActor<ACameraActor>(Location, Rotation);
        CameraB = World->SpawnActor<ACameraActor>(Location, Rotation);
        ASSERT_NE(CameraA, nullptr);
        ASSERT_NE(CameraB, nullptr);
        ViewportA = MakeShared<FCameraViewport>(CameraA, Size, Size);
        ViewportB = MakeShared<FCameraViewport>(CameraB, Size, Size);
        Processed = MakeProcessedTexture(1.0f);
        Extension = FSceneViewExtensions::NewExtension<FTalmeroViewExtension>(TEXT("REPLACEMENTTEST"));
    }

    void TearDown() override
    {
        FlushRenderingCommands();
        Extension.Reset();
        ViewportA.Reset();
        ViewportB.Reset();
        World->DestroyWorld();
        FRenderingTest::TearDown();
    }

    void Feed(const TRefCountPtr<FRHITexture>& Texture)
    {
        Extension->SetOwnerActor(CameraA);
        Extension->UpdateCameraTransform(CameraA->GetActorLocation(), CameraA->GetActorRotation());
        Extension->UpdateProcessedTextureRHI(Texture);
    }

    static TArray<FLinearColor> DrawAndRead(FCameraViewport& Viewport)
    {
        Viewport.Draw();
        TArray<FLinearColor> Pixels;
        EXPECT_TRUE(Viewport.ReadPixels(Pixels));
        return Pixels;
    }

    UWorld* World = nullptr;
    ACameraActor* CameraA = nullptr;
    ACameraActor* CameraB = nullptr;
    TSharedPtr<FCameraViewport> ViewportA;
    TSharedPtr<FCameraViewport> ViewportB;
    TRefCountPtr<FRHITexture> Processed;
    TSharedPtr<FTalmeroViewExtension, ESPMode::ThreadSafe> Extension;
};
} // namespace

TEST_F(ViewReplacementTest, TheCameraActorsViewportShowsTheProcessedTextureAndOthersKeepTheirPicture)
{
    // Reference pictures while the extension has nothing to show (inactive).
    const TArray<FLinearColor> RefA = DrawAndRead(*ViewportA);
    const TArray<FLinearColor> RefB = DrawAndRead(*ViewportB);
    ASSERT_EQ(RefA.Num(), Size * Size);
    ASSERT_TRUE(SamePixels(RefA, RefB)) << "both cameras see the same scene";
    ASSERT_FALSE(ShowsProcessed(RefA, 1.0f));

    Feed(Processed);
    EXPECT_TRUE(ShowsProcessed(DrawAndRead(*ViewportA), 1.0f));
    EXPECT_TRUE(SamePixels(DrawAndRead(*ViewportB), RefB)) << "another camera's view was changed";

    // A new texture is shown from the next frame on; clearing it gives the camera its own picture back.
    TRefCountPtr<FRHITexture> Dimmed = MakeProcessedTexture(0.5f);
    Extension->UpdateProcessedTextureRHI(Dimmed);
    EXPECT_TRUE(ShowsProcessed(DrawAndRead(*ViewportA), 0.5f));
    Extension->UpdateProcessedTextureRHI(nullptr);
    EXPECT_TRUE(SamePixels(DrawAndRead(*ViewportA), RefA));

    // Disabled (the cleanup's state): the camera's own picture again.
    Extension->UpdateProcessedTextureRHI(Processed);
    Extension->SetEnabled(false);
    EXPECT_TRUE(SamePixels(DrawAndRead(*ViewportA), RefA));
}

TEST_F(ViewReplacementTest, TheCallbackLeavesSceneCapturesAndDisabledFamiliesUntouched)
{
    // One family, four views side by side into one target; the extension is put into the family directly so
    // its own callback decides, not the activity gate.
    UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
    Target->AddToRoot();
    Target->RenderTargetFormat = RTF_RGBA16f;
    Target->InitAutoFormat(4 * Size, Size);
    Target->UpdateResourceImmediate(true);
    FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();
    ASSERT_NE(Resource, nullptr);

    struct FViewSpec
    {
        AActor* Actor;
        bool bSceneCapture;
    };
    const FViewSpec Specs[] = {{CameraA, false}, {CameraA, true}, {CameraB, false}, {nullptr, false}};
    auto Render = [&](bool bWithExtension)
    {
        FSceneViewFamilyContext Family(
            FSceneViewFamily::ConstructionValues(Resource, World->GetScene(), FEngineShowFlags(ESFIM_Game)));
        if (bWithExtension)
            Family.ViewExtensions.Add(Extension.ToSharedRef());
        for (int32 I = 0; I < 4; ++I)
        {
            FSceneViewInitOptions Options;
            Options.ViewFamily = &Family;
            Options.SetViewRectangle(FIntRect(I * Size, 0, (I + 1) * Size, Size));
            Options.ViewOrigin = CameraA->GetActorLocation();
            Options.ViewRotationMatrix =
                FInverseRotationMatrix(CameraA->GetActorRotation()) * FViewAxisSwapMatrix();
            Options.ProjectionMatrix = FReversedZPerspectiveMatrix(
                FMath::DegreesToRadians(45.0), double(Size), double(Size), GNearClippingPlane);
            Options.ViewActor = Specs[I].Actor;
            Options.ViewLocation = CameraA->GetActorLocation();
            Options.ViewRotation = CameraA->GetActorRotation();
            FSceneView* View = new FSceneView(Options);
            View->bIsSceneCapture = Specs[I].bSceneCapture;
            Family.Views.Add(View);
        }
        FCanvas Canvas(Resource, nullptr, FGameTime::GetTimeSinceAppStart(), GMaxRHIFeatureLevel);
        GetRendererModule().BeginRenderingViewFamily(&Canvas, &Family);
        TArray<TArray<FLinearColor>> Out;
        for (int32 I = 0; I < 4; ++I)
        {
            TArray<FLinearColor> Pixels;
            EXPECT_TRUE(Resource->ReadLinearColorPixels(Pixels, FIntRect(I * Size, 0, (I + 1) * Size, Size)));
            Out.Add(Pixels);
        }
        return Out;
    };

    const TArray<TArray<FLinearColor>> Reference = Render(false);
    Feed(Processed);
    const TArray<TArray<FLinearColor>> With = Render(true);
    EXPECT_TRUE(ShowsProcessed(With[0], 1.0f)) << "the owner's view";
    EXPECT_TRUE(SamePixels(With[1], Reference[1])) << "a scene capture of the owner";
    EXPECT_TRUE(SamePixels(With[2], Reference[2])) << "another actor's view";
    EXPECT_TRUE(SamePixels(With[3], Reference[3])) << "a view without actor";

    // bEnabled is taken when the family is set up: a disabled extension leaves even the owner's view alone.
    Extension->SetEnabled(false);
    const TArray<TArray<FLinearColor>> Disabled = Render(true);
    for (int32 I = 0; I < 4; ++I)
        EXPECT_TRUE(SamePixels(Disabled[I], Reference[I])) << "view " << I;

    // The owner gone: nothing is replaced.
    Extension->SetEnabled(true);
    CameraA->Destroy();
    const TArray<TArray<FLinearColor>> Orphaned = Render(true);
    EXPECT_TRUE(SamePixels(Orphaned[0], Reference[0]));

    Target->ReleaseResource();
    Target->RemoveFromRoot();
    Target->ConditionalBeginDestroy();
}

TEST_F(ViewReplacementTest, HandingTexturesOverWhileViewsRenderIsSafe)
{
    // The game thread swaps the texture (and re-sets the owner) as fast as it can while the render thread
    // draws the owner's viewport; every finished picture is one of the two textures, never garbage, and the
    // textures are freed exactly when the last reference goes.
    ASSERT_TRUE(IsRenderingThreadRunning());
    TRefCountPtr<FRHITexture> Dimmed = MakeProcessedTexture(0.5f);
    Feed(Processed);

    for (int32 Frame = 0; Frame < 40; ++Frame)
    {
        for (int32 Swap = 0; Swap < 50; ++Swap)
        {
            Extension->SetOwnerActor(CameraA);
            Extension->UpdateProcessedTextureRHI((Swap & 1) ? Dimmed : Processed);
        }
        ViewportA->Draw();
        if (Frame % 8 == 0)
        {
            TArray<FLinearColor> Pixels;
            ASSERT_TRUE(ViewportA->ReadPixels(Pixels));
            EXPECT_TRUE(ShowsProcessed(Pixels, 1.0f) || ShowsProcessed(Pixels, 0.5f)) << "frame " << Frame;
        }
    }

    // Dropping every reference frees both textures although views used them on the render thread. A draw of
    // the other viewport first, so the command list no longer holds the last pass's inputs.
    Extension->UpdateProcessedTextureRHI(nullptr);
    ViewportB->Draw();
    FlushRenderingCommands();
    const int32 BeforeRelease = FRHIResource::GetNumLive(RRT_Texture);
    EXPECT_EQ(Processed->GetRefCount(), 1u);
    EXPECT_EQ(Dimmed->GetRefCount(), 1u);
    Processed = nullptr;
    Dimmed = nullptr;
    EXPECT_EQ(FRHIResource::GetNumLive(RRT_Texture), BeforeRelease - 2);
}
