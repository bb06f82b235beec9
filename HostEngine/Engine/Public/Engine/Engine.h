#pragma once
#include "UObject/Object.h"

class UGameViewportClient;

struct FOnScreenMessage
{
    int32 Key = -1;
    float TimeToDisplay = 0.f;
    FColor DisplayColor;
    FString Message;
    bool bNewerOnTop = true;
    FVector2D TextScale = FVector2D(1, 1);
};

class UEngine : public UObject
{
    DECLARE_HOST_CLASS(UEngine, UObject, "Engine", "", CLASS_Native)
public:
    UEngine() = default;
    // Headless: messages are recorded (newest last) instead of drawn.
    void AddOnScreenDebugMessage(int32 Key, float TimeToDisplay, FColor DisplayColor,
                                 const FString& DebugMessage, bool bNewerOnTop = true,
                                 const FVector2D& TextScale = FVector2D(1, 1));
    const TArray<FOnScreenMessage>& GetOnScreenMessages() const { return OnScreenMessages; }
    void ClearOnScreenMessages() { OnScreenMessages.Empty(); }

    // The game viewport; null when there is none (as in the editor without a game running).
    UGameViewportClient* GameViewport = nullptr;

    void AddReferencedObjects(FReferenceCollector& Collector) override;

private:
    TArray<FOnScreenMessage> OnScreenMessages;
};

extern UEngine* GEngine;
// Whether the process runs as the editor (defined with the editor engine).
extern bool GIsEditor;
