// The renderer's picture of a scene of boxes against the CPU reference, pixel by pixel: scene colour, device
// depth, GBuffers and hit-proxy colours; sub-pixel jitter, view rectangles, hidden actors and scene captures.
#include "Components/BoxComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "Components/SceneCaptureComponent2D.h"
#include "CanvasTypes.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "PostProcess/PostProcessInputs.h"
#include "PostProcess/PostProcessMaterialInputs.h"
#include "RenderGraphUtils.h"
#include "RendererInterface.h"
#include "RenderingTestSupport.h"
#include "SceneReference.h"
#include "SceneTextureParameters.h"
#include "SceneViewExtension.h"
#include "TestSupport.h"
#include "TextureResource.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>

using namespace RenderingTest;

namespace
{
// Copies the scene textures the renderer hands to extensions before post-processing into textures the test
// reads back.
class FSceneTextureGrabber : public FSceneViewExtensionBase
{
public:
    // The FAutoRegister argument means instances come only from
    // FSceneViewExtensions::NewExtension, as in SetUp.
    explicit FSceneTextureGrabber(const FAutoRegister& AutoRegister) : FSceneViewExtensionBase(AutoRegister)
    {
    }

    // The render thread calls this for each view before post-processing. A view without scene
    // textures leaves the grabbed textures from the earlier view in place.
    void PrePostProcessPass_RenderThread(FRDGBuilder& GraphBuilder, const FSceneView& View,
                                         const FPostProcessingInputs& Inputs) override
    {
        if (!Inputs.SceneTextures)
            return;
        const FSceneTextureUniformParameters& P = *Inputs.SceneTextures->GetParameters();
        // The render thread writes these members under the lock, and the game thread reads them
        // under the same lock once rendering has been flushed.
        std::lock_guard<std::mutex> Lock(Mutex);
        // This flag is overwritten for every grabbed view, so after a render it describes the last
        // view seen.
        bSawSceneCapture = View.bIsSceneCapture;
        Grab(GraphBuilder, P.SceneDepthTexture, Depth, TEXT("GrabDepth"));
        Grab(GraphBuilder, P.GBufferATexture, GBufferA, TEXT("GrabGBufferA"));
        Grab(GraphBuilder, P.GBufferBTexture, GBufferB, TEXT("GrabGBufferB"));
        Grab(GraphBuilder, P.GBufferCTexture, GBufferC, TEXT("GrabGBufferC"));
    }

    // The flag is atomic because the game thread writes it while the render thread reads it
    // through IsActiveThisFrame_Internal. It starts true, so every fixture render is grabbed
    // unless a test turns it off.
    std::atomic<bool> bActive{true};
    std::mutex Mutex;
    bool bSawSceneCapture = false;
    TRefCountPtr<FRHITexture> Depth, GBufferA, GBufferB, GBufferC;

protected:
    bool IsActiveThisFrame_Internal(const FSceneViewExtensionContext&) const override { return bActive; }

private:
    // Grab makes an RHI texture with the source's size and format, registers it with the graph and
    // adds a copy pass. Out holds the pixels only after the graph has run and rendering is
    // flushed. A null source leaves Out as it was.
    static void Grab(FRDGBuilder& GraphBuilder, FRDGTextureRef Source, TRefCountPtr<FRHITexture>& Out,
                     const TCHAR* Name)
    {
        if (!Source)
            return;
        const FIntPoint Size = Source->Desc.Extent;
        FRHIResourceCreateInfo Info(Name);
        Out = RHICreateTexture2D(uint32(Size.X), uint32(Size.Y), uint8(Source->Desc.Format), 1, 1,
                                 TexCreate_RenderTargetable | TexCreate_ShaderResource, Info);
        AddCopyTexturePass(GraphBuilder, Source, GraphBuilder.RegisterExternalTexture(Out, Name));
    }
};

// Subscribes to the pass after tonemapping and hands its input back untouched, noting what it was given.
class FUntouchedAfterTonemap : public FSceneViewExtensionBase
{
public:
    explicit FUntouchedAfterTonemap(const FAutoRegister& AutoRegister) : FSceneViewExtensionBase(AutoRegister)
    {
    }

    void SubscribeToPostProcessingPass(EPostProcessingPass Pass, FAfterPassCallbackDelegateArray& Callbacks,
                                       bool) override
    {
        // Only the after-tonemap pass gets a callback; other passes get none from this extension.
        if (Pass == EPostProcessingPass::AfterTonemap)
            Callbacks.Add(FAfterPassCallbackDelegate::CreateRaw(this, &FUntouchedAfterTonemap::AfterTonemap));
    }

    FScreenPassTexture AfterTonemap(FRDGBuilder& GraphBuilder, const FSceneView&,
                                    const FPostProcessMaterialInputs& Inputs)
    {
        // The texture returned here is what the post-processing chain continues with, so the
        // callback adds nothing to the picture.
        const FScreenPassTexture Input = Inputs.ReturnUntouchedSceneColorForPostProcessing(GraphBuilder);
        std::lock_guard<std::mutex> Lock(Mutex);
        // Calls counts every view this callback handled; the test expects exactly one per render
        // with the extension active.
        ++Calls;
        // When no texture is handed in, the format is recorded as PF_Unknown.
        InputFormat = Input.Texture ? Input.Texture->Desc.Format : PF_Unknown;
        InputRect = Input.ViewRect;
        return Input;
    }

    // The extension starts inactive, so renders made before a test enables it are not affected.
    std::atomic<bool> bActive{false};
    std::mutex Mutex;
    int32 Calls = 0;
    EPixelFormat InputFormat = PF_Unknown;
    FIntRect InputRect;

protected:
    bool IsActiveThisFrame_Internal(const FSceneViewExtensionContext&) const override { return bActive; }
};

// Replaces the picture after tonemapping in one of several ways, some of which still show the scene.
class FReplacingAfterTonemap : public FSceneViewExtensionBase
{
public:
    enum class EMode
    {
        // A texture registered from outside the graph (no pass): the scene is not shown.
        External,
        // The scene colour texture itself, taken from the scene textures without a pass.
        SceneColorItself,
        // A texture of its own that a pass copies the scene colour into.
        CopyOfSceneColor,
    };

    explicit FReplacingAfterTonemap(const FAutoRegister& AutoRegister) : FSceneViewExtensionBase(AutoRegister)
    {
    }

    void SubscribeToPostProcessingPass(EPostProcessingPass Pass, FAfterPassCallbackDelegateArray& Callbacks,
                                       bool) override
    {
        if (Pass == EPostProcessingPass::AfterTonemap)
            Callbacks.Add(FAfterPassCallbackDelegate::CreateRaw(this, &FReplacingAfterTonemap::AfterTonemap));
    }

    FScreenPassTexture AfterTonemap(FRDGBuilder& GraphBuilder, const FSceneView& View,
                                    const FPostProcessMaterialInputs& Inputs)
    {
        // Every returned rectangle starts at (0,0) with the view's size, whatever offset the view
        // rectangle has in the target.
        const FIntPoint Size = View.ViewRect.Size();
        FRDGTextureRef SceneColor = Inputs.SceneTextures->GetParameters()->SceneColorTexture;
        // This mode hands the graph's own scene colour straight back, with no pass added.
        if (Mode == EMode::SceneColorItself)
            return FScreenPassTexture(SceneColor, FIntRect(FIntPoint(0, 0), Size));
        // No pass writes the external texture, so whatever it already holds becomes the output.
        if (Mode == EMode::External)
            return FScreenPassTexture(GraphBuilder.RegisterExternalTexture(Replacement, TEXT("Replacement")),
                                      FIntRect(FIntPoint(0, 0), Size));
        // This path is taken for CopyOfSceneColor. It uses a fresh graph texture of view size in
        // FloatRGBA, and a copy pass fills it from the scene colour.
        FRDGTextureRef Own = GraphBuilder.CreateTexture(
            FRDGTextureDesc::Create2D(Size, PF_FloatRGBA, FClearValueBinding::Black,
                                      TexCreate_RenderTargetable | TexCreate_ShaderResource),
            TEXT("CopyOfSceneColor"));
        AddCopyTexturePass(GraphBuilder, SceneColor, Own);
        return FScreenPassTexture(Own, FIntRect(FIntPoint(0, 0), Size));
    }

    // With bGrab, copies the scene colour after post-processing into Grabbed, as a late reader of it.
    void PostRenderView_RenderThread(FRDGBuilder& GraphBuilder, FSceneView& View) override
    {
        (void)View;
        // The copy needs both the request and a destination texture. When either is missing,
        // nothing is added to the graph.
        if (!bGrab || !Grabbed)
            return;
        // This is the reference stored before post-processing. The copy therefore reads the scene
        // colour after every pass of the view has written it.
        FRDGTextureRef SceneColor = LastSceneColor;
        if (SceneColor)
            AddCopyTexturePass(GraphBuilder, SceneColor,
                               GraphBuilder.RegisterExternalTexture(Grabbed, TEXT("Grab")));
    }

    void PrePostProcessPass_RenderThread(FRDGBuilder&, const FSceneView&,
                                         const FPostProcessingInputs& Inputs) override
    {
        // The reference becomes null when the view has no scene textures, and then the later grab
        // adds no copy.
        LastSceneColor =
            Inputs.SceneTextures ? Inputs.SceneTextures->GetParameters()->SceneColorTexture : nullptr;
    }

    std::atomic<bool> bActive{false};
    EMode Mode = EMode::External;
    bool bGrab = false;
    // The test sets Replacement and Grabbed on the game thread before activating the extension and
    // releases them after each case.
    TRefCountPtr<FRHITexture> Replacement;
    TRefCountPtr<FRHITexture> Grabbed;

protected:
    bool IsActiveThisFrame_Internal(const FSceneViewExtensionContext&) const override { return bActive; }

private:
    // Only render-thread callbacks touch this reference, so it has no lock.
    FRDGTextureRef LastSceneColor = nullptr;
};

// By default the camera sits 50 above the origin, pitched down 5 degrees, with a 90-degree
// horizontal field over 160 x 120 pixels.
struct FViewSetup
{
    FVector Origin = FVector(0, 0, 50);
    FRotator Rotation = FRotator(-5, 0, 0);
    double FOV = 90.0;
    int32 Width = 160;
    int32 Height = 120;
    double JitterX = 0.0;
    double JitterY = 0.0;
    bool bHitProxies = false;
    bool bPostProcessing = false;
    bool bTonemapper = false;
    // Empty: the whole target.
    FIntRect ViewRect;
};

class SceneRenderingTest : public ::testing::Test
{
protected:
    // SetUp builds the scene that FromWorld later reads as six boxes: a turned red box, a glowing
    // box scaled unevenly, a floor slab, a box behind the camera and two pillar instances. The
    // grabber is created last, so it is active for every render of every test.
    void SetUp() override
    {
        StartRenderingThread();
        World = UWorld::CreateWorld(EWorldType::Game, true);
        World->GetOutermost()->Rename(TEXT("/Game/Levels/Boxes"));
        Red = SpawnBox(FVector(600, 0, 0), FRotator(10, 30, 0), FVector(50, 80, 60),
                       FLinearColor(0.8f, 0.1f, 0.1f));
        Glow = SpawnBox(FVector(500, -250, 50), FRotator(0, -20, 0), FVector(40, 40, 40),
                        FLinearColor(0.1f, 0.5f, 0.1f), FLinearColor(0.0f, 0.0f, 2.0f));
        // The actor scale stretches the glowing box on top of its extent.
        Glow->SetActorScale3D(FVector(1.0, 1.5, 0.75));
        Floor = SpawnBox(FVector(600, 0, -200), FRotator(0, 0, 0), FVector(800, 800, 10),
                         FLinearColor(0.5f, 0.5f, 0.5f));
        // This box lies behind the default camera, which looks along +x, so it must not appear in
        // the default view.
        Behind = SpawnBox(FVector(-300, 0, 0), FRotator(0, 0, 0), FVector(50, 50, 50), FLinearColor(1, 1, 0));
        AActor* PillarActor = World->SpawnActor<AActor>();
        Pillars = NewObject<UInstancedStaticMeshComponent>(PillarActor, nullptr, FName(TEXT("Pillars")));
        Pillars->SetBoxExtent(FVector(10, 10, 150));
        Pillars->SetBaseColor(FLinearColor(0.7f, 0.7f, 0.2f));
        Pillars->AddInstance(FTransform(FVector(400, 300, 0)));
        Pillars->AddInstance(FTransform(FRotator(0, 45, 0), FVector(400, -120, 0)));
        PillarActor->SetRootComponent(Pillars);
        Pillars->RegisterComponent();
        Grabber = FSceneViewExtensions::NewExtension<FSceneTextureGrabber>();
    }

    // Deactivating the grabber and flushing ensures that no render command still uses it when it
    // is released. The world is destroyed and flushed again before collection, so the
    // render-thread side of its components is gone first.
    void TearDown() override
    {
        Grabber->bActive = false;
        FlushRenderingCommands();
        Grabber.Reset();
        // MakeTarget roots the targets, so they survive any collection inside a test until this
        // point.
        for (UTextureRenderTarget2D* RT : Targets)
        {
            RT->ReleaseResource();
            RT->RemoveFromRoot();
        }
        World->DestroyWorld();
        FlushRenderingCommands();
        CollectGarbage();
    }

    // A registered scene-capture component, the root of an actor of its own.
    USceneCaptureComponent2D* SpawnCapture()
    {
        AActor* Holder = World->SpawnActor<AActor>();
        USceneCaptureComponent2D* Capture = NewObject<USceneCaptureComponent2D>(Holder);
        Holder->SetRootComponent(Capture);
        Capture->RegisterComponent();
        return Capture;
    }

    AActor* SpawnBox(const FVector& Location, const FRotator& Rotation, const FVector& Extent,
                     const FLinearColor& Base, const FLinearColor& Emissive = FLinearColor(0, 0, 0, 1))
    {
        AActor* Actor = World->SpawnActor<AActor>();
        UBoxComponent* Box = NewObject<UBoxComponent>(Actor, nullptr, FName(TEXT("Box")));
        Box->SetBoxExtent(Extent);
        Box->SetBaseColor(Base);
        Box->SetEmissiveColor(Emissive);
        Actor->SetRootComponent(Box);
        Box->RegisterComponent();
        // The box is moved after registration, so the actor's transform, not a default, is what
        // the scene and the reference see.
        Actor->SetActorLocationAndRotation(Location, Rotation);
        return Actor;
    }

    // The target is rooted and kept in Targets for TearDown. UpdateResourceImmediate(true) clears
    // it to Clear, so pixels that no view writes read back as that colour.
    UTextureRenderTarget2D* MakeTarget(int32 W, int32 H,
                                       const FLinearColor& Clear = FLinearColor(0.3f, 0.2f, 0.1f, 1),
                                       ETextureRenderTargetFormat Format = RTF_RGBA16f)
    {
        UTextureRenderTarget2D* RT = NewObject<UTextureRenderTarget2D>();
        RT->AddToRoot();
        RT->ClearColor = Clear;
        RT->RenderTargetFormat = Format;
        RT->InitAutoFormat(uint32(W), uint32(H));
        RT->UpdateResourceImmediate(true);
        Targets.Add(RT);
        return RT;
    }

    // Renders one view into a new RGBA16F target without post-processing and reads it back.
    TArray<FLinearColor> Render(const FViewSetup& Setup, FSceneReferenceView* OutView = nullptr,
                                UTextureRenderTarget2D* Target = nullptr)
    {
        if (!Target)
            Target = MakeTarget(Setup.Width, Setup.Height);
        FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();
        FEngineShowFlags Flags(ESFIM_Game);
        Flags.SetPostProcessing(Setup.bPostProcessing);
        Flags.SetTonemapper(Setup.bTonemapper);
        Flags.SetHitProxies(Setup.bHitProxies);
        {
            // The family context sits in its own block, so it and the views it owns are destroyed
            // before the flush and readback below.
            FSceneViewFamilyContext Family(
                FSceneViewFamily::ConstructionValues(Resource, World->Scene, Flags));
            // Extensions are gathered for each render, so changing bActive takes effect on the
            // next call.
            Family.ViewExtensions =
                FSceneViewExtensions::GatherActiveExtensions(FSceneViewExtensionContext(World->Scene));
            FSceneViewInitOptions Options;
            Options.ViewFamily = &Family;
            // An empty rectangle means the whole target, Width x Height.
            const FIntRect Rect = Setup.ViewRect.Width() * Setup.ViewRect.Height() > 0
                                      ? Setup.ViewRect
                                      : FIntRect(0, 0, Setup.Width, Setup.Height);
            Options.SetViewRectangle(Rect);
            Options.ViewOrigin = Setup.Origin;
            // The axis swap turns engine axes, with x forward, into view axes, with z forward,
            // after the inverse camera rotation.
            Options.ViewRotationMatrix = FInverseRotationMatrix(Setup.Rotation) * FViewAxisSwapMatrix();
            // FOV is the full horizontal angle in degrees, so FOV*π/360 is the half-angle in
            // radians: 90 gives π/4.
            Options.ProjectionMatrix = FReversedZPerspectiveMatrix(
                Setup.FOV * DOUBLE_PI / 360.0, Rect.Width(), Rect.Height(), GNearClippingPlane);
            // Writing the jitter into the third row adds it to clip x and y in proportion to view
            // depth, which is also w. After the divide, NDC therefore moves by exactly JitterX and
            // JitterY.
            Options.ProjectionMatrix.M[2][0] = Setup.JitterX;
            Options.ProjectionMatrix.M[2][1] = Setup.JitterY;
            FSceneView* View = new FSceneView(Options);
            Family.Views.Add(View);
            // The reference view is built from the very FSceneView that is rendered, so it shares
            // the view's matrices and rectangle.
            if (OutView)
                *OutView = FSceneReferenceView::FromView(*View);
            FCanvas Canvas(Resource, nullptr, FGameTime::GetTimeSinceAppStart(),
                           World->Scene->GetFeatureLevel());
            GetRendererModule().BeginRenderingViewFamily(&Canvas, &Family);
            Canvas.Flush_GameThread();
        }
        // The flush ensures that the render thread has finished the frame before the pixels are
        // read.
        FlushRenderingCommands();
        TArray<FLinearColor> Pixels;
        // This uses EXPECT because the helper returns a value. A failed read leaves Pixels empty,
        // which the callers' size asserts then catch.
        EXPECT_TRUE(Resource->ReadLinearColorPixels(Pixels));
        return Pixels;
    }

    // The hit-proxy colour packs the index with R as the high byte, G as the middle byte and B as
    // the low byte. For example, index 300 = 1*256 + 44 reads as G = 1/255 and B = 44/255. lround
    // absorbs float rounding.
    static int32 DecodeHitProxy(const FLinearColor& C)
    {
        return int32(std::lround(C.B * 255.0f)) + 256 * int32(std::lround(C.G * 255.0f)) +
               65536 * int32(std::lround(C.R * 255.0f));
    }

    UWorld* World = nullptr;
    AActor* Red = nullptr;
    AActor* Glow = nullptr;
    AActor* Floor = nullptr;
    AActor* Behind = nullptr;
    UInstancedStaticMeshComponent* Pillars = nullptr;
    TSharedPtr<FSceneTextureGrabber, ESPMode::ThreadSafe> Grabber;
    TArray<UTextureRenderTarget2D*> Targets;
};

bool NearRelative(float A, float B, float Relative, float Absolute)
{
    // The tolerance is the larger of the absolute bound and Relative*|B|. For B = 0.5 with 2e-3
    // each, that is max(2e-3, 1e-3) = 2e-3.
    return std::abs(A - B) <= std::max(Absolute, Relative * std::abs(B));
}

bool NearColor(const FLinearColor& A, const FLinearColor& B, float Relative, float Absolute)
{
    // Alpha is not compared.
    return NearRelative(A.R, B.R, Relative, Absolute) && NearRelative(A.G, B.G, Relative, Absolute) &&
           NearRelative(A.B, B.B, Relative, Absolute);
}

// Per-pixel comparison of a picture with what the reference says it should hold; pixels near an edge are
// skipped and counted apart.
struct FTally
{
    int32 Compared = 0;
    int32 Boxes = 0;
    int32 Sky = 0;
    int32 Mismatches = 0;
    std::string First;
    // Every failure is counted, but only the first one's position and message are kept for the
    // report.
    void Fail(int32 X, int32 Y, const std::string& What)
    {
        if (Mismatches++ == 0)
            First = std::to_string(X) + "," + std::to_string(Y) + ": " + What;
    }
};
} // namespace

TEST_F(SceneRenderingTest, ColourDepthGBuffersAndHitProxiesMatchTheCpuReferencePerPixel)
{
    FViewSetup Setup;
    FSceneReferenceView RefView;
    // This render also fills the grabber, and RefView comes from this first view. The hit-proxy
    // render below reuses the same setup, so its pixels line up with the reference.
    const TArray<FLinearColor> Color = Render(Setup, &RefView);
    TArray<FLinearColor> Depth, GBufferA, GBufferB, GBufferC;
    {
        // Render already flushed the render thread, so the lock only orders this read against the
        // grabber's writes.
        std::lock_guard<std::mutex> Lock(Grabber->Mutex);
        ASSERT_TRUE(Grabber->Depth && Grabber->GBufferA && Grabber->GBufferB && Grabber->GBufferC)
            << "extensions get every scene texture";
        EXPECT_FALSE(Grabber->bSawSceneCapture);
        Depth = ReadPixels(Grabber->Depth);
        GBufferA = ReadPixels(Grabber->GBufferA);
        GBufferB = ReadPixels(Grabber->GBufferB);
        GBufferC = ReadPixels(Grabber->GBufferC);
    }
    FViewSetup ProxySetup = Setup;
    ProxySetup.bHitProxies = true;
    const TArray<FLinearColor> Proxies = Render(ProxySetup);

    const FSceneReference Reference = FSceneReference::FromWorld(World);
    // The six boxes are the four box actors plus the two pillar instances.
    ASSERT_EQ(Reference.GetBoxes().Num(), 6);
    const int32 N = Setup.Width * Setup.Height;
    ASSERT_EQ(Color.Num(), N);
    ASSERT_EQ(Depth.Num(), N);
    ASSERT_EQ(Proxies.Num(), N);
    FTally T;
    TSet<int32> ObjectsSeen;
    for (int32 Y = 0; Y < Setup.Height; ++Y)
    {
        for (int32 X = 0; X < Setup.Width; ++X)
        {
            const FSceneReferencePixel R = Reference.TracePixel(RefView, X, Y);
            // Pixels the reference flags near a silhouette or a sky cell border are left out of
            // both the comparison and the counts.
            if (R.bNearEdge)
                continue;
            const int32 I = Y * Setup.Width + X;
            ++T.Compared;
            (R.Hit.bHitBox ? T.Boxes : T.Sky) += 1;
            // Sky pixels add the sky's own index, so the sky is counted as one of the objects
            // seen.
            ObjectsSeen.Add(R.Hit.HitProxyId.Index);
            // The checks run in order and stop at the first channel that fails, so each pixel
            // reports at most one mismatch. The GBuffer bound of 1.01/255 allows one 8-bit step.
            if (!NearColor(Color[I], R.Hit.Color, 2e-3f, 2e-3f))
                T.Fail(X, Y, "colour " + ToString(Color[I]) + " expected " + ToString(R.Hit.Color));
            else if (!NearRelative(Depth[I].R, R.DeviceDepth, 1e-4f, 1e-7f))
                T.Fail(X, Y,
                       "depth " + std::to_string(Depth[I].R) + " expected " + std::to_string(R.DeviceDepth));
            else if (!NearColor(GBufferA[I], R.GBufferA, 0.0f, 1.01f / 255.0f))
                T.Fail(X, Y, "normal " + ToString(GBufferA[I]) + " expected " + ToString(R.GBufferA));
            else if (!NearColor(GBufferB[I], R.GBufferB, 0.0f, 1.01f / 255.0f))
                T.Fail(X, Y, "GBuffer B " + ToString(GBufferB[I]));
            else if (!NearColor(GBufferC[I], R.GBufferC, 0.0f, 1.01f / 255.0f))
                T.Fail(X, Y, "base colour " + ToString(GBufferC[I]) + " expected " + ToString(R.GBufferC));
            else if (DecodeHitProxy(Proxies[I]) != std::max(R.Hit.HitProxyId.Index, 0))
                T.Fail(X, Y,
                       "hit proxy " + std::to_string(DecodeHitProxy(Proxies[I])) + " expected " +
                           std::to_string(R.Hit.HitProxyId.Index));
        }
    }
    // These floors ensure that skipping edge pixels cannot leave too little of the picture, or too
    // few boxes or too little sky, compared.
    EXPECT_GT(T.Compared, N * 3 / 4);
    EXPECT_GT(T.Boxes, N / 5);
    EXPECT_GT(T.Sky, N / 10);
    EXPECT_GE(ObjectsSeen.Num(), 6) << "sky, red, glowing, floor and both pillars are in view";
    EXPECT_EQ(T.Mismatches, 0) << T.First;
}

TEST_F(SceneRenderingTest, JitterShiftsThePictureByTheSubPixelOffset)
{
    FViewSetup Plain;
    Plain.bHitProxies = true;
    FViewSetup Jittered = Plain;
    // 0.4 pixel right and 0.3 pixel down (NDC y points up).
    Jittered.JitterX = 2.0 * 0.4 / Plain.Width;
    // In NDC, 0.4 pixel is 2*0.4/160 = 0.005. The y offset is negative because image rows grow
    // downward while NDC y grows upward.
    Jittered.JitterY = -2.0 * 0.3 / Plain.Height;
    FSceneReferenceView RefView;
    const TArray<FLinearColor> A = Render(Plain);
    const TArray<FLinearColor> B = Render(Jittered, &RefView);
    const FSceneReference Reference = FSceneReference::FromWorld(World);
    int32 Changed = 0;
    FTally T;
    for (int32 Y = 0; Y < Plain.Height; ++Y)
    {
        for (int32 X = 0; X < Plain.Width; ++X)
        {
            const int32 I = Y * Plain.Width + X;
            // This count records pixels whose object differs between the plain and jittered
            // pictures.
            Changed += DecodeHitProxy(A[I]) != DecodeHitProxy(B[I]);
            // The jittered pixel centre sees what the plain view sees 0.4 px left and 0.3 px up of it.
            const FSceneRayHit Shifted = Reference.Trace(
                RefView.Origin,
                FSceneReferenceView::Make(Plain.Origin, Plain.Rotation, Plain.FOV, Plain.Width, Plain.Height)
                    .GetPixelDirection(X + 0.5 - 0.4, Y + 0.5 - 0.3),
                RefView.GetForward(), RefView.GetNearPlane());
            const FSceneReferencePixel R = Reference.TracePixel(RefView, X, Y);
            if (R.bNearEdge)
                continue;
            ++T.Compared;
            if (R.Hit.HitProxyId != Shifted.HitProxyId)
                T.Fail(X, Y, "reference and shifted reference differ");
            else if (DecodeHitProxy(B[I]) != std::max(R.Hit.HitProxyId.Index, 0))
                T.Fail(X, Y,
                       "jittered picture " + std::to_string(DecodeHitProxy(B[I])) + " expected " +
                           std::to_string(R.Hit.HitProxyId.Index));
        }
    }
    EXPECT_GT(Changed, 0) << "some silhouettes move";
    EXPECT_GT(T.Compared, Plain.Width * Plain.Height * 3 / 4);
    EXPECT_EQ(T.Mismatches, 0) << T.First;
}

TEST_F(SceneRenderingTest, HiddenActorsAndComponentsAreNotDrawn)
{
    FViewSetup Setup;
    Setup.bHitProxies = true;
    auto Count = [&](const TArray<FLinearColor>& Pixels, const UPrimitiveComponent* Component)
    {
        // Each box is drawn with its component's first hit proxy, so counting that index counts
        // its pixels.
        const int32 Id = Component->GetHitProxies()[0]->Id.Index;
        int32 Hits = 0;
        for (const FLinearColor& C : Pixels)
            Hits += DecodeHitProxy(C) == Id;
        return Hits;
    };
    UPrimitiveComponent* RedBox = Red->FindComponentByClass<UBoxComponent>();
    UPrimitiveComponent* GlowBox = Glow->FindComponentByClass<UBoxComponent>();
    const TArray<FLinearColor> Before = Render(Setup);
    // Both boxes cover more than 100 pixels beforehand, which makes the zero counts below
    // meaningful.
    ASSERT_GT(Count(Before, RedBox), 100);
    ASSERT_GT(Count(Before, GlowBox), 100);

    // This hides the red box at the actor level and the glowing box at the component level.
    Red->SetActorHiddenInGame(true);
    GlowBox->SetHiddenInGame(true);
    FSceneReferenceView RefView;
    const TArray<FLinearColor> After = Render(Setup, &RefView);
    EXPECT_EQ(Count(After, RedBox), 0);
    EXPECT_EQ(Count(After, GlowBox), 0);
    // What was behind them now shows, as the reference of the remaining scene says.
    const FSceneReference Reference = FSceneReference::FromWorld(World);
    // The reference is built after hiding and keeps four boxes: the floor, the box behind the
    // camera and the two pillars.
    ASSERT_EQ(Reference.GetBoxes().Num(), 4);
    FTally T;
    for (int32 Y = 0; Y < Setup.Height; ++Y)
        for (int32 X = 0; X < Setup.Width; ++X)
        {
            const FSceneReferencePixel R = Reference.TracePixel(RefView, X, Y);
            if (!R.bNearEdge &&
                DecodeHitProxy(After[Y * Setup.Width + X]) != std::max(R.Hit.HitProxyId.Index, 0))
                T.Fail(X, Y, "hit proxy");
        }
    EXPECT_EQ(T.Mismatches, 0) << T.First;
}

TEST_F(SceneRenderingTest, TheViewRectangleReceivesTheViewAndTheRestKeepsItsContent)
{
    const FLinearColor Clear(0.3f, 0.2f, 0.1f, 1.0f);
    UTextureRenderTarget2D* Target = MakeTarget(200, 100, Clear);
    FViewSetup Setup;
    Setup.Width = 200;
    Setup.Height = 100;
    // The rectangle covers x 40..200 and y 10..90, which is 160 x 80 = 12800 pixels.
    Setup.ViewRect = FIntRect(40, 10, 200, 90);
    FSceneReferenceView RefView;
    const TArray<FLinearColor> Pixels = Render(Setup, &RefView, Target);
    ASSERT_EQ(Pixels.Num(), 200 * 100);
    EXPECT_EQ(RefView.ViewRect, Setup.ViewRect);
    const FSceneReference Reference = FSceneReference::FromWorld(World);
    FTally T;
    for (int32 Y = 0; Y < 100; ++Y)
        for (int32 X = 0; X < 200; ++X)
        {
            const FLinearColor& P = Pixels[Y * 200 + X];
            // X never reaches 200, so only the left, top and bottom bounds decide whether a pixel
            // is inside.
            const bool bInside = X >= 40 && Y >= 10 && Y < 90;
            if (!bInside)
            {
                // Outside the rectangle, the target must keep the clear colour MakeTarget gave it.
                if (!NearColor(P, Clear, 0.0f, 1e-3f))
                    T.Fail(X, Y, "outside the rectangle " + ToString(P));
                continue;
            }
            const FSceneReferencePixel R = Reference.TracePixel(RefView, X, Y);
            ++T.Compared;
            // Edge pixels are counted but not compared, so Compared must equal the full rectangle.
            if (!R.bNearEdge && !NearColor(P, R.Hit.Color, 2e-3f, 2e-3f))
                T.Fail(X, Y, ToString(P) + " expected " + ToString(R.Hit.Color));
        }
    EXPECT_EQ(T.Compared, 160 * 80);
    EXPECT_EQ(T.Mismatches, 0) << T.First;
}

// A callback after tonemapping that changes nothing changes no pixel, whichever texture the renderer hands
// it: the tonemap's own, a copy made for it, or the family's target itself.
TEST_F(SceneRenderingTest, AnUntouchedAfterTonemapCallbackLeavesEveryPixelAsItWas)
{
    struct FCase
    {
        const char* Name;
        bool bTonemapper;
        ETextureRenderTargetFormat Format;
        FIntRect ViewRect;
    };
    const FCase Cases[] = {
        {"half-float target, whole view", false, RTF_RGBA16f, FIntRect()},
        {"tonemapped", true, RTF_RGBA16f, FIntRect()},
        {"8-bit target", false, RTF_RGBA8, FIntRect()},
        {"view rectangle of a half-float target", false, RTF_RGBA16f, FIntRect(40, 10, 200, 90)},
        {"tonemapped view rectangle", true, RTF_RGBA16f, FIntRect(40, 10, 200, 90)},
    };
    TSharedPtr<FUntouchedAfterTonemap, ESPMode::ThreadSafe> Untouched =
        FSceneViewExtensions::NewExtension<FUntouchedAfterTonemap>();
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FViewSetup Setup;
        Setup.Width = 200;
        Setup.Height = 100;
        Setup.bPostProcessing = true;
        Setup.bTonemapper = Case.bTonemapper;
        Setup.ViewRect = Case.ViewRect;
        // The glowing box's emissive colour is above 1: the tonemap's clamp shows in the picture.
        const FLinearColor Clear(0.3f, 0.2f, 0.1f, 1.0f);
        // Each render goes into a fresh target of the case's format, so the two pictures differ
        // only by whether the callback was active.
        Untouched->bActive = false;
        const TArray<FLinearColor> Without = Render(Setup, nullptr, MakeTarget(200, 100, Clear, Case.Format));
        Untouched->bActive = true;
        const TArray<FLinearColor> With = Render(Setup, nullptr, MakeTarget(200, 100, Clear, Case.Format));
        Untouched->bActive = false;
        FlushRenderingCommands();
        {
            std::lock_guard<std::mutex> Lock(Untouched->Mutex);
            EXPECT_EQ(Untouched->Calls, 1);
            // The callback's input is expected to be FloatRGBA even for an 8-bit target and with
            // the tonemapper on.
            EXPECT_EQ(Untouched->InputFormat, PF_FloatRGBA);
            // A case without a view rectangle covers the whole 200 x 100 target.
            const FIntPoint ViewSize = Case.ViewRect.Width() > 0 ? Case.ViewRect.Size() : FIntPoint(200, 100);
            EXPECT_EQ(Untouched->InputRect.Size(), ViewSize);
            Untouched->Calls = 0;
        }
        ASSERT_EQ(Without.Num(), 200 * 100);
        ASSERT_EQ(With.Num(), Without.Num());
        int32 Differ = 0;
        std::string First;
        // memcmp demands bit-identical pixels rather than closeness within a tolerance.
        for (int32 I = 0; I < With.Num(); ++I)
            if (std::memcmp(&With[I], &Without[I], sizeof(FLinearColor)) != 0 && Differ++ == 0)
                First = std::to_string(I % 200) + "," + std::to_string(I / 200) + ": " + ToString(With[I]) +
                        " instead of " + ToString(Without[I]);
        EXPECT_EQ(Differ, 0) << First;
    }
    // The extension is dropped and the render thread flushed, so no later render still holds its
    // callback.
    Untouched.Reset();
    FlushRenderingCommands();
}

// A view whose picture a callback replaces may leave its scene undrawn, but only when nothing can see it:
// the output of a callback that hands back the scene or a copy of it, and a later pass reading the scene
// colour, show the scene as it is drawn without the callback, even over pooled textures that hold another
// view's picture.
TEST_F(SceneRenderingTest, AReplacedPictureStillShowsTheSceneToWhoeverReadsIt)
{
    using EMode = FReplacingAfterTonemap::EMode;
    // The fixture's grabber reads the scene textures of every view: here only the cases read them.
    Grabber->bActive = false;
    struct FCase
    {
        const char* Name;
        EMode Mode;
        bool bGrab;
        bool bOutputIsTheScene;
    };
    const FCase Cases[] = {
        {"scene colour itself", EMode::SceneColorItself, false, true},
        {"copy of the scene colour", EMode::CopyOfSceneColor, false, true},
        {"external texture, scene colour read after", EMode::External, true, false},
    };
    TSharedPtr<FReplacingAfterTonemap, ESPMode::ThreadSafe> Replacer =
        FSceneViewExtensions::NewExtension<FReplacingAfterTonemap>();
    FViewSetup Setup;
    Setup.Width = 200;
    Setup.Height = 100;
    Setup.bPostProcessing = true;
    // Tonemapped, the callbacks get the tonemap's texture and no copy of the scene is made for them.
    Setup.bTonemapper = true;
    FViewSetup Elsewhere = Setup;
    // Turned to pitch 30 and yaw 170, this view sees a different picture from Setup's.
    Elsewhere.Rotation = FRotator(30, 170, 0);
    // The scene colour as it is drawn: the same view without the tonemap's clamp.
    FViewSetup Untonemapped = Setup;
    Untonemapped.bTonemapper = false;
    const TArray<FLinearColor> Scene = Render(Untonemapped);
    ASSERT_EQ(Scene.Num(), 200 * 100);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        // Leaves another picture in the pooled scene textures.
        Render(Elsewhere);
        Replacer->Mode = Case.Mode;
        Replacer->bGrab = Case.bGrab;
        // Both fresh, so they read as zeros until written.
        FRHIResourceCreateInfo ReplacementInfo(TEXT("Replacement")), GrabbedInfo(TEXT("Grabbed"));
        Replacer->Replacement =
            RHICreateTexture2D(200, 100, uint8(PF_FloatRGBA), 1, 1,
                               TexCreate_RenderTargetable | TexCreate_ShaderResource, ReplacementInfo);
        Replacer->Grabbed =
            RHICreateTexture2D(200, 100, uint8(PF_FloatRGBA), 1, 1,
                               TexCreate_RenderTargetable | TexCreate_ShaderResource, GrabbedInfo);
        Replacer->bActive = true;
        const TArray<FLinearColor> Output = Render(Setup);
        Replacer->bActive = false;
        FlushRenderingCommands();
        ASSERT_EQ(Output.Num(), Scene.Num());
        int32 OutputDiffers = 0;
        for (int32 I = 0; I < Scene.Num(); ++I)
            OutputDiffers += std::memcmp(&Output[I], &Scene[I], sizeof(FLinearColor)) != 0;
        // The reference picture is the untonemapped render, because the callback's output takes
        // the place of the tonemapped picture. In the external case every pixel must differ from
        // it.
        if (Case.bOutputIsTheScene)
            EXPECT_EQ(OutputDiffers, 0);
        else
            EXPECT_EQ(OutputDiffers, Scene.Num()) << "the replacement should cover the whole output";
        if (Case.bGrab)
        {
            // The late copy of the scene colour must match the scene as drawn, even though the
            // view's output was replaced.
            const TArray<FLinearColor> Grabbed = ReadPixels(Replacer->Grabbed);
            ASSERT_EQ(Grabbed.Num(), Scene.Num());
            int32 GrabDiffers = 0;
            for (int32 I = 0; I < Scene.Num(); ++I)
                GrabDiffers += std::memcmp(&Grabbed[I], &Scene[I], sizeof(FLinearColor)) != 0;
            EXPECT_EQ(GrabDiffers, 0);
        }
        // Both textures are released for each case, so the next case starts with fresh ones.
        Replacer->Grabbed.SafeRelease();
        Replacer->Replacement.SafeRelease();
    }
    Replacer.Reset();
    FlushRenderingCommands();
}

TEST_F(SceneRenderingTest, SceneCaptureRendersTheSameAsADirectViewAndLeavesOutItsHiddenActors)
{
    USceneCaptureComponent2D* Capture = SpawnCapture();
    Capture->GetOwner()->SetActorLocationAndRotation(FVector(-50, 30, 80), FRotator(-8, -10, 0));
    Capture->FOVAngle = 75.0f;
    Capture->CaptureSource = SCS_SceneColorHDR;
    // With per-frame capture off, only the explicit CaptureScene calls render into the target.
    Capture->bCaptureEveryFrame = false;
    UTextureRenderTarget2D* Target = MakeTarget(96, 64);
    Capture->TextureTarget = Target;

    Capture->CaptureScene();
    FlushRenderingCommands();
    TArray<FLinearColor> Captured;
    ASSERT_TRUE(Target->GameThread_GetRenderTargetResource()->ReadLinearColorPixels(Captured));
    {
        std::lock_guard<std::mutex> Lock(Grabber->Mutex);
        // The grabber is still active from SetUp, so it records the capture's view.
        EXPECT_TRUE(Grabber->bSawSceneCapture) << "capture views are marked as scene captures";
    }

    FViewSetup Setup;
    Setup.Origin = FVector(-50, 30, 80);
    Setup.Rotation = FRotator(-8, -10, 0);
    Setup.FOV = 75.0;
    Setup.Width = 96;
    Setup.Height = 64;
    const TArray<FLinearColor> Direct = Render(Setup);
    ASSERT_EQ(Captured.Num(), Direct.Num());
    int32 Different = 0;
    for (int32 I = 0; I < Direct.Num(); ++I)
        Different += Captured[I] != Direct[I];
    EXPECT_EQ(Different, 0);

    // Hidden actors of the capture are left out; so are actors hidden in game.
    Capture->HideActorComponents(Red);
    Glow->SetActorHiddenInGame(true);
    Capture->CaptureScene();
    FlushRenderingCommands();
    ASSERT_TRUE(Target->GameThread_GetRenderTargetResource()->ReadLinearColorPixels(Captured));
    FSceneBoxFilter Filter;
    Filter.HiddenActors.Add(Red);
    // The filter names only Red, and the reference must still leave out the glowing box because it
    // is hidden in game. That gives 6 - 2 = 4 boxes.
    const FSceneReference Reference = FSceneReference::FromWorld(World, &Filter);
    ASSERT_EQ(Reference.GetBoxes().Num(), 4);
    // The capture has no FSceneView to copy, so the reference view is built from the same pose,
    // FOV and size.
    const FSceneReferenceView RefView = FSceneReferenceView::Make(Setup.Origin, Setup.Rotation, 75.0, 96, 64);
    FTally T;
    for (int32 Y = 0; Y < 64; ++Y)
        for (int32 X = 0; X < 96; ++X)
        {
            const FSceneReferencePixel R = Reference.TracePixel(RefView, X, Y);
            if (R.bNearEdge)
                continue;
            ++T.Compared;
            T.Boxes += R.Hit.bHitBox;
            if (!NearColor(Captured[Y * 96 + X], R.Hit.Color, 2e-3f, 2e-3f))
                T.Fail(X, Y, ToString(Captured[Y * 96 + X]) + " expected " + ToString(R.Hit.Color));
        }
    EXPECT_GT(T.Boxes, 500);
    EXPECT_EQ(T.Mismatches, 0) << T.First;
}

TEST_F(SceneRenderingTest, CapturesThatCannotRenderSayWhyAndLeaveTheTargetAlone)
{
    USceneCaptureComponent2D* Capture = SpawnCapture();
    const FLinearColor Clear(0.3f, 0.2f, 0.1f, 1.0f);
    UTextureRenderTarget2D* Target = MakeTarget(8, 8, Clear);
    FLogCapture Log;

    // With no target set yet, this capture must be refused.
    Capture->CaptureScene(); // no target
    Capture->TextureTarget = Target;
    // Each of these fields of view must be refused with its own "field of view" message, which
    // accounts for the four counted below.
    for (float Fov : {0.0f, 180.0f, -5.0f, std::nanf("")})
    {
        Capture->FOVAngle = Fov;
        Capture->CaptureScene();
    }
    Capture->FOVAngle = 90.0f;
    // The depth source must be refused with a message about capture source 4.
    Capture->CaptureSource = SCS_SceneDepth;
    Capture->CaptureScene();
    FlushRenderingCommands();
    EXPECT_TRUE(Log.HasSubstring(TEXT("has no texture target"))) << ToStd(Log.Dump());
    int32 FovLines = 0;
    for (const FString& Message : Log.Messages())
        FovLines += Message.Contains(TEXT("field of view")) ? 1 : 0;
    EXPECT_EQ(FovLines, 4) << ToStd(Log.Dump());
    EXPECT_TRUE(Log.HasSubstring(TEXT("capture source 4 is not supported")));
    TArray<FLinearColor> Pixels;
    ASSERT_TRUE(Target->GameThread_GetRenderTargetResource()->ReadLinearColorPixels(Pixels));
    for (const FLinearColor& P : Pixels)
        EXPECT_TRUE(NearColor(P, Clear, 0.0f, 1e-3f)) << ToString(P);
    // All six calls are counted, refused ones included: one without a target, four bad fields of
    // view and one bad source.
    EXPECT_EQ(Capture->GetCaptureSceneCount(), 6);
}

// A capture component destroyed and collected while its capture still waits on the render thread: its
// rendering state outlives the queued capture, as the engine keeps it until the render thread is done.
TEST_F(SceneRenderingTest, ACaptureDestroyedWhileItsRenderIsQueuedKeepsItsStateUntilTheRender)
{
    USceneCaptureComponent2D* Capture = SpawnCapture();
    // Persisting the rendering state makes the capture own a view state, which the live-state
    // count can track.
    Capture->bAlwaysPersistRenderingState = true;
    Capture->TextureTarget = MakeTarget(16, 16, FLinearColor(0, 0, 0, 1));
    const int32 StatesBefore = FSceneViewStateReference::GetNumLiveStates();

    // Hold the render thread so that the capture stays queued behind this command.
    std::promise<void> Release;
    std::shared_future<void> Released = Release.get_future().share();
    // The render thread blocks on the shared future, so the capture queued next cannot run until
    // the test releases it.
    ENQUEUE_RENDER_COMMAND(HoldRenderThread)([Released](FRHICommandListImmediate&) { Released.wait(); });
    Capture->CaptureScene();
    // The view state already exists on the game thread while its capture is still queued.
    EXPECT_EQ(FSceneViewStateReference::GetNumLiveStates(), StatesBefore + 1);
    Capture->DestroyComponent(false);
    CollectGarbage();
    // The component is destroyed and collected, yet its state stays alive for the capture that is
    // still queued.
    EXPECT_EQ(FSceneViewStateReference::GetNumLiveStates(), StatesBefore + 1);

    Release.set_value();
    FlushRenderingCommands();
    // Once the held command is released and the queue flushed, the state goes away and the count
    // returns to where it started.
    EXPECT_EQ(FSceneViewStateReference::GetNumLiveStates(), StatesBefore);
}
