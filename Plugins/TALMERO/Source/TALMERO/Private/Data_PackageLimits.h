#pragma once
// What one configuration package may unpack to, far above any real data set: 1 GiB per file, 4 GiB in all,
// 4096 entries. Kept apart so that tests can lower them instead of building gigabytes.
#include "CoreMinimal.h"
#include "HAL/PlatformArchive.h"

using FPackageLimits = FArchiveExtractLimits;

TALMERO_API FPackageLimits& PackageLimits();
