#pragma once
// A plain CPU model of what a screen's UV mapping texture must hold, pixel by pixel, written from the CAVE
// geometry contract and independent of the GPU's spatial grid: every triangle of the screen is tried against
// every pixel it could possibly cover. Tests compare the GPU's texture with it.
//
// Inputs are narrowed to float first, exactly as the precompute request narrows them, and the arithmetic is
// done in double. The decision thresholds are the shader's (see Sdr_PrecomputeShader.usf); a pixel whose
// decision lies within a hair of a threshold (far below a pixel, where float and double may disagree) is
// reported as ambiguous, and comparisons accept either answer there.
#include "CoreMinimal.h"
#include "DataSetGen.h"
#include "Data_LoadData.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace talmero::mapref
{

// Thresholds shared with the precompute shader.
inline constexpr double kLayoutEpsilon = 1e-6;      // a layout point this close to a triangle is inside it
inline constexpr double kBarycentricEpsilon = 1e-5; // likewise for ray hits, in barycentric units
inline constexpr double kMinHitDistance = 1e-4;     // along the ray, whose forward component is 1
inline constexpr double kEdgeNearPlane = 0.1;       // cm in front of the camera; outlines are clipped there
inline constexpr double kMinFov = 1.0, kMaxFov = 179.0;

// Bands around the thresholds inside which float and double may legitimately decide differently.
inline constexpr double kLayoutBand = 2e-6;
inline constexpr double kBarycentricBand = 2e-4;
inline constexpr double kEdgeBandPixels = 2e-3;

struct FMappingContract
{
    TArray<FUVVertex> Vertices;
    TArray<FIndexedTriangle> Triangles;
    TArray<FEdgeSegment> Edges;
    int32 RenderMode = 0;
    // The chosen output's window into the layout; the advanced mode always uses the whole layout.
    FCropRegion OutputCropRegion = FCropRegion(0, 0, 1, 1);
    // The screen's capture crop.
    FCropRegion CropRegion = FCropRegion(0, 0, 1, 1);
    int32 Width = 0;
    int32 Height = 0;
    FVector CameraPosition = FVector(0, 0, 0);
    float HorizontalAngle = 0.0f;
    float VerticalAngle = 0.0f;
    float CameraFOV = 90.0f;
    bool bShowEdges = false;
    float EdgeThickness = 0.001f;
    FLinearColor EdgeColor = FLinearColor(0, 1, 1, 0.5f);
};

struct FMappingReference
{
    int32 Width = 0;
    int32 Height = 0;
    TArray<FLinearColor> Pixels; // row by row, top row first, in the mapping encoding
    TArray<uint8> Ambiguous;     // 1 where float and double may decide differently
    int32 NumCovered = 0;
    int32 NumEdge = 0;
    int32 NumAmbiguous = 0;

    const FLinearColor& At(int32 X, int32 Y) const { return Pixels[Y * Width + X]; }
};

namespace detail
{
struct V2
{
    double X = 0, Y = 0;
};
struct V3
{
    double X = 0, Y = 0, Z = 0;
};
inline V3 Sub(const V3& A, const V3& B)
{
    return {A.X - B.X, A.Y - B.Y, A.Z - B.Z};
}
inline double Dot(const V3& A, const V3& B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}
inline V3 Cross(const V3& A, const V3& B)
{
    return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}
inline V3 Add3(const V3& A, const V3& B, const V3& C)
{
    return {A.X + B.X + C.X, A.Y + B.Y + C.Y, A.Z + B.Z + C.Z};
}
inline V3 Scale(const V3& A, double S)
{
    return {A.X * S, A.Y * S, A.Z * S};
}
inline double F(double V)
{
    return static_cast<double>(static_cast<float>(V));
}
inline V2 F2(const FVector2D& V)
{
    return {F(V.X), F(V.Y)};
}
inline V3 F3(const FVector& V)
{
    return {F(V.X), F(V.Y), F(V.Z)};
}

// What one triangle says about one pixel.
struct FHit
{
    bool bCovered = false;
    double Margin = -std::numeric_limits<double>::infinity(); // distance inside the decision boundary
    double Depth = 0.0;                                       // perspective: distance along the ray
    double S = 0.0, T = 0.0;                                  // interpolated SourceUV
};

struct FPrepared
{
    std::vector<V2> Source, Layout;
    std::vector<V3> Position;
    std::vector<bool> Finite;
    V2 CropStart, CropSize, OutStart, OutSize;
    int32 W = 0, H = 0;
    // Perspective camera.
    V3 Origin, Forward, Right, Up;
    double TanHalf = 1.0;
};

inline FPrepared Prepare(const FMappingContract& C)
{
    FPrepared P;
    P.W = C.Width;
    P.H = C.Height;
    const bool bAdvanced = C.RenderMode == 3;
    for (const FUVVertex& V : C.Vertices)
    {
        P.Source.push_back(F2(V.SourceUV));
        P.Layout.push_back(F2(bAdvanced ? V.AdvUV : V.TargetUV));
        P.Position.push_back(F3(V.VertexPosition));
        const V2& S = P.Source.back();
        const V2& L = P.Layout.back();
        P.Finite.push_back(std::isfinite(S.X) && std::isfinite(S.Y) && std::isfinite(L.X) &&
                           std::isfinite(L.Y));
    }
    P.CropStart = {F(C.CropRegion.StartX), F(C.CropRegion.StartY)};
    P.CropSize = {F(C.CropRegion.Width), F(C.CropRegion.Height)};
    const FCropRegion Out = bAdvanced ? FCropRegion(0, 0, 1, 1) : C.OutputCropRegion;
    P.OutStart = {F(Out.StartX), F(Out.StartY)};
    P.OutSize = {F(Out.Width), F(Out.Height)};
    P.Origin = F3(C.CameraPosition);
    const gen::RotationAxes Ax = gen::AxesOf({F(C.VerticalAngle), F(C.HorizontalAngle), 0.0});
    P.Forward = {Ax.Forward.X, Ax.Forward.Y, Ax.Forward.Z};
    P.Right = {Ax.Right.X, Ax.Right.Y, Ax.Right.Z};
    P.Up = {Ax.Up.X, Ax.Up.Y, Ax.Up.Z};
    const double Fov = std::clamp(F(C.CameraFOV), kMinFov, kMaxFov);
    P.TanHalf = std::tan(Fov * 3.14159265358979323846 / 360.0);
    return P;
}

inline bool Usable(const FPrepared& P, const FIndexedTriangle& T)
{
    const int32 N = static_cast<int32>(P.Source.size());
    for (int32 I : {T.V0, T.V1, T.V2})
    {
        if (I < 0 || I >= N || !P.Finite[static_cast<size_t>(I)])
            return false;
    }
    return true;
}

inline V2 LayoutPoint(const FPrepared& P, int32 X, int32 Y)
{
    const double U = (X + 0.5) / P.W, V = (Y + 0.5) / P.H;
    return {P.OutStart.X + U * P.OutSize.X, P.OutStart.Y + V * P.OutSize.Y};
}

inline V3 RayDirection(const FPrepared& P, int32 X, int32 Y)
{
    const double NdcX = 2.0 * (X + 0.5) / P.W - 1.0;
    const double NdcY = 1.0 - 2.0 * (Y + 0.5) / P.H;
    const double SX = NdcX * P.TanHalf, SY = NdcY * P.TanHalf * P.H / P.W;
    return Add3(P.Forward, Scale(P.Right, SX), Scale(P.Up, SY));
}

// The layout point of pixel (X, Y) against one triangle in the layout.
inline FHit LayoutHit(const FPrepared& P, const FIndexedTriangle& Tri, int32 X, int32 Y)
{
    FHit H;
    const V2 Q = LayoutPoint(P, X, Y);
    const V2 A = P.Layout[Tri.V0], B = P.Layout[Tri.V1], C = P.Layout[Tri.V2];
    auto Cross2 = [](V2 U, V2 V) { return U.X * V.Y - U.Y * V.X; };
    auto Minus = [](V2 U, V2 V) { return V2{U.X - V.X, U.Y - V.Y}; };
    const double Wa = Cross2(Minus(B, Q), Minus(C, Q));
    const double Wb = Cross2(Minus(C, Q), Minus(A, Q));
    const double Wc = Cross2(Minus(A, Q), Minus(B, Q));
    const double Sum = Wa + Wb + Wc;
    if (std::abs(Sum) < 1e-20)
        return H;
    const double Sign = Sum > 0 ? 1.0 : -1.0;
    auto Len = [&](V2 U, V2 V) { return std::hypot(U.X - V.X, U.Y - V.Y); };
    const double La = Len(B, C), Lb = Len(C, A), Lc = Len(A, B);
    if (La <= 0 || Lb <= 0 || Lc <= 0)
        return H;
    H.Margin = std::min({Wa * Sign / La, Wb * Sign / Lb, Wc * Sign / Lc}) + kLayoutEpsilon;
    H.bCovered = H.Margin >= 0.0;
    const double Ba = Wa / Sum, Bb = Wb / Sum, Bc = Wc / Sum;
    const V2 Sa = P.Source[Tri.V0], Sb = P.Source[Tri.V1], Sc = P.Source[Tri.V2];
    H.S = Ba * Sa.X + Bb * Sb.X + Bc * Sc.X;
    H.T = Ba * Sa.Y + Bb * Sb.Y + Bc * Sc.Y;
    return H;
}

// The ray of pixel (X, Y) against one triangle in space.
inline FHit RayHit(const FPrepared& P, const FIndexedTriangle& Tri, int32 X, int32 Y)
{
    FHit H;
    const V3 D = RayDirection(P, X, Y);
    const V3 A = P.Position[Tri.V0], B = P.Position[Tri.V1], C = P.Position[Tri.V2];
    const V3 E1 = Sub(B, A), E2 = Sub(C, A);
    const V3 PV = Cross(D, E2);
    const double Det = Dot(E1, PV);
    if (std::abs(Det) < 1e-30)
        return H;
    const V3 TV = Sub(P.Origin, A);
    const double U = Dot(TV, PV) / Det;
    const V3 QV = Cross(TV, E1);
    const double V = Dot(D, QV) / Det;
    const double Depth = Dot(E2, QV) / Det;
    if (!(Depth > kMinHitDistance))
        return H;
    H.Depth = Depth;
    H.Margin = std::min({U, V, 1.0 - U - V}) + kBarycentricEpsilon;
    H.bCovered = H.Margin >= 0.0;
    const V2 Sa = P.Source[Tri.V0], Sb = P.Source[Tri.V1], Sc = P.Source[Tri.V2];
    H.S = (1.0 - U - V) * Sa.X + U * Sb.X + V * Sc.X;
    H.T = (1.0 - U - V) * Sa.Y + U * Sb.Y + V * Sc.Y;
    return H;
}

// Pixel rectangle [X0, X1] x [Y0, Y1] outside which a triangle cannot decide anything.
struct FPixelBox
{
    int32 X0 = 0, X1 = -1, Y0 = 0, Y1 = -1;
};

inline FPixelBox ClampBox(const FPrepared& P, double X0, double X1, double Y0, double Y1)
{
    FPixelBox B;
    const double Pad = 2.0;
    B.X0 = static_cast<int32>(std::clamp(std::floor(X0 - Pad), 0.0, double(P.W)));
    B.X1 = static_cast<int32>(std::clamp(std::ceil(X1 + Pad), -1.0, double(P.W - 1)));
    B.Y0 = static_cast<int32>(std::clamp(std::floor(Y0 - Pad), 0.0, double(P.H)));
    B.Y1 = static_cast<int32>(std::clamp(std::ceil(Y1 + Pad), -1.0, double(P.H - 1)));
    return B;
}

inline FPixelBox LayoutBox(const FPrepared& P, const FIndexedTriangle& Tri)
{
    double X0 = 1e300, X1 = -1e300, Y0 = 1e300, Y1 = -1e300;
    for (int32 I : {Tri.V0, Tri.V1, Tri.V2})
    {
        // Pixel centre (x + 0.5) lies at layout Out.Start + (x + 0.5) / W * Out.Size.
        const double PX = (P.Layout[I].X - P.OutStart.X) / P.OutSize.X * P.W - 0.5;
        const double PY = (P.Layout[I].Y - P.OutStart.Y) / P.OutSize.Y * P.H - 0.5;
        X0 = std::min(X0, PX), X1 = std::max(X1, PX), Y0 = std::min(Y0, PY), Y1 = std::max(Y1, PY);
    }
    if (!(std::isfinite(X0) && std::isfinite(X1) && std::isfinite(Y0) && std::isfinite(Y1)))
        return {0, P.W - 1, 0, P.H - 1};
    // A flipped output window turns the box around.
    return ClampBox(P, std::min(X0, X1), std::max(X0, X1), std::min(Y0, Y1), std::max(Y0, Y1));
}

inline FPixelBox PerspectiveBox(const FPrepared& P, const FIndexedTriangle& Tri)
{
    double X0 = 1e300, X1 = -1e300, Y0 = 1e300, Y1 = -1e300;
    for (int32 I : {Tri.V0, Tri.V1, Tri.V2})
    {
        const V3 Rel = Sub(P.Position[I], P.Origin);
        const double Z = Dot(Rel, P.Forward);
        // A corner near or behind the camera: the triangle may reach anywhere on the picture.
        if (!(Z > 1e-3))
            return {0, P.W - 1, 0, P.H - 1};
        const double NdcX = Dot(Rel, P.Right) / (Z * P.TanHalf);
        const double NdcY = Dot(Rel, P.Up) * (double(P.W) / P.H) / (Z * P.TanHalf);
        const double PX = (NdcX + 1.0) / 2.0 * P.W - 0.5, PY = (1.0 - NdcY) / 2.0 * P.H - 0.5;
        X0 = std::min(X0, PX), X1 = std::max(X1, PX), Y0 = std::min(Y0, PY), Y1 = std::max(Y1, PY);
    }
    return ClampBox(P, X0, X1, Y0, Y1);
}

// One outline segment projected onto the picture (pixel coordinates), clipped at the near plane first.
struct FProjectedSegment
{
    bool bVisible = false;
    V2 A, B;
};

inline FProjectedSegment ProjectSegment(const FPrepared& P, const FEdgeSegment& E)
{
    auto ToView = [&](const FVector& W)
    {
        const V3 Rel = Sub(F3(W), P.Origin);
        return V3{Dot(Rel, P.Right), Dot(Rel, P.Up), Dot(Rel, P.Forward)};
    };
    V3 A = ToView(E.StartPosition), B = ToView(E.EndPosition);
    FProjectedSegment S;
    if (A.Z < kEdgeNearPlane && B.Z < kEdgeNearPlane)
        return S;
    auto Clip = [](V3 In, V3 Out)
    {
        const double T = (kEdgeNearPlane - In.Z) / (Out.Z - In.Z);
        return V3{In.X + (Out.X - In.X) * T, In.Y + (Out.Y - In.Y) * T, kEdgeNearPlane};
    };
    if (A.Z < kEdgeNearPlane)
        A = Clip(B, A);
    else if (B.Z < kEdgeNearPlane)
        B = Clip(A, B);
    auto ToPixel = [&](const V3& V)
    {
        const double NdcX = V.X / (V.Z * P.TanHalf);
        const double NdcY = V.Y * (double(P.W) / P.H) / (V.Z * P.TanHalf);
        return V2{(NdcX + 1.0) / 2.0 * P.W, (1.0 - NdcY) / 2.0 * P.H};
    };
    S.bVisible = true;
    S.A = ToPixel(A);
    S.B = ToPixel(B);
    return S;
}

// Distance in pixels from pixel (X, Y)'s centre to a projected segment.
inline double EdgeDistance(const FProjectedSegment& S, int32 X, int32 Y)
{
    const V2 Q{X + 0.5, Y + 0.5};
    const double DX = S.B.X - S.A.X, DY = S.B.Y - S.A.Y;
    const double L2 = DX * DX + DY * DY;
    const double T = L2 > 0 ? std::clamp(((Q.X - S.A.X) * DX + (Q.Y - S.A.Y) * DY) / L2, 0.0, 1.0) : 0.0;
    return std::hypot(Q.X - (S.A.X + T * DX), Q.Y - (S.A.Y + T * DY));
}

inline FLinearColor Covered(const FPrepared& P, const FHit& H)
{
    return FLinearColor(static_cast<float>(P.CropStart.X + H.S * P.CropSize.X),
                        static_cast<float>(P.CropStart.Y + H.T * P.CropSize.Y), 0.0f, 1.0f);
}
} // namespace detail

// Bexhaustive tries every triangle on every pixel; otherwise each triangle only on the pixels its bounding
// box (padded by two pixels) can reach, which gives the same answer far faster.
inline FMappingReference ComputeMappingReference(const FMappingContract& C, bool bExhaustive = false)
{
    using namespace detail;
    const FPrepared P = Prepare(C);
    const bool bPerspective = C.RenderMode == 1;
    FMappingReference R;
    R.Width = P.W;
    R.Height = P.H;
    const size_t N = static_cast<size_t>(std::max(0, P.W)) * static_cast<size_t>(std::max(0, P.H));
    std::vector<FHit> Best(N);
    std::vector<int32> BestTri(N, -1);
    std::vector<double> BestMargin(N, -std::numeric_limits<double>::infinity());
    std::vector<uint8> DepthTie(N, 0);

    for (int32 T = 0; T < C.Triangles.Num(); ++T)
    {
        const FIndexedTriangle& Tri = C.Triangles[T];
        if (!Usable(P, Tri))
            continue;
        const FPixelBox Box = bExhaustive ? FPixelBox{0, P.W - 1, 0, P.H - 1}
                                          : (bPerspective ? PerspectiveBox(P, Tri) : LayoutBox(P, Tri));
        for (int32 Y = Box.Y0; Y <= Box.Y1; ++Y)
        {
            for (int32 X = Box.X0; X <= Box.X1; ++X)
            {
                const size_t I = static_cast<size_t>(Y) * P.W + X;
                const FHit H = bPerspective ? RayHit(P, Tri, X, Y) : LayoutHit(P, Tri, X, Y);
                BestMargin[I] = std::max(BestMargin[I], H.Margin);
                if (!H.bCovered)
                    continue;
                if (BestTri[I] < 0)
                {
                    Best[I] = H, BestTri[I] = T;
                    continue;
                }
                if (!bPerspective)
                    continue; // the lowest index wins in the layout
                const double Tie = 1e-6 * std::max(H.Depth, Best[I].Depth);
                if (std::abs(H.Depth - Best[I].Depth) <= Tie)
                {
                    // Two hits at the same depth (a shared edge) only matter when they disagree.
                    if (std::abs(H.S - Best[I].S) > 1e-4 || std::abs(H.T - Best[I].T) > 1e-4)
                        DepthTie[I] = 1;
                    if (H.Depth < Best[I].Depth)
                        Best[I] = H, BestTri[I] = T;
                }
                else if (H.Depth < Best[I].Depth)
                {
                    Best[I] = H, BestTri[I] = T;
                }
            }
        }
    }

    const double Band = bPerspective ? kBarycentricBand : kLayoutBand;
    const bool bEdges = bPerspective && C.bShowEdges && !C.Edges.IsEmpty();
    const double EdgeLimit = static_cast<double>(static_cast<float>(C.EdgeThickness)) * P.W;
    // Per pixel, the distance to the nearest projected outline segment.
    std::vector<double> EdgeNearest(bEdges ? N : 0, std::numeric_limits<double>::infinity());
    for (const FEdgeSegment& E : C.Edges)
    {
        if (!bEdges)
            break;
        const FProjectedSegment S = ProjectSegment(P, E);
        if (!S.bVisible)
            continue;
        const double Reach = EdgeLimit + kEdgeBandPixels;
        const FPixelBox Box =
            bExhaustive
                ? FPixelBox{0, P.W - 1, 0, P.H - 1}
                : ClampBox(P, std::min(S.A.X, S.B.X) - Reach - 0.5, std::max(S.A.X, S.B.X) + Reach - 0.5,
                           std::min(S.A.Y, S.B.Y) - Reach - 0.5, std::max(S.A.Y, S.B.Y) + Reach - 0.5);
        for (int32 Y = Box.Y0; Y <= Box.Y1; ++Y)
            for (int32 X = Box.X0; X <= Box.X1; ++X)
            {
                double& Nearest = EdgeNearest[static_cast<size_t>(Y) * P.W + X];
                Nearest = std::min(Nearest, EdgeDistance(S, X, Y));
            }
    }
    R.Pixels.SetNum(static_cast<int32>(N));
    R.Ambiguous.SetNum(static_cast<int32>(N));
    for (int32 Y = 0; Y < P.H; ++Y)
    {
        for (int32 X = 0; X < P.W; ++X)
        {
            const size_t I = static_cast<size_t>(Y) * P.W + X;
            bool bAmbiguous = std::abs(BestMargin[I]) <= Band || DepthTie[I];
            FLinearColor Value(0, 0, 0, 0);
            bool bEdge = false;
            if (bEdges)
            {
                const double Nearest = EdgeNearest[I];
                bEdge = Nearest <= EdgeLimit;
                if (std::abs(Nearest - EdgeLimit) <= kEdgeBandPixels)
                    bAmbiguous = true;
            }
            if (bEdge)
            {
                Value = FLinearColor(C.EdgeColor.R, C.EdgeColor.G, C.EdgeColor.B,
                                     2.0f + std::clamp(C.EdgeColor.A, 0.0f, 1.0f));
                ++R.NumEdge;
            }
            else if (BestTri[I] >= 0)
            {
                Value = Covered(P, Best[I]);
                ++R.NumCovered;
            }
            R.Pixels[static_cast<int32>(I)] = Value;
            R.Ambiguous[static_cast<int32>(I)] = bAmbiguous ? 1 : 0;
            R.NumAmbiguous += bAmbiguous ? 1 : 0;
        }
    }
    return R;
}

// How a mapping read back from the GPU compares with the reference.
struct FMappingComparison
{
    int32 KindMismatches = 0;     // unambiguous pixels of a different kind
    int32 UncoveredNotZero = 0;   // pixels both call uncovered that are not exactly zero on the GPU
    int32 ValueMismatches = 0;    // pixels of the same kind whose values differ beyond half precision
    int32 AmbiguousDiffering = 0; // ambiguous pixels where the two decided differently (accepted)
    double MaxValueError = 0.0;
    FString FirstProblem;
};

// One unit in the last place of a half float of V's magnitude: 2^(e - 10) in the normal range, 2^-24 below
// it.
inline double HalfStep(double V)
{
    const double Magnitude = std::abs(V);
    if (!(Magnitude >= 6.103515625e-5))
        return 5.9604644775390625e-8;
    int Exponent = 0;
    std::frexp(Magnitude, &Exponent); // Magnitude = m 2^Exponent, m in [0.5, 1)
    return std::ldexp(1.0, Exponent - 11);
}

// How far the GPU's float arithmetic may take a value of magnitude up to 1 from the model's exact one: two
// units in the last place of a float at 1 (the mapping tests see one at most).
inline constexpr double kGpuArithmetic = 2.384185791015625e-7; // 2^-22

// The precompute rounds every value to the nearest half float, so it lies within half a step of the exact
// value; a value within kGpuArithmetic of a tie may round either way.
inline bool WithinHalf(double Got, double Want)
{
    return std::abs(Got - Want) <= 0.5 * HalfStep(Want) + kGpuArithmetic;
}

inline int32 KindOf(const FLinearColor& C)
{
    return C.A > 1.5f ? 2 : (C.A > 0.5f ? 1 : 0);
}

inline FMappingComparison CompareMapping(const FMappingReference& Ref, const TArray<FLinearColor>& Gpu)
{
    FMappingComparison Out;
    if (Gpu.Num() != Ref.Pixels.Num())
    {
        Out.KindMismatches = std::max(1, Ref.Pixels.Num());
        Out.FirstProblem =
            FString::Printf(TEXT("size: GPU %d pixels, reference %d"), Gpu.Num(), Ref.Pixels.Num());
        return Out;
    }
    auto Note = [&](int32 I, const TCHAR* What)
    {
        if (Out.FirstProblem.IsEmpty())
        {
            const FLinearColor& G = Gpu[I];
            const FLinearColor& W = Ref.Pixels[I];
            Out.FirstProblem =
                FString::Printf(TEXT("%s at (%d, %d): GPU (%g, %g, %g, %g), reference (%g, %g, %g, %g)"),
                                What, I % Ref.Width, I / Ref.Width, G.R, G.G, G.B, G.A, W.R, W.G, W.B, W.A);
        }
    };
    for (int32 I = 0; I < Gpu.Num(); ++I)
    {
        const FLinearColor& G = Gpu[I];
        const FLinearColor& W = Ref.Pixels[I];
        const int32 KG = KindOf(G), KW = KindOf(W);
        if (KG != KW)
        {
            if (Ref.Ambiguous[I])
            {
                ++Out.AmbiguousDiffering;
            }
            else
            {
                ++Out.KindMismatches;
                Note(I, TEXT("kind"));
            }
            continue;
        }
        if (KW == 0)
        {
            if (!(G.R == 0.0f && G.G == 0.0f && G.B == 0.0f && G.A == 0.0f))
            {
                ++Out.UncoveredNotZero;
                Note(I, TEXT("uncovered but not zero"));
            }
            continue;
        }
        const double Errors[4] = {std::abs(double(G.R) - W.R), std::abs(double(G.G) - W.G),
                                  std::abs(double(G.B) - W.B), std::abs(double(G.A) - W.A)};
        const bool bOk =
            WithinHalf(G.R, W.R) && WithinHalf(G.G, W.G) && WithinHalf(G.B, W.B) && WithinHalf(G.A, W.A);
        if (bOk || !Ref.Ambiguous[I])
        {
            for (double E : Errors)
                Out.MaxValueError = std::max(Out.MaxValueError, E);
        }
        if (!bOk)
        {
            // At an ambiguous pixel two triangles may both claim it; only unambiguous ones must agree.
            if (Ref.Ambiguous[I])
            {
                ++Out.AmbiguousDiffering;
            }
            else
            {
                ++Out.ValueMismatches;
                Note(I, TEXT("value"));
            }
        }
    }
    return Out;
}

} // namespace talmero::mapref
