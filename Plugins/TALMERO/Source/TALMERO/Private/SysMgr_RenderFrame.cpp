// One output frame of an instance, on the game thread: keep its display path standing, rebuild instead of
// rendering when its limits changed, capture the screens, hand them to the composition command and pass
// the result to the view extension.
#include "SysMgr_RenderFrame.h"

#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "GlobalShader.h"
#include "Misc/ScopeLock.h"
#include "RHI.h"
#include "RenderingThread.h"
#include "Sdr_ComputeShader.h"
#include "SysMgr_SystemManager.h"
#include "SysMgr_ViewExtension.h"
#include "TextureResource.h"
#include "VRCameraComponent.h"

namespace
{
// Preview index of the object-ID channel (channel index + 1).
constexpr int32 ObjectIDPreviewIndex = static_cast<int32>(ECaveGBufferChannel::ObjectID) + 1;
// Override flag that turns the composition's edge filter on.
constexpr uint32 FXAAOverrideFlag = 0x01000000u;

// A live component: set and not marked as garbage.
UVRCameraComponent* LiveComponent(const FTalmeroInstanceData& Record)
{
    UVRCameraComponent* Component = Record.OwnerComponent.Get();
    return Component && IsValid(Component) ? Component : nullptr;
}

bool HasLiveWeightedBlendable(const UVRCameraComponent& Component)
{
    for (const FWeightedBlendable& Blendable : Component.PostProcessSettings.WeightedBlendables.Array)
    {
        if (Blendable.Object && Blendable.Weight > 0.0f)
        {
            return true;
        }
    }
    return false;
}
} // namespace

void FTalmeroSystemManager::RenderFrame(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    FTalmeroInstanceData& Record = GetOrCreateInstanceData(InstanceID);
    if (Record.bIsUpdating)
    {
        return;
    }

    // The display path can lose its piece behind the manager's back (a cleared extension, a camera whose
    // blendables were emptied); put it back before rendering into it.
    if (Record.VRProjectionMode == 2 && Record.bConfigDataLoaded)
    {
        if (Record.RenderType == 0)
        {
            const TSharedPtr<FTalmeroViewExtension>* Entry = ViewExtensions.Find(InstanceID);
            const bool bMissing = !Entry || !Entry->IsValid();
            const bool bDisabled = !bMissing && !(*Entry)->IsEnabled();
            if (bMissing || bDisabled)
            {
                if (bMissing)
                {
                    KX_LOG(LogTemp, Warning, TEXT("🔧 检测到 ViewExtension 未创建，自动恢复: %s"),
                           *InstanceID);
                }
                else
                {
                    KX_LOG(LogTemp, Warning, TEXT("🔧 检测到 ViewExtension 未启用，自动恢复: %s"),
                           *InstanceID);
                }
                if (const TSharedPtr<FTalmeroViewExtension> Extension = GetOrCreateViewExtension(InstanceID))
                {
                    Extension->SetEnabled(true);
                    KX_LOG(LogTemp, Log, TEXT("✅ ViewExtension 已自动恢复激活: %s"), *InstanceID);
                }
            }
        }
        else if (Record.RenderType == 1)
        {
            UVRCameraComponent* Component = LiveComponent(Record);
            if (Component && !HasLiveWeightedBlendable(*Component) && Record.ProcessedRenderTarget)
            {
                KX_LOG(LogTemp, Warning, TEXT("🔧 检测到后处理材质未设置，自动恢复: %s"), *InstanceID);
                Lock.Unlock();
                LoadPostProcessMaterialDeferred(InstanceID);
                return;
            }
        }
    }

    if (!Record.ProcessedRenderTarget || Record.CaveCaptures.IsEmpty())
    {
        return;
    }
    UVRCameraComponent* Component = LiveComponent(Record);
    UWorld* World = Component ? Component->GetWorld() : nullptr;
    if (!World || !World->Scene)
    {
        return;
    }

    // A changed editor limit or sequence state needs other texture sizes: rebuild this frame instead.
    const bool bLimited = ShouldApplyEditorResolutionLimit(World);
    if (!Record.IfResLim && Record.bLastResolutionLimited)
    {
        LoadMode(InstanceID);
        return;
    }
    if (Record.IfResLim && Record.bLastResolutionLimited != bLimited)
    {
        KX_LOG(LogTemp, Error, TEXT("检测到分辨率限制状态变化，重建组件: %s"), *InstanceID);
        LoadMode(InstanceID);
        return;
    }
    FIntPoint SequenceSize(0, 0);
    const bool bSequence = GetSequenceRenderingState(SequenceSize);
    if (bSequence != Record.bLastSequenceRendering ||
        (bSequence && (SequenceSize.X != Record.LastSequenceResolution.X ||
                       SequenceSize.Y != Record.LastSequenceResolution.Y)))
    {
        KX_LOG(LogTemp, Warning, TEXT("检测到序列渲染状态变化，重建组件: %s"), *InstanceID);
        LoadMode(InstanceID);
        return;
    }

    if (!Record.bComputeShaderChecked)
    {
        Record.bComputeShaderChecked = true;
        FGlobalShaderMap* ShaderMap = GetGlobalShaderMap(GetFeatureLevelShaderPlatform(GMaxRHIFeatureLevel));
        Record.bComputeShaderAvailable = ShaderMap && ShaderMap->HasShader(&FCaveRenderCS::GetStaticType());
        if (!Record.bComputeShaderAvailable)
        {
            KX_LOG(LogTemp, Error, TEXT("Compute Shader 不可用"));
            return;
        }
        KX_LOG(LogTemp, Log, TEXT("Compute Shader 可用 (FeatureLevel=%d)"),
               static_cast<int32>(GMaxRHIFeatureLevel));
    }
    if (!Record.bComputeShaderAvailable)
    {
        return;
    }

    if (Record.CaptureType == 0)
    {
        RenderCaveViews(World, InstanceID);
    }
    else if (Record.CaptureType == 1)
    {
        // The pool path leaves the lock for a while, so the captures are looked up afresh for each screen.
        for (int32 Index = 0;; ++Index)
        {
            const FTalmeroInstanceData* Data = GetInstanceData(InstanceID);
            if (!Data || Index >= Data->CaveCaptures.Num())
            {
                break;
            }
            const FTalmeroCapture& Capture = Data->CaveCaptures[Index];
            if (Capture.RenderTarget && Capture.bIsActive)
            {
                DirectSceneRender(World, InstanceID, Index);
            }
        }
    }

    // The capture may have rebuilt things; read the record again.
    FTalmeroInstanceData* Frame = GetInstanceData(InstanceID);
    if (!Frame || !Frame->ProcessedRenderTarget)
    {
        return;
    }
    FTextureRenderTargetResource* OutputResource =
        Frame->ProcessedRenderTarget->GameThread_GetRenderTargetResource();
    if (!OutputResource)
    {
        return;
    }
    FCaveCompositionRequest Request;
    Request.OutputTexture = OutputResource->GetRenderTargetTexture();
    Request.OutputWidth = OutputResource->GetSizeX();
    Request.OutputHeight = OutputResource->GetSizeY();

    // Mappings whose precompute finished since the lock was taken count as done.
    ApplyPendingUVResultsLocked();
    const bool bPreviewObjectID = Frame->PreviewChannelIndex == ObjectIDPreviewIndex;
    for (const FTalmeroCapture& Capture : Frame->CaveCaptures)
    {
        if (!Capture.RenderTarget || !Capture.bIsActive || !Capture.bGPUPrecomputed)
        {
            continue;
        }
        FCaveOutputEntry Entry;
        Entry.SourceTexture = Capture.RenderTarget;
        if (bPreviewObjectID)
        {
            const FCaveGBufferConfig::FSlot& Slot =
                Capture.GBufferConfig.Slots[static_cast<int32>(ECaveGBufferChannel::ObjectID)];
            if (Slot.bWritten && Slot.RenderTarget && IsValid(Slot.RenderTarget))
            {
                Entry.SourceTexture = Slot.RenderTarget;
                Entry.bNearestSampling = true;
            }
        }
        Entry.PrecomputedUVTexture = Capture.PrecomputedUV;
        Entry.CoveredTexels = Capture.PrecomputedUVCoverage;
        Entry.ValidityMaskTexture = Capture.ValidityMask;
        Request.Entries.Add(Entry);
    }

    // A previewed channel is shown as captured: no exposure, curve or filter.
    const bool bPreview = Frame->PreviewChannelIndex > 0;
    Request.RenderMode = static_cast<uint32>(Frame->CAVERenderMode);
    Request.ExposureValue = bPreview ? 1.0f : Frame->ExposureValue;
    Request.bEnableTonemapping = !bPreview && Frame->bEnableTonemapping ? 1u : 0u;
    Request.PreExposureCompensation = 1.0f;
    Request.bEnableFXAA = !bPreview && (Frame->PostProcessOverrideMask & FXAAOverrideFlag) != 0 ? 1u : 0u;

    // Pixels a rebuilt mapping gave up would show the old picture forever; start once from the clear colour.
    if (Frame->bProcessedTargetStale)
    {
        Frame->bProcessedTargetStale = false;
        ENQUEUE_RENDER_COMMAND(ClearProcessedTarget)
        ([OutputResource](FRHICommandListImmediate& RHICmdList)
         { OutputResource->ClearRenderTarget(RHICmdList); });
    }
    ENQUEUE_RENDER_COMMAND(ComputeShaderCaveRender)
    ([Request = std::move(Request)](FRHICommandListImmediate& RHICmdList)
     { Request.RenderCaveOutputs_RenderThread(RHICmdList); });

    UpdateViewExtensionData(InstanceID);
}
