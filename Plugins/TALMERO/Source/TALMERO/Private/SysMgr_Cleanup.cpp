// Releasing what an instance holds on the GPU and in the object system, and removing instances whose
// component is gone.
#include "SysMgr_SystemManager.h"

#include "Engine/TextureRenderTarget2D.h"
#include "GameFramework/Actor.h"
#include "Misc/ScopeLock.h"
#include "RenderingThread.h"
#include "SysMgr_ViewExtension.h"
#include "UObject/GarbageCollection.h"
#include "VRCameraComponent.h"
#include "View_GBufferCapture.h"

#include <utility>

namespace
{
// The GPU buffers of one capture that the render thread lets go of.
struct FCaptureBufferRefs
{
    TRefCountPtr<FRHIBuffer> UniqueVertexBuffer;
    TRefCountPtr<FRHIShaderResourceView> UniqueVertexBufferSRV;
    TRefCountPtr<FRHIBuffer> EdgeVertexBuffer;
    TRefCountPtr<FRHIShaderResourceView> EdgeVertexBufferSRV;
};
} // namespace

// Removes an instance entirely. The capture pool, GPU resources and view extension go first, and
// then the instance record and its latest UV request. The first flush keeps the render thread from
// using the pool while it is reset.
void FTalmeroSystemManager::CleanupCaveComponents(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    KX_LOG(LogTemp, Warning, TEXT("全部 清理 for %s"), *InstanceID);
    FlushRenderingCommands();
    if (FSceneCapturePool* Pool = CapturePools.Find(InstanceID))
    {
        Pool->Reset();
        CapturePools.Remove(InstanceID);
    }
    CleanupGPUResources(InstanceID);
    CleanupViewExtension(InstanceID);
    Instances.Remove(InstanceID);
    LatestUVRequests.Remove(InstanceID);
}

// Releases the pool and GPU resources but keeps the instance record, view extension and UV
// request. It does no flush of its own; CleanupGPUResources flushes only when the record exists.
void FTalmeroSystemManager::CleanupCaveComponentsX(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    KX_LOG(LogTemp, Warning, TEXT("全部 清理 for %s"), *InstanceID);
    if (FSceneCapturePool* Pool = CapturePools.Find(InstanceID))
    {
        Pool->Reset();
        CapturePools.Remove(InstanceID);
    }
    CleanupGPUResources(InstanceID);
}

void FTalmeroSystemManager::CleanupGPUResources(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    if (!GetInstanceData(InstanceID))
    {
        return;
    }
    KX_LOG(LogTemp, Log, TEXT("  🔧 GPU资源清理 for %s"), *InstanceID);
    FlushRenderingCommands();

    // The view extension stops referring to the processed texture before that texture is released
    // below.
    if (const TSharedPtr<FTalmeroViewExtension>* Extension = ViewExtensions.Find(InstanceID))
    {
        if (Extension->IsValid())
        {
            (*Extension)->UpdateProcessedTextureRHI(nullptr);
        }
    }

    FTalmeroInstanceData& Data = *GetInstanceData(InstanceID);
    Data.ProcessedTextureRHI.SafeRelease();
    // The raw-GBuffer extensions point at the captures' view states, which go now; a view family that still
    // holds one must find it idle.
    for (const TSharedPtr<FGBufferRawCaptureExtension>& Extension : Data.GBufferExtensions)
    {
        if (Extension)
        {
            Extension->SafeReset();
        }
    }
    // The capture records themselves stay in place with their precompute flag cleared, so a later
    // LoadMode sees them as needing a new mapping.
    for (FTalmeroCapture& Capture : Data.CaveCaptures)
    {
        Capture.bGPUPrecomputed = false;
        Capture.ViewState.Destroy();
        CaveGBuffer::ReleaseChannels(Capture.GBufferConfig);
    }

    if (!Data.CaveCaptures.IsEmpty())
    {
        FlushRenderingCommands();
        // The command works on its own copy of the references; the records keep theirs until they go.
        TArray<FCaptureBufferRefs> Copies;
        for (const FTalmeroCapture& Capture : Data.CaveCaptures)
        {
            Copies.Add(FCaptureBufferRefs{Capture.UniqueVertexBuffer, Capture.UniqueVertexBufferSRV,
                                          Capture.EdgeVertexBuffer, Capture.EdgeVertexBufferSRV});
        }
        ENQUEUE_RENDER_COMMAND(CleanupGPUBuffersSync)
        (
            [Copies = std::move(Copies)](FRHICommandListImmediate&) mutable
            {
                for (FCaptureBufferRefs& Refs : Copies)
                {
                    Refs.UniqueVertexBuffer.SafeRelease();
                    Refs.UniqueVertexBufferSRV.SafeRelease();
                    Refs.EdgeVertexBuffer.SafeRelease();
                    Refs.EdgeVertexBufferSRV.SafeRelease();
                }
            });
        // Waits for the release command, so the buffers are gone before the render targets are
        // destroyed below.
        FlushRenderingCommands();
    }
    KX_LOG(LogTemp, Log, TEXT("  ✓ GPU缓冲区已清理"));

    // Targets are unrooted here and destroyed by the following collection; the records stay in
    // CaveCaptures with null pointers.
    ReleaseRenderTarget(Data.ProcessedRenderTarget);
    for (FTalmeroCapture& Capture : Data.CaveCaptures)
    {
        ReleaseRenderTarget(Capture.RenderTarget);
        ReleaseRenderTarget(Capture.PrecomputedUV);
        ReleaseRenderTarget(Capture.AccumulationTargets[0]);
        ReleaseRenderTarget(Capture.AccumulationTargets[1]);
    }
    FlushRenderingCommands();
    CollectGarbage(RF_NoFlags, true);
    KX_LOG(LogTemp, Log, TEXT("  ✓ RenderTarget 已释放"));
}

// Only initialized records whose component is gone are removed. The IDs are collected first
// because CleanupCaveComponents removes entries from Instances, which must not change while it is
// being iterated.
void FTalmeroSystemManager::CleanupUnconnectedInstances()
{
    FScopeLock Lock(&CriticalSection);
    TArray<FString> Orphans;
    for (const auto& Pair : Instances)
    {
        const FTalmeroInstanceData& Record = Pair.Value;
        if (Record.bInitialized && !IsValid(Record.OwnerComponent.Get()))
        {
            Orphans.Add(Pair.Key);
        }
    }
    for (const FString& ID : Orphans)
    {
        KX_LOG(LogTemp, Log, TEXT("🗑️ 自动清理未连接实例: %s"), *ID);
        CleanupCaveComponents(ID);
    }
    if (!Orphans.IsEmpty())
    {
        KX_LOG(LogTemp, Log, TEXT("🗑️ 清理完成,移除了 %d 个孤立实例"), Orphans.Num());
    }
}

// The check counts any record with a dead component, initialized or not, while the cleanup it
// triggers removes only initialized ones. The lock is released in between, and the cleanup checks
// again under its own lock.
void FTalmeroSystemManager::CheckAndCleanupOrphanedData()
{
    bool bFound = false;
    {
        FScopeLock Lock(&CriticalSection);
        for (const auto& Pair : Instances)
        {
            if (!IsValid(Pair.Value.OwnerComponent.Get()))
            {
                bFound = true;
                break;
            }
        }
    }
    if (bFound)
    {
        CleanupUnconnectedInstances();
    }
}
