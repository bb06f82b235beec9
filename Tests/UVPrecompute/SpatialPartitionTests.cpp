// The spatial grid over a screen's output-side UVs: which cells list which triangles, the flat layout the GPU
// reads, the statistics it logs, and what it does with triangles it cannot place.
#include "SysMgr_SystemManager.h"
#include "TestSupport.h"
#include "UVPrecomputeSupport.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace talmero::uvtest;
namespace gen = talmero::gen;

namespace
{
FTalmeroSystemManager& Manager()
{
    return FTalmeroSystemManager::Get();
}

// A vertex whose TargetUV is (U, V) and whose AdvUV is mirrored, so the two sets bin differently.
FUVVertex At(double U, double V)
{
    return FUVVertex(FVector2D(0, 0), FVector2D(U, V), FVector2D(1.0 - U, 1.0 - V), FVector(0, 0, 0));
}

TArray<int32> CellOf(const FSpatialPartitionData& Grid, int32 CX, int32 CY)
{
    const int32 C = CY * FSpatialPartitionData::GRID_SIZE + CX;
    TArray<int32> Out;
    for (int32 I = Grid.GridOffsets[C]; I < Grid.GridOffsets[C + 1]; ++I)
        Out.Add(Grid.CellTriangleIndices[I]);
    return Out;
}

// The cells (cy * 32 + cx) that list triangle T.
TArray<int32> CellsListing(const FSpatialPartitionData& Grid, int32 T)
{
    TArray<int32> Out;
    for (int32 C = 0; C < 1024; ++C)
        for (int32 I = Grid.GridOffsets[C]; I < Grid.GridOffsets[C + 1]; ++I)
            if (Grid.CellTriangleIndices[I] == T)
                Out.Add(C);
    return Out;
}

TArray<int32> Rect(int32 X0, int32 Y0, int32 X1, int32 Y1)
{
    TArray<int32> Out;
    for (int32 Y = Y0; Y <= Y1; ++Y)
        for (int32 X = X0; X <= X1; ++X)
            Out.Add(Y * 32 + X);
    return Out;
}

void ExpectWellFormed(const FSpatialPartitionData& Grid)
{
    ASSERT_EQ(Grid.GridOffsets.Num(), 1025);
    EXPECT_EQ(Grid.GridOffsets[0], 0);
    EXPECT_EQ(Grid.GridOffsets[1024], Grid.CellTriangleIndices.Num());
    for (int32 C = 0; C < 1024; ++C)
    {
        ASSERT_LE(Grid.GridOffsets[C], Grid.GridOffsets[C + 1]) << "cell " << C;
        for (int32 I = Grid.GridOffsets[C] + 1; I < Grid.GridOffsets[C + 1]; ++I)
            ASSERT_LT(Grid.CellTriangleIndices[I - 1], Grid.CellTriangleIndices[I]) << "cell " << C;
    }
}
} // namespace

TEST(SpatialPartition, EmptyStateAndReset)
{
    const FSpatialPartitionData Fresh;
    EXPECT_TRUE(Fresh.CellTriangleIndices.IsEmpty());
    EXPECT_EQ(Fresh.GridOffsets, TArray<int32>{0});
    EXPECT_EQ(FSpatialPartitionData::GRID_SIZE, 32);

    FSpatialPartitionData Grid;
    Manager().BuildSpatialPartition({At(0.1, 0.1), At(0.9, 0.1), At(0.5, 0.9)}, {FIndexedTriangle(0, 1, 2)},
                                    Grid, 0);
    ASSERT_FALSE(Grid.CellTriangleIndices.IsEmpty());
    Grid.Reset();
    EXPECT_TRUE(Grid.CellTriangleIndices.IsEmpty());
    EXPECT_EQ(Grid.CellTriangleIndices.Max(), 0) << "the memory is given back";
    EXPECT_EQ(Grid.GridOffsets, TArray<int32>{0});
}

// No triangles: 1025 zeros, and statistics of zero, in the log's exact wording and order.
TEST(SpatialPartition, NoTrianglesGiveAnEmptyGridAndZeroStatistics)
{
    FSpatialPartitionData Grid;
    Grid.CellTriangleIndices = {7, 8};
    FLogCapture Log;
    Manager().BuildSpatialPartition({At(0.5, 0.5)}, {}, Grid, 0);
    EXPECT_TRUE(Grid.CellTriangleIndices.IsEmpty());
    TArray<int32> Zeros;
    Zeros.Init(0, 1025);
    EXPECT_EQ(Grid.GridOffsets, Zeros);
    const TArray<FString> Want = {TEXT("✅ 空间分区构建完成:"), TEXT("   网格大小: 32x32"),
                                  TEXT("   平均三角形/格子: 0.0"), TEXT("   最大三角形/格子: 0"),
                                  TEXT("   总索引数: 0")};
    EXPECT_EQ(Log.Messages(), Want);
    for (const FString& Line : Want)
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, Line)) << Line.ToUtf8();
}

// Bounding-box binning with the border rules: a coordinate of exactly k/32 belongs to cell k, 1.0 and above
// to the last cell, anything below 0 to the first.
TEST(SpatialPartition, TrianglesAreListedInEveryCellOfTheirClampedBoundingBox)
{
    struct FCase
    {
        const char* Name;
        TArray<FUVVertex> Corners;
        TArray<int32> Cells;
    };
    const double K = 1.0 / 32.0;
    const FCase Cases[] = {
        {"inside one cell",
         {At(5.1 * K, 7.2 * K), At(5.9 * K, 7.3 * K), At(5.5 * K, 7.9 * K)},
         Rect(5, 7, 5, 7)},
        {"on cell borders: the higher cell",
         {At(3 * K, 4 * K), At(5 * K, 4 * K), At(3 * K, 6 * K)},
         Rect(3, 4, 5, 6)},
        {"exactly 1.0: the last cell",
         {At(1.0, 1.0), At(31.5 * K, 1.0), At(1.0, 31.5 * K)},
         Rect(31, 31, 31, 31)},
        {"below 0 and above 1: clamped",
         {At(-0.5, -2.0), At(0.5 * K, -0.1), At(-1.0, 1.5 * K)},
         Rect(0, 0, 0, 1)},
        {"the whole square", {At(-0.1, -0.1), At(1.1, -0.1), At(-0.1, 1.1)}, Rect(0, 0, 31, 31)},
        {"a thin sliver", {At(0.2, 0.5), At(0.8, 0.5 + 1e-9), At(0.2, 0.5)}, Rect(6, 16, 25, 16)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FSpatialPartitionData Grid;
        Manager().BuildSpatialPartition(Case.Corners, {FIndexedTriangle(0, 1, 2)}, Grid, 0);
        ExpectWellFormed(Grid);
        EXPECT_EQ(CellsListing(Grid, 0), Case.Cells);
        EXPECT_EQ(Grid.CellTriangleIndices.Num(), Case.Cells.Num()) << "listed once per cell, nowhere else";
    }
}

// Render mode 3 bins over the advanced layout (AdvUV), every other mode over TargetUV.
TEST(SpatialPartition, TheRenderModeChoosesTheUVSet)
{
    const double K = 1.0 / 32.0;
    // TargetUV in cell (2, 3); AdvUV, mirrored, in cell (29, 28).
    const TArray<FUVVertex> Corners = {At(2.1 * K, 3.1 * K), At(2.9 * K, 3.1 * K), At(2.5 * K, 3.9 * K)};
    for (int32 Mode : {0, 1, 2, 3, 7, -1})
    {
        SCOPED_TRACE(Mode);
        FSpatialPartitionData Grid;
        Manager().BuildSpatialPartition(Corners, {FIndexedTriangle(0, 1, 2)}, Grid, Mode);
        EXPECT_EQ(CellsListing(Grid, 0), Mode == 3 ? Rect(29, 28, 29, 28) : Rect(2, 3, 2, 3));
    }
}

// Triangles sharing cells appear there in ascending order; the statistics count entries, not triangles.
TEST(SpatialPartition, SharedCellsListTrianglesInOrderAndStatisticsFollow)
{
    const double K = 1.0 / 32.0;
    const TArray<FUVVertex> V = {At(0.5 * K, 0.5 * K), At(1.5 * K, 0.5 * K), At(0.5 * K, 1.5 * K),
                                 At(1.5 * K, 1.5 * K)};
    // Triangles 1 and 2 both cover cells (0,0) to (1,1); the degenerate triangle 0 only cell (0,0).
    const TArray<FIndexedTriangle> Triangles = {FIndexedTriangle(0, 0, 0), FIndexedTriangle(0, 1, 3),
                                                FIndexedTriangle(0, 3, 2)};
    FSpatialPartitionData Grid;
    FLogCapture Log;
    Manager().BuildSpatialPartition(V, Triangles, Grid, 0);
    ExpectWellFormed(Grid);
    EXPECT_EQ(CellOf(Grid, 0, 0), (TArray<int32>{0, 1, 2}));
    EXPECT_EQ(CellOf(Grid, 1, 1), (TArray<int32>{1, 2}));
    EXPECT_EQ(CellOf(Grid, 0, 1), (TArray<int32>{1, 2}));
    EXPECT_EQ(Grid.CellTriangleIndices.Num(), 9);
    EXPECT_TRUE(Log.HasMessage(TEXT("   平均三角形/格子: 0.0")));
    EXPECT_TRUE(Log.HasMessage(TEXT("   最大三角形/格子: 3")));
    EXPECT_TRUE(Log.HasMessage(TEXT("   总索引数: 9")));
}

// A triangle naming a vertex that does not exist, or with a UV that is not a number, is left out of every
// cell; the others are binned as usual, and the skip is reported.
TEST(SpatialPartition, TrianglesThatCannotBePlacedAreSkipped)
{
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const double Inf = std::numeric_limits<double>::infinity();
    TArray<FUVVertex> V = {At(0.1, 0.1), At(0.2, 0.1), At(0.1, 0.2), At(NaN, 0.5), At(0.5, Inf)};
    const TArray<FIndexedTriangle> Triangles = {
        FIndexedTriangle(0, 1, 2), FIndexedTriangle(0, 1, 5), FIndexedTriangle(-1, 1, 2),
        FIndexedTriangle(0, 1, 3), FIndexedTriangle(4, 1, 2), FIndexedTriangle(0, 1, 1 << 30),
        FIndexedTriangle(2, 1, 0),
    };
    for (int32 Mode : {0, 3})
    {
        SCOPED_TRACE(Mode);
        FSpatialPartitionData Grid;
        FLogCapture Log;
        Manager().BuildSpatialPartition(V, Triangles, Grid, Mode);
        ExpectWellFormed(Grid);
        for (int32 Entry : Grid.CellTriangleIndices)
            EXPECT_TRUE(Entry == 0 || Entry == 6) << Entry;
        EXPECT_FALSE(CellsListing(Grid, 0).IsEmpty());
        EXPECT_EQ(CellsListing(Grid, 0), CellsListing(Grid, 6));
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, TEXT("   跳过的无效三角形: 5")))
            << Log.Dump().ToUtf8();
    }
}

// On a real screen mesh, each triangle is listed exactly in the cells its layout box touches.
TEST(SpatialPartition, GeneratedScreenHonoursTheInvariants)
{
    FTempProject Project;
    gen::GenOptions Options;
    Options.Density = 24;
    int32 OutUVID = 0;
    const FConfigPair Pair = InstallAndLoad(Project, gen::Generate(Options), OutUVID);
    for (int32 Mode : {0, 3})
    {
        for (const FCaptureComponentConfig& Screen : Pair.InputConfigs)
        {
            FSpatialPartitionData Grid;
            Manager().BuildSpatialPartition(Screen.UniqueVertices, Screen.Triangles, Grid, Mode);
            ExpectWellFormed(Grid);
            // Count per triangle how many cells list it: the area of its clamped cell box.
            TArray<int32> Listed;
            Listed.Init(0, Screen.Triangles.Num());
            for (int32 Entry : Grid.CellTriangleIndices)
                ++Listed[Entry];
            for (int32 T = 0; T < Screen.Triangles.Num(); ++T)
            {
                double MinU = 2, MaxU = -1, MinV = 2, MaxV = -1;
                for (int32 Corner = 0; Corner < 3; ++Corner)
                {
                    const FUVVertex& Vert = Screen.UniqueVertices[Screen.Triangles[T].GetVertexIndex(Corner)];
                    const FVector2D& UV = Mode == 3 ? Vert.AdvUV : Vert.TargetUV;
                    MinU = std::min(MinU, UV.X), MaxU = std::max(MaxU, UV.X);
                    MinV = std::min(MinV, UV.Y), MaxV = std::max(MaxV, UV.Y);
                }
                auto Cell = [](double C) { return std::min(31, std::max(0, int(std::floor(C * 32)))); };
                ASSERT_EQ(Listed[T], (Cell(MaxU) - Cell(MinU) + 1) * (Cell(MaxV) - Cell(MinV) + 1)) << T;
                const TArray<int32> Cells = CellsListing(Grid, T);
                ASSERT_EQ(Cells[0], Cell(MinV) * 32 + Cell(MinU));
                ASSERT_EQ(Cells.Last(), Cell(MaxV) * 32 + Cell(MaxU));
            }
        }
    }
}
