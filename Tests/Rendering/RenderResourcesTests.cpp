// The processed render target of an instance and the two display paths that put it on the camera's viewport:
// the instance's view extension and the post-process material among the camera's blendables.
#include "ManagerTestSupport.h"

#include "CameraViewport.h"
#include "Materials/Material.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "RHI.h"
#include "SceneViewExtension.h"
#include "UObject/GarbageCollection.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace
{
// MiB turns the video-memory figure into bytes: 24576 MiB is 24 GiB.
constexpr int64 MiB = 1024 * 1024;
// FillTarget writes this colour into the processed target, so a viewport showing the target can be
// told apart from the camera's black picture. Only R, G and B are ever compared.
const FLinearColor Processed(0.2f, 0.6f, 0.5f, 1.0f);

// Compares R, G and B, each within Tolerance, and ignores alpha. The default 2e-3 absorbs
// half-float rounding: for example, 0.6 stored as a half reads back as about 0.6001.
bool SameColor(const FLinearColor& A, const FLinearColor& B, float Tolerance = 2e-3f)
{
    return std::abs(A.R - B.R) <= Tolerance && std::abs(A.G - B.G) <= Tolerance &&
           std::abs(A.B - B.B) <= Tolerance;
}

class RenderResourcesTest : public FManagerRenderingTest
{
protected:
    // Fixes the video memory and the largest texture size the RHI reports, so the sizing cases do
    // not depend on the machine's GPU. The 8192 caps the cases expect are below this 16384
    // maximum.
    void SetUp() override
    {
        FManagerRenderingTest::SetUp();
        RHITestHooks::SetDedicatedVideoMemory(24576 * MiB);
        RHITestHooks::SetMaxTextureDimensions(16384);
    }

    void TearDown() override
    {
        // The viewport is released before the base fixture tears down the camera and world it was
        // made for.
        Viewport.Reset();
        ResetLoadedContentObjects();
        FManagerRenderingTest::TearDown();
    }

    // Reads the record's target on every call, because SetupRenderResources can replace it.
    // TargetSize gives (0, 0) when there is no target, for example after a failed creation.
    UTextureRenderTarget2D* Target() const { return Record()->ProcessedRenderTarget; }
    FIntPoint TargetSize() const
    {
        return Target() ? FIntPoint(Target()->SizeX, Target()->SizeY) : FIntPoint(0, 0);
    }

    // Every pixel of the viewport's view rectangle has this colour (to half-float precision).
    bool ViewportShows(const FLinearColor& Color)
    {
        // The viewport is made on first use and then kept, so every later call draws the same 48 x
        // 32 viewport of the fixture's camera.
        if (!Viewport)
            Viewport = MakeShared<FCameraViewport>(Camera, 48, 32);
        Viewport->Draw();
        TArray<FLinearColor> Pixels;
        // A failed read, or a pixel count other than 48 × 32, counts as not showing the colour.
        if (!Viewport->ReadPixels(Pixels) || Pixels.Num() != 48 * 32)
            return false;
        // Only the view rectangle is checked. The camera's aspect ratio is constrained to the
        // target's, so the rest of the viewport can be bars.
        const FIntRect Rect = Viewport->GetViewRect();
        for (int32 Y = Rect.Min.Y; Y < Rect.Max.Y; ++Y)
        {
            for (int32 X = Rect.Min.X; X < Rect.Max.X; ++X)
            {
                // Pixels are row-major with a stride of 48, so pixel (X, Y) is at Y * 48 + X.
                if (!SameColor(Pixels[Y * 48 + X], Color))
                    return false;
            }
        }
        return true;
    }

    TSharedPtr<FCameraViewport> Viewport;
};

// One sizing scenario: the values written into the instance record before SetupRenderResources,
// and the theoretical resolution, target size, output scale and warning expected after it.
struct FSizeCase
{
    const char* What;
    // Written to VRProjectionMode. Every case uses 2; the check after the loop switches to 1.
    int32 ProjectionMode;
    bool bLoaded;
    // Written to CAVERenderMode. The perspective cases use 1, which gives a fixed size whatever
    // the scale, limit or sequence.
    int32 RenderMode;
    FIntPoint OutputResolution;
    FCropRegion Crop;
    float ResolutionScale;
    // Written to bLastResolutionLimited. When it is set, outputs taller than 1024 are scaled down
    // to that height, and outputs of 1024 or less are kept.
    bool bEditorLimit;
    FIntPoint Sequence; // (0, 0): not rendering a sequence
    FIntPoint ExpectedTheoretical;
    FIntPoint ExpectedTarget;
    // This is 1 unless a cap shrinks the target (the editor limit or the processed target's own
    // limit). A sequence that sizes the target leaves it at 1.
    float ExpectedOutputScale;
    const TCHAR* ExpectedWarning; // null: none besides the usual ones
};
} // namespace

TEST_F(RenderResourcesTest, TheProcessedTargetIsSizedFromTheChosenOutput)
{
    // The crop (0, 0, 1, 1) keeps the whole output.
    const FCropRegion Full(0, 0, 1, 1);
    // Worked numbers for the first cases. The editor limit scales 1920 x 1080 to height 1024, so
    // the width is 1920 × 1024 / 1080 = 1820.4, which becomes 1820, and OutputScale is 1024 / 1080
    // ≈ 0.948. Crop and scale keeps half the width and a quarter of the height at scale 0.5,
    // giving 1920 × 0.5 × 0.5 = 480 by 1080 × 0.25 × 0.5 = 135. At scale 0.001 the same crop gives
    // 0.96 x 0.27, which becomes 1 x 1 rather than 0.
    const FSizeCase Cases[] = {
        {"full output",
         2,
         true,
         0,
         {1920, 1080},
         Full,
         1.0f,
         false,
         {0, 0},
         {1920, 1080},
         {1920, 1080},
         1.0f,
         nullptr},
        {"editor limit",
         2,
         true,
         0,
         {1920, 1080},
         Full,
         1.0f,
         true,
         {0, 0},
         {1920, 1080},
         {1820, 1024},
         1024.0f / 1080.0f,
         nullptr},
        {"editor limit, small output",
         2,
         true,
         0,
         {1000, 800},
         Full,
         1.0f,
         true,
         {0, 0},
         {1000, 800},
         {1000, 800},
         1.0f,
         nullptr},
        {"crop and scale",
         2,
         true,
         0,
         {1920, 1080},
         FCropRegion(0.5f, 0, 0.5f, 0.25f),
         0.5f,
         false,
         {0, 0},
         {480, 135},
         {480, 135},
         1.0f,
         nullptr},
        {"rounds to 0",
         2,
         true,
         0,
         {1920, 1080},
         FCropRegion(0, 0, 0.5f, 0.25f),
         0.001f,
         false,
         {0, 0},
         {1, 1},
         {1, 1},
         1.0f,
         nullptr},
        {"sequence smaller",
         2,
         true,
         0,
         {1920, 1080},
         Full,
         1.0f,
         false,
         {1280, 720},
         {1920, 1080},
         {1280, 720},
         1.0f,
         TEXT("序列模式：适配序列分辨率为 1280x720")},
        {"sequence larger",
         2,
         true,
         0,
         {1920, 1080},
         Full,
         1.0f,
         false,
         {4000, 3000},
         {1920, 1080},
         {1920, 1080},
         1.0f,
         nullptr},
        {"perspective",
         2,
         true,
         1,
         {1920, 1080},
         Full,
         2.0f,
         true,
         {640, 480},
         {2048, 1536},
         {2048, 1536},
         1.0f,
         TEXT("透视模式：固定分辨率为 2048x1536")},
        {"perspective, no data",
         2,
         false,
         1,
         {1920, 1080},
         Full,
         1.0f,
         false,
         {0, 0},
         {1024, 768},
         {1024, 768},
         1.0f,
         nullptr},
        {"no data",
         2,
         false,
         0,
         {1920, 1080},
         Full,
         1.0f,
         false,
         {0, 0},
         {2000, 1000},
         {2000, 1000},
         1.0f,
         nullptr},
        {"above the processed target's limit",
         2,
         true,
         0,
         {10000, 5000},
         Full,
         1.0f,
         false,
         {0, 0},
         {10000, 5000},
         {8192, 4096},
         0.8192f,
         nullptr},
        {"near the int32 limit: capped, not wrapped around to one pixel",
         2,
         true,
         0,
         {2147483584, 2147483584},
         Full,
         1.0f,
         false,
         {0, 0},
         {2147483647, 2147483647},
         {8192, 8192},
         8192.0f / 2147483647.0f,
         nullptr},
    };
    // The later cases work as follows. A sequence of 1280 x 720 sizes the target but not the
    // theoretical resolution, while a larger sequence is ignored. Perspective mode fixes 2048 x
    // 1536, or 1024 x 768 without loaded data. Render mode 0 without data uses CaptureResolution
    // 2000 by half of it. An output of 10000 x 5000 is capped to 8192 x 4096, with scale 8192 /
    // 10000. Near the int32 limit, the theoretical size saturates at 2147483647 and the target is
    // capped at 8192.
    for (const FSizeCase& C : Cases)
    {
        SCOPED_TRACE(C.What);
        // Each case starts from a freshly loaded data set with one output at the case's resolution
        // and output number 1. The record fields set below then override it.
        LoadDataSet({{1, 64, 64}}, {{1}}, 1, C.OutputResolution);
        FTalmeroInstanceData* Data = Record();
        Data->ConfigData.OutputConfigs[0].OutputCropRegion = C.Crop;
        Data->VRProjectionMode = C.ProjectionMode;
        Data->bConfigDataLoaded = C.bLoaded;
        Data->CAVERenderMode = C.RenderMode;
        // Used only where the size falls back to the capture resolution: in the "no data" case it
        // gives 2000 x 1000.
        Data->CaptureResolution = 2000;
        Data->ResolutionScale = C.ResolutionScale;
        Data->bLastResolutionLimited = C.bEditorLimit;
        // Sequence rendering is on exactly when the case gives a positive sequence width.
        Data->bLastSequenceRendering = C.Sequence.X > 0;
        Data->LastSequenceResolution = C.Sequence;
        // Created just before the call, so only this case's log lines are searched.
        FLogCapture Log;
        Manager().SetupRenderResources(ID);
        EXPECT_EQ(Record()->TheoreticalOutputResolution, C.ExpectedTheoretical);
        EXPECT_EQ(TargetSize(), C.ExpectedTarget);
        EXPECT_FLOAT_EQ(Record()->OutputScale, C.ExpectedOutputScale);
        // Every call logs this set-up warning with the instance ID, whatever the mode.
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("配置渲染资源 for ") + ID));
        if (C.ExpectedWarning)
        {
            EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, C.ExpectedWarning))
                << ToStd(Log.Dump());
        }
        // Perspective mode also logs the size with a memory estimate at 8 bytes per pixel, the
        // size of a PF_FloatRGBA texel: 2048 × 1536 × 8 / 1048576 = 24.0 MB.
        if (C.RenderMode == 1)
        {
            EXPECT_TRUE(
                Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning,
                        FString::Printf(TEXT("Perspective ProcessedRT: fixed=%dx%d safe=%dx%d approx=%.1fMB"),
                                        C.ExpectedTarget.X, C.ExpectedTarget.Y, C.ExpectedTarget.X,
                                        C.ExpectedTarget.Y,
                                        C.ExpectedTarget.X * C.ExpectedTarget.Y * 8.0 / 1048576.0)));
        }
        // The camera is letterboxed to the target's aspect.
        EXPECT_FLOAT_EQ(Component->AspectRatio, float(C.ExpectedTarget.X) / float(C.ExpectedTarget.Y));
        EXPECT_TRUE(Component->bConstrainAspectRatio);
    }

    // Other projection modes keep the start values and leave the theoretical resolution alone.
    Record()->VRProjectionMode = 1;
    // A capture resolution of 1001 gives 1001 x 500, so the height is half the capture resolution
    // rounded down. The (7, 7) marker must survive the call.
    Record()->CaptureResolution = 1001;
    Record()->TheoreticalOutputResolution = FIntPoint(7, 7);
    Manager().SetupRenderResources(ID);
    EXPECT_EQ(TargetSize(), FIntPoint(1001, 500));
    EXPECT_EQ(Record()->TheoreticalOutputResolution, FIntPoint(7, 7));
}

TEST_F(RenderResourcesTest, AdvancedModeUsesTheAdvancedOutput)
{
    LoadDataSet({{1, 64, 64}}, {{1}});
    // Mode 3 takes the size from AdvOutConfig instead of the output list: 3000 x 1000, cropped to
    // half in each direction, is 1500 x 500.
    Record()->CAVERenderMode = 3;
    Record()->ConfigData.AdvOutConfig = FAdvOutConfig(3000, 1000, FCropRegion(0, 0, 0.5f, 0.5f));
    Manager().SetupRenderResources(ID);
    EXPECT_EQ(Record()->TheoreticalOutputResolution, FIntPoint(1500, 500));
    EXPECT_EQ(TargetSize(), FIntPoint(1500, 500));
}

TEST_F(RenderResourcesTest, OutputNumbersOutOfRange)
{
    // 0 is taken as the first output.
    LoadDataSet({{1, 64, 64}}, {{1}, {1}}, 0, FIntPoint(640, 360));
    Manager().SetupRenderResources(ID);
    EXPECT_EQ(Record()->OutUVID, 1);
    EXPECT_EQ(TargetSize(), FIntPoint(640, 360));
    // Kept to show that the out-of-range call below neither replaces nor resizes the target.
    UTextureRenderTarget2D* Before = Target();

    // Past the last output: the data set is unloaded and no texture is touched.
    Record()->OutUVID = 3;
    // This width change would rebuild the target if the call got as far as sizing.
    Record()->ConfigData.OutputConfigs[0].OutputResolutionX = 100;
    FLogCapture Log;
    Manager().SetupRenderResources(ID);
    // Output 3 of two outputs is reset to 1 and the data set is marked unloaded. The target keeps
    // its pointer and its 640 x 360 size, and no log line mentions it.
    EXPECT_EQ(Record()->OutUVID, 1);
    EXPECT_FALSE(Record()->bConfigDataLoaded);
    EXPECT_EQ(Target(), Before);
    EXPECT_EQ(TargetSize(), FIntPoint(640, 360));
    EXPECT_FALSE(Log.HasSubstring(TEXT("ProcessedRenderTarget")));
}

TEST_F(RenderResourcesTest, TheTargetIsKeptRebuiltOnResizeAndReplacedWhenInvalid)
{
    LoadDataSet({{1, 64, 64}}, {{1}}, 1, FIntPoint(640, 360));
    {
        FLogCapture Log;
        // The first call creates the target and logs both the start (warning) and the finish (log
        // level) with its size.
        Manager().SetupRenderResources(ID);
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning,
                            TEXT("🔨 开始创建新 ProcessedRenderTarget: 640x360")));
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                            TEXT("✅ 创建 ProcessedRenderTarget 完成: 640x360 for ") + ID));
    }
    UTextureRenderTarget2D* First = Target();
    ASSERT_NE(First, nullptr);
    // The target is rooted and registered with the manager. The garbage collection later in this
    // test shows that a rebuild undoes both.
    EXPECT_TRUE(First->IsRooted());
    EXPECT_TRUE(Manager().IsTextureRegistered(First));
    EXPECT_TRUE(First->bCanCreateUAV);
    EXPECT_EQ(First->GetFormat(), PF_FloatRGBA);
    // The composition writes it through an unordered-access view.
    EXPECT_TRUE(EnumHasAnyFlags(First->GetResource()->TextureRHI->GetFlags(), TexCreate_UAV));

    // Same settings: same texture, but the blendables are emptied and a deferred load is scheduled again.
    Component->AddOrUpdateBlendable(NewObject<UMaterialInstanceDynamic>(), 1.0f);
    // Runs the deferred load scheduled by the first call, so the activation counted below belongs
    // to the second call only.
    TickTimers(); // the first call's deferred load
    {
        FLogCapture Log;
        Manager().SetupRenderResources(ID);
        EXPECT_EQ(Target(), First);
        EXPECT_FALSE(Log.HasSubstring(TEXT("ProcessedRenderTarget")));
        // A blendable added beforehand is removed even though the texture is kept.
        EXPECT_TRUE(Component->PostProcessSettings.WeightedBlendables.Array.IsEmpty());
        TickTimers();
        // Exactly one activation, because the second call schedules a single deferred load.
        EXPECT_EQ(Log.Count(TEXT("✅ ViewExtension已激活并更新数据: ") + ID), 1);
    }

    // A new size: the old texture is taken from the view extension, released, and a new one made.
    TSharedPtr<FTalmeroViewExtension> Extension = FTalmeroSystemManagerTestAccess::FindViewExtension(ID);
    ASSERT_TRUE(Extension.IsValid());
    // Hands the texture to the extension first, so the resize below can be seen taking it away
    // again.
    Manager().UpdateViewExtensionData(ID);
    ASSERT_NE(Extension->GetProcessedTextureRHI(), nullptr);
    // A weak pointer lets the test see whether the old target is collected once the manager lets
    // it go.
    const TWeakObjectPtr<UTextureRenderTarget2D> WeakFirst(First);
    Record()->ConfigData.OutputConfigs[0].OutputResolutionX = 320;
    {
        FLogCapture Log;
        Manager().SetupRenderResources(ID);
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning,
                            TEXT("🔄 检测到分辨率变化 (640x360 → 320x360)，重建纹理")));
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning,
                            TEXT("✅ ProcessedRenderTarget 已调整大小完成: 320x360 for ") + ID));
    }
    // Only the width changed (640 → 320), and that is enough to trigger a rebuild.
    EXPECT_EQ(TargetSize(), FIntPoint(320, 360));
    // After the rebuild, neither the extension nor the record holds an RHI reference to the
    // released texture.
    EXPECT_EQ(Extension->GetProcessedTextureRHI(), nullptr);
    EXPECT_FALSE(Record()->ProcessedTextureRHI.IsValid());
    // A full purge collects the old target. That can only happen if the manager unrooted and
    // unregistered it.
    CollectGarbage(RF_NoFlags, true);
    EXPECT_FALSE(WeakFirst.IsValid());

    // A target that is no longer a valid object is forgotten and replaced.
    UTextureRenderTarget2D* Doomed = Target();
    // Marks the target as garbage without going through the manager, so IsValid fails while the
    // record still points at it.
    Doomed->MarkAsGarbage();
    {
        FLogCapture Log;
        Manager().SetupRenderResources(ID);
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning,
                            TEXT("⚠️ ProcessedRenderTarget 无效，需要重建")));
    }
    EXPECT_NE(Target(), Doomed);
    EXPECT_TRUE(IsValid(Target()));
    // The manager has forgotten Doomed, so the test releases it itself.
    FTalmeroSystemManagerTestAccess::ReleaseRenderTarget(Doomed);
}

TEST_F(RenderResourcesTest, AFailedCreationLeavesNoTarget)
{
    LoadDataSet({{1, 64, 64}}, {{1}}, 1, FIntPoint(640, 360));
    // Makes exactly the next render-target creation fail.
    UTextureRenderTarget2D::FailNextCreations(1);
    FLogCapture Log;
    Manager().SetupRenderResources(ID);
    EXPECT_EQ(Target(), nullptr);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error, TEXT("❌ 创建 ProcessedRenderTarget 失败！")));
    // Nothing is scheduled after a failure.
    TickTimers();
    // No extension exists after the tick, so no deferred load ran.
    EXPECT_FALSE(FTalmeroSystemManagerTestAccess::FindViewExtension(ID).IsValid());
}

TEST_F(RenderResourcesTest, DisplayPathZeroShowsTheProcessedTargetThroughTheViewExtension)
{
    LoadDataSet({{1, 64, 64}}, {{1}}, 1, FIntPoint(96, 64));
    // Display path 0: the view extension puts the target on the camera's view.
    Record()->RenderType = 0;
    Manager().SetupRenderResources(ID);
    // Fills the target with Processed so the viewport check can recognise it.
    FillTarget(Target(), Processed);
    ASSERT_FALSE(FTalmeroSystemManagerTestAccess::FindViewExtension(ID).IsValid()) << "set up one tick later";
    // The camera's own picture is black until a data set is loaded.
    EXPECT_TRUE(ViewportShows(FLinearColor::Black));

    // The tick runs the deferred load, which creates, enables and fills the extension.
    TickTimers();
    TSharedPtr<FTalmeroViewExtension> Extension = FTalmeroSystemManagerTestAccess::FindViewExtension(ID);
    ASSERT_TRUE(Extension.IsValid());
    EXPECT_TRUE(Extension->IsEnabled());
    EXPECT_EQ(Extension->GetOwnerActor(), Camera);
    EXPECT_EQ(Extension->GetCameraLocation(), Component->GetComponentLocation());
    EXPECT_EQ(Extension->GetProcessedTextureRHI(), Target()->GetResource()->TextureRHI.GetReference());
    EXPECT_TRUE(ViewportShows(Processed));

    // A second camera's viewport keeps its own picture.
    ATalmeroTestCameraActor* Other =
        World->SpawnActor<ATalmeroTestCameraActor>(Camera->GetActorLocation(), Camera->GetActorRotation());
    // Spawned at the same place and rotation as Camera, so only which actor owns the view decides
    // whether the extension applies.
    FCameraViewport OtherViewport(Other, 48, 32);
    OtherViewport.Draw();
    TArray<FLinearColor> Pixels;
    ASSERT_TRUE(OtherViewport.ReadPixels(Pixels));
    for (const FLinearColor& P : Pixels)
        ASSERT_EQ(P, FLinearColor::Black);

    // Cleaned up: the viewport shows the camera's own picture again.
    Manager().CleanupViewExtension(ID);
    // Cleanup disables the extension the test still holds, rather than leaving it active.
    EXPECT_FALSE(Extension->IsEnabled());
    EXPECT_TRUE(ViewportShows(FLinearColor::Black));
}

TEST_F(RenderResourcesTest, DisplayPathOneShowsTheProcessedTargetThroughTheCamerasMaterial)
{
    LoadDataSet({{1, 64, 64}}, {{1}}, 1, FIntPoint(1920, 1080));
    Record()->RenderType = 1;
    Record()->bLastResolutionLimited = true; // 1820 x 1024: OutputScale below 1
    // A loaded data set lifts the camera's blackout.
    Component->PostProcessSettings.ColorGain = FVector4(1, 1, 1, 1);
    Manager().SetupRenderResources(ID);
    FillTarget(Target(), Processed);
    // The material instance and blendable come from the deferred load, so nothing is checked
    // before the tick.
    TickTimers();

    UMaterialInstanceDynamic* Instance = Record()->PostProcessMaterial;
    ASSERT_NE(Instance, nullptr);
    ASSERT_NE(Instance->Parent, nullptr);
    EXPECT_EQ(
        Instance->Parent,
        LoadObject<UMaterial>(nullptr, TEXT("/TALMERO/Materials/M_TalmeroPostProcess.M_TalmeroPostProcess")));
    EXPECT_EQ(Instance->K2_GetTextureParameterValue(FName(TEXT("InputTexture"))), Target());
    // OutputScale here is 1024 / 1080 ≈ 0.948 from the editor limit, and the material receives it
    // as a scalar parameter.
    EXPECT_FLOAT_EQ(Instance->K2_GetScalarParameterValue(FName(TEXT("OutputScale"))), Record()->OutputScale);
    ASSERT_EQ(Component->PostProcessSettings.WeightedBlendables.Array.Num(), 1);
    EXPECT_EQ(Component->PostProcessSettings.WeightedBlendables.Array[0].Object, Instance);
    EXPECT_EQ(Component->PostProcessSettings.WeightedBlendables.Array[0].Weight, 1.0f);
    // Path 1 makes no view extension.
    EXPECT_FALSE(FTalmeroSystemManagerTestAccess::FindViewExtension(ID).IsValid());
    EXPECT_TRUE(ViewportShows(Processed));

    // The blendable keeps the instance alive through a collection.
    CollectGarbage(RF_NoFlags, true);
    EXPECT_TRUE(IsValid(Record()->PostProcessMaterial));

    // At full size the scale parameter keeps the material's default; a preview uses the after-tonemap
    // material.
    Record()->bLastResolutionLimited = false;
    // Preview channel 1 is a channel preview, which selects the after-tonemap parent material.
    Record()->PreviewChannelIndex = 1;
    Manager().SetupRenderResources(ID);
    FillTarget(Target(), Processed);
    TickTimers();
    Instance = Record()->PostProcessMaterial;
    ASSERT_NE(Instance, nullptr);
    EXPECT_EQ(Instance->Parent,
              LoadObject<UMaterial>(nullptr, TEXT("/TALMERO/Materials/M_TalmeroPostProcess_AfterTonemap."
                                                  "M_TalmeroPostProcess_AfterTonemap")));
    EXPECT_FALSE(Instance->GetScalarParameterOverrides().Contains(FName(TEXT("OutputScale"))));
    // Still one blendable: the second set-up replaces the first instance instead of adding a
    // second one.
    EXPECT_EQ(Component->PostProcessSettings.WeightedBlendables.Array.Num(), 1);
    EXPECT_TRUE(ViewportShows(Processed));
}

TEST_F(RenderResourcesTest, AMaterialThatDoesNotLoadAddsNoBlendable)
{
    LoadDataSet({{1, 64, 64}}, {{1}}, 1, FIntPoint(64, 64));
    Record()->RenderType = 1;
    ResetLoadedContentObjects();
    // The project's plugin content without its materials.
    std::error_code Ec;
    fs::remove(fs::path(ToStd(Project.ContentDir())) / "Materials", Ec);
    Manager().SetupRenderResources(ID);
    TickTimers();
    // With the parent material missing, no instance is made and no blendable is added.
    EXPECT_EQ(Record()->PostProcessMaterial, nullptr);
    EXPECT_TRUE(Component->PostProcessSettings.WeightedBlendables.Array.IsEmpty());
}

TEST_F(RenderResourcesTest, ViewExtensionsAreMadeOncePerInstanceAndCleanedUp)
{
    // Counted relative to the starting number, because other extensions may already be registered.
    const int32 RegisteredBefore = FSceneViewExtensions::GetNumRegisteredExtensions();
    FLogCapture Log;
    TSharedPtr<FTalmeroViewExtension> First = Manager().GetOrCreateViewExtension(ID);
    ASSERT_TRUE(First.IsValid());
    EXPECT_EQ(First->GetInstanceID(), ID);
    EXPECT_EQ(FSceneViewExtensions::GetNumRegisteredExtensions(), RegisteredBefore + 1);
    // Another spelling of the same ID finds the same extension.
    EXPECT_EQ(Manager().GetOrCreateViewExtension(ID.ToLower()).Get(), First.Get());
    // The two calls above log only one creation.
    EXPECT_EQ(Log.Count(TEXT("✅ 创建ViewExtension: ") + ID), 1);

    Manager().CleanupViewExtension(ID);
    EXPECT_FALSE(First->IsEnabled());
    EXPECT_FALSE(FTalmeroSystemManagerTestAccess::FindViewExtension(ID).IsValid());
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("🗑️ 清理ViewExtension: ") + ID));
    // Registered until the last holder lets go.
    EXPECT_EQ(FSceneViewExtensions::GetNumRegisteredExtensions(), RegisteredBefore + 1);
    const TWeakPtr<FTalmeroViewExtension> Weak(First);
    // The manager's cleanup drops its own reference, but the scene keeps the registration until
    // First, the last strong reference, is reset.
    First.Reset();
    EXPECT_FALSE(Weak.IsValid());
    EXPECT_EQ(FSceneViewExtensions::GetNumRegisteredExtensions(), RegisteredBefore);

    // An unknown ID only logs.
    FLogCapture Unknown;
    // Cleaning up an unknown ID still logs the cleanup line and does nothing else.
    Manager().CleanupViewExtension(TEXT("NoSuchInstance"));
    EXPECT_TRUE(Unknown.HasMessage(TEXT("🗑️ 清理ViewExtension: NoSuchInstance")));
    // A new one after the cleanup.
    EXPECT_NE(Manager().GetOrCreateViewExtension(ID).Get(), nullptr);
}

TEST_F(RenderResourcesTest, UpdateViewExtensionDataHandsTheFrameStateOver)
{
    LoadDataSet({{1, 64, 64}}, {{1}}, 1, FIntPoint(64, 64));
    Manager().SetupRenderResources(ID);
    // Without an extension nothing happens.
    Manager().UpdateViewExtensionData(ID);
    // CameraLocation stays at its zero start value, which shows the update copied nothing.
    EXPECT_EQ(Record()->CameraLocation, FVector(0, 0, 0));

    // Created directly rather than through the deferred load, so only UpdateViewExtensionData
    // fills it.
    const TSharedPtr<FTalmeroViewExtension> Extension = Manager().GetOrCreateViewExtension(ID);
    Camera->SetActorLocationAndRotation(FVector(-300, 20, 75), FRotator(-10, 120, 5));
    Record()->PreviewChannelIndex = 2;
    Manager().UpdateViewExtensionData(ID);
    EXPECT_EQ(Extension->GetOwnerActor(), Camera);
    EXPECT_TRUE(Extension->IsChannelPreviewMode());
    // Location and rotation are compared with small tolerances, because they pass through the
    // component's transform.
    EXPECT_TRUE(Extension->GetCameraLocation().Equals(FVector(-300, 20, 75), 1e-6));
    EXPECT_TRUE(Extension->GetCameraRotation().Equals(FRotator(-10, 120, 5), 1e-4));
    EXPECT_EQ(Record()->CameraLocation, Extension->GetCameraLocation());
    // Both the record and the extension reference the same RHI texture as the target's resource.
    FRHITexture* Texture = Target()->GetResource()->TextureRHI.GetReference();
    EXPECT_EQ(Extension->GetProcessedTextureRHI(), Texture);
    EXPECT_EQ(Record()->ProcessedTextureRHI.GetReference(), Texture);

    Record()->PreviewChannelIndex = 0;
    Manager().UpdateViewExtensionData(ID);
    EXPECT_FALSE(Extension->IsChannelPreviewMode());

    // Without a live component the extension is left as it is.
    Record()->OwnerComponent = nullptr;
    // Index 3 would switch preview on, so preview staying off shows that the update returned
    // early.
    Record()->PreviewChannelIndex = 3;
    Manager().UpdateViewExtensionData(ID);
    EXPECT_FALSE(Extension->IsChannelPreviewMode());
}

TEST_F(RenderResourcesTest, AnyPositivePreviewIndexPutsTheExtensionInChannelPreviewMode)
{
    const TSharedPtr<FTalmeroViewExtension> Extension = Manager().GetOrCreateViewExtension(ID);
    struct FCase
    {
        int32 PreviewChannelIndex;
        bool bPreview;
    };
    // 1 is the first channel (0 means no preview).
    const FCase Cases[] = {{1, true}, {0, false}, {2, true}, {-1, false}, {7, true}, {1, true}};
    // The cases alternate on and off and include -1, so each one shows the mode is set from the
    // index rather than only ever switched on.
    for (const FCase& C : Cases)
    {
        Record()->PreviewChannelIndex = C.PreviewChannelIndex;
        Manager().UpdateViewExtensionData(ID);
        EXPECT_EQ(Extension->IsChannelPreviewMode(), C.bPreview) << C.PreviewChannelIndex;
    }
}

TEST_F(RenderResourcesTest, TheDeferredSetUpEnablesTheViewExtensionAgain)
{
    LoadDataSet({{1, 64, 64}}, {{1}}, 1, FIntPoint(64, 64));
    Record()->RenderType = 0;
    Manager().SetupRenderResources(ID);
    FillTarget(Target(), Processed);
    TickTimers();
    const TSharedPtr<FTalmeroViewExtension> Extension =
        FTalmeroSystemManagerTestAccess::FindViewExtension(ID);
    ASSERT_TRUE(Extension.IsValid());

    // Switched off while it stays the instance's extension: the viewport shows the camera's own (blacked-out)
    // picture until the next deferred set-up switches it on again.
    Extension->SetEnabled(false);
    EXPECT_TRUE(ViewportShows(FLinearColor::Black));
    // Called directly instead of through a tick. It reuses the existing extension and enables it
    // again.
    Manager().LoadPostProcessMaterialDeferred(ID);
    EXPECT_EQ(FTalmeroSystemManagerTestAccess::FindViewExtension(ID), Extension) << "no new extension";
    EXPECT_TRUE(Extension->IsEnabled());
    EXPECT_TRUE(ViewportShows(Processed));
}

TEST_F(RenderResourcesTest, HammeringTheHandOverWhileViewsRenderIsSafe)
{
    // Each frame hands the frame state over and draws the camera's viewport on the render thread; every few
    // frames the target is resized, which takes the old texture away from the extension and releases it while
    // earlier frames may still be rendering. Every picture must be either the processed target (cleared to
    // its clear colour) or the camera's own (black) picture.
    StartRenderingThread();
    ASSERT_TRUE(IsRenderingThreadRunning());
    Record()->VRProjectionMode = 1; // sized from CaptureResolution
    // A capture resolution of 64 gives a 64 x 32 target, and 96 gives 96 x 48.
    Record()->CaptureResolution = 64;
    Manager().SetupRenderResources(ID);
    TickTimers();
    // The target is never filled here, so when it is shown it has its clear colour.
    const FLinearColor Cleared = Target()->ClearColor;
    Viewport = MakeShared<FCameraViewport>(Camera, 48, 32);
    int32 ShownProcessed = 0;
    // Over 60 frames the size toggles at frames 9, 19, …, 59 (six rebuilds), and pixels are read
    // at frames 0, 6, …, 54 (ten samples).
    for (int32 Frame = 0; Frame < 60; ++Frame)
    {
        if (Frame % 10 == 9)
        {
            Record()->CaptureResolution = Record()->CaptureResolution == 64 ? 96 : 64;
            Manager().SetupRenderResources(ID);
            TickTimers();
        }
        for (int32 Repeat = 0; Repeat < 20; ++Repeat)
            Manager().UpdateViewExtensionData(ID);
        Viewport->Draw();
        if (Frame % 6 == 0)
        {
            TArray<FLinearColor> Pixels;
            ASSERT_TRUE(Viewport->ReadPixels(Pixels));
            // (24, 16) is the centre of the 48 x 32 viewport, so it lies inside the view rectangle
            // for either target size.
            const FLinearColor& P = Pixels[16 * 48 + 24];
            const bool bProcessed = SameColor(P, Cleared);
            // Black must match exactly (tolerance 0). Any other colour that is not the cleared
            // target fails.
            EXPECT_TRUE(bProcessed || SameColor(P, FLinearColor::Black, 0.0f)) << "frame " << Frame;
            ShownProcessed += bProcessed ? 1 : 0;
        }
    }
    // Waits for the render thread to finish the queued frames before the final check and the
    // teardown.
    FlushRenderingCommands();
    // At least one sampled frame must have shown the target.
    EXPECT_GT(ShownProcessed, 0);
}
