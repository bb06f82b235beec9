/*
 * Assertion macros. check and checkf call a noreturn failure handler with the stringified
 * expression, file and line; checkf adds a message built by FString::Printf. checkSlow and verify
 * expand to check. ensure and ensureMsgf only turn the expression into a bool and report nothing.
 */
#pragma once
#include "HAL/Platform.h"
#include <cstdio>
#include <cstdlib>

class FString;
namespace HostEngine
{
[[noreturn]] void AssertFailed(const char* Expr, const char* File, int Line);
[[noreturn]] void AssertFailed(const char* Expr, const char* File, int Line, const FString& Message);
} // namespace HostEngine

// The do/while(0) wrapper makes the macro one statement, so it is safe after an unbraced if
// followed by else.
#define check(expr)                                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
            ::HostEngine::AssertFailed(#expr, __FILE__, __LINE__);                                           \
    } while (0)
// ##__VA_ARGS__ drops the trailing comma when only a format is given (a GNU extension that GCC and
// Clang accept).
#define checkf(expr, fmt, ...)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
            ::HostEngine::AssertFailed(#expr, __FILE__, __LINE__, ::FString::Printf(fmt, ##__VA_ARGS__));    \
    } while (0)
#define checkSlow(expr) check(expr)
// The expression is evaluated once and its truth value returned, so the macro can sit inside an
// if. ensureMsgf discards its message arguments without evaluating them.
#define ensure(expr) (!!(expr))
#define ensureMsgf(expr, ...) (!!(expr))
#define verify(expr) check(expr)
