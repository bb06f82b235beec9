// Capture by pooled scene-capture components: per instance one hidden actor carrying one component per screen
// of the data set, moved to the screen's view and captured into the screen's capture target.
#include "SysMgr_CaptureSupport.h"
#include "SysMgr_SystemManager.h"

#include "Components/SceneCaptureComponent2D.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Misc/ScopeLock.h"
#include "TextureResource.h"
#include "VRCameraComponent.h"

namespace
{
// Show flags and post-process settings of a pooled component for an effective override mask.
void ApplyCaptureShowFlags(USceneCaptureComponent2D* Component, int32 Mask)
{
    // Both callers pass a mask already run through NormalizePostProcessOverrideMask. Show flags
    // start from the pool variant, then drop those the mask overrides.
    const uint32 EffectiveMask = static_cast<uint32>(Mask);
    Component->ShowFlags = TalmeroCapture::BuildCaptureShowFlags(TalmeroCapture::EShowFlagVariant::ScenePool,
                                                                 false, false, false);
    TalmeroCapture::ClearOverriddenShowFlags(Component->ShowFlags, EffectiveMask);

    FPostProcessSettings& Post = Component->PostProcessSettings;
    // The settings are reset on each call, so bits removed from the mask leave no old overrides
    // behind.
    Post = FPostProcessSettings();
    // Either bit 0x1 or bit 0x8000 switches manual exposure on, and bit 0x80 sets vignette
    // intensity to zero.
    if (EffectiveMask & (0x1u | 0x8000u))
    {
        TalmeroCapture::ApplyManualExposure(Post);
    }
    if (EffectiveMask & 0x80u)
    {
        Post.bOverride_VignetteIntensity = true;
        Post.VignetteIntensity = 0.0f;
    }
    TalmeroCapture::ClearOverriddenPostProcess(Post, EffectiveMask);
}
} // namespace

// Unregisters and destroys each live pooled component, destroys the pool actor and forgets the
// world. This leaves the pool empty for EnsureCapturePoolComponents to refill.
void FTalmeroSystemManager::FSceneCapturePool::Reset()
{
    for (const TWeakObjectPtr<USceneCaptureComponent2D>& Weak : CaptureComponents)
    {
        if (USceneCaptureComponent2D* Component = Weak.Get())
        {
            Component->UnregisterComponent();
            Component->DestroyComponent(false);
        }
    }
    CaptureComponents.Empty();
    if (AActor* Actor = PoolActor.Get())
    {
        Actor->Destroy(false, true);
    }
    PoolActor.Reset();
    World.Reset();
}

// Finds the pool entry for the ID under the lock, or adds a default one.
FTalmeroSystemManager::FSceneCapturePool&
FTalmeroSystemManager::GetOrCreateCapturePool(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    return CapturePools.FindOrAdd(InstanceID);
}

// Keeps the pool in step with the data set: one component per input config, in the same order, on
// one hidden transient actor in the given world. With the same world, count and actor and all
// components live, it returns early; otherwise it rebuilds from scratch. It does nothing without a
// loaded data set or inputs.
void FTalmeroSystemManager::EnsureCapturePoolComponents(FSceneCapturePool& Pool, UWorld* World,
                                                        const FString& InstanceID)
{
    if (!World)
    {
        return;
    }
    FTalmeroInstanceData& Data = Get().GetOrCreateInstanceData(InstanceID);
    if (!Data.bConfigDataLoaded || Data.ConfigData.InputConfigs.IsEmpty())
    {
        return;
    }
    const int32 Count = Data.ConfigData.InputConfigs.Num();
    // For example, if the data set grows from 4 to 6 inputs, the count differs, so all 4
    // components are destroyed and 6 are made.
    if (Pool.World.Get() == World && Pool.CaptureComponents.Num() == Count && Pool.PoolActor.IsValid())
    {
        // A component destroyed from outside would leave its screen without captures for good: rebuild.
        bool bAllLive = true;
        for (const TWeakObjectPtr<USceneCaptureComponent2D>& Component : Pool.CaptureComponents)
        {
            bAllLive &= Component.IsValid();
        }
        if (bAllLive)
        {
            return;
        }
        KX_LOG(LogTemp, Warning, TEXT("🔄 场景捕获池组件已失效，重建 for %s"), *InstanceID);
    }

    Pool.Reset();

    FActorSpawnParameters Parameters;
    // The pool is the plugin's working state, never part of the level the user saves.
    Parameters.ObjectFlags = static_cast<EObjectFlags>(Parameters.ObjectFlags | RF_Transient);
    const FVector Origin(0, 0, 0);
    const FRotator NoRotation(0, 0, 0);
    AActor* Actor = World->SpawnActor<AActor>(Origin, NoRotation, Parameters);
    if (!Actor)
    {
        return;
    }
    Pool.PoolActor = Actor;
    Actor->SetActorHiddenInGame(true);
    Actor->SetActorEnableCollision(false);
    Actor->SetCanBeDamaged(false);
    Actor->SetIsTemporarilyHiddenInEditor(true);
    Actor->Tags.Add(FName(TEXT("TalmeroPool")));
    Pool.World = World;
    // Slots are filled by index, so a failed NewObject leaves a null slot and the indexes still
    // line up with CaveCaptures.
    Pool.CaptureComponents.Init(TWeakObjectPtr<USceneCaptureComponent2D>(), Count);

    const int32 Mask = static_cast<int32>(NormalizePostProcessOverrideMask(Data.PostProcessOverrideMask));
    for (int32 Index = 0; Index < Count; ++Index)
    {
        USceneCaptureComponent2D* Component = NewObject<USceneCaptureComponent2D>(Actor);
        Pool.CaptureComponents[Index] = Component;
        if (!Component)
        {
            continue;
        }
        Component->RegisterComponent();
        const FCaptureComponentConfig& Config = Data.ConfigData.InputConfigs[Index];
        Component->SetRelativeLocation(Config.LocationOffset);
        // The yaw is negated against the config, while pitch and roll are kept.
        Component->SetRelativeRotation(
            FRotator(Config.RotationOffset.Pitch, -Config.RotationOffset.Yaw, Config.RotationOffset.Roll));
        Component->FOVAngle = Config.FieldOfView;
        Component->CaptureSource = SCS_SceneColorHDR;
        // A capture happens only on DirectSceneRender's explicit CaptureScene call.
        Component->bCaptureEveryFrame = false;
        Component->bCaptureOnMovement = false;
        Component->bAlwaysPersistRenderingState = true;
        // Set here only when the capture exists; DirectSceneRender sets it again before each
        // capture.
        Component->TextureTarget =
            Index < Data.CaveCaptures.Num() ? Data.CaveCaptures[Index].RenderTarget : nullptr;
        ApplyCaptureShowFlags(Component, Mask);
    }
}

// Must be entered with CriticalSection held, as RenderFrame does. It releases the lock around pool
// setup and takes it again, so callers must look records up afresh afterwards. It moves the
// indexed component to the camera transform composed with the capture's offsets, then captures one
// frame into the capture's target.
void FTalmeroSystemManager::DirectSceneRender(UWorld* World, const FString& InstanceID, int32 CaptureIndex)
{
    if (!World || !World->GetScene())
    {
        return;
    }
    {
        FTalmeroInstanceData& Data = GetOrCreateInstanceData(InstanceID);
        if (CaptureIndex < 0 || CaptureIndex >= Data.CaveCaptures.Num())
        {
            return;
        }
        UVRCameraComponent* Camera = Data.OwnerComponent.Get();
        if (!Camera || !IsValid(Camera))
        {
            return;
        }
    }

    // Spawning and registering call back into the engine, which may come back into the manager: leave the
    // caller's hold for that.
    CriticalSection.Unlock();
    EnsureCapturePoolComponents(GetOrCreateCapturePool(InstanceID), World, InstanceID);
    CriticalSection.Lock();

    // Anything may have changed while the lock was free: look everything up again.
    FTalmeroInstanceData* Data = Instances.Find(InstanceID);
    FSceneCapturePool* Pool = CapturePools.Find(InstanceID);
    // The index is checked again because the capture list may have shrunk while the lock was free.
    if (!Data || !Pool || CaptureIndex >= Data->CaveCaptures.Num())
    {
        return;
    }
    USceneCaptureComponent2D* Component =
        CaptureIndex < Pool->CaptureComponents.Num() ? Pool->CaptureComponents[CaptureIndex].Get() : nullptr;
    UVRCameraComponent* Camera = Data->OwnerComponent.Get();
    if (!Camera || !IsValid(Camera))
    {
        return;
    }
    FTalmeroCapture& Capture = Data->CaveCaptures[CaptureIndex];
    // The capture's offsets apply in camera space: the relative transform is composed onto the
    // camera's world transform.
    const FTransform Relative(Capture.RotationOffset, Capture.LocationOffset, FVector(1, 1, 1));
    const FTransform ViewTransform = Relative * Camera->GetComponentTransform();
    if (!Component || !IsValid(Component))
    {
        return;
    }

    // A component with an unusable field of view is skipped on every frame rather than rebuilt.
    if (!TalmeroCapture::IsUsableFieldOfView(Component->FOVAngle))
    {
        KX_LOG(LogTemp, Error, TEXT("❌ [CAVE] Capture %d 视场角无效 (%.3f°)，跳过渲染 for %s"), CaptureIndex,
               Component->FOVAngle, *InstanceID);
        return;
    }
    const int32 Mask = static_cast<int32>(NormalizePostProcessOverrideMask(Data->PostProcessOverrideMask));
    Component->SetWorldTransform(ViewTransform);
    // A target released meanwhile must not stay referenced by the component.
    UTextureRenderTarget2D* Target = IsValid(Capture.RenderTarget) ? Capture.RenderTarget : nullptr;
    Component->TextureTarget = Target;
    if (!Target || !Target->GameThread_GetRenderTargetResource())
    {
        KX_LOG(LogTemp, Warning, TEXT("⚠️ [CAVE] Capture %d 渲染目标已释放，跳过捕获 for %s"),
               CaptureIndex, *InstanceID);
        return;
    }
    // Show flags are rebuilt only when the effective mask changed since this capture last
    // rendered.
    if (Capture.CachedShowFlagMask != Mask)
    {
        ApplyCaptureShowFlags(Component, Mask);
        Capture.CachedShowFlagMask = Mask;
    }
    TalmeroCapture::SetPreExposureOverride(true);
    Component->CaptureScene();
}
