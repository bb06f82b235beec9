// Perspective bins: every triangle that may decide a pixel (it hits the pixel's ray, or misses by less than
// the CPU model's margin band) sits in that pixel's bin with its exact float data, and so does every outline
// segment within reach; bin lists are ascending; a triangle behind the camera is in no bin, one across the
// camera's plane in every bin.
#include "MappingReference.h"
#include "SysMgr_UVProcessor.h"
#include "UVPrecomputeSupport.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>
#include <gtest/gtest.h>

using namespace talmero::uvtest;
namespace gen = talmero::gen;
namespace mapref = talmero::mapref;

namespace
{
// A perspective-mode precompute request for the mapping C describes, with an empty grid before the bins.
FUVPrecomputeRequest RequestOf(const mapref::FMappingContract& C)
{
    // Builds the request straight from the contract's float-converted data, so the bins are
    // computed from the same floats that Decode later compares against bit for bit.
    FUVPrecomputeRequest R;
    R.CAVERenderMode = 1;
    // The UV buffer is only sized here, as eight zeroed floats per vertex; Decode checks triangle
    // entries against Vertex3DData alone.
    R.UVData.SetNumZeroed(8 * C.Vertices.Num());
    for (const FUVVertex& V : C.Vertices)
    {
        R.Vertex3DData.Add(float(V.VertexPosition.X));
        R.Vertex3DData.Add(float(V.VertexPosition.Y));
        R.Vertex3DData.Add(float(V.VertexPosition.Z));
    }
    for (const FIndexedTriangle& T : C.Triangles)
    {
        R.TriangleIndices.Add(T.V0);
        R.TriangleIndices.Add(T.V1);
        R.TriangleIndices.Add(T.V2);
    }
    // Each edge adds six floats, start point then end point, which is the same order as the
    // six-float segment entries Decode reads and the Ends arrays the test searches for.
    for (const FEdgeSegment& E : C.Edges)
        for (const FVector& P : {E.StartPosition, E.EndPosition})
        {
            R.EdgeData.Add(float(P.X));
            R.EdgeData.Add(float(P.Y));
            R.EdgeData.Add(float(P.Z));
        }
    R.VertexCount = C.Vertices.Num();
    R.TriangleCount = C.Triangles.Num();
    R.EdgeCount = C.Edges.Num();
    R.MappingSize = FIntPoint(C.Width, C.Height);
    R.HorizontalAngle = C.HorizontalAngle;
    R.VerticalAngle = C.VerticalAngle;
    R.CameraPosition = C.CameraPosition;
    R.CameraFOV = C.CameraFOV;
    R.bShowEdges = C.bShowEdges;
    R.EdgeThickness = C.EdgeThickness;
    // These are 1024 cell offsets plus one end offset, all zero, so the grid is empty. Bin data
    // appended after it therefore starts at entry 0 of CellTriangleIndices, which Decode checks.
    R.GridOffsets.Init(0, 1025);
    return R;
}

struct FBins
{
    // BinsX and BinsY are the bin counts across and down; bins are stored row by row.
    int32 BinSize = 0, BinsX = 0, BinsY = 0;
    std::vector<std::vector<int32>> Triangles;           // per bin, in list order
    std::vector<std::vector<std::array<float, 6>>> Ends; // per bin, the segments' ends
};

// Decodes the bins, checking their layout and each triangle entry's data on the way.
FBins Decode(const FUVPrecomputeRequest& R)
{
    FBins Out;
    const TArray<int32>& O = R.GridOffsets;
    const TArray<int32>& V = R.CellTriangleIndices;
    // If the header is missing, Out is returned with no bins, and the caller's ASSERT_FALSE on
    // Triangles stops that case.
    EXPECT_GE(O.Num(), 1025 + 3);
    if (O.Num() < 1025 + 3)
        return Out;
    // The three values after the grid are the bin size in pixels, then the bin counts in X and Y.
    Out.BinSize = O[1025], Out.BinsX = O[1026], Out.BinsY = O[1027];
    EXPECT_GE(Out.BinSize, 4);
    // Bins cover the picture with ceiling division. For example, a bin size of 8 on 120 pixels
    // gives (120 + 7) / 8 = 15 bins.
    EXPECT_EQ(Out.BinsX, (R.MappingSize.X + Out.BinSize - 1) / Out.BinSize);
    EXPECT_EQ(Out.BinsY, (R.MappingSize.Y + Out.BinSize - 1) / Out.BinSize);
    const int32 NumBins = Out.BinsX * Out.BinsY;
    // Each bin has a triangle start and a segment start, and the next bin's triangle start closes
    // it, so 2 * NumBins + 1 offsets follow the header. For example, 15 x 9 bins give 1025 + 3 +
    // 271 = 1299 offsets.
    EXPECT_EQ(O.Num(), 1025 + 3 + 2 * NumBins + 1);
    if (O.Num() != 1025 + 3 + 2 * NumBins + 1)
        return Out;
    EXPECT_EQ(O[1028], 0) << "the bins start where the grid's entries end";
    EXPECT_EQ(O.Last(), V.Num());
    Out.Triangles.resize(size_t(NumBins));
    Out.Ends.resize(size_t(NumBins));
    for (int32 Bin = 0; Bin < NumBins; ++Bin)
    {
        // First..Middle holds triangle entries and Middle..End holds segment entries. End is also
        // the next bin's First.
        const int32 First = O[1028 + 2 * Bin], Middle = O[1029 + 2 * Bin], End = O[1030 + 2 * Bin];
        EXPECT_LE(First, Middle);
        EXPECT_LE(Middle, End);
        // A triangle entry is ten ints: the index, then nine floats stored bitwise. A segment
        // entry is six floats.
        EXPECT_EQ((Middle - First) % 10, 0);
        EXPECT_EQ((End - Middle) % 6, 0);
        for (int32 E = First; E + 10 <= Middle; E += 10)
        {
            const int32 T = V[E];
            // The check is strictly ascending, so a triangle also appears at most once per bin,
            // and Listed can binary-search the list.
            EXPECT_TRUE(Out.Triangles[size_t(Bin)].empty() || Out.Triangles[size_t(Bin)].back() < T)
                << "ascending in bin " << Bin;
            Out.Triangles[size_t(Bin)].push_back(T);
            float Got[9];
            std::memcpy(Got, &V[E + 1], sizeof(Got));
            const float* A = &R.Vertex3DData[3 * R.TriangleIndices[3 * T]];
            const float* B = &R.Vertex3DData[3 * R.TriangleIndices[3 * T + 1]];
            const float* C = &R.Vertex3DData[3 * R.TriangleIndices[3 * T + 2]];
            // The expected data is the first corner followed by the two edge vectors from it,
            // subtracted in float. memcmp compares bits, so any different rounding or sign of zero
            // fails.
            const float Want[9] = {A[0],        A[1],        A[2],        B[0] - A[0], B[1] - A[1],
                                   B[2] - A[2], C[0] - A[0], C[1] - A[1], C[2] - A[2]};
            EXPECT_EQ(std::memcmp(Got, Want, sizeof(Got)), 0) << "triangle " << T;
        }
        for (int32 E = Middle; E + 6 <= End; E += 6)
        {
            std::array<float, 6> Ends;
            std::memcpy(Ends.data(), &V[E], sizeof(float) * 6);
            Out.Ends[size_t(Bin)].push_back(Ends);
        }
    }
    return Out;
}

// gtest builds a fresh fixture for each test, so every test passes its own FTempProject to
// InstallAndLoad.
class PerspectiveBins : public ::testing::Test
{
protected:
    FTempProject Project;
};
} // namespace

TEST_F(PerspectiveBins, EveryPixelsBinListsWhatMayDecideIt)
{
    gen::GenOptions Options;
    Options.UserName = "BinsCurve";
    Options.Box = false;
    Options.CylinderSegments = 3;
    Options.CylinderArcDeg = 60.0;
    Options.Density = 8;
    const gen::DataSet Data = gen::Generate(Options);
    int32 OutUVID = 0;
    const FConfigPair Pair = InstallAndLoad(Project, Data, OutUVID);
    const FCaptureComponentConfig& Middle = Pair.InputConfigs[1];
    // A mesh vertex used as a camera position puts the camera on the surface itself, so nearby
    // triangles straddle its plane; only that case expects crossings.
    const FVector OnScreen = Middle.UniqueVertices[Middle.UniqueVertices.Num() / 2].VertexPosition;
    const FVector Eye = Pair.CameraParams.CameraPosition;

    struct FCase
    {
        const char* Name;
        FVector Camera;
        float Yaw, Pitch, Fov, Thickness;
        bool bCrossing;       // some triangles cross the camera's plane
        int32 MinDeciding;    // (pixel, triangle) pairs the model finds at least
        bool bOutlineVisible; // some outline is within reach of a pixel
    };
    // 120 x 72 = 8640 pixels. MinDeciding is a floor on (pixel, triangle) pairs, for example 1080
    // for the "turned" case and 0 for "looking back".
    const int32 Pixels = 120 * 72;
    const FCase Cases[] = {
        {"turned", Eye, 25.0f, -15.0f, 100.0f, 0.004f, false, Pixels / 8, true},
        {"narrow field, thick outlines", Eye, 5.0f, 3.0f, 8.0f, 0.05f, false, Pixels, false},
        {"wide field", Eye, -20.0f, 5.0f, 170.0f, 0.01f, false, 50, true},
        {"on the screen, looking along it", OnScreen, 90.0f, 10.0f, 120.0f, 0.004f, true, 100, true},
        {"looking back", Eye, 180.0f, 0.0f, 100.0f, 0.004f, false, 0, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        mapref::FMappingContract C = ContractFor(Pair, 1, 1, OutUVID, 120, 72);
        C.CameraPosition = Case.Camera;
        C.HorizontalAngle = Case.Yaw;
        C.VerticalAngle = Case.Pitch;
        C.CameraFOV = Case.Fov;
        // Outlines are forced on so every case also exercises segment binning; Thickness varies
        // per case.
        C.bShowEdges = true;
        C.EdgeThickness = Case.Thickness;
        ASSERT_FALSE(C.Edges.IsEmpty());
        FUVPrecomputeRequest Request = RequestOf(C);
        AppendPerspectiveBins(Request);
        const FBins Bins = Decode(Request);
        ASSERT_FALSE(Bins.Triangles.empty());

        // The CPU model's prepared camera decides which triangles matter, independently of the bin
        // builder.
        const mapref::detail::FPrepared P = mapref::detail::Prepare(C);
        // This maps a pixel to its bin in row-major order. For example, with bin size 8, pixel
        // (17, 9) lands in bin 1 * BinsX + 2.
        auto BinOf = [&](int32 X, int32 Y)
        { return size_t((Y / Bins.BinSize) * Bins.BinsX + X / Bins.BinSize); };
        auto Listed = [&](size_t Bin, int32 T)
        {
            const std::vector<int32>& L = Bins.Triangles[Bin];
            return std::binary_search(L.begin(), L.end(), T);
        };
        int32 Deciding = 0, Missing = 0;
        for (int32 Y = 0; Y < C.Height; ++Y)
            for (int32 X = 0; X < C.Width; ++X)
                for (int32 T = 0; T < C.Triangles.Num(); ++T)
                {
                    const mapref::detail::FHit H = mapref::detail::RayHit(P, C.Triangles[T], X, Y);
                    // Triangles that miss the ray by more than the band cannot decide the pixel;
                    // those that hit, or miss within the band, must be listed.
                    if (H.Margin < -mapref::kBarycentricBand)
                        continue;
                    ++Deciding;
                    if (!Listed(BinOf(X, Y), T))
                    {
                        ++Missing;
                        ADD_FAILURE_AT(__FILE__, __LINE__) << "triangle " << T << " decides pixel " << X
                                                           << "," << Y << " but is not in its bin";
                    }
                    // This return ends the whole test, including the remaining cases, after six
                    // misses, to keep the failure output short.
                    if (Missing > 5)
                        return;
                }
        EXPECT_GE(Deciding, Case.MinDeciding);

        // Behind the camera: in no bin. Across its plane: in every bin.
        const double Limit = double(float(C.EdgeThickness)) * C.Width;
        int32 Crossing = 0;
        for (int32 T = 0; T < C.Triangles.Num(); ++T)
        {
            double MinZ = 1e300, MaxZ = -1e300;
            for (int32 I : {C.Triangles[T].V0, C.Triangles[T].V1, C.Triangles[T].V2})
            {
                // Z is each corner's depth along the camera's forward axis. Corners between -1 and
                // 0 fall in neither rule, so a triangle barely behind the camera may be binned or
                // not.
                const double Z = mapref::detail::Dot(mapref::detail::Sub(P.Position[I], P.Origin), P.Forward);
                MinZ = std::min(MinZ, Z), MaxZ = std::max(MaxZ, Z);
            }
            int32 InBins = 0;
            for (size_t Bin = 0; Bin < Bins.Triangles.size(); ++Bin)
                InBins += Listed(Bin, T) ? 1 : 0;
            if (MaxZ < -1.0)
            {
                EXPECT_EQ(InBins, 0) << "triangle " << T << " lies behind the camera";
            }
            // A triangle with corners on both sides of the plane has no reliable projection, so it
            // must be in every bin.
            if (MinZ < 0.0 && MaxZ > 0.0)
            {
                ++Crossing;
                EXPECT_EQ(InBins, int32(Bins.Triangles.size()))
                    << "triangle " << T << " crosses the camera's plane";
            }
        }
        // Crossings must occur exactly in the cases that expect them, which keeps the every-bin
        // rule actually exercised.
        EXPECT_EQ(Crossing > 0, Case.bCrossing);

        // Outline segments within reach of a pixel are in its bin (found by their ends).
        int32 Near = 0;
        for (const FEdgeSegment& E : C.Edges)
        {
            const mapref::detail::FProjectedSegment S = mapref::detail::ProjectSegment(P, E);
            // Segments the model does not see are not checked, so binning them is allowed but not
            // required.
            if (!S.bVisible)
                continue;
            // Ends are rebuilt as floats so they compare equal to the six floats stored in the
            // bin.
            const std::array<float, 6> Ends = {float(E.StartPosition.X), float(E.StartPosition.Y),
                                               float(E.StartPosition.Z), float(E.EndPosition.X),
                                               float(E.EndPosition.Y),   float(E.EndPosition.Z)};
            for (int32 Y = 0; Y < C.Height; ++Y)
                for (int32 X = 0; X < C.Width; ++X)
                {
                    // The reach is the outline thickness as a share of the picture width, taken at
                    // float precision, plus the model's band. For example, 0.004 x 120 = 0.48
                    // pixels, and 0.05 x 120 = 6 pixels.
                    if (mapref::detail::EdgeDistance(S, X, Y) > Limit + mapref::kEdgeBandPixels)
                        continue;
                    ++Near;
                    const std::vector<std::array<float, 6>>& L = Bins.Ends[BinOf(X, Y)];
                    // ASSERT stops this test at the first segment that is missing from a bin.
                    ASSERT_NE(std::find(L.begin(), L.end(), Ends), L.end())
                        << "segment near pixel " << X << "," << Y << " is not in its bin";
                }
        }
        // Near counts (segment, pixel) pairs within reach; cases marked false accept any count.
        if (Case.bOutlineVisible)
        {
            EXPECT_GT(Near, 0);
        }
    }
}

// Outlines that are switched off are not binned; bins without a picture are not made.
TEST_F(PerspectiveBins, HiddenOutlinesAndEmptyPicturesAddNothing)
{
    gen::GenOptions Options;
    Options.UserName = "BinsSmall";
    Options.Box = false;
    Options.Density = 4;
    const gen::DataSet Data = gen::Generate(Options);
    int32 OutUVID = 0;
    const FConfigPair Pair = InstallAndLoad(Project, Data, OutUVID);
    mapref::FMappingContract C = ContractFor(Pair, 0, 1, OutUVID, 64, 40);
    // With outlines off, bins keep their triangle entries but every segment range is empty.
    C.bShowEdges = false;
    FUVPrecomputeRequest Request = RequestOf(C);
    AppendPerspectiveBins(Request);
    const FBins Bins = Decode(Request);
    size_t Segments = 0, Triangles = 0;
    for (size_t Bin = 0; Bin < Bins.Ends.size(); ++Bin)
        Segments += Bins.Ends[Bin].size(), Triangles += Bins.Triangles[Bin].size();
    EXPECT_EQ(Segments, 0u);
    EXPECT_GT(Triangles, 0u);

    FUVPrecomputeRequest Empty = RequestOf(C);
    // With a zero-size picture, no header or bin offsets are appended, so GridOffsets keeps only
    // its 1025 grid entries.
    Empty.MappingSize = FIntPoint(0, 0);
    AppendPerspectiveBins(Empty);
    EXPECT_EQ(Empty.GridOffsets.Num(), 1025);
    EXPECT_TRUE(Empty.CellTriangleIndices.IsEmpty());
}
