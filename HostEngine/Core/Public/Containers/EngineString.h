/*
 * A 16-bit engine string that wraps a std::u16string, together with printf-style formatting and
 * UTF-8 conversion helpers. Every FString operation works on the single Data member, and operator*
 * exposes that member's buffer. Printf turns each argument into an FStringFormatArg through
 * MakeFormatArg and hands the packed array to FormatString. FTCHARToUTF8 and FUTF8ToTCHAR each own
 * their converted text, and the conversion macros wrap them as temporaries.
 */
#pragma once
// Engine string: 16-bit text with the engine's operations. Comparisons with == ignore ASCII case (as the
// engine does); Equals is case-sensitive unless asked otherwise.
#include "Containers/Array.h"
#include "HAL/Platform.h"
#include <string>
#include <string_view>
#include <type_traits>

namespace ESearchCase
{
enum Type
{
    CaseSensitive,
    IgnoreCase
};
}
namespace ESearchDir
{
enum Type
{
    FromStart,
    FromEnd
};
}

struct FStringFormatArg
{
    enum EKind
    {
        Signed,
        Unsigned,
        Double,
        Text,
        Narrow,
        Pointer
    } Kind = Signed;
    int64 I = 0;
    uint64 U = 0;
    double D = 0.0;
    const TCHAR* S = nullptr;
    const char* N = nullptr;
    const void* P = nullptr;
};

class FString;
namespace HostEngine
{
FString FormatString(const TCHAR* Fmt, const FStringFormatArg* Args, int32 NumArgs);
template <typename A> FStringFormatArg MakeFormatArg(const A& Arg);
} // namespace HostEngine

class FString
{
public:
    using ElementType = TCHAR;

    FString() = default;
    // A null pointer gives an empty string instead of building a std::u16string from null.
    FString(const TCHAR* Str) : Data(Str ? Str : u"") {}
    // Copies exactly Count units from Str, embedded zeros included. A null Str ignores Count and
    // gives an empty string.
    FString(int32 Count, const TCHAR* Str) : Data(Str ? std::u16string(Str, static_cast<size_t>(Count)) : u"")
    {
    }
    FString(const ANSICHAR* Utf8);
    // This goes through the const char* constructor, which takes no length, so anything after an
    // embedded zero byte in Utf8 is not seen.
    FString(const std::string& Utf8) : FString(Utf8.c_str()) {}
    // Explicit, so a std::u16string or view never turns into an FString implicitly during overload
    // resolution.
    explicit FString(std::u16string Str) : Data(std::move(Str)) {}
    explicit FString(std::u16string_view Str) : Data(Str) {}

    // Points into this string's own buffer and is always zero-terminated. It stays valid only
    // until the string is changed or destroyed.
    const TCHAR* operator*() const { return Data.c_str(); }
    // Counts 16-bit units, not characters: a surrogate pair counts as 2.
    int32 Len() const { return static_cast<int32>(Data.size()); }
    bool IsEmpty() const { return Data.empty(); }
    void Empty() { Data.clear(); }
    void Reset() { Data.clear(); }
    void Reserve(int32 N) { Data.reserve(static_cast<size_t>(N)); }
    // No bounds check is made; test with IsValidIndex first.
    TCHAR& operator[](int32 I) { return Data[static_cast<size_t>(I)]; }
    const TCHAR& operator[](int32 I) const { return Data[static_cast<size_t>(I)]; }
    // For example, when Len() is 3, only 0, 1 and 2 are valid.
    bool IsValidIndex(int32 I) const { return I >= 0 && I < Len(); }
    const std::u16string& GetStd() const { return Data; }
    std::u16string& GetStd() { return Data; }

    FString& operator+=(const FString& O)
    {
        Data += O.Data;
        return *this;
    }
    FString& operator+=(const TCHAR* O)
    {
        // A null pointer appends nothing.
        Data += (O ? O : u"");
        return *this;
    }
    FString& operator+=(TCHAR C)
    {
        Data += C;
        return *this;
    }
    FString& AppendChar(TCHAR C)
    {
        Data += C;
        return *this;
    }
    FString& Append(const FString& O) { return *this += O; }
    FString& Append(const TCHAR* O, int32 Count)
    {
        // Copies exactly Count units from O, zeros included, so O must hold at least that many.
        Data.append(O, static_cast<size_t>(Count));
        return *this;
    }
    friend FString operator+(const FString& A, const FString& B) { return FString(A.Data + B.Data); }
    // A null C string on either side is taken as empty.
    friend FString operator+(const FString& A, const TCHAR* B) { return FString(A.Data + (B ? B : u"")); }
    friend FString operator+(const TCHAR* A, const FString& B) { return FString((A ? A : u"") + B.Data); }
    FString operator/(const FString& O) const;

    bool Equals(const FString& O, ESearchCase::Type Case = ESearchCase::CaseSensitive) const;
    // The same for a C string (null reads as empty), without making an engine string of it first.
    bool Equals(const TCHAR* O, ESearchCase::Type Case = ESearchCase::CaseSensitive) const;
    int32 Compare(const FString& O, ESearchCase::Type Case = ESearchCase::CaseSensitive) const;
    friend bool operator==(const FString& A, const FString& B)
    {
        return A.Equals(B, ESearchCase::IgnoreCase);
    }
    friend bool operator==(const FString& A, const TCHAR* B) { return A.Equals(B, ESearchCase::IgnoreCase); }
    friend bool operator!=(const FString& A, const FString& B) { return !(A == B); }
    friend bool operator!=(const FString& A, const TCHAR* B) { return !(A == B); }
    // Uses the same case-blind order as ==, so "abc" and "ABC" are neither less than each other,
    // which keeps sorting consistent with equality.
    friend bool operator<(const FString& A, const FString& B)
    {
        return A.Compare(B, ESearchCase::IgnoreCase) < 0;
    }

    // The search functions default to IgnoreCase, while Equals and Compare default to
    // CaseSensitive.
    int32 Find(const FString& Sub, ESearchCase::Type Case = ESearchCase::IgnoreCase,
               ESearchDir::Type Dir = ESearchDir::FromStart, int32 StartPosition = INDEX_NONE) const;
    bool Contains(const FString& Sub, ESearchCase::Type Case = ESearchCase::IgnoreCase,
                  ESearchDir::Type Dir = ESearchDir::FromStart) const
    {
        // Always searches from the default start position, because no StartPosition is passed on.
        return Find(Sub, Case, Dir) != INDEX_NONE;
    }
    bool FindChar(TCHAR C, int32& OutIndex) const;
    bool FindLastChar(TCHAR C, int32& OutIndex) const;
    bool StartsWith(const FString& Prefix, ESearchCase::Type Case = ESearchCase::IgnoreCase) const;
    bool EndsWith(const FString& Suffix, ESearchCase::Type Case = ESearchCase::IgnoreCase) const;
    bool Split(const FString& InS, FString* LeftS, FString* RightS,
               ESearchCase::Type Case = ESearchCase::IgnoreCase,
               ESearchDir::Type Dir = ESearchDir::FromStart) const;

    FString Left(int32 Count) const;
    FString Right(int32 Count) const;
    // The default Count is the largest int32, so Mid(Start) alone asks for everything after Start.
    FString Mid(int32 Start, int32 Count = 0x7fffffff) const;
    FString LeftChop(int32 Count) const;
    FString RightChop(int32 Count) const;
    FString ToUpper() const;
    FString ToLower() const;
    FString TrimStart() const;
    FString TrimEnd() const;
    FString TrimStartAndEnd() const;
    // Each Inline form builds a trimmed copy and assigns it back to this string.
    void TrimStartAndEndInline() { *this = TrimStartAndEnd(); }
    void TrimStartInline() { *this = TrimStart(); }
    void TrimEndInline() { *this = TrimEnd(); }
    FString TrimQuotes(bool* bQuotesRemoved = nullptr) const;
    FString Replace(const TCHAR* From, const TCHAR* To,
                    ESearchCase::Type Case = ESearchCase::IgnoreCase) const;
    int32 ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type Case = ESearchCase::IgnoreCase);
    // Reverses 16-bit units, so a surrogate pair comes out in swapped order.
    FString Reverse() const { return FString(std::u16string(Data.rbegin(), Data.rend())); }

    int32 ParseIntoArray(TArray<FString>& Out, const TCHAR* Delim, bool bCullEmpty = true) const;
    int32 ParseIntoArrayLines(TArray<FString>& Out, bool bCullEmpty = true) const;
    bool IsNumeric() const;

    static FString Join(const TArray<FString>& Items, const TCHAR* Separator);
    static FString FromInt(int32 Value);
    static FString SanitizeFloat(double Value, int32 MinFractionalDigits = 1);
    static FString Chr(TCHAR C) { return FString(std::u16string(1, C)); }

    // printf-style formatting with the engine's specifiers; %s takes engine text (const TCHAR* or FString).
    template <typename... Args> static FString Printf(const TCHAR* Fmt, const Args&... A)
    {
        // With no arguments, passes null and 0 rather than declaring an array, because C++ does
        // not allow a zero-length array.
        if constexpr (sizeof...(Args) == 0)
        {
            return HostEngine::FormatString(Fmt, nullptr, 0);
        }
        else
        {
            // Converts the arguments in order. The array lives in this frame until FormatString
            // returns, so Text pointers into FString arguments stay valid for the whole call.
            const FStringFormatArg Packed[] = {HostEngine::MakeFormatArg(A)...};
            return HostEngine::FormatString(Fmt, Packed, static_cast<int32>(sizeof...(Args)));
        }
    }

    std::string ToUtf8() const;
    static FString FromUtf8(const char* Bytes, size_t Length);

private:
    // The only state; every member reads or writes it.
    std::u16string Data;
};

// TMap and TSet pair this hash with ==, so strings that are equal ignoring ASCII case must hash
// alike.
uint32 GetTypeHash(const FString& S);

namespace HostEngine
{
template <typename A> FStringFormatArg MakeFormatArg(const A& Arg)
{
    FStringFormatArg Out;
    using T = std::decay_t<A>;
    // bool is tested before the integral branches because bool is itself integral; true becomes
    // Signed with I = 1.
    if constexpr (std::is_same_v<T, bool>)
    {
        Out.Kind = FStringFormatArg::Signed;
        Out.I = Arg ? 1 : 0;
    }
    else if constexpr (std::is_enum_v<T>)
    {
        Out.Kind = FStringFormatArg::Signed;
        // Enums are passed as their numeric value.
        Out.I = static_cast<int64>(Arg);
    }
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
    {
        Out.Kind = FStringFormatArg::Signed;
        Out.I = static_cast<int64>(Arg);
        // U mirrors I, so -1 gives U = 0xFFFFFFFFFFFFFFFF and whichever field is read holds the
        // same bits.
        Out.U = static_cast<uint64>(Out.I);
    }
    else if constexpr (std::is_integral_v<T>)
    {
        Out.Kind = FStringFormatArg::Unsigned;
        Out.U = static_cast<uint64>(Arg);
        // The same mirroring in reverse: U = 0xFFFFFFFFFFFFFFFF gives I = -1.
        Out.I = static_cast<int64>(Out.U);
    }
    else if constexpr (std::is_floating_point_v<T>)
    {
        Out.Kind = FStringFormatArg::Double;
        Out.D = static_cast<double>(Arg);
    }
    else if constexpr (std::is_same_v<T, FString>)
    {
        Out.Kind = FStringFormatArg::Text;
        // Points into the argument's buffer rather than copying it, so it is valid only while that
        // FString lives.
        Out.S = *Arg;
    }
    else if constexpr (std::is_same_v<T, const TCHAR*> || std::is_same_v<T, TCHAR*>)
    {
        Out.Kind = FStringFormatArg::Text;
        Out.S = Arg;
    }
    else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
    {
        Out.Kind = FStringFormatArg::Narrow;
        Out.N = Arg;
    }
    else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
    {
        Out.Kind = FStringFormatArg::Pointer;
        Out.P = static_cast<const void*>(Arg);
    }
    else
    {
        // sizeof(T) == 0 depends on T, so the assertion fires only when an unsupported type such
        // as std::string is actually passed.
        static_assert(sizeof(T) == 0, "unsupported Printf argument type");
    }
    return Out;
}
} // namespace HostEngine

// TCHAR <-> UTF-8 conversion helpers; the temporaries live to the end of the full expression.
class FTCHARToUTF8
{
public:
    explicit FTCHARToUTF8(const TCHAR* Str);
    const char* Get() const { return Bytes.c_str(); }
    int32 Length() const { return static_cast<int32>(Bytes.size()); }

private:
    std::string Bytes;
};
class FUTF8ToTCHAR
{
public:
    explicit FUTF8ToTCHAR(const char* Str);
    FUTF8ToTCHAR(const char* Str, int32 Len);
    const TCHAR* Get() const { return Text.c_str(); }
    int32 Length() const { return static_cast<int32>(Text.size()); }

private:
    std::u16string Text;
};
// Pass the result straight to a call: a pointer kept in a local variable outlives the converter
// object that owns the bytes.
#define TCHAR_TO_UTF8(Str) (FTCHARToUTF8((const TCHAR*)(Str)).Get())
#define UTF8_TO_TCHAR(Str) (FUTF8ToTCHAR((const char*)(Str)).Get())
// ANSI conversions are UTF-8 conversions here.
#define TCHAR_TO_ANSI(Str) TCHAR_TO_UTF8(Str)
#define ANSI_TO_TCHAR(Str) UTF8_TO_TCHAR(Str)
