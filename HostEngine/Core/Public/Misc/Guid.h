/*
 * A 128-bit identifier held as four 32-bit words. IsValid is false only when all four words are
 * zero, which is both the default and what Invalidate sets. Formatting, parsing and creation are
 * declared here, and a hash function lets the type serve as a map key.
 */
#pragma once
#include "Containers/EngineString.h"

enum class EGuidFormats
{
    Digits,
    DigitsLower,
    DigitsWithHyphens,
    DigitsWithHyphensInBraces
};

struct FGuid
{
    uint32 A = 0, B = 0, C = 0, D = 0;
    FGuid() = default;
    constexpr FGuid(uint32 InA, uint32 InB, uint32 InC, uint32 InD) : A(InA), B(InB), C(InC), D(InD) {}
    static FGuid NewGuid();
    bool IsValid() const { return (A | B | C | D) != 0; }
    void Invalidate() { A = B = C = D = 0; }
    FString ToString(EGuidFormats Format = EGuidFormats::Digits) const;
    static bool Parse(const FString& Text, FGuid& Out);
    bool operator==(const FGuid& O) const { return A == O.A && B == O.B && C == O.C && D == O.D; }
    bool operator!=(const FGuid& O) const { return !(*this == O); }
};
/* Combines A with B and C with D, then combines the two results, so the positions of the words
   affect the hash. */
inline uint32 GetTypeHash(const FGuid& G)
{
    return HashCombine(HashCombine(G.A, G.B), HashCombine(G.C, G.D));
}
