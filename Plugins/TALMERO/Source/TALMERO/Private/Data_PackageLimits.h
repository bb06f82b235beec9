#pragma once
// What one configuration package may unpack to, far above any real data set. Kept apart so that tests can
// lower them instead of building gigabytes.
#include "CoreMinimal.h"

struct FPackageLimits
{
    int64 FileBytes = int64(1) << 30;
    int64 TotalBytes = int64(4) << 30;
    int64 Entries = 4096;
};

TALMERO_API FPackageLimits& PackageLimits();
