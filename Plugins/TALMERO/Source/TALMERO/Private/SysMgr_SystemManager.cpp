/*
 * Keeps one process-wide record per instance ID holding a VR camera component's capture,
 * projection, post-process and depth settings, plus a set of weak references to render targets and
 * a text status report. Get returns the single manager, and RegisterComponent creates or reuses a
 * record and attaches its owner. Every setter changes only a record that already exists, so
 * records appear only through registration or GetOrCreateInstanceData. Getters go through
 * GetInstanceData and fall back to fixed defaults when no record exists. CriticalSection is a
 * recursive lock: some methods hold it around a whole operation, and GetInstanceData takes it
 * around each lookup.
 */
#include "SysMgr_SystemManager.h"
#include "Components/SceneCaptureComponent2D.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Misc/ScopeLock.h"
#include "VRCameraComponent.h"

namespace
{
// Printed with one decimal in the status report, so 1.12 shows as 1.1.
constexpr float PluginVersion = 1.12f;
constexpr float MinDataVersion = 1.0f;

// Reported by the resolution getters when a record, or its processed render target, is missing.
const FIntPoint DefaultOutputResolution(1920, 1080);

// Getter of one field: the fallback when there is no record.
template <typename T, typename FieldT>
T ReadOr(const FTalmeroInstanceData* Data, FieldT FTalmeroInstanceData::*Field, T Fallback)
{
    // The member is converted to T, so the fallback's type fixes the return type; for example, a
    // missing record in GetVRProjectionMode yields 1.
    return Data ? static_cast<T>(Data->*Field) : Fallback;
}

// Localized yes/no text for the status report's flag lines.
const TCHAR* YesNo(bool bValue)
{
    return bValue ? TEXT("是") : TEXT("否");
}

// Localized valid/invalid text for the report's buffer lines.
const TCHAR* ValidInvalid(bool bValue)
{
    return bValue ? TEXT("有效") : TEXT("无效");
}

bool IsLiveObject(const UObject* Object)
{
    // Null is rejected before IsValidLowLevel, so the pointer is never dereferenced when null.
    return Object && Object->IsValidLowLevel();
}

FString SizeOrInvalid(const TCHAR* Prefix, const UTextureRenderTarget2D* Texture)
{
    // Only a live texture gets its size formatted; otherwise the prefix is followed by the invalid
    // marker, and either line ends in a newline so report lines stay separate.
    if (IsLiveObject(Texture))
    {
        return FString::Printf(TEXT("%s: %dx%d\n"), Prefix, Texture->SizeX, Texture->SizeY);
    }
    return FString::Printf(TEXT("%s: 无效\n"), Prefix);
}
} // namespace

FTalmeroSystemManager& FTalmeroSystemManager::Get()
{
    // Function-local static: built on the first call, with C++ guaranteeing thread-safe
    // initialization, and destroyed at program exit.
    static FTalmeroSystemManager Manager;
    return Manager;
}

FTalmeroSystemManager::FTalmeroSystemManager()
{
    // Gives the lock a spin count of 4000, so a contended acquire spins first before blocking on
    // platforms that support spinning.
    CriticalSection.SetSpinCount(4000);
}

FTalmeroSystemManager::~FTalmeroSystemManager() = default;

uint32 FTalmeroSystemManager::NormalizePostProcessOverrideMask(uint32 StoredMask)
{
    // Forces bit 31 on and keeps only bits 31, 30, 26–24, 23, 16 and 0–15 of the stored value,
    // then forces bits 0, 1, 4, 7, 14 and 15 on. A stored 0 reads as 0x8000C093, and the no-record
    // default 0x8000C193 passes through unchanged.
    return ((StoredMask | 0x80000000u) & 0xC781FFFFu) | 0x0000C093u;
}

// ---- Registration ----

void FTalmeroSystemManager::RegisterComponent(const FString& InstanceID, UVRCameraComponent* Component)
{
    // Holding the lock here also covers GetOrCreateInstanceData, which takes no lock of its own.
    FScopeLock Lock(&CriticalSection);
    KX_LOG(LogTemp, Warning, TEXT("📝 注册组件: %s"), *InstanceID);
    // Re-registering an existing ID keeps its stored settings and only replaces the owner.
    FTalmeroInstanceData& Data = GetOrCreateInstanceData(InstanceID);
    Data.OwnerComponent = Component;
}

void FTalmeroSystemManager::UnregisterComponent(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    KX_LOG(LogTemp, Warning, TEXT("📝 注销组件: %s"), *InstanceID);
    // The record itself is kept, so its settings survive until the same ID registers again; an
    // unknown ID is ignored.
    if (FTalmeroInstanceData* Data = Instances.Find(InstanceID))
    {
        Data->OwnerComponent = nullptr;
    }
}

// ---- Lookup ----

FTalmeroInstanceData* FTalmeroSystemManager::GetInstanceData(const FString& InstanceID)
{
    FScopeLock Lock(&CriticalSection);
    // Null for an unknown ID, which is what makes every single-field getter below pick its
    // default.
    return Instances.Find(InstanceID);
}

const FTalmeroInstanceData* FTalmeroSystemManager::GetInstanceData(const FString& InstanceID) const
{
    FScopeLock Lock(&CriticalSection);
    return Instances.Find(InstanceID);
}

FTalmeroInstanceData& FTalmeroSystemManager::GetOrCreateInstanceData(const FString& InstanceID)
{
    // Adds a default-constructed record on the first use of an ID; it takes no lock, so callers
    // hold CriticalSection, as RegisterComponent does.
    return Instances.FindOrAdd(InstanceID);
}

bool FTalmeroSystemManager::HasInstance(const FString& InstanceID) const
{
    // Reads the map directly, without taking the lock.
    return Instances.Contains(InstanceID);
}

int32 FTalmeroSystemManager::GetInstanceCount() const
{
    return Instances.Num();
}

TArray<FString> FTalmeroSystemManager::GetAllInstanceIDs() const
{
    // Copies the keys under the lock, so the caller gets a snapshot that later registrations do
    // not change; order is the map's iteration order.
    FScopeLock Lock(&CriticalSection);
    TArray<FString> IDs;
    for (const auto& Pair : Instances)
    {
        IDs.Add(Pair.Key);
    }
    return IDs;
}

// ---- Single-field accessors ----

uint32 FTalmeroSystemManager::GetGBufferChannelMask(const FString& InstanceID) const
{
    // Like most getters below, this takes no lock of its own: GetInstanceData locks only for the
    // lookup, and the field is read after it returns.
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::GBufferChannelMask, 0x4Fu);
}

void FTalmeroSystemManager::SetGBufferChannelMask(const FString& InstanceID, uint32 Mask)
{
    // Uses Instances.Find directly instead of GetInstanceData, so no lock is taken here; an
    // unknown ID is ignored.
    if (FTalmeroInstanceData* Data = Instances.Find(InstanceID))
    {
        Data->GBufferChannelMask = Mask;
    }
}

int32 FTalmeroSystemManager::GetPreviewChannelIndex(const FString& InstanceID) const
{
    // GetInstanceData re-enters this lock, which works because FCriticalSection is recursive, and
    // the field read stays inside the locked region.
    FScopeLock Lock(&CriticalSection);
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::PreviewChannelIndex, 0);
}

void FTalmeroSystemManager::SetPreviewChannelIndex(const FString& InstanceID, int32 Index)
{
    FScopeLock Lock(&CriticalSection);
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->PreviewChannelIndex = Index;
    }
}

bool FTalmeroSystemManager::IsActivated(const FString& InstanceID) const
{
    FScopeLock Lock(&CriticalSection);
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::IsActivated, false);
}

void FTalmeroSystemManager::SetActivated(const FString& InstanceID, bool bActivated)
{
    FScopeLock Lock(&CriticalSection);
    FTalmeroInstanceData* Data = GetInstanceData(InstanceID);
    // An unknown ID leaves nothing to change, and no record is created.
    if (Data && Data->IsActivated != bActivated)
    {
        Data->IsActivated = bActivated;
    }
}

FString FTalmeroSystemManager::GetUserDisplayName(const FString& InstanceID) const
{
    // An unknown ID yields an empty string.
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::UserName, FString());
}

void FTalmeroSystemManager::SetUserName(const FString& InstanceID, const FString& UserName)
{
    // As with every setter here, an unknown ID is dropped without creating a record.
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->UserName = UserName;
    }
}

int32 FTalmeroSystemManager::GetVRProjectionMode(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::VRProjectionMode, 1);
}

void FTalmeroSystemManager::SetVRProjectionMode(const FString& InstanceID, int32 Mode)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->VRProjectionMode = Mode;
    }
}

int32 FTalmeroSystemManager::GetInUVID(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::InUVID, 38);
}

void FTalmeroSystemManager::SetInUVID(const FString& InstanceID, int32 UVID)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->InUVID = UVID;
    }
}

int32 FTalmeroSystemManager::GetOutUVID(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::OutUVID, 1);
}

void FTalmeroSystemManager::SetOutUVID(const FString& InstanceID, int32 UVID)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->OutUVID = UVID;
    }
}

float FTalmeroSystemManager::GetResolutionScale(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::ResolutionScale, 1.0f);
}

void FTalmeroSystemManager::SetResolutionScale(const FString& InstanceID, float Scale)
{
    FScopeLock Lock(&CriticalSection);
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        // Clamped into [0.1, 2.0]; for example, 3.0 is stored as 2.0 and 0.0 as 0.1.
        Data->ResolutionScale = FMath::Clamp(Scale, 0.1f, 2.0f);
    }
}

int32 FTalmeroSystemManager::GetCaptureType(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::CaptureType, 0);
}

void FTalmeroSystemManager::SetCaptureType(const FString& InstanceID, int32 Type)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->CaptureType = Type;
    }
}

int32 FTalmeroSystemManager::GetRenderType(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::RenderType, 0);
}

void FTalmeroSystemManager::SetRenderType(const FString& InstanceID, int32 Type)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->RenderType = Type;
    }
}

int32 FTalmeroSystemManager::GetCAVEOutputMode(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::CAVEOutputMode, 0);
}

void FTalmeroSystemManager::SetCAVEOutputMode(const FString& InstanceID, int32 Mode)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->CAVEOutputMode = Mode;
    }
}

int32 FTalmeroSystemManager::GetCAVEOutputScreen(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::CAVEOutputScreen, 0);
}

void FTalmeroSystemManager::SetCAVEOutputScreen(const FString& InstanceID, int32 Screen)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->CAVEOutputScreen = Screen;
    }
}

int32 FTalmeroSystemManager::GetCAVERenderMode(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::CAVERenderMode, 0);
}

void FTalmeroSystemManager::SetCAVERenderMode(const FString& InstanceID, int32 Mode)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->CAVERenderMode = Mode;
    }
}

float FTalmeroSystemManager::GetHorizontalAngle(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::HorizontalAngle, 0.0f);
}

void FTalmeroSystemManager::SetHorizontalAngle(const FString& InstanceID, float Angle)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->HorizontalAngle = Angle;
    }
}

float FTalmeroSystemManager::GetVerticalAngle(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::VerticalAngle, 0.0f);
}

void FTalmeroSystemManager::SetVerticalAngle(const FString& InstanceID, float Angle)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->VerticalAngle = Angle;
    }
}

int32 FTalmeroSystemManager::GetCaptureResolution(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::CaptureResolution, 1024);
}

void FTalmeroSystemManager::SetCaptureResolution(const FString& InstanceID, int32 Resolution)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->CaptureResolution = Resolution;
    }
}

float FTalmeroSystemManager::GetHorizontalFOV(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::HorizontalFOV, 360.0f);
}

void FTalmeroSystemManager::SetHorizontalFOV(const FString& InstanceID, float FOV)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->HorizontalFOV = FOV;
    }
}

float FTalmeroSystemManager::GetVerticalFOV(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::VerticalFOV, 180.0f);
}

void FTalmeroSystemManager::SetVerticalFOV(const FString& InstanceID, float FOV)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->VerticalFOV = FOV;
    }
}

FVector FTalmeroSystemManager::GetCameraPosition(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::CameraPosition, FVector(0, -500, 1600));
}

void FTalmeroSystemManager::SetCameraPosition(const FString& InstanceID, const FVector& Position)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->CameraPosition = Position;
    }
}

float FTalmeroSystemManager::GetCameraFOV(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::CameraFOV, 120.0f);
}

void FTalmeroSystemManager::SetCameraFOV(const FString& InstanceID, float FOV)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        // Min then Max clamp into [5, 170]: 200 stores 170, and 1 stores 5.
        Data->CameraFOV = FMath::Max(FMath::Min(FOV, 170.0f), 5.0f);
    }
}

float FTalmeroSystemManager::GetEdgeThickness(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::EdgeThickness, 0.003f);
}

void FTalmeroSystemManager::SetEdgeThickness(const FString& InstanceID, float Thickness)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        // Clamped into [0.001, 0.02]; the getter's default of 0.003 lies inside that range.
        Data->EdgeThickness = FMath::Max(FMath::Min(Thickness, 0.02f), 0.001f);
    }
}

bool FTalmeroSystemManager::GetShowEdges(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::bShowEdges, true);
}

void FTalmeroSystemManager::SetShowEdges(const FString& InstanceID, bool bShow)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->bShowEdges = bShow;
    }
}

FLinearColor FTalmeroSystemManager::GetEdgeColor(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::EdgeColor,
                  FLinearColor(1.0f, 0.0f, 0.0f, 1.0f));
}

void FTalmeroSystemManager::SetEdgeColor(const FString& InstanceID, const FLinearColor& Color)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->EdgeColor = Color;
    }
}

bool FTalmeroSystemManager::GetIfResLim(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::IfResLim, true);
}

void FTalmeroSystemManager::SetIfResLim(const FString& InstanceID, bool bLimit)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->IfResLim = bLimit;
    }
}

int32 FTalmeroSystemManager::GetTargetCaptureFPS(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::TargetCaptureFPS, 0);
}

void FTalmeroSystemManager::SetTargetCaptureFPS(const FString& InstanceID, int32 FPS)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        // Clamped into [0, 120], whose low end is also the no-record default.
        Data->TargetCaptureFPS = FMath::Clamp(FPS, 0, 120);
    }
}

float FTalmeroSystemManager::GetExposureValue(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::ExposureValue, 1.0f);
}

void FTalmeroSystemManager::SetExposureValue(const FString& InstanceID, float Exposure)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        // Clamped into [0.1, 10]: 0 stores 0.1, and 25 stores 10.
        Data->ExposureValue = FMath::Max(FMath::Min(Exposure, 10.0f), 0.1f);
    }
}

bool FTalmeroSystemManager::GetEnableTonemapping(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::bEnableTonemapping, true);
}

void FTalmeroSystemManager::SetEnableTonemapping(const FString& InstanceID, bool bEnable)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->bEnableTonemapping = bEnable;
    }
}

uint32 FTalmeroSystemManager::GetPostProcessOverrideMask(const FString& InstanceID) const
{
    const FTalmeroInstanceData* Data = GetInstanceData(InstanceID);
    // Stored bits are normalized on every read, while SetPostProcessOverrideMask stores the raw
    // value.
    return Data ? NormalizePostProcessOverrideMask(Data->PostProcessOverrideMask) : 0x8000C193u;
}

void FTalmeroSystemManager::SetPostProcessOverrideMask(const FString& InstanceID, uint32 Mask)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        // Stored exactly as given; only the readers normalize, so the raw value can hold bits that
        // never read back as set.
        Data->PostProcessOverrideMask = Mask;
    }
}

bool FTalmeroSystemManager::IsPostProcessOverrideEnabled(const FString& InstanceID, uint32 Flags) const
{
    const FTalmeroInstanceData* Data = GetInstanceData(InstanceID);
    const uint32 Mask = Data ? NormalizePostProcessOverrideMask(Data->PostProcessOverrideMask) : 0x8000C193u;
    // True when any one of Flags is set, not all of them; for example, Flags 0x1 is always true
    // because normalization forces bit 0 on.
    return (Mask & Flags) != 0;
}

void FTalmeroSystemManager::SetPostProcessOverrideEnabled(const FString& InstanceID, uint32 Flags,
                                                          bool bEnable)
{
    // Works on the raw stored mask, not the normalized one.
    FTalmeroInstanceData* Data = GetInstanceData(InstanceID);
    if (!Data)
    {
        return;
    }
    // Bits 27 to 30 only mean something while bit 31 (the override switch itself) is on.
    const bool bTouchesSwitchedFlags = (Flags & 0x78000000u) != 0;
    if (bTouchesSwitchedFlags && (Data->PostProcessOverrideMask & 0x80000000u) == 0)
    {
        // The switch bit is set before the flags change, so the switched bits are never written
        // while the stored switch is off.
        Data->PostProcessOverrideMask |= 0x80000000u;
    }
    if (bEnable)
    {
        Data->PostProcessOverrideMask |= Flags;
    }
    else
    {
        Data->PostProcessOverrideMask &= ~Flags;
    }
    if (bTouchesSwitchedFlags)
    {
        // Set again afterwards because Flags may include bit 31 itself, and a disable would just
        // have cleared it. For example, Flags 0x88000000 with bEnable false ends with bit 31 set
        // and bit 27 clear.
        Data->PostProcessOverrideMask |= 0x80000000u;
    }
}

int32 FTalmeroSystemManager::GetAccumulationSampleCount(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::AccumulationSampleCount, 1);
}

void FTalmeroSystemManager::SetAccumulationSampleCount(const FString& InstanceID, int32 Count)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        // Clamped into [1, 16]; the low end matches the no-record default of 1.
        Data->AccumulationSampleCount = FMath::Clamp(Count, 1, 16);
    }
}

bool FTalmeroSystemManager::GetAutoDepthRange(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::bAutoDepthRange, true);
}

void FTalmeroSystemManager::SetAutoDepthRange(const FString& InstanceID, bool bAuto)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        // Switching automatic range back on asks for a fresh estimate.
        if (bAuto && !Data->bAutoDepthRange)
        {
            // Only an off-to-on switch resets the flag, so enabling a range that is already
            // automatic keeps the current estimate.
            Data->bDepthRangeInitialized = false;
        }
        Data->bAutoDepthRange = bAuto;
    }
}

float FTalmeroSystemManager::GetDepthNearMeters(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::DepthNearMeters, 0.1f);
}

void FTalmeroSystemManager::SetDepthNearMeters(const FString& InstanceID, float Meters)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->DepthNearMeters = FMath::Max(Meters, 0.0f);
        // Far is pushed out to at least Near + 0.01: Near 5 with Far 3 stores Far 5.01, and a
        // larger Far is kept.
        Data->DepthFarMeters = FMath::Max(Data->DepthNearMeters + 0.01f, Data->DepthFarMeters);
        // An explicit near value counts as an established range, even while the automatic range is
        // on.
        Data->bDepthRangeInitialized = true;
    }
}

float FTalmeroSystemManager::GetDepthFarMeters(const FString& InstanceID) const
{
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::DepthFarMeters, 100.0f);
}

void FTalmeroSystemManager::SetDepthFarMeters(const FString& InstanceID, float Meters)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        // A Far below Near + 0.01 is raised; for example, Near 2 with a request of 1 stores 2.01.
        // Near itself never moves here.
        Data->DepthFarMeters = FMath::Max(Data->DepthNearMeters + 0.01f, Meters);
        Data->bDepthRangeInitialized = true;
    }
}

bool FTalmeroSystemManager::IsDepthRangeInitialized(const FString& InstanceID) const
{
    // False when no record exists, the same as for a range that was never set.
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::bDepthRangeInitialized, false);
}

void FTalmeroSystemManager::RestoreDepthRangeSettings(const FString& InstanceID, bool bAuto, float Near,
                                                      float Far, bool bInitialized)
{
    if (FTalmeroInstanceData* Data = GetInstanceData(InstanceID))
    {
        Data->bAutoDepthRange = bAuto;
        Data->DepthNearMeters = FMath::Max(Near, 0.0f);
        Data->DepthFarMeters = FMath::Max(Data->DepthNearMeters + 0.01f, Far);
        // Unlike the two setters, this restores the initialized flag as passed rather than forcing
        // it true. Near is applied before Far, so the same 0.01 gap holds.
        Data->bDepthRangeInitialized = bInitialized;
    }
}

FIntPoint FTalmeroSystemManager::GetTheoreticalOutputResolution(const FString& InstanceID) const
{
    // The configured value, which can differ from the actual render size reported by the next
    // getter.
    return ReadOr(GetInstanceData(InstanceID), &FTalmeroInstanceData::TheoreticalOutputResolution,
                  DefaultOutputResolution);
}

FIntPoint FTalmeroSystemManager::GetActualRenderResolution(const FString& InstanceID) const
{
    const FTalmeroInstanceData* Data = GetInstanceData(InstanceID);
    // Uses the processed render target's current size; without one, the fixed default is reported
    // even when a configured resolution is stored.
    if (Data && Data->ProcessedRenderTarget)
    {
        return FIntPoint(Data->ProcessedRenderTarget->SizeX, Data->ProcessedRenderTarget->SizeY);
    }
    return DefaultOutputResolution;
}

FIntPoint FTalmeroSystemManager::GetFinalOutputResolution(const FString& InstanceID) const
{
    // Returns exactly the value of GetActualRenderResolution.
    return GetActualRenderResolution(InstanceID);
}

// ---- Texture registry ----

void FTalmeroSystemManager::RegisterTexture(UTextureRenderTarget2D* Texture)
{
    if (!Texture)
    {
        return;
    }
    FScopeLock Lock(&CriticalSection);
    // Stored as a weak reference, so registering does not keep the texture alive; a destroyed
    // texture's entry remains but counts as dead.
    RegisteredTextures.Add(TWeakObjectPtr<UTextureRenderTarget2D>(Texture));
}

void FTalmeroSystemManager::UnregisterTexture(UTextureRenderTarget2D* Texture)
{
    if (!Texture)
    {
        return;
    }
    FScopeLock Lock(&CriticalSection);
    // Removes the entry by a weak reference built from the same pointer; null was already ignored
    // above.
    RegisteredTextures.Remove(TWeakObjectPtr<UTextureRenderTarget2D>(Texture));
}

bool FTalmeroSystemManager::IsTextureRegistered(const UTextureRenderTarget2D* Texture) const
{
    if (!Texture)
    {
        return false;
    }
    FScopeLock Lock(&CriticalSection);
    const TWeakObjectPtr<UTextureRenderTarget2D> Entry(Texture);
    // A texture that is already destroyed reports false, even if its entry is still stored.
    return Entry.IsValid() && RegisteredTextures.Contains(Entry);
}

int32 FTalmeroSystemManager::GetNumLiveRegisteredTextures() const
{
    FScopeLock Lock(&CriticalSection);
    int32 Count = 0;
    for (const TWeakObjectPtr<UTextureRenderTarget2D>& Entry : RegisteredTextures)
    {
        // Entries of destroyed textures remain stored but are skipped by this count.
        if (Entry.IsValid())
        {
            ++Count;
        }
    }
    return Count;
}

// ---- Diagnostics ----

FString FTalmeroSystemManager::GetInstanceStatusReport(const FString& InstanceID) const
{
    // The whole report is built under one lock, so every field is read without the record changing
    // in between.
    FScopeLock Lock(&CriticalSection);
    const FTalmeroInstanceData* Data = Instances.Find(InstanceID);
    if (!Data)
    {
        // A missing instance gets a one-line message instead of a report.
        return TEXT("实例不存在");
    }

    FString Report;
    Report += TEXT("========== 组件实际状态报告 ==========\n");
    Report += FString::Printf(TEXT("插件版本: %.1f\n"), PluginVersion);
    Report += FString::Printf(TEXT("最低数据版本: %.1f\n"), MinDataVersion);
    Report += FString::Printf(TEXT("实例ID: %s\n"), *InstanceID);
    // Prints the raw mode number; the label names modes 0, 1 and 3.
    Report += FString::Printf(TEXT("渲染模式: %d (0=展平, 1=透视, 3=高级)\n"), Data->CAVERenderMode);

    Report += TEXT("\n---------- 输出纹理(实际值) ----------\n");
    Report += SizeOrInvalid(TEXT("ProcessedRenderTarget"), Data->ProcessedRenderTarget);
    Report += FString::Printf(TEXT("理论输出分辨率(配置值): %dx%d\n"), Data->TheoreticalOutputResolution.X,
                              Data->TheoreticalOutputResolution.Y);

    Report += TEXT("\n---------- 限制状态(实际值) ----------\n");
    // The switch itself is printed first, then the last recorded limit and sequence state, so the
    // two can be compared.
    Report += FString::Printf(TEXT("IfResLim(开关): %s\n"), Data->IfResLim ? TEXT("开") : TEXT("关"));
    Report +=
        FString::Printf(TEXT("bLastResolutionLimited(实际生效): %s\n"), YesNo(Data->bLastResolutionLimited));
    Report +=
        FString::Printf(TEXT("bLastSequenceRendering(实际状态): %s\n"), YesNo(Data->bLastSequenceRendering));
    if (Data->bLastSequenceRendering)
    {
        Report += FString::Printf(TEXT("LastSequenceResolution(实际值): %dx%d\n"),
                                  Data->LastSequenceResolution.X, Data->LastSequenceResolution.Y);
    }
    FIntPoint SequenceSize(0, 0);
    // A fresh query, made while the lock is held, printed beside the stored last-known values
    // above.
    const bool bSequenceNow = GetSequenceRenderingState(SequenceSize);
    Report += FString::Printf(TEXT("当前检测-序列渲染中: %s\n"), YesNo(bSequenceNow));
    if (bSequenceNow)
    {
        Report += FString::Printf(TEXT("当前检测-序列分辨率: %dx%d\n"), SequenceSize.X, SequenceSize.Y);
    }

    Report += TEXT("\n---------- 捕获组件(实际值) ----------\n");
    Report += FString::Printf(TEXT("CaveCaptures数量: %d\n"), Data->CaveCaptures.Num());
    for (int32 Index = 0; Index < Data->CaveCaptures.Num(); ++Index)
    {
        const FTalmeroCapture& Capture = Data->CaveCaptures[Index];
        Report += FString::Printf(TEXT("\n[Capture %d]\n"), Index);
        // IsActive is called only once the component is known to be live.
        if (IsLiveObject(Capture.SceneCapture))
        {
            Report += TEXT("  SceneCapture组件: 有效\n");
            Report +=
                FString::Printf(TEXT("  SceneCapture激活: %s\n"), YesNo(Capture.SceneCapture->IsActive()));
        }
        else
        {
            Report += TEXT("  SceneCapture组件: 无效\n");
        }
        Report += SizeOrInvalid(TEXT("  RenderTarget"), Capture.RenderTarget);
        Report += SizeOrInvalid(TEXT("  PrecomputedUV"), Capture.PrecomputedUV);
        // These buffer lines report only whether each RHI reference is set, not what the buffers
        // contain.
        Report += FString::Printf(TEXT("  UVVertexBuffer: %s\n"),
                                  ValidInvalid(Capture.UniqueVertexBuffer.IsValid()));
        Report += FString::Printf(TEXT("  TriangleIndexBuffer: %s\n"),
                                  ValidInvalid(Capture.TriangleIndexBuffer.IsValid()));
        Report += FString::Printf(TEXT("  SpatialGridBuffer: %s\n"),
                                  ValidInvalid(Capture.SpatialGridBuffer.IsValid()));
        Report += FString::Printf(TEXT("  bGPUPrecomputed: %s\n"), YesNo(Capture.bGPUPrecomputed));
        Report += FString::Printf(TEXT("  bIndexedDataUploaded: %s\n"), YesNo(Capture.bIndexedDataUploaded));
        Report += FString::Printf(TEXT("  bIsActive: %s\n"), YesNo(Capture.bIsActive));
        Report += FString::Printf(TEXT("  FOVAngle: %.1f°\n"), Capture.FOVAngle);
    }

    Report += TEXT("\n========== 报告结束 ==========\n");
    return Report;
}
