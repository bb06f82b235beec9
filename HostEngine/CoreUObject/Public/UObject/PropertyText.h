/*
 * Converts reflected values to and from text, and reads and writes an object's config properties
 * with that text. ExportText and ImportText pick a branch at compile time from the value's type:
 * numbers, strings and the fixed math types directly, reflected structs field by field through
 * their static VisitProperties, and arrays and maps through ExportContainer and ImportContainer.
 * One FTextReader cursor is passed down through nested calls, and each structured import parses
 * into a copy that is assigned only on success. SaveConfigOf and LoadConfigOf walk an object's
 * properties and, for each text-capable CPF_Config field, go through TConfigProperty, which splits
 * a value into config lines or rebuilds it from them.
 */
#pragma once
// Text form of reflected values, as written to configuration files:
// numbers as text, bools True/False, strings quoted with backslash escapes, structs "(Field=Value,...)",
// arrays "(A,B)", maps "((Key,Value),...)". Reading is lenient about spaces and unknown struct fields, and
// reports a malformed value by returning false without touching anything outside that value.
#include "CoreMinimal.h"
#include <cmath>
#include <limits>
#include <type_traits>

namespace HostEngine
{
// Only the declaration of the call is checked, not its body, so any type with a generic
// VisitProperties(SelfT&, VisitorT&&) counts, UObject's empty one included.
template <typename T, typename = void> struct THasVisitProperties : std::false_type
{
};
template <typename T>
struct THasVisitProperties<T, std::void_t<decltype(T::VisitProperties(
                                  std::declval<T&>(), std::declval<int (&)(const TCHAR*, int&, uint64)>()))>>
    : std::true_type
{
};

// Recognises TArray and TMap and exposes their element types for the recursive checks below.
template <typename T> struct TIsArrayType : std::false_type
{
};
template <typename E> struct TIsArrayType<TArray<E>> : std::true_type
{
    using Element = E;
};
template <typename T> struct TIsMapType : std::false_type
{
};
template <typename K, typename V> struct TIsMapType<TMap<K, V>> : std::true_type
{
    using Key = K;
    using Value = V;
};
// Whether values of T have a text form (object references and other pointers have none: reflected
// properties of such types are left out of config files and struct texts).
template <typename T> constexpr bool IsTextSerializable()
{
    // Arithmetic covers bool too; containers qualify only when their elements do, so TMap<FString,
    // int32> qualifies while TArray<UObject*> does not, pointers falling to the final false.
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
        return true;
    else if constexpr (std::is_same_v<T, FString> || std::is_same_v<T, FName> ||
                       std::is_same_v<T, FDateTime> || std::is_same_v<T, FVector> ||
                       std::is_same_v<T, FVector2D> || std::is_same_v<T, FRotator> ||
                       std::is_same_v<T, FLinearColor> || std::is_same_v<T, FIntPoint>)
        return true;
    else if constexpr (TIsArrayType<T>::value)
        return IsTextSerializable<typename TIsArrayType<T>::Element>();
    else if constexpr (TIsMapType<T>::value)
        return IsTextSerializable<typename TIsMapType<T>::Key>() &&
               IsTextSerializable<typename TIsMapType<T>::Value>();
    else if constexpr (std::is_class_v<T>)
        return THasVisitProperties<T>::value;
    else
        return false;
}

FString QuoteText(const FString& S);

// Settings files hold finite numbers only: infinities and values beyond the type's range become its
// largest value of that sign, and NaN becomes Fallback.
template <typename T> T FiniteOr(double V, T Fallback)
{
    // Tested first because every comparison with NaN is false, so NaN would slip through the clamp
    // below unchanged.
    if (std::isnan(V))
        return Fallback;
    // For float, Max is about 3.4e38: 1e39 and +inf give Max, -inf gives -Max; for signed integers
    // the low end is -max, not the type's minimum.
    const double Max = static_cast<double>(std::numeric_limits<T>::max());
    return static_cast<T>(V > Max ? Max : V < -Max ? -Max : V);
}
// Used on export only, so a NaN field is written as 0 and an infinite float as
// 3.4028234663852886e+38.
template <typename T> double FiniteForText(T V)
{
    return static_cast<double>(FiniteOr<T>(static_cast<double>(V), T(0)));
}
// Cursor helpers over a text being read.
struct FTextReader
{
    // Points into a null-terminated text; every scan stops at the terminator, and SkipSpace skips
    // only spaces and tabs, not line breaks.
    const TCHAR* P;
    void SkipSpace()
    {
        while (*P == u' ' || *P == u'\t')
            ++P;
    }
    // On a mismatch the cursor stays past the skipped spaces but before the unmatched character,
    // so callers can try another character.
    bool Consume(TCHAR C)
    {
        SkipSpace();
        if (*P != C)
            return false;
        ++P;
        return true;
    }
    bool ReadQuoted(FString& Out);
    // A bare token up to ',' or ')' (trimmed).
    FString ReadToken();
    // The text of one balanced value (quoted string, parenthesised group or bare token), unparsed.
    bool SkipValue();
};

// Declared ahead because the templates call each other recursively, for example a struct holding
// an array of structs.
template <typename T> FString ExportText(const T& V);
template <typename T> bool ImportText(FTextReader& R, T& V);
template <typename E> FString ExportContainer(const TArray<E>& A);
template <typename K, typename V> FString ExportContainer(const TMap<K, V>& M);
template <typename T> bool ImportField(FTextReader& R, T& Obj, const FString& Name);
template <typename E> bool ImportContainer(FTextReader& R, TArray<E>& A);
template <typename K, typename V> bool ImportContainer(FTextReader& R, TMap<K, V>& M);
template <typename K, typename V> bool ImportMapEntry(FTextReader& R, K& Key, V& Value);

template <typename T> FString ExportText(const T& V)
{
    // Bool comes before the integer branches, which would otherwise print it as 1 or 0; integers
    // are widened so one format covers every width.
    if constexpr (std::is_same_v<T, bool>)
        return V ? FString(TEXT("True")) : FString(TEXT("False"));
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        return FString::Printf(TEXT("%lld"), static_cast<long long>(V));
    else if constexpr (std::is_integral_v<T>)
        return FString::Printf(TEXT("%llu"), static_cast<unsigned long long>(V));
    else if constexpr (std::is_floating_point_v<T>)
        return FString::Printf(TEXT("%.17g"), FiniteForText(V));
    else if constexpr (std::is_enum_v<T>)
        return ExportText(static_cast<std::underlying_type_t<T>>(V));
    else if constexpr (std::is_same_v<T, FString>)
        return QuoteText(V);
    else if constexpr (std::is_same_v<T, FName>)
        return QuoteText(V.ToString());
    else if constexpr (std::is_same_v<T, FDateTime>)
        return FString::Printf(TEXT("%lld"), static_cast<long long>(V.GetTicks()));
    else if constexpr (std::is_same_v<T, FVector>)
        return FString::Printf(TEXT("(X=%.17g,Y=%.17g,Z=%.17g)"), FiniteForText(V.X), FiniteForText(V.Y),
                               FiniteForText(V.Z));
    else if constexpr (std::is_same_v<T, FVector2D>)
        return FString::Printf(TEXT("(X=%.17g,Y=%.17g)"), FiniteForText(V.X), FiniteForText(V.Y));
    else if constexpr (std::is_same_v<T, FRotator>)
        return FString::Printf(TEXT("(Pitch=%.17g,Yaw=%.17g,Roll=%.17g)"), FiniteForText(V.Pitch),
                               FiniteForText(V.Yaw), FiniteForText(V.Roll));
    else if constexpr (std::is_same_v<T, FLinearColor>)
        return FString::Printf(TEXT("(R=%.9g,G=%.9g,B=%.9g,A=%.9g)"), FiniteForText(V.R), FiniteForText(V.G),
                               FiniteForText(V.B), FiniteForText(V.A));
    else if constexpr (std::is_same_v<T, FIntPoint>)
        return FString::Printf(TEXT("(X=%d,Y=%d)"), V.X, V.Y);
    else if constexpr (THasVisitProperties<T>::value)
    {
        // Fields appear in VisitProperties order, and fields without a text form are left out with
        // no stray comma, since bFirst changes only when a field is written: Count=3 and Label "a"
        // give (Count=3,Label= followed by the quoted "a", then ).
        FString Out = TEXT("(");
        bool bFirst = true;
        T::VisitProperties(V,
                           [&](const TCHAR* Name, const auto& Field, uint64)
                           {
                               if constexpr (IsTextSerializable<std::decay_t<decltype(Field)>>())
                               {
                                   if (!bFirst)
                                       Out += TEXT(",");
                                   bFirst = false;
                                   Out += Name;
                                   Out += TEXT("=");
                                   Out += ExportText(Field);
                               }
                           });
        return Out + TEXT(")");
    }
    else
        return ExportContainer(V);
}

// An empty array gives "()"; [1,2,3] gives (1,2,3).
template <typename E> FString ExportContainer(const TArray<E>& A)
{
    FString Out = TEXT("(");
    for (int32 I = 0; I < A.Num(); ++I)
        Out += (I ? TEXT(",") : TEXT("")) + ExportText(A[I]);
    return Out + TEXT(")");
}
// Entries follow the map's iteration order, e.g. ((1,2),(3,4)).
template <typename K, typename V> FString ExportContainer(const TMap<K, V>& M)
{
    FString Out = TEXT("(");
    bool bFirst = true;
    for (const auto& P : M)
    {
        Out += bFirst ? TEXT("(") : TEXT(",(");
        Out += ExportText(P.Key);
        Out += TEXT(",");
        Out += ExportText(P.Value);
        Out += TEXT(")");
        bFirst = false;
    }
    return Out + TEXT(")");
}

template <typename T> bool ImportText(FTextReader& R, T& V)
{
    R.SkipSpace();
    // Strings and names must be quoted; bare text fails.
    if constexpr (std::is_same_v<T, FString>)
    {
        return R.ReadQuoted(V);
    }
    else if constexpr (std::is_same_v<T, FName>)
    {
        FString S;
        if (!R.ReadQuoted(S))
            return false;
        V = FName(S);
        return true;
    }
    else if constexpr (std::is_same_v<T, bool>)
    {
        const FString Tok = R.ReadToken();
        // Accepts True or False in any case and 1 or 0; any other token, such as yes, fails.
        if (Tok.Equals(TEXT("True"), ESearchCase::IgnoreCase) || Tok == TEXT("1"))
            V = true;
        else if (Tok.Equals(TEXT("False"), ESearchCase::IgnoreCase) || Tok == TEXT("0"))
            V = false;
        else
            return false;
        return true;
    }
    else if constexpr (std::is_enum_v<T>)
    {
        // Read as the underlying integer and cast as read.
        std::underlying_type_t<T> Raw{};
        if (!ImportText(R, Raw))
            return false;
        V = static_cast<T>(Raw);
        return true;
    }
    else if constexpr (std::is_arithmetic_v<T>)
    {
        // The token runs to the next ',' or ')'. The sign is stepped over only for the checks
        // below; the conversion still reads the whole token, sign included.
        const FString Tok = R.ReadToken();
        if (Tok.IsEmpty())
            return false;
        const TCHAR* S = *Tok;
        if (*S == u'+' || *S == u'-')
            ++S;
        if constexpr (std::is_floating_point_v<T>)
        {
            // Files written elsewhere may hold infinities, NaN or numbers beyond float's range: they are
            // read as the nearest finite value (NaN as the value already there), not refused.
            const FString Word(S);
            const bool bNegative = Tok.StartsWith(TEXT("-"));
            if (Word.Equals(TEXT("inf"), ESearchCase::IgnoreCase) ||
                Word.Equals(TEXT("infinity"), ESearchCase::IgnoreCase))
            {
                // "-inf" reads as -Max of T; "nan" returns true and leaves V as it was.
                V = FiniteOr<T>(bNegative ? -HUGE_VAL : HUGE_VAL, V);
                return true;
            }
            if (Word.Equals(TEXT("nan"), ESearchCase::IgnoreCase))
                return true;
        }
        // Only the first character after the sign is checked, so "abc" fails while the converters
        // read what they can from anything starting with a digit or '.'.
        if (!FChar::IsDigit(*S) && *S != u'.')
            return false;
        if constexpr (std::is_floating_point_v<T>)
            V = FiniteOr<T>(FCString::Atod(*Tok), V);
        else
            V = static_cast<T>(FCString::Atoi64(*Tok));
        return true;
    }
    else if constexpr (std::is_same_v<T, FDateTime>)
    {
        int64 Ticks = 0;
        // Negative tick counts are refused.
        if (!ImportText(R, Ticks) || Ticks < 0)
            return false;
        V = FDateTime(Ticks);
        return true;
    }
    else if constexpr (std::is_same_v<T, FVector> || std::is_same_v<T, FVector2D> ||
                       std::is_same_v<T, FRotator> || std::is_same_v<T, FLinearColor> ||
                       std::is_same_v<T, FIntPoint> || THasVisitProperties<T>::value)
    {
        if (!R.Consume(u'('))
            return false;
        // Parsing into a copy of V means fields the text omits keep their current values, and a
        // failure part way leaves V untouched: "( Y = 2 )" into an FVector changes only Y.
        T Tmp = V;
        while (true)
        {
            R.SkipSpace();
            if (R.Consume(u')'))
                break;
            FString Name;
            // Field names are taken raw up to '=', ',' or ')', then trimmed.
            while (*R.P && *R.P != u'=' && *R.P != u',' && *R.P != u')')
                Name += *R.P++;
            Name = Name.TrimStartAndEnd();
            if (!R.Consume(u'='))
                return false;
            if (!ImportField(R, Tmp, Name))
                return false;
            R.SkipSpace();
            // A trailing comma passes, since the next turn meets ')' and stops: "(X=1,)" is
            // accepted.
            if (R.Consume(u','))
                continue;
            if (R.Consume(u')'))
                break;
            // Anything other than ',' or ')' after a value fails the whole struct.
            return false;
        }
        V = Tmp;
        return true;
    }
    else
    {
        return ImportContainer(R, V);
    }
}

template <typename T> bool ImportField(FTextReader& R, T& Obj, const FString& Name)
{
    // The math types match field names exactly, case included; unknown names are skipped as a
    // whole value.
    auto Assign = [&](auto& Field) { return ImportText(R, Field); };
    if constexpr (std::is_same_v<T, FVector>)
        return Name == TEXT("X")   ? Assign(Obj.X)
               : Name == TEXT("Y") ? Assign(Obj.Y)
               : Name == TEXT("Z") ? Assign(Obj.Z)
                                   : R.SkipValue();
    else if constexpr (std::is_same_v<T, FVector2D> || std::is_same_v<T, FIntPoint>)
        return Name == TEXT("X") ? Assign(Obj.X) : Name == TEXT("Y") ? Assign(Obj.Y) : R.SkipValue();
    else if constexpr (std::is_same_v<T, FRotator>)
        return Name == TEXT("Pitch")  ? Assign(Obj.Pitch)
               : Name == TEXT("Yaw")  ? Assign(Obj.Yaw)
               : Name == TEXT("Roll") ? Assign(Obj.Roll)
                                      : R.SkipValue();
    else if constexpr (std::is_same_v<T, FLinearColor>)
        return Name == TEXT("R")   ? Assign(Obj.R)
               : Name == TEXT("G") ? Assign(Obj.G)
               : Name == TEXT("B") ? Assign(Obj.B)
               : Name == TEXT("A") ? Assign(Obj.A)
                                   : R.SkipValue();
    else
    {
        bool bFound = false, bOk = true;
        T::VisitProperties(Obj,
                           [&](const TCHAR* FieldName, auto& Field, uint64)
                           {
                               // Fields without a text form never match, so text naming one is
                               // skipped as an unknown field.
                               if constexpr (IsTextSerializable<std::decay_t<decltype(Field)>>())
                               {
                                   // Reflected names match ignoring case, and only the first match
                                   // is read.
                                   if (!bFound && Name.Equals(FieldName, ESearchCase::IgnoreCase))
                                   {
                                       bFound = true;
                                       bOk = ImportText(R, Field);
                                   }
                               }
                           });
        // Unknown fields (from another version) are skipped, not fatal.
        return bFound ? bOk : R.SkipValue();
    }
}

template <typename E> bool ImportContainer(FTextReader& R, TArray<E>& A)
{
    // Items go into a fresh array, so one bad element fails the whole array and leaves A
    // unchanged; "()" empties it.
    if (!R.Consume(u'('))
        return false;
    TArray<E> Tmp;
    if (R.Consume(u')'))
    {
        A = Tmp;
        return true;
    }
    while (true)
    {
        // Each item starts from its default value, so a struct item keeps defaults for fields its
        // text omits.
        E Item{};
        if (!ImportText(R, Item))
            return false;
        Tmp.Add(std::move(Item));
        if (R.Consume(u','))
            continue;
        if (R.Consume(u')'))
            break;
        return false;
    }
    A = std::move(Tmp);
    return true;
}
template <typename K, typename V> bool ImportMapEntry(FTextReader& R, K& Key, V& Value)
{
    // One "(Key,Value)" pair; spaces around each part are allowed because Consume and ImportText
    // skip them.
    return R.Consume(u'(') && ImportText(R, Key) && R.Consume(u',') && ImportText(R, Value) &&
           R.Consume(u')');
}
template <typename K, typename V> bool ImportContainer(FTextReader& R, TMap<K, V>& M)
{
    if (!R.Consume(u'('))
        return false;
    // As with arrays, the map is replaced only after the whole text parses.
    TMap<K, V> Tmp;
    if (R.Consume(u')'))
    {
        M = Tmp;
        return true;
    }
    while (true)
    {
        K Key{};
        V Value{};
        if (!ImportMapEntry(R, Key, Value))
            return false;
        Tmp.Add(Key, Value);
        if (R.Consume(u','))
            continue;
        if (R.Consume(u')'))
            break;
        return false;
    }
    M = std::move(Tmp);
    return true;
}

// Index is the position of the failing line among the property's lines.
void LogConfigEntrySkipped(const FString& Property, int32 Index, const FString& Filename);

// Config I/O of one property. Maps and arrays are written one entry per line ("+Name=..."), so a damaged
// line costs one entry, not the whole property.
template <typename T>
void SaveConfigProperty(const TCHAR* Name, const T& V, const FString& Section, const FString& File);
template <typename T>
void LoadConfigProperty(const TCHAR* Name, T& V, const FString& Section, const FString& File);

template <typename T> struct TConfigProperty
{
    // A plain value is one line; on import only the last line counts, so when a key repeats the
    // last one wins.
    static TArray<FString> Export(const T& V) { return {ExportText(V)}; }
    static void Import(const TCHAR* Name, const TArray<FString>& Lines, T& V, const FString& File)
    {
        if (Lines.IsEmpty())
            return;
        FTextReader R{*Lines.Last()};
        // A line that fails to parse is logged and leaves V as it was.
        T Tmp = V;
        if (ImportText(R, Tmp))
            V = Tmp;
        else
            LogConfigEntrySkipped(Name, 0, File);
    }
};
template <typename K, typename V> struct TConfigProperty<TMap<K, V>>
{
    // Each entry is its own line without the outer parentheses: {"a": 1} becomes ("a",1).
    static TArray<FString> Export(const TMap<K, V>& M)
    {
        TArray<FString> Out;
        for (const auto& P : M)
        {
            FString& Line = Out.Emplace_GetRef(TEXT("("));
            Line += ExportText(P.Key);
            Line += TEXT(",");
            Line += ExportText(P.Value);
            Line += TEXT(")");
        }
        return Out;
    }
    static void Import(const TCHAR* Name, const TArray<FString>& Lines, TMap<K, V>& M, const FString& File)
    {
        // Reached only with at least one line, so any lines present replace the whole map while
        // unreadable lines are each dropped and logged.
        M.Empty();
        for (int32 I = 0; I < Lines.Num(); ++I)
        {
            FTextReader R{*Lines[I]};
            K Key{};
            V Value{};
            if (ImportMapEntry(R, Key, Value))
                M.Add(Key, Value);
            else
                LogConfigEntrySkipped(Name, I, File);
        }
    }
};
template <typename E> struct TConfigProperty<TArray<E>>
{
    static TArray<FString> Export(const TArray<E>& A)
    {
        TArray<FString> Out;
        for (const E& Item : A)
            Out.Add(ExportText(Item));
        return Out;
    }
    static void Import(const TCHAR* Name, const TArray<FString>& Lines, TArray<E>& A, const FString& File)
    {
        // As with maps, stored lines replace the whole array.
        A.Empty();
        for (int32 I = 0; I < Lines.Num(); ++I)
        {
            FTextReader R{*Lines[I]};
            E Item{};
            if (ImportText(R, Item))
                A.Add(Item);
            else
                LogConfigEntrySkipped(Name, I, File);
        }
    }
};

void WriteConfigLines(const FString& Section, const TCHAR* Name, const TArray<FString>& Lines,
                      const FString& File);
TArray<FString> ReadConfigLines(const FString& Section, const TCHAR* Name, const FString& File);

template <typename T> void SaveConfigOf(UObject* Obj, const FString& Section, const FString& File)
{
    // The field type is tested at compile time because TConfigProperty of a pointer would not
    // compile; CPF_Config is tested at run time per field.
    T::VisitProperties(*static_cast<T*>(Obj),
                       [&](const TCHAR* Name, const auto& Field, uint64 Flags)
                       {
                           using FieldType = std::decay_t<decltype(Field)>;
                           if constexpr (IsTextSerializable<FieldType>())
                           {
                               if (Flags & CPF_Config)
                                   WriteConfigLines(Section, Name, TConfigProperty<FieldType>::Export(Field),
                                                    File);
                           }
                       });
}
template <typename T> void LoadConfigOf(UObject* Obj, const FString& Section, const FString& File)
{
    // A property with no stored lines keeps the value it already has, such as its constructor
    // default.
    T::VisitProperties(*static_cast<T*>(Obj),
                       [&](const TCHAR* Name, auto& Field, uint64 Flags)
                       {
                           using FieldType = std::decay_t<decltype(Field)>;
                           if constexpr (IsTextSerializable<FieldType>())
                           {
                               if (Flags & CPF_Config)
                               {
                                   const TArray<FString> Lines = ReadConfigLines(Section, Name, File);
                                   if (!Lines.IsEmpty())
                                       TConfigProperty<FieldType>::Import(Name, Lines, Field, File);
                               }
                           }
                       });
}
} // namespace HostEngine
