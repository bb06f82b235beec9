// The UV mapping precompute of projection screens: the spatial grid over a screen's output-side UVs.
#include "SysMgr_UVProcessor.h"
#include "Data_LoadData.h"
#include "SysMgr_SystemManager.h"
#include <algorithm>
#include <cmath>

const int32 FSpatialPartitionData::GRID_SIZE = 32;

FSpatialPartitionData::FSpatialPartitionData()
{
    GridOffsets.Add(0);
}

void FSpatialPartitionData::Reset()
{
    CellTriangleIndices.Empty();
    GridOffsets.Empty();
    GridOffsets.Add(0);
}

namespace
{
// Column or row of a UV component: the floor comes first and the clamp after it, so everything below 0
// lands in the first cell and 1.0 and above in the last. Clamped in double before the conversion, so huge
// components stay defined.
int32 GridCellOf(double Component, int32 GridSize)
{
    const double Cell = std::floor(Component * static_cast<double>(GridSize));
    return static_cast<int32>(std::clamp(Cell, 0.0, static_cast<double>(GridSize - 1)));
}

[[maybe_unused]] void BuildGrid(const TArray<FUVVertex>& Vertices, const TArray<FIndexedTriangle>& Triangles,
               FSpatialPartitionData& OutData, int32 CAVERenderMode)
{
    const int32 GridSize = FSpatialPartitionData::GRID_SIZE;
    const int32 NumCells = GridSize * GridSize;
    const bool bAdvanced = CAVERenderMode == 3;

    OutData.Reset();
    TArray<TArray<int32>> Cells;
    Cells.SetNum(NumCells);

    // A triangle that names a vertex outside the array, or whose UVs are not finite numbers, cannot be
    // placed: it is left out of every cell rather than read out of bounds or binned at random.
    int32 Skipped = 0;
    for (int32 T = 0; T < Triangles.Num(); ++T)
    {
        const FIndexedTriangle& Tri = Triangles[T];
        const int32 Corners[3] = {Tri.V0, Tri.V1, Tri.V2};
        double MinU = 0.0, MaxU = 0.0, MinV = 0.0, MaxV = 0.0;
        bool bUsable = true;
        for (int32 K = 0; K < 3 && bUsable; ++K)
        {
            if (!Vertices.IsValidIndex(Corners[K]))
            {
                bUsable = false;
                break;
            }
            const FVector2D& UV = bAdvanced ? Vertices[Corners[K]].AdvUV : Vertices[Corners[K]].TargetUV;
            if (!std::isfinite(UV.X) || !std::isfinite(UV.Y))
            {
                bUsable = false;
                break;
            }
            MinU = K == 0 ? UV.X : std::min(MinU, UV.X);
            MaxU = K == 0 ? UV.X : std::max(MaxU, UV.X);
            MinV = K == 0 ? UV.Y : std::min(MinV, UV.Y);
            MaxV = K == 0 ? UV.Y : std::max(MaxV, UV.Y);
        }
        if (!bUsable)
        {
            ++Skipped;
            continue;
        }
        const int32 X0 = GridCellOf(MinU, GridSize), X1 = GridCellOf(MaxU, GridSize);
        const int32 Y0 = GridCellOf(MinV, GridSize), Y1 = GridCellOf(MaxV, GridSize);
        for (int32 CY = Y0; CY <= Y1; ++CY)
        {
            for (int32 CX = X0; CX <= X1; ++CX)
            {
                Cells[CY * GridSize + CX].Add(T);
            }
        }
    }

    OutData.CellTriangleIndices.Reserve(2 * Triangles.Num());
    OutData.GridOffsets.Init(0, NumCells + 1);
    for (int32 C = 0; C < NumCells; ++C)
    {
        OutData.GridOffsets[C] = OutData.CellTriangleIndices.Num();
        OutData.CellTriangleIndices.Append(Cells[C]);
    }
    OutData.GridOffsets[NumCells] = OutData.CellTriangleIndices.Num();

    const float Average =
        Triangles.Num() > 0 ? static_cast<float>(OutData.CellTriangleIndices.Num()) / static_cast<float>(NumCells)
                            : 0.0f;
    int32 Maximum = 0;
    for (int32 C = 0; C < NumCells; ++C)
    {
        Maximum = std::max(Maximum, OutData.GridOffsets[C + 1] - OutData.GridOffsets[C]);
    }

    UE_LOG(LogTemp, Log, TEXT("✅ 空间分区构建完成:"));
    UE_LOG(LogTemp, Log, TEXT("   网格大小: %dx%d"), GridSize, GridSize);
    UE_LOG(LogTemp, Log, TEXT("   平均三角形/格子: %.1f"), Average);
    UE_LOG(LogTemp, Log, TEXT("   最大三角形/格子: %d"), Maximum);
    UE_LOG(LogTemp, Log, TEXT("   总索引数: %d"), OutData.CellTriangleIndices.Num());
    if (Skipped > 0)
    {
        UE_LOG(LogTemp, Warning, TEXT("   跳过的无效三角形: %d"), Skipped);
    }
}
} // namespace
