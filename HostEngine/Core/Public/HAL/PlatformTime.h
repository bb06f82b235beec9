#pragma once
#include "HAL/Platform.h"

struct FPlatformTime
{
    // Monotonic seconds. Tests may drive it by hand (SetManualSeconds) to make frame pacing deterministic.
    static double Seconds();
    static uint32 Cycles();
    static void SetManualSeconds(double Value);
    static void AdvanceManualSeconds(double Delta);
    static void ClearManualSeconds();
};
