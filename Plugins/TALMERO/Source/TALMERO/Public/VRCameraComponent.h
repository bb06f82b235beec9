#pragma once
// The camera a level designer places to make the level the image source of a CAVE. It holds only its
// instance ID; everything else lives in the system manager's record of that instance.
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

    explicit UVRCameraComponent(const FObjectInitializer& ObjectInitializer);

    /** 组件实例唯一ID */
    UPROPERTY(EditAnywhere, Category = "Talmero", meta = (ToolTip = "组件实例唯一ID"))
    FString InstanceID = TEXT("0");

private:
    // The component's life cycle, which reads these, is not built yet.
    // Set while the persisted settings are being restored; saving is skipped meanwhile.
    [[maybe_unused]] bool bIsRestoringConfig = false;
    [[maybe_unused]] EComponentMode CachedComponentMode = EComponentMode::NoOwner;
    [[maybe_unused]] bool bComponentModeCached = false;
    // Settling period after a (re-)registration.
    [[maybe_unused]] bool bIsStabilizing = false;
    [[maybe_unused]] int32 StabilizationFrameCount = 0;
    // Engine seconds of the last render the capture-rate limit let through; 0 = none yet.
    [[maybe_unused]] double LastCaptureTime = 0.0;
};
