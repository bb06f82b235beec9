#pragma once
// The UV mapping precompute of a projection screen: the spatial grid that keeps the GPU's triangle search
// short, and the request that carries one screen's mesh to the render thread.
#include "CoreMinimal.h"
#include "Data_LoadData.h"
#include "RHIResources.h"

// A uniform grid of GRID_SIZE x GRID_SIZE cells over the unit square of the output-side UV pairs, listing
// per cell the triangles whose UV bounding box overlaps it. Stored as two flat arrays in compressed-row
// layout so that the GPU reads them unchanged: cell c (= cy * GRID_SIZE + cx) owns the entries
// CellTriangleIndices[GridOffsets[c] .. GridOffsets[c + 1]).
struct TALMERO_API FSpatialPartitionData
{
    static const int32 GRID_SIZE;

    // Triangle indices of every cell, cell 0 first; ascending within a cell.
    TArray<int32> CellTriangleIndices;
    // GRID_SIZE * GRID_SIZE + 1 entries after a build; [0] when empty.
    TArray<int32> GridOffsets;

    FSpatialPartitionData();
    FSpatialPartitionData(const FSpatialPartitionData& Other) = default;
    FSpatialPartitionData(FSpatialPartitionData&& Other) noexcept = default;
    FSpatialPartitionData& operator=(const FSpatialPartitionData& Other) = default;
    FSpatialPartitionData& operator=(FSpatialPartitionData&& Other) noexcept = default;
    ~FSpatialPartitionData() = default;

    // Back to the empty state, memory included.
    void Reset();
};

class FTextureRenderTargetResource;

// Everything the render thread needs to draw one screen's UV mapping, copied out of the instance record on
// the game thread (the command owns it; it points into no record).
struct TALMERO_API FUVPrecomputeRequest
{
    FString InstanceID;
    // Index of the screen's capture in the record's CaveCaptures.
    int32 CaptureIndex = 0;
    // 8 floats per unique vertex: SourceUV, the output-side UV the grid is built over (TargetUV, or AdvUV in
    // render mode 3), four reserved zeros.
    TArray<float> UVData;
    // V0, V1, V2 per triangle.
    TArray<int32> TriangleIndices;
    // The spatial grid's two arrays; in render mode 1 the perspective bins follow the grid's entries in both
    // (see AppendPerspectiveBins).
    TArray<int32> CellTriangleIndices;
    TArray<int32> GridOffsets;
    // Render mode 1 only: X, Y, Z per unique vertex.
    TArray<float> Vertex3DData;
    // Render mode 1 only: start X, Y, Z and end X, Y, Z per outline segment.
    TArray<float> EdgeData;
    int32 VertexCount = 0;
    int32 TriangleCount = 0;
    int32 EdgeCount = 0;
    // The chosen output's window into the layout; the whole layout in render mode 3.
    FCropRegion OutputCropRegion = FCropRegion(0.0f, 0.0f, 1.0f, 1.0f);
    // The screen's capture crop.
    FCropRegion CropRegion = FCropRegion(0.0f, 0.0f, 1.0f, 1.0f);
    FIntPoint MappingSize = FIntPoint(0, 0);
    // Render resource of the new mapping texture; the texture stays rooted until its release, which reaches
    // the render thread only behind this command.
    FTextureRenderTargetResource* TargetResource = nullptr;
    int32 CAVERenderMode = 0;
    float HorizontalAngle = 0.0f;
    float VerticalAngle = 0.0f;
    FVector CameraPosition = FVector(0, 0, 0);
    float CameraFOV = 120.0f;
    bool bShowEdges = false;
    float EdgeThickness = 0.001f;
    FLinearColor EdgeColor = FLinearColor(0.0f, 1.0f, 1.0f, 0.5f);
};

// Perspective mode: sorts the request's triangles (and its outline segments when they are shown) into square
// bins of mapping pixels, as the request's camera sees them, so that a pixel tries only what can reach it.
// Appended after the grid: GridOffsets gets the bin size in pixels, the bins across and down, then
// 2 x bins + 1 positions in CellTriangleIndices; bin b (row by row) holds its triangle entries from position
// 2b to 2b + 1 and its segment entries from 2b + 1 to 2b + 2, each list in ascending index order. A triangle
// entry is its index and then, as float bits, its first corner and the two edges from it (corner 2 - corner
// 1, corner 3 - corner 1, computed in float); a segment entry is its two ends as float bits. What may be
// decided at a pixel of a bin is listed there; what cannot be bounded on the picture (near or across the
// camera's plane, not finite) is listed in every bin, and what can reach no pixel (behind the camera, off the
// picture) in none.
TALMERO_API void AppendPerspectiveBins(FUVPrecomputeRequest& Request);

// Flatten and advanced modes: square bins of mapping pixels, each listing, in ascending index order, the
// triangles of the grid that the layout search may accept at one of its pixels, each with the cells whose
// lists hold it; so a pixel that tries its bin's triangles of its own cell finds the same first triangle as
// in its cell's list, after far fewer tries. Appended after the grid: GridOffsets gets the bin size in
// pixels, the bins across and down, then bins + 1 positions in CellTriangleIndices (bin b from position b to
// b + 1); an entry is the triangle's index, its cells' columns and rows (first column, last column, first
// row, last row, 5 bits each from the lowest) and its three corners' layout UVs as float bits (8 values).
TALMERO_API void AppendLayoutBins(FUVPrecomputeRequest& Request);

// The texels of the request's mapping (Max exclusive) that its draw may cover or outline, conservatively: in
// perspective mode (after AppendPerspectiveBins) the bins that list anything, otherwise the layout bounds of
// each triangle the shader may accept, widened by its acceptance margin, on the mapping. Empty when the
// mapping can have no such texel. The composition dispatches a screen over these texels only.
TALMERO_API FIntRect MappingCoverage(const FUVPrecomputeRequest& Request);

// What a UV precompute render command leaves for its capture. The render thread never writes a capture
// directly: it queues this, and the outcome is applied under the manager's lock in the order the commands
// ran.
struct TALMERO_API FUVPrecomputeResult
{
    enum class EKind : uint8
    {
        // Drop the GPU buffers an earlier precompute left in the capture.
        ReleaseBuffers,
        // The buffers of a precompute and, when the draw ran, its mapping.
        Precomputed,
    };
    EKind Kind = EKind::ReleaseBuffers;
    FString InstanceID;
    int32 CaptureIndex = 0;
    // Which precompute request of the capture this is, and the texture it drew into.
    uint64 RequestSerial = 0;
    FTextureRenderTargetResource* TargetResource = nullptr;
    TRefCountPtr<FRHIBuffer> UniqueVertexBuffer;
    TRefCountPtr<FRHIShaderResourceView> UniqueVertexBufferSRV;
    TRefCountPtr<FRHIBuffer> TriangleIndexBuffer;
    TRefCountPtr<FRHIShaderResourceView> TriangleIndexBufferSRV;
    TRefCountPtr<FRHIBuffer> SpatialGridBuffer;
    TRefCountPtr<FRHIShaderResourceView> SpatialGridBufferSRV;
    TRefCountPtr<FRHIBuffer> GridOffsetsBuffer;
    TRefCountPtr<FRHIShaderResourceView> GridOffsetsBufferSRV;
    // Only made (and only replacing the capture's) when the request had outline segments.
    bool bEdgeBufferMade = false;
    TRefCountPtr<FRHIBuffer> EdgeVertexBuffer;
    TRefCountPtr<FRHIShaderResourceView> EdgeVertexBufferSRV;
    bool bIndexedDataUploaded = false;
    bool bGPUPrecomputed = false;
};
