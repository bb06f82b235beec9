// The output side of an instance: the processed render target the composition writes, and the two ways of
// putting it on screen (the instance's view extension, or a post-process material among the camera's
// blendables).
#include "SysMgr_CaptureSupport.h"
#include "SysMgr_SystemManager.h"
#include "SysMgr_ViewExtension.h"

#include "Engine/Engine.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Materials/Material.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/ScopeLock.h"
#include "RenderingThread.h"
#include "TextureResource.h"
#include "VRCameraComponent.h"

#include <algorithm>

namespace
{
const TCHAR* const PostProcessMaterialPath =
    TEXT("/TALMERO/Materials/M_TalmeroPostProcess.M_TalmeroPostProcess");
const TCHAR* const AfterTonemapMaterialPath =
    TEXT("/TALMERO/Materials/M_TalmeroPostProcess_AfterTonemap.M_TalmeroPostProcess_AfterTonemap");

// Perspective output is a fixed size whatever the data set says; without a data set it is smaller.
const FIntPoint PerspectiveOutputSize(2048, 1536);
const FIntPoint PerspectiveFallbackSize(1024, 768);
// The editor limit caps the short edge of the output.
constexpr int32 EditorLimitShortEdge = 1024;
// Upper bound of the processed target's sides, below the card's own limit.
constexpr int32 ProcessedTargetLimit = 8192;
} // namespace

void FTalmeroSystemManager::SetupRenderResources(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    FTalmeroInstanceData& Data = GetOrCreateInstanceData(InstanceID);
    KX_LOG(LogTemp, Warning, TEXT("配置渲染资源 for %s"), *InstanceID);

    // Without projection mode 2 the target stays 2:1 from CaptureResolution, e.g. 2048 gives
    // 2048x1024.
    int32 Width = Data.CaptureResolution;
    int32 Height = static_cast<int32>(static_cast<float>(Data.CaptureResolution) * 0.5f);
    float LimitFactor = 1.0f;

    if (Data.VRProjectionMode == 2)
    {
        if (Data.bConfigDataLoaded)
        {
            const TArray<FOutputConfig>& Outputs = Data.ConfigData.OutputConfigs;
            // OutUVID is one-based, so a value past the last output clears bConfigDataLoaded and
            // returns before any target is built; e.g. 3 outputs and OutUVID 4 resets it to 1 and
            // leaves the instance unbuilt until the data set is loaded again.
            if (Data.OutUVID > Outputs.Num())
            {
                Data.OutUVID = 1;
                Data.bConfigDataLoaded = false;
                return;
            }
            // 0 means "not chosen yet"; a negative value would index before the first output.
            if (Data.OutUVID < 1)
            {
                Data.OutUVID = 1;
            }

            // Mode 1 ignores the data set's resolution and crop entirely.
            if (Data.CAVERenderMode == 1)
            {
                Width = PerspectiveOutputSize.X;
                Height = PerspectiveOutputSize.Y;
                Data.TheoreticalOutputResolution = PerspectiveOutputSize;
                KX_LOG(LogTemp, Warning, TEXT("透视模式：固定分辨率为 %dx%d"), Width, Height);
            }
            else
            {
                int32 ResolutionX = 0;
                int32 ResolutionY = 0;
                float CropWidth = 1.0f;
                float CropHeight = 1.0f;
                // Mode 3 reads the advanced output block; every other mode reads the output chosen
                // by OutUVID.
                if (Data.CAVERenderMode == 3)
                {
                    const FAdvOutConfig& Adv = Data.ConfigData.AdvOutConfig;
                    ResolutionX = Adv.Adv_OutputResolutionX;
                    ResolutionY = Adv.Adv_OutputResolutionY;
                    CropWidth = Adv.Adv_OutputCropRegion.Width;
                    CropHeight = Adv.Adv_OutputCropRegion.Height;
                }
                else
                {
                    const FOutputConfig& Output = Outputs[Data.OutUVID - 1];
                    ResolutionX = Output.OutputResolutionX;
                    ResolutionY = Output.OutputResolutionY;
                    CropWidth = Output.OutputCropRegion.Width;
                    CropHeight = Output.OutputCropRegion.Height;
                }
                // Each side is resolution times crop fraction times ResolutionScale, then rounded
                // by RoundTextureSide; e.g. 3840 x 0.5 x 1.0 gives 1920 before rounding.
                Width = TalmeroCapture::RoundTextureSide(static_cast<float>(ResolutionX) * CropWidth *
                                                         Data.ResolutionScale);
                Height = TalmeroCapture::RoundTextureSide(static_cast<float>(ResolutionY) * CropHeight *
                                                          Data.ResolutionScale);
                // Recorded before the editor limit and the sequence fit below shrink the size.
                Data.TheoreticalOutputResolution = FIntPoint(Width, Height);

                // Scales both sides so the shorter one becomes 1024 and the aspect stays; e.g.
                // 3840x2160 gives a factor of 1024/2160, about 0.474, and 1820x1024. The factor is
                // kept for OutputScale.
                if (Data.bLastResolutionLimited && std::min(Width, Height) > EditorLimitShortEdge)
                {
                    LimitFactor = static_cast<float>(EditorLimitShortEdge) /
                                  static_cast<float>(std::min(Width, Height));
                    Width = FMath::RoundToInt(static_cast<float>(Width) * LimitFactor);
                    Height = FMath::RoundToInt(static_cast<float>(Height) * LimitFactor);
                }

                const FIntPoint& Sequence = Data.LastSequenceResolution;
                // Fits the output inside the sequence frame only when the output is larger; e.g.
                // 1920x1080 against 1280x720 gives a ratio of 0.667 and 1280x720. A larger
                // sequence frame leaves the size alone. This shrink is not folded into
                // LimitFactor.
                if (Data.bLastSequenceRendering && Sequence.X >= 1 && Sequence.Y >= 1)
                {
                    const float Ratio = std::min(static_cast<float>(Sequence.X) / static_cast<float>(Width),
                                                 static_cast<float>(Sequence.Y) / static_cast<float>(Height));
                    if (Ratio < 1.0f)
                    {
                        Width = std::max(1, FMath::RoundToInt(static_cast<float>(Width) * Ratio));
                        Height = std::max(1, FMath::RoundToInt(static_cast<float>(Height) * Ratio));
                        KX_LOG(LogTemp, Warning, TEXT("序列模式：适配序列分辨率为 %dx%d"), Width, Height);
                    }
                }
            }
        }
        else
        {
            if (Data.CAVERenderMode == 1)
            {
                Width = PerspectiveFallbackSize.X;
                Height = PerspectiveFallbackSize.Y;
            }
            // Without a data set the 2:1 default, or the perspective fallback, is still recorded
            // as the theoretical size.
            Data.TheoreticalOutputResolution = FIntPoint(Width, Height);
        }
    }

    // The target is created at Safe, not at Width x Height; 8192 is passed as the upper bound for
    // its sides.
    const FIntPoint Safe =
        CalculateSafeTextureSize(Width, Height, TEXT("ProcessedRenderTarget"), ProcessedTargetLimit);
    if (Data.CAVERenderMode == 1)
    {
        // The megabyte figure counts 8 bytes per texel, which matches the RGBA16f format set
        // below.
        KX_LOG(LogTemp, Warning, TEXT("Perspective ProcessedRT: fixed=%dx%d safe=%dx%d approx=%.1fMB"), Width,
               Height, Safe.X, Safe.Y, static_cast<double>(Safe.X) * Safe.Y * 8.0 / 1048576.0);
    }
    // A non-positive safe size returns before OutputScale, the target and the camera are touched.
    if (Safe.X < 1 || Safe.Y < 1)
    {
        KX_LOG(LogTemp, Error, TEXT("❌ 无效的安全分辨率: %dx%d，跳过资源重建"), Safe.X, Safe.Y);
        return;
    }
    // OutputScale is the fraction of the wanted size that the safe size keeps, times the editor
    // limit factor. For example, a limit factor of 0.474 with no further clamping gives 0.474. The
    // material only receives it when it is below 1.
    Data.OutputScale = std::min(static_cast<float>(Safe.X) / static_cast<float>(Width),
                                static_cast<float>(Safe.Y) / static_cast<float>(Height)) *
                       LimitFactor;

    bool bCreate = false;
    bool bResized = false;
    // A new target is needed in three cases: there is none yet, the existing one is no longer
    // valid, or its size differs from Safe.
    if (!Data.ProcessedRenderTarget)
    {
        bCreate = true;
    }
    else if (!IsValid(Data.ProcessedRenderTarget))
    {
        KX_LOG(LogTemp, Warning, TEXT("⚠️ ProcessedRenderTarget 无效，需要重建"));
        Data.ProcessedRenderTarget = nullptr;
        bCreate = true;
    }
    else if (Data.ProcessedRenderTarget->SizeX != Safe.X || Data.ProcessedRenderTarget->SizeY != Safe.Y)
    {
        KX_LOG(LogTemp, Warning, TEXT("🔄 检测到分辨率变化 (%dx%d → %dx%d)，重建纹理"),
               Data.ProcessedRenderTarget->SizeX, Data.ProcessedRenderTarget->SizeY, Safe.X, Safe.Y);
        // The view extension lets go of the old texture before it is released.
        if (const TSharedPtr<FTalmeroViewExtension>* Extension = ViewExtensions.Find(InstanceID))
        {
            if (Extension->IsValid())
            {
                (*Extension)->UpdateProcessedTextureRHI(nullptr);
            }
        }
        // The record's RHI reference is dropped as well. The old target is then released and
        // pending render commands flushed, so nothing queued still uses it when the replacement is
        // made.
        Data.ProcessedTextureRHI = nullptr;
        ReleaseRenderTarget(Data.ProcessedRenderTarget);
        FlushRenderingCommands();
        bCreate = true;
        bResized = true;
    }

    if (bCreate)
    {
        KX_LOG(LogTemp, Warning, TEXT("🔨 开始创建新 ProcessedRenderTarget: %dx%d"), Safe.X, Safe.Y);
        // The outer is the engine, or the transient package when there is no engine; AddToRoot
        // below keeps the target from garbage collection either way.
        UObject* Outer = GEngine ? static_cast<UObject*>(GEngine) : GetTransientPackage();
        UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>(Outer);
        if (!Target)
        {
            KX_LOG(LogTemp, Error, TEXT("❌ 创建 ProcessedRenderTarget 失败！"));
            return;
        }
        Data.ProcessedRenderTarget = Target;
        Target->AddToRoot();
        RegisterTexture(Target);
        Target->RenderTargetFormat = RTF_RGBA16f;
        // The composition writes the target through an unordered-access view.
        Target->bCanCreateUAV = true;
        // The format and UAV flag must be set before InitAutoFormat. The immediate update with
        // clear, followed by the flush, makes the resource exist before RenderFrame asks for it.
        Target->InitAutoFormat(static_cast<uint32>(Safe.X), static_cast<uint32>(Safe.Y));
        Target->UpdateResourceImmediate(true);
        FlushRenderingCommands();
        if (bResized)
        {
            KX_LOG(LogTemp, Warning, TEXT("✅ ProcessedRenderTarget 已调整大小完成: %dx%d for %s"), Safe.X,
                   Safe.Y, *InstanceID);
        }
        else
        {
            KX_LOG(LogTemp, Log, TEXT("✅ 创建 ProcessedRenderTarget 完成: %dx%d for %s"), Safe.X, Safe.Y,
                   *InstanceID);
        }
    }

    UVRCameraComponent* Component = Data.OwnerComponent.Get();
    if (!Component)
    {
        return;
    }
    // The camera's aspect follows the safe size, e.g. 1820x1024 gives about 1.78.
    Component->AspectRatio = static_cast<float>(Safe.X) / static_cast<float>(Safe.Y);
    Component->bConstrainAspectRatio = true;
    // With the blendables emptied, RenderFrame's mode-1 check sees a missing material if the
    // deferred load below never adds one back.
    Component->PostProcessSettings.WeightedBlendables.Array.Empty();

    UWorld* World = Component->GetWorld();
    if (!World)
    {
        return;
    }
    // The display path is set up one tick later, once the component has settled into its new state.
    World->GetTimerManager().SetTimerForNextTick([this, ID = InstanceID]()
                                                 { LoadPostProcessMaterialDeferred(ID); });
}

// Installs the display path chosen by RenderType. Type 0 enables the instance's view extension and
// feeds it the owner, the camera pose and the processed texture. Type 1 builds a fresh dynamic
// material over the processed target and adds it as a full-weight blendable. Any other type does
// nothing. RenderFrame also calls this to restore a lost path.
void FTalmeroSystemManager::LoadPostProcessMaterialDeferred(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    FTalmeroInstanceData* Data = GetInstanceData(InstanceID);
    if (!Data)
    {
        return;
    }
    UVRCameraComponent* Component = Data->OwnerComponent.Get();
    if (!Component)
    {
        return;
    }

    if (Data->RenderType == 0)
    {
        const TSharedPtr<FTalmeroViewExtension> Extension = GetOrCreateViewExtension(InstanceID);
        if (!Extension)
        {
            return;
        }
        Extension->SetEnabled(true);
        // The extension is enabled even without an owner actor, but owner, pose and texture are
        // only passed when there is one.
        if (AActor* Owner = Component->GetOwner())
        {
            Extension->SetOwnerActor(Owner);
            Extension->UpdateCameraTransform(Component->GetComponentLocation(),
                                             Component->GetComponentRotation());
            if (FRHITexture* Texture = TalmeroCapture::GetTargetTexture(Data->ProcessedRenderTarget))
            {
                Extension->UpdateProcessedTextureRHI(Texture);
            }
        }
        KX_LOG(LogTemp, Log, TEXT("✅ ViewExtension已激活并更新数据: %s"), *InstanceID);
    }
    else if (Data->RenderType == 1)
    {
        const TCHAR* Path =
            Data->PreviewChannelIndex > 0 ? AfterTonemapMaterialPath : PostProcessMaterialPath;
        // If the material asset fails to load, the camera is left with no blendable, since
        // SetupRenderResources emptied the list.
        UMaterial* Material = LoadObject<UMaterial>(nullptr, Path);
        if (!Material)
        {
            return;
        }
        UObject* Outer = GEngine ? static_cast<UObject*>(GEngine) : static_cast<UObject*>(Component);
        // Each call creates a new instance and replaces the stored one; it is added with weight 1
        // only when a processed target exists.
        Data->PostProcessMaterial = UMaterialInstanceDynamic::Create(Material, Outer);
        UMaterialInstanceDynamic* Instance = Data->PostProcessMaterial;
        if (Instance && Data->ProcessedRenderTarget)
        {
            Instance->SetTextureParameterValue(FName(TEXT("InputTexture")), Data->ProcessedRenderTarget);
            // OutputScale is written only when the target was shrunk, so otherwise the material's
            // own default applies.
            if (Data->OutputScale < 1.0f)
            {
                Instance->SetScalarParameterValue(FName(TEXT("OutputScale")), Data->OutputScale);
            }
            Component->AddOrUpdateBlendable(Instance, 1.0f);
        }
    }
}

// Returns the stored extension for the ID, or creates one through FSceneViewExtensions and stores
// it, replacing an entry that holds null. The extension is not enabled here; callers enable it.
TSharedPtr<FTalmeroViewExtension> FTalmeroSystemManager::GetOrCreateViewExtension(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    if (const TSharedPtr<FTalmeroViewExtension>* Existing = ViewExtensions.Find(InstanceID))
    {
        if (Existing->IsValid())
        {
            return *Existing;
        }
    }
    const TSharedPtr<FTalmeroViewExtension> Extension =
        FSceneViewExtensions::NewExtension<FTalmeroViewExtension>(InstanceID);
    ViewExtensions.Add(InstanceID, Extension);
    KX_LOG(LogTemp, Log, TEXT("✅ 创建ViewExtension: %s"), *InstanceID);
    return Extension;
}

// Disables the extension before dropping the map's reference, so it stops acting even if other
// holders keep it alive. An unknown ID only logs.
void FTalmeroSystemManager::CleanupViewExtension(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    if (const TSharedPtr<FTalmeroViewExtension>* Existing = ViewExtensions.Find(InstanceID))
    {
        if (Existing->IsValid())
        {
            (*Existing)->SetEnabled(false);
        }
        ViewExtensions.Remove(InstanceID);
    }
    KX_LOG(LogTemp, Log, TEXT("🗑️ 清理ViewExtension: %s"), *InstanceID);
}

// Per-frame push from RenderFrame of owner, preview mode, camera pose and processed texture. It
// only updates an existing extension and never creates one.
void FTalmeroSystemManager::UpdateViewExtensionData(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    FTalmeroInstanceData* Data = GetInstanceData(InstanceID);
    if (!Data)
    {
        return;
    }
    UVRCameraComponent* Component = Data->OwnerComponent.Get();
    if (!Component)
    {
        return;
    }
    const TSharedPtr<FTalmeroViewExtension>* Found = ViewExtensions.Find(InstanceID);
    if (!Found || !Found->IsValid())
    {
        return;
    }
    FTalmeroViewExtension& Extension = **Found;

    Extension.SetOwnerActor(Component->GetOwner());
    Extension.SetChannelPreviewMode(Data->PreviewChannelIndex > 0);

    const FVector Location = Component->GetComponentLocation();
    // The rotation comes from the quaternion here, while LoadPostProcessMaterialDeferred uses
    // GetComponentRotation.
    const FRotator Rotation = Component->GetComponentQuat().Rotator();
    Extension.UpdateCameraTransform(Location, Rotation);
    Data->CameraLocation = Location;

    if (FRHITexture* Texture = TalmeroCapture::GetTargetTexture(Data->ProcessedRenderTarget))
    {
        Extension.UpdateProcessedTextureRHI(Texture);
        // The texture goes to the extension every frame; the record's reference is reassigned only
        // when it changed.
        if (Data->ProcessedTextureRHI.GetReference() != Texture)
        {
            Data->ProcessedTextureRHI = Texture;
        }
    }
}
