/*
 * Converts and compares null-terminated UTF-16 strings. Atoi64 parses an optionally signed decimal
 * integer and saturates on overflow, Atoi clamps that result to 32 bits, and Atod copies a decimal
 * prefix into a narrow string for strtod. A null pointer reads as length zero or value zero.
 */
#include "Misc/CString.h"
#include "Containers/EngineString.h"
#include <climits>
#include <cstdlib>
#include <string>

int32 FCString::Strlen(const TCHAR* S)
{
    return S ? static_cast<int32>(std::char_traits<char16_t>::length(S)) : 0;
}

int64 FCString::Atoi64(const TCHAR* S)
{
    if (!S)
        return 0;
    while (FChar::IsWhitespace(*S))
        ++S;
    bool bNeg = false;
    if (*S == u'+' || *S == u'-')
        bNeg = *S++ == u'-';
    // Accumulate as a negative number so that the most negative value is representable.
    int64 V = 0;
    bool bOverflow = false;
    for (; FChar::IsDigit(*S); ++S)
    {
        const int64 D = *S - u'0';
        // This test keeps V * 10 - D from going below INT64_MIN: after "922337203685477580" a
        // digit 8 still fits and gives INT64_MIN, but a 9 sets the flag.
        if (V < (INT64_MIN + D) / 10)
        {
            bOverflow = true;
            // The remaining digits are still consumed, but V no longer changes.
            continue;
        }
        V = V * 10 - D;
    }
    if (bOverflow)
        return bNeg ? INT64_MIN : INT64_MAX;
    // "9223372036854775808" with no minus sign accumulates to INT64_MIN, which has no positive
    // counterpart, so it saturates to INT64_MAX.
    if (!bNeg)
        return V == INT64_MIN ? INT64_MAX : -V;
    return V;
}

int32 FCString::Atoi(const TCHAR* S)
{
    const int64 V = Atoi64(S);
    if (V > INT32_MAX)
        return INT32_MAX;
    if (V < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32>(V);
}

double FCString::Atod(const TCHAR* S)
{
    if (!S)
        return 0.0;
    while (FChar::IsWhitespace(*S))
        ++S;
    // Copy the longest prefix that forms a decimal number, then convert it with the C library.
    std::string Num;
    const TCHAR* P = S;
    if (*P == u'+' || *P == u'-')
        Num += static_cast<char>(*P++);
    bool bDigits = false;
    while (FChar::IsDigit(*P))
    {
        Num += static_cast<char>(*P++);
        bDigits = true;
    }
    if (*P == u'.')
    {
        Num += '.';
        ++P;
        while (FChar::IsDigit(*P))
        {
            Num += static_cast<char>(*P++);
            bDigits = true;
        }
    }
    // A lone sign or point, as in "+" or ".", has no digits and returns 0.
    if (!bDigits)
        return 0.0;
    if (*P == u'e' || *P == u'E')
    {
        std::string Exp = "e";
        const TCHAR* Q = P + 1;
        if (*Q == u'+' || *Q == u'-')
            Exp += static_cast<char>(*Q++);
        // An exponent marker with no digits after it, as in "1e" or "2e+", is left off, so strtod
        // reads only the mantissa.
        if (FChar::IsDigit(*Q))
        {
            while (FChar::IsDigit(*Q))
                Exp += static_cast<char>(*Q++);
            Num += Exp;
        }
    }
    return std::strtod(Num.c_str(), nullptr);
}

int32 FCString::Stricmp(const TCHAR* A, const TCHAR* B)
{
    return FString(A).Compare(FString(B), ESearchCase::IgnoreCase);
}
int32 FCString::Strcmp(const TCHAR* A, const TCHAR* B)
{
    return FString(A).Compare(FString(B), ESearchCase::CaseSensitive);
}

double _wtof(const TCHAR* S)
{
    return FCString::Atod(S);
}
int32 _wtoi(const TCHAR* S)
{
    return FCString::Atoi(S);
}
