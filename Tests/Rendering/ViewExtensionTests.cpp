// The instance's view extension on the game thread: when it is active, which views it adjusts as the camera's
// own, what it changes in them, and which pass it subscribes to.
#include "RenderingTestSupport.h"
#include "SysMgr_SystemManager.h"
#include "SysMgr_ViewExtension.h"

#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "HAL/IConsoleManager.h"
#include "SceneView.h"

#include <gtest/gtest.h>
#include <memory>

namespace
{
// Show-flag indices that lite mode is expected to clear in the camera's own view. Both lite-mode
// checks read them only by index through SetSingleFlag/GetSingleFlag, so editing this list changes
// what both tests demand.
constexpr uint32 LiteFlags[] = {12, 15, 66, 67, 87, 108, 165, 167, 205};

// Each test gets a game world with two spawned actors and a small texture. It also gets an
// instance record whose mask starts at 0, and a fresh extension built for that same instance ID.
// The lite console variable is back at 0 before every test.
class ViewExtensionTest : public FRenderingTest
{
protected:
    void SetUp() override
    {
        FRenderingTest::SetUp();
        World = UWorld::CreateWorld(EWorldType::Game, false);
        ASSERT_NE(World, nullptr);
        Owner = World->SpawnActor<AActor>();
        Other = World->SpawnActor<AActor>();
        ASSERT_NE(Owner, nullptr);
        ASSERT_NE(Other, nullptr);
        // The texture is 4x4 half-float RGBA and is never read. Tests only need a valid processed
        // texture to hand over.
        Texture = RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("Processed"), 4, 4, PF_FloatRGBA)
                                       .SetFlags(TexCreate_ShaderResource));
        ASSERT_TRUE(Texture.IsValid());
        // An instance record, so the mask is the one this test stores.
        FTalmeroSystemManager::Get().RegisterComponent(InstanceID, nullptr);
        // With the stored mask at 0, anything a view loses comes from bits the extension adds on
        // its own or from a mask a test stores later.
        FTalmeroSystemManager::Get().SetPostProcessOverrideMask(InstanceID, 0);
        // The extension is created through the engine's factory under the same InstanceID the
        // record was registered with. That ID is what links masks set via the manager to this
        // extension.
        Extension = FSceneViewExtensions::NewExtension<FTalmeroViewExtension>(InstanceID);
        // The variable is looked up by name, so the assertion fails if the extension's module has
        // not registered it. It is process-wide, which is why SetUp and TearDown both reset it to
        // 0; otherwise lite mode could leak into the next test.
        LiteMode = IConsoleManager::Get().FindConsoleVariable(TEXT("talmero.MainCameraLiteMode"));
        ASSERT_NE(LiteMode, nullptr);
        LiteMode->Set(0, ECVF_SetByConsole);
    }

    void TearDown() override
    {
        LiteMode->Set(0, ECVF_SetByConsole);
        Extension.Reset();
        World->DestroyWorld();
        FRenderingTest::TearDown();
    }

    // The extension as the manager leaves it after a frame: owner known, camera at CameraPos, texture set.
    void Feed()
    {
        Extension->SetOwnerActor(Owner);
        // This is the pose every later view is compared against. Case offsets and turns in the
        // tests are relative to CameraPos and CameraRot.
        Extension->UpdateCameraTransform(CameraPos, CameraRot);
        Extension->UpdateProcessedTextureRHI(Texture);
    }

    // The view keeps a raw pointer to its family (Options.ViewFamily), so both live in one struct.
    // Moving the unique_ptrs does not move the family, so the pointer stays valid for as long as
    // the setup exists.
    struct FViewSetup
    {
        std::unique_ptr<FSceneViewFamily> Family;
        std::unique_ptr<FSceneView> View;
    };
    // Builds an 8x8 view with game show flags and no render target or scene. State is optional so
    // the cache test can attach a real view state.
    FViewSetup MakeView(AActor* ViewActor, const FVector& Location, const FRotator& Rotation,
                        FSceneViewStateInterface* State = nullptr)
    {
        FViewSetup Out;
        Out.Family = std::make_unique<FSceneViewFamily>(
            FSceneViewFamily::ConstructionValues(nullptr, nullptr, FEngineShowFlags(ESFIM_Game)));
        FSceneViewInitOptions Options;
        Options.ViewFamily = Out.Family.get();
        Options.ViewActor = ViewActor;
        Options.ViewLocation = Location;
        Options.ViewRotation = Rotation;
        Options.SceneViewStateInterface = State;
        Options.SetViewRectangle(FIntRect(0, 0, 8, 8));
        Out.View = std::make_unique<FSceneView>(Options);
        return Out;
    }

    // Runs SetupView on a fresh view; true when the view was taken for the camera's own (vignette is always
    // switched off in those).
    bool Adjusts(AActor* ViewActor, const FVector& Location, const FRotator& Rotation,
                 bool bSceneCapture = false)
    {
        FViewSetup S = MakeView(ViewActor, Location, Rotation);
        S.View->bIsSceneCapture = bSceneCapture;
        // The flags are snapshotted before SetupView so an untaken view can be checked for side
        // effects on the family.
        const FEngineShowFlags FlagsBefore = S.Family->EngineShowFlags;
        Extension->SetupView(*S.Family, *S.View);
        // The vignette override serves as the "taken" marker. Every taken view gets it, while a
        // fresh view starts with the override false.
        const bool bAdjusted = S.View->FinalPostProcessSettings.bOverride_VignetteIntensity;
        if (!bAdjusted)
        {
            EXPECT_TRUE(S.Family->EngineShowFlags == FlagsBefore) << "flags changed in an untouched view";
        }
        return bAdjusted;
    }

    // The record and the extension share this ID, so masks the tests store reach this extension.
    const FString InstanceID = TEXT("VIEWEXTENSIONTESTINSTANCE0000001");
    const FVector CameraPos = FVector(100, 200, 300);
    const FRotator CameraRot = FRotator(10, 30, 0);
    UWorld* World = nullptr;
    AActor* Owner = nullptr;
    AActor* Other = nullptr;
    TRefCountPtr<FRHITexture> Texture;
    // The shared pointer is thread-safe because that is the type NewExtension returns.
    TSharedPtr<FTalmeroViewExtension, ESPMode::ThreadSafe> Extension;
    IConsoleVariable* LiteMode = nullptr;
};
} // namespace

// The table encodes: active when (enabled and (processed texture or override test)) or (direct
// display and direct texture). Enabled is ignored on the direct path, as row seven shows: not
// enabled, yet active.
TEST_F(ViewExtensionTest, IsActiveWhenEnabledWithATextureOrInATestOrDirectDisplayMode)
{
    TRefCountPtr<FRHITexture> Direct =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("Direct"), 4, 4, PF_FloatRGBA)
                             .SetFlags(TexCreate_ShaderResource));
    struct FCase
    {
        bool bEnabled, bProcessed, bOverrideTest, bDirectDisplay, bDirectTexture, bExpected;
    };
    const FCase Cases[] = {
        {true, false, false, false, false, false}, {true, true, false, false, false, true},
        {false, true, false, false, false, false}, {true, false, true, false, false, true},
        {false, false, true, false, false, false}, {false, false, false, true, false, false},
        {false, false, false, true, true, true},   {false, false, false, false, true, false},
    };
    // Every setter is written in every row, so nothing carries over from the previous case.
    for (const FCase& C : Cases)
    {
        Extension->SetEnabled(C.bEnabled);
        Extension->UpdateProcessedTextureRHI(C.bProcessed ? Texture : nullptr);
        Extension->SetGBufferOverrideTest(C.bOverrideTest);
        Extension->SetDirectCaptureDisplay(C.bDirectDisplay);
        Extension->UpdateDirectCaptureTextureRHI(C.bDirectTexture ? Direct : nullptr);
        // On failure the five inputs print as a run of 0/1 digits.
        EXPECT_EQ(Extension->IsActiveThisFrame(FSceneViewExtensionContext()), C.bExpected)
            << C.bEnabled << C.bProcessed << C.bOverrideTest << C.bDirectDisplay << C.bDirectTexture;
    }
}

TEST_F(ViewExtensionTest, OnlyViewsCloseToTheCameraPoseAreAdjusted)
{
    // Nothing before the manager handed over a pose.
    Extension->SetOwnerActor(Owner);
    Extension->UpdateProcessedTextureRHI(Texture);
    // Before UpdateCameraTransform no pose has been handed over. Even with an owner and a texture,
    // a view at the origin is not taken.
    EXPECT_FALSE(Adjusts(Owner, FVector(0, 0, 0), FRotator(0, 0, 0)));
    Feed();

    struct FCase
    {
        const char* What;
        FVector Offset;
        FRotator Turn;
        bool bExpected;
    };
    // Limits shown here: 1000 units is taken, 1000.5 is not; 20 degrees of pitch is taken, 20.5 on
    // any axis is not. Angles wrap, so yaw +359 counts as 1 off and yaw 180 fails.
    const FCase Cases[] = {
        {"same pose", FVector(0, 0, 0), FRotator(0, 0, 0), true},
        {"1000 away", FVector(0, 1000, 0), FRotator(0, 0, 0), true},
        {"1000.5 away", FVector(0, 0, 1000.5), FRotator(0, 0, 0), false},
        {"pitch +20", FVector(0, 0, 0), FRotator(20, 0, 0), true},
        {"pitch +20.5", FVector(0, 0, 0), FRotator(20.5, 0, 0), false},
        {"yaw -20.5", FVector(0, 0, 0), FRotator(0, -20.5, 0), false},
        {"roll +20.5", FVector(0, 0, 0), FRotator(0, 0, 20.5), false},
        {"yaw +359 is 1 off", FVector(0, 0, 0), FRotator(0, 359, 0), true},
        {"yaw -719 is 1 off", FVector(0, 0, 0), FRotator(0, -719, 0), true},
        {"yaw +180", FVector(0, 0, 0), FRotator(0, 180, 0), false},
    };
    for (const FCase& C : Cases)
    {
        // Turns are added per component to CameraRot. For example, yaw 30 + (-719) = -689, which
        // is 719 below 30; wrapped by 720, that is 1 degree off, within the limit.
        const FRotator Rotation(CameraRot.Pitch + C.Turn.Pitch, CameraRot.Yaw + C.Turn.Yaw,
                                CameraRot.Roll + C.Turn.Roll);
        EXPECT_EQ(Adjusts(Owner, CameraPos + C.Offset, Rotation), C.bExpected) << C.What;
    }

    // Scene captures never; any view at the pose is taken, whichever actor drives it (the pose decides here,
    // the actor decides the replacement).
    EXPECT_FALSE(Adjusts(Owner, CameraPos, CameraRot, true));
    // Other drives this view but sits exactly at the pose, and it is still taken.
    EXPECT_TRUE(Adjusts(Other, CameraPos, CameraRot));

    // Each of the three blocks below removes one precondition and restores it before the next:
    // enabled, the processed texture, then a living owner.
    Extension->SetEnabled(false);
    EXPECT_FALSE(Adjusts(Owner, CameraPos, CameraRot));
    Extension->SetEnabled(true);
    Extension->UpdateProcessedTextureRHI(nullptr);
    EXPECT_FALSE(Adjusts(Owner, CameraPos, CameraRot));
    Extension->UpdateProcessedTextureRHI(Texture);
    Owner->Destroy();
    // Once the owner is destroyed, even a view exactly at the pose and driven by Other is no
    // longer taken.
    EXPECT_FALSE(Adjusts(Other, CameraPos, CameraRot));
}

TEST_F(ViewExtensionTest, LiteModeTrimsTheMainViewOnlyWithoutChannelPreview)
{
    Feed();
    // The console value is 3 for the lite pass and 0 otherwise. The loop runs the lite pass last,
    // so it leaves the variable at 3.
    for (const bool bLite : {false, true})
    {
        LiteMode->Set(bLite ? 3 : 0, ECVF_SetByConsole);
        FViewSetup S = MakeView(Owner, CameraPos, CameraRot);
        // The expected flags are the fresh family's flags with LiteFlags cleared. Comparing whole
        // flag sets means lite mode may change no other flag.
        FEngineShowFlags Expected = S.Family->EngineShowFlags;
        if (bLite)
            for (const uint32 Flag : LiteFlags)
                Expected.SetSingleFlag(Flag, false);
        Extension->SetupView(*S.Family, *S.View);
        EXPECT_TRUE(S.Family->EngineShowFlags == Expected) << "lite " << bLite;
    }

    // While a channel is previewed the lite flags stay on.
    Extension->SetChannelPreviewMode(true);
    FViewSetup S = MakeView(Owner, CameraPos, CameraRot);
    Extension->SetupView(*S.Family, *S.View);
    for (const uint32 Flag : LiteFlags)
        EXPECT_TRUE(S.Family->EngineShowFlags.GetSingleFlag(Flag)) << Flag;
}

TEST_F(ViewExtensionTest, ChannelPreviewNeutralisesGradingAndForcesColorMax)
{
    IConsoleVariable* ColorMax = IConsoleManager::Get().FindConsoleVariable(TEXT("r.Color.Max"));
    ASSERT_NE(ColorMax, nullptr);
    // The value is set to 0 by code first, so forcing it to 1 during preview can be observed.
    ColorMax->Set(TEXT("0"), ECVF_SetByCode);
    Feed();

    // Without preview: grading, tonemapper and exposure stay as the view had them.
    FTalmeroSystemManager::Get().SetPostProcessOverrideMask(InstanceID, 0x4 | 0x8);
    {
        FViewSetup S = MakeView(Owner, CameraPos, CameraRot);
        Extension->SetupView(*S.Family, *S.View);
        EXPECT_TRUE(S.Family->EngineShowFlags.Tonemapper);
        EXPECT_TRUE(S.Family->EngineShowFlags.ColorGrading);
        EXPECT_FALSE(S.View->FinalPostProcessSettings.bOverride_SceneColorTint);
        EXPECT_FALSE(S.View->FinalPostProcessSettings.bOverride_AutoExposureMethod);
        EXPECT_EQ(ColorMax->GetFloat(), 0.0f);
    }

    Extension->SetChannelPreviewMode(true);
    {
        FViewSetup S = MakeView(Owner, CameraPos, CameraRot);
        // A non-white tint is set before SetupView, so finding White afterwards proves the
        // extension overwrote it.
        S.View->FinalPostProcessSettings.SceneColorTint = FLinearColor(0.5f, 0.2f, 0.1f, 1.0f);
        Extension->SetupView(*S.Family, *S.View);
        const FEngineShowFlags& Flags = S.Family->EngineShowFlags;
        const FPostProcessSettings& PP = S.View->FinalPostProcessSettings;
        // 0x2 and 0x10 are always in the effective mask.
        EXPECT_FALSE(Flags.Tonemapper);
        EXPECT_FALSE(Flags.EyeAdaptation);
        EXPECT_FALSE(Flags.ColorGrading);
        EXPECT_FALSE(Flags.ToneCurve);
        EXPECT_TRUE(PP.bOverride_ToneCurveAmount);
        EXPECT_EQ(PP.ToneCurveAmount, 0.0f);
        EXPECT_TRUE(PP.bOverride_SceneColorTint);
        EXPECT_EQ(PP.SceneColorTint, FLinearColor::White);
        // 0x8000 is always in the effective mask: manual exposure.
        EXPECT_TRUE(PP.bOverride_AutoExposureMethod);
        EXPECT_EQ(PP.AutoExposureMethod, AEM_Manual);
        EXPECT_TRUE(PP.bOverride_AutoExposureBias);
        EXPECT_EQ(PP.AutoExposureBias, 0.0f);
        EXPECT_FALSE(PP.AutoExposureApplyPhysicalCameraExposure);
        EXPECT_EQ(ColorMax->GetString(), FString(TEXT("1")));
        EXPECT_EQ(ColorMax->GetSetBy(), ECVF_SetByCode);
    }
    // Frame after frame of the preview: the variable, already at 1, is not written again.
    IConsoleManager::Get().ClearWriteHistory();
    for (int32 Frame = 0; Frame < 3; ++Frame)
    {
        FViewSetup S = MakeView(Owner, CameraPos, CameraRot);
        Extension->SetupView(*S.Family, *S.View);
    }
    EXPECT_TRUE(IConsoleManager::Get().GetWriteHistory(TEXT("r.Color.Max")).IsEmpty());

    // Grading bits clear: their flags and settings are left alone.
    FTalmeroSystemManager::Get().SetPostProcessOverrideMask(InstanceID, 0);
    {
        FViewSetup S = MakeView(Owner, CameraPos, CameraRot);
        Extension->SetupView(*S.Family, *S.View);
        EXPECT_TRUE(S.Family->EngineShowFlags.ColorGrading);
        EXPECT_TRUE(S.Family->EngineShowFlags.ToneCurve);
        EXPECT_FALSE(S.View->FinalPostProcessSettings.bOverride_SceneColorTint);
        EXPECT_FALSE(S.View->FinalPostProcessSettings.bOverride_ToneCurveAmount);
    }

    // Ending the preview does not restore the variable.
    Extension->SetChannelPreviewMode(false);
    FViewSetup S = MakeView(Owner, CameraPos, CameraRot);
    Extension->SetupView(*S.Family, *S.View);
    // The value is still 1 after preview ends and a further SetupView.
    EXPECT_EQ(ColorMax->GetFloat(), 1.0f);
}

// Each bit is tested alone, with and without preview. Set, the effect must be off; clear, it must
// be left as the view had it.
TEST_F(ViewExtensionTest, MaskBitsSwitchEffectsOffInBothModes)
{
    Feed();
    struct FCase
    {
        uint32 Bit;
        const char* What;
    };
    const FCase Cases[] = {{0x20, "motion blur"},
                           {0x40, "depth of field"},
                           {0x100, "ambient occlusion"},
                           {0x4000000, "volumetric fog"}};
    for (const bool bPreview : {false, true})
    {
        Extension->SetChannelPreviewMode(bPreview);
        for (const FCase& C : Cases)
        {
            for (const bool bSet : {false, true})
            {
                // The mask holds only the bit under test or nothing, so any change in that effect
                // comes from that bit.
                FTalmeroSystemManager::Get().SetPostProcessOverrideMask(InstanceID, bSet ? C.Bit : 0);
                FViewSetup S = MakeView(Owner, CameraPos, CameraRot);
                Extension->SetupView(*S.Family, *S.View);
                const FPostProcessSettings& PP = S.View->FinalPostProcessSettings;
                bool bOff = false;
                switch (C.Bit)
                {
                case 0x20:
                    bOff = PP.bOverride_MotionBlurAmount && PP.MotionBlurAmount == 0.0f;
                    break;
                case 0x40:
                    bOff = PP.bOverride_DepthOfFieldFocalDistance && PP.DepthOfFieldFocalDistance == 0.0f;
                    break;
                case 0x100:
                    bOff = PP.bOverride_AmbientOcclusionIntensity && PP.AmbientOcclusionIntensity == 0.0f;
                    break;
                // Bit 0x4000000 is checked through the family's show flag rather than a
                // post-process setting.
                default:
                    bOff = !S.Family->EngineShowFlags.VolumetricFog;
                    break;
                }
                EXPECT_EQ(bOff, bSet) << C.What << (bPreview ? " preview" : "");
                // Vignette is always in the effective mask.
                EXPECT_TRUE(PP.bOverride_VignetteIntensity);
                EXPECT_EQ(PP.VignetteIntensity, 0.0f);
            }
        }
    }
}

TEST_F(ViewExtensionTest, SetupViewCachesTheMainViewStateAndItsPreExposure)
{
    Feed();
    FSceneViewStateReference State;
    State.Allocate(ERHIFeatureLevel::SM5);
    State.GetReference()->SetPreExposure(2.5f);
    {
        // A view elsewhere leaves the cache alone.
        FViewSetup Far = MakeView(Owner, CameraPos + FVector(5000, 0, 0), CameraRot, State.GetReference());
        Extension->SetupView(*Far.Family, *Far.View);
        EXPECT_EQ(Extension->GetCachedViewState(), nullptr);
        // 1.0 is what the getter reports when nothing has been cached.
        EXPECT_EQ(Extension->GetCachedMainPreExposure(), 1.0f);
    }
    FViewSetup S = MakeView(Owner, CameraPos, CameraRot, State.GetReference());
    Extension->SetupView(*S.Family, *S.View);
    // Only a view taken at the pose stores its state pointer and that state's pre-exposure (2.5
    // here).
    EXPECT_EQ(Extension->GetCachedViewState(), State.GetReference());
    EXPECT_EQ(Extension->GetCachedMainPreExposure(), 2.5f);
    State.Destroy();
}

// Of Tonemap and AfterTonemap, only AfterTonemap gets a callback, and bPassEnabled does not change
// that.
TEST_F(ViewExtensionTest, SubscribesOnlyToThePassAfterTonemapping)
{
    for (const EPostProcessingPass Pass : {EPostProcessingPass::Tonemap, EPostProcessingPass::AfterTonemap})
    {
        for (const bool bPassEnabled : {false, true})
        {
            FAfterPassCallbackDelegateArray Callbacks;
            Extension->SubscribeToPostProcessingPass(Pass, Callbacks, bPassEnabled);
            EXPECT_EQ(Callbacks.Num(), Pass == EPostProcessingPass::AfterTonemap ? 1 : 0);
        }
    }
    // This also pins AfterTonemap's numeric value at 1.
    EXPECT_EQ(static_cast<uint32>(EPostProcessingPass::AfterTonemap), 1u);
}

// The extension holds exactly one reference. Setting a texture adds it, replacing the texture
// releases the old one, and nullptr releases the current one.
TEST_F(ViewExtensionTest, TheProcessedTextureReferenceIsTakenAndDropped)
{
    const uint32 Before = Texture->GetRefCount();
    Extension->UpdateProcessedTextureRHI(Texture);
    EXPECT_EQ(Texture->GetRefCount(), Before + 1);
    TRefCountPtr<FRHITexture> Second =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("Second"), 4, 4, PF_FloatRGBA)
                             .SetFlags(TexCreate_ShaderResource));
    Extension->UpdateProcessedTextureRHI(Second);
    EXPECT_EQ(Texture->GetRefCount(), Before);
    EXPECT_EQ(Extension->GetProcessedTextureRHI(), Second.GetReference());
    Extension->UpdateProcessedTextureRHI(nullptr);
    // A count of 1 means only the local Second still holds the texture once the extension lets go.
    EXPECT_EQ(Second->GetRefCount(), 1u);
    EXPECT_EQ(Extension->GetProcessedTextureRHI(), nullptr);
}

// A view belongs to the extension only when its actor is the living owner and it is not a scene
// capture. With no owner set, nothing belongs.
TEST_F(ViewExtensionTest, IsViewBelongsToMeFollowsTheOwnerActor)
{
    FViewSetup Mine = MakeView(Owner, CameraPos, CameraRot);
    FViewSetup Theirs = MakeView(Other, CameraPos, CameraRot);
    EXPECT_FALSE(Extension->IsViewBelongsToMe(*Mine.View)) << "no owner yet";
    Extension->SetOwnerActor(Owner);
    EXPECT_TRUE(Extension->IsViewBelongsToMe(*Mine.View));
    EXPECT_FALSE(Extension->IsViewBelongsToMe(*Theirs.View));
    Mine.View->bIsSceneCapture = true;
    EXPECT_FALSE(Extension->IsViewBelongsToMe(*Mine.View));
    Mine.View->bIsSceneCapture = false;
    Owner->Destroy();
    EXPECT_FALSE(Extension->IsViewBelongsToMe(*Mine.View));
}

// The help text is compared verbatim, so any rewording of the registered variable's help fails
// this test.
TEST_F(ViewExtensionTest, TheConsoleVariableIsRegisteredWithItsHelp)
{
    EXPECT_EQ(
        FString(LiteMode->GetHelp()),
        FString(TEXT("Use lightweight show flags for the main camera view when TALMERO replaces it with the "
                     "processed capture texture.")));
}
