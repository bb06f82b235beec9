#include "VRCamActor.h"

#include "VRCameraComponent.h"

AVRCamActor::AVRCamActor(const FObjectInitializer& ObjectInitializer)
    : ACameraActor(ObjectInitializer.SetDefaultSubobjectClass<UVRCameraComponent>(TEXT("CameraComponent")))
{
    // The base made its camera with the class asked for above.
    VRCameraComp = Cast<UVRCameraComponent>(GetCameraComponent());
}
