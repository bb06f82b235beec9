// Changes made in the panel's GBuffer, image, post-process override and perspective sections reach the
// composed output: the instance renders, a row changes, it renders again, and the two pictures differ the way
// the change says.
#include "CameraViewport.h"
#include "HAL/IConsoleManager.h"
#include "SceneViewExtension.h"
#include "SectionTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <functional>
#include <numeric>
#include <set>
#include <tuple>
#include <vector>

namespace
{
// Output pixels no screen covers keep this (exact in half precision).
const FLinearColor Prefill(0.125f, 0.0625f, 0.875f, 0.5f);

bool SameTexel(const FLinearColor& A, const FLinearColor& B)
{
    return A.R == B.R && A.G == B.G && A.B == B.B && A.A == B.A;
}

bool Near(const FLinearColor& A, const FLinearColor& B, float Tolerance)
{
    return std::abs(A.R - B.R) <= Tolerance && std::abs(A.G - B.G) <= Tolerance &&
           std::abs(A.B - B.B) <= Tolerance && std::abs(A.A - B.A) <= Tolerance;
}

// The settings the captures' scene views reach the renderer with.
class FCaptureViewRecorder : public FSceneViewExtensionBase
{
public:
    struct FView
    {
        FEngineShowFlags ShowFlags;
        EAntiAliasingMethod AntiAliasing = AAM_None;
        FPostProcessSettings Post;
    };

    explicit FCaptureViewRecorder(const FAutoRegister& AutoRegister) : FSceneViewExtensionBase(AutoRegister)
    {
    }

    void SetupView(FSceneViewFamily& Family, FSceneView& View) override
    {
        if (View.bIsSceneCapture)
            Views.Add({Family.EngineShowFlags, View.AntiAliasingMethod, View.FinalPostProcessSettings});
    }

    TArray<FView> Views;
};

class ViewSectionPictures : public FViewSectionTest
{
protected:
    // The output of one more frame, drawn over the prefill colour (not cleared away for a new mapping).
    TArray<FLinearColor> Render()
    {
        Manager().ApplyPendingUVResults();
        FillTarget(Record()->ProcessedRenderTarget, Prefill);
        Record()->bProcessedTargetStale = false;
        return RenderOutput();
    }
    // Indices of the pixels some screen covers in both pictures.
    static std::vector<int32> Covered(const TArray<FLinearColor>& A, const TArray<FLinearColor>& B)
    {
        std::vector<int32> Out;
        for (int32 I = 0; I < A.Num() && I < B.Num(); ++I)
            if (!SameTexel(A[I], Prefill) && !SameTexel(B[I], Prefill))
                Out.push_back(I);
        return Out;
    }

    // What a camera at the panel camera's place sees turned by Rotation with a horizontal field of view FOV,
    // rendered directly at Size.
    TArray<FLinearColor> DirectRender(const FRotator& Rotation, float FOV, FIntPoint Size)
    {
        ACameraActor* Direct = World->SpawnActor<ACameraActor>(Camera->GetActorLocation(), Rotation);
        EXPECT_NE(Direct, nullptr);
        Direct->GetCameraComponent()->SetFieldOfView(FOV);
        Direct->GetCameraComponent()->SetConstraintAspectRatio(false);
        TSharedRef<FCameraViewport> Viewport = MakeShared<FCameraViewport>(Direct, Size.X, Size.Y);
        Viewport->Draw();
        TArray<FLinearColor> Pixels;
        EXPECT_TRUE(Viewport->ReadPixels(Pixels));
        Direct->Destroy();
        return Pixels;
    }

    // The picture averaged over Factor x Factor blocks: the large perspective output is compared at a size
    // the direct renders are cheap at.
    static TArray<FLinearColor> Shrink(const TArray<FLinearColor>& Pixels, FIntPoint Size, int32 Factor)
    {
        const int32 W = Size.X / Factor, H = Size.Y / Factor;
        TArray<FLinearColor> Out;
        Out.SetNum(W * H);
        for (int32 Y = 0; Y < H; ++Y)
            for (int32 X = 0; X < W; ++X)
            {
                float Sum[4] = {0, 0, 0, 0};
                for (int32 J = 0; J < Factor; ++J)
                    for (int32 I = 0; I < Factor; ++I)
                    {
                        const FLinearColor& C = Pixels[(Y * Factor + J) * Size.X + X * Factor + I];
                        Sum[0] += C.R;
                        Sum[1] += C.G;
                        Sum[2] += C.B;
                        Sum[3] += C.A;
                    }
                const float Scale = 1.0f / float(Factor * Factor);
                Out[Y * W + X] = FLinearColor(Sum[0] * Scale, Sum[1] * Scale, Sum[2] * Scale, Sum[3] * Scale);
            }
        return Out;
    }

    // Mean colour difference between the output and a direct render, over the output's covered pixels.
    static double MeanDifference(const TArray<FLinearColor>& Output, const TArray<FLinearColor>& Direct)
    {
        double Sum = 0.0;
        int64 Count = 0;
        for (int32 I = 0; I < Output.Num() && I < Direct.Num(); ++I)
        {
            if (SameTexel(Output[I], Prefill))
                continue;
            Sum += std::abs(Output[I].R - Direct[I].R) + std::abs(Output[I].G - Direct[I].G) +
                   std::abs(Output[I].B - Direct[I].B);
            ++Count;
        }
        return Count ? Sum / double(3 * Count) : 1e9;
    }
};
} // namespace

// Exposure scales the covered pixels (the uncovered ones stay as they were); tonemapping bends every colour
// channel through one rising curve into 0..1.
TEST_F(ViewSectionPictures, ExposureScalesAndTonemappingCompressesTheOutput)
{
    ASSERT_FALSE(Record()->bEnableTonemapping);
    const TArray<FLinearColor> Plain = Render();

    // The exposure row is not shown; its handlers are what a drag reaches.
    Panel().OnExposureChanged(2.0f);
    const TArray<FLinearColor> Doubled = Render();
    const std::vector<int32> Pixels = Covered(Plain, Doubled);
    ASSERT_GT(Pixels.size(), size_t(Plain.Num() / 4));
    int64 Wrong = 0;
    for (const int32 I : Pixels)
    {
        const FLinearColor& A = Plain[I];
        const FLinearColor& B = Doubled[I];
        for (const auto& [X, Y] : {std::pair(A.R, B.R), std::pair(A.G, B.G), std::pair(A.B, B.B)})
            Wrong += std::abs(Y - 2.0f * X) > 2e-3f + 2e-3f * std::abs(Y) ? 1 : 0;
        Wrong += A.A != B.A ? 1 : 0;
    }
    EXPECT_EQ(Wrong, 0) << "covered pixels must be twice as bright, alpha unchanged";
    for (int32 I = 0; I < Plain.Num(); ++I)
    {
        if (SameTexel(Plain[I], Prefill))
        {
            ASSERT_TRUE(SameTexel(Doubled[I], Prefill)) << "pixel " << I;
        }
    }

    Panel().OnExposureCommitted(1.0f, ETextCommit::OnEnter);
    Panel().OnTonemappingChanged(ECheckBoxState::Checked);
    const TArray<FLinearColor> Mapped = Render();
    // Bright enough somewhere that the curve must bend it.
    float Brightest = 0.0f;
    for (const int32 I : Pixels)
        Brightest = std::max({Brightest, Plain[I].R, Plain[I].G, Plain[I].B});
    ASSERT_GT(Brightest, 0.5f);
    int64 Changed = 0;
    for (int32 Channel = 0; Channel < 3; ++Channel)
    {
        auto Value = [Channel](const FLinearColor& C) {
            return Channel == 0 ? C.R : Channel == 1 ? C.G : C.B;
        };
        std::vector<int32> Order = Pixels;
        std::sort(Order.begin(), Order.end(),
                  [&](int32 L, int32 R) { return Value(Plain[L]) < Value(Plain[R]); });
        float Previous = -1.0f;
        for (const int32 I : Order)
        {
            const float V = Value(Mapped[I]);
            ASSERT_GE(V, 0.0f);
            ASSERT_LE(V, 1.0f);
            ASSERT_GE(V, Previous - 2e-3f) << "the curve must rise with the linear value";
            Previous = std::max(Previous, V);
            Changed += std::abs(V - Value(Plain[I])) > 1e-2f ? 1 : 0;
        }
    }
    EXPECT_GT(Changed, int64(Pixels.size()) / 2);
}

// The FXAA override smooths the captures' edges on their way into the output and leaves flat areas alone.
TEST_F(ViewSectionPictures, FXAAOverrideSmoothsOnlyEdges)
{
    const TArray<FLinearColor> Plain = Render();
    ASSERT_EQ(View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("Composite: Enable FXAA"), true), FString());
    const TArray<FLinearColor> Smoothed = Render();
    const std::vector<int32> Pixels = Covered(Plain, Smoothed);
    ASSERT_FALSE(Pixels.empty());
    int64 Differ = 0;
    for (const int32 I : Pixels)
        Differ += Near(Plain[I], Smoothed[I], 1e-3f) ? 0 : 1;
    EXPECT_GT(Differ, 0);
    EXPECT_LT(Differ, int64(Pixels.size()) / 3);

    // Switched off again, the picture is the plain one.
    ASSERT_EQ(View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("Composite: Enable FXAA"), false),
              FString());
    const TArray<FLinearColor> Again = Render();
    for (const int32 I : Pixels)
        ASSERT_TRUE(Near(Plain[I], Again[I], 1e-3f)) << "pixel " << I;
}

// The other override rows switch effects the renderer here does not draw, so they are followed to the
// capture views instead of to the picture: from all rows checked, unchecking one row turns its own effect off
// on every capture view and leaves every other row's effect on (but those that need it); checking it again
// turns it back on.
TEST_F(ViewSectionPictures, EachOverrideRowSwitchesOnlyItsOwnEffectOnTheCaptureViews)
{
    using FView = FCaptureViewRecorder::FView;
    const auto Shows = [](const TCHAR* Name)
    {
        const int32 Index = FEngineShowFlags::FindIndexByName(Name);
        EXPECT_GE(Index, 0) << ToStd(FString(Name));
        return [Index](const FView& V) { return Index >= 0 && V.ShowFlags.GetSingleFlag(uint32(Index)); };
    };
    IConsoleVariable* const SurfaceCacheRefresh = IConsoleManager::Get().FindConsoleVariable(
        TEXT("r.LumenScene.SurfaceCache.CardCaptureRefreshFraction"));
    ASSERT_NE(SurfaceCacheRefresh, nullptr);
    struct FCase
    {
        const TCHAR* Row;
        std::function<bool(const FView&)> IsOn;
        const TCHAR* AlsoOff = nullptr; // another row's effect that needs this one
    };
    const FCase Cases[] = {
        {TEXT("ShowFlag: Enable ToneCurve"), Shows(TEXT("ToneCurve"))},
        {TEXT("ShowFlag: Enable ColorGrading"), Shows(TEXT("ColorGrading"))},
        {TEXT("Enable MotionBlur"), [Flag = Shows(TEXT("MotionBlur"))](const FView& V)
         { return Flag(V) && !V.Post.bOverride_MotionBlurAmount; }},
        {TEXT("Enable DepthOfField"), [Flag = Shows(TEXT("DepthOfField"))](const FView& V)
         { return Flag(V) && !V.Post.bOverride_DepthOfFieldFocalDistance; }},
        {TEXT("Enable AmbientOcclusion"), [Flag = Shows(TEXT("AmbientOcclusion"))](const FView& V)
         { return Flag(V) && !V.Post.bOverride_AmbientOcclusionIntensity; }},
        {TEXT("ShowFlag: Enable ScreenSpaceAO"), Shows(TEXT("ScreenSpaceAO"))},
        {TEXT("ShowFlag: Enable LocalExposure"), Shows(TEXT("LocalExposure"))},
        {TEXT("ShowFlag: Enable LightShafts"), Shows(TEXT("LightShafts"))},
        {TEXT("ShowFlag: Enable VolumetricFog"), Shows(TEXT("VolumetricFog"))},
        {TEXT("ShowFlag: Enable Bloom"), Shows(TEXT("Bloom"))},
        {TEXT("ShowFlag: Enable LensFlares"), Shows(TEXT("LensFlares"))},
        // Temporal AA runs only with dynamic global illumination.
        {TEXT("View: Enable DynamicGI"),
         [](const FView& V)
         { return V.Post.DynamicGlobalIlluminationMethod != EDynamicGlobalIlluminationMethod::None; },
         TEXT("View: Enable TemporalAA")},
        {TEXT("View: Enable TemporalAA"), [Flag = Shows(TEXT("TemporalAA"))](const FView& V)
         { return Flag(V) && V.AntiAliasing == AAM_TemporalAA; }},
        {TEXT("GI: Full SurfaceCache Update"),
         [SurfaceCacheRefresh](const FView&) { return SurfaceCacheRefresh->GetFloat() == 1.0f; }},
    };

    auto Recorder = FSceneViewExtensions::NewExtension<FCaptureViewRecorder>();
    const auto RenderViews = [&]
    {
        Recorder->Views.Empty();
        Render();
        return Recorder->Views;
    };
    // Which cases' effects are on, on every capture view of one frame.
    const auto EffectsOn = [&](const TArray<FView>& Views)
    {
        std::vector<bool> On;
        for (const FCase& Case : Cases)
            On.push_back(std::all_of(Views.begin(), Views.end(), Case.IsOn));
        return On;
    };

    ASSERT_EQ(View->SetMenuEntryChecked(TEXT("后处理开关"), TEXT("全部启用"), true), FString());
    const TArray<FView> AllOn = RenderViews();
    ASSERT_FALSE(AllOn.IsEmpty());
    const std::vector<bool> Everything(std::size(Cases), true);
    ASSERT_EQ(EffectsOn(AllOn), Everything);
    for (size_t Index = 0; Index < std::size(Cases); ++Index)
    {
        SCOPED_TRACE(ToStd(FString(Cases[Index].Row)));
        ASSERT_EQ(View->SetMenuEntryChecked(TEXT("后处理开关"), Cases[Index].Row, false), FString());
        const TArray<FView> Off = RenderViews();
        ASSERT_EQ(Off.Num(), AllOn.Num());
        std::vector<bool> Want = Everything;
        for (size_t Other = 0; Other < std::size(Cases); ++Other)
            if (Other == Index ||
                (Cases[Index].AlsoOff && FCString::Strcmp(Cases[Index].AlsoOff, Cases[Other].Row) == 0))
                Want[Other] = false;
        EXPECT_EQ(EffectsOn(Off), Want);
        // Off on every view, not only on some.
        EXPECT_FALSE(std::any_of(Off.begin(), Off.end(), Cases[Index].IsOn));

        ASSERT_EQ(View->SetMenuEntryChecked(TEXT("后处理开关"), Cases[Index].Row, true), FString());
        EXPECT_EQ(EffectsOn(RenderViews()), Everything);
    }
}

// Each previewed channel replaces the colour on the output with its own visualisation; switching the preview
// off brings the colour back.
TEST_F(ViewSectionPictures, EachPreviewedChannelShowsOnTheOutput)
{
    const TArray<FLinearColor> Colour = Render();

    // Depth: grey, opaque, white near and black where only sky is seen.
    ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("ZDepth")), FString());
    const TArray<FLinearColor> Depth = Render();
    std::vector<int32> Pixels = Covered(Colour, Depth);
    ASSERT_GT(Pixels.size(), size_t(Colour.Num() / 4));
    int64 Black = 0, Lit = 0;
    for (const int32 I : Pixels)
    {
        const FLinearColor& C = Depth[I];
        ASSERT_NEAR(C.R, C.G, 2e-3f);
        ASSERT_NEAR(C.R, C.B, 2e-3f);
        ASSERT_EQ(C.A, 1.0f);
        (C.R < 1e-3f ? Black : Lit) += 1;
    }
    EXPECT_GT(Black, 0);
    EXPECT_GT(Lit, 0);

    // A range set by hand: everything beyond its far end is black, and a wider range lights it again.
    ASSERT_EQ(View->SetChecked(TEXT("Auto Depth Range"), false), FString());
    ASSERT_EQ(View->TypeValue(TEXT("Depth Near"), 0.0), FString());
    ASSERT_EQ(View->TypeValue(TEXT("Depth Far"), 0.5), FString());
    Settle();
    const TArray<FLinearColor> Short = Render();
    ASSERT_EQ(View->TypeValue(TEXT("Depth Far"), 40.0), FString());
    Settle();
    const TArray<FLinearColor> Long = Render();
    double ShortSum = 0.0, LongSum = 0.0;
    for (const int32 I : Pixels)
    {
        ShortSum += Short[I].R;
        LongSum += Long[I].R;
    }
    EXPECT_LT(ShortSum, 1e-3 * double(Pixels.size())) << "nothing of the level is within half a metre";
    EXPECT_GT(LongSum, 0.05 * double(Pixels.size()));

    // Normals: the floor under the camera faces up, (0, 0, 1) shown as (0.5, 0.5, 1).
    ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("Normal")), FString());
    const TArray<FLinearColor> Normal = Render();
    int64 Up = 0;
    for (const int32 I : Pixels)
        Up += Near(Normal[I], FLinearColor(0.5f, 0.5f, 1.0f, 1.0f), 5e-3f) ? 1 : 0;
    EXPECT_GT(Up, int64(Pixels.size()) / 20);

    // Object IDs: the four bytes of a stable ID per object, so whole levels of 1/255 (except where bilinear
    // sampling meets two objects), and several objects.
    ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("ObjectID")), FString());
    const TArray<FLinearColor> Ids = Render();
    std::set<std::tuple<int32, int32, int32, int32>> Distinct;
    int64 Whole = 0;
    for (const int32 I : Pixels)
    {
        const FLinearColor& C = Ids[I];
        const float Scaled[4] = {C.R * 255.0f, C.G * 255.0f, C.B * 255.0f, C.A * 255.0f};
        bool bWhole = true;
        for (const float V : Scaled)
            bWhole &= std::abs(V - std::round(V)) < 0.2f;
        if (!bWhole)
            continue;
        ++Whole;
        Distinct.insert({int32(std::lround(Scaled[0])), int32(std::lround(Scaled[1])),
                         int32(std::lround(Scaled[2])), int32(std::lround(Scaled[3]))});
    }
    EXPECT_GT(Whole, int64(Pixels.size()) * 9 / 10);
    EXPECT_GE(Distinct.size(), size_t(3)) << "the sky and at least two objects";
    EXPECT_TRUE(Distinct.contains({0, 0, 0, 0})) << "the sky has no object";

    // Alpha: opaque white where an object is seen, transparent black where the sky is (blends of the two only
    // where bilinear sampling meets both), and never white where depth saw nothing.
    ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("Alpha")), FString());
    const TArray<FLinearColor> Alpha = Render();
    int64 Objects = 0, Sky = 0, Blends = 0;
    for (const int32 I : Pixels)
    {
        const FLinearColor& C = Alpha[I];
        ASSERT_TRUE(C.R == C.G && C.R == C.B && C.R == C.A) << "pixel " << I;
        if (C.A == 1.0f)
        {
            ++Objects;
            EXPECT_GT(Depth[I].R, 0.0f) << "pixel " << I;
        }
        else if (C.A == 0.0f)
            ++Sky;
        else
            ++Blends;
    }
    EXPECT_GT(Objects, 0);
    EXPECT_GT(Sky, 0);
    EXPECT_LT(Blends, int64(Pixels.size()) / 10);

    ASSERT_EQ(View->PickOption(TEXT("GBuffer Channel"), TEXT("Off")), FString());
    const TArray<FLinearColor> Back = Render();
    for (const int32 I : Pixels)
        ASSERT_TRUE(Near(Colour[I], Back[I], 1e-3f)) << "pixel " << I;
}

// In the perspective display mode the output is the view from inside the CAVE: turned by the panel's angles
// and widened by its field of view, once the slider has rested.
TEST_F(ViewSectionPictures, PerspectiveFollowsTheAnglesAndFieldOfViewOnceTheSliderRests)
{
    Manager().SetCAVERenderMode(ID, 1);
    Manager().UpdateMode(ID);
    FlushRenderingCommands();
    TickTimers();
    ASSERT_EQ(Record()->CAVERenderMode, 1);
    const FIntPoint Full = OutputSize();
    constexpr int32 Factor = 4;
    const FIntPoint Size(Full.X / Factor, Full.Y / Factor);
    const float FOV = Record()->CameraFOV;
    TArray<FLinearColor> Straight = Render();
    for (const FLinearColor& C : Straight)
        ASSERT_FALSE(SameTexel(C, Prefill)) << "the view from inside the CAVE covers the whole output";
    const TArray<FLinearColor> Direct = DirectRender(FRotator(0, 0, 0), FOV, Size);
    const double StraightError = MeanDifference(Shrink(Straight, Full, Factor), Direct);
    EXPECT_LT(StraightError, 0.03);

    // Dragged to 30 degrees: nothing moves while the value is still changing.
    for (const double Step : {10.0, 20.0, 30.0})
        ASSERT_EQ(View->SpinTo(TEXT("Horizontal Rot"), Step), FString());
    EditorTimers().Tick(0.2f);
    TArray<FLinearColor> Dragging = Render();
    for (int32 I = 0; I < Straight.Num(); ++I)
        ASSERT_TRUE(SameTexel(Straight[I], Dragging[I])) << "pixel " << I;
    Straight.Empty();
    Dragging.Empty();
    Settle();
    const TArray<FLinearColor> Turned = Shrink(Render(), Full, Factor);
    const double TurnedError = MeanDifference(Turned, DirectRender(FRotator(0, 30, 0), FOV, Size));
    EXPECT_LT(TurnedError, 0.03);
    EXPECT_LT(TurnedError, 0.5 * MeanDifference(Turned, Direct)) << "not turned";
    EXPECT_LT(TurnedError, 0.5 * MeanDifference(Turned, DirectRender(FRotator(0, -30, 0), FOV, Size)))
        << "turned the other way";

    ASSERT_EQ(View->TypeValue(TEXT("Vertical Rot"), 15.0), FString());
    Settle();
    const TArray<FLinearColor> Raised = Shrink(Render(), Full, Factor);
    const TArray<FLinearColor> DirectRaised = DirectRender(FRotator(15, 30, 0), FOV, Size);
    const double RaisedError = MeanDifference(Raised, DirectRaised);
    EXPECT_LT(RaisedError, 0.03);
    EXPECT_LT(RaisedError, 0.5 * MeanDifference(Raised, DirectRender(FRotator(-15, 30, 0), FOV, Size)));

    ASSERT_EQ(View->TypeValue(TEXT("Camera FOV"), 60.0), FString());
    EditorTimers().Tick(0.35f);
    TickTimers();
    const TArray<FLinearColor> Narrow = Shrink(Render(), Full, Factor);
    const double NarrowError = MeanDifference(Narrow, DirectRender(FRotator(15, 30, 0), 60.0f, Size));
    EXPECT_LT(NarrowError, 0.03);
    EXPECT_LT(NarrowError, 0.5 * MeanDifference(Narrow, DirectRaised)) << "not narrowed";

    // A field-of-view change while a turn waits takes the turn's place: its one rebuild reads both values.
    ASSERT_EQ(View->TypeValue(TEXT("Horizontal Rot"), 0.0), FString());
    ASSERT_EQ(View->TypeValue(TEXT("Camera FOV"), FOV), FString());
    EditorTimers().Tick(0.35f);
    TickTimers();
    const TArray<FLinearColor> Both = Shrink(Render(), Full, Factor);
    const double BothError = MeanDifference(Both, DirectRender(FRotator(15, 0, 0), FOV, Size));
    EXPECT_LT(BothError, 0.03);
    EXPECT_LT(BothError, 0.5 * MeanDifference(Both, DirectRaised)) << "the turn back was lost";
    EXPECT_FLOAT_EQ(Panel().AppliedHorizontalRot, 30.0f) << "the cancelled turn's apply never ran";
    std::printf(
        "[ perspective ] %dx%d output shrunk %d times; mean colour difference from the direct render: "
        "straight %.4f, turned %.4f, raised %.4f, narrowed %.4f, turned back and widened %.4f\n",
        Full.X, Full.Y, Factor, StraightError, TurnedError, RaisedError, NarrowError, BothError);
}
