#pragma once
// Per-instance camera settings that persist in the project's settings, at most 100 records, the least
// recently used dropped first.
#include "CoreMinimal.h"
#include "Engine/DeveloperSettings.h"
#include "UObject/ObjectMacros.h"
#include <functional>
#include "Data_ConfigManager.generated.h"

/** VR相机配置数据结构 - 添加时间戳支持 */
USTRUCT(BlueprintType)
struct TALMERO_API FVRCameraConfig
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    FString UserName;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    bool IsActivated = true;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    int32 VRProjectionMode = 2;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    int32 OutUVID = 0;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    int32 InUVID = 38;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    float ResolutionScale = 1.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    int32 CAVEOutputMode = 0;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    int32 CAVEOutputScreen = 0;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    int32 CAVERenderMode = 0;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    float HorizontalAngle = 0.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    float VerticalAngle = 0.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    int32 CaptureResolution = 2048;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    float HorizontalFOV = 360.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    float VerticalFOV = 180.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    FVector CameraPosition = FVector(0, -500, 1600);

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    float CameraFOV = 120.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    bool IfResLim = true;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    int32 TargetCaptureFPS = 0;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    float EdgeThickness = 0.001f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    bool bShowEdges = true;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    FLinearColor EdgeColor = FLinearColor(0.0f, 1.0f, 1.0f, 0.5f);

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    float ExposureValue = 1.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    bool bEnableTonemapping = true;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    uint32 PostProcessOverrideMask = 0x8000C193;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    int32 AccumulationSampleCount = 1;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config",
              meta = (ToolTip = "深度通道：自动估算范围并使用近处细节优先的自适应曲线"))
    bool bAutoDepthRange = true;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config",
              meta = (ToolTip = "深度通道最近距离（米）"))
    float DepthNearMeters = 0.1f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config",
              meta = (ToolTip = "深度通道最远距离（米）"))
    float DepthFarMeters = 100.0f;

    UPROPERTY(Config, meta = (ToolTip = "自动范围是否已经完成一次估算；内部持久化，不在详情面板显示"))
    bool bDepthRangeInitialized = false;

    UPROPERTY(Config)
    FDateTime LastAccessTime;

    UPROPERTY(Config)
    FDateTime CreationTime;

    FVRCameraConfig()
    {
        const FDateTime Now = FDateTime::Now();
        LastAccessTime = Now;
        CreationTime = Now;
    }
};

/** VR配置项目设置 - 优化版本 */
UCLASS(config = Talmero, meta = (DisplayName = "Talmero Settings"))
class TALMERO_API UTalmeroSettings : public UDeveloperSettings
{
    GENERATED_BODY()

public:
    explicit UTalmeroSettings(const FObjectInitializer& ObjectInitializer);
    ~UTalmeroSettings() override;

    /** 所有VR相机配置，以InstanceID为键 */
    UPROPERTY(EditAnywhere, Config, Category = "VR Camera Configs")
    TMap<FString, FVRCameraConfig> CameraConfigs;

    FName GetCategoryName() const override;
    FName GetSectionName() const override;
#if WITH_EDITOR
    FText GetSectionText() const override;
    FText GetSectionDescription() const override;
#endif
};

class TALMERO_API FVRConfigManager
{
public:
    FVRConfigManager& operator=(const FVRConfigManager&) = default;
    FVRConfigManager& operator=(FVRConfigManager&&) = default;

    static void SaveConfig(const FString& InstanceID, const FVRCameraConfig& Config);
    static FVRCameraConfig LoadConfig(const FString& InstanceID);
    static bool HasConfig(const FString& InstanceID);
    static void RemoveConfig(const FString& InstanceID);
    static TArray<FString> GetAllConfigIDs();
    static int32 GetConfigCount();
    static void CleanupExcessConfigs();
    static void DebugPrintAllConfigs();
    // Writes of the settings file that failed in this process (a full disk, a read-only project): saves run
    // one tick after a change, so their caller learns of a failure here.
    static int32 GetWriteFailureCount();

private:
    static UTalmeroSettings* GetSettings();
    static void PerformLRUCleanup();
    // False when the file could not be written.
    static bool SaveSettings();
    // Applies Change to the records as the file holds them now and writes the file when Change returns
    // true, all under the file's lock, so that no process drops a record another one saved meanwhile.
    // False when the file could not be locked or written (Change then ran on the records in memory).
    static bool UpdateStoredConfigs(UTalmeroSettings& Settings, const std::function<bool()>& Change);

    static constexpr int32 MAX_CONFIG_COUNT = 100;
};
