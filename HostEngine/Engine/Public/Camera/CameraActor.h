#pragma once
// A camera actor: its root is a camera component made as the default subobject "CameraComponent", so a
// derived actor can choose the component's class with FObjectInitializer::SetDefaultSubobjectClass.
#include "Camera/CameraComponent.h"
#include "GameFramework/Actor.h"

class ACameraActor : public AActor
{
    DECLARE_HOST_CLASS(ACameraActor, AActor, "Engine", "", CLASS_Native)
public:
    explicit ACameraActor(const FObjectInitializer& ObjectInitializer);

    UCameraComponent* GetCameraComponent() const { return CameraComponent; }

    void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
    UCameraComponent* CameraComponent = nullptr;
};
