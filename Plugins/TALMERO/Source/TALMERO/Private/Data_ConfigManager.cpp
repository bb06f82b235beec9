/*
 * Keeps camera configs under instance IDs in the plugin settings object and persists them to its
 * default config file, keeping at most MAX_CONFIG_COUNT of them. Every change goes through
 * UpdateStoredConfigs, which takes a cross-process lock beside the file, reloads the records from
 * disk, runs the change and saves only if the change reports something to write. Loading a config
 * stamps its access time. Saving past the cap drops the least recently accessed records through
 * PerformLRUCleanup. Failed writes are counted in a process-wide atomic.
 */
#include "Data_ConfigManager.h"
#include "HAL/SystemWideCriticalSection.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Optional.h"
#include "UObject/PropertyText.h"

#include <atomic>
#include <string>

UTalmeroSettings::UTalmeroSettings(const FObjectInitializer& ObjectInitializer) : Super(ObjectInitializer) {}
UTalmeroSettings::~UTalmeroSettings() = default;

// Category and section under which these settings are listed.
FName UTalmeroSettings::GetCategoryName() const
{
    return FName(TEXT("Plugins"));
}
FName UTalmeroSettings::GetSectionName() const
{
    return FName(TEXT("Talmero"));
}
#if WITH_EDITOR
FText UTalmeroSettings::GetSectionText() const
{
    return NSLOCTEXT("Talmero", "SettingsSection", "Talmero");
}
FText UTalmeroSettings::GetSectionDescription() const
{
    return NSLOCTEXT("Talmero", "SettingsDescription", "Talmero相机配置管理");
}
#endif

// Returns null only when GetMutableDefault does, after logging; callers give up on null.
UTalmeroSettings* FVRConfigManager::GetSettings()
{
    UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>();
    if (!Settings)
    {
        KX_LOG(LogTemp, Error, TEXT("无法获取UTalmeroSettings实例"));
        return nullptr;
    }
    return Settings;
}

namespace
{
// Made once at start-up, for the defaults of fields that hold no usable value.
const FVRCameraConfig GDefaultConfig;

// The value is passed as a double and converted back to T, so one template serves any numeric
// field.
template <typename T> void KeepFinite(T& Value, T Default)
{
    Value = HostEngine::FiniteOr<T>(static_cast<double>(Value), Default);
}

// A record is stored as it will read back after a restart: the file holds finite numbers only, so
// infinities are clamped and NaN gives the field's default here already.
void KeepFinite(FVRCameraConfig& C)
{
    const FVRCameraConfig& D = GDefaultConfig;
    // A braced list deduces a single element type, so only fields of one type can share this loop;
    // CameraPosition's components get their own calls below.
    for (auto [Field, Default] :
         {std::pair{&C.ResolutionScale, D.ResolutionScale}, std::pair{&C.HorizontalAngle, D.HorizontalAngle},
          std::pair{&C.VerticalAngle, D.VerticalAngle}, std::pair{&C.HorizontalFOV, D.HorizontalFOV},
          std::pair{&C.VerticalFOV, D.VerticalFOV}, std::pair{&C.CameraFOV, D.CameraFOV},
          std::pair{&C.EdgeThickness, D.EdgeThickness}, std::pair{&C.EdgeColor.R, D.EdgeColor.R},
          std::pair{&C.EdgeColor.G, D.EdgeColor.G}, std::pair{&C.EdgeColor.B, D.EdgeColor.B},
          std::pair{&C.EdgeColor.A, D.EdgeColor.A}, std::pair{&C.ExposureValue, D.ExposureValue},
          std::pair{&C.DepthNearMeters, D.DepthNearMeters}, std::pair{&C.DepthFarMeters, D.DepthFarMeters}})
        KeepFinite(*Field, Default);
    KeepFinite(C.CameraPosition.X, D.CameraPosition.X);
    KeepFinite(C.CameraPosition.Y, D.CameraPosition.Y);
    KeepFinite(C.CameraPosition.Z, D.CameraPosition.Z);
}

// Text is stored as it will read back too. A lone surrogate half has no form in the file (it reads back as
// U+FFFD), and the file would refuse every record rather than write one of them wrong.
FString Writable(const FString& Text)
{
    // Used for both the key and UserName.
    const std::string Utf8 = Text.ToUtf8();
    return FString::FromUtf8(Utf8.data(), Utf8.size());
}
} // namespace

void FVRConfigManager::SaveConfig(const FString& GivenID, const FVRCameraConfig& Config)
{
    // The key is normalised too, so the record added below is found under the same key once the
    // file is reloaded.
    const FString InstanceID = Writable(GivenID);
    KX_LOG(LogTemp, Log, TEXT("保存配置: %s"), *InstanceID);
    UTalmeroSettings* Settings = GetSettings();
    if (!Settings)
    {
        KX_LOG(LogTemp, Warning, TEXT("无法获取设置对象"));
        return;
    }
    // Works on a copy, so the caller's config is left as passed.
    FVRCameraConfig Copy = Config;
    KeepFinite(Copy);
    Copy.UserName = Writable(Copy.UserName);
    const bool bWritten =
        UpdateStoredConfigs(*Settings,
                            [&]
                            {
                                // Both timestamps are taken inside the locked update, after the
                                // reload.
                                Copy.LastAccessTime = FDateTime::Now();
                                const FVRCameraConfig* Existing = Settings->CameraConfigs.Find(InstanceID);
                                // A re-save keeps the creation time of the record just reloaded
                                // under this ID; a new ID gets the current time.
                                Copy.CreationTime = Existing ? Existing->CreationTime : FDateTime::Now();
                                // Add replaces any record with this ID.
                                Settings->CameraConfigs.Add(InstanceID, Copy);
                                // The record just stamped sorts first in ByRecency unless another
                                // record carries a later time, so the trim removes older records.
                                if (Settings->CameraConfigs.Num() > MAX_CONFIG_COUNT)
                                {
                                    KX_LOG(LogTemp, Log, TEXT("配置数量超限(%d > %d)，执行LRU清理"),
                                           Settings->CameraConfigs.Num(), MAX_CONFIG_COUNT);
                                    PerformLRUCleanup();
                                }
                                // A save always asks for a write.
                                return true;
                            });
    // False means either the lock failed and the record lives only in memory for this run, or the
    // file update failed.
    if (bWritten)
        KX_LOG(LogTemp, Log, TEXT("配置保存完成: %s (当前总数: %d)"), *InstanceID,
               Settings->CameraConfigs.Num());
    else
        KX_LOG(LogTemp, Error, TEXT("❌ 配置保存失败: %s (%s)"), *InstanceID,
               *Settings->GetDefaultConfigFilename());
}

FVRCameraConfig FVRConfigManager::LoadConfig(const FString& InstanceID)
{
    UTalmeroSettings* Settings = GetSettings();
    if (!Settings)
    {
        KX_LOG(LogTemp, Warning, TEXT("无法获取设置对象"));
        return FVRCameraConfig();
    }
    TOptional<FVRCameraConfig> Result;
    // Loading writes as well, because the access time decides the LRU order.
    const bool bWritten = UpdateStoredConfigs(*Settings,
                                              [&]
                                              {
                                                  FVRCameraConfig* Stored =
                                                      Settings->CameraConfigs.Find(InstanceID);
                                                  // An unknown ID makes no change, so nothing is
                                                  // written and bWritten comes back true.
                                                  if (!Stored)
                                                      return false;
                                                  Stored->LastAccessTime = FDateTime::Now();
                                                  Result = *Stored;
                                                  return true;
                                              });
    // Result is set even when the write failed, because the lock-failure path still runs the
    // change on the records in memory.
    if (Result.IsSet())
    {
        if (!bWritten)
            KX_LOG(LogTemp, Error, TEXT("❌ 配置访问时间未能保存: %s (%s)"), *InstanceID,
                   *Settings->GetDefaultConfigFilename());
        KX_LOG(LogTemp, Log, TEXT("加载配置: %s (更新访问时间)"), *InstanceID);
        return Result.GetValue();
    }
    KX_LOG(LogTemp, Log, TEXT("配置不存在，返回默认值: %s"), *InstanceID);
    return FVRCameraConfig();
}

bool FVRConfigManager::HasConfig(const FString& InstanceID)
{
    // Reads the records in memory without the lock or a reload, so saves made by other processes
    // since this one's last update are not seen. GetAllConfigIDs and GetConfigCount behave the
    // same way.
    UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>();
    return Settings && Settings->CameraConfigs.Contains(InstanceID);
}

void FVRConfigManager::RemoveConfig(const FString& InstanceID)
{
    UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>();
    if (!Settings)
        return;
    bool bRemoved = false;
    const bool bWritten = UpdateStoredConfigs(*Settings,
                                              [&]
                                              {
                                                  // Returning whether anything was removed skips the
                                                  // write for an unknown ID.
                                                  bRemoved = Settings->CameraConfigs.Remove(InstanceID) > 0;
                                                  return bRemoved;
                                              });
    // An unknown ID gives no write and no log.
    if (!bRemoved)
        return;
    if (bWritten)
        KX_LOG(LogTemp, Log, TEXT("删除配置: %s (剩余: %d)"), *InstanceID, Settings->CameraConfigs.Num());
    else
        KX_LOG(LogTemp, Error, TEXT("❌ 配置删除未能保存: %s (%s)"), *InstanceID,
               *Settings->GetDefaultConfigFilename());
}

namespace
{
// ID and access time, copied out so they can be sorted apart from the map.
struct FConfigAge
{
    FString ID;
    FDateTime LastAccessTime;
};
TArray<FConfigAge> ByRecency(const UTalmeroSettings& Settings)
{
    TArray<FConfigAge> Ages;
    for (const auto& Pair : Settings.CameraConfigs)
        Ages.Add(FConfigAge{Pair.Key, Pair.Value.LastAccessTime});
    // Descending by access time, so the newest comes first.
    Ages.Sort([](const FConfigAge& A, const FConfigAge& B) { return A.LastAccessTime > B.LastAccessTime; });
    return Ages;
}
} // namespace

// IDs come back newest first.
TArray<FString> FVRConfigManager::GetAllConfigIDs()
{
    TArray<FString> IDs;
    if (const UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>())
        for (const FConfigAge& Age : ByRecency(*Settings))
            IDs.Add(Age.ID);
    return IDs;
}

int32 FVRConfigManager::GetConfigCount()
{
    const UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>();
    return Settings ? Settings->CameraConfigs.Num() : 0;
}

void FVRConfigManager::CleanupExcessConfigs()
{
    UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>();
    if (!Settings)
        return;
    const bool bWritten = UpdateStoredConfigs(*Settings,
                                              [&]
                                              {
                                                  // At or under the cap there is nothing to write.
                                                  if (Settings->CameraConfigs.Num() <= MAX_CONFIG_COUNT)
                                                      return false;
                                                  KX_LOG(LogTemp, Log, TEXT("手动触发配置清理: %d > %d"),
                                                         Settings->CameraConfigs.Num(), MAX_CONFIG_COUNT);
                                                  PerformLRUCleanup();
                                                  return true;
                                              });
    if (!bWritten)
        KX_LOG(LogTemp, Error, TEXT("❌ 配置清理未能保存 (%s)"), *Settings->GetDefaultConfigFilename());
}

// Edits the map only. The save is done by the surrounding UpdateStoredConfigs, and both callers
// here call this inside their change.
void FVRConfigManager::PerformLRUCleanup()
{
    UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>();
    if (!Settings)
        return;
    const TArray<FConfigAge> Ages = ByRecency(*Settings);
    int32 Removed = 0;
    // The first MAX_CONFIG_COUNT entries are the newest and stay. For example, with a cap of 10
    // and 12 records, entries 10 and 11, the two oldest, are removed. At or under the cap the loop
    // does not run.
    for (int32 I = MAX_CONFIG_COUNT; I < Ages.Num(); ++I)
    {
        Settings->CameraConfigs.Remove(Ages[I].ID);
        KX_LOG(LogTemp, Log, TEXT("LRU清理删除配置: %s (访问时间: %s)"), *Ages[I].ID,
               *Ages[I].LastAccessTime.ToString());
        ++Removed;
    }
    if (Removed > 0)
        KX_LOG(LogTemp, Log, TEXT("LRU清理完成：删除了%d个配置，保留最近%d个"), Removed, MAX_CONFIG_COUNT);
}

void FVRConfigManager::DebugPrintAllConfigs()
{
    UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>();
    if (!Settings)
    {
        KX_LOG(LogTemp, Error, TEXT("无法获取设置对象"));
        return;
    }
    KX_LOG(LogTemp, Error, TEXT("========== 所有VR配置 =========="));
    KX_LOG(LogTemp, Error, TEXT("配置总数: %d / %d"), Settings->CameraConfigs.Num(), MAX_CONFIG_COUNT);
    const TArray<FConfigAge> Ages = ByRecency(*Settings);
    for (int32 I = 0; I < Ages.Num(); ++I)
    {
        // Ages was built from this same map just above with nothing changed since, so each ID is
        // present.
        const FVRCameraConfig& Config = Settings->CameraConfigs.FindChecked(Ages[I].ID);
        KX_LOG(LogTemp, Error, TEXT("[%d] %s: VRMode=%d, User=%s"), I + 1, *Ages[I].ID,
               Config.VRProjectionMode, *Config.UserName);
        KX_LOG(LogTemp, Error, TEXT("    创建: %s, 访问: %s"),
               *Config.CreationTime.ToString(TEXT("%Y-%m-%d %H:%M:%S")),
               *Config.LastAccessTime.ToString(TEXT("%Y-%m-%d %H:%M:%S")));
    }
    KX_LOG(LogTemp, Error, TEXT("==================================="));
}

namespace
{
// Counts failed writes across all threads: a lock failure while a change was pending, or a failed
// default-file update.
std::atomic<int32> GWriteFailures{0};
} // namespace

int32 FVRConfigManager::GetWriteFailureCount()
{
    return GWriteFailures.load();
}

bool FVRConfigManager::UpdateStoredConfigs(UTalmeroSettings& Settings, const std::function<bool()>& Change)
{
    const FString File = Settings.GetDefaultConfigFilename();
    // Beside the file rather than on it: the file itself is replaced by a rename on every write.
    FSystemWideCriticalSection Lock(File + TEXT(".lock"));
    // Without the lock nothing is reloaded or saved.
    if (!Lock.IsValid())
    {
        KX_LOG(LogTemp, Error, TEXT("❌ 无法锁定配置文件: %s (%s)"), *File, *Lock.GetError());
        // The change still holds for the rest of this run.
        if (Change())
            ++GWriteFailures;
        return false;
    }
    // Another process may have saved since this one read the file: its records are taken as they are now.
    GConfig->Forget(File);
    // Emptied before the reload, so the map holds only what the reload brings in.
    Settings.CameraConfigs.Empty();
    Settings.LoadConfig();
    // A change that writes nothing counts as success.
    if (!Change())
        return true;
    // The lock is still held here and is released when Lock leaves scope, so reload, change and
    // save form one step against other processes.
    return SaveSettings();
}

bool FVRConfigManager::SaveSettings()
{
    UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>();
    if (!Settings)
        return false;
    Settings->MarkPackageDirty();
    // Writes the config properties. Only UpdateDefaultConfigFile's result decides whether the save
    // counts as done.
    Settings->SaveConfig(CPF_Config, *Settings->GetDefaultConfigFilename());
    if (!Settings->UpdateDefaultConfigFile())
    {
        ++GWriteFailures;
        return false;
    }
    KX_LOG(LogTemp, VeryVerbose, TEXT("强制保存设置到项目配置"));
    return true;
}
