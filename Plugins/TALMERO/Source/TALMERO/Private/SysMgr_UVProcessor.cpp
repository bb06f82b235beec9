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
}
