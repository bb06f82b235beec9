// An instance's resources as a whole: built by UpdateMode, restored by LoadMode, its data set loaded by
// LoadConfigData, its settings saved one tick after each change, and the queries that decide the editor
// limits and the sequence-rendering state.
#include "Data_LoadData.h"
#include "Editor/EditorEngine.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "Misc/ScopeLock.h"
#include "MovieSceneCaptureModule.h"
#include "SysMgr_SystemManager.h"
#include "VRCameraComponent.h"
#include <cmath>
#include <exception>
#include <utility>

namespace
{
// Clears an instance's bIsUpdating however the operation that set it is left, exceptions included.
class FUpdatingScope
{
public:
    // Sets the flag only if the record already exists. The destructor finds the record again by
    // ID, so a record removed meanwhile is simply skipped.
    FUpdatingScope(FTalmeroSystemManager& InManager, const FString& InInstanceID)
        : Manager(InManager), InstanceID(InInstanceID)
    {
        if (FTalmeroInstanceData* Record = Manager.GetInstanceData(InstanceID))
        {
            Record->bIsUpdating = true;
        }
    }
    ~FUpdatingScope()
    {
        if (FTalmeroInstanceData* Record = Manager.GetInstanceData(InstanceID))
        {
            Record->bIsUpdating = false;
        }
    }
    FUpdatingScope(const FUpdatingScope&) = delete;
    FUpdatingScope& operator=(const FUpdatingScope&) = delete;

private:
    FTalmeroSystemManager& Manager;
    FString InstanceID;
};

bool IsUsableTarget(const UTextureRenderTarget2D* Target)
{
    return Target && IsValid(Target);
}
} // namespace

UWorld* FTalmeroSystemManager::GetInstanceWorld(const FTalmeroInstanceData& Record) const
{
    UVRCameraComponent* Component = Record.OwnerComponent.Get();
    if (!Component || !IsValid(Component))
    {
        return nullptr;
    }
    // The component's own world, else the one its owner (or outer) is in.
    return Component->GetWorld();
}

// The limit applies only to editor worlds in an editor process; PIE and game worlds are not
// limited.
bool FTalmeroSystemManager::ShouldApplyEditorResolutionLimit(UWorld* World) const
{
    return GIsEditor && World && World->WorldType == EWorldType::Editor;
}

// Returns false for editor, PIE and game-preview worlds while in the editor, and true otherwise,
// including for a null world or outside the editor.
bool FTalmeroSystemManager::ShouldUseHighQualityRendering(UWorld* World) const
{
    if (!GIsEditor || !World)
    {
        return true;
    }
    switch (World->WorldType)
    {
    case EWorldType::Editor:
    case EWorldType::PIE:
    case EWorldType::GamePreview:
        return false;
    default:
        return true;
    }
}

// OutSize is zeroed first, so every false return leaves it at 0x0. The result is true only while a
// movie-scene capture is active and the game viewport has a positive size. Example: a width of
// 1919.5 gives 1920.
bool FTalmeroSystemManager::GetSequenceRenderingState(FIntPoint& OutSize) const
{
    OutSize = FIntPoint(0, 0);
    static const FName MovieSceneCaptureModuleName(TEXT("MovieSceneCapture"));
    IMovieSceneCaptureModule* Module =
        FModuleManager::LoadModulePtr<IMovieSceneCaptureModule>(MovieSceneCaptureModuleName);
    if (!Module || !Module->GetFirstActiveMovieSceneCapture())
    {
        return false;
    }
    if (!GEngine || !GEngine->GameViewport)
    {
        return false;
    }
    FVector2D ViewportSize(0, 0);
    GEngine->GameViewport->GetViewportSize(ViewportSize);
    if (!(ViewportSize.X > 0.0) || !(ViewportSize.Y > 0.0))
    {
        return false;
    }
    // Nearest integer, halves up.
    OutSize = FIntPoint(static_cast<int32>(std::floor(ViewportSize.X + 0.5)),
                        static_cast<int32>(std::floor(ViewportSize.Y + 0.5)));
    return true;
}

bool FTalmeroSystemManager::LoadConfigData(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    FTalmeroInstanceData& Record = GetOrCreateInstanceData(InstanceID);
    // The flag is cleared before anything else, so every failure path leaves the data marked as
    // not loaded.
    Record.bConfigDataLoaded = false;
    if (Record.UserName.IsEmpty())
    {
        KX_LOG(LogTemp, Warning, TEXT("读取配置: UserName 为空 for %s"), *InstanceID);
        return false;
    }
    // Any exception from CreateAllConfig is caught and turned into a false return, and ConfigData
    // is replaced only when it succeeds.
    try
    {
        FConfigPair Loaded = CreateAllConfig(Record.UserName, Record.InUVID, Record.OutUVID);
        Record.ConfigData = std::move(Loaded);
    }
    catch (...)
    {
        KX_LOG(LogTemp, Error, TEXT("读取配置 失败 for %s"), *InstanceID);
        return false;
    }
    Record.bConfigDataLoaded = true;
    Record.CameraPosition = Record.ConfigData.CameraParams.CameraPosition;
    // As the data set says, without the setter's clamp.
    Record.CameraFOV = Record.ConfigData.CameraParams.CameraFOV;
    // Data with no inputs counts as not loaded, but the loaded data and camera values stay in the
    // record.
    if (Record.ConfigData.InputConfigs.IsEmpty())
    {
        Record.bConfigDataLoaded = false;
        return false;
    }
    if (UVRCameraComponent* Component = Record.OwnerComponent.Get(); Component && IsValid(Component))
    {
        // The component shows black until it has a data set.
        Component->PostProcessSettings.ColorGain = FVector4(1.0, 1.0, 1.0, 1.0);
    }
    KX_LOG(LogTemp, Log, TEXT("读取配置 成功 for %s"), *InstanceID);
    return true;
}

// Only VRProjectionMode 2 builds resources. Every mode marks the instance initialized, which
// CleanupUnconnectedInstances needs before it removes it, and schedules a save.
void FTalmeroSystemManager::UpdateMode(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    GetOrCreateInstanceData(InstanceID);
    const FUpdatingScope Updating(*this, InstanceID);
    KX_LOG(LogTemp, Warning, TEXT("UpdateMode for %s"), *InstanceID);

    if (GetOrCreateInstanceData(InstanceID).VRProjectionMode == 2)
    {
        if (!GetOrCreateInstanceData(InstanceID).bConfigDataLoaded)
        {
            if (LoadConfigData(InstanceID))
            {
                KX_LOG(LogTemp, Warning, TEXT("Update创建 for %s"), *InstanceID);
            }
        }
        else
        {
            KX_LOG(LogTemp, Warning, TEXT("Update重建 for %s"), *InstanceID);
        }
        {
            FTalmeroInstanceData& Record = GetOrCreateInstanceData(InstanceID);
            // Records the limit and sequence states used for this build, so LoadMode can tell when
            // they change.
            Record.bLastResolutionLimited =
                Record.IfResLim && ShouldApplyEditorResolutionLimit(GetInstanceWorld(Record));
            FIntPoint SequenceSize(0, 0);
            Record.bLastSequenceRendering = GetSequenceRenderingState(SequenceSize);
            Record.LastSequenceResolution = SequenceSize;
        }
        // The order matters: targets come before the UV mappings, and activation comes last,
        // because CreateCaveComponents sets bIsActive from IsActivated. If loading failed, these
        // steps find no data and do nothing.
        SetupRenderResources(InstanceID);
        CreateCaveComponents(InstanceID);
        CreateCaveUVs(InstanceID);
        UpdateCaptureActivationStates(InstanceID);
    }

    GetOrCreateInstanceData(InstanceID).bInitialized = true;
    SaveConfigDeferred(InstanceID);
}

// Reuses the existing resources unless the capture count no longer matches, a needed target is
// unusable, the editor limit state changed, or the sequence rendering state changed. If only
// mappings are missing, just the UVs are rebuilt.
void FTalmeroSystemManager::LoadMode(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    if (!GetInstanceData(InstanceID))
    {
        return;
    }
    const FUpdatingScope Updating(*this, InstanceID);
    KX_LOG(LogTemp, Warning, TEXT("LoadMode for %s"), *InstanceID);
    SetupRenderResources(InstanceID);

    // Precompute outcomes that arrived while the lock was taken count as done.
    ApplyPendingUVResultsLocked();
    FTalmeroInstanceData& Record = *GetInstanceData(InstanceID);
    if (!Record.bConfigDataLoaded || Record.ConfigData.InputConfigs.IsEmpty())
    {
        KX_LOG(LogTemp, Warning, TEXT("LoadMode: 配置数据未加载，跳过Cave组件恢复 for %s"), *InstanceID);
        return;
    }

    // CreateCaveComponents gives no target (and CreateCaveUVs no mapping) to a screen the chosen output does
    // not need; such a screen counts as up to date, or every call for such an output would rebuild.
    const TArray<int32> Required = GetRequiredScreenIDs(InstanceID);
    auto IsNeeded = [&Record, &Required](int32 Index)
    {
        const int32 ScreenID = Record.ConfigData.InputConfigs[Index].GetID;
        return Required.IsEmpty() || Required.Contains(ScreenID);
    };

    bool bRebuild = false;
    if (Record.CaveCaptures.Num() != Record.ConfigData.InputConfigs.Num())
    {
        bRebuild = true;
        KX_LOG(LogTemp, Warning, TEXT("LoadMode: CaveCaptures数组大小不匹配，需要重建"));
    }
    else
    {
        for (int32 Index = 0; Index < Record.CaveCaptures.Num(); ++Index)
        {
            if (IsNeeded(Index) && !IsUsableTarget(Record.CaveCaptures[Index].RenderTarget))
            {
                bRebuild = true;
                KX_LOG(LogTemp, Warning, TEXT("LoadMode: RenderTarget[%d]无效，需要重建"), Index);
                break;
            }
        }
    }

    // Turning IfResLim off causes one rebuild, after which bLastResolutionLimited stays false.
    if (Record.IfResLim)
    {
        const bool bLimited = ShouldApplyEditorResolutionLimit(GetInstanceWorld(Record));
        if (bLimited != Record.bLastResolutionLimited)
        {
            KX_LOG(LogTemp, Warning, TEXT("LoadMode: 重建分辨率"));
            Record.bLastResolutionLimited = bLimited;
            bRebuild = true;
        }
    }
    else if (Record.bLastResolutionLimited)
    {
        Record.bLastResolutionLimited = false;
        bRebuild = true;
    }

    FIntPoint SequenceSize(0, 0);
    const bool bSequence = GetSequenceRenderingState(SequenceSize);
    // A change in sequence resolution counts only while sequence rendering is active.
    const bool bSequenceChanged = bSequence != Record.bLastSequenceRendering ||
                                  (bSequence && SequenceSize != Record.LastSequenceResolution);
    if (bSequenceChanged)
    {
        KX_LOG(LogTemp, Warning, TEXT("LoadMode: 序列渲染状态变化，重建"));
        Record.bLastSequenceRendering = bSequence;
        Record.LastSequenceResolution = SequenceSize;
        bRebuild = true;
    }

    if (!bRebuild)
    {
        for (int32 Index = 0; Index < Record.CaveCaptures.Num(); ++Index)
        {
            const FTalmeroCapture& Capture = Record.CaveCaptures[Index];
            if (IsNeeded(Index) && (!Capture.bGPUPrecomputed || !IsUsableTarget(Capture.PrecomputedUV)))
            {
                KX_LOG(LogTemp, Warning, TEXT("LoadMode: 重建UV预计算 for %s"), *InstanceID);
                CreateCaveUVs(InstanceID);
                UpdateCaptureActivationStates(InstanceID);
                return;
            }
        }
        KX_LOG(LogTemp, Log, TEXT("LoadMode: 所有资源完整，跳过重建 for %s"), *InstanceID);
        UpdateCaptureActivationStates(InstanceID);
        return;
    }

    KX_LOG(LogTemp, Warning, TEXT("LoadMode: 重建Cave组件 for %s"), *InstanceID);
    SetupRenderResources(InstanceID);
    CreateCaveComponents(InstanceID);
    CreateCaveUVs(InstanceID);
    UpdateCaptureActivationStates(InstanceID);
}

// The world is found under the lock, but the timer is set outside it. The callback looks the
// record up again, so a removed instance or dead component means nothing is saved. It captures
// this, so the manager must still exist when the next tick runs.
void FTalmeroSystemManager::SaveConfigDeferred(const FString& InstanceID)
{
    UWorld* World = nullptr;
    {
        FScopeLock Lock(&CriticalSection);
        const FTalmeroInstanceData* Record = GetInstanceData(InstanceID);
        if (!Record)
        {
            return;
        }
        UVRCameraComponent* Component = Record->OwnerComponent.Get();
        if (!Component || !IsValid(Component))
        {
            return;
        }
        World = Component->GetWorld();
    }
    if (!World)
    {
        return;
    }
    // Each call schedules its own save: n changes in one tick write n times, each the then-current values.
    World->GetTimerManager().SetTimerForNextTick(
        [this, InstanceID]()
        {
            UVRCameraComponent* Component = nullptr;
            {
                FScopeLock Lock(&CriticalSection);
                const FTalmeroInstanceData* Record = GetInstanceData(InstanceID);
                Component = Record ? Record->OwnerComponent.Get() : nullptr;
            }
            if (!Component || !IsValid(Component))
            {
                return;
            }
            KX_LOG(LogTemp, Log, TEXT("💾 延迟保存配置: %s"), *InstanceID);
            Component->SaveConfigToSerialized();
        });
}
