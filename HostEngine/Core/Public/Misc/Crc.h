#pragma once
#include "HAL/Platform.h"

struct FCrc
{
    // Reflected CRC-32 of engine text; every 16-bit character is fed as four bytes, low byte first.
    static uint32 StrCrc32(const TCHAR* Data, uint32 CRC = 0);
    static uint32 MemCrc32(const void* Data, int32 Length, uint32 CRC = 0);
};
