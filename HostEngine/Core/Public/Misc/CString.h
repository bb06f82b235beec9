#pragma once
// Character and C-string helpers with the engine's conversion rules.
#include "HAL/Platform.h"

struct FChar
{
    static bool IsWhitespace(TCHAR C)
    {
        return C == u' ' || C == u'\t' || C == u'\r' || C == u'\n' || C == u'\v' || C == u'\f' ||
               C == 0x3000 || C == 0xA0;
    }
    static bool IsDigit(TCHAR C) { return C >= u'0' && C <= u'9'; }
    static bool IsAlpha(TCHAR C) { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z'); }
    static TCHAR ToUpper(TCHAR C) { return (C >= u'a' && C <= u'z') ? static_cast<TCHAR>(C - 32) : C; }
    static TCHAR ToLower(TCHAR C) { return (C >= u'A' && C <= u'Z') ? static_cast<TCHAR>(C + 32) : C; }
};

struct FCString
{
    static int32 Strlen(const TCHAR* S);
    // Optional sign and leading decimal digits; the rest is ignored; out-of-range values saturate.
    static int32 Atoi(const TCHAR* S);
    static int64 Atoi64(const TCHAR* S);
    // Longest leading decimal floating-point number; 0 when the text does not start with one.
    static double Atod(const TCHAR* S);
    static float Atof(const TCHAR* S) { return static_cast<float>(Atod(S)); }
    static int32 Stricmp(const TCHAR* A, const TCHAR* B);
    static int32 Strcmp(const TCHAR* A, const TCHAR* B);
};

// The wide-text conversions of the engine's main platform C runtime, which its code calls directly.
double _wtof(const TCHAR* S);
int32 _wtoi(const TCHAR* S);
