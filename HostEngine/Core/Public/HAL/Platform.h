#pragma once
// Basic types and character model of the host engine. Text is 16-bit (UTF-16), as on the engine's
// main platform, so string CRCs and conversions behave the same everywhere.
#include <cstddef>
#include <cstdint>

#ifndef PLATFORM_WINDOWS
#define PLATFORM_WINDOWS 0
#endif
#ifndef PLATFORM_LINUX
#define PLATFORM_LINUX 1
#endif
#ifndef WITH_EDITOR
#define WITH_EDITOR 1
#endif
#ifndef WITH_EDITORONLY_DATA
#define WITH_EDITORONLY_DATA 1
#endif

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using SIZE_T = std::size_t;
using TCHAR = char16_t;
using ANSICHAR = char;
using UTF8CHAR = char;
using WIDECHAR = char16_t;

#define TEXT_PASTE_IMPL(x) u##x
#define TEXT(x) TEXT_PASTE_IMPL(x)

#define FORCEINLINE inline
#define FORCENOINLINE __attribute__((noinline))
#define DLLEXPORT __attribute__((visibility("default")))
#define DLLIMPORT __attribute__((visibility("default")))
#define CORE_API
#define COREUOBJECT_API
#define ENGINE_API
#define PROJECTS_API
#define DEVELOPERSETTINGS_API
#define RHI_API
#define RENDERCORE_API
#define RENDERER_API
#define SLATE_API
#define SLATECORE_API
#define PROPERTYEDITOR_API

#define INDEX_NONE (-1)
#define KX_ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

enum EForceInit
{
    ForceInit,
    ForceInitToZero
};
enum ENoInit
{
    NoInit
};
