#include "Engine/Engine.h"

UEngine* GEngine = nullptr;

void UEngine::AddOnScreenDebugMessage(int32 Key, float TimeToDisplay, FColor DisplayColor, const FString& DebugMessage,
                                      bool bNewerOnTop, const FVector2D& TextScale)
{
    OnScreenMessages.Add(FOnScreenMessage{Key, TimeToDisplay, DisplayColor, DebugMessage, bNewerOnTop, TextScale});
}
