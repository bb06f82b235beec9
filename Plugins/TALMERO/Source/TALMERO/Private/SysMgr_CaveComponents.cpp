// The capture records of an instance, their render targets and which of them the chosen output needs.
#include "SysMgr_SystemManager.h"

#include "Engine/Engine.h"
#include "Engine/TextureRenderTarget2D.h"
#include "GameFramework/Actor.h"
#include "HAL/PlatformMemory.h"
#include "Misc/ScopeLock.h"
#include "RHI.h"
#include "RenderingThread.h"
#include "SysMgr_CaptureSupport.h"
#include "UObject/GarbageCollection.h"
#include "VRCameraComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
// Perspective captures are sized so that their short edge has this many pixels.
constexpr float PerspectiveShortEdge = 512.0f;

const TCHAR* ActiveText(bool bActive)
{
    return bActive ? TEXT("Active") : TEXT("Inactive");
}

} // namespace

// Takes the pointer by reference and nulls the caller's slot, so a null or already released slot
// is a no-op and repeated calls are harmless. The order matters: the texture is unregistered and
// its GPU resource released first, then it is unrooted so garbage collection may take it, and only
// then is destruction begun.
void FTalmeroSystemManager::ReleaseRenderTarget(UTextureRenderTarget2D*& Target)
{
    if (!Target)
    {
        return;
    }
    UnregisterTexture(Target);
    Target->ReleaseResource();
    Target->RemoveFromRoot();
    Target->ConditionalBeginDestroy();
    Target = nullptr;
}

// Returns the requested size unchanged when it fits, else shrinks both sides by one common factor.
// Example: with MaxTex 16384 on a 6 GiB card, Scale is 0.5 and FinalMax is 8192, so 16384x8192
// becomes 8192x4096. With FinalMax 2048, 4096x2050 gives S 0.5 and 2048x1025, and the odd side is
// then cut to 1024.
FIntPoint FTalmeroSystemManager::CalculateSafeTextureSize(int32 Width, int32 Height, const FString& DebugName,
                                                          int32 CustomLimit) const
{
    // Zero or negative sizes come back as 1x1, with no log and no memory query.
    if (Width < 1 || Height < 1)
    {
        return FIntPoint(1, 1);
    }

    FTextureMemoryStats Stats;
    RHIGetTextureMemoryStats(Stats);
    // Dedicated video memory in bytes becomes MiB; when the RHI reports none, the system RAM is
    // used instead, converted from GB to MiB.
    const int64 VideoMemoryMiB =
        Stats.DedicatedVideoMemory > 0
            ? Stats.DedicatedVideoMemory / 1048576
            : static_cast<int64>(FPlatformMemory::GetConstants().TotalPhysicalGB) * 1024;

    // Smaller cards get a smaller share of the texture limit.
    float Scale = 1.0f;
    if (VideoMemoryMiB < 4096)
    {
        Scale = 0.25f;
    }
    else if (VideoMemoryMiB < 8192)
    {
        Scale = 0.5f;
    }
    else if (VideoMemoryMiB < 16384)
    {
        Scale = 0.75f;
    }

    int32 MaxTex = GMaxTextureDimensions;
    if (GRHIHasTighterTextureDimensionLimit)
    {
        MaxTex = std::min(MaxTex, GMaxTextureDimensionsTighterLimit);
    }
    // Keeps the limit at 1 or more even if the RHI reports zero.
    MaxTex = std::max(MaxTex, 1);

    const int32 MaxDim = std::max(std::min(FMath::FloorToInt(static_cast<float>(MaxTex) * Scale), MaxTex), 1);
    int32 LimitedDim = MaxDim;
    // A CustomLimit of zero or less means no extra limit, and a positive one can only lower
    // FinalMax, never raise it.
    if (CustomLimit > 0)
    {
        LimitedDim = std::min(LimitedDim, CustomLimit);
    }
    const int32 FinalMax = std::max(std::min(LimitedDim, MaxTex), 1);

    // A size that fits is returned as given, so odd sides are kept here; only shrunk sizes are
    // forced even.
    if (Width <= FinalMax && Height <= FinalMax)
    {
        return FIntPoint(Width, Height);
    }

    const float S = std::min(static_cast<float>(FinalMax) / static_cast<float>(Width),
                             static_cast<float>(FinalMax) / static_cast<float>(Height));
    auto Shrink = [S](int32 Side)
    {
        int32 Result = std::max(FMath::FloorToInt(static_cast<float>(Side) * S), 1);
        // Even sides keep block-compressed and half-resolution passes simple.
        Result &= ~1;
        // Clearing the low bit turns a side of 1 into 0, so the maximum restores it to 1.
        return std::max(Result, 1);
    };
    const FIntPoint Result(Shrink(Width), Shrink(Height));
    // Logged only when the size was actually reduced.
    KX_LOG(LogTemp, Warning,
           TEXT("CalculateSafeTextureSize | %s | VRAM:%lldMB(Scale%.2f) → MaxDim:%d | CustomLimit:%d → "
                "FinalMax:%d | "
                "%dx%d → %dx%d"),
           *DebugName, static_cast<long long>(VideoMemoryMiB), Scale, MaxDim, CustomLimit, FinalMax, Width,
           Height, Result.X, Result.Y);
    return Result;
}

// OutUVID is 1-based: with three OutputConfigs, OutUVID 3 selects index 2. The result is a copy of
// that output's RequiredScreenIDs. It is empty when there is no record, no loaded data, or an
// out-of-range OutUVID, and callers below read an empty list in different ways.
TArray<int32> FTalmeroSystemManager::GetRequiredScreenIDs(const FString& InstanceID) const
{
    FScopeLock Lock(&CriticalSection);
    const FTalmeroInstanceData* Data = GetInstanceData(InstanceID);
    if (!Data || !Data->bConfigDataLoaded)
    {
        return TArray<int32>();
    }
    const TArray<FOutputConfig>& Outputs = Data->ConfigData.OutputConfigs;
    if (Data->OutUVID < 1 || Data->OutUVID > Outputs.Num())
    {
        KX_LOG(LogTemp, Error, TEXT("GetRequiredScreenIDs: Invalid OutUVID=%d for %s"), Data->OutUVID,
               *InstanceID);
        return TArray<int32>();
    }
    const TArray<int32>& Required = Outputs[Data->OutUVID - 1].RequiredScreenIDs;
    KX_LOG(LogTemp, Log, TEXT("GetRequiredScreenIDs: OutUVID=%d requires %d screens"), Data->OutUVID,
           Required.Num());
    return Required;
}

bool FTalmeroSystemManager::IsScreenRequired(const FString& InstanceID, int32 ScreenID) const
{
    const TArray<int32> Required = GetRequiredScreenIDs(InstanceID);
    // An empty list counts as every screen required. This covers an output that lists none, and
    // also the error cases of the query above.
    return Required.IsEmpty() || Required.Contains(ScreenID);
}

// Capture i is paired with InputConfigs[i] by index. Here an empty required list is matched with
// Contains, so it makes every capture inactive, unlike the empty-means-all rule used when targets
// are created.
void FTalmeroSystemManager::UpdateCaptureActivationStates(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    FTalmeroInstanceData* Data = GetInstanceData(InstanceID);
    if (!Data || !Data->bConfigDataLoaded)
    {
        return;
    }
    const TArray<int32> Required = GetRequiredScreenIDs(InstanceID);
    KX_LOG(LogTemp, Log, TEXT("UpdateCaptureActivationStates for %s: OutUVID=%d"), *InstanceID,
           Data->OutUVID);

    const TArray<FCaptureComponentConfig>& Inputs = Data->ConfigData.InputConfigs;
    int32 ActiveCount = 0;
    for (int32 Index = 0; Index < Data->CaveCaptures.Num(); ++Index)
    {
        FTalmeroCapture& Capture = Data->CaveCaptures[Index];
        // A capture with no matching input config gets screen ID 0.
        const int32 ScreenID = Inputs.IsValidIndex(Index) ? Inputs[Index].GetID : 0;
        const bool bActive = Required.Contains(ScreenID);
        // Only real changes are logged, so a repeated call with the same output stays quiet.
        if (Capture.bIsActive != bActive)
        {
            KX_LOG(LogTemp, Warning, TEXT("  Screen[%d]: %s -> %s"), ScreenID, ActiveText(Capture.bIsActive),
                   ActiveText(bActive));
        }
        Capture.bIsActive = bActive;
        if (bActive)
        {
            ++ActiveCount;
        }
    }
    const int32 Total = Data->CaveCaptures.Num();
    // The zero check avoids dividing by zero when there are no captures. Example: 3 active of 8
    // gives 37.5%.
    const double Percent = Total > 0 ? static_cast<double>(ActiveCount) / Total * 100.0 : 0.0;
    KX_LOG(LogTemp, Warning, TEXT("✅ Capture Activation Summary: %d/%d captures active (%.1f%% active)"),
           ActiveCount, Total, Percent);
}

// Rebuilds the capture records, one for each input config, and gives a render target to each
// screen that is required. Every early return (no data, no inputs, invalid component, owner actor
// or world) leaves the existing captures untouched.
void FTalmeroSystemManager::CreateCaveComponents(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    FTalmeroInstanceData& Data = GetOrCreateInstanceData(InstanceID);
    KX_LOG(LogTemp, Warning, TEXT("创建渲染视图 for %s"), *InstanceID);

    if (!Data.bConfigDataLoaded || Data.ConfigData.InputConfigs.IsEmpty())
    {
        KX_LOG(LogTemp, Warning, TEXT("创建渲染视图: 无配置数据 for %s"), *InstanceID);
        return;
    }
    UVRCameraComponent* Component = Data.OwnerComponent.Get();
    if (!Component)
    {
        KX_LOG(LogTemp, Error, TEXT("创建渲染视图: Owner component 无效 for %s"), *InstanceID);
        return;
    }
    AActor* OwnerActor = Component->GetOwner();
    if (!IsValid(OwnerActor) || OwnerActor->IsActorBeingDestroyed())
    {
        KX_LOG(LogTemp, Error, TEXT("CreateCaveComponents: Owner actor invalid for %s"), *InstanceID);
        return;
    }
    if (!Component->GetWorld())
    {
        KX_LOG(LogTemp, Error, TEXT("创建渲染视图: World 无效 for %s"), *InstanceID);
        return;
    }

    // The old captures are torn down before new ones exist. A first flush makes the render thread
    // finish with them. The GBuffer extensions are then reset and the targets, view states and
    // channels released. A garbage collection between two more flushes destroys the now unrooted
    // targets before replacements are allocated.
    if (!Data.CaveCaptures.IsEmpty())
    {
        FlushRenderingCommands();
        // The raw-GBuffer extensions refer to the captures that are about to go: whoever still holds one
        // (a view family in flight, the engine's gathering) must find it idle.
        for (const TSharedPtr<FGBufferRawCaptureExtension>& Extension : Data.GBufferExtensions)
        {
            if (Extension)
            {
                Extension->SafeReset();
            }
        }
        Data.GBufferExtensions.Empty();
        for (FTalmeroCapture& Capture : Data.CaveCaptures)
        {
            ReleaseRenderTarget(Capture.RenderTarget);
            ReleaseRenderTarget(Capture.PrecomputedUV);
            ReleaseRenderTarget(Capture.AccumulationTargets[0]);
            ReleaseRenderTarget(Capture.AccumulationTargets[1]);
            Capture.bGPUPrecomputed = false;
            Capture.ViewState.Destroy();
            CaveGBuffer::ReleaseChannels(Capture.GBufferConfig);
        }
        FlushRenderingCommands();
        CollectGarbage(RF_NoFlags, true);
        FlushRenderingCommands();
    }

    const TArray<FCaptureComponentConfig>& Inputs = Data.ConfigData.InputConfigs;
    // Emptying and then resizing leaves default records, so a screen that is skipped below keeps a
    // null RenderTarget.
    Data.CaveCaptures.Empty();
    Data.CaveCaptures.SetNum(Inputs.Num());
    const bool bPerspective = Data.CAVERenderMode == 1;
    // The targets are created under GEngine, or under the transient package when there is no
    // engine.
    UObject* Outer = GEngine ? static_cast<UObject*>(GEngine) : GetTransientPackage();

    for (int32 Index = 0; Index < Inputs.Num(); ++Index)
    {
        const FCaptureComponentConfig& Input = Inputs[Index];
        FTalmeroCapture& Capture = Data.CaveCaptures[Index];
        const int32 ScreenID = Input.GetID;
        // Here an empty required list means every screen gets a target.
        const TArray<int32> Required = GetRequiredScreenIDs(InstanceID);
        const bool bRequired = Required.IsEmpty() || Required.Contains(ScreenID);
        if (!bRequired)
        {
            Capture.bIsActive = false;
            KX_LOG(LogTemp, Log, TEXT("Skip inactive capture %d (ScreenID=%d)"), Index, ScreenID);
            continue;
        }
        // This is only a provisional state: callers run UpdateCaptureActivationStates afterwards,
        // and it sets bIsActive from the required list.
        Capture.bIsActive = Data.IsActivated;

        int32 RequestedWidth = 1;
        int32 RequestedHeight = 1;
        if (bPerspective)
        {
            // Resolutions below 1 are treated as 1, and the short edge is scaled to 512. Example:
            // 1920x1080 gives S = 512/1080, about 910x512 before RoundTextureSide.
            const float RX = static_cast<float>(std::max(Input.CaptureResolutionX, 1));
            const float RY = static_cast<float>(std::max(Input.CaptureResolutionY, 1));
            const float S = PerspectiveShortEdge / std::min(RX, RY);
            RequestedWidth = TalmeroCapture::RoundTextureSide(RX * S);
            RequestedHeight = TalmeroCapture::RoundTextureSide(RY * S);
        }
        else
        {
            // Outside perspective mode, the config resolution is multiplied by both
            // ResolutionScale and OutputScale.
            RequestedWidth = TalmeroCapture::RoundTextureSide(static_cast<float>(Input.CaptureResolutionX) *
                                                              Data.ResolutionScale * Data.OutputScale);
            RequestedHeight = TalmeroCapture::RoundTextureSide(static_cast<float>(Input.CaptureResolutionY) *
                                                               Data.ResolutionScale * Data.OutputScale);
        }
        // A CustomLimit of 0 leaves only the memory-based limit.
        const FIntPoint Size = CalculateSafeTextureSize(RequestedWidth, RequestedHeight,
                                                        FString::Printf(TEXT("CaptureRT_%d"), Index), 0);
        if (bPerspective)
        {
            // The estimate takes 8 bytes per pixel, which is four 16-bit float channels as in
            // RTF_RGBA16f.
            KX_LOG(LogTemp, Warning,
                   TEXT("Perspective CaptureRT[%d] ScreenID=%d: %dx%d short-edge=512 approx=%.1fMB"), Index,
                   ScreenID, Size.X, Size.Y, static_cast<double>(Size.X) * Size.Y * 8.0 / 1048576.0);
        }

        UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>(Outer);
        Capture.RenderTarget = Target;
        if (Target)
        {
            // The target is rooted so garbage collection keeps it, and ReleaseRenderTarget later
            // unroots it.
            Target->AddToRoot();
            RegisterTexture(Target);
            Target->RenderTargetFormat = RTF_RGBA16f;
            Target->bAutoGenerateMips = false;
            Target->MipsSamplerFilter = TF_Trilinear;
            Target->InitAutoFormat(static_cast<uint32>(Size.X), static_cast<uint32>(Size.Y));
            // Creates the GPU resource right away, clearing it first, so the target can be used in
            // the same frame.
            Target->UpdateResourceImmediate(true);
        }

        Capture.CropRegion = Input.CropRegion;
        Capture.LocationOffset = Input.LocationOffset;
        Capture.RotationOffset = Input.RotationOffset;
        // The yaw from the config is stored negated, while pitch and roll are kept as given.
        Capture.RotationOffset.Yaw = -Input.RotationOffset.Yaw;
        Capture.FOVAngle = Input.FieldOfView;
        // Holds how much the capture was shrunk compared with its config resolution, taking the
        // smaller of the two ratios. Example: 4096x2048 reduced to 2048x1024 gives 0.5.
        Capture.TextureScaleFactor =
            std::min(static_cast<float>(Size.Y) / static_cast<float>(Input.CaptureResolutionY),
                     static_cast<float>(Size.X) / static_cast<float>(Input.CaptureResolutionX));

        KX_LOG(LogTemp, Log, TEXT("创建独立渲染视图 %d: %dx%d"), Index, Size.X, Size.Y);
        Capture.bIsActive = Data.IsActivated;
        KX_LOG(LogTemp, Log, TEXT("创建独立渲染视图 %d (ScreenID=%d): %dx%d [%s]"), Index, ScreenID, Size.X,
               Size.Y, ActiveText(Capture.bIsActive));
    }

    KX_LOG(LogTemp, Log, TEXT("创建渲染视图完成 for %s: %d 个视图"), *InstanceID, Data.CaveCaptures.Num());
}
