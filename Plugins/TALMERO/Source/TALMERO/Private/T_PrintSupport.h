#pragma once
// Text helpers shared by the literal containers' print and debug functions.
#include "CoreMinimal.h"
#include "Engine/Engine.h"

namespace talmero::print
{
inline const TCHAR* BoolText(bool bValue)
{
    return bValue ? TEXT("true") : TEXT("false");
}

// A new on-screen line at normal scale.
inline void AddScreenLine(float Duration, const FColor& Color, const FString& Line)
{
    GEngine->AddOnScreenDebugMessage(-1, Duration, Color, Line, true, FVector2D(1.0f, 1.0f));
}
} // namespace talmero::print
