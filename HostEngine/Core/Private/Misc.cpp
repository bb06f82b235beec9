/*
 * Gathers small core services that share no state with each other. It reports failed assertions
 * and defines the fixed vector, rotator and colour constants. It derives rotator axes and
 * generates, prints and parses GUIDs. It stores dates as 100-nanosecond ticks counted from
 * 0001-01-01 and converts them to and from calendar fields and text. It also provides CRC
 * checksums and `{N}` text substitution. An in-memory log sink and a message dialog that records
 * messages instead of showing them each keep state under their own mutex, and `Now` can be
 * redirected through a process-wide override.
 */
#include "CoreMinimal.h"
#include "Misc/MessageDialog.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

namespace HostEngine
{
// Prints the expression with its file and line, then flushes, because abort is not required to
// flush open streams and the report would otherwise be lost.
[[noreturn]] void AssertFailed(const char* Expr, const char* File, int Line)
{
    std::fprintf(stderr, "Assertion failed: %s at %s:%d\n", Expr, File, Line);
    std::fflush(stderr);
    std::abort();
}
// Same report with the caller's message appended, converted to UTF-8 for printing.
[[noreturn]] void AssertFailed(const char* Expr, const char* File, int Line, const FString& Message)
{
    std::fprintf(stderr, "Assertion failed: %s at %s:%d: %s\n", Expr, File, Line, Message.ToUtf8().c_str());
    std::fflush(stderr);
    std::abort();
}
} // namespace HostEngine

// These axis constants equal the rotator basis at zero rotation: forward is X, right is Y and up
// is Z.
const FVector FVector::ZeroVector(0, 0, 0);
const FVector FVector::OneVector(1, 1, 1);
const FVector FVector::ForwardVector(1, 0, 0);
const FVector FVector::RightVector(0, 1, 0);
const FVector FVector::UpVector(0, 0, 1);
const FVector2D FVector2D::ZeroVector(0, 0);
const FVector2D FVector2D::UnitVector(1, 1);
const FRotator FRotator::ZeroRotator(0, 0, 0);
const FIntPoint FIntPoint::ZeroValue(0, 0);
const FLinearColor FLinearColor::White(1, 1, 1, 1);
const FLinearColor FLinearColor::Black(0, 0, 0, 1);
const FLinearColor FLinearColor::Red(1, 0, 0, 1);
const FLinearColor FLinearColor::Green(0, 1, 0, 1);
const FLinearColor FLinearColor::Blue(0, 0, 1, 1);
const FLinearColor FLinearColor::Yellow(1, 1, 0, 1);
const FLinearColor FLinearColor::Gray(0.5f, 0.5f, 0.5f, 1);
const FLinearColor FLinearColor::Transparent(0, 0, 0, 0);
const FColor FColor::White(255, 255, 255);
const FColor FColor::Black(0, 0, 0);
const FColor FColor::Red(255, 0, 0);
const FColor FColor::Green(0, 255, 0);
const FColor FColor::Blue(0, 0, 255);
const FColor FColor::Yellow(255, 255, 0);
const FColor FColor::Cyan(0, 255, 255);
const FColor FColor::Orange(243, 156, 18);

// Scales each channel by 255, rounds and clamps to 0..255, so 2.0 becomes 255 and -1.0 becomes 0;
// the bool argument is not used.
FColor FLinearColor::ToFColor(bool) const
{
    auto Q = [](float V) { return static_cast<uint8>(FMath::Clamp(FMath::RoundToInt(V * 255.f), 0, 255)); };
    return FColor(Q(R), Q(G), Q(B), Q(A));
}

namespace
{
// A rotator's forward, right and up axes in world space, which RotateVector and UnrotateVector
// combine.
struct FRotBasis
{
    FVector F, R, U;
};
// Converts the degree angles to radians and builds each axis from their sines and cosines; for
// example, yaw 90 with zero pitch and roll gives forward (0,1,0), and all zeros gives X, Y and Z.
FRotBasis Basis(const FRotator& Rot)
{
    const double P = FMath::DegreesToRadians(Rot.Pitch), Y = FMath::DegreesToRadians(Rot.Yaw),
                 Ro = FMath::DegreesToRadians(Rot.Roll);
    const double SP = std::sin(P), CP = std::cos(P), SY = std::sin(Y), CY = std::cos(Y), SR = std::sin(Ro),
                 CR = std::cos(Ro);
    return {FVector(CP * CY, CP * SY, SP), FVector(SR * SP * CY - CR * SY, SR * SP * SY + CR * CY, -SR * CP),
            FVector(-(CR * SP * CY + SR * SY), CY * SR - CR * SP * SY, CR * CP)};
}
} // namespace
FVector FRotator::GetForwardVector() const
{
    return Basis(*this).F;
}
FVector FRotator::GetRightVector() const
{
    return Basis(*this).R;
}
FVector FRotator::GetUpVector() const
{
    return Basis(*this).U;
}
// Expresses V in the rotated frame by weighting the forward, right and up axes with V's X, Y and
// Z.
FVector FRotator::RotateVector(const FVector& V) const
{
    const FRotBasis B = Basis(*this);
    return B.F * V.X + B.R * V.Y + B.U * V.Z;
}
// Takes V's component along each axis with operator |; since the three axes are orthonormal, this
// undoes RotateVector.
FVector FRotator::UnrotateVector(const FVector& V) const
{
    const FRotBasis B = Basis(*this);
    return FVector(V | B.F, V | B.R, V | B.U);
}

// ---- GUID ----
FGuid FGuid::NewGuid()
{
    // Created once on the first call and seeded from random_device mixed with the clock; the lock
    // serialises use of the generator across threads.
    static std::mutex M;
    static std::mt19937_64 Rng(
        std::random_device{}() ^
        static_cast<uint64>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    std::lock_guard<std::mutex> L(M);
    FGuid G;
    // Draws two 64-bit numbers, splits each into high and low 32-bit words, and redraws until
    // IsValid accepts the result.
    do
    {
        const uint64 A = Rng(), B = Rng();
        G = FGuid(static_cast<uint32>(A >> 32), static_cast<uint32>(A), static_cast<uint32>(B >> 32),
                  static_cast<uint32>(B));
    } while (!G.IsValid());
    return G;
}
// Hex text of the four words; every format except DigitsLower uses upper case.
FString FGuid::ToString(EGuidFormats Format) const
{
    switch (Format)
    {
    case EGuidFormats::DigitsLower:
        return FString::Printf(TEXT("%08x%08x%08x%08x"), A, B, C, D);
    case EGuidFormats::DigitsWithHyphens:
        // Splits B and C into 16-bit halves to give 8-4-4-4-12 digit groups, where the last group
        // joins C's low half with all of D.
        return FString::Printf(TEXT("%08X-%04X-%04X-%04X-%04X%08X"), A, B >> 16, B & 0xFFFF, C >> 16,
                               C & 0xFFFF, D);
    case EGuidFormats::DigitsWithHyphensInBraces:
        return FString::Printf(TEXT("{%08X-%04X-%04X-%04X-%04X%08X}"), A, B >> 16, B & 0xFFFF, C >> 16,
                               C & 0xFFFF, D);
    default:
        return FString::Printf(TEXT("%08X%08X%08X%08X"), A, B, C, D);
    }
}
// Strips every '-', '{' and '}' wherever they appear and requires exactly 32 hex digits in either
// case, so each ToString format parses back; Out is written only on success.
bool FGuid::Parse(const FString& Text, FGuid& Out)
{
    FString Hex;
    for (TCHAR Ch : Text.GetStd())
        if (Ch != u'-' && Ch != u'{' && Ch != u'}')
            Hex += Ch;
    if (Hex.Len() != 32)
        return false;
    uint32 Parts[4];
    for (int32 I = 0; I < 4; ++I)
    {
        uint32 V = 0;
        for (int32 K = 0; K < 8; ++K)
        {
            const TCHAR Ch = Hex[I * 8 + K];
            uint32 Digit;
            if (Ch >= u'0' && Ch <= u'9')
                Digit = Ch - u'0';
            else if (Ch >= u'a' && Ch <= u'f')
                Digit = Ch - u'a' + 10;
            else if (Ch >= u'A' && Ch <= u'F')
                Digit = Ch - u'A' + 10;
            else
                return false;
            // Each 8 digits fill one word, most significant first.
            V = (V << 4) | Digit;
        }
        Parts[I] = V;
    }
    Out = FGuid(Parts[0], Parts[1], Parts[2], Parts[3]);
    return true;
}

// ---- Date and time ----
namespace
{
// One tick is 100 nanoseconds.
constexpr int64 TicksPerSecond = 10000000;
constexpr int64 TicksPerDay = TicksPerSecond * 86400;
// When set, only Now returns its result; UtcNow always reads the system clock.
FDateTime (*GNowOverride)() = nullptr;

// Counts from a year that starts in March, so a leap day falls at year end, in 400-year eras of
// 146097 days; for example, 0001-01-01 gives Y=0, Doy=306 and returns 0.
int64 DaysFromCivil(int64 Y, int64 M, int64 D)
{
    // Days since 0001-01-01 in the proleptic Gregorian calendar.
    Y -= M <= 2;
    const int64 Era = (Y >= 0 ? Y : Y - 399) / 400;
    const int64 Yoe = Y - Era * 400;
    const int64 Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const int64 Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
    return Era * 146097 + Doe - 306;
}
// Inverse of DaysFromCivil: it finds the era and the day within it, then the March-based year,
// month and day, and moves January and February into the next year.
void CivilFromDays(int64 Z, int32& Y, int32& M, int32& D)
{
    Z += 306;
    const int64 Era = (Z >= 0 ? Z : Z - 146096) / 146097;
    const int64 Doe = Z - Era * 146097;
    const int64 Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
    const int64 Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
    const int64 Mp = (5 * Doy + 2) / 153;
    D = static_cast<int32>(Doy - (153 * Mp + 2) / 5 + 1);
    M = static_cast<int32>(Mp < 10 ? Mp + 3 : Mp - 9);
    Y = static_cast<int32>(Yoe + Era * 400 + (M <= 2));
}
// Offsets Unix seconds by the day count of 1970-01-01; nanoseconds below 100 are truncated.
FDateTime FromUnix(int64 Seconds, int64 Nanos)
{
    const int64 UnixEpochDays = DaysFromCivil(1970, 1, 1);
    return FDateTime(UnixEpochDays * TicksPerDay + Seconds * TicksPerSecond + Nanos / 100);
}
} // namespace

// Performs no range checks; each millisecond is 10000 ticks.
FDateTime::FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second,
                     int32 Millisecond)
{
    Ticks = DaysFromCivil(Year, Month, Day) * TicksPerDay +
            (int64(Hour) * 3600 + int64(Minute) * 60 + Second) * TicksPerSecond + int64(Millisecond) * 10000;
}
void FDateTime::SetNowOverride(FDateTime (*Fn)())
{
    GNowOverride = Fn;
}
FDateTime FDateTime::UtcNow()
{
    const auto Now = std::chrono::system_clock::now().time_since_epoch();
    const int64 Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Now).count();
    // Splits the nanosecond count into whole seconds and the remainder.
    return FromUnix(Ns / 1000000000, Ns % 1000000000);
}
// Returns local wall time as ticks, with no zone stored in the value.
FDateTime FDateTime::Now()
{
    if (GNowOverride)
        return GNowOverride();
    const auto Now = std::chrono::system_clock::now().time_since_epoch();
    const int64 Ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Now).count();
    const std::time_t T = static_cast<std::time_t>(Ns / 1000000000);
    std::tm Local{};
    localtime_r(&T, &Local);
    // Adds the local offset from UTC so that the calendar getters read local time.
    return FromUnix(Ns / 1000000000 + Local.tm_gmtoff, Ns % 1000000000);
}
void FDateTime::GetDate(int32& Year, int32& Month, int32& Day) const
{
    // Whole days of ticks select the calendar date.
    CivilFromDays(Ticks / TicksPerDay, Year, Month, Day);
}
// The tick remainder within the day selects the hour; the minute, second and millisecond getters
// below work the same way with smaller units.
int32 FDateTime::GetHour() const
{
    return static_cast<int32>((Ticks % TicksPerDay) / (TicksPerSecond * 3600));
}
int32 FDateTime::GetMinute() const
{
    return static_cast<int32>((Ticks % (TicksPerSecond * 3600)) / (TicksPerSecond * 60));
}
int32 FDateTime::GetSecond() const
{
    return static_cast<int32>((Ticks % (TicksPerSecond * 60)) / TicksPerSecond);
}
int32 FDateTime::GetMillisecond() const
{
    return static_cast<int32>((Ticks % TicksPerSecond) / 10000);
}
FString FDateTime::ToString() const
{
    return ToString(TEXT("%Y.%m.%d-%H.%M.%S"));
}
// Replaces %Y, %m, %d, %H, %M, %S and %s with zero-padded fields and copies every other character.
FString FDateTime::ToString(const TCHAR* Format) const
{
    int32 Y, M, D;
    GetDate(Y, M, D);
    FString Out;
    for (const TCHAR* P = Format; *P; ++P)
    {
        // A '%' that ends the format is copied as is.
        if (*P != u'%' || !P[1])
        {
            Out += *P;
            continue;
        }
        ++P;
        switch (*P)
        {
        case u'Y':
            Out += FString::Printf(TEXT("%04d"), Y);
            break;
        case u'm':
            Out += FString::Printf(TEXT("%02d"), M);
            break;
        case u'd':
            Out += FString::Printf(TEXT("%02d"), D);
            break;
        case u'H':
            Out += FString::Printf(TEXT("%02d"), GetHour());
            break;
        case u'M':
            Out += FString::Printf(TEXT("%02d"), GetMinute());
            break;
        case u'S':
            Out += FString::Printf(TEXT("%02d"), GetSecond());
            break;
        case u's':
            Out += FString::Printf(TEXT("%03d"), GetMillisecond());
            break;
        // An unknown specifier outputs its character without the '%', so "%%" yields "%".
        default:
            Out += *P;
            break;
        }
    }
    return Out;
}
bool FDateTime::Parse(const FString& Text, FDateTime& Out)
{
    // Accepts the default text form "YYYY.MM.DD-HH.MM.SS" (optionally ":mmm") and "YYYY-MM-DD HH:MM:SS".
    int32 V[7] = {0, 0, 0, 0, 0, 0, 0};
    int32 N = 0;
    const std::u16string& S = Text.GetStd();
    size_t I = 0;
    // Reads up to seven digit runs, each followed by at most one separator; text after the seventh
    // field is not examined.
    while (I < S.size() && N < 7)
    {
        if (!FChar::IsDigit(S[I]))
            return false;
        int64 Acc = 0;
        int32 Digits = 0;
        // A run stops after nine digits; a tenth digit then fails the separator check below.
        while (I < S.size() && FChar::IsDigit(S[I]) && Digits < 9)
        {
            Acc = Acc * 10 + (S[I++] - u'0');
            ++Digits;
        }
        V[N++] = static_cast<int32>(Acc);
        if (I < S.size())
        {
            const TCHAR Sep = S[I];
            if (Sep != u'.' && Sep != u'-' && Sep != u':' && Sep != u' ' && Sep != u'T')
                return false;
            ++I;
        }
    }
    // Needs at least six fields; the day is checked only against 31, not against the month.
    if (N < 6 || V[1] < 1 || V[1] > 12 || V[2] < 1 || V[2] > 31 || V[3] > 23 || V[4] > 59 || V[5] > 59 ||
        V[0] < 1 || V[0] > 9999)
        return false;
    // The optional seventh field keeps its last three digits, so 1234 gives 234 milliseconds.
    Out = FDateTime(V[0], V[1], V[2], V[3], V[4], V[5], V[6] % 1000);
    return true;
}

// ---- CRC ----
namespace
{
// Builds one table entry for each byte value by putting the byte through eight shift steps, each
// with a conditional xor.
struct FCrcTable
{
    uint32 T[256];
    FCrcTable()
    {
        for (uint32 I = 0; I < 256; ++I)
        {
            uint32 C = I;
            for (int K = 0; K < 8; ++K)
                C = (C & 1) ? (0xEDB88320u ^ (C >> 1)) : (C >> 1);
            T[I] = C;
        }
    }
};
const FCrcTable GCrcTable;
} // namespace
// The CRC is inverted on entry and exit, so passing a previous result continues that checksum; a
// null Data pointer returns CRC unchanged.
uint32 FCrc::StrCrc32(const TCHAR* Data, uint32 CRC)
{
    CRC = ~CRC;
    for (; Data && *Data; ++Data)
    {
        uint32 Ch = static_cast<uint32>(*Data);
        // Each character is fed as four bytes, low byte first; bytes beyond the character's width
        // are zero.
        for (int K = 0; K < 4; ++K)
        {
            CRC = (CRC >> 8) ^ GCrcTable.T[(CRC ^ Ch) & 0xFF];
            Ch >>= 8;
        }
    }
    return ~CRC;
}
// A Length of zero or less returns CRC unchanged.
uint32 FCrc::MemCrc32(const void* Data, int32 Length, uint32 CRC)
{
    CRC = ~CRC;
    const auto* P = static_cast<const uint8*>(Data);
    for (int32 I = 0; I < Length; ++I)
        CRC = (CRC >> 8) ^ GCrcTable.T[(CRC ^ P[I]) & 0xFF];
    return ~CRC;
}

// ---- Text ----
FText FText::Format(const FText& Fmt, const TArray<FText>& Args)
{
    // Replaces "{N}" with Args[N] when N is in range; otherwise the '{' is copied and scanning
    // resumes after it, so "{7}" with two args stays literal, and "{{0}" keeps the first brace.
    const FString& S = Fmt.ToString();
    FString Out;
    for (int32 I = 0; I < S.Len(); ++I)
    {
        if (S[I] == u'{')
        {
            int32 J = I + 1;
            int32 Index = 0;
            bool bDigits = false;
            while (J < S.Len() && FChar::IsDigit(S[J]))
            {
                Index = Index * 10 + (S[J] - u'0');
                ++J;
                bDigits = true;
            }
            if (bDigits && J < S.Len() && S[J] == u'}' && Index < Args.Num())
            {
                Out += Args[Index].ToString();
                I = J;
                continue;
            }
        }
        Out += S[I];
    }
    FText T = FromString(Out);
    return T;
}

// ---- Logging ----
DEFINE_LOG_CATEGORY(LogTemp);
DEFINE_LOG_CATEGORY(LogCore);
DEFINE_LOG_CATEGORY(LogInit);

const TCHAR* ELogVerbosity::ToString(Type V)
{
    switch (V)
    {
    case Fatal:
        return TEXT("Fatal");
    case Error:
        return TEXT("Error");
    case Warning:
        return TEXT("Warning");
    case Display:
        return TEXT("Display");
    case Log:
        return TEXT("Log");
    case Verbose:
        return TEXT("Verbose");
    case VeryVerbose:
        return TEXT("VeryVerbose");
    default:
        return TEXT("NoLogging");
    }
}

// Echo is enabled only when KX_LOG_ECHO begins with '1'.
bool FLogSink::EchoFromEnvironment()
{
    const char* Value = std::getenv("KX_LOG_ECHO");
    return Value && Value[0] == '1';
}

FLogSink& FLogSink::Get()
{
    static FLogSink Sink;
    return Sink;
}
// The lock is held across the echo too, so lines printed by concurrent callers do not interleave.
void FLogSink::Write(const TCHAR* Category, ELogVerbosity::Type Verbosity, const FString& Message)
{
    std::lock_guard<std::mutex> L(Mutex);
    if (bEcho)
        std::fprintf(stderr, "%s: %s: %s\n", TCHAR_TO_UTF8(Category),
                     TCHAR_TO_UTF8(ELogVerbosity::ToString(Verbosity)), Message.ToUtf8().c_str());
    // When full, drops the oldest half and counts it, so line numbers from Num stay stable; with
    // Capacity 4 and four lines, the next Write leaves three lines and Dropped 2.
    if (Lines.Num() >= Capacity)
    {
        const int32 Drop = Capacity / 2;
        Lines.RemoveAt(0, Drop);
        Dropped += Drop;
    }
    Lines.Add(FLogLine{FString(Category), Verbosity, Message});
}
TArray<FLogLine> FLogSink::GetLines() const
{
    std::lock_guard<std::mutex> L(Mutex);
    return Lines;
}
// Total lines ever written, including dropped and cleared ones, for use as a mark in
// GetLinesSince.
int32 FLogSink::Num() const
{
    std::lock_guard<std::mutex> L(Mutex);
    return Dropped + Lines.Num();
}
// Converts the absolute mark to a stored index, skipping lines that are already dropped; for
// example, with Dropped 2, Mark 3 starts at index 1.
TArray<FLogLine> FLogSink::GetLinesSince(int32 Mark) const
{
    std::lock_guard<std::mutex> L(Mutex);
    TArray<FLogLine> Out;
    for (int32 I = std::max(Mark - Dropped, 0); I < Lines.Num(); ++I)
        Out.Add(Lines[I]);
    return Out;
}
// Counts the cleared lines as dropped so that earlier marks stay valid.
void FLogSink::Clear()
{
    std::lock_guard<std::mutex> L(Mutex);
    Dropped += Lines.Num();
    Lines.Empty();
}
// A minimum of 2 keeps each drop at least one line.
void FLogSink::SetCapacity(int32 InCapacity)
{
    std::lock_guard<std::mutex> L(Mutex);
    Capacity = std::max(InCapacity, 2);
}

// ---- Delegates ----
FPostEngineInitDelegate FCoreDelegates::OnPostEngineInit;
FSimpleMulticastDelegate FCoreDelegates::OnEnginePreExit;
FSimpleMulticastDelegate FCoreDelegates::OnEndFrame;

// ---- Message dialogs ----
DEFINE_LOG_CATEGORY_STATIC(LogMessageDialog, Log, All);
namespace
{
std::mutex GDialogMutex;
TArray<FString> GDialogMessages;
} // namespace
// Shows nothing: it records the text, logs it, and answers Yes to yes/no types and Ok to all
// others.
EAppReturnType::Type FMessageDialog::Open(EAppMsgType::Type MessageType, const FText& Message)
{
    {
        // Scoped so the dialog lock is released before the log sink takes its own.
        std::lock_guard<std::mutex> L(GDialogMutex);
        GDialogMessages.Add(Message.ToString());
    }
    KX_LOG(LogMessageDialog, Display, TEXT("Message dialog: %s"), *Message.ToString());
    switch (MessageType)
    {
    case EAppMsgType::YesNo:
    case EAppMsgType::YesNoCancel:
        return EAppReturnType::Yes;
    default:
        return EAppReturnType::Ok;
    }
}
// The title is ignored.
EAppReturnType::Type FMessageDialog::Open(EAppMsgType::Type MessageType, const FText& Message, const FText&)
{
    return Open(MessageType, Message);
}
TArray<FString> FMessageDialog::GetRecordedMessages()
{
    std::lock_guard<std::mutex> L(GDialogMutex);
    return GDialogMessages;
}
void FMessageDialog::ClearRecordedMessages()
{
    std::lock_guard<std::mutex> L(GDialogMutex);
    GDialogMessages.Empty();
}
