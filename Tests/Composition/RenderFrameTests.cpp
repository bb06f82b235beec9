// One output frame of an instance built from a generated data set, through the real capture, precompute and
// composition roads: the display-path self-repair, the rebuild triggers, the one shader check per record,
// the capture by type, which screens are composed and from which texture, the values the composition gets,
// and the hand-over to the view extension. Observed through the log, the render commands and the RHI's
// record of dispatches and transitions, and the read-back of the capture and processed targets.
#include "../Capture/CaptureTestSupport.h"

#include "DataSetGen.h"
#include "Engine/GameViewportClient.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/Guid.h"
#include "MovieSceneCaptureModule.h"
#include "RHICommandList.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace gen = talmero::gen;

namespace
{

constexpr uint32 FXAAFlag = 0x01000000u;
const FLinearColor Sentinel(2.0f, 0.0f, 2.0f, 0.5f);

// One flat colour per screen, each exact in half floats and unlike the sentinel.
FLinearColor ScreenColour(int32 Index)
{
    return FLinearColor(float(Index + 1) / 8.0f, 1.0f - float(Index) / 8.0f, 0.25f, 1.0f);
}

int32 CountColour(const TArray<FLinearColor>& Pixels, const FLinearColor& Colour)
{
    int32 N = 0;
    for (const FLinearColor& P : Pixels)
        N += P == Colour;
    return N;
}

FString Msg(const TCHAR* Format, const FString& ID)
{
    return FString::Printf(Format, *ID);
}

// What one RenderFrame call led to on the render side.
struct FFrame
{
    uint64 Commands = 0;    // render commands enqueued
    int32 Compositions = 0; // the processed target moved to unordered access by the composition
    int32 Screens = 0;      // composition dispatches
};

class RenderFrameTest : public FCaptureTest
{
protected:
    void SetUp() override
    {
        FCaptureTest::SetUp();
        if (HasFatalFailure())
            return;
        // A box room of five screens; output 1 needs all of them, output 2 only the front wall (screen 1).
        gen::GenOptions Options;
        Options.UserName = "FrameCave";
        Options.CylinderSegments = 0;
        Options.Density = 3;
        Options.CaptureHeight = 48;
        Options.OutputPixelsPerCm = 0.2;
        Data = gen::Generate(Options);
        gen::WriteDataSetFolder(Data,
                                std::filesystem::path((Project.DatasDir() + TEXT("/FrameCave")).ToUtf8()));
        Manager().SetUserName(ID, TEXT("FrameCave"));
    }

    void TearDown() override
    {
        EndMovieSequences(OwnEngine);
        FCaptureTest::TearDown();
    }

    // The instance built as the component does it, with its display path set up (a tick later).
    void Build(int32 OutUVID = 1)
    {
        Manager().SetOutUVID(ID, OutUVID);
        Manager().UpdateMode(ID);
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
        TickTimers();
        FlushRenderingCommands();
        ASSERT_NE(Record()->ProcessedRenderTarget, nullptr);
        ASSERT_EQ(Record()->CaveCaptures.Num(), int32(Data.Screens.size()));
        for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
        {
            if (Capture.RenderTarget)
            {
                ASSERT_TRUE(Capture.bGPUPrecomputed);
            }
        }
    }

    int32 NumWithTarget() const
    {
        int32 N = 0;
        for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
            N += Capture.RenderTarget && Capture.bIsActive;
        return N;
    }

    FRHITexture* OutputTexture() const
    {
        UTextureRenderTarget2D* Target = Record() ? Record()->ProcessedRenderTarget : nullptr;
        FTextureRenderTargetResource* Resource =
            Target ? Target->GameThread_GetRenderTargetResource() : nullptr;
        return Resource ? Resource->GetRenderTargetTexture().GetReference() : nullptr;
    }

    FFrame RenderOneFrame(const FString& Which)
    {
        FFrame Frame;
        FRHITexture* Before = OutputTexture();
        const uint64 CommandsBefore = GetNumRenderCommandsEnqueued();
        TArray<FRHICommandRecord> Records;
        {
            FRHICommandRecorder Recorder;
            Manager().RenderFrame(Which);
            FlushRenderingCommands();
            Records = Recorder.GetRecords();
        }
        Frame.Commands = GetNumRenderCommandsEnqueued() - CommandsBefore;
        FRHITexture* After = OutputTexture();
        for (const FRHICommandRecord& R : Records)
        {
            if (R.Type == FRHICommandRecord::EType::Dispatch && R.Name == TEXT("CaveRenderCS"))
                ++Frame.Screens;
            if (R.Type == FRHICommandRecord::EType::Transition && R.Transitions.Num() == 1)
            {
                const FRHITransitionInfo& T = R.Transitions[0];
                const FRHITexture* Texture = T.GetTexture();
                if (Texture && (Texture == Before || Texture == After) &&
                    T.AccessBefore == ERHIAccess::SRVMask && T.AccessAfter == ERHIAccess::UAVCompute)
                    ++Frame.Compositions;
            }
        }
        Manager().ApplyPendingUVResults();
        return Frame;
    }
    FFrame RenderOneFrame() { return RenderOneFrame(ID); }

    // Every capture with a target shows its own flat colour; the output holds the sentinel.
    void PaintScreens()
    {
        for (int32 I = 0; I < Record()->CaveCaptures.Num(); ++I)
            if (UTextureRenderTarget2D* Target = Record()->CaveCaptures[I].RenderTarget)
                FillTarget(Target, ScreenColour(I));
        PrefillOutput(Sentinel);
    }

    // The output holds Colour wherever the next frame composes nothing: the clear that follows a new
    // mapping is taken as done.
    void PrefillOutput(const FLinearColor& Colour)
    {
        FillTarget(Record()->ProcessedRenderTarget, Colour);
        Record()->bProcessedTargetStale = false;
    }

    // An RGBA16F target the test owns, rooted.
    static UTextureRenderTarget2D* MakeHalfTarget(int32 W, int32 H)
    {
        UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
        Target->AddToRoot();
        Target->RenderTargetFormat = RTF_RGBA16f;
        Target->InitAutoFormat(uint32(W), uint32(H));
        Target->UpdateResourceImmediate(true);
        return Target;
    }

    // A movie capture running, with the game viewport at Size.
    void StartSequence(const FVector2D& Size) { StartMovieSequence(Size, OwnEngine); }

    gen::DataSet Data;
    UEngine* OwnEngine = nullptr;
};

// A call that stops before the shader check leaves no trace: no message, no render command, and the next
// complete frame is the one that checks the shader.
TEST_F(RenderFrameTest, SilentReturnsLeaveNoTrace)
{
    Build();
    struct FCase
    {
        const char* Name;
        std::function<std::function<void()>()> Spoil; // returns the undo
    };
    const FCase Cases[] = {
        {"a mode load running",
         [this]
         {
             Record()->bIsUpdating = true;
             return std::function<void()>([this] { Record()->bIsUpdating = false; });
         }},
        {"no processed target",
         [this]
         {
             UTextureRenderTarget2D* Saved = Record()->ProcessedRenderTarget;
             Record()->ProcessedRenderTarget = nullptr;
             return std::function<void()>([this, Saved] { Record()->ProcessedRenderTarget = Saved; });
         }},
        {"no captures",
         [this]
         {
             auto Saved = std::make_shared<TArray<FTalmeroCapture>>(std::move(Record()->CaveCaptures));
             Record()->CaveCaptures.Reset();
             return std::function<void()>([this, Saved] { Record()->CaveCaptures = std::move(*Saved); });
         }},
        {"no component",
         [this]
         {
             Record()->OwnerComponent = nullptr;
             return std::function<void()>([this] { Record()->OwnerComponent = Component; });
         }},
        {"a world without a scene",
         [this]
         {
             FSceneInterface* Saved = World->Scene;
             World->Scene = nullptr;
             return std::function<void()>([this, Saved] { World->Scene = Saved; });
         }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const std::function<void()> Undo = Case.Spoil();
        FLogCapture Log;
        const FFrame Frame = RenderOneFrame();
        Undo();
        EXPECT_TRUE(Log.Lines().IsEmpty()) << ToStd(Log.Dump());
        EXPECT_EQ(Frame.Commands, 0u);
    }
    FLogCapture Log;
    const FFrame Frame = RenderOneFrame();
    EXPECT_EQ(
        Log.Count(FString::Printf(TEXT("Compute Shader 可用 (FeatureLevel=%d)"), int32(GMaxRHIFeatureLevel))),
        1);
    EXPECT_EQ(Frame.Screens, 5);

    // An ID without a record gets one with the defaults, and nothing else happens.
    const FString Unknown = FGuid::NewGuid().ToString(EGuidFormats::Digits);
    FLogCapture Quiet;
    EXPECT_EQ(RenderOneFrame(Unknown).Commands, 0u);
    EXPECT_TRUE(Manager().HasInstance(Unknown));
    EXPECT_EQ(Manager().GetVRProjectionMode(Unknown), 2);
    EXPECT_TRUE(Quiet.Lines().IsEmpty()) << ToStd(Quiet.Dump());
}

// Display path 0: a missing or disabled extension is put back and enabled, with its messages; an enabled one
// (found whatever the letter case of the ID) is left alone; outside data-set mode or without a data set
// nothing is repaired.
TEST_F(RenderFrameTest, ViewExtensionSelfRepair)
{
    Build();
    ASSERT_FALSE(ID.ToLower().Equals(ID, ESearchCase::CaseSensitive))
        << "the case check needs letters in the ID";
    enum class ERepair
    {
        None,
        Missing,
        Disabled
    };
    struct FCase
    {
        const char* Name;
        std::function<void()> Spoil;
        bool bLowerCaseID;
        ERepair Repair;
        bool bExtensionAfter; // an enabled extension in the map after the frame
    };
    const FCase Cases[] = {
        {"missing", [this] { Manager().CleanupViewExtension(ID); }, false, ERepair::Missing, true},
        {"disabled", [this] { FTalmeroSystemManagerTestAccess::FindViewExtension(ID)->SetEnabled(false); },
         false, ERepair::Disabled, true},
        {"enabled", [] {}, false, ERepair::None, true},
        {"enabled, ID in lower case", [] {}, true, ERepair::None, true},
        {"missing, not in data-set mode",
         [this]
         {
             Manager().CleanupViewExtension(ID);
             Record()->VRProjectionMode = 1;
         },
         false, ERepair::None, false},
        {"missing, data set not loaded",
         [this]
         {
             Manager().CleanupViewExtension(ID);
             Record()->bConfigDataLoaded = false;
         },
         false, ERepair::None, false},
    };
    const FString Missing = Msg(TEXT("🔧 检测到 ViewExtension 未创建，自动恢复: %s"), ID);
    const FString Disabled = Msg(TEXT("🔧 检测到 ViewExtension 未启用，自动恢复: %s"), ID);
    const FString Restored = Msg(TEXT("✅ ViewExtension 已自动恢复激活: %s"), ID);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Case.Spoil();
        const FString Which = Case.bLowerCaseID ? ID.ToLower() : ID;
        FLogCapture Log;
        const FFrame Frame = RenderOneFrame(Which);
        // The lines name the ID as the caller spelt it.
        EXPECT_EQ(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, Missing), Case.Repair == ERepair::Missing);
        EXPECT_EQ(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, Disabled),
                  Case.Repair == ERepair::Disabled);
        EXPECT_EQ(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, Restored), Case.Repair != ERepair::None);
        if (Case.Repair == ERepair::None)
        {
            EXPECT_FALSE(Log.HasSubstring(TEXT("🔧"))) << ToStd(Log.Dump());
        }
        const TSharedPtr<FTalmeroViewExtension> Extension =
            FTalmeroSystemManagerTestAccess::FindViewExtension(ID);
        EXPECT_EQ(Extension.IsValid() && Extension->IsEnabled(), Case.bExtensionAfter);
        if (Case.bExtensionAfter)
        {
            EXPECT_EQ(Frame.Screens, 5) << "the frame goes on after the repair";
            // The repaired extension got this frame's picture.
            EXPECT_EQ(Extension->GetProcessedTextureRHI(), OutputTexture());
        }
        // Back to a built instance with its extension for the next case.
        Record()->VRProjectionMode = 2;
        Record()->bConfigDataLoaded = true;
        Manager().GetOrCreateViewExtension(ID)->SetEnabled(true);
    }
}

// Display path 1: without a live blendable of positive weight the material is set up again and the frame
// ends there; with one nothing is reloaded; without a processed target there is nothing to repair.
TEST_F(RenderFrameTest, PostProcessMaterialSelfRepair)
{
    Build();
    Record()->RenderType = 1;
    TArray<FWeightedBlendable>& Blendables = Component->PostProcessSettings.WeightedBlendables.Array;
    UObject* SomeObject = Record()->CaveCaptures[0].RenderTarget;
    struct FCase
    {
        const char* Name;
        std::function<void(TArray<FWeightedBlendable>&)> Spoil;
        bool bRepair;
    };
    const FCase Cases[] = {
        {"no blendable", [](TArray<FWeightedBlendable>&) {}, true},
        {"only a blendable of weight 0",
         [SomeObject](TArray<FWeightedBlendable>& B) { B.Add(FWeightedBlendable(0.0f, SomeObject)); }, true},
        {"only an empty blendable",
         [](TArray<FWeightedBlendable>& B) { B.Add(FWeightedBlendable(1.0f, nullptr)); }, true},
        {"a live blendable of positive weight",
         [SomeObject](TArray<FWeightedBlendable>& B) { B.Add(FWeightedBlendable(0.25f, SomeObject)); },
         false},
    };
    const FString Warning = Msg(TEXT("🔧 检测到后处理材质未设置，自动恢复: %s"), ID);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Blendables.Empty();
        Record()->PostProcessMaterial = nullptr;
        Case.Spoil(Blendables);
        FLogCapture Log;
        const FFrame Frame = RenderOneFrame();
        EXPECT_EQ(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, Warning), Case.bRepair);
        if (Case.bRepair)
        {
            // Nothing captured or composed in this call; the material is among the blendables now.
            EXPECT_EQ(Frame.Commands, 0u);
            ASSERT_NE(Record()->PostProcessMaterial, nullptr);
            EXPECT_EQ(Record()->PostProcessMaterial->K2_GetTextureParameterValue(FName(TEXT("InputTexture"))),
                      Record()->ProcessedRenderTarget);
            bool bFound = false;
            for (const FWeightedBlendable& B : Blendables)
                bFound |=
                    B.Object == static_cast<UObject*>(Record()->PostProcessMaterial) && B.Weight == 1.0f;
            EXPECT_TRUE(bFound);
            // Repaired: the next frame renders.
            FLogCapture Next;
            EXPECT_EQ(RenderOneFrame().Screens, 5);
            EXPECT_FALSE(Next.HasMessage(Warning));
        }
        else
        {
            EXPECT_EQ(Record()->PostProcessMaterial, nullptr) << "nothing reloaded";
            EXPECT_EQ(Frame.Screens, 5);
        }
    }

    // No processed target: no repair (and the frame ends at its preconditions).
    Blendables.Empty();
    UTextureRenderTarget2D* Saved = Record()->ProcessedRenderTarget;
    Record()->ProcessedRenderTarget = nullptr;
    FLogCapture Log;
    const FFrame Frame = RenderOneFrame();
    Record()->ProcessedRenderTarget = Saved;
    EXPECT_FALSE(Log.HasMessage(Warning));
    EXPECT_EQ(Frame.Commands, 0u);
    EXPECT_TRUE(Blendables.IsEmpty());
}

// Each rebuild trigger sends the frame to LoadMode instead of rendering, with its own message or none; the
// rebuild records the new state, so the next frame renders.
TEST_F(RenderFrameTest, RebuildTriggers)
{
    struct FCase
    {
        const char* Name;
        std::function<void()> Before; // before the build
        std::function<void()> After;  // after it
        const TCHAR* Message;         // of RenderFrame, null: none
        ELogVerbosity::Type Verbosity;
    };
    auto EditorWorld = [this]
    {
        GIsEditor = true;
        World->WorldType = EWorldType::Editor;
    };
    auto GameWorld = [this]
    {
        GIsEditor = false;
        World->WorldType = EWorldType::Game;
    };
    const FCase Cases[] = {
        {"limit switched off after a limited build", EditorWorld,
         [this] { Manager().SetIfResLim(ID, false); }, nullptr, ELogVerbosity::Log},
        {"now in the editor", GameWorld, EditorWorld, TEXT("检测到分辨率限制状态变化，重建组件: %s"),
         ELogVerbosity::Error},
        {"no longer in the editor", EditorWorld, GameWorld, TEXT("检测到分辨率限制状态变化，重建组件: %s"),
         ELogVerbosity::Error},
        {"a sequence render started", [] {}, [this] { StartSequence(FVector2D(640, 360)); },
         TEXT("检测到序列渲染状态变化，重建组件: %s"), ELogVerbosity::Warning},
        {"the sequence size changed", [this] { StartSequence(FVector2D(640, 360)); },
         [] { GEngine->GameViewport->SetViewportSize(FVector2D(640, 480)); },
         TEXT("检测到序列渲染状态变化，重建组件: %s"), ELogVerbosity::Warning},
        {"the sequence render ended", [this] { StartSequence(FVector2D(640, 360)); },
         [] { IMovieSceneCaptureModule::Get().DestroyAllActiveCaptures(); },
         TEXT("检测到序列渲染状态变化，重建组件: %s"), ELogVerbosity::Warning},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        GameWorld();
        Manager().SetIfResLim(ID, true);
        IMovieSceneCaptureModule::Get().DestroyAllActiveCaptures();
        Case.Before();
        Build();
        EXPECT_EQ(RenderOneFrame().Screens, 5) << "built: renders";
        Case.After();

        FLogCapture Log;
        const FFrame Frame = RenderOneFrame();
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, Msg(TEXT("LoadMode for %s"), ID)))
            << ToStd(Log.Dump());
        EXPECT_EQ(Frame.Compositions, 0);
        EXPECT_EQ(Frame.Screens, 0);
        for (const TCHAR* Message :
             {TEXT("检测到分辨率限制状态变化，重建组件: %s"), TEXT("检测到序列渲染状态变化，重建组件: %s")})
            EXPECT_EQ(Log.HasMessage(Msg(Message, ID)),
                      Case.Message && FString(Message) == FString(Case.Message))
                << ToStd(Msg(Message, ID));
        if (Case.Message)
        {
            EXPECT_TRUE(Log.Has(TEXT("LogTemp"), Case.Verbosity, Msg(Case.Message, ID)));
        }
        EXPECT_FALSE(Log.HasSubstring(TEXT("Compute Shader"))) << "the rebuild comes before the shader check";

        FLogCapture Next;
        EXPECT_EQ(RenderOneFrame().Screens, 5);
        EXPECT_FALSE(Next.HasSubstring(TEXT("LoadMode"))) << ToStd(Next.Dump());
    }
}

// The shader is looked up once per record: found, it is said once and never again; missing, the error is
// said once, nothing is captured or composed, and that record's frames keep returning even once the shader
// is back.
TEST_F(RenderFrameTest, ShaderIsCheckedOncePerRecord)
{
    Build();
    const FString Available =
        FString::Printf(TEXT("Compute Shader 可用 (FeatureLevel=%d)"), int32(GMaxRHIFeatureLevel));
    {
        FLogCapture Log;
        EXPECT_EQ(RenderOneFrame().Screens, 5);
        EXPECT_EQ(RenderOneFrame().Screens, 5);
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, Available));
        EXPECT_EQ(Log.Count(Available), 1);
    }

    // A record checked anew (as a new record is) while the shader is missing.
    Record()->bComputeShaderChecked = false;
    Record()->bComputeShaderAvailable = false;
    GlobalShaderTestHooks::SetShaderTypeDisabled(TEXT("FCaveRenderCS"), true);
    FillTarget(Record()->CaveCaptures[0].RenderTarget, Sentinel);
    FLogCapture Log;
    EXPECT_EQ(RenderOneFrame().Commands, 0u);
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error, TEXT("Compute Shader 不可用")));
    GlobalShaderTestHooks::SetShaderTypeDisabled(TEXT("FCaveRenderCS"), false);
    EXPECT_EQ(RenderOneFrame().Commands, 0u);
    EXPECT_EQ(Log.Count(TEXT("Compute Shader 不可用")), 1);
    EXPECT_EQ(Log.Count(Available), 0);
    EXPECT_EQ(CountColour(ReadRenderTargetPixels(Record()->CaveCaptures[0].RenderTarget), Sentinel),
              Record()->CaveCaptures[0].RenderTarget->SizeX * Record()->CaveCaptures[0].RenderTarget->SizeY)
        << "nothing was captured";
}

// Capture type 0 renders every screen through the renderer, 1 through the pooled capture components, any
// other value captures nothing; the composition runs either way, on what the capture targets hold.
TEST_F(RenderFrameTest, CaptureByType)
{
    Build();
    Record()->bEnableTonemapping = false;
    for (const int32 Type : {0, 1, 2, -1})
    {
        SCOPED_TRACE(testing::Message() << "capture type " << Type);
        FTalmeroSystemManagerTestAccess::RemoveCapturePool(ID);
        Manager().SetCaptureType(ID, Type);
        for (FTalmeroCapture& Capture : Record()->CaveCaptures)
            FillTarget(Capture.RenderTarget, Sentinel);
        PrefillOutput(FLinearColor(0, 0, 0, 0));
        const FFrame Frame = RenderOneFrame();
        EXPECT_EQ(Frame.Compositions, 1);
        EXPECT_EQ(Frame.Screens, 5);
        EXPECT_EQ(FTalmeroSystemManagerTestAccess::FindCapturePool(ID) != nullptr, Type == 1);
        for (int32 I = 0; I < Record()->CaveCaptures.Num(); ++I)
        {
            const TArray<FLinearColor> Pixels = ReadRenderTargetPixels(CaptureAt(I).RenderTarget);
            if (Type == 0 || Type == 1)
                EXPECT_GT(ExpectCaptureShowsSky(I, Pixels), Pixels.Num() / 4) << "capture " << I;
            else
                EXPECT_EQ(CountColour(Pixels, Sentinel), Pixels.Num()) << "capture " << I << " untouched";
        }
        if (Type == 2)
        {
            // Composed from the untouched targets: every covered pixel shows the sentinel (exposure 1,
            // linear).
            const TArray<FLinearColor> Output = ReadRenderTargetPixels(Record()->ProcessedRenderTarget);
            const int32 Covered = Output.Num() - CountColour(Output, FLinearColor(0, 0, 0, 0));
            EXPECT_GT(Covered, Output.Num() / 4);
            EXPECT_EQ(CountColour(Output, Sentinel), Covered);
        }
    }
}

// Only screens with a capture target, active and with their mapping drawn are composed; the others' parts
// of the output keep what was there.
TEST_F(RenderFrameTest, OnlyReadyScreensAreComposed)
{
    struct FCase
    {
        const char* Name;
        int32 OutUVID;
        std::function<void(FTalmeroInstanceData&)> Spoil;
        TArray<int32> Composed; // capture indices
    };
    const FCase Cases[] = {
        {"every screen", 1, [](FTalmeroInstanceData&) {}, {0, 1, 2, 3, 4}},
        {"a mapping not drawn yet",
         1,
         [](FTalmeroInstanceData& R) { R.CaveCaptures[2].bGPUPrecomputed = false; },
         {0, 1, 3, 4}},
        {"an inactive screen",
         1,
         [](FTalmeroInstanceData& R) { R.CaveCaptures[1].bIsActive = false; },
         {0, 2, 3, 4}},
        {"an output that needs only the front wall", 2, [](FTalmeroInstanceData&) {}, {0}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Build(Case.OutUVID);
        Manager().SetCaptureType(ID, 2);
        Record()->bEnableTonemapping = false;
        PaintScreens();
        Case.Spoil(*Record());
        const FFrame Frame = RenderOneFrame();
        EXPECT_EQ(Frame.Screens, Case.Composed.Num());
        const TArray<FLinearColor> Output = ReadRenderTargetPixels(Record()->ProcessedRenderTarget);
        int32 Accounted = CountColour(Output, Sentinel);
        for (int32 I = 0; I < Record()->CaveCaptures.Num(); ++I)
        {
            const int32 N = CountColour(Output, ScreenColour(I));
            EXPECT_EQ(N > 0, Case.Composed.Contains(I)) << "capture " << I << ": " << N << " pixels";
            Accounted += N;
        }
        EXPECT_EQ(Accounted, Output.Num()) << "every pixel is the sentinel or a composed screen's colour";
    }
}

// With the object-ID channel previewed, a capture whose object-ID target was written this frame is composed
// from that target; otherwise from its own capture.
TEST_F(RenderFrameTest, ObjectIdPreviewSource)
{
    Build();
    Manager().SetCaptureType(ID, 2);
    // Previews compose unexposed and linear whatever these say.
    Record()->ExposureValue = 2.0f;
    Record()->bEnableTonemapping = true;
    // Two IDs in small blocks: a blend of them at their borders would be a third colour.
    const FLinearColor IdColour(0.75f, 0.125f, 0.5f, 1.0f), OtherId(0.25f, 0.5f, 1.0f, 1.0f);
    UTextureRenderTarget2D* Capture0 = Record()->CaveCaptures[0].RenderTarget;
    struct FCase
    {
        const char* Name;
        int32 Preview;
        bool bWritten;
        bool bGarbage;
        bool bShowsIds;
    };
    const FCase Cases[] = {
        {"object IDs written", 3, true, false, true},
        {"object IDs not written this frame", 3, false, false, false},
        {"object-ID target being destroyed", 3, true, true, false},
        {"another channel previewed", 1, true, false, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FCaveGBufferConfig::FSlot& Slot =
            Record()->CaveCaptures[0].GBufferConfig.Slots[int32(ECaveGBufferChannel::ObjectID)];
        if (Slot.RenderTarget)
        {
            Slot.RenderTarget->ReleaseResource();
            Slot.RenderTarget->RemoveFromRoot();
        }
        Slot.RenderTarget = MakeHalfTarget(Capture0->SizeX, Capture0->SizeY);
        FillTarget(Slot.RenderTarget,
                   [&](int32 X, int32 Y) { return (X / 3 + Y / 2) % 2 ? OtherId : IdColour; });
        Slot.bEnabled = true;
        Slot.bWritten = Case.bWritten;
        if (Case.bGarbage)
            Slot.RenderTarget->MarkAsGarbage();
        Record()->PreviewChannelIndex = Case.Preview;
        PaintScreens();
        EXPECT_EQ(RenderOneFrame().Screens, 5);
        const TArray<FLinearColor> Output = ReadRenderTargetPixels(Record()->ProcessedRenderTarget);
        EXPECT_EQ(CountColour(Output, IdColour) > 0, Case.bShowsIds);
        EXPECT_EQ(CountColour(Output, ScreenColour(0)) > 0, !Case.bShowsIds);
        EXPECT_GT(CountColour(Output, ScreenColour(1)), 0) << "other screens from their captures";
        // Every pixel is an ID, a screen's own colour or untouched.
        int32 Known =
            CountColour(Output, IdColour) + CountColour(Output, OtherId) + CountColour(Output, Sentinel);
        for (int32 Screen = 0; Screen < Record()->CaveCaptures.Num(); ++Screen)
            Known += CountColour(Output, ScreenColour(Screen));
        EXPECT_EQ(Known, Output.Num()) << "colours that are neither an ID nor a screen's";
    }
    Record()->PreviewChannelIndex = 0;
}

// The values the composition applies: the instance's exposure, curve and edge filter, all three forced off
// (exposure 1) while any channel is previewed.
TEST_F(RenderFrameTest, CompositionValuesAndPreviewOverrides)
{
    Build();
    Manager().SetCaptureType(ID, 2);
    // Wide light and dark stripes: hard edges for the filter, flat runs between them.
    for (FTalmeroCapture& Capture : Record()->CaveCaptures)
        FillTarget(Capture.RenderTarget,
                   [](int32 X, int32) {
                       return (X / 6) % 2 ? FLinearColor(1.5f, 1.0f, 0.5f, 1.0f)
                                          : FLinearColor(0.05f, 0.1f, 0.02f, 0.75f);
                   });
    auto Compose = [this](int32 Preview, float Exposure, bool bTonemap, bool bFXAA)
    {
        Record()->PreviewChannelIndex = Preview;
        Record()->ExposureValue = Exposure;
        Record()->bEnableTonemapping = bTonemap;
        Record()->PostProcessOverrideMask = bFXAA ? (Record()->PostProcessOverrideMask | FXAAFlag)
                                                  : (Record()->PostProcessOverrideMask & ~FXAAFlag);
        PrefillOutput(Sentinel);
        EXPECT_EQ(RenderOneFrame().Screens, 5);
        return ReadRenderTargetPixels(Record()->ProcessedRenderTarget);
    };
    const TArray<FLinearColor> Linear = Compose(0, 1.0f, false, false);
    const int32 Covered = Linear.Num() - CountColour(Linear, Sentinel);
    ASSERT_GT(Covered, Linear.Num() / 4);

    auto Curve = [](float C)
    { return std::clamp((C * (2.51f * C + 0.03f)) / (C * (2.43f * C + 0.59f) + 0.14f), 0.0f, 1.0f); };
    enum class EExpect
    {
        Scaled,   // exposure (and the curve) over the linear picture
        Filtered, // differs from the linear picture at edges only
        Linear    // exactly the linear picture
    };
    struct FCase
    {
        const char* Name;
        int32 Preview;
        float Exposure;
        bool bTonemap;
        bool bFXAA;
        EExpect Expect;
    };
    const FCase Cases[] = {
        {"exposure", 0, 2.5f, false, false, EExpect::Scaled},
        {"exposure and curve", 0, 1.5f, true, false, EExpect::Scaled},
        {"edge filter", 0, 1.0f, false, true, EExpect::Filtered},
        {"depth previewed", 1, 2.5f, true, true, EExpect::Linear},
        {"object IDs previewed", 3, 2.5f, true, true, EExpect::Linear},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const TArray<FLinearColor> Got = Compose(Case.Preview, Case.Exposure, Case.bTonemap, Case.bFXAA);
        ASSERT_EQ(Got.Num(), Linear.Num());
        int32 Wrong = 0, Changed = 0;
        for (int32 I = 0; I < Got.Num(); ++I)
        {
            const FLinearColor& L = Linear[I];
            const FLinearColor& G = Got[I];
            if (L == Sentinel)
            {
                Wrong += G != Sentinel;
                continue;
            }
            if (Case.Expect == EExpect::Scaled)
            {
                auto Want = [&](float C)
                { return Case.bTonemap ? Curve(C * Case.Exposure) : C * Case.Exposure; };
                const FLinearColor E(Want(L.R), Want(L.G), Want(L.B), L.A);
                auto Off = [](float A, float B)
                { return std::abs(A - B) > 4e-3f * std::max(1.0f, std::abs(B)) + 1e-3f; };
                Wrong += Off(G.R, E.R) || Off(G.G, E.G) || Off(G.B, E.B) || Off(G.A, E.A);
            }
            else
            {
                Changed += G != L;
            }
        }
        EXPECT_EQ(Wrong, 0);
        if (Case.Expect == EExpect::Linear)
        {
            EXPECT_EQ(Changed, 0);
        }
        if (Case.Expect == EExpect::Filtered)
        {
            EXPECT_GT(Changed, 0);
            EXPECT_LT(Changed, Covered) << "flat runs are left as they are";
        }
    }
    Record()->PreviewChannelIndex = 0;
}

// Every frame enqueues one composition and hands the processed texture, the owner, the preview state and the
// camera's current pose to the view extension.
TEST_F(RenderFrameTest, HandsTheFrameToTheViewExtension)
{
    Build();
    Manager().SetCaptureType(ID, 2);
    const TSharedPtr<FTalmeroViewExtension> Extension =
        FTalmeroSystemManagerTestAccess::FindViewExtension(ID);
    ASSERT_TRUE(Extension.IsValid());
    for (int32 Step = 0; Step < 3; ++Step)
    {
        SCOPED_TRACE(Step);
        Extension->UpdateProcessedTextureRHI(nullptr);
        Extension->UpdateCameraTransform(FVector::ZeroVector, FRotator::ZeroRotator);
        Extension->SetOwnerActor(nullptr);
        const FVector Location(10.0 * Step, 20, 150);
        const FRotator Rotation(2.0 * Step, 15.0 * Step, 0);
        Camera->SetActorLocationAndRotation(Location, Rotation);
        Record()->PreviewChannelIndex = Step == 1 ? 2 : 0;

        const FFrame Frame = RenderOneFrame();
        EXPECT_EQ(Frame.Compositions, 1);
        EXPECT_EQ(Frame.Screens, 5);
        EXPECT_EQ(Extension->GetProcessedTextureRHI(), OutputTexture());
        EXPECT_EQ(Extension->GetOwnerActor(), Camera);
        EXPECT_EQ(Extension->IsChannelPreviewMode(), Step == 1);
        EXPECT_TRUE(Extension->GetCameraLocation().Equals(Component->GetComponentLocation(), 1e-3));
        EXPECT_TRUE(Extension->GetCameraRotation().Equals(Component->GetComponentRotation(), 1e-3));
        EXPECT_TRUE(Extension->GetCameraLocation().Equals(Location, 1e-3));
    }
    Record()->PreviewChannelIndex = 0;
}

// An output that gives some screens no target: LoadMode counts those screens as up to date, and once a
// trigger has rebuilt the instance, the frames after it render without rebuilding again.
TEST_F(RenderFrameTest, AnOutputWithoutEveryScreenDoesNotRebuildEveryFrame)
{
    Build(2);
    ASSERT_EQ(NumWithTarget(), 1);
    {
        FLogCapture Log;
        Manager().LoadMode(ID);
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log,
                            Msg(TEXT("LoadMode: 所有资源完整，跳过重建 for %s"), ID)))
            << ToStd(Log.Dump());
        EXPECT_FALSE(Log.HasSubstring(TEXT("重建Cave组件")));
        EXPECT_FALSE(Log.HasSubstring(TEXT("预计算UV")));
    }

    StartSequence(FVector2D(640, 360));
    FLogCapture Log;
    EXPECT_EQ(RenderOneFrame().Screens, 0);
    for (int32 Frame = 0; Frame < 4; ++Frame)
        EXPECT_EQ(RenderOneFrame().Screens, 1) << "frame " << Frame;
    EXPECT_EQ(Log.Count(Msg(TEXT("LoadMode for %s"), ID)), 1);
    EXPECT_EQ(Log.Count(Msg(TEXT("检测到序列渲染状态变化，重建组件: %s"), ID)), 1);
    EXPECT_EQ(Log.Count(Msg(TEXT("预计算UV for %s"), ID)), 1);
}

// A mapping whose precompute finished on the render thread while the game thread held the manager's lock is
// composed in the frame that follows: the frame applies such outcomes before it picks its screens.
TEST_F(RenderFrameTest, MappingsFinishedWhileTheLockWasHeldAreComposed)
{
    Build();
    Manager().SetCaptureType(ID, 2);
    const bool bSavedThreaded = GIsThreadedRendering;
    GIsThreadedRendering = true;
    FTalmeroSystemManagerTestAccess::Lock();
    Manager().CreateCaveUVs(ID);
    FlushRenderingCommands();
    int32 Applied = 0;
    for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
        Applied += Capture.bGPUPrecomputed;
    const FFrame Frame = RenderOneFrame();
    FTalmeroSystemManagerTestAccess::Unlock();
    StopRenderingThread();
    GIsThreadedRendering = bSavedThreaded;
    EXPECT_EQ(Applied, 0) << "the outcomes wait for the lock";
    EXPECT_EQ(Frame.Screens, 5);
}

// The composition writes only what the mappings cover, so when a rebuilt mapping covers less than the old
// one, the pixels it gave up must not keep the old picture: the frame after a new mapping starts from the
// output's clear colour.
TEST_F(RenderFrameTest, PixelsANewMappingNoLongerCoversShowTheClearColour)
{
    // The view from inside a room without a ceiling: straight ahead every pixel shows a screen, raised
    // by 45 degrees the open ceiling fills part of the picture.
    Manager().SetCAVERenderMode(ID, 1);
    Build();
    Manager().SetCaptureType(ID, 2);
    Record()->bEnableTonemapping = false;
    UTextureRenderTarget2D* Output = Record()->ProcessedRenderTarget;
    const FLinearColor Clear = Output->ClearColor;
    for (int32 I = 0; I < Record()->CaveCaptures.Num(); ++I)
        FillTarget(Record()->CaveCaptures[I].RenderTarget, ScreenColour(I));
    FillTarget(Output, Sentinel);
    RenderOneFrame();
    const TArray<FLinearColor> Ahead = ReadRenderTargetPixels(Output);
    EXPECT_EQ(CountColour(Ahead, Sentinel), 0) << "a new mapping's first frame starts from a cleared output";
    EXPECT_EQ(CountColour(Ahead, Clear), 0) << "looking ahead, the screens cover the whole output";

    Manager().SetVerticalAngle(ID, 45.0f);
    Build();
    ASSERT_EQ(Record()->ProcessedRenderTarget, Output) << "a turn keeps the output target";
    const FLinearColor Fresh(0.5f, 0.25f, 0.75f, 1.0f);
    for (FTalmeroCapture& Capture : Record()->CaveCaptures)
        if (Capture.RenderTarget)
            FillTarget(Capture.RenderTarget, Fresh);
    EXPECT_EQ(RenderOneFrame().Screens, 4) << "the floor is out of sight";
    const TArray<FLinearColor> Raised = ReadRenderTargetPixels(Output);
    for (int32 I = 0; I < Record()->CaveCaptures.Num(); ++I)
        EXPECT_EQ(CountColour(Raised, ScreenColour(I)), 0) << "screen " << I << " of the old picture stayed";
    EXPECT_GT(CountColour(Raised, Clear), Raised.Num() / 10) << "the open ceiling shows the clear colour";
    EXPECT_GT(CountColour(Raised, Fresh), Raised.Num() / 10);

    // Frames without a new mapping leave uncovered pixels alone again.
    FillTarget(Output, Sentinel);
    RenderOneFrame();
    EXPECT_EQ(CountColour(ReadRenderTargetPixels(Output), Sentinel), CountColour(Raised, Clear));
}

} // namespace
