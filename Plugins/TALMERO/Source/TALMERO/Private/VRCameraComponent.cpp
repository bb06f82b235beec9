#include "VRCameraComponent.h"
#include "Misc/Guid.h"

UVRCameraComponent::UVRCameraComponent(const FObjectInitializer& ObjectInitializer) : Super(ObjectInitializer)
{
    InstanceID = TEXT("0");
    // "0" is the unset ID; a new component gets an ID no other instance has.
    if (InstanceID.Equals(TEXT("0"), ESearchCase::IgnoreCase))
    {
        InstanceID = FGuid::NewGuid().ToString(EGuidFormats::Digits);
    }
    PrimaryComponentTick.bCanEverTick = true;
    // Black until the instance has a loaded data set, so nothing half-configured is shown.
    PostProcessSettings.bOverride_ColorGain = true;
    PostProcessSettings.ColorGain = FVector4(0.0, 0.0, 0.0, 1.0);
}
