#pragma once
#include "HAL/Platform.h"
#include <cstdio>
#include <cstdlib>

namespace HostEngine
{
[[noreturn]] void AssertFailed(const char* Expr, const char* File, int Line);
}

#define check(expr)                                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
            ::HostEngine::AssertFailed(#expr, __FILE__, __LINE__);                                           \
    } while (0)
#define checkf(expr, fmt, ...) check(expr)
#define checkSlow(expr) check(expr)
#define ensure(expr) (!!(expr))
#define ensureMsgf(expr, ...) (!!(expr))
#define verify(expr) check(expr)
