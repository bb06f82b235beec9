/*
 * Reduces integers, enums and pointers to 32 bits by truncating std::hash; HashCombine folds B
 * into A, so swapping its arguments changes the result.
 */
#pragma once
#include "HAL/Platform.h"
#include <functional>
#include <type_traits>

template <typename T>
inline std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, uint32> GetTypeHash(T V)
{
    return static_cast<uint32>(std::hash<uint64>()(static_cast<uint64>(V)));
}
template <typename T> inline uint32 GetTypeHash(T* P)
{
    return static_cast<uint32>(std::hash<const void*>()(static_cast<const void*>(P)));
}
inline uint32 HashCombine(uint32 A, uint32 B)
{
    return A ^ (B + 0x9e3779b9u + (A << 6) + (A >> 2));
}
