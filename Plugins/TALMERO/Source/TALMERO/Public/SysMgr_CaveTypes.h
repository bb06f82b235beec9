#pragma once
// What the system knows about one camera instance (held by the system manager under the instance ID), and
// per projection screen of the loaded data set one capture record inside it.
#include "CoreMinimal.h"
#include "Data_LoadData.h"
#include "RHIResources.h"
#include "SceneTypes.h"
#include "UObject/Object.h"
#include "View_GBufferCapture.h"

class UTextureRenderTarget2D;
class UMaterialInstanceDynamic;
class USceneCaptureComponent2D;
class UVRCameraComponent;
class FGBufferRawCaptureExtension;

// One projection screen: its capture, its UV mapping on the GPU and the placement copied from the input
// configuration.
struct TALMERO_API FTalmeroCapture
{
    FSceneViewStateReference ViewState;
    // Scene-capture component of the pool path.
    USceneCaptureComponent2D* SceneCapture = nullptr;
    UTextureRenderTarget2D* RenderTarget = nullptr;
    // The screen's UV mapping texture.
    UTextureRenderTarget2D* PrecomputedUV = nullptr;
    // The texels of PrecomputedUV that the screen may cover or outline (Max exclusive), found with it.
    FIntRect PrecomputedUVCoverage = FIntRect(0, 0, INT32_MAX, INT32_MAX);
    // Never created: the composition binds PrecomputedUV in its place.
    UTextureRenderTarget2D* ValidityMask = nullptr;

    // The screen mesh on the GPU: unique vertices, triangles as index triples, the spatial grid's triangle
    // lists and per-cell offsets, and the outline segments.
    TRefCountPtr<FRHIBuffer> UniqueVertexBuffer;
    TRefCountPtr<FRHIShaderResourceView> UniqueVertexBufferSRV;
    TRefCountPtr<FRHIBuffer> TriangleIndexBuffer;
    TRefCountPtr<FRHIShaderResourceView> TriangleIndexBufferSRV;
    TRefCountPtr<FRHIBuffer> SpatialGridBuffer;
    TRefCountPtr<FRHIShaderResourceView> SpatialGridBufferSRV;
    TRefCountPtr<FRHIBuffer> GridOffsetsBuffer;
    TRefCountPtr<FRHIShaderResourceView> GridOffsetsBufferSRV;
    TRefCountPtr<FRHIBuffer> EdgeVertexBuffer;
    TRefCountPtr<FRHIShaderResourceView> EdgeVertexBufferSRV;

    FCropRegion CropRegion = FCropRegion(0.0f, 0.0f, 1.0f, 1.0f);
    FVector LocationOffset = FVector(0, 0, 0);
    // The input's rotation with its yaw negated.
    FRotator RotationOffset = FRotator(0, 0, 0);
    float FOVAngle = 90.0f;
    // min(target height / input height, target width / input width).
    float TextureScaleFactor = 1.0f;
    bool bGPUPrecomputed = false;
    bool bIndexedDataUploaded = false;
    bool bValidityMaskGenerated = false;
    // The chosen output needs this screen.
    bool bIsActive = true;
    FCaveGBufferConfig GBufferConfig;
    // Double buffer of the jittered accumulation.
    UTextureRenderTarget2D* AccumulationTargets[2] = {nullptr, nullptr};
    // Which accumulation target takes the next sample.
    int32 AccumulationSampleIndex = 0;
    bool bAccumulationReady = false;
    int32 CachedShowFlagMask = -1;
};

struct TALMERO_API FTalmeroInstanceData
{
    // Bit i = GBuffer channel i is captured; 0x4F = the implemented channels.
    uint32 GBufferChannelMask = 0x4F;
    // 0 = no preview, n = channel n - 1.
    int32 PreviewChannelIndex = 0;
    // One raw-GBuffer view extension per capture while a channel is previewed.
    TArray<TSharedPtr<FGBufferRawCaptureExtension>> GBufferExtensions;
    FSceneViewStateReference ViewState;
    // One per input configuration of ConfigData, same order.
    TArray<FTalmeroCapture> CaveCaptures;
    FIntPoint TheoreticalOutputResolution = FIntPoint(1920, 1080);
    UTextureRenderTarget2D* ProcessedRenderTarget = nullptr;
    UMaterialInstanceDynamic* PostProcessMaterial = nullptr;
    FConfigPair ConfigData;
    bool bLastResolutionLimited = false;
    // ConfigData holds a data set with at least one input configuration.
    bool bConfigDataLoaded = false;
    float OutputScale = 1.0f;
    float PrecomputedUVScale = 1.0f;
    bool bComputeShaderAvailable = false;
    bool bComputeShaderChecked = false;

    // Persisted settings, from UserName to bDepthRangeInitialized (CaptureType, RenderType and the sequence
    // state excepted).
    // Data set folder under the plugin's Datas directory; empty = no data set.
    FString UserName;
    bool IsActivated = true;
    // 1 = panorama, 2 = driven by a data set (only 2 loads one).
    int32 VRProjectionMode = 2;
    int32 InUVID = 38;
    // 1-based into ConfigData.OutputConfigs.
    int32 OutUVID = 0;
    float ResolutionScale = 1.0f;
    // 0 renderer views, 1 scene-capture pool.
    int32 CaptureType = 0;
    // 0 view extension, 1 post-process material.
    int32 RenderType = 0;
    int32 CAVEOutputMode = 0;
    int32 CAVEOutputScreen = 0;
    // 0 flatten, 1 perspective, 3 advanced.
    int32 CAVERenderMode = 0;
    float HorizontalAngle = 0.0f;
    float VerticalAngle = 0.0f;
    int32 CaptureResolution = 2048;
    float HorizontalFOV = 360.0f;
    float VerticalFOV = 180.0f;
    FVector CameraPosition = FVector(0, -500, 1600);
    float CameraFOV = 120.0f;
    float EdgeThickness = 0.001f;
    bool bShowEdges = true;
    FLinearColor EdgeColor = FLinearColor(0.0f, 1.0f, 1.0f, 0.5f);
    // Editor limit of resolution and capture rate.
    bool IfResLim = true;
    // Captures per second, 0 = no limit.
    int32 TargetCaptureFPS = 0;
    bool bLastSequenceRendering = false;
    FIntPoint LastSequenceResolution = FIntPoint(0, 0);
    float ExposureValue = 1.0f;
    bool bEnableTonemapping = true;
    // As stored; readers go through the normalisation of the manager.
    uint32 PostProcessOverrideMask = 0x8000C193;
    int32 AccumulationSampleCount = 1;
    bool bAutoDepthRange = true;
    float DepthNearMeters = 0.1f;
    float DepthFarMeters = 100.0f;
    bool bDepthRangeInitialized = false;

    // UpdateMode has completed once.
    bool bInitialized = false;
    TWeakObjectPtr<UVRCameraComponent> OwnerComponent;
    FDateTime CreationTime = FDateTime::Now();
    // UpdateMode or LoadMode is running; the frame road skips frames meanwhile.
    bool bIsUpdating = false;
    // Texture of ProcessedRenderTarget handed to the view extension.
    TRefCountPtr<FRHITexture> ProcessedTextureRHI;
    // A new mapping was applied since the last frame: the composition writes only what the mappings cover,
    // so the next frame clears the processed target first, lest pixels the old mapping covered keep its
    // picture.
    bool bProcessedTargetStale = false;
    FVector CameraLocation = FVector(0, 0, 0);
    FRotator CameraRotation = FRotator(0, 0, 0);
};
