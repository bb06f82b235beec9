/*
 * Stores key-value pairs whose values are MyValue variants holding an int32, a double, FString
 * text or a bool, keyed by the std::string that ToKey makes from each FString key. Setters
 * overwrite any earlier value for the key and log at Verbose. Get, GetTyped and Remove throw
 * std::out_of_range after an Error log for a missing key, while GetValueType and ValueToString
 * return a marker string instead. Value text comes from MyList::ValueToString so dicts and lists
 * print alike, and the print functions walk GetKeys to show each entry in the log or, when GEngine
 * exists, on screen.
 */
#include "T_MyDict.h"

#include "Engine/Engine.h"
#include "T_PrintSupport.h"

#include <stdexcept>

DEFINE_LOG_CATEGORY(LogMyDict);

using talmero::print::AddScreenLine;
using talmero::print::BoolText;

MyDict::MyDict() = default;
MyDict::MyDict(const MyDict& Other) = default;
MyDict::~MyDict() = default;

MyDict& MyDict::operator=(const MyDict& Other)
{
    if (this != &Other)
    {
        Values = Other.Values;
    }
    return *this;
}

// Keys are held as the std::string this returns, and GetKeys converts them back with
// FString::FromUtf8.
std::string MyDict::ToKey(const FString& Key)
{
    return Key.ToUtf8();
}

void MyDict::Set(const FString& Key, const FString& Value)
{
    // operator[] inserts an empty entry for a new key and emplace then replaces whatever kind was
    // there, so setting a key to 1 and then to "x" leaves only the text.
    Values[ToKey(Key)].emplace<2>(Value);
    KX_LOG(LogMyDict, Verbose, TEXT("Set [%s] = String: %s"), *Key, *Value);
}

void MyDict::Set(const FString& Key, int32 Value)
{
    Values[ToKey(Key)].emplace<0>(Value);
    KX_LOG(LogMyDict, Verbose, TEXT("Set [%s] = Integer: %d"), *Key, Value);
}

void MyDict::Set(const FString& Key, double Value)
{
    Values[ToKey(Key)].emplace<1>(Value);
    KX_LOG(LogMyDict, Verbose, TEXT("Set [%s] = Double: %f"), *Key, Value);
}

// A separate TCHAR* overload is needed because a string literal would otherwise take the built-in
// conversion to bool over building an FString; the text is stored as kind 2 like the FString
// overload.
void MyDict::Set(const FString& Key, const TCHAR* Value)
{
    const FString Text(Value);
    Values[ToKey(Key)].emplace<2>(Text);
    KX_LOG(LogMyDict, Verbose, TEXT("Set [%s] = CString: %s"), *Key, *Text);
}

void MyDict::Set(const FString& Key, bool Value)
{
    Values[ToKey(Key)].emplace<3>(Value);
    KX_LOG(LogMyDict, Verbose, TEXT("Set [%s] = Bool: %s"), *Key, BoolText(Value));
}

// Returns a copy; a missing key logs an Error and throws std::out_of_range, so call Contains first
// when absence is expected.
MyValue MyDict::Get(const FString& Key) const
{
    const auto It = Values.find(ToKey(Key));
    if (It == Values.end())
    {
        KX_LOG(LogMyDict, Error, TEXT("Key not found: %s"), *Key);
        throw std::out_of_range("Key not found");
    }
    return It->second;
}

MyValue MyDict::operator[](const FString& Key) const
{
    return Get(Key);
}

// Only text values are returned: an int, double or bool logs a type mismatch and throws
// std::runtime_error with no conversion, so a stored 5 never reads as "5".
FString MyDict::GetTyped(const FString& Key) const
{
    const auto It = Values.find(ToKey(Key));
    if (It == Values.end())
    {
        KX_LOG(LogMyDict, Error, TEXT("Key not found: %s"), *Key);
        throw std::out_of_range("Key not found");
    }
    try
    {
        return std::get<FString>(It->second);
    }
    catch (const std::bad_variant_access&)
    {
        KX_LOG(LogMyDict, Error, TEXT("Type mismatch for key: %s"), *Key);
        throw std::runtime_error("Type mismatch");
    }
}

bool MyDict::Contains(const FString& Key) const
{
    return Values.find(ToKey(Key)) != Values.end();
}

void MyDict::Remove(const FString& Key)
{
    // A missing key throws like Get rather than being ignored.
    const auto It = Values.find(ToKey(Key));
    if (It == Values.end())
    {
        KX_LOG(LogMyDict, Error, TEXT("Cannot remove, key not found: %s"), *Key);
        throw std::out_of_range("Key not found");
    }
    Values.erase(It);
    KX_LOG(LogMyDict, Log, TEXT("Removed key: %s"), *Key);
}

void MyDict::Clear()
{
    Values.clear();
    KX_LOG(LogMyDict, Log, TEXT("Dictionary cleared"));
}

int32 MyDict::Size() const
{
    return static_cast<int32>(Values.size());
}

bool MyDict::IsEmpty() const
{
    return Values.empty();
}

// Keys come out in the map's iteration order, which both print functions follow.
TArray<FString> MyDict::GetKeys() const
{
    TArray<FString> Keys;
    Keys.Reserve(static_cast<int32>(Values.size()));
    for (const auto& Entry : Values)
    {
        Keys.Add(FString::FromUtf8(Entry.first.data(), Entry.first.size()));
    }
    return Keys;
}

FString MyDict::GetValueType(const FString& Key) const
{
    const auto It = Values.find(ToKey(Key));
    if (It == Values.end())
    {
        // A missing key gives this marker text instead of throwing, as ValueToString does.
        return TEXT("Key Not Found");
    }
    switch (It->second.index())
    {
    case 0:
        return TEXT("int");
    case 1:
        return TEXT("double");
    case 2:
        return TEXT("FString");
    default:
        return TEXT("bool");
    }
}

FString MyDict::ValueToString(const FString& Key) const
{
    const auto It = Values.find(ToKey(Key));
    if (It == Values.end())
    {
        return TEXT("Key Not Found");
    }
    return ValueToString(It->second);
}

FString MyDict::ValueToString(const MyValue& Value)
{
    return MyList::ValueToString(Value);
}

void MyDict::PrintToLog() const
{
    KX_LOG(LogMyDict, Warning, TEXT("=== MyDict Contents (Size: %d) ==="), Size());
    if (Values.empty())
    {
        KX_LOG(LogMyDict, Warning, TEXT("Dictionary is empty"));
        return;
    }
    // Each key is looked up again inside PrintValueToLog.
    for (const FString& Key : GetKeys())
    {
        PrintValueToLog(Key);
    }
    KX_LOG(LogMyDict, Warning, TEXT("=== MyDict End ==="));
}

void MyDict::PrintValueToLog(const FString& Key) const
{
    const auto It = Values.find(ToKey(Key));
    if (It == Values.end())
    {
        KX_LOG(LogMyDict, Error, TEXT("Cannot print, key not found: %s"), *Key);
        return;
    }
    PrintValueToLog(Key, It->second);
}

void MyDict::PrintValueToLog(const FString& Key, const MyValue& Value)
{
    switch (Value.index())
    {
    case 0:
        KX_LOG(LogMyDict, Warning, TEXT("Key[%s] Integer: %d"), *Key, std::get<0>(Value));
        break;
    case 1:
        KX_LOG(LogMyDict, Warning, TEXT("Key[%s] Double: %f"), *Key, std::get<1>(Value));
        break;
    case 2:
        KX_LOG(LogMyDict, Warning, TEXT("Key[%s] String: %s"), *Key, *std::get<2>(Value));
        break;
    default:
        KX_LOG(LogMyDict, Warning, TEXT("Key[%s] Bool: %s"), *Key, BoolText(std::get<3>(Value)));
        break;
    }
}

void MyDict::PrintToScreen(float Duration, const FColor& Color) const
{
    // Without GEngine nothing is shown and an Error is logged instead.
    if (!GEngine)
    {
        KX_LOG(LogMyDict, Error, TEXT("GEngine is null, cannot display to screen"));
        return;
    }
    AddScreenLine(Duration, Color, FString::Printf(TEXT("=== MyDict (Size: %d) ==="), Size()));
    if (Values.empty())
    {
        AddScreenLine(Duration, Color, TEXT("Dictionary is empty"));
        return;
    }
    for (const FString& Key : GetKeys())
    {
        PrintValueToScreen(Key, Duration, Color);
    }
}

void MyDict::PrintValueToScreen(const FString& Key, float Duration, const FColor& Color) const
{
    if (!GEngine)
    {
        KX_LOG(LogMyDict, Error, TEXT("GEngine is null, cannot display to screen"));
        return;
    }
    if (!Contains(Key))
    {
        // A missing key is shown as a red error line rather than throwing.
        AddScreenLine(Duration, FColor::Red, FString::Printf(TEXT("Error: Key not found %s"), *Key));
        return;
    }
    AddScreenLine(Duration, Color, FString::Printf(TEXT("Key[%s]: %s"), *Key, *ValueToString(Key)));
}

void MyDict::PrintValueToScreen(const FString& Key, const MyValue& Value, float Duration, const FColor& Color)
{
    // This static form returns without any log when GEngine is null.
    if (!GEngine)
    {
        return;
    }
    AddScreenLine(Duration, Color, FString::Printf(TEXT("Key[%s]: %s"), *Key, *ValueToString(Value)));
}
