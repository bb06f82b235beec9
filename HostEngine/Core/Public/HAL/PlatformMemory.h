#pragma once
// Memory figures of the machine.
#include "HAL/Platform.h"

struct FPlatformMemoryConstants
{
    // Physical memory in bytes, and in whole GiB rounded up (a machine reporting 15.6 GiB counts as 16).
    uint64 TotalPhysical = 0;
    uint32 TotalPhysicalGB = 0;
    uint32 PageSize = 0;
};

struct FPlatformMemory
{
    static const FPlatformMemoryConstants& GetConstants();
};
