/*
 * Holds engine text as UTF-16 code units in a std::u16string and converts to and from UTF-8 at the
 * edges: the narrow constructors, FromUtf8, ToUtf8 and the two converter types all go through the
 * two transcoders in the anonymous namespace, which put U+FFFD in place of malformed input rather
 * than failing. The search, compare and edit members work on code units, and case folding is done
 * one unit at a time through FChar. Several members are built on Find, Left and Mid. FormatString
 * handles printf-style formatting by rebuilding each conversion spec as narrow text, handing
 * numbers to snprintf and splicing text arguments in directly.
 */
#include "Containers/EngineString.h"
#include "Misc/CString.h"
#include <cstdio>
#include <cstring>

namespace
{
// An exact match is tried first. Under IgnoreCase, two units also match when FChar::ToUpper maps
// both to the same unit.
bool CharsEqual(TCHAR A, TCHAR B, ESearchCase::Type Case)
{
    return A == B || (Case == ESearchCase::IgnoreCase && FChar::ToUpper(A) == FChar::ToUpper(B));
}

// Decodes exactly Len bytes, so a zero byte does not stop it, and appends UTF-16. Each malformed
// or truncated sequence becomes one U+FFFD, and only its lead byte is consumed, so decoding picks
// up again at the very next byte.
void AppendUtf8AsUtf16(std::u16string& Out, const char* Bytes, size_t Len)
{
    // At most one code unit per byte.
    Out.reserve(Out.size() + Len);
    const auto* S = reinterpret_cast<const unsigned char*>(Bytes);
    size_t I = 0;
    while (I < Len)
    {
        const unsigned char C = S[I];
        if (C < 0x80)
        {
            Out += static_cast<char16_t>(C);
            ++I;
            continue;
        }
        // The lead byte's form gives the length: 110xxxxx starts two bytes, 1110xxxx three and
        // 11110xxx four, and its payload bits seed Cp. Any other byte here, such as a stray
        // continuation byte 10xxxxxx or one of F8 to FF, yields a lone U+FFFD.
        uint32 Cp = 0xFFFD;
        size_t Extra = 0;
        if ((C & 0xE0) == 0xC0)
        {
            Cp = C & 0x1F;
            Extra = 1;
        }
        else if ((C & 0xF0) == 0xE0)
        {
            Cp = C & 0x0F;
            Extra = 2;
        }
        else if ((C & 0xF8) == 0xF0)
        {
            Cp = C & 0x07;
            Extra = 3;
        }
        else
        {
            Out += static_cast<char16_t>(0xFFFD);
            ++I;
            continue;
        }
        bool bOk = true;
        // Each continuation byte adds six bits. For E2 82 AC, Cp starts at 0x2, then becomes 0x82,
        // then 0x20AC. The sequence fails when Len cuts it off or when a byte lacks the 10xxxxxx
        // form.
        for (size_t K = 1; K <= Extra; ++K)
        {
            if (I + K >= Len || (S[I + K] & 0xC0) != 0x80)
            {
                bOk = false;
                break;
            }
            Cp = (Cp << 6) | (S[I + K] & 0x3F);
        }
        // A UTF-8-encoded surrogate half would become a lone surrogate, which has no UTF-8 form of its own:
        // it would be written back as U+FFFD, and a text read, written and read again would change.
        if (!bOk || (Cp >= 0xD800 && Cp <= 0xDFFF))
        {
            Out += static_cast<char16_t>(0xFFFD);
            ++I;
            continue;
        }
        I += Extra + 1;
        // Code points above the BMP split into a surrogate pair. For U+1F600, subtracting 0x10000
        // gives 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 +
        // 0x200 = 0xDE00.
        if (Cp >= 0x10000 && Cp <= 0x10FFFF)
        {
            Cp -= 0x10000;
            Out += static_cast<char16_t>(0xD800 + (Cp >> 10));
            Out += static_cast<char16_t>(0xDC00 + (Cp & 0x3FF));
        }
        else if (Cp < 0x10000)
        {
            Out += static_cast<char16_t>(Cp);
        }
        else
        {
            // Values past U+10FFFF, reachable from a four-byte lead, still consume their whole
            // sequence but emit U+FFFD.
            Out += static_cast<char16_t>(0xFFFD);
        }
    }
}

// Encodes Len UTF-16 code units as UTF-8 and appends them. A valid high-then-low pair becomes one
// four-byte sequence, and any other surrogate is written as U+FFFD (bytes EF BF BD).
void AppendUtf16AsUtf8(std::string& Out, const char16_t* S, size_t Len)
{
    // At least one byte per code unit.
    Out.reserve(Out.size() + Len);
    for (size_t I = 0; I < Len; ++I)
    {
        uint32 Cp = S[I];
        if (Cp < 0x80)
        {
            // A run of ASCII, tested four code units at a time where it can be, and copied in one go.
            size_t End = I + 1;
            // Four code units fill the 64-bit word, and the mask holds 0xFF80 in each 16-bit lane,
            // so the word is nonzero exactly when some unit is 0x80 or above, whatever the byte
            // order. The scalar loop below then finishes the tail, or the block where the run
            // ends.
            for (uint64 Four; End + 4 <= Len; End += 4)
            {
                std::memcpy(&Four, S + End, sizeof(Four));
                if (Four & 0xFF80FF80FF80FF80ull)
                    break;
            }
            while (End < Len && S[End] < 0x80)
                ++End;
            const size_t At = Out.size();
            Out.resize(At + (End - I));
            char* To = Out.data() + At;
            for (size_t K = I; K < End; ++K)
                *To++ = static_cast<char>(S[K]);
            I = End - 1;
            continue;
        }
        // As an example, the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and
        // the low unit is skipped.
        if (Cp >= 0xD800 && Cp <= 0xDBFF && I + 1 < Len && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF)
        {
            Cp = 0x10000 + ((Cp - 0xD800) << 10) + (S[I + 1] - 0xDC00);
            ++I;
        }
        else if (Cp >= 0xD800 && Cp <= 0xDFFF)
        {
            Cp = 0xFFFD;
        }
        // Cp is at least 0x80 here. Two bytes cover values up to 0x7FF, three up to 0xFFFF, and
        // four the rest up to 0x10FFFF.
        if (Cp < 0x800)
        {
            Out += static_cast<char>(0xC0 | (Cp >> 6));
            Out += static_cast<char>(0x80 | (Cp & 0x3F));
        }
        else if (Cp < 0x10000)
        {
            Out += static_cast<char>(0xE0 | (Cp >> 12));
            Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (Cp & 0x3F));
        }
        else
        {
            Out += static_cast<char>(0xF0 | (Cp >> 18));
            Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
            Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (Cp & 0x3F));
        }
    }
}
} // namespace

// A null pointer leaves the text empty. Otherwise the bytes up to the first zero are decoded as
// UTF-8.
FString::FString(const ANSICHAR* Utf8)
{
    if (Utf8)
        AppendUtf8AsUtf16(Data, Utf8, std::strlen(Utf8));
}

// All Length bytes are decoded, so an embedded zero byte becomes a U+0000 unit.
FString FString::FromUtf8(const char* Bytes, size_t Length)
{
    FString Out;
    AppendUtf8AsUtf16(Out.Data, Bytes, Length);
    return Out;
}

std::string FString::ToUtf8() const
{
    std::string Out;
    AppendUtf16AsUtf8(Out, Data.data(), Data.size());
    return Out;
}

FTCHARToUTF8::FTCHARToUTF8(const TCHAR* Str)
{
    if (Str)
        AppendUtf16AsUtf8(Bytes, Str, std::char_traits<char16_t>::length(Str));
}
FUTF8ToTCHAR::FUTF8ToTCHAR(const char* Str)
{
    if (Str)
        AppendUtf8AsUtf16(Text, Str, std::strlen(Str));
}
// A zero or negative Len gives empty text.
FUTF8ToTCHAR::FUTF8ToTCHAR(const char* Str, int32 Len)
{
    if (Str && Len > 0)
        AppendUtf8AsUtf16(Text, Str, static_cast<size_t>(Len));
}

// Joins two path pieces with one '/' when neither side has it: "a" / "b" and "a/" / "b" both give
// "a/b". An empty left side returns O unchanged, and a slash on both sides is kept twice.
FString FString::operator/(const FString& O) const
{
    if (IsEmpty())
        return O;
    FString Out = *this;
    if (!Out.EndsWith(TEXT("/")) && !O.StartsWith(TEXT("/")))
        Out += TEXT("/");
    Out += O;
    return Out;
}

// Lengths are compared first, so texts of different lengths never match even when case is ignored.
// IgnoreCase then falls back to CharsEqual for each unit.
bool FString::Equals(const FString& O, ESearchCase::Type Case) const
{
    if (Data.size() != O.Data.size())
        return false;
    // Most texts compared are the same code units: one block compare settles those.
    if (Data.empty() || std::memcmp(Data.data(), O.Data.data(), Data.size() * sizeof(TCHAR)) == 0)
        return true;
    if (Case == ESearchCase::CaseSensitive)
        return false;
    for (size_t I = 0; I < Data.size(); ++I)
        if (!CharsEqual(Data[I], O.Data[I], Case))
            return false;
    return true;
}

// A null O equals only empty text. The loop stops at O's terminator so O is not read past its end,
// and O must end exactly where Data does: "abc" against "ab" fails inside the loop, and "ab"
// against "abc" fails at the final check.
bool FString::Equals(const TCHAR* O, ESearchCase::Type Case) const
{
    if (!O)
        return Data.empty();
    size_t I = 0;
    for (; I < Data.size(); ++I)
        if (!O[I] || !CharsEqual(Data[I], O[I], Case))
            return false;
    return !O[I];
}

// Orders by code unit value after optional upper-casing, not by locale. When one text is a prefix
// of the other, the shorter sorts first, so "ab" against "abc" gives -1.
int32 FString::Compare(const FString& O, ESearchCase::Type Case) const
{
    const size_t N = std::min(Data.size(), O.Data.size());
    for (size_t I = 0; I < N; ++I)
    {
        TCHAR A = Data[I], B = O.Data[I];
        if (Case == ESearchCase::IgnoreCase)
        {
            A = FChar::ToUpper(A);
            B = FChar::ToUpper(B);
        }
        if (A != B)
            return A < B ? -1 : 1;
    }
    if (Data.size() == O.Data.size())
        return 0;
    return Data.size() < O.Data.size() ? -1 : 1;
}

// Tries Sub at each candidate position in turn. An empty Sub matches at 0 when searching from the
// start and at N when searching from the end.
int32 FString::Find(const FString& Sub, ESearchCase::Type Case, ESearchDir::Type Dir,
                    int32 StartPosition) const
{
    const int32 N = Len(), M = Sub.Len();
    if (M == 0)
        return Dir == ESearchDir::FromStart ? 0 : N;
    if (M > N)
        return INDEX_NONE;
    auto MatchAt = [&](int32 P)
    {
        for (int32 K = 0; K < M; ++K)
            if (!CharsEqual(Data[static_cast<size_t>(P + K)], Sub.Data[static_cast<size_t>(K)], Case))
                return false;
        return true;
    };
    if (Dir == ESearchDir::FromStart)
    {
        // A negative StartPosition counts as 0.
        for (int32 P = StartPosition == INDEX_NONE ? 0 : std::max(StartPosition, 0); P + M <= N; ++P)
            if (MatchAt(P))
                return P;
    }
    else
    {
        // From the end, a match must lie wholly before StartPosition. With N = 10, M = 3 and
        // StartPosition 5, positions 2 down to 0 are tried. Without a StartPosition the search
        // begins at N - M = 7.
        int32 Start = StartPosition == INDEX_NONE ? N - M : std::min(StartPosition - M, N - M);
        for (int32 P = Start; P >= 0; --P)
            if (MatchAt(P))
                return P;
    }
    return INDEX_NONE;
}

// Both report INDEX_NONE and return false when C is absent.
bool FString::FindChar(TCHAR C, int32& OutIndex) const
{
    const auto P = Data.find(C);
    OutIndex = P == std::u16string::npos ? INDEX_NONE : static_cast<int32>(P);
    return OutIndex != INDEX_NONE;
}
bool FString::FindLastChar(TCHAR C, int32& OutIndex) const
{
    const auto P = Data.rfind(C);
    OutIndex = P == std::u16string::npos ? INDEX_NONE : static_cast<int32>(P);
    return OutIndex != INDEX_NONE;
}

bool FString::StartsWith(const FString& Prefix, ESearchCase::Type Case) const
{
    if (Prefix.Len() > Len())
        return false;
    for (int32 I = 0; I < Prefix.Len(); ++I)
        if (!CharsEqual(Data[static_cast<size_t>(I)], Prefix.Data[static_cast<size_t>(I)], Case))
            return false;
    return true;
}
bool FString::EndsWith(const FString& Suffix, ESearchCase::Type Case) const
{
    if (Suffix.Len() > Len())
        return false;
    const int32 Off = Len() - Suffix.Len();
    for (int32 I = 0; I < Suffix.Len(); ++I)
        if (!CharsEqual(Data[static_cast<size_t>(Off + I)], Suffix.Data[static_cast<size_t>(I)], Case))
            return false;
    return true;
}

// Find returns 0 or N for an empty separator, so that case is rejected after the call. On a hit,
// LeftS gets the text before the separator and RightS the text after it. Null out-pointers are
// skipped, and nothing is written on failure.
bool FString::Split(const FString& InS, FString* LeftS, FString* RightS, ESearchCase::Type Case,
                    ESearchDir::Type Dir) const
{
    const int32 P = Find(InS, Case, Dir);
    if (P == INDEX_NONE || InS.IsEmpty())
        return false;
    if (LeftS)
        *LeftS = Left(P);
    if (RightS)
        *RightS = Mid(P + InS.Len());
    return true;
}

// Counts are clamped to [0, Len()], so out-of-range values give empty or whole text instead of
// failing.
FString FString::Left(int32 Count) const
{
    return FString(Data.substr(0, static_cast<size_t>(std::clamp(Count, 0, Len()))));
}
FString FString::Right(int32 Count) const
{
    const int32 C = std::clamp(Count, 0, Len());
    return FString(Data.substr(static_cast<size_t>(Len() - C)));
}
FString FString::Mid(int32 Start, int32 Count) const
{
    Start = std::clamp(Start, 0, Len());
    // The sum is taken in 64 bits so a Count near the int32 maximum cannot overflow. For example,
    // with Len 5, Mid(3, 10) clamps End to 5 and returns two units.
    const int64 End = std::min<int64>(static_cast<int64>(Start) + std::max(Count, 0), Len());
    return FString(Data.substr(static_cast<size_t>(Start), static_cast<size_t>(End - Start)));
}
FString FString::LeftChop(int32 Count) const
{
    // LeftChop(2) of "abcde" gives "abc", and a Count beyond the length gives empty text.
    return Left(Len() - std::clamp(Count, 0, Len()));
}
FString FString::RightChop(int32 Count) const
{
    // Drops the first Count units, relying on Mid's clamping of Start.
    return Mid(Count);
}
// Mapping goes one code unit at a time, so the two halves of a surrogate pair are passed to FChar
// separately.
FString FString::ToUpper() const
{
    FString Out = *this;
    for (auto& C : Out.Data)
        C = FChar::ToUpper(C);
    return Out;
}
FString FString::ToLower() const
{
    FString Out = *this;
    for (auto& C : Out.Data)
        C = FChar::ToLower(C);
    return Out;
}
FString FString::TrimStart() const
{
    size_t I = 0;
    while (I < Data.size() && FChar::IsWhitespace(Data[I]))
        ++I;
    return FString(Data.substr(I));
}
FString FString::TrimEnd() const
{
    size_t N = Data.size();
    while (N > 0 && FChar::IsWhitespace(Data[N - 1]))
        --N;
    return FString(Data.substr(0, N));
}
FString FString::TrimStartAndEnd() const
{
    size_t I = 0, N = Data.size();
    while (I < N && FChar::IsWhitespace(Data[I]))
        ++I;
    // The second loop stops at I, so all-whitespace text becomes empty without the two ends
    // crossing.
    while (N > I && FChar::IsWhitespace(Data[N - 1]))
        --N;
    return FString(std::u16string_view(Data).substr(I, N - I));
}
FString FString::TrimQuotes(bool* bQuotesRemoved) const
{
    // Both ends must be '"' and the length at least 2, so a lone '"' is left as it is. Only one
    // pair is removed.
    if (Len() >= 2 && Data.front() == u'"' && Data.back() == u'"')
    {
        if (bQuotesRemoved)
            *bQuotesRemoved = true;
        return Mid(1, Len() - 2);
    }
    if (bQuotesRemoved)
        *bQuotesRemoved = false;
    return *this;
}

FString FString::Replace(const TCHAR* From, const TCHAR* To, ESearchCase::Type Case) const
{
    FString Out = *this;
    Out.ReplaceInline(From, To, Case);
    return Out;
}
int32 FString::ReplaceInline(const TCHAR* From, const TCHAR* To, ESearchCase::Type Case)
{
    const FString F(From), T(To);
    // An empty From or empty text changes nothing and reports 0 replacements.
    if (F.IsEmpty() || IsEmpty())
        return 0;
    std::u16string Out;
    int32 Count = 0;
    int32 Pos = 0;
    // Each search resumes after the last match, so matches never overlap and replacement text is
    // never searched again. Replacing "aa" with "b" in "aaa" gives "ba" and a count of 1.
    while (true)
    {
        const int32 Hit = Find(F, Case, ESearchDir::FromStart, Pos);
        if (Hit == INDEX_NONE)
            break;
        Out.append(Data, static_cast<size_t>(Pos), static_cast<size_t>(Hit - Pos));
        Out += T.Data;
        Pos = Hit + F.Len();
        ++Count;
    }
    // The tail after the last match is copied before the rebuilt text is moved into Data.
    Out.append(Data, static_cast<size_t>(Pos), std::u16string::npos);
    Data = std::move(Out);
    return Count;
}

// Out is cleared first. With an empty Delim the whole text is the only piece, and it is left out
// only when it is empty and bCullEmpty is set.
int32 FString::ParseIntoArray(TArray<FString>& Out, const TCHAR* Delim, bool bCullEmpty) const
{
    Out.Reset();
    const FString D(Delim);
    if (D.IsEmpty())
    {
        if (!IsEmpty() || !bCullEmpty)
            Out.Add(*this);
        return Out.Num();
    }
    int32 Pos = 0;
    // Pos may equal Len(), so a trailing delimiter still yields a final empty piece. Splitting
    // "a,,b," on "," gives "a", "", "b" and "" (four pieces), or just "a" and "b" when empties are
    // culled.
    while (Pos <= Len())
    {
        const int32 Hit = Find(D, ESearchCase::CaseSensitive, ESearchDir::FromStart, Pos);
        const int32 End = Hit == INDEX_NONE ? Len() : Hit;
        FString Piece = Mid(Pos, End - Pos);
        if (!bCullEmpty || !Piece.IsEmpty())
            Out.Add(std::move(Piece));
        if (Hit == INDEX_NONE)
            break;
        Pos = Hit + D.Len();
    }
    return Out.Num();
}

int32 FString::ParseIntoArrayLines(TArray<FString>& Out, bool bCullEmpty) const
{
    Out.Reset();
    const std::u16string_view Text(Data);
    size_t Start = 0;
    while (Start < Text.size())
    {
        // Each '\r' or '\n' ends a line. The last line needs no break, and a break at the very end
        // adds no empty final line, so "a\n" gives one line.
        const size_t End = Text.find_first_of(u"\r\n", Start);
        if (End == std::u16string_view::npos)
        {
            Out.Add(FString(Text.substr(Start)));
            break;
        }
        if (!bCullEmpty || End > Start)
            Out.Add(FString(Text.substr(Start, End - Start)));
        Start = End + 1;
        // "\r\n" is one line break.
        if (Text[End] == u'\r' && Start < Text.size() && Text[Start] == u'\n')
            ++Start;
    }
    return Out.Num();
}

// Accepts an optional sign, digits and at most one '.', and needs at least one digit. "-.5" and
// "3." pass, while ".", "+", "1e5" and " 1" fail.
bool FString::IsNumeric() const
{
    if (IsEmpty())
        return false;
    size_t I = (Data[0] == u'-' || Data[0] == u'+') ? 1 : 0;
    bool bDot = false, bDigit = false;
    for (; I < Data.size(); ++I)
    {
        if (Data[I] == u'.')
        {
            if (bDot)
                return false;
            bDot = true;
        }
        else if (FChar::IsDigit(Data[I]))
        {
            bDigit = true;
        }
        else
        {
            return false;
        }
    }
    return bDigit;
}

// The separator goes only between items, so an empty array gives empty text and a single item
// gives that item alone.
FString FString::Join(const TArray<FString>& Items, const TCHAR* Separator)
{
    FString Out;
    for (int32 I = 0; I < Items.Num(); ++I)
    {
        if (I > 0)
            Out += Separator;
        Out += Items[I];
    }
    return Out;
}
FString FString::FromInt(int32 Value)
{
    return Printf(TEXT("%d"), Value);
}
// %f prints six fractional digits. Trailing zeros are dropped down to MinFractionalDigits, and the
// dot goes too when no digits are required: 2.5 gives "2.5", 3.0 gives "3", and 3.0 with
// MinFractionalDigits 1 gives "3.0".
FString FString::SanitizeFloat(double Value, int32 MinFractionalDigits)
{
    FString S = Printf(TEXT("%f"), Value);
    int32 Dot = INDEX_NONE;
    if (S.FindChar(u'.', Dot))
    {
        int32 End = S.Len();
        while (End > Dot + 1 + MinFractionalDigits && S[End - 1] == u'0')
            --End;
        if (End == Dot + 1 && MinFractionalDigits == 0)
            --End;
        S = S.Left(End);
    }
    return S;
}

// Folding with FChar::ToUpper matches CharsEqual, so texts that are equal under IgnoreCase hash
// the same.
uint32 GetTypeHash(const FString& S)
{
    // FNV-1a over upper-cased characters, so that keys differing only in ASCII case collide.
    uint32 H = 2166136261u;
    for (TCHAR C : S.GetStd())
    {
        H ^= static_cast<uint32>(FChar::ToUpper(C));
        H *= 16777619u;
    }
    return H;
}

namespace
{
// snprintf's output: plain ASCII for numbers, decoded as UTF-8 otherwise (a locale's decimal point).
void AppendFormatted(std::u16string& Out, const char* Buf)
{
    // Pure ASCII output is widened byte by byte. A single byte at or above 0x80 sends the whole
    // buffer through the UTF-8 decoder instead.
    const size_t Len = std::strlen(Buf);
    for (size_t I = 0; I < Len; ++I)
        if (static_cast<unsigned char>(Buf[I]) >= 0x80)
        {
            AppendUtf8AsUtf16(Out, Buf, Len);
            return;
        }
    Out.append(Buf, Buf + Len);
}
} // namespace

namespace HostEngine
{
// A null Fmt gives empty text. NextArg hands out arguments in order and returns null once all
// NumArgs are used.
FString FormatString(const TCHAR* Fmt, const FStringFormatArg* Args, int32 NumArgs)
{
    std::u16string Out;
    if (!Fmt)
        return FString();
    int32 ArgIndex = 0;
    auto NextArg = [&]() -> const FStringFormatArg*
    { return ArgIndex < NumArgs ? &Args[ArgIndex++] : nullptr; };
    for (const TCHAR* P = Fmt; *P; ++P)
    {
        if (*P != u'%')
        {
            Out += *P;
            continue;
        }
        ++P;
        // "%%" writes one '%'. A '%' at the very end of the format meets the terminator here,
        // passes the spec parsers without reading anything, and stops at the Conv check below, so
        // "abc%" gives "abc".
        if (*P == u'%')
        {
            Out += u'%';
            continue;
        }
        // Flags, width, precision, length.
        std::string Spec = "%";
        while (*P == u'-' || *P == u'+' || *P == u' ' || *P == u'#' || *P == u'0')
            Spec += static_cast<char>(*P++);
        // '*' takes the width from the next argument's integer field, or 0 when none is left, and
        // writes it into Spec as digits.
        if (*P == u'*')
        {
            const FStringFormatArg* W = NextArg();
            Spec += std::to_string(W ? W->I : 0);
            ++P;
        }
        while (*P >= u'0' && *P <= u'9')
            Spec += static_cast<char>(*P++);
        if (*P == u'.')
        {
            Spec += static_cast<char>(*P++);
            if (*P == u'*')
            {
                const FStringFormatArg* W = NextArg();
                Spec += std::to_string(W ? W->I : 0);
                ++P;
            }
            while (*P >= u'0' && *P <= u'9')
                Spec += static_cast<char>(*P++);
        }
        // Length modifiers, including the two-letter form "I64", are skipped, because each
        // conversion below adds its own, such as "ll" for integers.
        while (*P == u'l' || *P == u'h' || *P == u'z' || *P == u'j' || *P == u'L' || *P == u'I' ||
               (*P == u'6' && P[-1] == u'I') || (*P == u'4' && P[-1] == u'6'))
            ++P;
        const TCHAR Conv = *P;
        if (!Conv)
            break;
        // Every conversion, an unknown one included, consumes one argument. Missing arguments
        // format as a default-constructed FStringFormatArg.
        const FStringFormatArg* A = NextArg();
        FStringFormatArg Zero;
        if (!A)
            A = &Zero;
        // snprintf cuts off anything longer than 511 characters so it fits Buf.
        char Buf[512];
        Buf[0] = 0;
        switch (Conv)
        {
        case u'd':
        case u'i':
        {
            // A Double passed to %d is truncated toward zero, so 2.9 prints as 2.
            const long long V = A->Kind == FStringFormatArg::Double ? static_cast<long long>(A->D) : A->I;
            std::snprintf(Buf, sizeof(Buf), (Spec + "lld").c_str(), V);
            AppendFormatted(Out, Buf);
            break;
        }
        case u'u':
        case u'x':
        case u'X':
        case u'o':
        {
            // A Signed value is reinterpreted as unsigned 64-bit, so -1 with %x prints
            // ffffffffffffffff.
            unsigned long long V =
                A->Kind == FStringFormatArg::Unsigned ? A->U : static_cast<unsigned long long>(A->I);
            if (A->Kind == FStringFormatArg::Double)
                V = static_cast<unsigned long long>(A->D);
            std::snprintf(Buf, sizeof(Buf), (Spec + "ll" + static_cast<char>(Conv)).c_str(), V);
            AppendFormatted(Out, Buf);
            break;
        }
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        {
            // Integer arguments are converted to double, so %f of Signed 3 prints 3.000000.
            double V = A->D;
            if (A->Kind == FStringFormatArg::Signed)
                V = static_cast<double>(A->I);
            else if (A->Kind == FStringFormatArg::Unsigned)
                V = static_cast<double>(A->U);
            std::snprintf(Buf, sizeof(Buf), (Spec + static_cast<char>(Conv)).c_str(), V);
            AppendFormatted(Out, Buf);
            break;
        }
        case u'c':
        {
            // Writes the integer's low 16 bits as one code unit, and Spec's width and flags are
            // not applied.
            Out += static_cast<char16_t>(A->I);
            break;
        }
        case u'p':
        {
            // Always prints sixteen hex digits after "0x", and the flags and width in Spec are
            // ignored.
            std::snprintf(Buf, sizeof(Buf), "0x%016llx",
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(A->P)));
            AppendFormatted(Out, Buf);
            break;
        }
        case u's':
        case u'S':
        {
            // Text arguments are spliced in directly, and a Narrow one is first decoded as UTF-8
            // through FString. A null pointer or any other Kind prints as empty text.
            std::u16string Narrow;
            std::u16string_view Text;
            if (A->Kind == FStringFormatArg::Text && A->S)
                Text = A->S;
            else if (A->Kind == FStringFormatArg::Narrow && A->N)
            {
                Narrow = FString(A->N).GetStd();
                Text = Narrow;
            }
            // Width and left-justification apply to engine text as well.
            int Width = 0;
            // Width is built from the digits found in Spec. "%-6s" with "ab" gives "ab" followed
            // by four spaces, while "%6s" puts the spaces before it.
            bool bLeft = Spec.find('-') != std::string::npos;
            for (char C : Spec)
                if (C >= '0' && C <= '9')
                    Width = Width * 10 + (C - '0');
            if (static_cast<int>(Text.size()) < Width && !bLeft)
                Out.append(static_cast<size_t>(Width) - Text.size(), u' ');
            Out += Text;
            if (static_cast<int>(Text.size()) < Width && bLeft)
                Out.append(static_cast<size_t>(Width) - Text.size(), u' ');
            break;
        }
        default:
            // An unrecognized conversion is echoed as '%' and its character, without the flags or
            // width.
            Out += u'%';
            Out += Conv;
            break;
        }
    }
    return FString(std::move(Out));
}
} // namespace HostEngine
