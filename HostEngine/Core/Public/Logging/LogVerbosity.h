/*
 * Orders log levels: larger values mean more detail; All equals VeryVerbose.
 */
#pragma once
#include "HAL/Platform.h"
namespace ELogVerbosity
{
enum Type : uint8
{
    NoLogging = 0,
    Fatal,
    Error,
    Warning,
    Display,
    Log,
    Verbose,
    VeryVerbose,
    All = VeryVerbose,
    NumVerbosity
};
const TCHAR* ToString(Type V);
} // namespace ELogVerbosity
