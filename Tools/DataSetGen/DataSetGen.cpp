/*
 * Builds a synthetic screen data set from GenOptions and writes it as an INI text and two binary
 * record streams. Generate validates the options, lays out each screen as a grid sheet (box walls,
 * floor, cylinder segments, ceiling), fits a capture camera at the eye to each sheet, and derives
 * three UV sets per vertex: the capture projection, a cross-shaped layout and a side-by-side
 * layout. It then adds triangles, outline edges, outputs and menu groups, and calls BuildIni and
 * BuildBinaries, which read Screens, Outputs and Groups, so those must be complete first. Every
 * number that reaches the INI goes through Quantize, so values computed from it match the text
 * exactly. WriteDataSetFolder writes the three resulting files.
 */
#include "DataSetGen.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace talmero::gen
{
namespace
{

constexpr double kDegToRad = std::numbers::pi / 180.0;

Vec3 operator+(const Vec3& A, const Vec3& B)
{
    return {A.X + B.X, A.Y + B.Y, A.Z + B.Z};
}
Vec3 operator-(const Vec3& A, const Vec3& B)
{
    return {A.X - B.X, A.Y - B.Y, A.Z - B.Z};
}
Vec3 operator*(const Vec3& A, double S)
{
    return {A.X * S, A.Y * S, A.Z * S};
}
double Dot(const Vec3& A, const Vec3& B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}

// Exact values at multiples of 90 degrees keep axis-aligned views free of 1e-17 noise.
void SinCosDeg(double Deg, double& S, double& C)
{
    const double Quarter = Deg / 90.0;
    // Only whole multiples of 90 take the table; the 1e9 bound keeps the cast to long long far
    // inside its range, and every other angle goes to std::sin and std::cos.
    if (Quarter == std::floor(Quarter) && std::abs(Quarter) < 1e9)
    {
        // C++ % keeps the sign of the dividend, so -90 degrees gives Quarter -1, Q = -1, and (Q +
        // 4) % 4 = 3, which selects sin -1, cos 0.
        const long long Q = static_cast<long long>(Quarter) % 4;
        const int Idx = static_cast<int>((Q + 4) % 4);
        static constexpr double Sines[4] = {0.0, 1.0, 0.0, -1.0};
        static constexpr double Cosines[4] = {1.0, 0.0, -1.0, 0.0};
        S = Sines[Idx];
        C = Cosines[Idx];
        return;
    }
    S = std::sin(Deg * kDegToRad);
    C = std::cos(Deg * kDegToRad);
}

// The INI carries numbers as fixed-point text with up to six decimals; everything the generator derives
// from such a number uses the value the text denotes, so readers of the files see consistent data.
std::string FormatNumber(double V)
{
    // Fixed-format to_chars would turn inf or nan into text that is not a number the INI can
    // carry, so these are rejected first.
    if (!std::isfinite(V))
    {
        throw std::invalid_argument("non-finite number in data set");
    }
    char Buf[64];
    // Six fixed decimals in a 64-byte buffer; only very large magnitudes, whose integer digits
    // alone fill the buffer, make to_chars fail.
    auto [End, Ec] = std::to_chars(Buf, Buf + sizeof(Buf), V, std::chars_format::fixed, 6);
    if (Ec != std::errc())
    {
        throw std::invalid_argument("number out of range for data set");
    }
    std::string S(Buf, End);
    // Drops trailing zeros but keeps one digit after the point: "1.500000" becomes "1.5" and
    // "2.000000" becomes "2.0".
    while (S.size() > 1 && S.back() == '0' && S[S.size() - 2] != '.')
    {
        S.pop_back();
    }
    // Tiny negatives such as -0.0000004 format as "-0.000000" and trim to "-0.0"; they are written
    // as "0.0" instead.
    if (S == "-0.0")
    {
        S = "0.0";
    }
    return S;
}

double Quantize(double V)
{
    // The result is exactly the double that the written text parses back to. For example,
    // 0.1234567 becomes "0.123457" and then 0.123457. Non-finite input throws through
    // FormatNumber.
    const std::string S = FormatNumber(V);
    double Out = 0.0;
    std::from_chars(S.data(), S.data() + S.size(), Out);
    return Out;
}

double NormalizeDeg(double Deg)
{
    // fmod keeps the sign of Deg, and the two branches fold the result into (-180, 180]: 270
    // becomes -90, -180 becomes 180, and 540 stays 180.
    double D = std::fmod(Deg, 360.0);
    if (D <= -180.0)
    {
        D += 360.0;
    }
    else if (D > 180.0)
    {
        D -= 360.0;
    }
    // fmod(-360, 360) yields -0.0, which compares equal to 0.0, so a positive zero is returned.
    return D == 0.0 ? 0.0 : D; // no negative zero
}

bool EqualsIgnoreCase(const std::string& A, const std::string& B)
{
    // Case folding covers only ASCII A to Z; all other bytes must match exactly.
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(),
                      [](char L, char R)
                      {
                          auto Lower = [](char C)
                          { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; };
                          return Lower(L) == Lower(R);
                      });
}

void PutU8(std::vector<std::uint8_t>& Out, std::uint8_t V)
{
    Out.push_back(V);
}

// Writes the least significant byte first, so the stream is little-endian whatever the host byte
// order.
void PutU32(std::vector<std::uint8_t>& Out, std::uint32_t V)
{
    for (int I = 0; I < 4; ++I)
    {
        Out.push_back(static_cast<std::uint8_t>(V >> (8 * I)));
    }
}

void PutF32(std::vector<std::uint8_t>& Out, float V)
{
    // Stores the float's raw bit pattern through the little-endian writer.
    PutU32(Out, std::bit_cast<std::uint32_t>(V));
}

// A screen before projection: a grid of (n+1)^2 vertices with layout coordinates in cm (x right, y down
// as seen from the eye).
struct Sheet
{
    ScreenKind Kind;
    std::string Name;
    std::vector<Vec3> Points;
    // Layout position of each vertex within the sheet, in cm, from its top-left corner; it is
    // parallel to Points.
    std::vector<Vec2> Local;
    // Physical extent in cm along the sheet's two layout axes (for a cylinder segment, the arc
    // length and the height).
    double Width = 0.0;
    double Height = 0.0;
    // View direction of the sheet; FitCapture stores its yaw negated.
    Rotator EngineView;
};

// Places vertex (I, J) at Origin + AxisA*W*I/N + AxisB*H*J/N. Row J = 0 lies along AxisA from
// Origin, so the walls, which pass Down as AxisB, start at their top edge.
Sheet PlanarSheet(ScreenKind Kind, std::string Name, Vec3 Origin, Vec3 AxisA, Vec3 AxisB, double W, double H,
                  int N, Rotator View)
{
    Sheet S{Kind, std::move(Name), {}, {}, W, H, View};
    for (int J = 0; J <= N; ++J)
    {
        for (int I = 0; I <= N; ++I)
        {
            const double A = W * I / N;
            const double B = H * J / N;
            S.Points.push_back(Origin + AxisA * A + AxisB * B);
            S.Local.push_back({A, B});
        }
    }
    return S;
}

Sheet CylinderSheet(const GenOptions& O, int Segment, int N)
{
    // The segments are centred on CylinderYawDeg. With 3 segments of 60 degrees at yaw 0, TotalArc
    // is 180, segment 0 starts at -90 and segment 2 starts at 30.
    const double TotalArc = O.CylinderArcDeg * O.CylinderSegments;
    const double Yaw0 = O.CylinderYawDeg - TotalArc / 2.0 + O.CylinderArcDeg * Segment;
    // Arc length in cm; for example, radius 300 and a 60-degree arc give about 314.16.
    const double ArcLen = O.CylinderRadius * O.CylinderArcDeg * kDegToRad;
    const double Top = O.CylinderBaseZ + O.CylinderHeight;
    Sheet S{ScreenKind::Cylinder,
            "Curved " + std::to_string(Segment + 1),
            {},
            {},
            ArcLen,
            O.CylinderHeight,
            {0.0, NormalizeDeg(Yaw0 + O.CylinderArcDeg / 2.0), 0.0}};
    for (int J = 0; J <= N; ++J)
    {
        for (int I = 0; I <= N; ++I)
        {
            double Sn = 0.0, Cs = 0.0;
            SinCosDeg(Yaw0 + O.CylinderArcDeg * I / N, Sn, Cs);
            // Z falls as J grows, so row 0 is the top edge, as on the planar walls.
            const double Z = Top - O.CylinderHeight * J / N;
            S.Points.push_back({O.Eye.X + O.CylinderRadius * Cs, O.Eye.Y + O.CylinderRadius * Sn, Z});
            S.Local.push_back({ArcLen * I / N, O.CylinderHeight * J / N});
        }
    }
    return S;
}

void Validate(const GenOptions& O)
{
    // Every rejection throws std::invalid_argument with a common prefix, so Generate produces
    // nothing for bad options.
    auto Fail = [](const std::string& Why) { throw std::invalid_argument("talmero-gen: " + Why); };
    if (O.Density < 1 || O.Density > 1024)
    {
        Fail("density must be in 1..1024");
    }
    // BuildBinaries stores the set number as an int8, and it must not collide with the two fixed
    // sets written beside it.
    if (O.SourceUvSet < -128 || O.SourceUvSet > 127 || O.SourceUvSet == kTargetUvSet ||
        O.SourceUvSet == kAdvancedUvSet)
    {
        Fail("source UV set must be a signed byte other than 0 and 10");
    }
    if (O.Box && !(O.RoomDepth > 0.0 && O.RoomWidth > 0.0 && O.RoomHeight > 0.0))
    {
        Fail("room dimensions must be positive");
    }
    if (O.Ceiling && !O.Box)
    {
        Fail("the ceiling belongs to the box room");
    }
    if (O.CylinderSegments < 0)
    {
        Fail("cylinder segment count must not be negative");
    }
    // The 1e-9 slack lets, for example, 6 segments of 60 degrees pass even if their product rounds
    // slightly above 360.
    if (O.CylinderSegments > 0 &&
        !(O.CylinderRadius > 0.0 && O.CylinderHeight > 0.0 && O.CylinderArcDeg > 0.0 &&
          O.CylinderArcDeg * O.CylinderSegments <= 360.0 + 1e-9))
    {
        Fail("cylinder needs positive radius, height and arc, and at most 360 degrees in all");
    }
    // The box adds five sheets and the ceiling one. The upper bound of 127 matches the int8 screen
    // IDs that BuildBinaries writes.
    const int Count = (O.Box ? 5 : 0) + (O.Ceiling ? 1 : 0) + O.CylinderSegments;
    if (Count < 1 || Count > 127)
    {
        Fail("a data set needs 1..127 screens");
    }
    // A gap of zero is allowed, so layouts may place screens edge to edge.
    if (O.CaptureHeight < 1 || O.AdvancedWidth < 1 || !(O.OutputPixelsPerCm > 0.0) || O.LayoutGapCm < 0.0)
    {
        Fail("capture height, advanced width and output density must be positive");
    }
    if (!(O.CropWiden.X >= 1.0 && O.CropWiden.Y >= 1.0))
    {
        Fail("crop widening factors must be at least 1");
    }
    // -1 selects the default (the floor with a box, otherwise screen 1). 0 matches no screen,
    // because IDs start at 1, so no capture is cropped.
    if (O.CroppedScreen < -1 || O.CroppedScreen > Count)
    {
        Fail("cropped screen must be -1, 0 or a screen ID");
    }
    // CamFov is only checked, quantized and written to the INI; the per-screen fields of view come
    // from FitCapture.
    if (!(O.CamFov > 0.0 && O.CamFov <= 180.0))
    {
        Fail("CamFov must be in (0, 180]");
    }
}

// Fits a capture at the eye, looking along the sheet's view, so that every vertex is in the picture.
// The cropped screen's capture is widened and its crop window set around the screen's image.
CaptureView FitCapture(const Sheet& S, const Vec3& Eye, int CaptureHeight, bool Cropped, Vec2 Widen)
{
    CaptureView V;
    // The axes below are taken only after the stored angles are quantized, so the fit works from
    // the same angles the INI carries.
    V.StoredAngles = {Quantize(S.EngineView.Pitch), Quantize(NormalizeDeg(-S.EngineView.Yaw)),
                      Quantize(S.EngineView.Roll)};
    const RotationAxes Ax = AxesOf(V.EngineRotation());
    double Tx = 0.0, Ty = 0.0;
    for (const Vec3& P : S.Points)
    {
        const Vec3 D = P - Eye;
        const double Z = Dot(D, Ax.Forward);
        // The negated test also rejects NaN, and it guarantees that the later ProjectToCapture
        // calls for these points return a value.
        if (!(Z > 1e-3))
        {
            throw std::invalid_argument("talmero-gen: screen '" + S.Name + "' is not in front of the eye");
        }
        // Tx and Ty end as the largest tangent of any vertex's angle off the view axis,
        // horizontally and vertically.
        Tx = std::max(Tx, std::abs(Dot(D, Ax.Right)) / Z);
        Ty = std::max(Ty, std::abs(Dot(D, Ax.Up)) / Z);
    }
    if (!(Tx > 0.0 && Ty > 0.0))
    {
        throw std::invalid_argument("talmero-gen: screen '" + S.Name +
                                    "' has no extent as seen from the eye");
    }
    if (Cropped)
    {
        Tx *= Widen.X;
        Ty *= Widen.Y;
    }
    V.ResY = CaptureHeight;
    // The aspect ratio follows the tangents: height 1080 with Tx 1.0 and Ty 0.5 gives ResX 2160.
    V.ResX = std::max(1, static_cast<int>(std::lround(CaptureHeight * Tx / Ty)));
    // FovDeg is horizontal, and ProjectToCapture scales vertical NDC by ResX/ResY. The half-angle
    // tangent must therefore cover both Tx and Ty*ResX/ResY; rounding ResX can make the vertical
    // term the larger one. In the example above, both equal 1, so FovDeg is 90.
    const double TanHalf = std::max(Tx, Ty * V.ResX / V.ResY);
    V.FovDeg = Quantize(2.0 * std::atan(TanHalf) / kDegToRad);
    // tan(90 degrees) is unbounded, so a field of view of 180 or more cannot be projected.
    if (!(V.FovDeg < 180.0))
    {
        throw std::invalid_argument("talmero-gen: screen '" + S.Name +
                                    "' needs a field of view of 180 degrees");
    }
    V.Crop = {0.0, 0.0, 1.0, 1.0};
    if (Cropped)
    {
        double MinU = 1.0, MinV = 1.0, MaxU = 0.0, MaxV = 0.0;
        for (const Vec3& P : S.Points)
        {
            // Every vertex passed the Z > 1e-3 check above, so a projection is always present.
            const Vec2 T = *ProjectToCapture(V, Eye, P);
            MinU = std::min(MinU, T.X);
            MinV = std::min(MinV, T.Y);
            MaxU = std::max(MaxU, T.X);
            MaxV = std::max(MaxV, T.Y);
        }
        // Outward to 1e-4 so the window always contains the image after the text round trip.
        const double X0 = std::clamp(std::floor(MinU * 1e4) / 1e4, 0.0, 1.0);
        const double Y0 = std::clamp(std::floor(MinV * 1e4) / 1e4, 0.0, 1.0);
        const double X1 = std::clamp(std::ceil(MaxU * 1e4) / 1e4, 0.0, 1.0);
        const double Y1 = std::clamp(std::ceil(MaxV * 1e4) / 1e4, 0.0, 1.0);
        // The crop stores start, width and height, not the far corner.
        V.Crop = {Quantize(X0), Quantize(Y0), Quantize(X1 - X0), Quantize(Y1 - Y0)};
    }
    return V;
}

// Values that must lie in [0, 1] by construction; rounding may push them out by a hair.
double ClampUnit(double V, const char* What)
{
    // Values more than 1e-6 outside [0,1] mean the geometry or layout maths is inconsistent, so
    // they raise logic_error instead of being clamped silently.
    if (V < -1e-6 || V > 1.0 + 1e-6)
    {
        throw std::logic_error(std::string("talmero-gen: ") + What + " outside [0,1]");
    }
    return std::clamp(V, 0.0, 1.0);
}

// IDs are 1-based indices into Screens. The box starts inverted at (1,1)-(0,0), so an empty Ids
// list yields (1, 1, -1, -1).
Rect UnionRect(const std::vector<Screen>& Screens, const std::vector<int>& Ids)
{
    double X0 = 1.0, Y0 = 1.0, X1 = 0.0, Y1 = 0.0;
    for (int Id : Ids)
    {
        const Rect& R = Screens[Id - 1].TargetRect;
        X0 = std::min(X0, R.StartX);
        Y0 = std::min(Y0, R.StartY);
        X1 = std::max(X1, R.StartX + R.Width);
        Y1 = std::max(Y1, R.StartY + R.Height);
    }
    return {X0, Y0, X1 - X0, Y1 - Y0};
}

// Joins the items with bare commas, for example "(1920,1080)". With the flag set, a single item is
// written as "(x,)".
std::string Tuple(const std::vector<std::string>& Items, bool TrailingCommaIfOne = false)
{
    std::string S = "(";
    for (std::size_t I = 0; I < Items.size(); ++I)
    {
        S += (I ? "," : "") + Items[I];
    }
    if (TrailingCommaIfOne && Items.size() == 1)
    {
        S += ",";
    }
    return S + ")";
}

std::string RectText(const Rect& R)
{
    return Tuple(
        {FormatNumber(R.StartX), FormatNumber(R.StartY), FormatNumber(R.Width), FormatNumber(R.Height)});
}

std::string SizeText(int W, int H)
{
    return Tuple({std::to_string(W), std::to_string(H)});
}

// {set: (elem1, elem2, ...)} with the list in round brackets, as the loader requires.
std::string PerScreenDict(const GenOptions& O, const std::string& Key, const std::vector<Screen>& Screens,
                          const std::function<std::string(const Screen&)>& Element,
                          const std::optional<std::string>& AdvancedElement)
{
    // Screen IDs listed under this key in NoneScreens are written as None in place of their
    // element.
    const auto NoneIt = O.NoneScreens.find(Key);
    std::string List = "(";
    for (std::size_t I = 0; I < Screens.size(); ++I)
    {
        const bool IsNone = NoneIt != O.NoneScreens.end() && NoneIt->second.count(Screens[I].Id) != 0;
        List += (I ? ", " : "") + (IsNone ? std::string("None") : Element(Screens[I]));
    }
    // A single screen gets "(x,)", so the list stays a one-element tuple.
    List += Screens.size() == 1 ? ",)" : ")";
    // The result looks like "{S: (a, b), 10: c}", where S is the source set and the set-10 entry
    // is a single element, not a list.
    std::string S = "{" + std::to_string(O.SourceUvSet) + ": " + List;
    if (AdvancedElement)
    {
        S += ", " + std::to_string(kAdvancedUvSet) + ": " + *AdvancedElement;
    }
    return S + "}";
}

// Formats IDs as "[1,2,3]", with no spaces.
std::string IdList(const std::vector<int>& Ids)
{
    std::string S = "[";
    for (std::size_t I = 0; I < Ids.size(); ++I)
    {
        S += (I ? "," : "") + std::to_string(Ids[I]);
    }
    return S + "]";
}

void BuildIni(DataSet& D)
{
    // Fills IniEntries in a fixed key order, applies KeyOverrides, and then renders IniText from
    // the final list.
    const GenOptions& O = D.Options;
    auto& E = D.IniEntries;
    E.clear();
    E.emplace_back("UserName", O.UserName);
    E.emplace_back("KXVersion", O.KxVersion);
    const std::string Cam =
        FormatNumber(O.Eye.X) + ", " + FormatNumber(O.Eye.Y) + ", " + FormatNumber(O.Eye.Z);
    // The camera position is written either bare or in square brackets, as CamPosBrackets selects.
    E.emplace_back("CamPos", O.CamPosBrackets ? "[" + Cam + "]" : Cam);
    E.emplace_back("CamFov", FormatNumber(O.CamFov));
    E.emplace_back("State", std::to_string(O.State));
    E.emplace_back("InPixDataSet", PerScreenDict(
                                       O, "InPixDataSet", D.Screens,
                                       [](const Screen& S) { return SizeText(S.View.ResX, S.View.ResY); },
                                       SizeText(D.AdvancedWidth, D.AdvancedHeight)));
    E.emplace_back("InRngDataSet",
                   PerScreenDict(
                       O, "InRngDataSet", D.Screens, [](const Screen& S) { return RectText(S.View.Crop); },
                       RectText(Rect{})));
    E.emplace_back("InAngDataSet",
                   PerScreenDict(
                       O, "InAngDataSet", D.Screens,
                       [](const Screen& S)
                       {
                           const Rotator& A = S.View.StoredAngles;
                           return Tuple({FormatNumber(A.Pitch), FormatNumber(A.Yaw), FormatNumber(A.Roll)});
                       },
                       std::nullopt));
    E.emplace_back("InFovDataSet",
                   PerScreenDict(
                       O, "InFovDataSet", D.Screens,
                       [](const Screen& S) { return Tuple({FormatNumber(S.View.FovDeg)}, true); },
                       std::nullopt));
    // Each output is written as "([ids], (crop), 1 or None, (w,h))", in the same order as Outputs,
    // so position matches output number.
    std::string Scr = "[";
    for (std::size_t I = 0; I < D.Outputs.size(); ++I)
    {
        const Output& Out = D.Outputs[I];
        Scr += (I ? ", " : "") + std::string("(") + IdList(Out.ScreenIds) + ", " + RectText(Out.Crop) + ", " +
               (Out.Enabled ? "1" : "None") + ", " + SizeText(Out.Width, Out.Height) + ")";
    }
    E.emplace_back("ScrGrpSet", Scr + "]");
    // Each group is written as "('name', [(number, 'text'), ...])".
    std::string Grp = "[";
    for (std::size_t G = 0; G < D.Groups.size(); ++G)
    {
        Grp += (G ? ", " : "") + std::string("('") + D.Groups[G].Name + "', [";
        for (std::size_t M = 0; M < D.Groups[G].Entries.size(); ++M)
        {
            const MenuEntry& En = D.Groups[G].Entries[M];
            Grp +=
                (M ? ", " : "") + std::string("(") + std::to_string(En.OutputNumber) + ", '" + En.Text + "')";
        }
        Grp += "])";
    }
    E.emplace_back("OutGrpSet", Grp + "]");

    // Overrides apply in map order. A matching key is replaced in place, keeping its position but
    // taking the override's spelling; an empty value erases it; a new key with a value is
    // appended. Only the first matching entry is touched.
    for (const auto& [Key, Value] : O.KeyOverrides)
    {
        auto It = std::find_if(E.begin(), E.end(),
                               [&K = Key](const auto& KV) { return EqualsIgnoreCase(KV.first, K); });
        if (It != E.end())
        {
            if (Value)
            {
                *It = {Key, *Value};
            }
            else
            {
                E.erase(It);
            }
        }
        else if (Value)
        {
            E.emplace_back(Key, *Value);
        }
    }

    // A comment line and the section header come first, then one Key=Value line per entry.
    D.IniText = "; TALMERO data set '" + O.UserName + "' written by talmero-gen\n[DataSet]\n";
    for (const auto& [Key, Value] : E)
    {
        D.IniText += Key + "=" + Value + "\n";
    }
}

// For each screen in order, appends its vertex, face and edge records to Mesh3d, then its UV
// records for the source set, the target set and the advanced set to UvData.
void BuildBinaries(DataSet& D)
{
    D.Mesh3d.clear();
    D.UvData.clear();
    for (const Screen& S : D.Screens)
    {
        // Count is at most 127, so every screen ID fits the int8.
        const auto Sid = static_cast<std::int8_t>(S.Id);
        for (std::size_t K = 0; K < S.Vertices.size(); ++K)
        {
            const Vec3& P = S.Vertices[K];
            AppendRecord(D.Mesh3d, MeshRecord{Sid,
                                              MeshRecordType::Vertex,
                                              static_cast<std::int32_t>(K),
                                              {static_cast<float>(P.X), static_cast<float>(P.Y),
                                               static_cast<float>(P.Z)}});
        }
        for (std::size_t K = 0; K < S.Faces.size(); ++K)
        {
            const auto& F = S.Faces[K];
            // Vertex indices of faces and edges are stored as floats in the record's float fields.
            AppendRecord(D.Mesh3d, MeshRecord{Sid,
                                              MeshRecordType::Face,
                                              static_cast<std::int32_t>(K),
                                              {static_cast<float>(F[0]), static_cast<float>(F[1]),
                                               static_cast<float>(F[2])}});
        }
        for (std::size_t K = 0; K < S.Edges.size(); ++K)
        {
            const auto& Ed = S.Edges[K];
            AppendRecord(D.Mesh3d, MeshRecord{Sid,
                                              MeshRecordType::Edge,
                                              static_cast<std::int32_t>(K),
                                              {static_cast<float>(Ed[0]), static_cast<float>(Ed[1]), 0.0f}});
        }
        const std::pair<int, const std::vector<Vec2>*> Sets[] = {
            {D.Options.SourceUvSet, &S.SourceUv}, {kTargetUvSet, &S.TargetUv}, {kAdvancedUvSet, &S.AdvUv}};
        for (const auto& [Set, Uvs] : Sets)
        {
            for (std::size_t K = 0; K < Uvs->size(); ++K)
            {
                const Vec2& T = (*Uvs)[K];
                // The second coordinate is written as 1 - y: layout y runs downward, and the
                // stored V runs upward.
                AppendRecord(D.UvData,
                             UvRecord{Sid, static_cast<std::int8_t>(Set), static_cast<std::int32_t>(K),
                                      static_cast<float>(T.X), static_cast<float>(1.0 - T.Y)});
            }
        }
    }
}

void WriteFile(const std::filesystem::path& Path, const void* Data, std::size_t Size)
{
    // An existing file is truncated. A failure to open or flush becomes runtime_error.
    std::ofstream F(Path, std::ios::binary | std::ios::trunc);
    if (!F)
    {
        throw std::runtime_error("cannot open " + Path.string() + " for writing");
    }
    F.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    if (!F.flush())
    {
        throw std::runtime_error("cannot write " + Path.string());
    }
}

} // namespace

// Builds Forward, Right and Up from pitch, yaw and roll in degrees. All-zero angles give (1,0,0),
// (0,1,0) and (0,0,1); yaw 90 turns Forward to (0,1,0) and Right to (-1,0,0).
RotationAxes AxesOf(const Rotator& R)
{
    double Sp, Cp, Sy, Cy, Sr, Cr;
    SinCosDeg(R.Pitch, Sp, Cp);
    SinCosDeg(R.Yaw, Sy, Cy);
    SinCosDeg(R.Roll, Sr, Cr);
    return {{Cp * Cy, Cp * Sy, Sp},
            {Sr * Sp * Cy - Cr * Sy, Sr * Sp * Sy + Cr * Cy, -Sr * Cp},
            {-(Cr * Sp * Cy + Sr * Sy), Cy * Sr - Cr * Sp * Sy, Cr * Cp}};
}

// Projects onto the capture's [0,1] picture with v running down; a point straight ahead maps to
// (0.5, 0.5). Points on or behind the eye plane yield nullopt.
std::optional<Vec2> ProjectToCapture(const CaptureView& View, const Vec3& Eye, const Vec3& P)
{
    const RotationAxes Ax = AxesOf(View.EngineRotation());
    const Vec3 D = P - Eye;
    const double Z = Dot(D, Ax.Forward);
    if (!(Z > 0.0))
    {
        return std::nullopt;
    }
    const double T = std::tan(View.FovDeg * kDegToRad / 2.0);
    const double NdcX = Dot(D, Ax.Right) / (Z * T);
    // Scaling by ResX/ResY turns the horizontal field of view into the vertical one for the
    // picture's aspect.
    const double NdcY = Dot(D, Ax.Up) * (static_cast<double>(View.ResX) / View.ResY) / (Z * T);
    return Vec2{(NdcX + 1.0) / 2.0, (1.0 - NdcY) / 2.0};
}

// Record layout: screen ID byte, type byte, 32-bit little-endian ID, then each float in R.F as
// little-endian IEEE bits.
void AppendRecord(std::vector<std::uint8_t>& Out, const MeshRecord& R)
{
    PutU8(Out, static_cast<std::uint8_t>(R.ScreenId));
    PutU8(Out, static_cast<std::uint8_t>(R.Type));
    PutU32(Out, static_cast<std::uint32_t>(R.Id));
    for (float F : R.F)
    {
        PutF32(Out, F);
    }
}

// Each UV record is 14 bytes: screen ID, set, vertex ID, U and V.
void AppendRecord(std::vector<std::uint8_t>& Out, const UvRecord& R)
{
    PutU8(Out, static_cast<std::uint8_t>(R.ScreenId));
    PutU8(Out, static_cast<std::uint8_t>(R.UvSet));
    PutU32(Out, static_cast<std::uint32_t>(R.VertexId));
    PutF32(Out, R.U);
    PutF32(Out, R.V);
}

// Linear search by ID; returns nullptr when no screen has that ID.
const Screen* DataSet::FindScreen(int Id) const
{
    for (const Screen& S : Screens)
    {
        if (S.Id == Id)
        {
            return &S;
        }
    }
    return nullptr;
}

// Case-insensitive, and a later duplicate key overrides an earlier one; returns nullptr if the key
// is absent.
const std::string* DataSet::IniValue(const std::string& Key) const
{
    const std::string* Found = nullptr;
    for (const auto& [K, V] : IniEntries)
    {
        if (EqualsIgnoreCase(K, Key))
        {
            Found = &V; // the last line wins, as in the reader
        }
    }
    return Found;
}

DataSet Generate(const GenOptions& Options)
{
    Validate(Options);
    DataSet D;
    D.Options = Options;
    GenOptions& O = D.Options;
    // The eye and CamFov are quantized before anything is derived from them, so captures and UVs
    // agree with the written text.
    O.Eye = {Quantize(O.Eye.X), Quantize(O.Eye.Y), Quantize(O.Eye.Z)};
    O.CamFov = Quantize(O.CamFov);
    const int N = O.Density;

    // Sheets in screen-ID order: box walls and floor, cylinder segments, ceiling.
    std::vector<Sheet> Sheets;
    // Screen IDs are indices plus one: front 1, right 2, back 3, left 4 and floor 5 with a box,
    // then the cylinder segments, then the ceiling.
    const double Dx = O.RoomDepth, Wy = O.RoomWidth, Hz = O.RoomHeight;
    if (O.Box)
    {
        const Vec3 Down{0, 0, -1};
        Sheets.push_back(PlanarSheet(ScreenKind::FrontWall, "Front wall", {Dx / 2, -Wy / 2, Hz}, {0, 1, 0},
                                     Down, Wy, Hz, N, {0, 0, 0}));
        Sheets.push_back(PlanarSheet(ScreenKind::RightWall, "Right wall", {Dx / 2, Wy / 2, Hz}, {-1, 0, 0},
                                     Down, Dx, Hz, N, {0, 90, 0}));
        Sheets.push_back(PlanarSheet(ScreenKind::BackWall, "Back wall", {-Dx / 2, Wy / 2, Hz}, {0, -1, 0},
                                     Down, Wy, Hz, N, {0, 180, 0}));
        Sheets.push_back(PlanarSheet(ScreenKind::LeftWall, "Left wall", {-Dx / 2, -Wy / 2, Hz}, {1, 0, 0},
                                     Down, Dx, Hz, N, {0, -90, 0}));
        // The floor unfolds below the front wall, its front edge at the top.
        Sheets.push_back(PlanarSheet(ScreenKind::Floor, "Floor", {Dx / 2, -Wy / 2, 0}, {0, 1, 0}, {-1, 0, 0},
                                     Wy, Dx, N, {-90, 0, 0}));
    }
    for (int K = 0; K < O.CylinderSegments; ++K)
    {
        Sheets.push_back(CylinderSheet(O, K, N));
    }
    if (O.Ceiling)
    {
        // Unfolds above the front wall, its front edge at the bottom.
        Sheets.push_back(PlanarSheet(ScreenKind::Ceiling, "Ceiling", {-Dx / 2, -Wy / 2, Hz}, {0, 1, 0},
                                     {1, 0, 0}, Wy, Dx, N, {90, 0, 0}));
    }

    // UV set 0: the box as a cross (left, front, right, back in a row, floor below and ceiling above the
    // front wall), the curved segments as one strip below it.
    std::vector<Vec2> TargetPos(Sheets.size());
    // With a ceiling, the whole cross moves down by Dx to make room for it above the front wall.
    const double CeilRow = O.Ceiling ? Dx : 0.0;
    double CrossW = 0.0, CrossH = 0.0, StripW = 0.0, StripH = 0.0;
    if (O.Box)
    {
        // For example, Dx 400, Wy 600 and Hz 300 without a ceiling give a cross 2000 wide and 700
        // high, with the front wall starting at x 400.
        CrossW = 2 * Dx + 2 * Wy;
        CrossH = CeilRow + Hz + Dx;
    }
    const double StripY = O.Box ? CrossH + O.LayoutGapCm : 0.0;
    for (std::size_t I = 0; I < Sheets.size(); ++I)
    {
        switch (Sheets[I].Kind)
        {
        case ScreenKind::LeftWall:
            TargetPos[I] = {0, CeilRow};
            break;
        case ScreenKind::FrontWall:
            TargetPos[I] = {Dx, CeilRow};
            break;
        case ScreenKind::RightWall:
            TargetPos[I] = {Dx + Wy, CeilRow};
            break;
        case ScreenKind::BackWall:
            TargetPos[I] = {2 * Dx + Wy, CeilRow};
            break;
        case ScreenKind::Floor:
            TargetPos[I] = {Dx, CeilRow + Hz};
            break;
        case ScreenKind::Ceiling:
            TargetPos[I] = {Dx, 0};
            break;
        case ScreenKind::Cylinder:
            TargetPos[I] = {StripW, StripY};
            StripW += Sheets[I].Width;
            // All segments share CylinderHeight, so the last segment's height is the strip's
            // height.
            StripH = Sheets[I].Height;
            break;
        }
    }
    const double TargetW = std::max(CrossW, StripW);
    // With cylinder segments, the layout ends at the bottom of the strip; without them, at the
    // bottom of the cross.
    const double TargetH = O.CylinderSegments > 0 ? StripY + StripH : CrossH;

    // UV set 10: every screen side by side in ID order.
    std::vector<Vec2> AdvPos(Sheets.size());
    double AdvW = 0.0, AdvH = 0.0;
    for (std::size_t I = 0; I < Sheets.size(); ++I)
    {
        // A gap precedes every sheet after the first, so AdvW ends as the sum of widths plus one
        // gap fewer than the sheet count.
        AdvW += I ? O.LayoutGapCm : 0.0;
        AdvPos[I] = {AdvW, 0.0};
        AdvW += Sheets[I].Width;
        AdvH = std::max(AdvH, Sheets[I].Height);
    }
    D.AdvancedWidth = O.AdvancedWidth;
    // Height follows the layout's aspect: width 4096 with AdvW 2000 and AdvH 500 gives 1024.
    D.AdvancedHeight = std::max(1, static_cast<int>(std::lround(O.AdvancedWidth * AdvH / AdvW)));

    // This relies on the floor being the fifth sheet pushed when a box exists.
    const int FloorId = 5;
    const int CroppedId = O.CroppedScreen == -1 ? (O.Box ? FloorId : 1) : O.CroppedScreen;

    for (std::size_t I = 0; I < Sheets.size(); ++I)
    {
        const Sheet& Sh = Sheets[I];
        Screen S;
        S.Id = static_cast<int>(I) + 1;
        S.Kind = Sh.Kind;
        S.Name = Sh.Name;
        S.Vertices = Sh.Points;
        S.View = FitCapture(Sh, O.Eye, O.CaptureHeight, S.Id == CroppedId, O.CropWiden);
        S.TargetRect = {TargetPos[I].X / TargetW, TargetPos[I].Y / TargetH, Sh.Width / TargetW,
                        Sh.Height / TargetH};
        S.AdvRect = {AdvPos[I].X / AdvW, AdvPos[I].Y / AdvH, Sh.Width / AdvW, Sh.Height / AdvH};
        for (std::size_t K = 0; K < Sh.Points.size(); ++K)
        {
            const Vec2 T = *ProjectToCapture(S.View, O.Eye, Sh.Points[K]);
            const Rect& C = S.View.Crop;
            // Source UVs are relative to the crop window; for uncropped captures the window is the
            // whole picture, (0, 0, 1, 1).
            S.SourceUv.push_back({ClampUnit((T.X - C.StartX) / C.Width, "SourceUV"),
                                  ClampUnit((T.Y - C.StartY) / C.Height, "SourceUV")});
            const Vec2 L = Sh.Local[K];
            S.TargetUv.push_back({ClampUnit((TargetPos[I].X + L.X) / TargetW, "TargetUV"),
                                  ClampUnit((TargetPos[I].Y + L.Y) / TargetH, "TargetUV")});
            S.AdvUv.push_back({ClampUnit((AdvPos[I].X + L.X) / AdvW, "AdvUV"),
                               ClampUnit((AdvPos[I].Y + L.Y) / AdvH, "AdvUV")});
        }
        // Two triangles per quad, both turning the same way as seen from the eye.
        for (int J = 0; J < N; ++J)
        {
            for (int Ii = 0; Ii < N; ++Ii)
            {
                // With N = 2, the first quad has V00 0, V10 1, V01 3 and V11 4.
                const int V00 = J * (N + 1) + Ii, V10 = V00 + 1, V01 = V00 + N + 1, V11 = V01 + 1;
                S.Faces.push_back({V00, V10, V11});
                S.Faces.push_back({V00, V11, V01});
            }
        }
        // Outline loop: top edge left to right, right edge down, bottom edge back, left edge up.
        auto Vid = [N](int Ii, int J) { return J * (N + 1) + Ii; };
        // The four runs of N edges close one loop of 4N edges around the sheet.
        for (int K = 0; K < N; ++K)
        {
            S.Edges.push_back({Vid(K, 0), Vid(K + 1, 0)});
        }
        for (int K = 0; K < N; ++K)
        {
            S.Edges.push_back({Vid(N, K), Vid(N, K + 1)});
        }
        for (int K = N; K > 0; --K)
        {
            S.Edges.push_back({Vid(K, N), Vid(K - 1, N)});
        }
        for (int K = N; K > 0; --K)
        {
            S.Edges.push_back({Vid(0, K), Vid(0, K - 1)});
        }
        D.Screens.push_back(std::move(S));
    }

    // Outputs: windows into the UV-set-0 picture, at a fixed pixel density.
    std::vector<int> BoxIds, CylIds, AllIds;
    for (const Screen& S : D.Screens)
    {
        AllIds.push_back(S.Id);
        (S.Kind == ScreenKind::Cylinder ? CylIds : BoxIds).push_back(S.Id);
    }
    // Returns the new output's 1-based number, which the menu entries refer to.
    auto AddOutput = [&](std::string Label, std::vector<int> Ids, bool Enabled)
    {
        Output Out;
        Out.Label = std::move(Label);
        Out.ScreenIds = std::move(Ids);
        Out.Enabled = Enabled;
        const Rect R = UnionRect(D.Screens, Out.ScreenIds);
        Out.Crop = {Quantize(R.StartX), Quantize(R.StartY), Quantize(R.Width), Quantize(R.Height)};
        // The size is that of the whole layout: an output is drawn at its crop's share of it, so the
        // window comes out at the fixed density with square pixels.
        Out.Width = std::max(1, static_cast<int>(std::lround(TargetW * O.OutputPixelsPerCm)));
        Out.Height = std::max(1, static_cast<int>(std::lround(TargetH * O.OutputPixelsPerCm)));
        D.Outputs.push_back(std::move(Out));
        return static_cast<int>(D.Outputs.size());
    };
    int BoxOut = 0, CylOut = 0, FrontOut = 0;
    if (O.Box)
    {
        BoxOut = AddOutput("Box room", BoxIds, true);
    }
    if (!CylIds.empty())
    {
        CylOut = AddOutput("Curved screen", CylIds, true);
    }
    if (O.Box)
    {
        FrontOut = AddOutput("Front wall", {1}, true);
    }
    // "All screens" is always added, so the first menu group always has at least one entry.
    const int AllOut = AddOutput("All screens", AllIds, true);
    // The disabled output comes last: the loader drops it from its output list without a gap, so an
    // earlier one would shift the numbers of the outputs after it.
    if (O.Box)
    {
        AddOutput("Floor", {FloorId}, false);
    }

    // The first group lists the box output, if one exists, and always lists the all-screens
    // output.
    MenuGroup Overview{"全景", {}};
    if (BoxOut)
    {
        Overview.Entries.push_back({BoxOut, "整个房间"});
    }
    Overview.Entries.push_back({AllOut, "全部屏幕"});
    D.Groups.push_back(Overview);
    if (FrontOut)
    {
        D.Groups.push_back({"Walls", {{FrontOut, "Front wall"}}});
    }
    if (CylOut)
    {
        D.Groups.push_back({"弧形屏 Curved", {{CylOut, "Curved screen"}}});
    }

    // Both builders read the finished Screens, Outputs and Groups, so they run last; IniValue and
    // the binaries reflect this final state.
    BuildIni(D);
    BuildBinaries(D);
    return D;
}

void WriteDataSetFolder(const DataSet& Data, const std::filesystem::path& Dir)
{
    std::error_code Ec;
    // Creates missing parent directories too; an existing directory is not an error.
    std::filesystem::create_directories(Dir, Ec);
    if (Ec)
    {
        throw std::runtime_error("cannot create " + Dir.string() + ": " + Ec.message());
    }
    // Files are written one after another, so a failure on a later file leaves the earlier ones
    // already written.
    WriteFile(Dir / kMeshFileName, Data.Mesh3d.data(), Data.Mesh3d.size());
    WriteFile(Dir / kUvFileName, Data.UvData.data(), Data.UvData.size());
    WriteFile(Dir / kIniFileName, Data.IniText.data(), Data.IniText.size());
}

} // namespace talmero::gen
