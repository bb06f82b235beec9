// The composition command on the GPU against the CPU model of the composition contract: exposure,
// pre-exposure, the filmic curve, the edge filter, perspective outlines, validity masks, the order of
// screens, untouched pixels, and the dispatches and transitions the command makes.
#include "CompositionFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

using namespace talmero::comptest;
using talmero::compref::FScreenInput;
using talmero::compref::FValues;

namespace
{

// A capture with flat blocks (hard edges between them) over a gentle ramp, values up to 2 (exposure and the
// curve see colours above 1), alpha varying.
FImage MakeCapture(int32 W, int32 H, uint32 Seed)
{
    FRandom Rng(Seed);
    std::vector<FLinearColor> Blocks(64);
    for (FLinearColor& B : Blocks)
        B = FLinearColor(Rng.Uniform(0, 2), Rng.Uniform(0, 1.5f), Rng.Uniform(0, 1), Rng.Uniform(0.5f, 1));
    FImage Image(W, H);
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            const FLinearColor& B = Blocks[size_t((Y / 6) % 8 * 8 + (X / 7) % 8)];
            const float Ramp = 0.05f * float(X) / float(W);
            Image.At(X, Y) = FLinearColor(B.R + Ramp, B.G, B.B + Ramp, B.A);
        }
    RoundToHalf(Image);
    return Image;
}

// A mapping of W x H texels: a third uncovered, the rest covered at random capture coordinates (a few a
// little outside [0, 1], where the sampler clamps) except for a band of outline texels.
FImage MakeMapping(int32 W, int32 H, uint32 Seed)
{
    FRandom Rng(Seed);
    FImage Image(W, H);
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            const uint32 Kind = Rng.Next() % 3;
            if (Kind == 0)
                continue;
            if (X % 9 == 4)
                Image.At(X, Y) = FLinearColor(Rng.Uniform(0, 1), Rng.Uniform(0, 1), Rng.Uniform(0, 1),
                                              2.0f + Rng.Uniform(0, 1));
            else
                Image.At(X, Y) = FLinearColor(Rng.Uniform(-0.03f, 1.03f), Rng.Uniform(-0.03f, 1.03f), 0, 1);
        }
    RoundToHalf(Image);
    return Image;
}

// What the output held before the command: distinct from anything a screen writes.
FImage MakePrevious(int32 W, int32 H)
{
    FImage Image(W, H);
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
            Image.At(X, Y) = FLinearColor(0.25f + 0.5f * float(X % 2), 3.0f, 0.125f * float(Y % 8), 0.5f);
    RoundToHalf(Image);
    return Image;
}

struct FComparison
{
    int32 Compared = 0;
    int32 Marginal = 0;
    int32 Mismatched = 0;
    float WorstError = 0.0f;
    FString FirstMismatch;
};

FComparison CompareImages(const FImage& Gpu, const talmero::compref::FComposed& Expected, float Tol)
{
    FComparison R;
    for (int32 Y = 0; Y < Gpu.Height; ++Y)
        for (int32 X = 0; X < Gpu.Width; ++X)
        {
            const size_t I = size_t(Y) * size_t(Gpu.Width) + size_t(X);
            if (Expected.Marginal[I])
            {
                ++R.Marginal;
                continue;
            }
            ++R.Compared;
            const FLinearColor& G = Gpu.Pixels[I];
            const FLinearColor& E = Expected.Image.Pixels[I];
            // Relative to each channel's size: a half float keeps 11 significant bits.
            auto Over = [Tol](float Got, float Want)
            { return std::abs(Got - Want) / (Tol * std::max(std::abs(Want), 0.5f) + 1e-4f); };
            const float Err = std::max({Over(G.R, E.R), Over(G.G, E.G), Over(G.B, E.B), Over(G.A, E.A)});
            R.WorstError = std::max(R.WorstError, Err);
            if (!(Err <= 1.0f))
            {
                if (R.Mismatched++ == 0)
                    R.FirstMismatch =
                        FString::Printf(TEXT("(%d,%d) gpu (%f %f %f %f) expected (%f %f %f %f)"), X, Y, G.R,
                                        G.G, G.B, G.A, E.R, E.G, E.B, E.A);
            }
        }
    return R;
}

// Relative error allowed: half-float output (rounded towards zero by the CPU driver, under 2^-10 of the
// value) and the sampler's sub-texel weight precision.
constexpr float kTolerance = 1.5e-3f;

struct FArithmeticCase
{
    const char* Name;
    FValues Values;
};

void PrintTo(const FArithmeticCase& Case, std::ostream* Os)
{
    *Os << Case.Name;
}

class CompositionArithmetic : public FCompositionTest, public ::testing::WithParamInterface<FArithmeticCase>
{
};

TEST_P(CompositionArithmetic, MatchesTheModelPixelForPixel)
{
    const FValues Values = GetParam().Values;
    const int32 W = 48, H = 36;
    const FImage CaptureA = MakeCapture(64, 48, 1), CaptureB = MakeCapture(40, 56, 2);
    // The second mapping is coarser than the output (as when the mapping is scaled): pixels share texels.
    const FImage MappingA = MakeMapping(W, H, 3), MappingB = MakeMapping(32, 32, 4);
    const FImage Previous = MakePrevious(W, H);

    UTextureRenderTarget2D* Output = MakeTexture(Previous, true);
    FCaveCompositionRequest Request = RequestFor(Output, Values);
    Request.Entries.Add({MakeTexture(CaptureA), MakeTexture(MappingA), nullptr});
    Request.Entries.Add({MakeTexture(CaptureB), MakeTexture(MappingB), nullptr});
    Run(Request);

    const FImage Gpu = Read(Output);
    const auto Expected = talmero::compref::Compose(
        Previous, {FScreenInput{&CaptureA, &MappingA, nullptr}, FScreenInput{&CaptureB, &MappingB, nullptr}},
        Values);
    const FComparison R = CompareImages(Gpu, Expected, kTolerance);
    EXPECT_EQ(R.Mismatched, 0) << "first: " << ToStd(R.FirstMismatch) << ", worst error " << R.WorstError
                               << " of the allowed";
    // The filter's near-tie decisions are few; the rest is compared.
    EXPECT_LT(R.Marginal, W * H / 20);
    std::printf("[ %s ] compared %d pixels, %d marginal, worst error %.2f of the allowed\n", GetParam().Name,
                R.Compared, R.Marginal, R.WorstError);

    // Each kind of pixel did what it should: uncovered kept, covered written.
    int32 Kept = 0, Written = 0;
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            int32 BX = 0, BY = 0;
            talmero::compref::TexelOfPixel(X, Y, W, H, 32, 32, BX, BY);
            const bool bUncovered = MappingA.At(X, Y).A == 0.0f && MappingB.At(BX, BY).A == 0.0f;
            const bool bSame = Gpu.At(X, Y) == Previous.At(X, Y);
            Kept += bUncovered && bSame;
            Written += MappingB.At(BX, BY).A == 1.0f && !bSame;
        }
    EXPECT_GT(Kept, W * H / 20);
    EXPECT_GT(Written, W * H / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Values, CompositionArithmetic,
    ::testing::Values(FArithmeticCase{"Linear", {0, 1.0f, false, 1.0f, false}},
                      FArithmeticCase{"Exposure", {0, 2.5f, false, 1.0f, false}},
                      FArithmeticCase{"Tonemap", {0, 1.0f, true, 1.0f, false}},
                      FArithmeticCase{"ExposureTonemapPreExposure", {3, 1.8f, true, 0.5f, false}},
                      FArithmeticCase{"EdgeFilter", {0, 1.0f, false, 1.0f, true}},
                      FArithmeticCase{"EdgeFilterExposedTonemapped", {3, 0.8f, true, 1.0f, true}},
                      FArithmeticCase{"PerspectiveOutlines", {1, 1.3f, true, 1.0f, true}}),
    [](const ::testing::TestParamInfo<FArithmeticCase>& Info) { return std::string(Info.param.Name); });

// With exposure 1 and no curve the output is the capture's own linear colour, and outline texels are drawn
// only in perspective mode.
TEST_F(FCompositionTest, LinearColourPassesThroughAndOutlinesOnlyInPerspective)
{
    FImage Capture(4, 4);
    for (int32 I = 0; I < 16; ++I)
        Capture.Pixels[size_t(I)] = FLinearColor(0.1f * float(I), 2.5f, 0.0625f, 1.0f);
    RoundToHalf(Capture);
    FImage Mapping(2, 1);
    // Texel centre of capture texel (1, 2): the bilinear sample is that texel exactly.
    Mapping.At(0, 0) = FLinearColor(1.5f / 4.0f, 2.5f / 4.0f, 0, 1);
    Mapping.At(1, 0) = FLinearColor(1.0f, 0.0f, 0.0f, 2.5f); // red outline, half opaque
    const FImage Previous(2, 1, FLinearColor(0, 0, 1, 1));

    for (uint32 Mode : {0u, 1u, 3u})
    {
        UTextureRenderTarget2D* Output = MakeTexture(Previous, true);
        FCaveCompositionRequest Request = RequestFor(Output, {Mode, 1.0f, false, 1.0f, false});
        Request.Entries.Add({MakeTexture(Capture), MakeTexture(Mapping), nullptr});
        Run(Request);
        const FImage Gpu = Read(Output);
        EXPECT_EQ(Gpu.At(0, 0), Capture.At(1, 2)) << "mode " << Mode;
        const FLinearColor ExpectedEdge = Mode == 1 ? FLinearColor(0.5f, 0, 0.5f, 1) : Previous.At(1, 0);
        EXPECT_EQ(Gpu.At(1, 0), ExpectedEdge) << "mode " << Mode;
    }
}

// Where the capture has no edge the filter returns exactly the plain bilinear sample; across hard edges it
// changes the picture.
TEST_F(FCompositionTest, EdgeFilterLeavesSmoothCapturesBitIdentical)
{
    const int32 W = 64, H = 48;
    FImage Smooth(80, 60);
    for (int32 Y = 0; Y < 60; ++Y)
        for (int32 X = 0; X < 80; ++X)
            Smooth.At(X, Y) = FLinearColor(0.5f + 0.0004f * float(X), 0.3f + 0.0003f * float(Y), 0.2f, 1.0f);
    RoundToHalf(Smooth);
    FImage Hard(80, 60);
    for (int32 Y = 0; Y < 60; ++Y)
        for (int32 X = 0; X < 80; ++X)
            Hard.At(X, Y) =
                (X + Y / 2) % 10 < 5 ? FLinearColor(1, 1, 1, 1) : FLinearColor(0.05f, 0.05f, 0.05f, 1);
    RoundToHalf(Hard);
    FImage Mapping(W, H);
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
            Mapping.At(X, Y) =
                FLinearColor((float(X) + 0.37f) / float(W), (float(Y) + 0.61f) / float(H), 0, 1);
    RoundToHalf(Mapping);

    auto Compose = [&](const FImage& Capture, bool bFXAA)
    {
        UTextureRenderTarget2D* Output = MakeTexture(FImage(W, H), true);
        FCaveCompositionRequest Request = RequestFor(Output, {0, 1.0f, false, 1.0f, bFXAA});
        Request.Entries.Add({MakeTexture(Capture), MakeTexture(Mapping), nullptr});
        Run(Request);
        return Read(Output);
    };
    const FImage SmoothOff = Compose(Smooth, false), SmoothOn = Compose(Smooth, true);
    EXPECT_TRUE(SmoothOff.Pixels == SmoothOn.Pixels);

    const FImage HardOff = Compose(Hard, false), HardOn = Compose(Hard, true);
    int32 Changed = 0;
    for (size_t I = 0; I < HardOff.Pixels.size(); ++I)
        Changed += HardOff.Pixels[I] != HardOn.Pixels[I];
    EXPECT_GT(Changed, W * H / 10);
    EXPECT_LT(Changed, W * H);
}

// A separate validity mask decides which pixels a screen writes; without one the mapping decides.
TEST_F(FCompositionTest, ValidityMaskDecidesWhatTheScreenWrites)
{
    const int32 W = 24, H = 16;
    const FImage Capture = MakeCapture(32, 32, 7);
    FImage Mapping(W, H);
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
            Mapping.At(X, Y) = FLinearColor(float(X) / float(W), float(Y) / float(H), 0, 1);
    RoundToHalf(Mapping);
    // Half the size of the output: each mask texel serves 2 x 2 pixels. Left half valid, right half not.
    FImage Mask(W / 2, H / 2);
    for (int32 Y = 0; Y < H / 2; ++Y)
        for (int32 X = 0; X < W / 2; ++X)
            Mask.At(X, Y) = FLinearColor(1, 1, 1, X < W / 4 ? 1.0f : 0.0f);
    const FImage Previous = MakePrevious(W, H);

    for (bool bWithMask : {true, false})
    {
        UTextureRenderTarget2D* Output = MakeTexture(Previous, true);
        FCaveCompositionRequest Request = RequestFor(Output, {0, 1.0f, false, 1.0f, false});
        Request.Entries.Add(
            {MakeTexture(Capture), MakeTexture(Mapping), bWithMask ? MakeTexture(Mask) : nullptr});
        Run(Request);
        const FImage Gpu = Read(Output);
        const auto Expected = talmero::compref::Compose(
            Previous, {FScreenInput{&Capture, &Mapping, bWithMask ? &Mask : nullptr}}, FValues{});
        const FComparison R = CompareImages(Gpu, Expected, kTolerance);
        EXPECT_EQ(R.Mismatched, 0) << ToStd(R.FirstMismatch);
        for (int32 Y = 0; Y < H; ++Y)
            for (int32 X = 0; X < W; ++X)
            {
                const bool bKept = Gpu.At(X, Y) == Previous.At(X, Y);
                EXPECT_EQ(bKept, bWithMask && X >= W / 2) << X << "," << Y << " mask " << bWithMask;
            }
    }
}

// Entries are drawn in order (a later screen wins where both cover a pixel); an entry without a usable
// source or mapping is skipped and the rest are still composed.
TEST_F(FCompositionTest, LaterScreensWinAndUnusableEntriesAreSkipped)
{
    const int32 W = 8, H = 8;
    const FImage Red(4, 4, FLinearColor(1, 0, 0, 1)), Green(4, 4, FLinearColor(0, 1, 0, 1));
    FImage Left(W, H), Right(W, H);
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            if (X < 6)
                Left.At(X, Y) = FLinearColor(0.5f, 0.5f, 0, 1);
            if (X >= 2)
                Right.At(X, Y) = FLinearColor(0.5f, 0.5f, 0, 1);
        }
    const FImage Previous(W, H, FLinearColor(0, 0, 1, 1));
    UTextureRenderTarget2D* Output = MakeTexture(Previous, true);
    UTextureRenderTarget2D* Released = MakeTexture(Green);
    Released->ReleaseResource();
    FlushRenderingCommands();

    FCaveCompositionRequest Request = RequestFor(Output, FValues{});
    Request.Entries.Add({MakeTexture(Red), MakeTexture(Left), nullptr});
    Request.Entries.Add({nullptr, MakeTexture(Right), nullptr});
    Request.Entries.Add({MakeTexture(Green), nullptr, nullptr});
    Request.Entries.Add({Released, MakeTexture(Right), nullptr});
    Request.Entries.Add({MakeTexture(Green), MakeTexture(Right), nullptr});
    FRHICommandRecorder Recorder;
    Run(Request);
    EXPECT_EQ(Recorder.GetRecords(FRHICommandRecord::EType::Dispatch).Num(), 2);

    const FImage Gpu = Read(Output);
    for (int32 X = 0; X < W; ++X)
    {
        const FLinearColor Expected = X >= 2 ? FLinearColor(0, 1, 0, 1) : FLinearColor(1, 0, 0, 1);
        EXPECT_EQ(Gpu.At(X, 3), Expected) << X;
    }
}

// One dispatch per entry over the whole output in 8 x 8 groups, the output moved to unordered access and
// back, one read batch per entry and a barrier after each dispatch; an empty list still transitions.
TEST_F(FCompositionTest, DispatchesAndTransitions)
{
    struct FCase
    {
        int32 W, H, Entries;
        FIntVector Groups;
    };
    for (const FCase& C :
         {FCase{1, 1, 1, {1, 1, 1}}, FCase{1921, 1080, 2, {241, 135, 1}}, FCase{64, 8, 0, {8, 1, 1}}})
    {
        SCOPED_TRACE(testing::Message() << C.W << "x" << C.H << " entries " << C.Entries);
        const FImage Previous(C.W, C.H, FLinearColor(0, 0, 1, 1));
        UTextureRenderTarget2D* Output = MakeTexture(Previous, true);
        // Each screen covers everything with one capture colour; the second one also has a separate mask.
        FImage Full(C.W, C.H, FLinearColor(0.5f, 0.5f, 0, 1));
        const FImage Colour(2, 2, FLinearColor(0.25f, 0.5f, 0.75f, 1));
        FCaveCompositionRequest Request = RequestFor(Output, FValues{});
        UTextureRenderTarget2D* Mapping = MakeTexture(Full);
        UTextureRenderTarget2D* Mask = MakeTexture(FImage(1, 1, FLinearColor(1, 1, 1, 1)));
        for (int32 I = 0; I < C.Entries; ++I)
            Request.Entries.Add({MakeTexture(Colour), Mapping, I == 1 ? Mask : nullptr});

        FRHICommandRecorder Recorder;
        Run(Request);
        const TArray<FRHICommandRecord> Records = Recorder.GetRecords();
        FRHITexture* OutTex = Request.OutputTexture.GetReference();

        TArray<FString> Sequence;
        for (const FRHICommandRecord& R : Records)
        {
            if (R.Type == FRHICommandRecord::EType::Dispatch)
            {
                EXPECT_EQ(R.Groups, C.Groups);
                EXPECT_TRUE(R.BoundParameters.Contains(TEXT("ValidityMaskTexture")));
                Sequence.Add(TEXT("D"));
            }
            else if (R.Type == FRHICommandRecord::EType::Transition)
            {
                if (R.Transitions.Num() == 1 && R.Transitions[0].GetTexture() == OutTex)
                {
                    const FRHITransitionInfo& T = R.Transitions[0];
                    if (T.AccessBefore == ERHIAccess::SRVMask && T.AccessAfter == ERHIAccess::UAVCompute)
                        Sequence.Add(TEXT("ToUAV"));
                    else if (T.AccessBefore == ERHIAccess::UAVCompute &&
                             T.AccessAfter == ERHIAccess::UAVCompute)
                        Sequence.Add(TEXT("Barrier"));
                    else if (T.AccessBefore == ERHIAccess::UAVCompute && T.AccessAfter == ERHIAccess::SRVMask)
                        Sequence.Add(TEXT("ToSRV"));
                    else
                        Sequence.Add(TEXT("Other"));
                }
                else
                {
                    for (const FRHITransitionInfo& T : R.Transitions)
                    {
                        EXPECT_EQ(T.AccessBefore, ERHIAccess::Unknown);
                        EXPECT_EQ(T.AccessAfter, ERHIAccess::SRVCompute);
                    }
                    Sequence.Add(FString::Printf(TEXT("Read%d"), R.Transitions.Num()));
                }
            }
        }
        TArray<FString> Expected = {TEXT("ToUAV")};
        for (int32 I = 0; I < C.Entries; ++I)
        {
            Expected.Add(I == 1 ? TEXT("Read3") : TEXT("Read2"));
            Expected.Add(TEXT("D"));
            Expected.Add(TEXT("Barrier"));
        }
        Expected.Add(TEXT("ToSRV"));
        EXPECT_EQ(Sequence, Expected);

        // The groups reach the last column and row, and no further.
        const FImage Gpu = Read(Output);
        const FLinearColor Want = C.Entries > 0 ? Colour.At(0, 0) : Previous.At(0, 0);
        EXPECT_EQ(Gpu.At(C.W - 1, C.H - 1), Want);
        EXPECT_EQ(Gpu.At(0, 0), Want);
    }
}

// Without the compute shader the command does nothing at all.
TEST_F(FCompositionTest, MissingShaderTouchesNothing)
{
    const FImage Previous(8, 8, FLinearColor(0, 0, 1, 1));
    UTextureRenderTarget2D* Output = MakeTexture(Previous, true);
    FCaveCompositionRequest Request = RequestFor(Output, FValues{});
    Request.Entries.Add({MakeTexture(FImage(2, 2, FLinearColor(1, 0, 0, 1))),
                         MakeTexture(FImage(8, 8, FLinearColor(0.5f, 0.5f, 0, 1))), nullptr});
    GlobalShaderTestHooks::SetShaderTypeDisabled(TEXT("FCaveRenderCS"), true);
    FRHICommandRecorder Recorder;
    Run(Request);
    EXPECT_TRUE(Recorder.GetRecords(FRHICommandRecord::EType::Transition).IsEmpty());
    EXPECT_TRUE(Recorder.GetRecords(FRHICommandRecord::EType::Dispatch).IsEmpty());
    GlobalShaderTestHooks::SetShaderTypeDisabled(TEXT("FCaveRenderCS"), false);
    EXPECT_TRUE(Read(Output).Pixels == Previous.Pixels);
}

} // namespace

// Object IDs are labels: an entry that asks for nearest sampling writes only colours the capture holds, where
// bilinear sampling blends neighbouring IDs at every boundary into colours that name no object.
TEST_F(FCompositionTest, NearestSamplingWritesOnlyTheCapturesIds)
{
    const FLinearColor Ids[] = {FLinearColor(1, 0, 0, 1), FLinearColor(0, 0.5f, 0, 1),
                                FLinearColor(0, 0, 0.25f, 1), FLinearColor(0.75f, 0.75f, 0, 1),
                                FLinearColor(0, 0.125f, 1, 1)};
    FImage Capture(15, 12);
    for (int32 Y = 0; Y < 12; ++Y)
        for (int32 X = 0; X < 15; ++X)
            Capture.At(X, Y) = Ids[size_t((X / 3 + Y / 2 * 2) % 5)];
    // Capture coordinates anywhere, mostly between texel centres.
    const int32 W = 45, H = 31;
    FRandom Rng(11);
    FImage Mapping(W, H);
    for (FLinearColor& T : Mapping.Pixels)
        T = FLinearColor(Rng.Uniform(-0.02f, 1.02f), Rng.Uniform(-0.02f, 1.02f), 0, 1);
    RoundToHalf(Mapping);
    auto IsId = [&Ids](const FLinearColor& C)
    { return std::find(std::begin(Ids), std::end(Ids), C) != std::end(Ids); };

    for (bool bNearest : {true, false})
    {
        SCOPED_TRACE(bNearest ? "nearest" : "bilinear");
        UTextureRenderTarget2D* Output = MakeTexture(FImage(W, H), true);
        FCaveCompositionRequest Request = RequestFor(Output, FValues{});
        FCaveOutputEntry Entry{MakeTexture(Capture), MakeTexture(Mapping), nullptr};
        Entry.bNearestSampling = bNearest;
        Request.Entries.Add(Entry);
        Run(Request);
        const FImage Gpu = Read(Output);
        int32 NotIds = 0;
        for (const FLinearColor& C : Gpu.Pixels)
            NotIds += !IsId(C);
        if (bNearest)
        {
            EXPECT_EQ(NotIds, 0);
            // And each is the ID of the texel under its coordinate.
            for (int32 Y = 0; Y < H; ++Y)
                for (int32 X = 0; X < W; ++X)
                {
                    const FLinearColor& T = Mapping.At(X, Y);
                    const int32 TX = std::clamp(int32(std::floor(T.R * 15.0f)), 0, 14);
                    const int32 TY = std::clamp(int32(std::floor(T.G * 12.0f)), 0, 11);
                    // Coordinates on a texel border may go either way.
                    const bool bBorder = std::abs(T.R * 15.0f - std::round(T.R * 15.0f)) < 1e-3f ||
                                         std::abs(T.G * 12.0f - std::round(T.G * 12.0f)) < 1e-3f;
                    if (!bBorder)
                    {
                        EXPECT_EQ(Gpu.At(X, Y), Capture.At(TX, TY)) << X << "," << Y;
                    }
                }
        }
        else
        {
            EXPECT_GT(NotIds, W * H / 4) << "the fixture should show the blends";
        }
    }
}

// A screen's dispatch covers the pixels of its covered texels, from their origin, in 8 x 8 groups counted
// over that rectangle: with a mapping that covers everything, exactly the pixels of those groups are written,
// wherever the rectangle lies and whatever the mapping's size.
TEST_F(FCompositionTest, DispatchCoversTheScreensRectangleFromItsOrigin)
{
    struct FCase
    {
        int32 W, H, MapW, MapH;
        FIntRect Texels;
    };
    for (const FCase& C :
         {FCase{61, 37, 61, 37, FIntRect(20, 9, 41, 30)}, FCase{61, 37, 32, 32, FIntRect(3, 0, 9, 7)},
          FCase{9, 9, 32, 32, FIntRect(31, 31, 32, 32)}})
    {
        SCOPED_TRACE(testing::Message() << C.W << "x" << C.H << " mapping " << C.MapW << "x" << C.MapH);
        const FImage Previous(C.W, C.H, FLinearColor(0, 0, 1, 1));
        UTextureRenderTarget2D* Output = MakeTexture(Previous, true);
        FCaveCompositionRequest Request = RequestFor(Output, FValues{});
        FCaveOutputEntry Entry{MakeTexture(FImage(2, 2, FLinearColor(0.25f, 0.5f, 0.75f, 1))),
                               MakeTexture(FImage(C.MapW, C.MapH, FLinearColor(0.5f, 0.5f, 0, 1))), nullptr};
        Entry.CoveredTexels = C.Texels;
        Request.Entries.Add(Entry);
        FRHICommandRecorder Recorder;
        Run(Request);
        const FIntRect Rect =
            FCaveCompositionRequest::GetDispatchRect(C.Texels, {C.MapW, C.MapH}, {C.W, C.H});
        const TArray<FRHICommandRecord> Dispatches = Recorder.GetRecords(FRHICommandRecord::EType::Dispatch);
        ASSERT_EQ(Dispatches.Num(), 1);
        EXPECT_EQ(Dispatches[0].Groups, FIntVector((Rect.Width() + 7) / 8, (Rect.Height() + 7) / 8, 1));
        EXPECT_TRUE(Dispatches[0].BoundParameters.Contains(TEXT("DispatchOrigin")));

        const FImage Gpu = Read(Output);
        for (int32 Y = 0; Y < C.H; ++Y)
            for (int32 X = 0; X < C.W; ++X)
            {
                // Whole groups from the origin, up to the output's edge.
                const bool bInside = X >= Rect.Min.X && X < Rect.Min.X + 8 * Dispatches[0].Groups.X &&
                                     Y >= Rect.Min.Y && Y < Rect.Min.Y + 8 * Dispatches[0].Groups.Y;
                EXPECT_EQ(Gpu.At(X, Y) != Previous.At(X, Y), bInside) << X << "," << Y;
            }
    }
}
