/*
 * Builds the expected output image that the GPU composition is checked against. Compose copies the
 * previous output, then walks the screens in order; for each pixel it finds the mapping and mask
 * texels with TexelOfPixel and gates on the mask's alpha. The mapping texel's alpha then picks one
 * of three cases: outline, covered (sample the capture) or uncovered (skip). FilterEdges runs only
 * when bFXAA is set and raises a per-pixel flag that FComposed carries beside the image, so a
 * comparer can skip pixels where GPU and CPU may rightly differ.
 */
#pragma once
// A plain CPU model of the composition of one output from screens, written from the CAVE geometry contract:
// per output pixel and screen, the mapping texel under the pixel (CaveMapping.ush's encoding), the validity
// mask, a clamped bilinear sample of the capture, the edge filter, exposure and the fitted filmic curve, and
// the perspective-mode outlines blended over the pixel. Uncovered pixels keep what they held.
//
// The arithmetic is done in float in the shader's order so that the filter takes the same decisions; a
// decision within a hair of its threshold is reported as marginal, and comparisons accept either answer
// there.
#include "CoreMinimal.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace talmero::compref
{

// At does no bounds check, so callers keep X within [0, Width) and Y within [0, Height); the index
// is built in size_t.
struct FImage
{
    int32 Width = 0;
    int32 Height = 0;
    std::vector<FLinearColor> Pixels; // row by row, top row first

    FImage() = default;
    // The default fill, transparent black, reads as an uncovered mapping texel in Compose, since
    // alpha 0 passes neither alpha test.
    FImage(int32 W, int32 H, const FLinearColor& Fill = FLinearColor(0, 0, 0, 0))
        : Width(W), Height(H), Pixels(size_t(W) * size_t(H), Fill)
    {
    }
    FLinearColor& At(int32 X, int32 Y) { return Pixels[size_t(Y) * size_t(Width) + size_t(X)]; }
    const FLinearColor& At(int32 X, int32 Y) const { return Pixels[size_t(Y) * size_t(Width) + size_t(X)]; }
};

// The images are not owned; Compose dereferences Capture and Mapping without checking, so both
// must be set.
struct FScreenInput
{
    const FImage* Capture = nullptr;
    const FImage* Mapping = nullptr;
    const FImage* Mask = nullptr; // null: the mapping serves as the mask
};

struct FValues
{
    // Only mode 1 draws outline texels in Compose; every other value skips them.
    uint32 RenderMode = 0;
    float ExposureValue = 1.0f;
    bool bTonemap = false;
    float PreExposure = 1.0f;
    bool bFXAA = false;
};

// Decisions closer than this to their threshold may go either way on the GPU.
inline constexpr float kDecisionBand = 2e-4f;

inline float Luma(const FLinearColor& C)
{
    return C.R * 0.2126f + C.G * 0.7152f + C.B * 0.0722f;
}

// Clamp-to-edge bilinear filtering of a texture at normalised coordinates.
inline FLinearColor SampleBilinear(const FImage& Image, float U, float V)
{
    // Texel centres lie at (i + 0.5) / N, so subtracting 0.5 gives a continuous texel index: U =
    // 0.375 on width 4 gives X = 1.0 and Fx = 0, so the sample is texel 1 exactly.
    const float X = U * float(Image.Width) - 0.5f;
    const float Y = V * float(Image.Height) - 0.5f;
    const float X0f = std::floor(X), Y0f = std::floor(Y);
    const float Fx = X - X0f, Fy = Y - Y0f;
    // Clamping the indices rather than U gives clamp-to-edge: U = -0.03 on width 4 gives X =
    // -0.62, X0 = -1, and both taps read column 0.
    auto Clamp = [](int64_t I, int32 N) { return int32(std::clamp<int64_t>(I, 0, N - 1)); };
    const int32 X0 = Clamp(int64_t(X0f), Image.Width), X1 = Clamp(int64_t(X0f) + 1, Image.Width);
    const int32 Y0 = Clamp(int64_t(Y0f), Image.Height), Y1 = Clamp(int64_t(Y0f) + 1, Image.Height);
    const FLinearColor& A = Image.At(X0, Y0);
    const FLinearColor& B = Image.At(X1, Y0);
    const FLinearColor& C = Image.At(X0, Y1);
    const FLinearColor& D = Image.At(X1, Y1);
    // Each channel, alpha included, is blended along X on both rows and then along Y.
    auto Lerp = [](float P, float Q, float T) { return P + (Q - P) * T; };
    FLinearColor R;
    R.R = Lerp(Lerp(A.R, B.R, Fx), Lerp(C.R, D.R, Fx), Fy);
    R.G = Lerp(Lerp(A.G, B.G, Fx), Lerp(C.G, D.G, Fx), Fy);
    R.B = Lerp(Lerp(A.B, B.B, Fx), Lerp(C.B, D.B, Fx), Fy);
    R.A = Lerp(Lerp(A.A, B.A, Fx), Lerp(C.A, D.A, Fx), Fy);
    return R;
}

inline float Tonemap(float C)
{
    // At C = 0 the numerator is 0, so black stays black; the result is clamped to [0, 1].
    const float V = (C * (2.51f * C + 0.03f)) / (C * (2.43f * C + 0.59f) + 0.14f);
    return std::clamp(V, 0.0f, 1.0f);
}

// The mapping texel under the centre of output pixel (X, Y).
inline void TexelOfPixel(int32 X, int32 Y, int32 OutW, int32 OutH, int32 MapW, int32 MapH, int32& TX,
                         int32& TY)
{
    // Pixel 47 of a 48-wide output on a 32-wide mapping gives 47.5 * 32 / 48 = 31.67, so texel 31;
    // the min keeps rounding from reaching MapW, and max(…, 1) avoids dividing by zero.
    const float SX = (float(X) + 0.5f) * float(MapW) / float(std::max(OutW, 1));
    const float SY = (float(Y) + 0.5f) * float(MapH) / float(std::max(OutH, 1));
    TX = std::min(int32(SX), std::max(MapW, 1) - 1);
    TY = std::min(int32(SY), std::max(MapH, 1) - 1);
}

// The edge filter around UV; Center is the plain bilinear sample there. bMarginal is set when one of its
// decisions lies within kDecisionBand of its threshold.
inline FLinearColor FilterEdges(const FImage& Capture, float U, float V, const FLinearColor& Center,
                                bool& bMarginal)
{
    const float Tx = 1.0f / float(std::max(Capture.Width, 1));
    const float Ty = 1.0f / float(std::max(Capture.Height, 1));
    auto L = [&](float SU, float SV) { return Luma(SampleBilinear(Capture, SU, SV)); };
    auto Near = [&](float A, float B) { return std::abs(A - B) < kDecisionBand; };

    const float LumaM = Luma(Center);
    float LumaN = L(U, V - Ty);
    float LumaS = L(U, V + Ty);
    const float LumaW = L(U - Tx, V);
    const float LumaE = L(U + Tx, V);
    const float MaxLuma = std::max({LumaN, LumaS, LumaW, LumaE, LumaM});
    const float MinLuma = std::min({LumaN, LumaS, LumaW, LumaE, LumaM});
    const float Range = MaxLuma - MinLuma;
    // Below the threshold the pixel counts as edge-free and Center is returned unchanged. MaxLuma
    // 1 gives a threshold of 0.125, while dark areas are held at the 1/16 floor.
    const float Threshold = std::max(1.0f / 16.0f, MaxLuma * (1.0f / 8.0f));
    bMarginal = bMarginal || Near(Range, Threshold);
    if (Range < Threshold)
    {
        return Center;
    }

    const float LumaNW = L(U - Tx, V - Ty), LumaNE = L(U + Tx, V - Ty);
    const float LumaSW = L(U - Tx, V + Ty), LumaSE = L(U + Tx, V + Ty);
    // Each term is a second difference taken down a column, centre column weighted twice; a larger
    // EdgeHorz means luma jumps vertically, so the edge runs horizontally. Ties count as
    // horizontal.
    const float EdgeHorz = std::abs(LumaNW + LumaSW - 2.0f * LumaW) +
                           2.0f * std::abs(LumaN + LumaS - 2.0f * LumaM) +
                           std::abs(LumaNE + LumaSE - 2.0f * LumaE);
    const float EdgeVert = std::abs(LumaNW + LumaNE - 2.0f * LumaN) +
                           2.0f * std::abs(LumaW + LumaE - 2.0f * LumaM) +
                           std::abs(LumaSW + LumaSE - 2.0f * LumaS);
    bMarginal = bMarginal || Near(EdgeHorz, EdgeVert);
    const bool bHorz = EdgeHorz >= EdgeVert;

    const float LumaL =
        (2.0f * (LumaN + LumaS + LumaW + LumaE) + (LumaNW + LumaNE + LumaSW + LumaSE)) / 12.0f;
    // Smoothstep of the centre's distance from the weighted neighbour average, squared and scaled,
    // gives a floor of at most 0.75 texel on the final offset.
    const float SubpixA = std::clamp(std::abs(LumaL - LumaM) / Range, 0.0f, 1.0f);
    const float SubpixB = (-2.0f * SubpixA + 3.0f) * SubpixA * SubpixA;
    const float SubpixH = SubpixB * SubpixB * 0.75f;

    // For a vertical edge the W/E values take over the N/S slots, so the rest works along one
    // perpendicular axis.
    if (!bHorz)
    {
        LumaN = LumaW;
        LumaS = LumaE;
    }
    const float GradientN = std::abs(LumaN - LumaM);
    const float GradientS = std::abs(LumaS - LumaM);
    bMarginal = bMarginal || Near(GradientN, GradientS);
    const bool bPairN = GradientN >= GradientS;
    const float PerpTexel = bHorz ? Ty : Tx;
    // Negative moves towards north (or west), the side with the steeper gradient.
    const float LengthSign = bPairN ? -PerpTexel : PerpTexel;
    const float LumaLocalAverage = 0.5f * ((bPairN ? LumaN : LumaS) + LumaM);
    const float GradientScaled = 0.25f * std::max(GradientN, GradientS);

    // PB starts half a texel towards that side, between the two rows, and Off steps along the
    // edge.
    float PBx = U, PBy = V, OffX = 0.0f, OffY = 0.0f;
    if (bHorz)
    {
        PBy += LengthSign * 0.5f;
        OffX = Tx;
    }
    else
    {
        PBx += LengthSign * 0.5f;
        OffY = Ty;
    }
    // Each side walks outward with growing steps, reaching 1 + 1.5 + 2 + 2 + 4 = 10.5 texels at
    // most, and stops once its luma differs from the local average by at least a quarter of the
    // steeper gradient.
    static constexpr float Steps[5] = {1.0f, 1.5f, 2.0f, 2.0f, 4.0f};
    float PNx = PBx - OffX * Steps[0], PNy = PBy - OffY * Steps[0];
    float PPx = PBx + OffX * Steps[0], PPy = PBy + OffY * Steps[0];
    float EndN = L(PNx, PNy) - LumaLocalAverage;
    float EndP = L(PPx, PPy) - LumaLocalAverage;
    bMarginal = bMarginal || Near(std::abs(EndN), GradientScaled) || Near(std::abs(EndP), GradientScaled);
    bool bDoneN = std::abs(EndN) >= GradientScaled;
    bool bDoneP = std::abs(EndP) >= GradientScaled;
    for (int32 Step = 1; Step < 5; ++Step)
    {
        if (!bDoneN)
        {
            PNx -= OffX * Steps[Step];
            PNy -= OffY * Steps[Step];
            EndN = L(PNx, PNy) - LumaLocalAverage;
            bMarginal = bMarginal || Near(std::abs(EndN), GradientScaled);
            bDoneN = std::abs(EndN) >= GradientScaled;
        }
        if (!bDoneP)
        {
            PPx += OffX * Steps[Step];
            PPy += OffY * Steps[Step];
            EndP = L(PPx, PPy) - LumaLocalAverage;
            bMarginal = bMarginal || Near(std::abs(EndP), GradientScaled);
            bDoneP = std::abs(EndP) >= GradientScaled;
        }
    }
    const float DstN = bHorz ? U - PNx : V - PNy;
    const float DstP = bHorz ? PPx - U : PPy - V;
    // The nearer end decides; on equal distances the positive end is used.
    const float LumaEnd = DstN < DstP ? EndN : EndP;
    bMarginal =
        bMarginal || std::abs(LumaEnd) < kDecisionBand || std::abs(LumaM - LumaLocalAverage) < kDecisionBand;
    // The span offset is used only when the nearer end lies on the other side of the local average
    // from the centre.
    const bool bGoodSpan = (LumaEnd < 0.0f) != (LumaM - LumaLocalAverage < 0.0f);
    // Zero in the middle of the span, rising towards 0.5 at an end: DstN = 1 and DstP = 3 give 0.5
    // - 0.25 = 0.25.
    const float PixelOffset = 0.5f - std::min(DstN, DstP) / (DstN + DstP);
    const float FinalOffset = std::max(bGoodSpan ? PixelOffset : 0.0f, SubpixH);
    // The resample shifts perpendicular to the edge by the offset in UV.
    return bHorz ? SampleBilinear(Capture, U, V + FinalOffset * LengthSign)
                 : SampleBilinear(Capture, U + FinalOffset * LengthSign, V);
}

struct FComposed
{
    FImage Image;
    std::vector<uint8> Marginal; // 1 where the filter's decisions may differ
};

// Composes Screens, in order, over Previous.
inline FComposed Compose(const FImage& Previous, const std::vector<FScreenInput>& Screens,
                         const FValues& Values)
{
    FComposed Out;
    // Starting from Previous is what leaves uncovered pixels unchanged; W and H come from it,
    // while the mapping and mask may have other sizes.
    Out.Image = Previous;
    Out.Marginal.assign(Previous.Pixels.size(), 0);
    const int32 W = Previous.Width, H = Previous.Height;
    for (const FScreenInput& Screen : Screens)
    {
        const FImage& Mapping = *Screen.Mapping;
        // Without a mask the mapping's alpha gates, so outline texels (alpha at least 1.5) and
        // covered ones (alpha 1) both pass.
        const FImage& Mask = Screen.Mask ? *Screen.Mask : Mapping;
        for (int32 Y = 0; Y < H; ++Y)
        {
            for (int32 X = 0; X < W; ++X)
            {
                int32 MX = 0, MY = 0, KX = 0, KY = 0;
                TexelOfPixel(X, Y, W, H, Mapping.Width, Mapping.Height, MX, MY);
                TexelOfPixel(X, Y, W, H, Mask.Width, Mask.Height, KX, KY);
                // The negated comparison also rejects NaN.
                if (!(Mask.At(KX, KY).A > 0.5f))
                    continue;
                const FLinearColor& Texel = Mapping.At(MX, MY);
                FLinearColor& Pixel = Out.Image.At(X, Y);
                // Alpha of 1.5 and above marks an outline texel, with opacity alpha minus 2: alpha
                // 2.5 blends red over blue to (0.5, 0, 0.5) with alpha 0.5 + 1 * 0.5 = 1.
                if (Texel.A >= 1.5f)
                {
                    if (Values.RenderMode == 1)
                    {
                        const float A = std::clamp(Texel.A - 2.0f, 0.0f, 1.0f);
                        Pixel =
                            FLinearColor(Pixel.R + (Texel.R - Pixel.R) * A, Pixel.G + (Texel.G - Pixel.G) * A,
                                         Pixel.B + (Texel.B - Pixel.B) * A, A + Pixel.A * (1.0f - A));
                    }
                    continue;
                }
                if (!(Texel.A > 0.5f))
                    continue;
                const float U = Texel.R, V = Texel.G;
                FLinearColor C = SampleBilinear(*Screen.Capture, U, V);
                if (Values.bFXAA)
                {
                    bool bMarginal = false;
                    C = FilterEdges(*Screen.Capture, U, V, C, bMarginal);
                    // Flags are OR-ed, so a later screen that overwrites the pixel does not clear
                    // an earlier screen's flag.
                    Out.Marginal[size_t(Y) * size_t(W) + size_t(X)] |= bMarginal ? 1 : 0;
                }
                // Exposure scales only RGB, before the curve; alpha stays the capture's.
                const float E = Values.ExposureValue * Values.PreExposure;
                float R = C.R * E, G = C.G * E, B = C.B * E;
                if (Values.bTonemap)
                {
                    R = Tonemap(R);
                    G = Tonemap(G);
                    B = Tonemap(B);
                }
                // The pixel is replaced, not blended, so the later of two covering screens wins.
                Pixel = FLinearColor(R, G, B, C.A);
            }
        }
    }
    return Out;
}

} // namespace talmero::compref
