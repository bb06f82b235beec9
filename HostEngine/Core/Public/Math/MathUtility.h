/*
 * Static numeric helpers with no shared state. Templated min, max, clamp, sign and lerp work on
 * any type with comparison and arithmetic operators. The float and double overloads pass straight
 * to the C math library, and further helpers convert floating point to int32 by floor, ceil, round
 * or truncation. The last group holds bit helpers for unsigned integers.
 */
#pragma once
#include "HAL/Platform.h"
#include <algorithm>
#include <cmath>

#define PI (3.1415926535897932f)
// The double-precision pi is what DegreesToRadians and RadiansToDegrees use, so their factor is
// formed in double before being cast to T.
#define DOUBLE_PI (3.141592653589793238462643383279502884197169399)
#define SMALL_NUMBER (1.e-8f)
#define KINDA_SMALL_NUMBER (1.e-4f)
#define KX_PI PI
#define KX_DOUBLE_PI DOUBLE_PI
#define KX_SMALL_NUMBER SMALL_NUMBER
#define KX_KINDA_SMALL_NUMBER KINDA_SMALL_NUMBER

struct FMath
{
    // On ties Min and Max both return B. Clamp tests Lo before Hi, so with Lo above Hi, Clamp(5,
    // 10, 0) returns 10.
    template <typename T> static constexpr T Min(T A, T B) { return A < B ? A : B; }
    template <typename T> static constexpr T Max(T A, T B) { return A > B ? A : B; }
    template <typename T> static constexpr T Clamp(T X, T Lo, T Hi)
    {
        return X < Lo ? Lo : (X > Hi ? Hi : X);
    }
    template <typename T> static constexpr T Abs(T X) { return X < T(0) ? -X : X; }
    template <typename T> static constexpr T Square(T X) { return X * X; }
    // Zero gives 0, and so does NaN, since both comparisons are false for it.
    template <typename T> static constexpr T Sign(T X) { return X > T(0) ? T(1) : (X < T(0) ? T(-1) : T(0)); }
    // Alpha is not clamped, so Lerp(0, 10, 2) extrapolates to 20. For integer T the result is
    // truncated back, so Lerp(0, 10, 0.25) gives 2.
    template <typename T, typename U> static constexpr T Lerp(T A, T B, U Alpha)
    {
        return static_cast<T>(A + Alpha * (B - A));
    }
    static float Sqrt(float X) { return std::sqrt(X); }
    static double Sqrt(double X) { return std::sqrt(X); }
    static float Sin(float X) { return std::sin(X); }
    static double Sin(double X) { return std::sin(X); }
    static float Cos(float X) { return std::cos(X); }
    static double Cos(double X) { return std::cos(X); }
    static float Tan(float X) { return std::tan(X); }
    static double Tan(double X) { return std::tan(X); }
    static float Atan(float X) { return std::atan(X); }
    static double Atan(double X) { return std::atan(X); }
    static float Atan2(float Y, float X) { return std::atan2(Y, X); }
    static double Atan2(double Y, double X) { return std::atan2(Y, X); }
    static float Pow(float A, float B) { return std::pow(A, B); }
    static double Pow(double A, double B) { return std::pow(A, B); }
    static float Loge(float X) { return std::log(X); }
    static float Exp(float X) { return std::exp(X); }
    static bool IsFinite(float X) { return std::isfinite(X); }
    static bool IsFinite(double X) { return std::isfinite(X); }
    static bool IsNaN(float X) { return std::isnan(X); }
    static bool IsNaN(double X) { return std::isnan(X); }
    // Floor rounds toward negative infinity, so FloorToInt(-1.5) is -2, while TruncToInt(-1.5) is
    // -1.
    static int32 FloorToInt(float X) { return static_cast<int32>(std::floor(X)); }
    static int32 FloorToInt(double X) { return static_cast<int32>(std::floor(X)); }
    static int32 CeilToInt(float X) { return static_cast<int32>(std::ceil(X)); }
    static int32 CeilToInt(double X) { return static_cast<int32>(std::ceil(X)); }
    static float FloorToFloat(float X) { return std::floor(X); }
    static double FloorToDouble(double X) { return std::floor(X); }
    // Halves round up: floor of x + 0.5.
    static int32 RoundToInt(float X) { return FloorToInt(X + 0.5f); }
    // The double overload follows the same rule, so -2.5 becomes floor(-2.0) = -2 and 2.5 becomes
    // 3.
    static int32 RoundToInt(double X) { return FloorToInt(X + 0.5); }
    static int32 TruncToInt(float X) { return static_cast<int32>(X); }
    static int32 TruncToInt(double X) { return static_cast<int32>(X); }
    static float Fmod(float X, float Y) { return std::fmod(X, Y); }
    static double Fmod(double X, double Y) { return std::fmod(X, Y); }
    // The result lies in [0, 1) for negative inputs too, so Frac(-1.25) is 0.75.
    static float Frac(float X) { return X - std::floor(X); }
    // The tolerance is absolute and inclusive, not relative. For integer T the default T(1e-8) is
    // 0, so only exact equality passes.
    template <typename T> static bool IsNearlyEqual(T A, T B, T Tol = T(1e-8)) { return Abs(A - B) <= Tol; }
    template <typename T> static bool IsNearlyZero(T A, T Tol = T(1e-8)) { return Abs(A) <= Tol; }
    template <typename T> static constexpr T DegreesToRadians(T D) { return D * T(DOUBLE_PI / 180.0); }
    template <typename T> static constexpr T RadiansToDegrees(T R) { return R * T(180.0 / DOUBLE_PI); }
    // Uses the GCC/Clang builtin population count over all 64 bits.
    static int32 CountBits(uint64 Bits) { return __builtin_popcountll(Bits); }
    // X & (X - 1) clears the lowest set bit, leaving zero only for a single set bit. So 8 & 7 is 0
    // (true), and 6 & 5 is 4 (false). Zero is rejected by the first test.
    static bool IsPowerOfTwo(uint32 X) { return X && !(X & (X - 1)); }
    // Doubles R from 1 until it reaches X, so inputs 0 and 1 return 1, and 5 steps 1, 2, 4, 8 to
    // return 8.
    static uint32 RoundUpToPowerOfTwo(uint32 X)
    {
        uint32 R = 1;
        while (R < X)
            R <<= 1;
        return R;
    }
    // Ceiling division for positive A and B: (7 + 3 - 1) / 3 = 3. B must be nonzero.
    template <typename T> static constexpr T DivideAndRoundUp(T A, T B) { return (A + B - 1) / B; }
};
