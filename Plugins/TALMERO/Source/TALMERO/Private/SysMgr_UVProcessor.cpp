// The UV mapping precompute of projection screens: the spatial grid over a screen's output-side UVs, the
// game-thread side that prepares one screen's request, and the render-thread side that draws its mapping.
#include "SysMgr_UVProcessor.h"
#include "Data_LoadData.h"
#include "CommonRenderResources.h"
#include "Engine/Engine.h"
#include "Engine/TextureRenderTarget2D.h"
#include "GlobalShader.h"
#include "PipelineStateCache.h"
#include "RHI.h"
#include "RHIStaticStates.h"
#include "RenderingThread.h"
#include "Sdr_ComputeShader.h"
#include "ShaderParameterUtils.h"
#include "SysMgr_SystemManager.h"
#include "TextureResource.h"
#include "VRCameraComponent.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
} // namespace

void FTalmeroSystemManager::BuildSpatialPartition(const TArray<FUVVertex>& Vertices,
                                                  const TArray<FIndexedTriangle>& Triangles,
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

    const float Average = Triangles.Num() > 0 ? static_cast<float>(OutData.CellTriangleIndices.Num()) /
                                                    static_cast<float>(NumCells)
                                              : 0.0f;
    int32 Maximum = 0;
    for (int32 C = 0; C < NumCells; ++C)
    {
        Maximum = std::max(Maximum, OutData.GridOffsets[C + 1] - OutData.GridOffsets[C]);
    }

    KX_LOG(LogTemp, Log, TEXT("✅ 空间分区构建完成:"));
    KX_LOG(LogTemp, Log, TEXT("   网格大小: %dx%d"), GridSize, GridSize);
    KX_LOG(LogTemp, Log, TEXT("   平均三角形/格子: %.1f"), Average);
    KX_LOG(LogTemp, Log, TEXT("   最大三角形/格子: %d"), Maximum);
    KX_LOG(LogTemp, Log, TEXT("   总索引数: %d"), OutData.CellTriangleIndices.Num());
    if (Skipped > 0)
    {
        KX_LOG(LogTemp, Warning, TEXT("   跳过的无效三角形: %d"), Skipped);
    }
}

// ---- UV mapping precompute (game thread) ----

namespace
{
// One side of the mapping texture: the output's side scaled, to the nearest integer (halves up) in single
// precision, never under 32.
int32 MappingSide(int32 OutputSide, float Scale)
{
    const float Scaled = std::floor(static_cast<float>(OutputSide) * Scale + 0.5f);
    if (!(Scaled >= 32.0f))
    {
        return 32;
    }
    return Scaled < 65536.0f ? static_cast<int32>(Scaled) : 65536;
}
} // namespace

void FTalmeroSystemManager::CreateCaveUVs(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    ApplyPendingUVResultsLocked();
    FTalmeroInstanceData& Record = GetOrCreateInstanceData(InstanceID);
    KX_LOG(LogTemp, Warning, TEXT("预计算UV for %s"), *InstanceID);
    if (!Record.bConfigDataLoaded || Record.ConfigData.InputConfigs.IsEmpty())
    {
        return;
    }
    if (Record.CaveCaptures.Num() != Record.ConfigData.InputConfigs.Num())
    {
        KX_LOG(LogTemp, Error, TEXT("预计算UV: 数组大小不匹配 for %s! 预期: %d, 实际: %d"), *InstanceID,
               Record.ConfigData.InputConfigs.Num(), Record.CaveCaptures.Num());
        return;
    }
    for (int32 Index = 0; Index < Record.CaveCaptures.Num(); ++Index)
    {
        FTalmeroCapture& Capture = Record.CaveCaptures[Index];
        if (Capture.bIsActive && Capture.RenderTarget)
        {
            InitializeUVData(InstanceID, Capture, Record.ConfigData.InputConfigs[Index]);
        }
    }
}

void FTalmeroSystemManager::InitializeUVData(const FString& InstanceID, FTalmeroCapture& Capture,
                                             const FCaptureComponentConfig& Config)
{
    (void)Config;
    FScopeLock Lock(&CriticalSection);
    FTalmeroInstanceData& Record = GetOrCreateInstanceData(InstanceID);
    int32 CaptureIndex = INDEX_NONE;
    for (int32 Index = 0; Index < Record.CaveCaptures.Num(); ++Index)
    {
        if (&Record.CaveCaptures[Index] == &Capture)
        {
            CaptureIndex = Index;
            break;
        }
    }
    const UVRCameraComponent* Component = Record.OwnerComponent.Get();
    if (!Component || !Component->GetWorld())
    {
        return;
    }
    PrecomputeUVMappingForCapture(InstanceID, CaptureIndex);
}

void FTalmeroSystemManager::PrecomputeUVMappingForCapture(const FString& InstanceID, int32 CaptureIndex)
{
    FScopeLock Lock(&CriticalSection);
    FTalmeroInstanceData& Record = GetOrCreateInstanceData(InstanceID);
    if (CaptureIndex < 0 || CaptureIndex >= Record.CaveCaptures.Num() || !Record.bConfigDataLoaded ||
        !Record.ConfigData.InputConfigs.IsValidIndex(CaptureIndex))
    {
        return;
    }
    FTalmeroCapture& Capture = Record.CaveCaptures[CaptureIndex];
    const FCaptureComponentConfig& Config = Record.ConfigData.InputConfigs[CaptureIndex];
    if (!Capture.bIsActive || !Capture.RenderTarget)
    {
        return;
    }

    if (Capture.PrecomputedUV)
    {
        ENQUEUE_RENDER_COMMAND(CleanupOldUVBuffer)
        ([InstanceID, CaptureIndex](FRHICommandListImmediate& RHICmdList)
         { FTalmeroSystemManager::Get().ReleaseOldUVBuffers(RHICmdList, InstanceID, CaptureIndex); });
        ReleaseRenderTarget(Capture.PrecomputedUV);
    }
    Capture.bGPUPrecomputed = false;
    Capture.bIndexedDataUploaded = false;

    const FIntPoint OutputSize = Record.ProcessedRenderTarget ? FIntPoint(Record.ProcessedRenderTarget->SizeX,
                                                                          Record.ProcessedRenderTarget->SizeY)
                                                              : FIntPoint(1920, 1080);
    const int32 Width = MappingSide(OutputSize.X, Record.PrecomputedUVScale);
    const int32 Height = MappingSide(OutputSize.Y, Record.PrecomputedUVScale);

    const int32 RenderMode = Record.CAVERenderMode;
    FUVPrecomputeRequest Request;
    Request.InstanceID = InstanceID;
    Request.CaptureIndex = CaptureIndex;
    if (RenderMode == 3)
    {
        Request.OutputCropRegion = FCropRegion(0.0f, 0.0f, 1.0f, 1.0f);
    }
    else if (Record.ConfigData.OutputConfigs.IsValidIndex(Record.OutUVID - 1))
    {
        Request.OutputCropRegion = Record.ConfigData.OutputConfigs[Record.OutUVID - 1].OutputCropRegion;
    }
    else
    {
        // No such output: the whole layout rather than a read past the output list.
        KX_LOG(LogTemp, Warning, TEXT("预计算UV: 输出编号 %d 无效，使用整个布局 for %s"), Record.OutUVID,
               *InstanceID);
        Request.OutputCropRegion = FCropRegion(0.0f, 0.0f, 1.0f, 1.0f);
    }
    Request.CropRegion = Config.CropRegion;

    UObject* Outer = GEngine ? static_cast<UObject*>(GEngine) : static_cast<UObject*>(GetTransientPackage());
    UTextureRenderTarget2D* Texture = NewObject<UTextureRenderTarget2D>(Outer);
    if (!Texture)
    {
        KX_LOG(LogTemp, Error, TEXT("预计算UV: 无法创建UV映射纹理 for %s"), *InstanceID);
        return;
    }
    Texture->AddToRoot();
    RegisterTexture(Texture);
    Texture->RenderTargetFormat = RTF_RGBA16f;
    // Cleared to the "uncovered" encoding, so a texture that is never drawn maps nothing.
    Texture->ClearColor = FLinearColor(0.0f, 0.0f, 0.0f, 0.0f);
    Texture->InitAutoFormat(static_cast<uint32>(Width), static_cast<uint32>(Height));
    Texture->UpdateResourceImmediate(true);
    Capture.PrecomputedUV = Texture;

    const TArray<FUVVertex>& Vertices = Config.UniqueVertices;
    const TArray<FIndexedTriangle>& Triangles = Config.Triangles;
    Request.UVData.Reserve(8 * Vertices.Num());
    for (const FUVVertex& Vertex : Vertices)
    {
        const FVector2D& Layout = RenderMode == 3 ? Vertex.AdvUV : Vertex.TargetUV;
        Request.UVData.Add(static_cast<float>(Vertex.SourceUV.X));
        Request.UVData.Add(static_cast<float>(Vertex.SourceUV.Y));
        Request.UVData.Add(static_cast<float>(Layout.X));
        Request.UVData.Add(static_cast<float>(Layout.Y));
        for (int32 Reserved = 0; Reserved < 4; ++Reserved)
        {
            Request.UVData.Add(0.0f);
        }
    }
    Request.TriangleIndices.Reserve(3 * Triangles.Num());
    for (const FIndexedTriangle& Triangle : Triangles)
    {
        Request.TriangleIndices.Add(Triangle.V0);
        Request.TriangleIndices.Add(Triangle.V1);
        Request.TriangleIndices.Add(Triangle.V2);
    }

    FSpatialPartitionData Grid;
    BuildSpatialPartition(Vertices, Triangles, Grid, RenderMode);
    Request.CellTriangleIndices = std::move(Grid.CellTriangleIndices);
    Request.GridOffsets = std::move(Grid.GridOffsets);

    Request.VertexCount = Vertices.Num();
    Request.TriangleCount = Triangles.Num();
    if (RenderMode == 1)
    {
        Request.Vertex3DData.Reserve(3 * Vertices.Num());
        for (const FUVVertex& Vertex : Vertices)
        {
            Request.Vertex3DData.Add(static_cast<float>(Vertex.VertexPosition.X));
            Request.Vertex3DData.Add(static_cast<float>(Vertex.VertexPosition.Y));
            Request.Vertex3DData.Add(static_cast<float>(Vertex.VertexPosition.Z));
        }
        if (!Config.EdgeSegments.IsEmpty())
        {
            Request.EdgeData.Reserve(6 * Config.EdgeSegments.Num());
            for (const FEdgeSegment& Edge : Config.EdgeSegments)
            {
                for (const FVector& End : {Edge.StartPosition, Edge.EndPosition})
                {
                    Request.EdgeData.Add(static_cast<float>(End.X));
                    Request.EdgeData.Add(static_cast<float>(End.Y));
                    Request.EdgeData.Add(static_cast<float>(End.Z));
                }
            }
            Request.EdgeCount = Config.EdgeSegments.Num();
        }
    }
    Request.MappingSize = FIntPoint(Width, Height);

    Request.CAVERenderMode = GetCAVERenderMode(InstanceID);
    Request.HorizontalAngle = GetHorizontalAngle(InstanceID);
    Request.VerticalAngle = GetVerticalAngle(InstanceID);
    Request.CameraPosition = GetCameraPosition(InstanceID);
    Request.CameraFOV = GetCameraFOV(InstanceID);
    Request.bShowEdges = GetShowEdges(InstanceID);
    Request.EdgeThickness = GetEdgeThickness(InstanceID);
    Request.EdgeColor = GetEdgeColor(InstanceID);
    if (RenderMode == 1)
    {
        AppendPerspectiveBins(Request);
    }
    else
    {
        AppendLayoutBins(Request);
    }

    Capture.PrecomputedUVCoverage = MappingCoverage(Request);

    Request.TargetResource = Texture->GameThread_GetRenderTargetResource();
    if (!Request.TargetResource)
    {
        return;
    }
    // Only the newest request of a capture may leave its results there (see ApplyUVResult).
    TArray<uint64>& Serials = LatestUVRequests.FindOrAdd(InstanceID);
    if (Serials.Num() <= CaptureIndex)
    {
        Serials.SetNum(CaptureIndex + 1);
    }
    const uint64 Serial = ++UVRequestSerial;
    Serials[CaptureIndex] = Serial;

    ENQUEUE_RENDER_COMMAND(PrecomputeUVGPU_Indexed)
    ([Request = std::move(Request), Serial](FRHICommandListImmediate& RHICmdList)
     { FTalmeroSystemManager::Get().PrecomputeUVOnGPU(RHICmdList, Request, Serial); });
}

// ---- Perspective bins (game thread) ----

namespace
{
struct FVec3d
{
    double X = 0.0, Y = 0.0, Z = 0.0;
};

FVec3d Sub(const FVec3d& A, const FVec3d& B)
{
    return {A.X - B.X, A.Y - B.Y, A.Z - B.Z};
}

double Dot(const FVec3d& A, const FVec3d& B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}

bool IsFinite(const FVec3d& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}

// The request's camera as the shader builds it, in double; the margins below absorb the difference.
struct FBinCamera
{
    FVec3d Origin, Forward, Right, Up;
    double TanHalfFov = 1.0;
    double Width = 1.0, Height = 1.0;
    // Pixels a direction error of one radian moves a point at the picture's centre.
    double PixelsPerRadian = 1.0;

    explicit FBinCamera(const FUVPrecomputeRequest& Request)
    {
        const FVector3f Position(Request.CameraPosition);
        Origin = {Position.X, Position.Y, Position.Z};
        const double Pi = 3.14159265358979323846;
        const double Pitch = static_cast<double>(Request.VerticalAngle) * Pi / 180.0;
        const double Yaw = static_cast<double>(Request.HorizontalAngle) * Pi / 180.0;
        Forward = {std::cos(Pitch) * std::cos(Yaw), std::cos(Pitch) * std::sin(Yaw), std::sin(Pitch)};
        Right = {-std::sin(Yaw), std::cos(Yaw), 0.0};
        Up = {-std::sin(Pitch) * std::cos(Yaw), -std::sin(Pitch) * std::sin(Yaw), std::cos(Pitch)};
        const double Fov = std::clamp(static_cast<double>(Request.CameraFOV), 1.0, 179.0);
        TanHalfFov = std::tan(Fov * Pi / 360.0);
        Width = Request.MappingSize.X;
        Height = Request.MappingSize.Y;
        PixelsPerRadian = 0.5 * Width / TanHalfFov;
    }

    FVec3d ToView(const FVec3d& World) const
    {
        const FVec3d Rel = Sub(World, Origin);
        return {Dot(Rel, Right), Dot(Rel, Up), Dot(Rel, Forward)};
    }
};

// Where an item of the bins goes: nowhere, every pixel's list, or the bins its padded shape reaches. Shapes
// are in pixel-centre coordinates (the centre of pixel x is x + 0.5).
struct FBinPlacement
{
    enum class EKind : uint8
    {
        None,
        Unbounded,
        Shape,
    };
    EKind Kind = EKind::None;
    // The projected corners (three for a triangle, two for a segment) and how far around them a pixel centre
    // may still be decided by the item.
    double X[3] = {0.0, 0.0, 0.0}, Y[3] = {0.0, 0.0, 0.0};
    int32 NumCorners = 0;
    double Pad = 0.0;
    double MinX = 0.0, MinY = 0.0, MaxX = 0.0, MaxY = 0.0; // padded bounds

    // Whether the padded shape may reach a pixel centre inside [X0, X1] x [Y0, Y1]: the bounds overlap and,
    // for a triangle, no side of it has the whole rectangle beyond reach on its outer side.
    bool Reaches(double X0, double Y0, double X1, double Y1) const
    {
        if (MaxX < X0 || MinX > X1 || MaxY < Y0 || MinY > Y1)
        {
            return false;
        }
        if (NumCorners != 3)
        {
            return true;
        }
        const double Area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
        if (!(std::abs(Area) > 0.0))
        {
            return true;
        }
        const double Winding = Area > 0.0 ? 1.0 : -1.0;
        for (int32 K = 0; K < 3; ++K)
        {
            const int32 L = (K + 1) % 3;
            // Outward normal of side K -> L, of unit length, so distances come out in pixels.
            const double DX = X[L] - X[K], DY = Y[L] - Y[K];
            const double Length = std::sqrt(DX * DX + DY * DY);
            if (!(Length > 0.0))
            {
                continue;
            }
            const double NX = Winding * DY / Length, NY = -Winding * DX / Length;
            // The rectangle's corner least far out along the normal.
            const double Nearest =
                std::min(NX * (X0 - X[K]), NX * (X1 - X[K])) + std::min(NY * (Y0 - Y[K]), NY * (Y1 - Y[K]));
            if (Nearest > Pad)
            {
                return false;
            }
        }
        return true;
    }
};

// The shape of points given in view space, all well in front of the camera, padded for everything the
// shader does differently: float arithmetic, its own sines and cosines, the decision margins, and Reach
// (pixels) of its own.
FBinPlacement PlaceProjected(const FBinCamera& Camera, const FVec3d* Views, int32 Count, double Reach)
{
    FBinPlacement Out;
    Out.Kind = FBinPlacement::EKind::Shape;
    Out.NumCorners = Count;
    double MaxNdc = 0.0;
    for (int32 I = 0; I < Count; ++I)
    {
        const double NdcX = Views[I].X / (Views[I].Z * Camera.TanHalfFov);
        const double NdcY = Views[I].Y * (Camera.Width / Camera.Height) / (Views[I].Z * Camera.TanHalfFov);
        Out.X[I] = (NdcX + 1.0) * 0.5 * Camera.Width;
        Out.Y[I] = (1.0 - NdcY) * 0.5 * Camera.Height;
        Out.MinX = I == 0 ? Out.X[I] : std::min(Out.MinX, Out.X[I]);
        Out.MaxX = I == 0 ? Out.X[I] : std::max(Out.MaxX, Out.X[I]);
        Out.MinY = I == 0 ? Out.Y[I] : std::min(Out.MinY, Out.Y[I]);
        Out.MaxY = I == 0 ? Out.Y[I] : std::max(Out.MaxY, Out.Y[I]);
        MaxNdc = std::max({MaxNdc, std::abs(NdcX), std::abs(NdcY)});
    }
    const double Extent = std::max(Out.MaxX - Out.MinX, Out.MaxY - Out.MinY);
    Out.Pad = 2.0 + Reach + 1e-3 * Extent +
              1e-4 * Camera.PixelsPerRadian * (1.0 + MaxNdc * MaxNdc) * Camera.TanHalfFov;
    Out.MinX -= Out.Pad;
    Out.MinY -= Out.Pad;
    Out.MaxX += Out.Pad;
    Out.MaxY += Out.Pad;
    return Out;
}

FBinPlacement PlaceTriangle(const FBinCamera& Camera, const FVec3d (&Corners)[3])
{
    FBinPlacement Out;
    FVec3d Views[3];
    double MaxDistance = 0.0;
    for (int32 K = 0; K < 3; ++K)
    {
        if (!IsFinite(Corners[K]))
        {
            Out.Kind = FBinPlacement::EKind::Unbounded;
            return Out;
        }
        Views[K] = Camera.ToView(Corners[K]);
        MaxDistance = std::max(MaxDistance, std::sqrt(Dot(Views[K], Views[K])));
    }
    const double MinZ = std::min({Views[0].Z, Views[1].Z, Views[2].Z});
    const double MaxZ = std::max({Views[0].Z, Views[1].Z, Views[2].Z});
    // A hit lies in front of the camera (its distance along the forward axis is above the shader's minimum).
    if (MaxZ < -(1e-3 + 1e-4 * MaxDistance))
    {
        return Out;
    }
    // Near or across the camera's plane the projection is unbounded or too sensitive to bound.
    if (MinZ < std::max(1e-3, 1e-2 * MaxDistance))
    {
        Out.Kind = FBinPlacement::EKind::Unbounded;
        return Out;
    }
    return PlaceProjected(Camera, Views, 3, 0.0);
}

// EdgeLimit: the shader's outline reach in pixels (EdgeThickness x mapping width, in float).
FBinPlacement PlaceSegment(const FBinCamera& Camera, const FVec3d& Start, const FVec3d& End, float EdgeLimit)
{
    FBinPlacement Out;
    if (!(EdgeLimit >= 0.0f))
    {
        return Out; // no pixel is within a negative (or undefined) reach
    }
    if (!IsFinite(Start) || !IsFinite(End) || !std::isfinite(EdgeLimit))
    {
        Out.Kind = FBinPlacement::EKind::Unbounded;
        return Out;
    }
    const FVec3d Views[2] = {Camera.ToView(Start), Camera.ToView(End)};
    const double MaxDistance = std::sqrt(std::max(Dot(Views[0], Views[0]), Dot(Views[1], Views[1])));
    // The shader clips outlines 0.1 cm in front of the camera and drops what lies wholly before that plane.
    const double NearPlane = 0.1;
    const double MaxZ = std::max(Views[0].Z, Views[1].Z), MinZ = std::min(Views[0].Z, Views[1].Z);
    if (MaxZ < NearPlane - (0.01 + 1e-4 * MaxDistance))
    {
        return Out;
    }
    // A clipped end lands anywhere on the picture, and float clipping is not precise enough to bound it.
    if (MinZ < std::max(1.0, 1e-2 * MaxDistance))
    {
        Out.Kind = FBinPlacement::EKind::Unbounded;
        return Out;
    }
    return PlaceProjected(Camera, Views, 2, static_cast<double>(EdgeLimit));
}

struct FBinRange
{
    int32 X0 = 0, Y0 = 0, X1 = -1, Y1 = -1;
    bool IsEmpty() const { return X1 < X0 || Y1 < Y0; }
};

// The bins of the pixels whose centres the padded bounds reach; empty when they stay off the picture.
FBinRange BinsOf(const FBinPlacement& Item, int32 BinSize, int32 Width, int32 Height)
{
    FBinRange Out;
    // Pixel x has its centre at x + 0.5.
    const double X0 = std::ceil(Item.MinX - 0.5), X1 = std::floor(Item.MaxX - 0.5);
    const double Y0 = std::ceil(Item.MinY - 0.5), Y1 = std::floor(Item.MaxY - 0.5);
    if (!(X1 >= 0.0 && Y1 >= 0.0 && X0 <= Width - 1.0 && Y0 <= Height - 1.0 && X0 <= X1 && Y0 <= Y1))
    {
        return Out;
    }
    Out.X0 = static_cast<int32>(std::max(X0, 0.0)) / BinSize;
    Out.Y0 = static_cast<int32>(std::max(Y0, 0.0)) / BinSize;
    Out.X1 = static_cast<int32>(std::min(X1, Width - 1.0)) / BinSize;
    Out.Y1 = static_cast<int32>(std::min(Y1, Height - 1.0)) / BinSize;
    return Out;
}

// Values of one triangle entry: its index, then corner A and the edges B - A, C - A as float bits; of one
// segment entry: its two ends as float bits.
constexpr int32 BinTriangleEntry = 10;
constexpr int32 BinSegmentEntry = 6;
// The smallest bin side, in pixels.
constexpr int32 PerspectiveBinSize = 8;
constexpr int32 LayoutBinSize = 8;
// Values of one layout bin entry: the triangle's index, the cells that list it (5 bits each: first and last
// column, first and last row), then its corners' layout UVs as float bits.
constexpr int32 LayoutBinEntry = 8;
} // namespace

void AppendPerspectiveBins(FUVPrecomputeRequest& Request)
{
    const int32 Width = Request.MappingSize.X, Height = Request.MappingSize.Y;
    if (Width <= 0 || Height <= 0)
    {
        return;
    }
    const FBinCamera Camera(Request);
    auto Position = [&Request](int32 Vertex)
    {
        const float* P = Request.Vertex3DData.GetData() + 3 * Vertex;
        return FVec3d{P[0], P[1], P[2]};
    };

    // Every triangle and shown segment placed once. A triangle naming a vertex the shader cannot read hits
    // nothing there and is left out.
    const int32 NumVertices =
        std::min({Request.VertexCount, Request.UVData.Num() / 8, Request.Vertex3DData.Num() / 3});
    const int32 NumTriangles = std::clamp(Request.TriangleCount, 0, Request.TriangleIndices.Num() / 3);
    const int32 NumEdges =
        Request.bShowEdges ? std::clamp(Request.EdgeCount, 0, Request.EdgeData.Num() / 6) : 0;
    std::vector<FBinPlacement> Triangles(static_cast<size_t>(std::max(NumTriangles, 0)));
    for (int32 T = 0; T < NumTriangles; ++T)
    {
        const int32* Corner = Request.TriangleIndices.GetData() + 3 * T;
        if (Corner[0] < 0 || Corner[1] < 0 || Corner[2] < 0 || Corner[0] >= NumVertices ||
            Corner[1] >= NumVertices || Corner[2] >= NumVertices)
        {
            continue;
        }
        const FVec3d Corners[3] = {Position(Corner[0]), Position(Corner[1]), Position(Corner[2])};
        Triangles[static_cast<size_t>(T)] = PlaceTriangle(Camera, Corners);
    }
    const float EdgeLimit = Request.EdgeThickness * static_cast<float>(Width);
    std::vector<FBinPlacement> Edges(static_cast<size_t>(std::max(NumEdges, 0)));
    for (int32 E = 0; E < NumEdges; ++E)
    {
        const float* S = Request.EdgeData.GetData() + 6 * E;
        Edges[static_cast<size_t>(E)] =
            PlaceSegment(Camera, {S[0], S[1], S[2]}, {S[3], S[4], S[5]}, EdgeLimit);
    }

    // Small bins (a multiple of the blocks pixels are shaded in), larger when the bins or their lists
    // (counted by bounds, an upper limit) would grow too long. What cannot be bounded goes into every bin.
    const int64 MaxValues = int64(1) << 24;
    const int64 MaxBins = int64(1) << 18;
    int32 BinSize = PerspectiveBinSize;
    for (; BinSize < 4096; BinSize *= 2)
    {
        const int64 Bins = int64((Width + BinSize - 1) / BinSize) * int64((Height + BinSize - 1) / BinSize);
        int64 Values = 0;
        for (const std::vector<FBinPlacement>* Items : {&Triangles, &Edges})
        {
            const int64 Size = Items == &Triangles ? BinTriangleEntry : BinSegmentEntry;
            for (const FBinPlacement& Item : *Items)
            {
                if (Item.Kind == FBinPlacement::EKind::Unbounded)
                {
                    Values += Bins * Size;
                }
                else if (Item.Kind == FBinPlacement::EKind::Shape)
                {
                    const FBinRange Range = BinsOf(Item, BinSize, Width, Height);
                    Values += Range.IsEmpty()
                                  ? 0
                                  : int64(Range.X1 - Range.X0 + 1) * (Range.Y1 - Range.Y0 + 1) * Size;
                }
            }
        }
        if (Values <= MaxValues && Bins <= MaxBins)
        {
            break;
        }
    }
    const int32 BinsX = (Width + BinSize - 1) / BinSize, BinsY = (Height + BinSize - 1) / BinSize;
    const int32 NumBins = BinsX * BinsY;

    auto ForEachBin = [&](const FBinPlacement& Item, auto&& Visit)
    {
        if (Item.Kind == FBinPlacement::EKind::Unbounded)
        {
            for (int32 Bin = 0; Bin < NumBins; ++Bin)
            {
                Visit(Bin);
            }
            return;
        }
        if (Item.Kind != FBinPlacement::EKind::Shape)
        {
            return;
        }
        const FBinRange Range = BinsOf(Item, BinSize, Width, Height);
        for (int32 Y = Range.Y0; Y <= Range.Y1; ++Y)
        {
            for (int32 X = Range.X0; X <= Range.X1; ++X)
            {
                // The centres of the bin's pixels.
                const double X0 = X * BinSize + 0.5, Y0 = Y * BinSize + 0.5;
                const double X1 = std::min(X0 + BinSize - 1, Width - 0.5);
                const double Y1 = std::min(Y0 + BinSize - 1, Height - 0.5);
                if (Item.Reaches(X0, Y0, X1, Y1))
                {
                    Visit(Y * BinsX + X);
                }
            }
        }
    };

    // Counted first (bin b: triangle values at 2b, segment values at 2b + 1), then filled in index order.
    std::vector<int64> Counts(2 * static_cast<size_t>(NumBins), 0);
    for (const FBinPlacement& Item : Triangles)
    {
        ForEachBin(Item, [&](int32 Bin) { Counts[2 * size_t(Bin)] += BinTriangleEntry; });
    }
    for (const FBinPlacement& Item : Edges)
    {
        ForEachBin(Item, [&](int32 Bin) { Counts[2 * size_t(Bin) + 1] += BinSegmentEntry; });
    }

    TArray<int32>& Values = Request.CellTriangleIndices;
    TArray<int32>& Offsets = Request.GridOffsets;
    Offsets.Reserve(Offsets.Num() + 3 + 2 * NumBins + 1);
    Offsets.Add(BinSize);
    Offsets.Add(BinsX);
    Offsets.Add(BinsY);
    std::vector<int64> Next(Counts.size());
    int64 Cursor = Values.Num();
    for (size_t I = 0; I < Counts.size(); ++I)
    {
        Offsets.Add(static_cast<int32>(Cursor));
        Next[I] = Cursor;
        Cursor += Counts[I];
    }
    Offsets.Add(static_cast<int32>(Cursor));
    Values.SetNum(static_cast<int32>(Cursor));
    auto Put = [&Values, &Next](size_t List, const int32* Entry, int32 Size)
    {
        std::memcpy(&Values[static_cast<int32>(Next[List])], Entry, sizeof(int32) * size_t(Size));
        Next[List] += Size;
    };
    for (int32 T = 0; T < NumTriangles; ++T)
    {
        if (Triangles[size_t(T)].Kind == FBinPlacement::EKind::None)
        {
            continue;
        }
        const int32* Corner = Request.TriangleIndices.GetData() + 3 * T;
        const float* A = Request.Vertex3DData.GetData() + 3 * Corner[0];
        const float* B = Request.Vertex3DData.GetData() + 3 * Corner[1];
        const float* C = Request.Vertex3DData.GetData() + 3 * Corner[2];
        const float Floats[9] = {A[0],        A[1],        A[2],        B[0] - A[0], B[1] - A[1],
                                 B[2] - A[2], C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        int32 Entry[BinTriangleEntry] = {T};
        std::memcpy(Entry + 1, Floats, sizeof(Floats));
        ForEachBin(Triangles[size_t(T)], [&](int32 Bin) { Put(2 * size_t(Bin), Entry, BinTriangleEntry); });
    }
    for (int32 E = 0; E < NumEdges; ++E)
    {
        int32 Entry[BinSegmentEntry];
        std::memcpy(Entry, Request.EdgeData.GetData() + 6 * E, sizeof(Entry));
        ForEachBin(Edges[size_t(E)], [&](int32 Bin) { Put(2 * size_t(Bin) + 1, Entry, BinSegmentEntry); });
    }
}

// ---- The mapping's covered texels (game thread) ----

namespace
{
// The grid's own 32 x 32 cells come first in GridOffsets; the perspective bins' header follows them.
constexpr int32 LayoutGridOffsets = 32 * 32 + 1;

FIntRect BinCoverage(const FUVPrecomputeRequest& Request)
{
    const TArray<int32>& Offsets = Request.GridOffsets;
    const int32 Width = Request.MappingSize.X, Height = Request.MappingSize.Y;
    if (Offsets.Num() < LayoutGridOffsets + 3)
    {
        return FIntRect(0, 0, 0, 0);
    }
    const int32 BinSize = Offsets[LayoutGridOffsets];
    const int32 BinsX = Offsets[LayoutGridOffsets + 1], BinsY = Offsets[LayoutGridOffsets + 2];
    if (BinSize <= 0 || BinsX <= 0 || BinsY <= 0 ||
        Offsets.Num() != LayoutGridOffsets + 3 + 2 * BinsX * BinsY + 1)
    {
        // Not bins the shader can read: it covers nothing then.
        return FIntRect(0, 0, 0, 0);
    }
    FIntRect Rect(INT32_MAX, INT32_MAX, 0, 0);
    for (int32 Y = 0; Y < BinsY; ++Y)
    {
        for (int32 X = 0; X < BinsX; ++X)
        {
            const int32 Base = LayoutGridOffsets + 3 + 2 * (Y * BinsX + X);
            if (Offsets[Base] >= Offsets[Base + 2])
            {
                continue;
            }
            // The shader puts pixels past the last bin into it.
            Rect.Min.X = std::min(Rect.Min.X, X * BinSize);
            Rect.Min.Y = std::min(Rect.Min.Y, Y * BinSize);
            Rect.Max.X = X == BinsX - 1 ? Width : std::max(Rect.Max.X, (X + 1) * BinSize);
            Rect.Max.Y = Y == BinsY - 1 ? Height : std::max(Rect.Max.Y, (Y + 1) * BinSize);
        }
    }
    return Rect;
}

// One axis of the layout window: a layout coordinate to the mapping's pixel coordinate (pixel centres at
// half-integers). False when the window does not spread the pixels over a span of the layout.
struct FLayoutAxis
{
    double Start = 0.0, Size = 1.0, Resolution = 1.0;
    bool IsUsable() const { return std::isfinite(Start) && std::isfinite(Size) && std::abs(Size) > 1e-30; }
    double ToPixel(double Layout) const { return (Layout - Start) * Resolution / Size; }
};

// [Lo, Hi] in layout units to the pixels (Max exclusive) whose centres may fall in it, with Margin pixels
// more on each side, clamped to [0, Resolution].
void PixelSpan(const FLayoutAxis& Axis, double Lo, double Hi, double Margin, int32& OutMin, int32& OutMax)
{
    double A = Axis.ToPixel(Lo), B = Axis.ToPixel(Hi);
    if (A > B)
    {
        std::swap(A, B);
    }
    const double Limit = Axis.Resolution;
    const double First = std::floor(A - 0.5 - Margin), Last = std::ceil(B - 0.5 + Margin);
    OutMin = static_cast<int32>(std::clamp(std::isnan(First) ? 0.0 : First, 0.0, Limit));
    OutMax = static_cast<int32>(std::clamp(std::isnan(Last) ? Limit : Last + 1.0, 0.0, Limit));
}

// Where in the mapping the layout search may accept each triangle.
class FLayoutReach
{
public:
    enum class EKind
    {
        None,      // the shader never accepts it (a corner it cannot read, or not finite)
        Pixels,    // only at pixels of the rectangle
        Everywhere // too thin to bound
    };

    explicit FLayoutReach(const FUVPrecomputeRequest& InRequest)
        : Request(InRequest), Width(InRequest.MappingSize.X),
          Height(InRequest.MappingSize.Y), AxisX{InRequest.OutputCropRegion.StartX,
                                                 InRequest.OutputCropRegion.Width,
                                                 double(InRequest.MappingSize.X)},
          AxisY{InRequest.OutputCropRegion.StartY, InRequest.OutputCropRegion.Height,
                double(InRequest.MappingSize.Y)},
          NumVertices(std::min(InRequest.VertexCount, InRequest.UVData.Num() / 8)),
          NumTriangles(std::clamp(InRequest.TriangleCount, 0, InRequest.TriangleIndices.Num() / 3))
    {
        bBounded = AxisX.IsUsable() && AxisY.IsUsable();
        if (bBounded)
        {
            // The shader places a pixel in the layout in float: a pixel's worth of rounding on top of the
            // margin.
            const FCropRegion& Crop = Request.OutputCropRegion;
            PlacementSlop = 2.0 + 8.0 * 0x1p-24 *
                                      std::max((std::abs(Crop.StartX) + std::abs(Crop.Width)) * Width /
                                                   std::abs(Crop.Width),
                                               (std::abs(Crop.StartY) + std::abs(Crop.Height)) * Height /
                                                   std::abs(Crop.Height));
        }
    }

    int32 GetNumTriangles() const { return NumTriangles; }

    // Triangle T (below GetNumTriangles()) and, for EKind::Pixels, the pixels (Max exclusive) where it may
    // be accepted.
    EKind Reach(int32 T, FIntRect& OutPixels) const
    {
        const int32* Corner = Request.TriangleIndices.GetData() + 3 * T;
        double X[3], Y[3];
        for (int32 K = 0; K < 3; ++K)
        {
            if (Corner[K] < 0 || Corner[K] >= NumVertices)
            {
                return EKind::None;
            }
            X[K] = Request.UVData[8 * Corner[K] + 2];
            Y[K] = Request.UVData[8 * Corner[K] + 3];
            if (!std::isfinite(X[K]) || !std::isfinite(Y[K]))
            {
                return EKind::None;
            }
        }
        if (!bBounded)
        {
            return EKind::Everywhere;
        }
        const double Edges[3] = {std::hypot(X[2] - X[1], Y[2] - Y[1]), std::hypot(X[0] - X[2], Y[0] - Y[2]),
                                 std::hypot(X[1] - X[0], Y[1] - Y[0])};
        const double Area2 = std::abs((X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]));
        const double Perimeter = Edges[0] + Edges[1] + Edges[2];
        const double Longest = std::max({Edges[0], Edges[1], Edges[2]});
        // A point within Margin of each edge line lies in the triangle grown about its incircle's centre by
        // Margin / inradius, whose corners move at most that times the longest edge. The margin is the
        // shader's own plus float rounding at these magnitudes.
        const double Magnitude = std::max({std::abs(X[0]), std::abs(X[1]), std::abs(X[2]), std::abs(Y[0]),
                                           std::abs(Y[1]), std::abs(Y[2]), 1.0});
        const double Margin = 1e-6 + 64.0 * 0x1p-24 * Magnitude;
        const double Grow = Area2 > 1e-30 ? Margin * Longest * Perimeter / Area2 : HUGE_VAL;
        if (!std::isfinite(Grow) || Grow > 1e6 * Magnitude)
        {
            return EKind::Everywhere;
        }
        PixelSpan(AxisX, std::min({X[0], X[1], X[2]}) - Grow, std::max({X[0], X[1], X[2]}) + Grow,
                  PlacementSlop, OutPixels.Min.X, OutPixels.Max.X);
        PixelSpan(AxisY, std::min({Y[0], Y[1], Y[2]}) - Grow, std::max({Y[0], Y[1], Y[2]}) + Grow,
                  PlacementSlop, OutPixels.Min.Y, OutPixels.Max.Y);
        return OutPixels.Width() > 0 && OutPixels.Height() > 0 ? EKind::Pixels : EKind::None;
    }

private:
    const FUVPrecomputeRequest& Request;
    int32 Width, Height;
    FLayoutAxis AxisX, AxisY;
    int32 NumVertices, NumTriangles;
    bool bBounded = false;
    double PlacementSlop = 2.0;
};

FIntRect LayoutCoverage(const FUVPrecomputeRequest& Request)
{
    const FLayoutReach Reach(Request);
    FIntRect Rect(INT32_MAX, INT32_MAX, 0, 0);
    for (int32 T = 0; T < Reach.GetNumTriangles(); ++T)
    {
        FIntRect Pixels;
        switch (Reach.Reach(T, Pixels))
        {
        case FLayoutReach::EKind::None:
            break;
        case FLayoutReach::EKind::Everywhere:
            return FIntRect(0, 0, Request.MappingSize.X, Request.MappingSize.Y);
        case FLayoutReach::EKind::Pixels:
            Rect.Min.X = std::min(Rect.Min.X, Pixels.Min.X);
            Rect.Min.Y = std::min(Rect.Min.Y, Pixels.Min.Y);
            Rect.Max.X = std::max(Rect.Max.X, Pixels.Max.X);
            Rect.Max.Y = std::max(Rect.Max.Y, Pixels.Max.Y);
            break;
        }
    }
    return Rect;
}
} // namespace

FIntRect MappingCoverage(const FUVPrecomputeRequest& Request)
{
    if (Request.MappingSize.X <= 0 || Request.MappingSize.Y <= 0)
    {
        return FIntRect(0, 0, 0, 0);
    }
    const FIntRect Rect = Request.CAVERenderMode == 1 ? BinCoverage(Request) : LayoutCoverage(Request);
    if (Rect.Width() <= 0 || Rect.Height() <= 0)
    {
        return FIntRect(0, 0, 0, 0);
    }
    return Rect;
}

void AppendLayoutBins(FUVPrecomputeRequest& Request)
{
    const int32 GridSize = FSpatialPartitionData::GRID_SIZE;
    const int32 NumCells = GridSize * GridSize;
    const int32 Width = Request.MappingSize.X, Height = Request.MappingSize.Y;
    TArray<int32>& Offsets = Request.GridOffsets;
    TArray<int32>& Values = Request.CellTriangleIndices;
    if (Width <= 0 || Height <= 0 || Offsets.Num() != NumCells + 1 || Offsets[NumCells] != Values.Num())
    {
        return;
    }
    const FLayoutReach Reach(Request);
    const int32 NumTriangles = Reach.GetNumTriangles();

    // The cells whose lists hold each triangle: a rectangle of cells (its bounds' cells), read off the lists
    // themselves so that a pixel's test is exactly "its cell lists it".
    struct FCells
    {
        int32 X0 = GridSize, Y0 = GridSize, X1 = -1, Y1 = -1;
    };
    std::vector<FCells> Cells(static_cast<size_t>(NumTriangles));
    for (int32 Cell = 0; Cell < NumCells; ++Cell)
    {
        for (int32 Entry = std::max(Offsets[Cell], 0); Entry < std::min(Offsets[Cell + 1], Values.Num());
             ++Entry)
        {
            const int32 T = Values[Entry];
            if (T < 0 || T >= NumTriangles)
            {
                continue;
            }
            FCells& C = Cells[size_t(T)];
            C.X0 = std::min(C.X0, Cell % GridSize);
            C.X1 = std::max(C.X1, Cell % GridSize);
            C.Y0 = std::min(C.Y0, Cell / GridSize);
            C.Y1 = std::max(C.Y1, Cell / GridSize);
        }
    }

    int32 BinSize = LayoutBinSize;
    while (int64((Width + BinSize - 1) / BinSize) * int64((Height + BinSize - 1) / BinSize) >
           (int64(1) << 18))
    {
        BinSize *= 2;
    }
    const int32 BinsX = (Width + BinSize - 1) / BinSize, BinsY = (Height + BinSize - 1) / BinSize;
    const int32 NumBins = BinsX * BinsY;

    // The bins each listed triangle may be accepted in; none for what the search skips anyway.
    std::vector<FIntRect> BinRanges(static_cast<size_t>(NumTriangles), FIntRect(0, 0, 0, 0));
    int64 Total = 0;
    std::vector<int64> Counts(static_cast<size_t>(NumBins), 0);
    for (int32 T = 0; T < NumTriangles; ++T)
    {
        if (Cells[size_t(T)].X1 < 0)
        {
            continue;
        }
        FIntRect Pixels;
        const FLayoutReach::EKind Kind = Reach.Reach(T, Pixels);
        if (Kind == FLayoutReach::EKind::None)
        {
            continue;
        }
        FIntRect& Range = BinRanges[size_t(T)];
        Range = Kind == FLayoutReach::EKind::Everywhere
                    ? FIntRect(0, 0, BinsX, BinsY)
                    : FIntRect(Pixels.Min.X / BinSize, Pixels.Min.Y / BinSize,
                               std::min((Pixels.Max.X - 1) / BinSize + 1, BinsX),
                               std::min((Pixels.Max.Y - 1) / BinSize + 1, BinsY));
        for (int32 Y = Range.Min.Y; Y < Range.Max.Y; ++Y)
        {
            for (int32 X = Range.Min.X; X < Range.Max.X; ++X)
            {
                Counts[size_t(Y * BinsX + X)] += LayoutBinEntry;
                Total += LayoutBinEntry;
            }
        }
    }
    if (Values.Num() + Total > (int64(1) << 24))
    {
        return; // too large to be worth it: the shader searches the cells
    }

    Offsets.Reserve(Offsets.Num() + 3 + NumBins + 1);
    Offsets.Add(BinSize);
    Offsets.Add(BinsX);
    Offsets.Add(BinsY);
    std::vector<int32> Next(static_cast<size_t>(NumBins));
    int64 Cursor = Values.Num();
    for (int32 Bin = 0; Bin < NumBins; ++Bin)
    {
        Offsets.Add(static_cast<int32>(Cursor));
        Next[size_t(Bin)] = static_cast<int32>(Cursor);
        Cursor += Counts[size_t(Bin)];
    }
    Offsets.Add(static_cast<int32>(Cursor));
    Values.SetNum(static_cast<int32>(Cursor));
    for (int32 T = 0; T < NumTriangles; ++T)
    {
        const FIntRect& Range = BinRanges[size_t(T)];
        const FCells& C = Cells[size_t(T)];
        const int32 Packed = C.X0 | (C.X1 << 5) | (C.Y0 << 10) | (C.Y1 << 15);
        // Listed triangles are in bins only when Reach found their corners readable.
        const int32* Index = Request.TriangleIndices.GetData() + 3 * T;
        float Corners[6] = {};
        if (Range.Width() > 0)
        {
            for (int32 K = 0; K < 3; ++K)
            {
                Corners[2 * K] = Request.UVData[8 * Index[K] + 2];
                Corners[2 * K + 1] = Request.UVData[8 * Index[K] + 3];
            }
        }
        for (int32 Y = Range.Min.Y; Y < Range.Max.Y; ++Y)
        {
            for (int32 X = Range.Min.X; X < Range.Max.X; ++X)
            {
                int32& At = Next[size_t(Y * BinsX + X)];
                Values[At] = T;
                Values[At + 1] = Packed;
                std::memcpy(&Values[At + 2], Corners, sizeof(Corners));
                At += LayoutBinEntry;
            }
        }
    }
}

// ---- UV precompute render commands (render thread) ----
//
// How the render thread reaches a capture. The commands carry only the instance ID and the capture index, and
// the captures live in the instance records behind the manager's lock. The game thread holds that lock for
// whole frames and across FlushRenderingCommands, and may rebuild CaveCaptures while a command is queued, so
// a command must neither wait for the lock nor keep a reference into a record. Instead:
// - A command does its GPU work (buffers, the mapping draw) without touching any record: everything it needs
//   is in its request, and the mapping texture stays alive until the command has run.
// - It then hands its outcome (the new buffers and views, the two flags) to PendingUVResults, a queue behind
//   its own small lock that nobody holds while waiting for anything, and tries the manager's lock without
//   waiting. If it gets it, it applies every queued outcome, oldest first; if not, the game thread applies
//   them the next time it takes the lock for the UV mappings (CreateCaveUVs, LoadMode,
//   ApplyPendingUVResults). Either way outcomes reach the captures in the order the commands ran, and only
//   under the lock.
// - Applying looks the capture up afresh by instance ID and index. A precompute's outcome is kept only when
//   that capture still holds the texture it was drawn into and no newer precompute of that capture was
//   requested since, so results of a request never land on a rebuilt capture or overwrite a newer request's.

void FTalmeroSystemManager::ReleaseOldUVBuffers(FRHICommandListImmediate& RHICmdList,
                                                const FString& InstanceID, int32 CaptureIndex)
{
    (void)RHICmdList;
    TSharedPtr<FUVPrecomputeResult> Result = MakeShared<FUVPrecomputeResult>();
    Result->Kind = FUVPrecomputeResult::EKind::ReleaseBuffers;
    Result->InstanceID = InstanceID;
    Result->CaptureIndex = CaptureIndex;
    QueueUVResult(Result);
}

namespace
{
// A static buffer filled once through a single lock, and its typed view of 4-byte elements.
template <typename ElementType>
void CreateFilledBuffer(FRHICommandListImmediate& RHICmdList, const TCHAR* DebugName,
                        const TArray<ElementType>& Data, EPixelFormat ViewFormat,
                        TRefCountPtr<FRHIBuffer>& OutBuffer, TRefCountPtr<FRHIShaderResourceView>& OutView)
{
    static_assert(sizeof(ElementType) == 4, "the views read 4-byte elements");
    const uint32 Size = static_cast<uint32>(Data.Num()) * 4u;
    FRHIResourceCreateInfo CreateInfo(DebugName);
    OutBuffer = RHICmdList.CreateVertexBuffer(Size, BUF_Static | BUF_ShaderResource, CreateInfo);
    if (!OutBuffer)
    {
        OutView = nullptr;
        return;
    }
    if (Size > 0)
    {
        void* Mapped = RHICmdList.LockBuffer(OutBuffer, 0, Size, RLM_WriteOnly);
        if (Mapped)
        {
            std::memcpy(Mapped, Data.GetData(), Size);
        }
        RHICmdList.UnlockBuffer(OutBuffer);
    }
    OutView = RHICmdList.CreateShaderResourceView(OutBuffer, 4, ViewFormat);
}
} // namespace

void FTalmeroSystemManager::PrecomputeUVOnGPU(FRHICommandListImmediate& RHICmdList,
                                              const FUVPrecomputeRequest& Request, uint64 Serial)
{
    // A capture that is already gone is not worth the work. Only checked when the lock is free; otherwise the
    // outcome is dropped when it is applied.
    if (CriticalSection.TryLock())
    {
        const FTalmeroInstanceData* Record = Instances.Find(Request.InstanceID);
        const bool bCaptureExists = Record && Record->CaveCaptures.IsValidIndex(Request.CaptureIndex);
        CriticalSection.Unlock();
        if (!bCaptureExists)
        {
            return;
        }
    }

    TSharedPtr<FUVPrecomputeResult> Result = MakeShared<FUVPrecomputeResult>();
    Result->Kind = FUVPrecomputeResult::EKind::Precomputed;
    Result->InstanceID = Request.InstanceID;
    Result->CaptureIndex = Request.CaptureIndex;
    Result->RequestSerial = Serial;
    Result->TargetResource = Request.TargetResource;

    CreateFilledBuffer(RHICmdList, TEXT("UniqueVertexBuffer"), Request.UVData, PF_R32_FLOAT,
                       Result->UniqueVertexBuffer, Result->UniqueVertexBufferSRV);
    CreateFilledBuffer(RHICmdList, TEXT("TriangleIndexBuffer"), Request.TriangleIndices, PF_R32_SINT,
                       Result->TriangleIndexBuffer, Result->TriangleIndexBufferSRV);
    CreateFilledBuffer(RHICmdList, TEXT("SpatialGridBuffer"), Request.CellTriangleIndices, PF_R32_SINT,
                       Result->SpatialGridBuffer, Result->SpatialGridBufferSRV);
    CreateFilledBuffer(RHICmdList, TEXT("GridOffsetsBuffer"), Request.GridOffsets, PF_R32_SINT,
                       Result->GridOffsetsBuffer, Result->GridOffsetsBufferSRV);
    TRefCountPtr<FRHIBuffer> Vertex3DBuffer;
    TRefCountPtr<FRHIShaderResourceView> Vertex3DView;
    if (!Request.Vertex3DData.IsEmpty())
    {
        CreateFilledBuffer(RHICmdList, TEXT("Vertex3DBuffer"), Request.Vertex3DData, PF_R32_FLOAT,
                           Vertex3DBuffer, Vertex3DView);
    }
    TRefCountPtr<FRHIShaderResourceView> EdgeView;
    if (!Request.EdgeData.IsEmpty())
    {
        CreateFilledBuffer(RHICmdList, TEXT("EdgeVertexBuffer"), Request.EdgeData, PF_R32_FLOAT,
                           Result->EdgeVertexBuffer, Result->EdgeVertexBufferSRV);
        Result->bEdgeBufferMade = true;
        EdgeView = Result->EdgeVertexBufferSRV;
    }
    Result->bIndexedDataUploaded = true;

    FGlobalShaderMap* ShaderMap = GetGlobalShaderMap(GetFeatureLevelShaderPlatform(GMaxRHIFeatureLevel));
    TShaderMapRef<FUVPrecomputeVS> VertexShader(ShaderMap);
    TShaderMapRef<FUVPrecomputePS> PixelShader(ShaderMap);
    FRHITexture* Target =
        Request.TargetResource ? Request.TargetResource->GetRenderTargetTexture().GetReference() : nullptr;
    if (VertexShader.IsValid() && PixelShader.IsValid() && Target)
    {
        FRHIRenderPassInfo PassInfo(Target, ERenderTargetActions::Clear_Store);
        RHICmdList.BeginRenderPass(PassInfo, TEXT("PrecomputeSceneUVPass_Indexed"));
        RHICmdList.SetViewport(0.0f, 0.0f, 0.0f, static_cast<float>(Request.MappingSize.X),
                               static_cast<float>(Request.MappingSize.Y), 1.0f);

        FGraphicsPipelineStateInitializer PipelineState;
        RHICmdList.ApplyCachedRenderTargets(PipelineState);
        PipelineState.BlendState = TStaticBlendState<CW_RGBA, BO_Add, BF_One, BF_Zero>::GetRHI();
        PipelineState.RasterizerState = TStaticRasterizerState<FM_Solid, CM_None>::GetRHI();
        PipelineState.DepthStencilState = TStaticDepthStencilState<false, CF_Always>::GetRHI();
        PipelineState.BoundShaderState.VertexDeclarationRHI = GEmptyVertexDeclaration.VertexDeclarationRHI;
        PipelineState.BoundShaderState.VertexShaderRHI = VertexShader.GetVertexShader();
        PipelineState.BoundShaderState.PixelShaderRHI = PixelShader.GetPixelShader();
        PipelineState.PrimitiveType = PT_TriangleList;
        SetGraphicsPipelineState(RHICmdList, PipelineState, 0);

        const FUVPrecomputePS& PS = *PixelShader;
        const int32 EdgeCount = Request.bShowEdges ? Request.EdgeCount : 0;
        FRHIBatchedShaderParameters& Parameters = RHICmdList.GetScratchShaderParameters();
        SetSRVParameter(Parameters, PS.UVDataBuffer, Result->UniqueVertexBufferSRV);
        SetShaderValue(Parameters, PS.VertexCount, Request.VertexCount);
        SetSRVParameter(Parameters, PS.TriangleIndexBuffer, Result->TriangleIndexBufferSRV);
        SetShaderValue(Parameters, PS.TriangleCount, Request.TriangleCount);
        SetSRVParameter(Parameters, PS.SpatialGridBuffer, Result->SpatialGridBufferSRV);
        SetSRVParameter(Parameters, PS.GridOffsetsBuffer, Result->GridOffsetsBufferSRV);
        const FCropRegion& Crop = Request.CropRegion;
        SetShaderValue(Parameters, PS.CropRegion,
                       FVector4f(Crop.StartX, Crop.StartY, Crop.Width, Crop.Height));
        const FCropRegion& OutCrop = Request.OutputCropRegion;
        SetShaderValue(Parameters, PS.OutputCropRegion,
                       FVector4f(OutCrop.StartX, OutCrop.StartY, OutCrop.Width, OutCrop.Height));
        SetShaderValue(Parameters, PS.MappingResolution, Request.MappingSize);
        SetShaderValue(Parameters, PS.TestPerspective, Request.CAVERenderMode);
        // Buffers a mode does not use stay unbound; they are set to null so that this reads as deliberate.
        SetSRVParameter(Parameters, PS.Vertex3DDataBuffer, Vertex3DView);
        SetShaderValue(Parameters, PS.CameraYawDegrees, Request.HorizontalAngle);
        SetShaderValue(Parameters, PS.CameraPitchDegrees, Request.VerticalAngle);
        SetShaderValue(Parameters, PS.CameraPosition, FVector3f(Request.CameraPosition));
        SetShaderValue(Parameters, PS.CameraFOV, Request.CameraFOV);
        SetSRVParameter(Parameters, PS.EdgeDataBuffer, EdgeCount >= 1 ? EdgeView.GetReference() : nullptr);
        SetShaderValue(Parameters, PS.EdgeCount, EdgeCount);
        SetShaderValue(Parameters, PS.EdgeThickness, Request.EdgeThickness);
        SetShaderValue(Parameters, PS.EdgeColor, Request.EdgeColor);
        SetShaderValue(Parameters, PS.UVIndexOffset, 0);
        RHICmdList.SetBatchedShaderParameters(PixelShader.GetPixelShader(), Parameters);

        RHICmdList.DrawPrimitive(0, 1, 1);
        RHICmdList.EndRenderPass();
        Result->bGPUPrecomputed = true;
    }
    QueueUVResult(Result);
}

void FTalmeroSystemManager::QueueUVResult(const TSharedPtr<FUVPrecomputeResult>& Result)
{
    {
        FScopeLock QueueLock(&UVResultsLock);
        PendingUVResults.Add(Result);
    }
    if (CriticalSection.TryLock())
    {
        ApplyPendingUVResultsLocked();
        CriticalSection.Unlock();
    }
}

void FTalmeroSystemManager::ApplyPendingUVResults()
{
    FScopeLock Lock(&CriticalSection);
    ApplyPendingUVResultsLocked();
}

void FTalmeroSystemManager::ApplyPendingUVResultsLocked()
{
    for (;;)
    {
        TArray<TSharedPtr<FUVPrecomputeResult>> Batch;
        {
            FScopeLock QueueLock(&UVResultsLock);
            Batch = std::move(PendingUVResults);
            PendingUVResults.Reset();
        }
        if (Batch.IsEmpty())
        {
            return;
        }
        for (const TSharedPtr<FUVPrecomputeResult>& Result : Batch)
        {
            ApplyUVResult(*Result);
        }
    }
}

void FTalmeroSystemManager::ApplyUVResult(FUVPrecomputeResult& Result)
{
    FTalmeroInstanceData* Record = Instances.Find(Result.InstanceID);
    if (!Record || !Record->CaveCaptures.IsValidIndex(Result.CaptureIndex))
    {
        return;
    }
    FTalmeroCapture& Capture = Record->CaveCaptures[Result.CaptureIndex];
    if (Result.Kind == FUVPrecomputeResult::EKind::ReleaseBuffers)
    {
        Capture.UniqueVertexBuffer = nullptr;
        Capture.UniqueVertexBufferSRV = nullptr;
        Capture.TriangleIndexBuffer = nullptr;
        Capture.TriangleIndexBufferSRV = nullptr;
        Capture.SpatialGridBuffer = nullptr;
        Capture.SpatialGridBufferSRV = nullptr;
        Capture.GridOffsetsBuffer = nullptr;
        Capture.GridOffsetsBufferSRV = nullptr;
        Capture.EdgeVertexBuffer = nullptr;
        Capture.EdgeVertexBufferSRV = nullptr;
        return;
    }
    const TArray<uint64>* Serials = LatestUVRequests.Find(Result.InstanceID);
    const bool bNewest = Serials && Serials->IsValidIndex(Result.CaptureIndex) &&
                         (*Serials)[Result.CaptureIndex] == Result.RequestSerial;
    const bool bSameTexture =
        Capture.PrecomputedUV &&
        Capture.PrecomputedUV->GameThread_GetRenderTargetResource() == Result.TargetResource;
    if (!bNewest || !bSameTexture)
    {
        return;
    }
    Capture.UniqueVertexBuffer = Result.UniqueVertexBuffer;
    Capture.UniqueVertexBufferSRV = Result.UniqueVertexBufferSRV;
    Capture.TriangleIndexBuffer = Result.TriangleIndexBuffer;
    Capture.TriangleIndexBufferSRV = Result.TriangleIndexBufferSRV;
    Capture.SpatialGridBuffer = Result.SpatialGridBuffer;
    Capture.SpatialGridBufferSRV = Result.SpatialGridBufferSRV;
    Capture.GridOffsetsBuffer = Result.GridOffsetsBuffer;
    Capture.GridOffsetsBufferSRV = Result.GridOffsetsBufferSRV;
    if (Result.bEdgeBufferMade)
    {
        Capture.EdgeVertexBuffer = Result.EdgeVertexBuffer;
        Capture.EdgeVertexBufferSRV = Result.EdgeVertexBufferSRV;
    }
    Capture.bIndexedDataUploaded = Result.bIndexedDataUploaded;
    Capture.bGPUPrecomputed = Result.bGPUPrecomputed;
    Record->bProcessedTargetStale = true;
}
