// The renderer seen from a camera: the procedural scene against its CPU reference, scene view extensions
// replacing one camera's picture, post-process materials loaded from a plugin's content, show flags.
#include "Camera/CameraActor.h"
#include "CameraViewport.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "EngineLoop.h"
#include "Materials/Material.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "PostProcess/PostProcessing.h"
#include "ProceduralScene.h"
#include "RenderingTestSupport.h"
#include "RendererInterface.h"
#include "SceneViewExtension.h"
#include "TestSupport.h"
#include "TextureResource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <vector>

using namespace RenderingTest;

namespace
{
// The viewport size is shared by the fixture's viewports and by the ray reconstruction in
// CompareWithScene: 64 × 48 = 3072 pixels.
constexpr int32 ViewW = 64;
constexpr int32 ViewH = 48;

// Checked counts the pixels compared, those not near a cell border. DistinctCells counts the
// different cells among them, and FirstMismatch describes only the first failing pixel.
struct FSceneComparison
{
    int32 Checked = 0;
    int32 Mismatches = 0;
    int32 DistinctCells = 0;
    std::string FirstMismatch;
};

// Compares a viewport picture with the scene's CPU reference along each pixel's ray, skipping pixels whose
// ray is within half a degree of a cell border.
FSceneComparison CompareWithScene(const TArray<FLinearColor>& Pixels, const FRotator& Rotation,
                                  float FovDegrees)
{
    FSceneComparison Result;
    const FVector Forward = Rotation.GetForwardVector();
    const FVector Right = Rotation.GetRightVector();
    const FVector Up = Rotation.GetUpVector();
    // fov × π / 360 is half the field of view in radians, so TanX is the half-width of the image
    // plane at distance 1. For 90° it is 1, and TanY is then 1 × 48 / 64 = 0.75.
    const double TanX = std::tan(FovDegrees * DOUBLE_PI / 360.0);
    const double TanY = TanX * ViewH / ViewW;
    TSet<int32> Cells;
    for (int32 Y = 0; Y < ViewH; ++Y)
    {
        for (int32 X = 0; X < ViewW; ++X)
        {
            // Pixel centres map to −1..1 with Y flipped so that row 0 is the top: pixel (0,0)
            // gives NdcX = 0.5/64×2−1 ≈ −0.984 and NdcY = 1−0.5/48×2 ≈ 0.979.
            const double NdcX = (X + 0.5) / ViewW * 2.0 - 1.0;
            const double NdcY = 1.0 - (Y + 0.5) / ViewH * 2.0;
            // The ray is not normalized; GetCell and GetColor receive it as it is.
            const FVector Dir = Forward + Right * (NdcX * TanX) + Up * (NdcY * TanY);
            bool bNearBorder = false;
            const FIntPoint Cell = FProceduralScene::GetCell(Dir, 0.5, bNearBorder);
            // A pixel near a border may be rendered with the neighbouring cell's colour, so it is
            // skipped rather than counted as a mismatch.
            if (bNearBorder)
                continue;
            ++Result.Checked;
            // Packs the cell into one integer key so that the set counts distinct cells.
            Cells.Add(Cell.Y * 100 + Cell.X);
            const FLinearColor Expected = FProceduralScene::GetColor(Dir);
            if (!Near(Pixels[Y * ViewW + X], Expected, 2e-3f))
            {
                // The post-increment lets only the first mismatch write FirstMismatch, while every
                // mismatch is counted.
                if (Result.Mismatches++ == 0)
                    Result.FirstMismatch = std::to_string(X) + "," + std::to_string(Y) + " got " +
                                           ToString(Pixels[Y * ViewW + X]) + " expected " +
                                           ToString(Expected);
            }
        }
    }
    Result.DistinctCells = Cells.Num();
    return Result;
}

// One recorded extension callback with the thread it ran on; the test expects exactly one of the
// two flags to be set.
struct FEvent
{
    std::string Name;
    bool bGameThread;
    bool bRenderThread;
};

// Replaces the after-tonemap output of the views of one actor with a texture.
class FReplaceExtension : public FSceneViewExtensionBase
{
public:
    // Owner selects whose views get replaced; Replacement is the texture shown instead, and it is
    // null in the priority test.
    FReplaceExtension(const FAutoRegister& AutoRegister, AActor* InOwner,
                      TRefCountPtr<FRHITexture> InReplacement)
        : FSceneViewExtensionBase(AutoRegister), Owner(InOwner), Replacement(std::move(InReplacement))
    {
    }

    void SetupViewFamily(FSceneViewFamily&) override { Record("SetupViewFamily"); }
    void SetupView(FSceneViewFamily&, FSceneView& View) override
    {
        // Tagging owner and other lets the test tell the two view families apart in the event
        // order.
        Record(View.ViewActor == Owner ? "SetupView(owner)" : "SetupView(other)");
    }
    void BeginRenderViewFamily(FSceneViewFamily&) override { Record("BeginRenderViewFamily"); }
    void PrePostProcessPass_RenderThread(FRDGBuilder&, const FSceneView&,
                                         const FPostProcessingInputs& Inputs) override
    {
        // Records whether scene color reached the pass, so a missing scene texture shows up in the
        // event names.
        Record(Inputs.SceneTextures && Inputs.SceneTextures->GetParameters()->SceneColorTexture
                   ? "PrePostProcess"
                   : "PrePostProcess(no scene textures)");
    }
    void SubscribeToPostProcessingPass(EPostProcessingPass Pass, FAfterPassCallbackDelegateArray& Callbacks,
                                       bool) override
    {
        // Only the after-tonemap pass gets a callback; the extension leaves other passes alone.
        if (Pass == EPostProcessingPass::AfterTonemap)
            Callbacks.Add(FAfterPassCallbackDelegate::CreateRaw(this, &FReplaceExtension::AfterTonemap));
    }

    FScreenPassTexture AfterTonemap(FRDGBuilder& GraphBuilder, const FSceneView& View,
                                    const FPostProcessMaterialInputs& Inputs)
    {
        Record("AfterTonemap");
        // Views of other actors, and a replacement that does not register, fall through to a copy
        // of the scene color, which leaves their picture unchanged.
        if (View.ViewActor == Owner)
        {
            if (FRDGTextureRef Texture = GraphBuilder.RegisterExternalTexture(
                    CreateRenderTarget(Replacement, TEXT("Replacement"))))
                return FScreenPassTexture(Texture, FIntRect(FIntPoint(0, 0), Texture->Desc.Extent));
        }
        return FScreenPassTexture::CopyFromSlice(GraphBuilder,
                                                 Inputs.GetInput(EPostProcessMaterialInput::SceneColor));
    }

    std::vector<FEvent> TakeEvents()
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        // Swaps in an empty vector under the lock, so each call returns only the events recorded
        // since the previous call.
        return std::exchange(Events, {});
    }

    // Atomic because the game thread sets it while IsActiveThisFrame_Internal reads it during
    // rendering.
    std::atomic<bool> bActive{true};
    int32 Priority = 0;
    // Extensions are gathered by this value, highest first, as ExtensionsAreGatheredByPriority
    // checks.
    int32 GetPriority() const override { return Priority; }

protected:
    bool IsActiveThisFrame_Internal(const FSceneViewExtensionContext&) const override { return bActive; }

private:
    // Callbacks arrive from both the game thread and the render thread, so the event list is
    // guarded by the mutex.
    void Record(const char* Name)
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        Events.push_back({Name, IsInGameThread(), IsInActualRenderingThread()});
    }
    AActor* Owner;
    TRefCountPtr<FRHITexture> Replacement;
    std::mutex Mutex;
    std::vector<FEvent> Events;
};

// Two cameras with different positions, rotations and fields of view, each with its own ViewW ×
// ViewH viewport; tests that drive the engine loop register the viewports themselves.
class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartRenderingThread();
        World = UWorld::CreateWorld(EWorldType::Game, true);
        ASSERT_NE(World, nullptr);
        CameraA = World->SpawnActor<ACameraActor>(FVector(0, 0, 0), RotationA);
        CameraB = World->SpawnActor<ACameraActor>(FVector(100, 0, 50), RotationB);
        ASSERT_TRUE(CameraA && CameraB);
        CameraA->GetCameraComponent()->FieldOfView = 90.0f;
        CameraB->GetCameraComponent()->FieldOfView = 60.0f;
        ViewportA = MakeShared<FCameraViewport>(CameraA, ViewW, ViewH);
        ViewportB = MakeShared<FCameraViewport>(CameraB, ViewW, ViewH);
    }
    void TearDown() override
    {
        // Unregistering first keeps the loop from drawing viewports that are about to be reset,
        // and the flush lets queued drawing finish before the viewports and the world go.
        FCameraViewports::UnregisterAll();
        FlushRenderingCommands();
        ViewportA.Reset();
        ViewportB.Reset();
        World->DestroyWorld();
        // The second flush lets releases queued by DestroyWorld run before garbage collection.
        FlushRenderingCommands();
        CollectGarbage();
    }
    // Uses expectations rather than assertions, so a failed read still returns and the caller's
    // own checks report it.
    TArray<FLinearColor> Read(const TSharedPtr<FCameraViewport>& Viewport)
    {
        TArray<FLinearColor> Pixels;
        EXPECT_TRUE(Viewport->ReadPixels(Pixels));
        EXPECT_EQ(Pixels.Num(), ViewW * ViewH);
        return Pixels;
    }

    // CompareWithScene receives these same rotations, so they must match the ones the cameras are
    // spawned with.
    const FRotator RotationA = FRotator(10, 30, 0);
    const FRotator RotationB = FRotator(-20, -75, 0);
    UWorld* World = nullptr;
    ACameraActor* CameraA = nullptr;
    ACameraActor* CameraB = nullptr;
    TSharedPtr<FCameraViewport> ViewportA;
    TSharedPtr<FCameraViewport> ViewportB;
};

// The target is rooted and cleared to Color right away through UpdateResourceImmediate(true);
// DropTarget undoes both.
UTextureRenderTarget2D* MakeFilledTarget(const FLinearColor& Color, int32 W, int32 H)
{
    UTextureRenderTarget2D* RT = NewObject<UTextureRenderTarget2D>();
    RT->AddToRoot();
    RT->ClearColor = Color;
    RT->InitAutoFormat(uint32(W), uint32(H));
    RT->UpdateResourceImmediate(true);
    return RT;
}

void DropTarget(UTextureRenderTarget2D* RT)
{
    RT->ReleaseResource();
    RT->RemoveFromRoot();
    RT->ConditionalBeginDestroy();
}
} // namespace

TEST_F(RendererTest, SceneMatchesTheCpuReferenceAlongEachRay)
{
    // Draw renders each viewport directly, without the engine loop or any registration.
    ViewportA->Draw();
    ViewportB->Draw();
    const FSceneComparison A = CompareWithScene(Read(ViewportA), RotationA, 90.0f);
    const FSceneComparison B = CompareWithScene(Read(ViewportB), RotationB, 60.0f);
    // With the 90° view, more than 3/4 of 3072 (2304) pixels must lie away from cell borders; the
    // narrower 60° view must clear half, 1536.
    EXPECT_GT(A.Checked, ViewW * ViewH * 3 / 4);
    EXPECT_GE(A.DistinctCells, 6) << "the view should cross several cells";
    EXPECT_EQ(A.Mismatches, 0) << A.FirstMismatch;
    EXPECT_GT(B.Checked, ViewW * ViewH / 2);
    EXPECT_EQ(B.Mismatches, 0) << B.FirstMismatch;
    // Turning the camera changes the picture.
    EXPECT_NE(Read(ViewportA)[0], Read(ViewportB)[0]);
}

// The pass-1 callback of an extension replaces the picture of the views of its actor, on the render thread,
// after the game-thread setup calls; the other camera keeps the scene. Inactive or released extensions take
// no part.
TEST_F(RendererTest, ExtensionReplacesOnlyItsCamerasViewport)
{
    const FLinearColor Fill(0.9f, 0.1f, 0.2f, 1.0f);
    // The replacement is 32 × 24, smaller than the 64 × 48 viewport, yet the test expects every
    // viewport pixel to be Fill.
    UTextureRenderTarget2D* Processed = MakeFilledTarget(Fill, 32, 24);
    TSharedPtr<FReplaceExtension> Extension =
        FSceneViewExtensions::NewExtension<FReplaceExtension>(
            CameraA, Processed->GameThread_GetRenderTargetResource()->TextureRHI)
            .ToSharedPtr();
    // Registration is what lets GEngineLoop.Tick draw the viewports; this test never calls Draw
    // directly.
    FCameraViewports::Register(ViewportA.ToSharedRef());
    FCameraViewports::Register(ViewportB.ToSharedRef());

    GEngineLoop.Tick(1.0f / 60.0f);
    // The flush makes sure render-thread callbacks and drawing have finished before the draw
    // counts and events are read.
    FlushRenderingCommands();
    EXPECT_EQ(ViewportA->GetNumDraws(), 1);
    EXPECT_EQ(ViewportB->GetNumDraws(), 1);

    const TArray<FLinearColor> A = Read(ViewportA);
    for (int32 I = 0; I < A.Num(); ++I)
        ASSERT_TRUE(Near(A[I], Fill, 1e-3f)) << "pixel " << I << " " << ToString(A[I]);
    const FSceneComparison B = CompareWithScene(Read(ViewportB), RotationB, 60.0f);
    EXPECT_GT(B.Checked, ViewW * ViewH / 2);
    EXPECT_EQ(B.Mismatches, 0) << B.FirstMismatch;

    // Per family: the game-thread calls in order, then the render-thread ones.
    const std::vector<FEvent> Events = Extension->TakeEvents();
    std::vector<std::string> GameThread, RenderThread;
    for (const FEvent& E : Events)
    {
        // Each callback must run on exactly one of the two threads.
        EXPECT_TRUE(E.bGameThread != E.bRenderThread) << E.Name;
        (E.bGameThread ? GameThread : RenderThread).push_back(E.Name);
    }
    // One view family per registered viewport, A before B, each with its three game-thread calls
    // in this order.
    EXPECT_EQ(GameThread,
              (std::vector<std::string>{"SetupViewFamily", "SetupView(owner)", "BeginRenderViewFamily",
                                        "SetupViewFamily", "SetupView(other)", "BeginRenderViewFamily"}));
    EXPECT_EQ(RenderThread,
              (std::vector<std::string>{"PrePostProcess", "AfterTonemap", "PrePostProcess", "AfterTonemap"}));

    // Inactive this frame: not called, picture back to the scene.
    Extension->bActive = false;
    // With bActive false the extension receives no calls, and camera A shows the scene again.
    GEngineLoop.Tick(1.0f / 60.0f);
    FlushRenderingCommands();
    EXPECT_TRUE(Extension->TakeEvents().empty());
    const FSceneComparison AgainA = CompareWithScene(Read(ViewportA), RotationA, 90.0f);
    EXPECT_EQ(AgainA.Mismatches, 0) << AgainA.FirstMismatch;

    // Registered only while someone holds it.
    Extension->bActive = true;
    const int32 Registered = FSceneViewExtensions::GetNumRegisteredExtensions();
    // The weak pointer shows whether anything still keeps the extension alive once the test's own
    // reference is gone.
    TWeakPtr<FReplaceExtension> Weak(Extension);
    Extension.Reset();
    EXPECT_FALSE(Weak.IsValid());
    // The registry counts one extension fewer once the last shared reference is reset.
    EXPECT_EQ(FSceneViewExtensions::GetNumRegisteredExtensions(), Registered - 1);
    GEngineLoop.Tick(1.0f / 60.0f);
    FlushRenderingCommands();
    EXPECT_EQ(CompareWithScene(Read(ViewportA), RotationA, 90.0f).Mismatches, 0);

    // Unregistered viewports are not drawn by the loop.
    FCameraViewports::Unregister(ViewportB.ToSharedRef());
    GEngineLoop.Tick(1.0f / 60.0f);
    // Ticks one, two and three each drew both viewports and the fourth drew only A, so A has 4
    // draws and B stays at 3.
    EXPECT_EQ(ViewportA->GetNumDraws(), 4);
    EXPECT_EQ(ViewportB->GetNumDraws(), 3);
    DropTarget(Processed);
}

TEST_F(RendererTest, ExtensionsAreGatheredByPriority)
{
    TRefCountPtr<FRHITexture> None;
    // With null replacements these extensions are only sorted here and never asked for a picture.
    auto Low = FSceneViewExtensions::NewExtension<FReplaceExtension>(CameraA, None);
    auto High = FSceneViewExtensions::NewExtension<FReplaceExtension>(CameraA, None);
    auto Middle = FSceneViewExtensions::NewExtension<FReplaceExtension>(CameraA, None);
    // int32(0x80000000) is the lowest int32 value, so Low must sort after Middle at 0 and High at
    // 10.
    Low->Priority = int32(0x80000000);
    High->Priority = 10;
    Middle->Priority = 0;
    const TArray<FSceneViewExtensionRef> Gathered =
        FSceneViewExtensions::GatherActiveExtensions(FSceneViewExtensionContext(World->GetScene()));
    TArray<const ISceneViewExtension*> Order;
    for (const FSceneViewExtensionRef& E : Gathered)
        if (&E.Get() == &High.Get() || &E.Get() == &Middle.Get() || &E.Get() == &Low.Get())
            Order.Add(&E.Get());
    ASSERT_EQ(Order.Num(), 3);
    EXPECT_EQ(Order[0], &High.Get());
    EXPECT_EQ(Order[1], &Middle.Get());
    EXPECT_EQ(Order[2], &Low.Get());
}

// A post-process material from a plugin's content: its pixel shader runs over the camera's picture with the
// parameters of the dynamic instance; weight 0 or the other camera leave the scene as it is.
TEST_F(RendererTest, MaterialFromPluginContentAppliesItsPixelShader)
{
    // The plugin is written under this temporary project's directory, and the loads below expect
    // to find its content through the /RenderTestPlugin path.
    FTempProject Project;
    namespace fs = std::filesystem;
    const fs::path Plugin = fs::path(Project.Dir().ToUtf8()) / "Plugins" / "RenderTestPlugin";
    fs::create_directories(Plugin / "Content" / "Materials");
    WriteText(FString((Plugin / "RenderTestPlugin.uplugin").string()),
              "{ \"FileVersion\": 3, \"CanContainContent\": true }\n");
    fs::copy_file(fs::path(ShaderDir().ToUtf8()) / "M_Scale.usf",
                  Plugin / "Content" / "Materials" / "M_Scale.usf");
    // The .mat text gives the domain, the blend location, the shader file and its entry point, and
    // default parameter values; UseInput 0 selects InputTexture as the source.
    WriteText(FString((Plugin / "Content" / "Materials" / "M_Scale.mat").string()),
              "; test material\nDomain=PostProcess\nBlendableLocation=AfterTonemapping\nShader=M_Scale.usf\n"
              "Entry=MainPS\nScalar.OutputScale=1.0\nScalar.UseInput=0\nTexture.InputTexture=\n");
    // An unknown domain: loading this file must fail and log a message.
    WriteText(FString((Plugin / "Content" / "Materials" / "M_Bad.mat").string()),
              "Domain=Nowhere\nShader=M_Scale.usf\n");

    FLogCapture Log;
    UMaterial* Material = LoadObject<UMaterial>(nullptr, TEXT("/RenderTestPlugin/Materials/M_Scale.M_Scale"));
    ASSERT_NE(Material, nullptr);
    EXPECT_EQ(Material->MaterialDomain, MD_PostProcess);
    EXPECT_EQ(Material->BlendableLocation, BL_AfterTonemapping);
    // Loading the same path a second time returns the same object rather than a new one.
    EXPECT_EQ(LoadObject<UMaterial>(nullptr, TEXT("/RenderTestPlugin/Materials/M_Scale.M_Scale")), Material);
    EXPECT_EQ(LoadObject<UMaterial>(nullptr, TEXT("/RenderTestPlugin/Materials/M_None.M_None")), nullptr);
    EXPECT_EQ(LoadObject<UMaterial>(nullptr, TEXT("/NoSuchPlugin/Materials/M_Scale.M_Scale")), nullptr);
    EXPECT_EQ(LoadObject<UMaterial>(nullptr, TEXT("/RenderTestPlugin/Materials/M_Bad.M_Bad")), nullptr);
    // The log capture was created before the loads, so it catches the message from M_Bad.
    EXPECT_TRUE(Log.HasSubstring(TEXT("unknown domain Nowhere")));

    const FLinearColor Fill(0.2f, 0.4f, 0.6f, 1.0f);
    UTextureRenderTarget2D* Input = MakeFilledTarget(Fill, 16, 16);
    UMaterialInstanceDynamic* Instance = UMaterialInstanceDynamic::Create(Material, nullptr);
    ASSERT_NE(Instance, nullptr);
    Instance->SetTextureParameterValue(TEXT("InputTexture"), Input);
    // With UseInput 0 the shader scales InputTexture by OutputScale: Fill (0.2, 0.4, 0.6) × 0.5
    // gives the (0.1, 0.2, 0.3) checked below, with alpha expected at 1.
    Instance->SetScalarParameterValue(TEXT("OutputScale"), 0.5f);
    EXPECT_EQ(Instance->K2_GetScalarParameterValue(TEXT("OutputScale")), 0.5f);
    EXPECT_EQ(Instance->K2_GetScalarParameterValue(TEXT("UseInput")), 0.0f);
    EXPECT_EQ(Instance->K2_GetTextureParameterValue(TEXT("InputTexture")), Input);

    UCameraComponent* Camera = CameraA->GetCameraComponent();
    // Weight 1 applies the material fully to camera A only; camera B has no blendable.
    Camera->AddOrUpdateBlendable(Instance, 1.0f);
    ViewportA->Draw();
    ViewportB->Draw();
    const TArray<FLinearColor> A = Read(ViewportA);
    for (int32 I = 0; I < A.Num(); ++I)
        ASSERT_TRUE(Near(A[I], FLinearColor(0.1f, 0.2f, 0.3f, 1.0f), 2e-3f))
            << "pixel " << I << " " << ToString(A[I]);
    EXPECT_EQ(CompareWithScene(Read(ViewportB), RotationB, 60.0f).Mismatches, 0);

    // The material's other branch works on the pass input: the scene, scaled.
    Instance->SetScalarParameterValue(TEXT("UseInput"), 1.0f);
    ViewportA->Draw();
    const TArray<FLinearColor> Scaled = Read(ViewportA);
    // With post-processing off, the viewport shows the unprocessed scene, which serves as the
    // reference for the scaled picture; the flag is set back right after.
    ViewportA->ShowFlags.PostProcessing = 0;
    ViewportA->Draw();
    const TArray<FLinearColor> Plain = Read(ViewportA);
    ViewportA->ShowFlags.PostProcessing = 1;
    // Each Scaled pixel is compared with the Plain pixel times 0.5, within 2e-3.
    for (int32 I = 0; I < Scaled.Num(); ++I)
        ASSERT_TRUE(Near(Scaled[I], Plain[I] * 0.5f, 2e-3f)) << "pixel " << I;

    // Weight 0 takes the material out.
    Camera->AddOrUpdateBlendable(Instance, 0.0f);
    // Weight 0 leaves the blendable on the camera, but the picture must match the scene again.
    ViewportA->Draw();
    EXPECT_EQ(CompareWithScene(Read(ViewportA), RotationA, 90.0f).Mismatches, 0);

    // Clearing the blendables and the loaded content objects keeps this material out of later
    // tests.
    Camera->PostProcessSettings.WeightedBlendables.Array.Empty();
    ResetLoadedContentObjects();
    DropTarget(Input);
}

// Show flags: 32 to a word in declaration order, named flags at their positions, game mode all on.
TEST(ShowFlagsTest, NamedFlagsSitAtTheirWordAndBit)
{
    // Game mode turns on every flag except hit proxies, so the loop below expects every word full
    // except word 3.
    FEngineShowFlags Flags(ESFIM_Game);
    // Everything on in a game view except the hit-proxy pass (word 3, bit 27), which callers ask for.
    for (int32 Word = 0; Word < FEngineShowFlags::NumWords; ++Word)
        EXPECT_EQ(Flags.GetWord(Word), Word == 3 ? ~(1u << 27) : 0xFFFFFFFFu);
    EXPECT_FALSE(Flags.HitProxies);
    struct FCase
    {
        const TCHAR* Name;
        int32 Index;
    };
    const FCase Cases[] = {
        {TEXT("Bloom"), 1},           {TEXT("Tonemapper"), 3},        {TEXT("TemporalAA"), 5},
        {TEXT("EyeAdaptation"), 7},   {TEXT("Vignette"), 13},         {TEXT("ColorGrading"), 33},
        {TEXT("ToneCurve"), 47},      {TEXT("LumenReflections"), 67}, {TEXT("LightShafts"), 140},
        {TEXT("ScreenSpaceAO"), 165}, {TEXT("VolumetricFog"), 168}};
    for (const FCase& Case : Cases)
    {
        // Starting from all bits set, clearing one flag must leave exactly that bit off in its
        // word.
        FEngineShowFlags F(ESFIM_All0);
        for (int32 Word = 0; Word < FEngineShowFlags::NumWords; ++Word)
            F.SetWord(Word, 0xFFFFFFFFu);
        EXPECT_EQ(FEngineShowFlags::FindIndexByName(Case.Name), Case.Index) << FString(Case.Name).ToUtf8();
        F.SetSingleFlag(uint32(Case.Index), false);
        // Index / 32 selects the word and Index % 32 the bit: LightShafts at 140 is word 4, bit
        // 12.
        EXPECT_EQ(F.GetWord(Case.Index / 32), ~(1u << (Case.Index % 32))) << FString(Case.Name).ToUtf8();
    }
    Flags.SetTonemapper(false);
    Flags.SetVolumetricFog(false);
    // Tonemapper at 3 is word 0, bit 3, so 0xFFFFFFFF − 8 gives 0xFFFFFFF7. VolumetricFog at 168 =
    // 5 × 32 + 8 clears 0x100 in word 5, giving 0xFFFFFEFF.
    EXPECT_EQ(Flags.Words[0], 0xFFFFFFF7u);
    EXPECT_EQ(Flags.Words[5], 0xFFFFFEFFu);
    // Only bit 27 of word 3 is set, which is index 3 × 32 + 27 = 123, HitProxies; index 96, bit 0
    // of the same word, is now off.
    Flags.SetWord(3, 0x08000000u);
    EXPECT_TRUE(Flags.HitProxies);
    EXPECT_FALSE(Flags.GetSingleFlag(96));
}
