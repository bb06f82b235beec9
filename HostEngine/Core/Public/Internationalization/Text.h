/*
 * Holds localizable text as three strings, namespace, key and source, of which only the source is
 * shown, compared or tested for emptiness. Texts come from plain strings, names, numbers or the
 * LOCTEXT macros, which also fill namespace and key. The variadic Format turns each argument into
 * a text through ToText, then passes them to the array form.
 */
#pragma once
#include "Containers/EngineString.h"
#include "UObject/NameTypes.h"

// Localizable text. The stand-in has no translations: a text shows its source string.
class FText
{
public:
    FText() = default;
    // Namespace and key stay empty, so such a text differs from a localizable one only in
    // GetNamespace and GetKey, never in EqualTo.
    static FText FromString(const FString& S)
    {
        FText T;
        T.Source = S;
        return T;
    }
    static FText FromName(const FName& N) { return FromString(N.ToString()); }
    static FText AsNumber(int32 V) { return FromString(FString::Printf(TEXT("%d"), V)); }
    static FText AsLocalizable(const TCHAR* Namespace, const TCHAR* Key, const TCHAR* Source)
    {
        FText T;
        T.Namespace = Namespace;
        T.Key = Key;
        T.Source = Source;
        return T;
    }
    static const FText& GetEmpty()
    {
        // Built once on first call; every caller gets a reference to this one empty text.
        static const FText Empty;
        return Empty;
    }
    // Ordered placeholders {0}, {1}, ... replaced by the arguments' text.
    static FText Format(const FText& Fmt, const TArray<FText>& Args);
    // Format(Fmt, 3, 0.5) passes the texts "3" and "0.5" to the array form.
    template <typename... A> static FText Format(const FText& Fmt, const A&... Args)
    {
        return Format(Fmt, TArray<FText>{ToText(Args)...});
    }
    const FString& ToString() const { return Source; }
    bool IsEmpty() const { return Source.IsEmpty(); }
    // Only source strings are compared; namespace and key are ignored.
    bool EqualTo(const FText& O) const { return Source.Equals(O.Source); }
    const FString& GetNamespace() const { return Namespace; }
    const FString& GetKey() const { return Key; }

private:
    static FText ToText(const FText& T) { return T; }
    template <typename N> static FText ToText(const N& V)
    {
        // Integers, bool included, are printed in full after widening to long long; anything else
        // goes through double and %g, so 1234567.0 becomes "1.23457e+06".
        if constexpr (std::is_integral_v<N>)
            return FromString(FString::Printf(TEXT("%lld"), static_cast<long long>(V)));
        else
            return FromString(FString::Printf(TEXT("%g"), static_cast<double>(V)));
    }
    FString Namespace;
    FString Key;
    FString Source;
};

// LOCTEXT_NAMESPACE must be defined as a string literal before use, since TEXT pastes the u prefix
// onto whatever it expands to.
#define LOCTEXT(InKey, InTextLiteral)                                                                        \
    FText::AsLocalizable(TEXT(LOCTEXT_NAMESPACE), TEXT(InKey), TEXT(InTextLiteral))
#define NSLOCTEXT(InNamespace, InKey, InTextLiteral)                                                         \
    FText::AsLocalizable(TEXT(InNamespace), TEXT(InKey), TEXT(InTextLiteral))
#define INVTEXT(InTextLiteral) FText::FromString(TEXT(InTextLiteral))
