// Capture render targets: the safe size rule against the card's reported limits, the targets made per screen
// of the chosen output (their sizes and scale factors), their release on a rebuild (GBuffer channel targets
// too), and which captures the chosen output activates.
#include "ManagerTestSupport.h"

#include "Engine/Engine.h"
#include "HAL/PlatformMemory.h"
#include "RHI.h"
#include "UObject/GarbageCollection.h"
#include "View_GBufferCapture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace
{
// Converts the video memory hooks' MiB values to bytes. Being int64, it keeps products such as
// 24576 * MiB (about 25.8e9) from overflowing int32.
constexpr int64 MiB = 1024 * 1024;

// Calls the size rule directly, without the manager fixture's world or camera; each case sets the
// card's reported memory and texture limits itself.
class SafeTextureSizeTest : public FRenderingTest
{
protected:
    // Forwards to CalculateSafeTextureSize with the label "Test", which is the second field of the
    // expected log lines. A CustomLimit of 0 adds no limit, as the "CustomLimit:0 → FinalMax:8192"
    // line in the table shows.
    static FIntPoint Safe(int32 W, int32 H, int32 CustomLimit = 0)
    {
        return FTalmeroSystemManager::Get().CalculateSafeTextureSize(W, H, TEXT("Test"), CustomLimit);
    }
};

// Adds the world, camera and registered component of FManagerRenderingTest. It also pins the card,
// so only tests that change the hooks see any capping.
class CaptureTargetsTest : public FManagerRenderingTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first and the card is set only after it, so every rebuild a test
        // makes sees these limits.
        FManagerRenderingTest::SetUp();
        // A large card, so the requested sizes below come through unchanged.
        RHITestHooks::SetDedicatedVideoMemory(24576 * MiB);
        // 24576 MiB falls in the top memory band (Scale1.00 in the size table), so MaxDim is the
        // full 16384 and requests up to that size pass unchanged.
        RHITestHooks::SetMaxTextureDimensions(16384);
    }

    // Short-circuits on null first. A target that passes all five checks is a live object held by
    // the root set (so a garbage collection keeps it), is known to the manager's texture registry
    // and is backed by a render resource.
    static bool IsLiveRegisteredRootedTarget(UTextureRenderTarget2D* Target)
    {
        return Target && IsValid(Target) && Target->IsRooted() &&
               FTalmeroSystemManager::Get().IsTextureRegistered(Target) && Target->GetResource() != nullptr;
    }
};
} // namespace

// Each row sets the card, asks for one size and checks the result, the number of log lines and,
// where given, the exact warning. In row 1, 6144 MiB gives scale 0.5, so MaxDim = 16384 * 0.5 =
// 8192, and 10000x5000 is scaled by 8192/10000 to 8192x4096.
TEST_F(SafeTextureSizeTest, SizesFollowTheCardsMemoryAndTextureLimit)
{
    struct FCase
    {
        int64 VideoMiB;
        int32 MaxTexture;
        int32 TighterLimit;
        // The tighter RHI limit applies only when this is true. The last two rows differ only
        // here, and 10000x5000 becomes either 4096x2048 or passes unchanged.
        bool bTighterInForce;
        int32 W, H, CustomLimit;
        FIntPoint Expected;
        const char* Message; // null: no message
    };
    // The rows show these memory bands: 2048 MiB gives MaxDim 4096, 4096 and 6144 MiB give 8192,
    // 8192 MiB gives 12288, and 16384 and 24576 MiB give 16384. In the 8192 MiB row, 24576x103 is
    // scaled by 0.5 to 12288x51.5, floored to 51 and evened to 50.
    const FCase Cases[] = {
        // 6 GiB card, 16384 limit: MaxDim 8192.
        {6144, 16384, 0, false, 10000, 5000, 0, FIntPoint(8192, 4096),
         "CalculateSafeTextureSize | Test | VRAM:6144MB(Scale0.50) → MaxDim:8192 | CustomLimit:0 → "
         "FinalMax:8192 | "
         "10000x5000 → 8192x4096"},
        {6144, 16384, 0, false, 8000, 8000, 0, FIntPoint(8000, 8000), nullptr},
        // floor(3 * 0.08192) = 0 is raised to 1, and 1 stays odd.
        {6144, 16384, 0, false, 3, 100000, 0, FIntPoint(1, 8192), nullptr},
        // Scales 0.25, 0.5, 0.75 and 1 by memory; odd results lose their lowest bit (1501.5 -> 1501 -> 1500).
        {2048, 16384, 0, false, 8192, 3003, 0, FIntPoint(4096, 1500), nullptr},
        {4096, 16384, 0, false, 16384, 101, 0, FIntPoint(8192, 50), nullptr},
        {8192, 16384, 0, false, 24576, 103, 0, FIntPoint(12288, 50), nullptr},
        {16384, 16384, 0, false, 16384, 16384, 0, FIntPoint(16384, 16384), nullptr},
        // The custom limit and the tighter RHI limit.
        {24576, 16384, 0, false, 10000, 5000, 2000, FIntPoint(2000, 1000),
         "CalculateSafeTextureSize | Test | VRAM:24576MB(Scale1.00) → MaxDim:16384 | CustomLimit:2000 → "
         "FinalMax:2000 | 10000x5000 → 2000x1000"},
        {24576, 16384, 4096, true, 10000, 5000, 0, FIntPoint(4096, 2048), nullptr},
        {24576, 16384, 4096, false, 10000, 5000, 0, FIntPoint(10000, 5000), nullptr},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(testing::Message()
                     << C.VideoMiB << "MiB " << C.W << "x" << C.H << " limit " << C.CustomLimit);
        // Both hooks are set on every row, so no row depends on the one before it.
        RHITestHooks::SetDedicatedVideoMemory(C.VideoMiB * MiB);
        RHITestHooks::SetMaxTextureDimensions(C.MaxTexture, C.TighterLimit, C.bTighterInForce);
        // A fresh capture for each row, so the line count covers only this call.
        FLogCapture Log;
        EXPECT_EQ(Safe(C.W, C.H, C.CustomLimit), C.Expected);
        // A size that changes logs exactly one warning; one that passes through logs nothing.
        const bool bResized = C.Expected != FIntPoint(C.W, C.H);
        EXPECT_EQ(Log.Lines().Num(), bResized ? 1 : 0) << ToStd(Log.Dump());
        // Rows with a null Message check only the size and the line count.
        if (C.Message)
        {
            EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, FString(C.Message)))
                << ToStd(Log.Dump());
        }
    }
}

// Covers non-positive sides, then the fallback to physical memory when the card reports none.
TEST_F(SafeTextureSizeTest, DegenerateSizesAndUnknownVideoMemory)
{
    FLogCapture Log;
    // A zero or negative side gives 1x1 on both axes. These calls must log nothing even though the
    // size changed.
    EXPECT_EQ(Safe(0, 720), FIntPoint(1, 1));
    EXPECT_EQ(Safe(1280, -5), FIntPoint(1, 1));
    EXPECT_TRUE(Log.Lines().IsEmpty());

    // Without a reported video memory the machine's physical memory decides the scale.
    RHITestHooks::SetDedicatedVideoMemory(0);
    RHITestHooks::SetMaxTextureDimensions(16384);
    // TotalPhysicalGB is widened to int64 before the multiply; for example, 16 GB gives 16384 MiB.
    const int64 SystemMiB = int64(FPlatformMemory::GetConstants().TotalPhysicalGB) * 1024;
    ASSERT_GT(SystemMiB, 0);
    // The same four bands as the size table, applied to the machine's memory; for example, 12288
    // MiB is below 16384 and gives 0.75.
    const float Scale = SystemMiB < 4096 ? 0.25f : SystemMiB < 8192 ? 0.5f : SystemMiB < 16384 ? 0.75f : 1.0f;
    // A 16 GB machine gives 16384 * 1.0 = 16384; an 8 GB machine gives 16384 * 0.75 = 12288.
    const int32 MaxDim = int32(16384 * Scale);
    // A side exactly at MaxDim is kept. Twice MaxDim is halved, and the height of 2 is halved to 1
    // with it.
    EXPECT_EQ(Safe(MaxDim, 2), FIntPoint(MaxDim, 2));
    EXPECT_EQ(Safe(2 * MaxDim, 2), FIntPoint(MaxDim, 1));
    // When the card reports no memory, the log's VRAM field shows the physical memory in MiB; the
    // cast matches %lld.
    EXPECT_TRUE(Log.HasSubstring(FString::Printf(TEXT("VRAM:%lldMB"), static_cast<long long>(SystemMiB))));
}

// Output 1 needs only screens 1 and 3, so screen 2 gets a slot without a target. Requested sizes
// use 0.5 * 0.8 = 0.4: 1000x500 becomes 400x200 and 640x480 becomes 256x192.
TEST_F(CaptureTargetsTest, TargetsAreMadeForTheScreensTheOutputNeeds)
{
    LoadDataSet({{1, 1000, 500}, {2, 800, 600}, {3, 640, 480}}, {{1, 3}});
    Record()->ResolutionScale = 0.5f;
    Record()->OutputScale = 0.8f;
    FLogCapture Log;
    Manager().CreateCaveComponents(ID);

    const FTalmeroInstanceData* Data = Record();
    // One capture per input, skipped screens included, in input order.
    ASSERT_EQ(Data->CaveCaptures.Num(), 3);
    const FTalmeroCapture& First = Data->CaveCaptures[0];
    const FTalmeroCapture& Skipped = Data->CaveCaptures[1];
    const FTalmeroCapture& Third = Data->CaveCaptures[2];

    // Requested size = input resolution x ResolutionScale x OutputScale.
    ASSERT_TRUE(IsLiveRegisteredRootedTarget(First.RenderTarget));
    EXPECT_EQ(First.RenderTarget->SizeX, 400);
    EXPECT_EQ(First.RenderTarget->SizeY, 200);
    // 16-bit float RGBA with no generated mips, at 8 bytes per pixel; the release test's memory
    // check relies on that size.
    EXPECT_EQ(First.RenderTarget->RenderTargetFormat, RTF_RGBA16f);
    EXPECT_EQ(First.RenderTarget->GetFormat(), PF_FloatRGBA);
    EXPECT_FALSE(First.RenderTarget->bAutoGenerateMips);
    EXPECT_EQ(First.RenderTarget->MipsSamplerFilter, TF_Trilinear);
    ASSERT_TRUE(IsLiveRegisteredRootedTarget(Third.RenderTarget));
    EXPECT_EQ(Third.RenderTarget->SizeX, 256);
    EXPECT_EQ(Third.RenderTarget->SizeY, 192);
    // The skipped screen has neither a target nor an active flag.
    EXPECT_EQ(Skipped.RenderTarget, nullptr);
    EXPECT_FALSE(Skipped.bIsActive);
    EXPECT_TRUE(First.bIsActive);
    EXPECT_TRUE(Third.bIsActive);

    // Placement copied from the inputs, yaw negated.
    const FCaptureComponentConfig& Input = Data->ConfigData.InputConfigs[2];
    EXPECT_EQ(Third.CropRegion.StartX, Input.CropRegion.StartX);
    EXPECT_EQ(Third.LocationOffset, Input.LocationOffset);
    EXPECT_EQ(Third.RotationOffset,
              FRotator(Input.RotationOffset.Pitch, -Input.RotationOffset.Yaw, Input.RotationOffset.Roll));
    EXPECT_EQ(Third.FOVAngle, Input.FieldOfView);
    // The scale factor is the combined 0.5 * 0.8, because neither side here needs rounding.
    EXPECT_FLOAT_EQ(Third.TextureScaleFactor, 0.4f);

    // Checks the start, skip, per-target and completion lines. The skip line names the capture
    // index (1) and the screen ID (2). The completion count is 3, the array size, although only
    // two targets were made.
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("创建渲染视图 for ") + ID));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("Skip inactive capture 1 (ScreenID=2)")));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, TEXT("创建独立渲染视图 2: 256x192")));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                        TEXT("创建独立渲染视图 2 (ScreenID=3): 256x192 [Active]")));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                        TEXT("创建渲染视图完成 for ") + ID + TEXT(": 3 个视图")));
}

// Mode 1 sizes each target so its shorter side is 512. 1920x1080 gives 1920 * 512 / 1080 = 910.2,
// kept as 910; 600x1000 gives 1000 * 512 / 600 = 853.3, kept as 853; the 0x0 screen gets 512x512.
TEST_F(CaptureTargetsTest, PerspectiveCapturesHaveAShortEdgeOf512)
{
    // The single output lists no screens, so every screen gets a target.
    LoadDataSet({{1, 1920, 1080}, {2, 0, 0}, {3, 600, 1000}}, {{}});
    Record()->CAVERenderMode = 1;
    // Had this scale been applied, none of the sizes below would have a 512 side.
    Record()->ResolutionScale = 3.0f; // not used in perspective mode
    FLogCapture Log;
    Manager().CreateCaveComponents(ID);
    const TArray<FTalmeroCapture>& Captures = Record()->CaveCaptures;
    ASSERT_EQ(Captures.Num(), 3);
    const FIntPoint Expected[] = {FIntPoint(910, 512), FIntPoint(512, 512), FIntPoint(512, 853)};
    for (int32 I = 0; I < 3; ++I)
    {
        ASSERT_NE(Captures[I].RenderTarget, nullptr);
        EXPECT_EQ(FIntPoint(Captures[I].RenderTarget->SizeX, Captures[I].RenderTarget->SizeY), Expected[I])
            << I;
    }
    // The approximate size uses 8 bytes per pixel: 910 * 512 * 8 = 3727360 bytes, about 3.6 MiB,
    // while 512 * 512 * 8 is exactly 2.0 MiB.
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning,
                        TEXT("Perspective CaptureRT[0] ScreenID=1: 910x512 short-edge=512 approx=3.6MB")));
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning,
                        TEXT("Perspective CaptureRT[1] ScreenID=2: 512x512 short-edge=512 approx=2.0MB")));
}

// Each pass rebuilds from a fresh data set and checks how the requested sides are rounded and the
// scale factor that results.
TEST_F(CaptureTargetsTest, RequestedSidesRoundHalvesUpAndTheScaleFactorIsTheTighterSide)
{
    struct FScreenCase
    {
        int32 RX, RY;
        FIntPoint Expected;
        float ExpectedScaleFactor; // min(height / RY, width / RX)
    };
    struct FPass
    {
        const char* What;
        int32 RenderMode;
        float ResolutionScale, OutputScale;
        TArray<FScreenCase> Screens;
    };
    // Halves round up (2.5 to 3, 4.5 to 5), smaller fractions round down, and a side of 0 becomes
    // 1. The factor is the smaller of the two side ratios: 5x7 at 0.5 gives 3x4 and min(4/7, 3/5)
    // = 4/7, not the nominal 0.5.
    const FPass Passes[] = {
        {"flatten, halves",
         0,
         0.5f,
         1.0f,
         {
             {5, 7, FIntPoint(3, 4), 4.0f / 7.0f}, // 2.5 and 3.5 go up
             {3, 1000, FIntPoint(2, 500), 500.0f / 1000.0f},
             {1001, 1, FIntPoint(501, 1), 501.0f / 1001.0f}, // 0.5 goes up to 1
             {9, 4, FIntPoint(5, 2), 2.0f / 4.0f},
         }},
        {"flatten, below and at a half",
         0,
         0.25f,
         1.0f,
         {
             {9, 10, FIntPoint(2, 3), 2.0f / 9.0f}, // 2.25 goes down, 2.5 up
             {1, 1, FIntPoint(1, 1), 1.0f},         // 0.25 rounds to 0 and is raised to 1
         }},
        {"flatten, output scale", 0, 1.0f, 0.5f, {{3, 5, FIntPoint(2, 3), 3.0f / 5.0f}}},
        {"perspective, half", 1, 1.0f, 1.0f, {{1025, 1024, FIntPoint(513, 512), 512.0f / 1024.0f}}},
    };
    for (const FPass& Pass : Passes)
    {
        SCOPED_TRACE(Pass.What);
        TArray<FTestScreen> Screens;
        for (int32 I = 0; I < Pass.Screens.Num(); ++I)
            Screens.Add({I + 1, Pass.Screens[I].RX, Pass.Screens[I].RY});
        // One output that lists no screens, so every screen gets a target. Reloading replaces the
        // previous pass's data.
        LoadDataSet(Screens, {{}});
        Record()->CAVERenderMode = Pass.RenderMode;
        Record()->ResolutionScale = Pass.ResolutionScale;
        Record()->OutputScale = Pass.OutputScale;
        Manager().CreateCaveComponents(ID);
        const TArray<FTalmeroCapture>& Captures = Record()->CaveCaptures;
        ASSERT_EQ(Captures.Num(), Pass.Screens.Num());
        for (int32 I = 0; I < Captures.Num(); ++I)
        {
            const FScreenCase& C = Pass.Screens[I];
            SCOPED_TRACE(testing::Message() << C.RX << "x" << C.RY);
            ASSERT_NE(Captures[I].RenderTarget, nullptr);
            EXPECT_EQ(FIntPoint(Captures[I].RenderTarget->SizeX, Captures[I].RenderTarget->SizeY),
                      C.Expected);
            EXPECT_FLOAT_EQ(Captures[I].TextureScaleFactor, C.ExpectedScaleFactor);
        }
    }
}

TEST_F(CaptureTargetsTest, LargeRequestsAreCappedByTheCard)
{
    // Only the memory changes. The 16384 texture limit from SetUp stays, so MaxDim here is 8192.
    RHITestHooks::SetDedicatedVideoMemory(6144 * MiB);
    struct FCase
    {
        int32 RX, RY;
        FIntPoint Expected;
    };
    // Sizes near the int32 limit become 2^31 in single precision; they must be capped like any large size,
    // not wrap around to one pixel.
    const FCase Cases[] = {
        {10000, 5000, FIntPoint(8192, 4096)},
        {2000000000, 2000000000, FIntPoint(8192, 8192)},
        {2147483584, 2147483584, FIntPoint(8192, 8192)},
        {2147483647, 2147483647, FIntPoint(8192, 8192)},
        {2147483647, 1080, FIntPoint(8192, 1)},
    };
    // 2147483584 and 2147483647 both round to 2^31 as floats. In the last row, 1080 is scaled by
    // 8192 / 2147483647 to about 0.004, which is raised to 1.
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(testing::Message() << C.RX << "x" << C.RY);
        LoadDataSet({{1, C.RX, C.RY}}, {{1}});
        FLogCapture Log;
        Manager().CreateCaveComponents(ID);
        UTextureRenderTarget2D* Target = Record()->CaveCaptures[0].RenderTarget;
        ASSERT_NE(Target, nullptr);
        EXPECT_EQ(FIntPoint(Target->SizeX, Target->SizeY), C.Expected);
        // The label is CaptureRT_ followed by the capture index, so the rule ran for capture 0 on
        // every row.
        EXPECT_TRUE(Log.HasSubstring(TEXT("CalculateSafeTextureSize | CaptureRT_0 |")));
        // The same min-of-side-ratios rule as the rounding test, applied to the capped size; for
        // example, 10000x5000 capped to 8192x4096 gives 0.8192.
        EXPECT_FLOAT_EQ(Record()->CaveCaptures[0].TextureScaleFactor,
                        std::min(static_cast<float>(C.Expected.Y) / static_cast<float>(C.RY),
                                 static_cast<float>(C.Expected.X) / static_cast<float>(C.RX)));
    }
}

// Each case breaks one precondition, rebuilds, and checks that the rebuild stops with its own
// message while the one old capture and its target stay live. Repair then undoes the break, since
// each later case assumes only its own break is in force.
TEST_F(CaptureTargetsTest, PreconditionsStopTheRebuildAndKeepTheOldCaptures)
{
    LoadDataSet({{1, 64, 64}}, {{1}});
    Manager().CreateCaveComponents(ID);
    // Kept to check that a refused rebuild neither replaces nor releases the existing target.
    UTextureRenderTarget2D* Old = Record()->CaveCaptures[0].RenderTarget;
    ASSERT_NE(Old, nullptr);

    struct FCase
    {
        const char* What;
        std::function<void()> Break;
        std::function<void()> Repair;
        ELogVerbosity::Type Verbosity;
        FString Message;
        std::function<void()> Rebuild = nullptr; // null: CreateCaveComponents
    };
    // A component without owner actor, and one whose actor is in no world.
    UVRCameraComponent* Ownerless = NewObject<UVRCameraComponent>();
    // The actor is made with NewObject rather than spawned, so the component it owns reports no
    // world, as asserted below.
    AActor* Unplaced = NewObject<AActor>();
    UVRCameraComponent* Worldless = NewObject<UVRCameraComponent>(Unplaced);
    ASSERT_EQ(Ownerless->GetOwner(), nullptr);
    ASSERT_EQ(Worldless->GetOwner(), Unplaced);
    ASSERT_EQ(Worldless->GetWorld(), nullptr);
    // An owner actor that is garbage while its component is not, and one that is being destroyed (the
    // rebuild then runs from inside its destruction, before anything of it is garbage).
    ATalmeroTestCameraActor* Garbage = World->SpawnActor<ATalmeroTestCameraActor>(FVector(), FRotator());
    ATalmeroTestCameraActor* Dying = World->SpawnActor<ATalmeroTestCameraActor>(FVector(), FRotator());
    ASSERT_TRUE(Garbage && Dying);
    // Only the actor is marked. The component stays valid, so the refusal has to come from the
    // owner actor's state.
    Garbage->MarkAsGarbage();
    ASSERT_TRUE(IsValid(Garbage->GetVRCamera()));
    bool bRanWhileDying = false;
    // Records whether, when the rebuild runs, the actor is being destroyed while the actor, its
    // camera and that camera's world are all still valid. The case then requires the rebuild to
    // refuse anyway.
    Dying->OnDestroyed = [&]
    {
        bRanWhileDying = Dying->IsActorBeingDestroyed() && IsValid(Dying) && IsValid(Dying->GetVRCamera()) &&
                         Dying->GetVRCamera()->GetWorld() == World;
        Manager().CreateCaveComponents(ID);
    };
    // Returns a closure that sets the record's owner component. It serves as a break and, with the
    // fixture's Component, as the repair.
    auto UseComponent = [&](UVRCameraComponent* C) { return [this, C] { Record()->OwnerComponent = C; }; };
    const auto Restore = UseComponent(Component);
    const FCase Cases[] = {
        {"no data", [&] { Record()->bConfigDataLoaded = false; }, [&] { Record()->bConfigDataLoaded = true; },
         ELogVerbosity::Warning, TEXT("创建渲染视图: 无配置数据 for ") + ID},
        {"no inputs", [&] { Record()->ConfigData.InputConfigs.Empty(); },
         [&] {
             // Reloads the same one-screen data set. LoadDataSet does not touch CaveCaptures, so
             // the old capture survives.
             LoadDataSet({{1, 64, 64}}, {{1}});
         },
         ELogVerbosity::Warning, TEXT("创建渲染视图: 无配置数据 for ") + ID},
        {"no component", UseComponent(nullptr), Restore, ELogVerbosity::Error,
         TEXT("创建渲染视图: Owner component 无效 for ") + ID},
        {"no owner actor", UseComponent(Ownerless), Restore, ELogVerbosity::Error,
         TEXT("CreateCaveComponents: Owner actor invalid for ") + ID},
        {"no world", UseComponent(Worldless), Restore, ELogVerbosity::Error,
         TEXT("创建渲染视图: World 无效 for ") + ID},
        {"owner actor garbage", UseComponent(Garbage->GetVRCamera()), Restore, ELogVerbosity::Error,
         TEXT("CreateCaveComponents: Owner actor invalid for ") + ID},
        {"owner actor being destroyed", UseComponent(Dying->GetVRCamera()), Restore, ELogVerbosity::Error,
         TEXT("CreateCaveComponents: Owner actor invalid for ") + ID, [&] { Dying->Destroy(); }},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.What);
        // The log capture starts after Break, so it holds only the rebuild's lines.
        C.Break();
        FLogCapture Log;
        // The dying case rebuilds through Destroy, whose OnDestroyed calls CreateCaveComponents.
        if (C.Rebuild)
            C.Rebuild();
        else
            Manager().CreateCaveComponents(ID);
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), C.Verbosity, C.Message)) << ToStd(Log.Dump());
        EXPECT_FALSE(Log.HasSubstring(TEXT("创建渲染视图完成")));
        ASSERT_EQ(Record()->CaveCaptures.Num(), 1);
        EXPECT_EQ(Record()->CaveCaptures[0].RenderTarget, Old);
        EXPECT_TRUE(IsLiveRegisteredRootedTarget(Old));
        C.Repair();
    }
    // Proves the dying case really ran during destruction, before anything of the actor became
    // garbage.
    EXPECT_TRUE(bRanWhileDying);
}

TEST_F(CaptureTargetsTest, ARebuildReleasesTheOldTargetsAndFreesTheirMemory)
{
    // The targets' outer exists before the count is taken (it is made on first use).
    ASSERT_NE(GEngine ? static_cast<UObject*>(GEngine) : GetTransientPackage(), nullptr);
    // Pending render commands and garbage are cleared first, so the baseline counts only live
    // objects and textures.
    FlushRenderingCommands();
    CollectGarbage(RF_NoFlags, true);
    const int32 ObjectsBefore = FUObjectRegistry::NumObjects();
    const FRHIMemoryCounters MemoryBefore = RHIGetMemoryCounters();

    // Output 1 needs screens 1 and 2. Output 2 needs screen 99, which no input has.
    LoadDataSet({{1, 300, 200}, {2, 200, 100}}, {{1, 2}, {99}});
    Manager().CreateCaveComponents(ID);
    TArray<TWeakObjectPtr<UTextureRenderTarget2D>> OldTargets;
    for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
    {
        ASSERT_TRUE(IsLiveRegisteredRootedTarget(Capture.RenderTarget));
        OldTargets.Add(Capture.RenderTarget);
    }
    const FRHIMemoryCounters MemoryWith = RHIGetMemoryCounters();
    // At 8 bytes per RGBA16f pixel, (300 * 200 + 200 * 100) * 8 = 640000 bytes at least.
    EXPECT_GE(MemoryWith.TextureBytes, MemoryBefore.TextureBytes + (300 * 200 + 200 * 100) * 8);
    // Exactly the two capture targets were added as objects.
    EXPECT_EQ(FUObjectRegistry::NumObjects(), ObjectsBefore + 2);
    // Nothing but the root keeps them: a collection now takes none of them.
    CollectGarbage(RF_NoFlags, true);
    EXPECT_TRUE(OldTargets[0].IsValid());
    EXPECT_TRUE(OldTargets[1].IsValid());

    // The first capture has been previewing two GBuffer channels.
    FCaveGBufferConfig& Channels = Record()->CaveCaptures[0].GBufferConfig;
    // Channel targets sized like the capture's 300x200. Only the slots that got a target are
    // gathered below.
    CaveGBuffer::InitChannels(Channels, 0x41, 300, 200);
    TArray<TWeakObjectPtr<UTextureRenderTarget2D>> OldChannelTargets;
    for (const FCaveGBufferConfig::FSlot& Slot : Channels.Slots)
        if (Slot.RenderTarget)
            OldChannelTargets.Add(Slot.RenderTarget);
    ASSERT_EQ(OldChannelTargets.Num(), 2);

    // The second output needs a screen the data set does not have: the rebuild makes no target at all.
    const int32 RegisteredBefore = Manager().GetNumLiveRegisteredTextures();
    const int32 RegistryEntriesBefore = FTalmeroSystemManagerTestAccess::NumTextureRegistryEntries();
    // Output 2 needs only screen 99, so the rebuild leaves every capture without a target.
    Record()->OutUVID = 2;
    Manager().CreateCaveComponents(ID);
    for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
        EXPECT_EQ(Capture.RenderTarget, nullptr);
    for (const TWeakObjectPtr<UTextureRenderTarget2D>& Old : OldTargets)
        EXPECT_FALSE(Old.IsValid());
    // The channel targets held by the first capture's config must be gone too.
    for (const TWeakObjectPtr<UTextureRenderTarget2D>& Old : OldChannelTargets)
        EXPECT_FALSE(Old.IsValid()) << "a GBuffer channel target outlived the rebuild";
    // Two fewer live registered textures and two fewer registry entries, so the released capture
    // targets are removed rather than left as stale weak references.
    EXPECT_EQ(Manager().GetNumLiveRegisteredTextures(), RegisteredBefore - 2);
    // Released targets leave the registry, not just go stale in it.
    EXPECT_EQ(FTalmeroSystemManagerTestAccess::NumTextureRegistryEntries(), RegistryEntriesBefore - 2);
    // Lets the render thread finish releasing the resources before objects and texture memory are
    // compared with the baseline taken before any target existed.
    FlushRenderingCommands();
    // Both capture targets and both channel targets are gone, so the object count is back to the
    // baseline.
    EXPECT_EQ(FUObjectRegistry::NumObjects(), ObjectsBefore);
    EXPECT_EQ(RHIGetMemoryCounters().TextureBytes, MemoryBefore.TextureBytes);
    EXPECT_EQ(RHIGetMemoryCounters().NumTextures, MemoryBefore.NumTextures);
}

// Output 1 needs screens 1, 2 and 3, output 2 needs screen 2, and output 3 needs none; OutUVID
// starts at 1.
TEST_F(CaptureTargetsTest, ActivationFollowsTheChosenOutput)
{
    LoadDataSet({{1, 32, 32}, {2, 32, 32}, {3, 32, 32}}, {{1, 2, 3}, {2}, {}});
    // With IsActivated false, the rebuild makes every target but activates none.
    Record()->IsActivated = false;
    Manager().CreateCaveComponents(ID);
    // Switched off: the targets are made, but no capture is active yet.
    for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
    {
        EXPECT_NE(Capture.RenderTarget, nullptr);
        EXPECT_FALSE(Capture.bIsActive);
    }

    {
        FLogCapture Log;
        // The update activates captures by the chosen output even though IsActivated is still
        // false. Screen[n] in the log is the screen ID, not the capture index.
        Manager().UpdateCaptureActivationStates(ID);
        for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
            EXPECT_TRUE(Capture.bIsActive);
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                            TEXT("UpdateCaptureActivationStates for ") + ID + TEXT(": OutUVID=1")));
        EXPECT_TRUE(
            Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("  Screen[2]: Inactive -> Active")));
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning,
                            TEXT("✅ Capture Activation Summary: 3/3 captures active (100.0% active)")));
    }
    {
        // On output 2, screens 1 and 3 turn inactive. Screen 2 stays active, so nothing is logged
        // for it; 1/3 shows as 33.3%.
        Record()->OutUVID = 2;
        FLogCapture Log;
        Manager().UpdateCaptureActivationStates(ID);
        const TArray<FTalmeroCapture>& Captures = Record()->CaveCaptures;
        EXPECT_FALSE(Captures[0].bIsActive);
        EXPECT_TRUE(Captures[1].bIsActive);
        EXPECT_FALSE(Captures[2].bIsActive);
        // Only changes are logged.
        EXPECT_TRUE(Log.HasMessage(TEXT("  Screen[1]: Active -> Inactive")));
        EXPECT_FALSE(Log.HasSubstring(TEXT("  Screen[2]:")));
        EXPECT_TRUE(Log.HasMessage(TEXT("✅ Capture Activation Summary: 1/3 captures active (33.3% active)")));
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                            TEXT("GetRequiredScreenIDs: OutUVID=2 requires 1 screens")));
    }
    // An output without screens, and an output number out of range, leave every capture inactive.
    for (const int32 OutUVID : {3, 7})
    {
        Record()->OutUVID = OutUVID;
        FLogCapture Log;
        Manager().UpdateCaptureActivationStates(ID);
        for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
            EXPECT_FALSE(Capture.bIsActive) << OutUVID;
        EXPECT_TRUE(Log.HasMessage(TEXT("✅ Capture Activation Summary: 0/3 captures active (0.0% active)")));
        EXPECT_EQ(
            Log.Has(TEXT("LogTemp"), ELogVerbosity::Error,
                    FString::Printf(TEXT("GetRequiredScreenIDs: Invalid OutUVID=%d for "), OutUVID) + ID),
            OutUVID == 7);
    }
}

TEST_F(CaptureTargetsTest, RequiredScreensOfTheChosenOutput)
{
    // Output numbers are 1-based: OutUVID 1 selects the first output, which lists screen 9.
    LoadDataSet({{4, 32, 32}, {9, 32, 32}}, {{9}, {}});
    EXPECT_EQ(Manager().GetRequiredScreenIDs(ID), TArray<int32>({9}));
    EXPECT_TRUE(Manager().IsScreenRequired(ID, 9));
    EXPECT_FALSE(Manager().IsScreenRequired(ID, 4));

    // No screens listed, an output out of range, or no data: every screen counts as required.
    Record()->OutUVID = 2;
    EXPECT_TRUE(Manager().GetRequiredScreenIDs(ID).IsEmpty());
    EXPECT_TRUE(Manager().IsScreenRequired(ID, 4));
    // With two outputs, 0 and 3 are both out of range, and each logs an error naming the instance.
    for (const int32 OutUVID : {0, 3})
    {
        Record()->OutUVID = OutUVID;
        FLogCapture Log;
        EXPECT_TRUE(Manager().GetRequiredScreenIDs(ID).IsEmpty());
        EXPECT_TRUE(
            Log.Has(TEXT("LogTemp"), ELogVerbosity::Error,
                    FString::Printf(TEXT("GetRequiredScreenIDs: Invalid OutUVID=%d for "), OutUVID) + ID));
    }
    // Without loaded data, and for an unknown instance, the list is empty and nothing is logged.
    Record()->bConfigDataLoaded = false;
    FLogCapture Silent;
    EXPECT_TRUE(Manager().GetRequiredScreenIDs(ID).IsEmpty());
    EXPECT_TRUE(Manager().GetRequiredScreenIDs(TEXT("NoSuchInstance")).IsEmpty());
    EXPECT_TRUE(Silent.Lines().IsEmpty());

    // An out-of-range output makes the rebuild treat every screen as required.
    Record()->bConfigDataLoaded = true;
    // 5 is out of range, so the rebuild gets an empty list and makes a target for both screens.
    Record()->OutUVID = 5;
    Manager().CreateCaveComponents(ID);
    for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
        EXPECT_NE(Capture.RenderTarget, nullptr);
}
