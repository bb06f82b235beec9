/*
 * Reads physical memory size and page size from sysconf once and caches them; if either call
 * fails, the defaults stay.
 */
#include "HAL/PlatformMemory.h"
#include <unistd.h>

const FPlatformMemoryConstants& FPlatformMemory::GetConstants()
{
    static const FPlatformMemoryConstants Constants = []
    {
        FPlatformMemoryConstants C;
        const long Pages = sysconf(_SC_PHYS_PAGES);
        const long PageSize = sysconf(_SC_PAGESIZE);
        if (Pages > 0 && PageSize > 0)
        {
            C.PageSize = static_cast<uint32>(PageSize);
            C.TotalPhysical = static_cast<uint64>(Pages) * static_cast<uint64>(PageSize);
            const uint64 GiB = 1024ull * 1024ull * 1024ull;
            // Rounds up to whole GiB, so 15.6 GiB reports 16.
            C.TotalPhysicalGB = static_cast<uint32>((C.TotalPhysical + GiB - 1) / GiB);
        }
        return C;
    }();
    return Constants;
}
