/*
 * A camera component that keeps its settings in the shared system manager under InstanceID and
 * saves them through FVRConfigManager. On register it enters itself in the manager and copies the
 * stored config into the manager's record with RestoreConfigFromSerialized. It then asks the
 * manager to load the mode for an already initialized record, or to update it for a new one. Each
 * tick renders through the manager, gated by activation and a capture-rate limit. After a
 * stabilization run of frames, each tick also checks that the record still points at this
 * component, and re-registers and reloads if it does not. SaveConfigToSerialized is the reverse
 * path: it reads every setting back from the manager, and does nothing while a restore runs.
 */
#include "VRCameraComponent.h"

#include "Data_ConfigManager.h"
#include "Editor/EditorEngine.h"
#include "Engine/PostProcessVolume.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "GameFramework/Actor.h"
#include "HAL/PlatformTime.h"
#include "Materials/MaterialInstanceDynamic.h"
#include "Misc/Guid.h"
#include "RenderingThread.h"
#include "SysMgr_SystemManager.h"
#include "VRCamActor.h"

#include <algorithm>

namespace
{
// The editor's own rate cap while its resolution limit is on.
constexpr int32 EditorCaptureRateLimit = 25;
// Stored for a camera seen for the first time: the DisableDynamicGI override (0x10000) is on unless a
// post-process volume of the level already decides the dynamic lighting.
constexpr uint32 NewCameraMaskWithVolume = 0x8000C193u;
constexpr uint32 NewCameraMask = 0x8001C193u;

// An enabled volume that sets the dynamic global illumination is a lighting choice the level made on purpose.
bool HasOverridingPostProcessVolume(const UWorld* World)
{
    // A null world has no volumes, so a new camera then gets NewCameraMask.
    if (!World)
    {
        return false;
    }
    // The loop stops at the first match. Disabled volumes, and volumes that leave the GI method
    // unset, do not count.
    for (TActorIterator<APostProcessVolume> It(World); It; ++It)
    {
        const APostProcessVolume* Volume = *It;
        if (Volume->bEnabled && Volume->Settings.bOverride_DynamicGlobalIlluminationMethod)
        {
            return true;
        }
    }
    return false;
}

// Text form of a flag for the boolean fields of the data dump.
const TCHAR* YesNo(bool bValue)
{
    return bValue ? TEXT("true") : TEXT("false");
}

// Emoji form of a flag for the denser lines of the dump.
const TCHAR* Mark(bool bValue)
{
    return bValue ? TEXT("✅") : TEXT("❌");
}

// One line per render target of a capture in the data dump.
void LogCaptureTarget(const TCHAR* Name, const UTextureRenderTarget2D* Target)
{
    // IsValid tells a live target from one that is still reachable by pointer but is pending
    // destruction; both cases still print size and address.
    if (Target)
    {
        KX_LOG(LogTemp, Error, TEXT("📊     %s: %s (%dx%d) 地址:%p"), Name,
               IsValid(Target) ? TEXT("✅") : TEXT("⚠️无效"), Target->SizeX, Target->SizeY,
               static_cast<const void*>(Target));
    }
    else
    {
        KX_LOG(LogTemp, Error, TEXT("📊     %s: ❌ 空指针"), Name);
    }
}

// Target must not be null. Only two formats get a name, and every other format prints the same
// catch-all label.
const TCHAR* TargetFormatName(const UTextureRenderTarget2D* Target)
{
    switch (Target->RenderTargetFormat)
    {
    case RTF_RGBA16f:
        return TEXT("RGBA16f");
    case RTF_RGBA8:
        return TEXT("RGBA8");
    default:
        return TEXT("其他");
    }
}
} // namespace

UVRCameraComponent::UVRCameraComponent(const FObjectInitializer& ObjectInitializer) : Super(ObjectInitializer)
{
    InstanceID = TEXT("0");
    // "0" is the unset ID; a new component gets an ID no other instance has.
    if (InstanceID.Equals(TEXT("0"), ESearchCase::IgnoreCase))
    {
        InstanceID = FGuid::NewGuid().ToString(EGuidFormats::Digits);
    }
    // Ticking must be on, since TickComponent drives both rendering and the ownership check.
    PrimaryComponentTick.bCanEverTick = true;
    // Black until the instance has a loaded data set, so nothing half-configured is shown.
    PostProcessSettings.bOverride_ColorGain = true;
    PostProcessSettings.ColorGain = FVector4(0.0, 0.0, 0.0, 1.0);
}

UVRCameraComponent::~UVRCameraComponent() = default;

void UVRCameraComponent::OnRegister()
{
    Super::OnRegister();
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    // The manager learns of the component before any of its data for this ID is read or changed.
    Manager.RegisterComponent(InstanceID, this);

    bool bInitialized = false;
    if (const FTalmeroInstanceData* Record = Manager.GetInstanceData(InstanceID))
    {
        // This lifts the black ColorGain set in the constructor once the instance's data set is
        // loaded; without loaded data the view stays black.
        if (Record->bConfigDataLoaded)
        {
            PostProcessSettings.ColorGain = FVector4(1.0, 1.0, 1.0, 1.0);
        }
        bInitialized = Record->bInitialized;
    }

    // Every registration starts a stabilization run, during which TickComponent renders but skips
    // the ownership check.
    StabilizationFrameCount = 0;
    bIsStabilizing = true;

    // Both branches first copy the stored config into the record. An initialized record then has
    // its mode loaded, and a new one has it updated.
    if (bInitialized)
    {
        KX_LOG(LogTemp, Log, TEXT("注册！_存在数据：%s"), *InstanceID);
        RestoreConfigFromSerialized();
        Manager.LoadMode(InstanceID);
    }
    else
    {
        KX_LOG(LogTemp, Log, TEXT("注册！_初始化：%s"), *InstanceID);
        RestoreConfigFromSerialized();
        Manager.UpdateMode(InstanceID);
    }
}

void UVRCameraComponent::OnUnregister()
{
    KX_LOG(LogTemp, Warning, TEXT("VRCameraComponent OnUnregister: %s"), *InstanceID);
    // The manager entry is removed before the base class tears down the registration.
    FTalmeroSystemManager::Get().UnregisterComponent(InstanceID);
    Super::OnUnregister();
}

void UVRCameraComponent::BeginPlay()
{
    Super::BeginPlay();
}

void UVRCameraComponent::EndPlay(const EEndPlayReason::Type EndPlayReason)
{
    Super::EndPlay(EndPlayReason);
}

void UVRCameraComponent::TickComponent(float DeltaTime, ELevelTick TickType,
                                       FActorComponentTickFunction* ThisTickFunction)
{
    Super::TickComponent(DeltaTime, TickType, ThisTickFunction);
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();

    // Rendering needs an activated instance and a free slot under the capture-rate limit. The
    // limit check stamps the capture time, so thanks to && it is only asked when the instance is
    // activated.
    auto RenderWhenAllowed = [this, &Manager]()
    {
        if (Manager.IsActivated(InstanceID) && ShouldRenderWithCaptureRateLimit())
        {
            Manager.RenderFrame(InstanceID);
        }
    };

    // Ticks keep rendering while the count is below StabilizationFrames. The run ends on the tick
    // where the count reaches StabilizationFrames, and that same tick already does the ownership
    // check.
    if (bIsStabilizing)
    {
        ++StabilizationFrameCount;
        if (StabilizationFrameCount < StabilizationFrames)
        {
            RenderWhenAllowed();
            return;
        }
        bIsStabilizing = false;
        KX_LOG(LogTemp, Log, TEXT("✅ 组件 %s 稳定期结束，开始正常监测"), *InstanceID);
    }

    // A record that points elsewhere (another component took the ID, or the reference went stale) is taken
    // back, and what the instance had is restored for this component.
    bool bLostReference = false;
    bool bConfigLoaded = false;
    // With no record there is nothing to take back, so bLostReference stays false.
    if (const FTalmeroInstanceData* Record = Manager.GetInstanceData(InstanceID))
    {
        // A stale weak pointer reads as null and so also counts as lost.
        bLostReference = Record->OwnerComponent.Get() != this;
        bConfigLoaded = Record->bConfigDataLoaded;
    }
    if (bLostReference)
    {
        KX_LOG(LogTemp, Warning, TEXT("🔧 检测到引用断开，重新注册: %s"), *InstanceID);
        Manager.RegisterComponent(InstanceID, this);
        if (bConfigLoaded)
        {
            // FlushRenderingCommands waits for every queued render command. LoadMode therefore
            // starts with no older work in flight, and the work it queues is finished before the
            // tick goes on.
            FlushRenderingCommands();
            Manager.LoadMode(InstanceID);
            FlushRenderingCommands();
        }
        // The reload restarts stabilization, so the following ticks render without checking
        // ownership again at once.
        bIsStabilizing = true;
        StabilizationFrameCount = 0;
    }

    RenderWhenAllowed();
}

// Decides whether this tick may capture. In the editor with the resolution limit on, or with no
// record, the rate is capped at EditorCaptureRateLimit, and a rate below 1 becomes that cap: 60
// gives 25, and 0 gives 25. Otherwise a rate below 1 means no limit. A true result stamps
// LastCaptureTime, so call this only when a capture will follow.
bool UVRCameraComponent::ShouldRenderWithCaptureRateLimit()
{
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const FTalmeroInstanceData* Record = Manager.GetInstanceData(InstanceID);
    int32 Rate = Record ? Record->TargetCaptureFPS : 0;
    if (GIsEditor)
    {
        if (Record && !Record->IfResLim)
        {
            if (Rate < 1)
            {
                return true;
            }
        }
        else
        {
            Rate = std::min(Rate, EditorCaptureRateLimit);
            if (Rate < 1)
            {
                Rate = EditorCaptureRateLimit;
            }
        }
    }
    else if (Rate < 1)
    {
        return true;
    }

    const double Now = FPlatformTime::Seconds();
    // At rate 25 the interval is 0.04 s, so a call 0.03 s after the last capture is refused. A
    // LastCaptureTime of 0 means no capture yet, and that call always passes.
    if (LastCaptureTime > 0.0 && Now - LastCaptureTime < 1.0 / static_cast<double>(Rate))
    {
        return false;
    }
    LastCaptureTime = Now;
    return true;
}

void UVRCameraComponent::RestoreConfigFromSerialized()
{
    // While this flag is set, SaveConfigToSerialized returns at once, so nothing is written back
    // during the restore.
    bIsRestoringConfig = true;
    const bool bHasConfig = FVRConfigManager::HasConfig(InstanceID);
    FVRCameraConfig Config = FVRConfigManager::LoadConfig(InstanceID);
    // Only a camera with no stored config gets the default mask; a stored config keeps its own.
    if (!bHasConfig)
    {
        Config.PostProcessOverrideMask =
            HasOverridingPostProcessVolume(GetWorld()) ? NewCameraMaskWithVolume : NewCameraMask;
        KX_LOG(LogTemp, Log, TEXT("新建相机默认后处理开关: %s, DisableDynamicGI=%s"), *InstanceID,
               (Config.PostProcessOverrideMask & 0x10000u) ? TEXT("默认勾选") : TEXT("默认不勾选"));
    }

    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    // Activation and resolution scale go through manager setters. The other fields are written
    // straight into the record, and they are skipped when the manager has no record for the ID.
    Manager.SetActivated(InstanceID, Config.IsActivated);
    Manager.SetResolutionScale(InstanceID, Config.ResolutionScale);
    if (FTalmeroInstanceData* Record = Manager.GetInstanceData(InstanceID))
    {
        Record->UserName = Config.UserName;
        Record->VRProjectionMode = Config.VRProjectionMode;
        Record->InUVID = Config.InUVID;
        Record->OutUVID = Config.OutUVID;
        Record->CAVEOutputMode = Config.CAVEOutputMode;
        Record->CAVEOutputScreen = Config.CAVEOutputScreen;
        Record->CAVERenderMode = Config.CAVERenderMode;
        Record->HorizontalAngle = Config.HorizontalAngle;
        Record->VerticalAngle = Config.VerticalAngle;
        Record->CaptureResolution = Config.CaptureResolution;
        Record->HorizontalFOV = Config.HorizontalFOV;
        Record->VerticalFOV = Config.VerticalFOV;
        // Stored values are clamped on the way in: FOV to 5–170, capture rate to 0–120 (0 means no
        // limit unless the editor caps it), edge thickness to 0.001–0.02, exposure to 0.1–10, and
        // accumulation samples to 1–16.
        Record->CameraFOV = FMath::Clamp(Config.CameraFOV, 5.0f, 170.0f);
        Record->CameraPosition = Config.CameraPosition;
        Record->IfResLim = Config.IfResLim;
        Record->TargetCaptureFPS = FMath::Clamp(Config.TargetCaptureFPS, 0, 120);
        Record->EdgeThickness = FMath::Clamp(Config.EdgeThickness, 0.001f, 0.02f);
        Record->bShowEdges = Config.bShowEdges;
        Record->EdgeColor = Config.EdgeColor;
        Record->ExposureValue = FMath::Clamp(Config.ExposureValue, 0.1f, 10.0f);
        Record->bEnableTonemapping = Config.bEnableTonemapping;
        Record->PostProcessOverrideMask = Config.PostProcessOverrideMask;
        Record->AccumulationSampleCount = FMath::Clamp(Config.AccumulationSampleCount, 1, 16);
    }
    // The depth range has its own manager call, which also carries whether it was ever
    // initialized.
    Manager.RestoreDepthRangeSettings(InstanceID, Config.bAutoDepthRange, Config.DepthNearMeters,
                                      Config.DepthFarMeters, Config.bDepthRangeInitialized);
    bIsRestoringConfig = false;
    KX_LOG(LogTemp, Log, TEXT("从项目设置恢复配置: %s"), *InstanceID);
}

void UVRCameraComponent::SaveConfigToSerialized()
{
    // Saves are dropped while a restore runs and for components with bPersistSettings off.
    if (bIsRestoringConfig || !bPersistSettings)
    {
        return;
    }
    const FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    // Every field is read back from the manager, mirroring RestoreConfigFromSerialized. The clamps
    // applied there are not applied here.
    FVRCameraConfig Config;
    const FDateTime Now = FDateTime::Now();
    Config.CreationTime = Now;
    Config.LastAccessTime = Now;
    Config.UserName = Manager.GetUserDisplayName(InstanceID);
    Config.IsActivated = Manager.IsActivated(InstanceID);
    Config.VRProjectionMode = Manager.GetVRProjectionMode(InstanceID);
    Config.OutUVID = Manager.GetOutUVID(InstanceID);
    Config.InUVID = Manager.GetInUVID(InstanceID);
    Config.ResolutionScale = Manager.GetResolutionScale(InstanceID);
    Config.CAVEOutputMode = Manager.GetCAVEOutputMode(InstanceID);
    Config.CAVEOutputScreen = Manager.GetCAVEOutputScreen(InstanceID);
    Config.CAVERenderMode = Manager.GetCAVERenderMode(InstanceID);
    Config.HorizontalAngle = Manager.GetHorizontalAngle(InstanceID);
    Config.VerticalAngle = Manager.GetVerticalAngle(InstanceID);
    Config.CaptureResolution = Manager.GetCaptureResolution(InstanceID);
    Config.HorizontalFOV = Manager.GetHorizontalFOV(InstanceID);
    Config.VerticalFOV = Manager.GetVerticalFOV(InstanceID);
    Config.CameraPosition = Manager.GetCameraPosition(InstanceID);
    Config.CameraFOV = Manager.GetCameraFOV(InstanceID);
    Config.IfResLim = Manager.GetIfResLim(InstanceID);
    Config.TargetCaptureFPS = Manager.GetTargetCaptureFPS(InstanceID);
    Config.EdgeThickness = Manager.GetEdgeThickness(InstanceID);
    Config.bShowEdges = Manager.GetShowEdges(InstanceID);
    Config.EdgeColor = Manager.GetEdgeColor(InstanceID);
    Config.ExposureValue = Manager.GetExposureValue(InstanceID);
    Config.bEnableTonemapping = Manager.GetEnableTonemapping(InstanceID);
    Config.PostProcessOverrideMask = Manager.GetPostProcessOverrideMask(InstanceID);
    Config.AccumulationSampleCount = Manager.GetAccumulationSampleCount(InstanceID);
    Config.bAutoDepthRange = Manager.GetAutoDepthRange(InstanceID);
    Config.DepthNearMeters = Manager.GetDepthNearMeters(InstanceID);
    Config.DepthFarMeters = Manager.GetDepthFarMeters(InstanceID);
    Config.bDepthRangeInitialized = Manager.IsDepthRangeInitialized(InstanceID);
    FVRConfigManager::SaveConfig(InstanceID, Config);

    // The level holds the component: an edited camera makes its level dirty, so the editor offers to save it.
    if (GEditor && !IsTemplate())
    {
        // Only placed instances are marked dirty; templates such as class defaults and archetypes
        // are skipped.
        Modify(true);
    }
    KX_LOG(LogTemp, Log, TEXT("保存配置到项目设置: %s"), *InstanceID);
}

// Classifies the owner once and keeps the answer for the component's life, including NoOwner if
// asked before an owner exists. As root, an owner whose class name contains VRCamActor or derives
// from AVRCamActor gives ActorMode, and any other owner gives BlueprintComponentMode. When not
// root, Blueprint-generated owner classes give BlueprintComponentMode and native ones give Other.
UVRCameraComponent::EComponentMode UVRCameraComponent::GetComponentMode() const
{
    if (bComponentModeCached)
    {
        return CachedComponentMode;
    }
    EComponentMode Mode = EComponentMode::NoOwner;
    if (const AActor* Owner = GetOwner())
    {
        const UClass* OwnerClass = Owner->GetClass();
        if (Owner->GetRootComponent() == this)
        {
            const bool bCamActor =
                OwnerClass->GetName().Contains(TEXT("VRCamActor"), ESearchCase::IgnoreCase) ||
                OwnerClass->IsChildOf(AVRCamActor::StaticClass());
            Mode = bCamActor ? EComponentMode::ActorMode : EComponentMode::BlueprintComponentMode;
        }
        else
        {
            Mode = OwnerClass->HasAnyClassFlags(CLASS_CompiledFromBlueprint)
                       ? EComponentMode::BlueprintComponentMode
                       : EComponentMode::Other;
        }
    }
    CachedComponentMode = Mode;
    bComponentModeCached = true;
    return Mode;
}

// Logs, at Error level: the manager's instance count, this ID's record, whether that record points
// back here, its render resources, each capture, the loaded config counts, one line per instance,
// and a comparison with the stored config. With no record it lists the known IDs and stops.
void UVRCameraComponent::DirectDataComparison()
{
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const TArray<FString> IDs = Manager.GetAllInstanceIDs();
    KX_LOG(LogTemp, Error, TEXT("📊 直接数据对比 - %s:"), *InstanceID);
    KX_LOG(LogTemp, Error, TEXT("📊 组件地址: %p"), static_cast<const void*>(this));
    KX_LOG(LogTemp, Error, TEXT("📊 🌍 管理器总实例数: %d"), IDs.Num());

    const FTalmeroInstanceData* Record = Manager.GetInstanceData(InstanceID);
    if (!Record)
    {
        KX_LOG(LogTemp, Error, TEXT("📊 ⚠️ 管理器中不存在此InstanceID: %s"), *InstanceID);
        KX_LOG(LogTemp, Error, TEXT("📊 管理器中现有的所有InstanceID:"));
        for (int32 Index = 0; Index < IDs.Num(); ++Index)
        {
            KX_LOG(LogTemp, Error, TEXT("📊   [%d] %s"), Index, *IDs[Index]);
        }
        return;
    }

    KX_LOG(LogTemp, Error, TEXT("📊 🎯 当前实例状态:"));
    KX_LOG(LogTemp, Error, TEXT("📊   bInitialized: %s"), YesNo(Record->bInitialized));
    KX_LOG(LogTemp, Error, TEXT("📊   bConfigDataLoaded: %s"), YesNo(Record->bConfigDataLoaded));
    KX_LOG(LogTemp, Error, TEXT("📊   创建时间: %s"), *Record->CreationTime.ToString());

    UVRCameraComponent* Referenced = Record->OwnerComponent.Get();
    if (Referenced != this)
    {
        KX_LOG(LogTemp, Error, TEXT("📊 ⚠️ 管理器中的组件引用不匹配！"));
        KX_LOG(LogTemp, Error, TEXT("📊 当前组件: %p, 管理器组件: %p"), static_cast<const void*>(this),
               static_cast<const void*>(Referenced));
        if (Referenced)
        {
            KX_LOG(LogTemp, Error, TEXT("📊 管理器组件的InstanceID: %s"), *Referenced->InstanceID);
            KX_LOG(LogTemp, Error, TEXT("📊 管理器组件是否有效: %s"), YesNo(IsValid(Referenced)));
        }
        else
        {
            KX_LOG(LogTemp, Error, TEXT("📊 管理器组件指针为空"));
        }
    }
    else
    {
        KX_LOG(LogTemp, Error, TEXT("📊 ✅ 组件引用匹配"));
    }

    KX_LOG(LogTemp, Error, TEXT("📊 🎨 渲染资源状态:"));
    if (const UTextureRenderTarget2D* Processed = Record->ProcessedRenderTarget)
    {
        KX_LOG(LogTemp, Error, TEXT("📊   ProcessedRenderTarget: ✅ 有效 (%dx%d)"), Processed->SizeX,
               Processed->SizeY);
        KX_LOG(LogTemp, Error, TEXT("📊     地址: %p"), static_cast<const void*>(Processed));
        KX_LOG(LogTemp, Error, TEXT("📊     格式: %s"), TargetFormatName(Processed));
    }
    else
    {
        KX_LOG(LogTemp, Error, TEXT("📊   ProcessedRenderTarget: ❌ 空指针"));
    }
    if (Record->PostProcessMaterial)
    {
        KX_LOG(LogTemp, Error, TEXT("📊   PostProcessMaterial: ✅ 有效"));
        KX_LOG(LogTemp, Error, TEXT("📊     地址: %p"), static_cast<const void*>(Record->PostProcessMaterial));
    }
    else
    {
        KX_LOG(LogTemp, Error, TEXT("📊   PostProcessMaterial: ❌ 空指针"));
    }

    KX_LOG(LogTemp, Error, TEXT("📊   CaveCaptures数量: %d"), Record->CaveCaptures.Num());
    for (int32 Index = 0; Index < Record->CaveCaptures.Num(); ++Index)
    {
        const FTalmeroCapture& Capture = Record->CaveCaptures[Index];
        KX_LOG(LogTemp, Error, TEXT("📊   [%d] Capture状态:"), Index);
        LogCaptureTarget(TEXT("RenderTarget"), Capture.RenderTarget);
        LogCaptureTarget(TEXT("PrecomputedUV"), Capture.PrecomputedUV);
        KX_LOG(LogTemp, Error, TEXT("📊     UVVertexBuffer: %s"), Mark(Capture.UniqueVertexBuffer.IsValid()));
        KX_LOG(LogTemp, Error, TEXT("📊     UVVertexBufferSRV: %s"),
               Mark(Capture.UniqueVertexBufferSRV.IsValid()));
        KX_LOG(LogTemp, Error, TEXT("📊     bGPUPrecomputed: %s"), YesNo(Capture.bGPUPrecomputed));
        KX_LOG(LogTemp, Error, TEXT("📊     bIsActive: %s"), YesNo(Capture.bIsActive));
        KX_LOG(LogTemp, Error, TEXT("📊     TextureScaleFactor: %.3f"), Capture.TextureScaleFactor);
    }

    KX_LOG(LogTemp, Error, TEXT("📊 ⚙️ 配置数据状态:"));
    if (Record->bConfigDataLoaded)
    {
        KX_LOG(LogTemp, Error, TEXT("📊   InputConfigs数量: %d"), Record->ConfigData.InputConfigs.Num());
        KX_LOG(LogTemp, Error, TEXT("📊   OutputConfigs数量: %d"), Record->ConfigData.OutputConfigs.Num());
        KX_LOG(LogTemp, Error, TEXT("📊   OutMenus数量: %d"), Record->ConfigData.OutMenus.Num());
    }
    else
    {
        KX_LOG(LogTemp, Error, TEXT("📊   配置数据未加载"));
    }

    KX_LOG(LogTemp, Error, TEXT("📊 🌐 所有实例简要状态:"));
    for (const FString& ID : IDs)
    {
        const FTalmeroInstanceData* Other = Manager.GetInstanceData(ID);
        if (!Other)
        {
            continue;
        }
        UVRCameraComponent* OtherComponent = Other->OwnerComponent.Get();
        // A weak pointer with serial 0 was never set and prints as empty. A set pointer that no
        // longer resolves is stale and prints as invalid.
        const TCHAR* ComponentState =
            !Other->OwnerComponent.GetSerial() ? TEXT("空") : (OtherComponent ? TEXT("有效") : TEXT("无效"));
        // Only the last eight characters of each ID are printed.
        KX_LOG(LogTemp, Error, TEXT("📊   %s: 组件=%p(%s) 初始化=%s 配置=%s 捕获=%d"), *ID.Right(8),
               static_cast<const void*>(OtherComponent), ComponentState, Mark(Other->bInitialized),
               Mark(Other->bConfigDataLoaded), Other->CaveCaptures.Num());
    }

    KX_LOG(LogTemp, Error, TEXT("📊 📋 配置对比:"));
    KX_LOG(LogTemp, Error,
           TEXT("📊 管理器数据: VRMode=%d, OutUV=%d, InUV=%d, CAVEMode=%d, CAVEScreen=%d, User=%s"),
           Record->VRProjectionMode, Record->OutUVID, Record->InUVID, Record->CAVEOutputMode,
           Record->CAVEOutputScreen, *Record->UserName);
    if (FVRConfigManager::HasConfig(InstanceID))
    {
        const FVRCameraConfig Stored = FVRConfigManager::LoadConfig(InstanceID);
        KX_LOG(LogTemp, Error,
               TEXT("📊 项目配置数据: VRMode=%d, OutUV=%d, InUV=%d, CAVEMode=%d, CAVEScreen=%d, User=%s"),
               Stored.VRProjectionMode, Stored.OutUVID, Stored.InUVID, Stored.CAVEOutputMode,
               Stored.CAVEOutputScreen, *Stored.UserName);
        // Six fields decide consistency. The user name is compared without regard to case, and the
        // rest exactly.
        const bool bSame = Stored.VRProjectionMode == Record->VRProjectionMode &&
                           Stored.OutUVID == Record->OutUVID && Stored.InUVID == Record->InUVID &&
                           Stored.CAVEOutputMode == Record->CAVEOutputMode &&
                           Stored.CAVEOutputScreen == Record->CAVEOutputScreen &&
                           Stored.UserName.Equals(Record->UserName, ESearchCase::IgnoreCase);
        KX_LOG(LogTemp, Error, TEXT("📊 管理器与项目配置一致性: %s"),
               bSame ? TEXT("✅ 一致") : TEXT("❌ 不一致"));
        KX_LOG(LogTemp, Error, TEXT("📊 是否限制分辨率: %s"), Mark(Record->IfResLim));
    }
    else
    {
        KX_LOG(LogTemp, Error, TEXT("📊 ⚠️ 项目配置中不存在此InstanceID的数据"));
    }
}
