#pragma once
// The engine's game viewport client: the viewport the game, or a movie capture, renders into. Headless: its
// size is whatever was set (tests set it; zero means no usable viewport).
#include "CoreMinimal.h"
#include "UObject/Object.h"

class UGameViewportClient : public UObject
{
    DECLARE_HOST_CLASS(UGameViewportClient, UObject, "Engine", "", CLASS_Native)
public:
    UGameViewportClient() = default;

    void GetViewportSize(FVector2D& OutViewportSize) const { OutViewportSize = ViewportSize; }
    void SetViewportSize(const FVector2D& InViewportSize) { ViewportSize = InViewportSize; }

private:
    FVector2D ViewportSize = FVector2D(0, 0);
};
