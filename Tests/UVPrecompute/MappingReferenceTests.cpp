// The CPU model of the mapping contract is what the GPU results are judged by, so it is checked here against
// the generator's own geometry, which it does not use: vertices seen through the layout land where the
// generator projected them, and a perspective camera that copies a capture view sees the capture unchanged.
#include "MappingReference.h"
#include "UVPrecomputeSupport.h"
#include <gtest/gtest.h>

namespace gen = talmero::gen;
namespace mapref = talmero::mapref;
using namespace talmero::uvtest;

namespace
{
struct FLoadedSample
{
    FTempProject Project;
    gen::DataSet Data;
    FConfigPair Pair;
    int32 OutUVID = 0;

    explicit FLoadedSample(const gen::GenOptions& Options) : Data(gen::Generate(Options))
    {
        Pair = InstallAndLoad(Project, Data, OutUVID);
    }
};

gen::GenOptions SmallCave(int Density, int CaptureHeight)
{
    gen::GenOptions O;
    O.UserName = "RefCave";
    O.Density = Density;
    O.CaptureHeight = CaptureHeight;
    O.CylinderSegments = 1; // box walls, floor (cropped) and one curved segment
    return O;
}

// Screen extents in a capture's texture coordinates, from its corner vertices.
struct FImageBounds
{
    double MinU = 1e9, MaxU = -1e9, MinV = 1e9, MaxV = -1e9;
};
FImageBounds BoundsOf(const gen::Screen& S, const gen::Vec3& Eye)
{
    FImageBounds B;
    for (const gen::Vec3& P : S.Vertices)
    {
        const gen::Vec2 T = *gen::ProjectToCapture(S.View, Eye, P);
        B.MinU = std::min(B.MinU, T.X), B.MaxU = std::max(B.MaxU, T.X);
        B.MinV = std::min(B.MinV, T.Y), B.MaxV = std::max(B.MaxV, T.Y);
    }
    return B;
}

// A perspective camera standing in for screen S's capture view.
void LookThroughCapture(mapref::FMappingContract& C, const gen::Screen& S, const gen::Vec3& Eye)
{
    C.RenderMode = 1;
    C.CameraPosition = FVector(Eye.X, Eye.Y, Eye.Z);
    C.HorizontalAngle = static_cast<float>(S.View.EngineRotation().Yaw);
    C.VerticalAngle = static_cast<float>(S.View.EngineRotation().Pitch);
    C.CameraFOV = static_cast<float>(S.View.FovDeg);
    C.Width = S.View.ResX;
    C.Height = S.View.ResY;
}
} // namespace

// An output window placed so that pixel centres fall on the screen's vertex grid: each pixel must show the
// capture coordinate the generator projected its vertex to, crop window included (the floor is cropped).
TEST(MappingReference, FlattenPixelsOnVerticesShowTheirProjection)
{
    const int N = 6;
    FLoadedSample S(SmallCave(N, 240));
    const gen::Vec3 Eye = S.Data.Options.Eye;
    for (int32 Index : {0, 4, 5})
    {
        SCOPED_TRACE(S.Data.Screens[Index].Name);
        const gen::Screen& Screen = S.Data.Screens[Index];
        ASSERT_EQ(Index != 4, Screen.View.Crop.Width == 1.0) << "the floor is the cropped screen";
        mapref::FMappingContract C = ContractFor(S.Pair, Index, 0, S.OutUVID, N + 1, N + 1);
        const gen::Rect& R = Screen.TargetRect;
        C.OutputCropRegion =
            FCropRegion(float(R.StartX - 0.5 * R.Width / N), float(R.StartY - 0.5 * R.Height / N),
                        float(R.Width * (N + 1) / N), float(R.Height * (N + 1) / N));
        const mapref::FMappingReference Ref = mapref::ComputeMappingReference(C);
        EXPECT_EQ(Ref.NumCovered, (N + 1) * (N + 1));
        for (int32 J = 0; J <= N; ++J)
        {
            for (int32 I = 0; I <= N; ++I)
            {
                const gen::Vec2 Want =
                    *gen::ProjectToCapture(Screen.View, Eye, Screen.Vertices[J * (N + 1) + I]);
                const FLinearColor& Got = Ref.At(I, J);
                EXPECT_EQ(Got.A, 1.0f) << I << "," << J;
                EXPECT_NEAR(Got.R, Want.X, 2e-5) << I << "," << J;
                EXPECT_NEAR(Got.G, Want.Y, 2e-5) << I << "," << J;
            }
        }
    }
}

// A planar wall seen square-on is an affine image of itself, so interpolating the projected vertices is
// exact: a perspective camera identical to the wall's capture view must map every pixel to its own centre.
TEST(MappingReference, PerspectiveThroughACaptureViewIsTheIdentity)
{
    FLoadedSample S(SmallCave(4, 60));
    const gen::Vec3 Eye = S.Data.Options.Eye;
    for (int32 Index : {0, 4})
    {
        const gen::Screen& Screen = S.Data.Screens[Index];
        SCOPED_TRACE(Screen.Name);
        mapref::FMappingContract C = ContractFor(S.Pair, Index, 1, S.OutUVID, 0, 0);
        LookThroughCapture(C, Screen, Eye);
        const mapref::FMappingReference Ref = mapref::ComputeMappingReference(C);
        const FImageBounds B = BoundsOf(Screen, Eye);
        const double PadU = 1.0 / C.Width, PadV = 1.0 / C.Height;
        int32 Inside = 0;
        for (int32 Y = 0; Y < C.Height; ++Y)
        {
            for (int32 X = 0; X < C.Width; ++X)
            {
                const double U = (X + 0.5) / C.Width, V = (Y + 0.5) / C.Height;
                const FLinearColor& Got = Ref.At(X, Y);
                if (U > B.MinU + PadU && U < B.MaxU - PadU && V > B.MinV + PadV && V < B.MaxV - PadV)
                {
                    ++Inside;
                    ASSERT_EQ(Got.A, 1.0f) << X << "," << Y;
                    EXPECT_NEAR(Got.R, U, 1e-5) << X << "," << Y;
                    EXPECT_NEAR(Got.G, V, 1e-5) << X << "," << Y;
                }
                else if (U < B.MinU - PadU || U > B.MaxU + PadU || V < B.MinV - PadV || V > B.MaxV + PadV)
                {
                    EXPECT_EQ(Got, FLinearColor(0, 0, 0, 0)) << X << "," << Y;
                }
            }
        }
        EXPECT_GT(Inside, C.Width * C.Height / 4);
    }
}

// The front wall fills its own capture, so its outline runs along the picture's border: with a thickness of
// 2.2 pixels the two outer rings of pixels are outline and the third is not.
TEST(MappingReference, PerspectiveOutlineFollowsTheScreenBorder)
{
    FLoadedSample S(SmallCave(4, 60));
    const gen::Screen& Wall = S.Data.Screens[0];
    mapref::FMappingContract C = ContractFor(S.Pair, 0, 1, S.OutUVID, 0, 0);
    LookThroughCapture(C, Wall, S.Data.Options.Eye);
    C.bShowEdges = true;
    C.EdgeThickness = 2.2f / C.Width;
    C.EdgeColor = FLinearColor(1.0f, 0.25f, 0.0f, 0.75f);
    const FImageBounds B = BoundsOf(Wall, S.Data.Options.Eye);
    ASSERT_NEAR(B.MinU, 0.0, 1e-6);
    ASSERT_NEAR(B.MaxU, 1.0, 1e-6);
    const mapref::FMappingReference Ref = mapref::ComputeMappingReference(C);
    const int32 MidY = C.Height / 2;
    const FLinearColor Edge(1.0f, 0.25f, 0.0f, 2.75f);
    EXPECT_EQ(Ref.At(0, MidY), Edge);
    EXPECT_EQ(Ref.At(1, MidY), Edge);
    EXPECT_EQ(Ref.At(2, MidY).A, 1.0f);
    EXPECT_EQ(Ref.At(C.Width - 2, MidY), Edge);
    EXPECT_EQ(Ref.At(C.Width - 3, MidY).A, 1.0f);
    EXPECT_EQ(Ref.At(C.Width / 2, MidY).A, 1.0f);
    // Switched off, the same outline leaves no trace.
    C.bShowEdges = false;
    EXPECT_EQ(mapref::ComputeMappingReference(C).NumEdge, 0);
}

// The fast form of the model tries each triangle only near its bounding box; it must agree with trying every
// triangle everywhere, including a perspective camera inside the room whose screens lie partly behind it.
TEST(MappingReference, BoundingBoxShortcutChangesNothing)
{
    FLoadedSample S(SmallCave(3, 60));
    struct FCase
    {
        int32 Screen;
        int32 Mode;
        bool bSeen; // the back wall lies behind this camera
    };
    for (const FCase& K :
         {FCase{0, 0, true}, FCase{4, 0, true}, FCase{5, 0, true}, FCase{1, 3, true}, FCase{5, 3, true},
          FCase{0, 1, true}, FCase{2, 1, false}, FCase{4, 1, true}, FCase{5, 1, true}})
    {
        SCOPED_TRACE(testing::Message() << "screen " << K.Screen << " mode " << K.Mode);
        // The last output shows every screen.
        mapref::FMappingContract C =
            ContractFor(S.Pair, K.Screen, K.Mode, S.Pair.OutputConfigs.Num(), 67, 41);
        C.CameraPosition = FVector(-60, 35, 120);
        C.HorizontalAngle = 30.0f;
        C.VerticalAngle = -12.0f;
        C.CameraFOV = 110.0f;
        C.bShowEdges = true;
        C.EdgeThickness = 0.01f;
        const mapref::FMappingReference Fast = mapref::ComputeMappingReference(C, false);
        const mapref::FMappingReference Full = mapref::ComputeMappingReference(C, true);
        EXPECT_EQ(Full.NumCovered > 0, K.bSeen);
        EXPECT_TRUE(Fast.Pixels == Full.Pixels);
        EXPECT_TRUE(Fast.Ambiguous == Full.Ambiguous);
    }
}
