#pragma once
// Tick types and tick functions of actors and components.
#include "CoreMinimal.h"

class AActor;
class UActorComponent;

enum ELevelTick
{
    // Only time advances.
    LEVELTICK_TimeOnly = 0,
    // Time advances and viewports update.
    LEVELTICK_ViewportsOnly = 1,
    // Everything ticks.
    LEVELTICK_All = 2,
    // Paused: only what ticks even when paused.
    LEVELTICK_PauseTick = 3,
};

enum ETickingGroup
{
    TG_PrePhysics,
    TG_StartPhysics,
    TG_DuringPhysics,
    TG_EndPhysics,
    TG_PostPhysics,
    TG_PostUpdateWork,
    TG_LastDemotable,
    TG_NewlySpawned,
    TG_MAX,
};

struct FTickFunction
{
    ETickingGroup TickGroup = TG_PrePhysics;
    // Whether the owner ticks at all; set in its constructor.
    bool bCanEverTick = false;
    // Whether the tick starts enabled when the owner is registered.
    bool bStartWithTickEnabled = true;
    // Ticks in LEVELTICK_PauseTick frames too.
    bool bTickEvenWhenPaused = false;

    void SetTickFunctionEnable(bool bInEnabled) { bEnabled = bInEnabled; }
    bool IsTickFunctionEnabled() const { return bEnabled; }

private:
    bool bEnabled = true;
};

struct FActorTickFunction : FTickFunction
{
    AActor* Target = nullptr;
};

struct FActorComponentTickFunction : FTickFunction
{
    UActorComponent* Target = nullptr;
};
