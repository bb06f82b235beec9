/*
 * Wraps an FString as a name: an empty text is the none name and prints as "None", while equality,
 * ordering and hashing all use the stored text.
 */
#pragma once
#include "Containers/EngineString.h"

// Names compare without regard to ASCII case.
class FName
{
public:
    FName() = default;
    FName(const TCHAR* In) : Text(In) {}
    FName(const FString& In) : Text(In) {}
    FName(const ANSICHAR* In) : Text(In) {}
    FString ToString() const { return IsNone() ? FString(TEXT("None")) : Text; }
    bool IsNone() const { return Text.IsEmpty(); }
    // Always true, even for the none name.
    bool IsValid() const { return true; }
    bool operator==(const FName& O) const { return Text == O.Text; }
    bool operator!=(const FName& O) const { return !(Text == O.Text); }
    bool operator<(const FName& O) const { return Text < O.Text; }
    const FString& GetPlainText() const { return Text; }

private:
    FString Text;
};
#define NAME_None FName()
inline uint32 GetTypeHash(const FName& N)
{
    return GetTypeHash(N.GetPlainText());
}
