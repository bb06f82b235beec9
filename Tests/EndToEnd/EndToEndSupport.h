#pragma once
// What an output pixel must show, worked out on the CPU from the data-set files, the CAVE geometry and the
// level's description alone: the screens' meshes read straight from "3D_data.bin" and "uv_data.bin", the
// eye point, the rotation formula of the engine frame, the sky grid and a ray-box test. Nothing here looks at
// what the plugin computed.
#include "CoreMinimal.h"
#include "Level.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace talmero::e2e
{

// ---- Data-set files ----

struct FScreenMesh
{
    std::vector<FVector> Positions;
    std::vector<std::array<int32, 3>> Faces;
    // UV set -> per vertex, texture convention (v down: the files store 1 - v).
    std::map<int32, std::vector<FVector2D>> Uvs;
};

inline std::vector<uint8> ReadAll(const std::filesystem::path& File)
{
    std::ifstream In(File, std::ios::binary);
    if (!In)
        throw std::runtime_error("cannot read " + File.string());
    return std::vector<uint8>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

template <typename T> T ReadLE(const uint8* Bytes)
{
    T Value;
    std::memcpy(&Value, Bytes, sizeof(T));
    return Value;
}

// Screen ID -> mesh, from the two binary files of a data-set folder (18- and 14-byte little-endian records).
inline std::map<int32, FScreenMesh> ReadMeshFiles(const std::filesystem::path& Dir)
{
    std::map<int32, FScreenMesh> Screens;
    auto Grow = [](auto& Vector, size_t Index)
    {
        if (Vector.size() <= Index)
            Vector.resize(Index + 1);
    };
    const std::vector<uint8> Mesh = ReadAll(Dir / "3D_data.bin");
    for (size_t At = 0; At + 18 <= Mesh.size(); At += 18)
    {
        const int32 Screen = static_cast<int8>(Mesh[At]);
        const uint8 Type = Mesh[At + 1];
        const int32 Id = ReadLE<int32>(&Mesh[At + 2]);
        const float F0 = ReadLE<float>(&Mesh[At + 6]), F1 = ReadLE<float>(&Mesh[At + 10]),
                    F2 = ReadLE<float>(&Mesh[At + 14]);
        FScreenMesh& S = Screens[Screen];
        if (Type == 0)
        {
            Grow(S.Positions, size_t(Id));
            S.Positions[size_t(Id)] = FVector(F0, F1, F2);
        }
        else if (Type == 1)
            S.Faces.push_back({int32(F0), int32(F1), int32(F2)});
    }
    const std::vector<uint8> Uv = ReadAll(Dir / "uv_data.bin");
    for (size_t At = 0; At + 14 <= Uv.size(); At += 14)
    {
        const int32 Screen = static_cast<int8>(Uv[At]);
        const int32 Set = static_cast<int8>(Uv[At + 1]);
        const int32 Id = ReadLE<int32>(&Uv[At + 2]);
        std::vector<FVector2D>& List = Screens[Screen].Uvs[Set];
        Grow(List, size_t(Id));
        List[size_t(Id)] = FVector2D(ReadLE<float>(&Uv[At + 6]), 1.0 - ReadLE<float>(&Uv[At + 10]));
    }
    return Screens;
}

// ---- Engine frame ----

// Rows of the rotation matrix of FRotator(Pitch, Yaw, Roll): world = local x M.
struct FAxes
{
    FVector Forward, Right, Up;

    FVector ToWorld(const FVector& L) const { return Forward * L.X + Right * L.Y + Up * L.Z; }
};

inline FAxes AxesOf(double Pitch, double Yaw, double Roll)
{
    const double P = Pitch * std::numbers::pi / 180.0, Y = Yaw * std::numbers::pi / 180.0,
                 R = Roll * std::numbers::pi / 180.0;
    const double SP = std::sin(P), CP = std::cos(P), SY = std::sin(Y), CY = std::cos(Y), SR = std::sin(R),
                 CR = std::cos(R);
    FAxes A;
    A.Forward = FVector(CP * CY, CP * SY, SP);
    A.Right = FVector(SR * SP * CY - CR * SY, SR * SP * SY + CR * CY, -SR * CP);
    A.Up = FVector(-(CR * SP * CY + SR * SY), CY * SR - CR * SP * SY, CR * CP);
    return A;
}

inline FAxes AxesOf(const cli::FVec3& Rotation)
{
    return AxesOf(Rotation[0], Rotation[1], Rotation[2]);
}

// ---- The scene: sky grid and boxes ----

// What a direction sees, as an identity comparable across pictures: a sky cell, or a box (and its face when
// the box is lit, since faces are shaded differently).
struct FSurface
{
    // -1: nothing (no screen there).
    int32 Id = -1;
    FLinearColor Color = FLinearColor(0, 0, 0, 1);

    static constexpr int32 FirstBoxId = 1000;
    bool IsBox() const { return Id >= FirstBoxId; }
};

inline FSurface SkySurface(const FVector& D)
{
    const double Yaw = std::atan2(D.Y, D.X) * 180.0 / std::numbers::pi;
    const double Pitch = std::asin(std::clamp(D.Z, -1.0, 1.0)) * 180.0 / std::numbers::pi;
    const int32 I = std::clamp(int32(std::floor((Yaw + 180.0) / 30.0)), 0, 11);
    const int32 J = std::clamp(int32(std::floor((Pitch + 90.0) / 30.0)), 0, 5);
    FSurface S;
    S.Id = I + 12 * J;
    S.Color = FLinearColor((I + 0.5f) / 12.0f, (J + 0.5f) / 6.0f, (I + J) % 2 ? 0.75f : 0.25f, 1.0f);
    return S;
}

struct FBoxShape
{
    FVector Centre;
    FAxes Axes;
    FVector Extent;
    FLinearColor Base;
    FLinearColor Emissive;
    bool bLit = false;
};

// The boxes a game view draws: every actor of the level not hidden in game (levels here use no instances).
inline std::vector<FBoxShape> BoxesOf(const cli::FLevelDescription& Level)
{
    std::vector<FBoxShape> Boxes;
    for (const cli::FLevelActor& A : Level.Actors)
    {
        if (A.bHidden)
            continue;
        FBoxShape B;
        B.Centre = FVector(A.Transform.Location[0], A.Transform.Location[1], A.Transform.Location[2]);
        B.Axes = AxesOf(A.Transform.Rotation);
        B.Extent = FVector(A.Extent[0], A.Extent[1], A.Extent[2]);
        B.Base = FLinearColor(float(A.Color[0]), float(A.Color[1]), float(A.Color[2]), 1.0f);
        B.Emissive = FLinearColor(float(A.Emissive[0]), float(A.Emissive[1]), float(A.Emissive[2]), 1.0f);
        B.bLit = A.Color[0] > 0 || A.Color[1] > 0 || A.Color[2] > 0;
        Boxes.push_back(B);
    }
    return Boxes;
}

// The stand-in's documented shading of a lit face: base * (ambient + max(0, N . L)) + emissive.
inline FLinearColor ShadeFace(const FBoxShape& B, const FVector& Normal)
{
    const FVector L = FVector(-0.3, 0.5, 0.8).GetSafeNormal();
    const float Light = 0.25f + float(std::max(0.0, FVector::DotProduct(Normal, L)));
    return FLinearColor(B.Base.R * Light + B.Emissive.R, B.Base.G * Light + B.Emissive.G,
                        B.Base.B * Light + B.Emissive.B, 1.0f);
}

// The surface seen from Origin along the unit direction D: the nearest box in front, else the sky.
inline FSurface Trace(const std::vector<FBoxShape>& Boxes, const FVector& Origin, const FVector& D)
{
    double Best = 1e300;
    int32 BestBox = -1, BestFace = -1;
    for (size_t K = 0; K < Boxes.size(); ++K)
    {
        const FBoxShape& B = Boxes[K];
        const FVector O = Origin - B.Centre;
        const double LO[3] = {FVector::DotProduct(O, B.Axes.Forward), FVector::DotProduct(O, B.Axes.Right),
                              FVector::DotProduct(O, B.Axes.Up)};
        const double LD[3] = {FVector::DotProduct(D, B.Axes.Forward), FVector::DotProduct(D, B.Axes.Right),
                              FVector::DotProduct(D, B.Axes.Up)};
        const double E[3] = {B.Extent.X, B.Extent.Y, B.Extent.Z};
        double Near = -1e300, Far = 1e300;
        int32 Face = -1;
        bool bMiss = false;
        for (int32 Axis = 0; Axis < 3 && !bMiss; ++Axis)
        {
            if (std::abs(LD[Axis]) < 1e-12)
            {
                bMiss = std::abs(LO[Axis]) > E[Axis];
                continue;
            }
            const double T1 = (-E[Axis] - LO[Axis]) / LD[Axis], T2 = (E[Axis] - LO[Axis]) / LD[Axis];
            if (std::min(T1, T2) > Near)
            {
                Near = std::min(T1, T2);
                // Entering through the -side when moving along +axis.
                Face = 2 * Axis + (LD[Axis] < 0 ? 1 : 0);
            }
            Far = std::min(Far, std::max(T1, T2));
        }
        if (!bMiss && Near <= Far && Near > 0 && Near < Best)
        {
            Best = Near;
            BestBox = int32(K);
            BestFace = Face;
        }
    }
    if (BestBox < 0)
        return SkySurface(D);
    const FBoxShape& B = Boxes[size_t(BestBox)];
    FSurface S;
    S.Id = FSurface::FirstBoxId + 8 * BestBox + (B.bLit ? BestFace : 0);
    if (B.bLit)
    {
        const FVector Axis = BestFace / 2 == 0   ? B.Axes.Forward
                             : BestFace / 2 == 1 ? B.Axes.Right
                                                 : B.Axes.Up;
        S.Color = ShadeFace(B, BestFace % 2 ? Axis : -Axis);
    }
    else
        S.Color = B.Emissive;
    return S;
}

// Every colour the scene can show at a pixel away from borders, by identity.
inline std::vector<FSurface> Palette(const std::vector<FBoxShape>& Boxes)
{
    std::vector<FSurface> All;
    for (int32 J = 0; J < 6; ++J)
        for (int32 I = 0; I < 12; ++I)
        {
            const double Yaw = (I * 30.0 - 165.0) * std::numbers::pi / 180.0,
                         Pitch = (J * 30.0 - 75.0) * std::numbers::pi / 180.0;
            All.push_back(SkySurface(
                FVector(std::cos(Pitch) * std::cos(Yaw), std::cos(Pitch) * std::sin(Yaw), std::sin(Pitch))));
        }
    for (size_t K = 0; K < Boxes.size(); ++K)
    {
        const FBoxShape& B = Boxes[K];
        for (int32 Face = 0; Face < (B.bLit ? 6 : 1); ++Face)
        {
            const FVector Axis = Face / 2 == 0 ? B.Axes.Forward : Face / 2 == 1 ? B.Axes.Right : B.Axes.Up;
            FSurface S;
            S.Id = FSurface::FirstBoxId + 8 * int32(K) + Face;
            S.Color = B.bLit ? ShadeFace(B, Face % 2 ? Axis : -Axis) : B.Emissive;
            All.push_back(S);
        }
    }
    return All;
}

inline float MaxChannelDifference(const FLinearColor& A, const FLinearColor& B)
{
    return std::max({std::abs(A.R - B.R), std::abs(A.G - B.G), std::abs(A.B - B.B)});
}

// The palette entry a rendered colour shows; -1 when it is a blend of several (no entry within Tolerance)
// or could be either of two.
inline int32 Identify(const std::vector<FSurface>& Entries, const FLinearColor& C, float Tolerance)
{
    int32 Found = -1;
    for (const FSurface& S : Entries)
        if (MaxChannelDifference(S.Color, C) <= Tolerance)
        {
            if (Found >= 0 && Found != S.Id)
                return -1;
            Found = S.Id;
        }
    return Found;
}

// ---- Flatten and advanced outputs ----

// A screen's capture view in the data set's room frame: at the eye, rotated by FRotator(Ang[0], -Ang[1],
// Ang[2]), horizontal field of view, aspect of its capture resolution, crop window of its SourceUV.
struct FCaptureView
{
    FAxes Axes;
    double TanHalfFov = 1.0;
    double Aspect = 1.0;
    double CropX = 0, CropY = 0, CropW = 1, CropH = 1;

    // The capture texture coordinate of SourceUV S.
    FVector2D ToTexture(const FVector2D& S) const
    {
        return FVector2D(CropX + S.X * CropW, CropY + S.Y * CropH);
    }

    // Room-frame direction of what the capture shows at texture coordinate T.
    FVector Direction(const FVector2D& T) const
    {
        const double NdcX = 2.0 * T.X - 1.0, NdcY = 1.0 - 2.0 * T.Y;
        return (Axes.Forward + Axes.Right * (NdcX * TanHalfFov) + Axes.Up * (NdcY * TanHalfFov / Aspect))
            .GetSafeNormal();
    }

    // Room-frame direction of what the capture shows at SourceUV S.
    FVector Unproject(const FVector2D& S) const { return Direction(ToTexture(S)); }
};

struct FLayoutScreen
{
    const FScreenMesh* Mesh = nullptr;
    // The UV set giving the screen's place in the output layout (0 flatten, 10 advanced).
    int32 LayoutSet = 0;
    // The UV set of its capture coordinates.
    int32 SourceSet = 38;
    FCaptureView Capture;
    // Size of the capture target in texels.
    int32 CaptureWidth = 1, CaptureHeight = 1;
};

struct FLayoutView
{
    std::vector<FLayoutScreen> Screens; // in drawing order: later ones cover earlier ones
    // The output's window into the layout.
    double CropX = 0, CropY = 0, CropW = 1, CropH = 1;
    int32 Width = 0, Height = 0;
    // The data set's eye point, and the camera component's world pose.
    FVector Eye;
    FVector CameraLocation;
    FAxes CameraAxes;
};

// What one output pixel must show, two ways. Exact: the capture shows, at the barycentric interpolation of
// the triangle's SourceUV, the direction its view gives there. Point: the direction from the eye to the
// interpolated 3D screen point. They agree wherever the capture maps the triangle affinely (flat screens
// facing their capture); on a curved screen's chords the linear SourceUV bends the direction by a little.
struct FExpectedPixel
{
    FSurface Exact;
    FSurface Point;
    // The screen (index into the view's screens) and the capture texture coordinate the pixel samples.
    int32 Screen = -1;
    FVector2D Texture = FVector2D(0, 0);
};

// A picture's prediction with a one-pixel margin all round, so that every pixel has eight neighbours.
struct FLayoutPrediction
{
    int32 Width = 0, Height = 0;
    std::vector<FExpectedPixel> Pixels;

    // X in [-1, Width], Y in [-1, Height].
    const FExpectedPixel& At(int32 X, int32 Y) const { return Pixels[size_t(Y + 1) * (Width + 2) + (X + 1)]; }
};

inline FLayoutPrediction PredictLayout(const FLayoutView& View, const std::vector<FBoxShape>& Boxes)
{
    FLayoutPrediction Out;
    Out.Width = View.Width;
    Out.Height = View.Height;
    Out.Pixels.resize(size_t(View.Width + 2) * size_t(View.Height + 2));
    for (const FLayoutScreen& Screen : View.Screens)
    {
        const std::vector<FVector2D>& Uv = Screen.Mesh->Uvs.at(Screen.LayoutSet);
        const std::vector<FVector2D>& Source = Screen.Mesh->Uvs.at(Screen.SourceSet);
        for (const std::array<int32, 3>& F : Screen.Mesh->Faces)
        {
            const FVector2D A = Uv[size_t(F[0])], B = Uv[size_t(F[1])], C = Uv[size_t(F[2])];
            // Output pixel x has its centre at layout CropX + (x + 0.5) / Width * CropW.
            auto ToPixelX = [&](double U) { return (U - View.CropX) / View.CropW * View.Width - 0.5; };
            auto ToPixelY = [&](double V) { return (V - View.CropY) / View.CropH * View.Height - 0.5; };
            const int32 X0 = std::max(-1, int32(std::floor(ToPixelX(std::min({A.X, B.X, C.X})))));
            const int32 X1 = std::min(View.Width, int32(std::ceil(ToPixelX(std::max({A.X, B.X, C.X})))));
            const int32 Y0 = std::max(-1, int32(std::floor(ToPixelY(std::min({A.Y, B.Y, C.Y})))));
            const int32 Y1 = std::min(View.Height, int32(std::ceil(ToPixelY(std::max({A.Y, B.Y, C.Y})))));
            const double Area = (B.X - A.X) * (C.Y - A.Y) - (C.X - A.X) * (B.Y - A.Y);
            if (std::abs(Area) < 1e-14)
                continue;
            for (int32 Y = Y0; Y <= Y1; ++Y)
                for (int32 X = X0; X <= X1; ++X)
                {
                    const FVector2D Q(View.CropX + (X + 0.5) / View.Width * View.CropW,
                                      View.CropY + (Y + 0.5) / View.Height * View.CropH);
                    const double WB = ((Q.X - A.X) * (C.Y - A.Y) - (C.X - A.X) * (Q.Y - A.Y)) / Area;
                    const double WC = ((B.X - A.X) * (Q.Y - A.Y) - (Q.X - A.X) * (B.Y - A.Y)) / Area;
                    const double WA = 1.0 - WB - WC;
                    if (WA < -1e-9 || WB < -1e-9 || WC < -1e-9)
                        continue;
                    const FVector P = Screen.Mesh->Positions[size_t(F[0])] * WA +
                                      Screen.Mesh->Positions[size_t(F[1])] * WB +
                                      Screen.Mesh->Positions[size_t(F[2])] * WC;
                    const FVector2D S =
                        Source[size_t(F[0])] * WA + Source[size_t(F[1])] * WB + Source[size_t(F[2])] * WC;
                    FExpectedPixel& E = Out.Pixels[size_t(Y + 1) * (View.Width + 2) + (X + 1)];
                    E.Point = Trace(Boxes, View.CameraLocation,
                                    View.CameraAxes.ToWorld((P - View.Eye).GetSafeNormal()));
                    E.Exact = Trace(Boxes, View.CameraLocation,
                                    View.CameraAxes.ToWorld(Screen.Capture.Unproject(S)));
                    E.Screen = int32(&Screen - View.Screens.data());
                    E.Texture = Screen.Capture.ToTexture(S);
                }
        }
    }
    return Out;
}

// ---- Perspective outputs ----

struct FPerspectiveScreen
{
    const FScreenMesh* Mesh = nullptr;
    int32 SourceSet = 38;
    FCaptureView Capture;
    // Texels of the capture picture.
    int32 CaptureWidth = 1, CaptureHeight = 1;
};

struct FPerspectiveView
{
    std::vector<FPerspectiveScreen> Screens; // in drawing order
    // The simulated viewer in the room frame: position, axes of FRotator(VerticalAngle, HorizontalAngle, 0),
    // horizontal field of view over the picture's aspect.
    FVector Position;
    FAxes Axes;
    double TanHalfFov = 1.0;
    int32 Width = 0, Height = 0;
    FVector CameraLocation;
    FAxes CameraAxes;
};

// The viewer's ray through a point of the picture (pixel centres at +0.5): the last screen in drawing order
// that it hits, and the SourceUV at the nearest of that screen's triangles it hits; -1 when it hits none.
inline int32 CastPerspectiveRay(const FPerspectiveView& View, double PX, double PY, FVector2D& OutSource)
{
    const double NdcX = 2.0 * PX / View.Width - 1.0, NdcY = 1.0 - 2.0 * PY / View.Height;
    const FVector D = (View.Axes.Forward + View.Axes.Right * (NdcX * View.TanHalfFov) +
                       View.Axes.Up * (NdcY * View.TanHalfFov * View.Height / View.Width))
                          .GetSafeNormal();
    int32 Found = -1;
    for (size_t I = 0; I < View.Screens.size(); ++I)
    {
        const FScreenMesh& Mesh = *View.Screens[I].Mesh;
        const std::vector<FVector2D>& Source = Mesh.Uvs.at(View.Screens[I].SourceSet);
        double Nearest = 1e300;
        for (const std::array<int32, 3>& F : Mesh.Faces)
        {
            // Moller-Trumbore.
            const FVector& P0 = Mesh.Positions[size_t(F[0])];
            const FVector E1 = Mesh.Positions[size_t(F[1])] - P0, E2 = Mesh.Positions[size_t(F[2])] - P0;
            const FVector H = FVector::CrossProduct(D, E2);
            const double Det = FVector::DotProduct(E1, H);
            if (std::abs(Det) < 1e-12)
                continue;
            const FVector O = View.Position - P0;
            const double U = FVector::DotProduct(O, H) / Det;
            if (U < 0.0 || U > 1.0)
                continue;
            const FVector Q = FVector::CrossProduct(O, E1);
            const double V = FVector::DotProduct(D, Q) / Det;
            if (V < 0.0 || U + V > 1.0)
                continue;
            const double T = FVector::DotProduct(E2, Q) / Det;
            if (T <= 0.0 || T >= Nearest)
                continue;
            Nearest = T;
            Found = int32(I);
            OutSource =
                Source[size_t(F[0])] * (1.0 - U - V) + Source[size_t(F[1])] * U + Source[size_t(F[2])] * V;
        }
    }
    return Found;
}

// One unit in the last place of V in half precision: the mapping texture holds capture coordinates as half
// floats, which a driver may round either way.
inline double HalfUlp(double V)
{
    const double A = std::max(std::abs(V), 6.103515625e-05);
    return std::ldexp(1.0, int32(std::floor(std::log2(A))) - 10);
}

// What a bilinear sample of the capture at SourceUV S shows: the surface its texels show, each rendered at
// its centre; bUniform is false when they do not all show the same one (a border passes between them). The
// texels are those of every sampling point the coordinate's half-precision storage may have moved it to.
inline FSurface SampleCapture(const FPerspectiveScreen& Screen, const FVector2D& S,
                              const std::vector<FBoxShape>& Boxes, const FVector& CameraLocation,
                              const FAxes& CameraAxes, bool& bUniform)
{
    const FVector2D T = Screen.Capture.ToTexture(S);
    const double EU = HalfUlp(T.X), EV = HalfUlp(T.Y);
    const int32 X0 = int32(std::floor((T.X - EU) * Screen.CaptureWidth - 0.5));
    const int32 X1 = int32(std::floor((T.X + EU) * Screen.CaptureWidth - 0.5)) + 1;
    const int32 Y0 = int32(std::floor((T.Y - EV) * Screen.CaptureHeight - 0.5));
    const int32 Y1 = int32(std::floor((T.Y + EV) * Screen.CaptureHeight - 0.5)) + 1;
    FSurface First;
    bUniform = true;
    for (int32 TY = Y0; TY <= Y1; ++TY)
        for (int32 TX = X0; TX <= X1; ++TX)
        {
            // The clamping sampler's texels.
            const int32 X = std::clamp(TX, 0, Screen.CaptureWidth - 1);
            const int32 Y = std::clamp(TY, 0, Screen.CaptureHeight - 1);
            // The texel shows what its centre sees. The renderer's picture is exact only away from borders
            // (its own CPU reference leaves a pixel around them undecided; on the CPU driver a border lands
            // up to a quarter texel from where double precision puts it), so a texel with a border within
            // half a texel of its centre may show either side.
            for (int32 K = 0; K < 9; ++K)
            {
                const double DX = (K % 3 - 1) * 0.5, DY = (K / 3 - 1) * 0.5;
                const FVector2D At((X + 0.5 + DX) / Screen.CaptureWidth,
                                   (Y + 0.5 + DY) / Screen.CaptureHeight);
                const FSurface Seen =
                    Trace(Boxes, CameraLocation, CameraAxes.ToWorld(Screen.Capture.Direction(At)));
                if (TX == X0 && TY == Y0 && K == 0)
                    First = Seen;
                else if (Seen.Id != First.Id)
                    bUniform = false;
            }
        }
    return First;
}

// Whether every pixel within Radius pixels (a square) carries the pixel's identity: no cell border,
// silhouette, face edge or screen outline passes that close. Id must answer beyond the picture's sides.
template <typename IdOf> bool IsInterior(int32 X, int32 Y, IdOf&& Id, int32 Radius = 1)
{
    const int32 Centre = Id(X, Y);
    for (int32 DY = -Radius; DY <= Radius; ++DY)
        for (int32 DX = -Radius; DX <= Radius; ++DX)
            if (Id(X + DX, Y + DY) != Centre)
                return false;
    return true;
}

} // namespace talmero::e2e
