#pragma once
// The camera a level designer places to make the level the image source of a CAVE. It holds only its
// instance ID; everything else lives in the system manager's record of that instance. It registers the
// instance, restores and saves its persisted settings, ticks the frame road with a settling period and a
// capture-rate limit, and repairs a lost registration.
#include "Camera/CameraComponent.h"
#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "VRCameraComponent.generated.h"

/** VR相机组件 - 所有复杂逻辑委托给系统管理器 */
UCLASS(ClassGroup = (Camera), meta = (BlueprintSpawnableComponent))
class TALMERO_API UVRCameraComponent : public UCameraComponent
{
    GENERATED_BODY()

public:
    enum class EComponentMode : uint8
    {
        NoOwner = 0,
        // The component is the root of a VR camera actor.
        ActorMode = 1,
        BlueprintComponentMode = 2,
        Other = 3,
    };

    // Ticks after a (re-)registration before the registration check runs.
    static constexpr int32 StabilizationFrames = 10;

    explicit UVRCameraComponent(const FObjectInitializer& ObjectInitializer);
    ~UVRCameraComponent() override;

    void OnRegister() override;
    void OnUnregister() override;
    void BeginPlay() override;
    void EndPlay(const EEndPlayReason::Type EndPlayReason) override;
    void TickComponent(float DeltaTime, ELevelTick TickType,
                       FActorComponentTickFunction* ThisTickFunction) override;

    /** 组件实例唯一ID */
    UPROPERTY(EditAnywhere, Category = "Talmero", meta = (ToolTip = "组件实例唯一ID"))
    FString InstanceID = TEXT("0");

    // Off for a camera whose instance ID is kept nowhere (placed by a tool in a level that is never saved):
    // its settings could never be found again, and each of its records would push a camera whose settings
    // can be found out of the project's limit.
    UPROPERTY()
    bool bPersistSettings = true;

    // Copies the instance's persisted settings into its record (defaults when none are stored).
    void RestoreConfigFromSerialized();
    // Writes the instance's current settings to the project's settings; skipped while restoring.
    void SaveConfigToSerialized();

    EComponentMode GetComponentMode() const;
    bool IsActorMode() const { return GetComponentMode() == EComponentMode::ActorMode; }
    bool IsBlueprintComponentMode() const
    {
        return GetComponentMode() == EComponentMode::BlueprintComponentMode;
    }

    // Diagnostic dump of the instance as the manager and the project's settings see it.
    void DirectDataComparison();

    // Read-only views of the settling state and the rate limit, for diagnostics and tests.
    bool IsStabilizing() const { return bIsStabilizing; }
    int32 GetStabilizationFrameCount() const { return StabilizationFrameCount; }
    double GetLastCaptureTime() const { return LastCaptureTime; }

private:
    bool ShouldRenderWithCaptureRateLimit();

    // Set while the persisted settings are being restored; saving is skipped meanwhile.
    bool bIsRestoringConfig = false;
    mutable EComponentMode CachedComponentMode = EComponentMode::NoOwner;
    mutable bool bComponentModeCached = false;
    // Settling period after a (re-)registration.
    bool bIsStabilizing = false;
    int32 StabilizationFrameCount = 0;
    // Engine seconds of the last render the capture-rate limit let through; 0 = none yet.
    double LastCaptureTime = 0.0;
};
