/*
 * Appends compact JSON text, with no whitespace, to FJsonOut::Text. Value picks a writer at
 * compile time. A WriteJson overload found by lookup wins. Otherwise booleans, integers, floats,
 * FString and the engine vector and rotator types have their own cases, and anything else is
 * walked as a reflected struct through its VisitProperties. TArray becomes a JSON array, and
 * Object hands its body a field writer that places the commas.
 */
#pragma once
// Minimal JSON writer over reflected structs (fields in declaration order, named as the struct fields).
#include "CoreMinimal.h"
#include "UObject/Object.h"
#include <cmath>
#include <string>
#include <type_traits>

class FJsonOut
{
public:
    // Never cleared, so writing a second value appends it to the first.
    std::string Text;

    void Raw(const char* S) { Text += S; }
    void String(const FString& S)
    {
        Text += '"';
        for (char C : S.ToUtf8())
        {
            switch (C)
            {
            case '"':
                Text += "\\\"";
                break;
            case '\\':
                Text += "\\\\";
                break;
            case '\n':
                Text += "\\n";
                break;
            case '\r':
                Text += "\\r";
                break;
            case '\t':
                Text += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(C) < 0x20)
                {
                    char Buf[8];
                    std::snprintf(Buf, sizeof(Buf), "\\u%04x", C);
                    Text += Buf;
                }
                else
                {
                    Text += C;
                }
            }
        }
        Text += '"';
    }
    void Number(double V, int Digits)
    {
        // JSON has no NaN or infinity, so both are written as null.
        if (!std::isfinite(V))
        {
            Text += "null";
            return;
        }
        char Buf[64];
        // Significant digits come from Value: 9 for float and 17 for double, enough to read the
        // same value back; 0.1f prints as 0.100000001.
        std::snprintf(Buf, sizeof(Buf), "%.*g", Digits, V);
        Text += Buf;
    }

    // A type (or array type) with a WriteJson(FJsonOut&, const T&) overload found by lookup writes itself.
    template <typename T> void Value(const T& V)
    {
        // The overload test comes first, so an overload replaces even the built-in cases; bool is
        // tested before integers because it is itself integral and would otherwise print as 1 or
        // 0.
        if constexpr (requires { WriteJson(*this, V); })
            WriteJson(*this, V);
        else if constexpr (std::is_same_v<T, bool>)
            Raw(V ? "true" : "false");
        else if constexpr (std::is_integral_v<T>)
            Text += std::to_string(V);
        else if constexpr (std::is_same_v<T, float>)
            Number(V, 9);
        else if constexpr (std::is_floating_point_v<T>)
            Number(V, 17);
        else if constexpr (std::is_same_v<T, FString>)
            String(V);
        else if constexpr (std::is_same_v<T, FVector>)
            Object(
                [&](auto& F)
                {
                    F("X", V.X);
                    F("Y", V.Y);
                    F("Z", V.Z);
                });
        else if constexpr (std::is_same_v<T, FVector2D>)
            Object(
                [&](auto& F)
                {
                    F("X", V.X);
                    F("Y", V.Y);
                });
        else if constexpr (std::is_same_v<T, FRotator>)
            Object(
                [&](auto& F)
                {
                    F("Pitch", V.Pitch);
                    F("Yaw", V.Yaw);
                    F("Roll", V.Roll);
                });
        else
            Struct(V);
    }
    // This overload is chosen over the generic Value for any TArray because it is more
    // specialized; the elements are written through Value.
    template <typename E> void Value(const TArray<E>& A)
    {
        if constexpr (requires { WriteJson(*this, A); })
        {
            WriteJson(*this, A);
            return;
        }
        Text += '[';
        for (int32 I = 0; I < A.Num(); ++I)
        {
            if (I)
                Text += ',';
            Value(A[I]);
        }
        Text += ']';
    }
    template <typename T> void Struct(const T& V)
    {
        Object(
            [&](auto& F) {
                // Fields come out in the order VisitProperties reports them; the third argument is
                // ignored.
                T::VisitProperties(V, [&](const TCHAR* Name, const auto& Field, uint64) { F(Name, Field); });
            });
    }
    // Writes {"a":..,"b":..} through a callback that receives a field writer.
    template <typename Fn> void Object(Fn&& Body)
    {
        Text += '{';
        bool bFirst = true;
        // Accepts any name FString can be built from, such as the narrow literals above or a TCHAR
        // pointer; duplicate names are not checked.
        auto Field = [&](const auto* Name, const auto& V)
        {
            if (!bFirst)
                Text += ',';
            bFirst = false;
            String(FString(Name));
            Text += ':';
            Value(V);
        };
        Body(Field);
        Text += '}';
    }
};
