#pragma once
// A camera actor whose camera is the plugin's component: the usual way to place a CAVE camera in a level.
#include "Camera/CameraActor.h"
#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "VRCamActor.generated.h"

class UVRCameraComponent;

UCLASS()
class TALMERO_API AVRCamActor : public ACameraActor
{
    GENERATED_BODY()

public:
    explicit AVRCamActor(const FObjectInitializer& ObjectInitializer);

    UFUNCTION(BlueprintCallable, Category = "Talmero")
    UVRCameraComponent* GetVRCameraComponent() const { return VRCameraComp; }

protected:
    UPROPERTY(VisibleAnywhere, BlueprintReadOnly, Category = "Talmero")
    UVRCameraComponent* VRCameraComp = nullptr;
};
