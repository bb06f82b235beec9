/*
 * Holds an ordered sequence of MyValue variants, each an int32 (kind 0), double (1), FString (2)
 * or bool (3), in a std::vector. Put overloads append one value of a fixed kind. Get and the typed
 * getters read by index and, after an Error log, throw on a bad index or, for the typed ones, on a
 * kind mismatch, while GetValueType and ValueToString return marker text instead. ValueToString
 * also formats values for MyDict, and the print functions write each element to the log or, when
 * GEngine exists, to the screen.
 */
#include "T_MyList.h"

#include "Engine/Engine.h"
#include "T_PrintSupport.h"

#include <stdexcept>

DEFINE_LOG_CATEGORY(LogMyList);

using talmero::print::AddScreenLine;
using talmero::print::BoolText;

MyList::MyList() = default;
MyList::MyList(const MyList& Other) = default;
MyList::~MyList() = default;

MyList& MyList::operator=(const MyList& Other)
{
    if (this != &Other)
    {
        Values = Other.Values;
    }
    return *this;
}

void MyList::Put(const FString& Value)
{
    // The in-place index fixes the stored kind explicitly rather than leaving it to the variant's
    // converting constructor.
    Values.emplace_back(std::in_place_index<2>, Value);
    KX_LOG(LogMyList, Verbose, TEXT("Add String: %s"), *Value);
}

void MyList::Put(int32 Value)
{
    Values.emplace_back(std::in_place_index<0>, Value);
    KX_LOG(LogMyList, Verbose, TEXT("Add Integer: %d"), Value);
}

void MyList::Put(double Value)
{
    Values.emplace_back(std::in_place_index<1>, Value);
    KX_LOG(LogMyList, Verbose, TEXT("Add Double: %f"), Value);
}

// A separate TCHAR* overload is needed because a string literal would otherwise take the built-in
// conversion to bool over building an FString.
void MyList::Put(const TCHAR* Value)
{
    const FString Text(Value);
    Values.emplace_back(std::in_place_index<2>, Text);
    KX_LOG(LogMyList, Verbose, TEXT("Add CString: %s"), *Text);
}

void MyList::Put(bool Value)
{
    Values.emplace_back(std::in_place_index<3>, Value);
    KX_LOG(LogMyList, Verbose, TEXT("Add Bool: %s"), BoolText(Value));
}

bool MyList::IsValidIndex(int32 Index) const
{
    // The negative test comes first because the size_t cast would turn -1 into a huge value.
    return Index >= 0 && static_cast<size_t>(Index) < Values.size();
}

// Returns a copy of the element; a bad index logs an Error and throws std::out_of_range.
MyValue MyList::Get(int32 Index) const
{
    if (!IsValidIndex(Index))
    {
        KX_LOG(LogMyList, Error, TEXT("Index out of range: %d"), Index);
        throw std::out_of_range("Index out of range");
    }
    return Values[static_cast<size_t>(Index)];
}

MyValue MyList::operator[](int32 Index) const
{
    return Get(Index);
}

namespace
{
// Shared by the typed getters: the variant's own check decides the kind.
template <typename T> T GetAs(const std::vector<MyValue>& Values, int32 Index)
{
    // Bounds are checked before std::get so a bad index throws out_of_range while a wrong kind
    // becomes runtime_error, and callers can catch the two apart.
    if (Index < 0 || static_cast<size_t>(Index) >= Values.size())
    {
        KX_LOG(LogMyList, Error, TEXT("Index out of range: %d"), Index);
        throw std::out_of_range("Index out of range");
    }
    try
    {
        // No conversion happens: GetIntAt on a stored 2.0 throws rather than returning 2.
        return std::get<T>(Values[static_cast<size_t>(Index)]);
    }
    catch (const std::bad_variant_access&)
    {
        KX_LOG(LogMyList, Error, TEXT("Type mismatch at index: %d"), Index);
        throw std::runtime_error("Type mismatch");
    }
}
} // namespace

int32 MyList::GetIntAt(int32 Index) const
{
    return GetAs<int32>(Values, Index);
}

double MyList::GetDoubleAt(int32 Index) const
{
    return GetAs<double>(Values, Index);
}

FString MyList::GetStringAt(int32 Index) const
{
    return GetAs<FString>(Values, Index);
}

bool MyList::GetBoolAt(int32 Index) const
{
    return GetAs<bool>(Values, Index);
}

void MyList::RemoveAt(int32 Index)
{
    if (!IsValidIndex(Index))
    {
        KX_LOG(LogMyList, Error, TEXT("Cannot remove, index out of range: %d"), Index);
        throw std::out_of_range("Index out of range");
    }
    // Later elements move down one index, so any index above Index taken before the call now
    // points one element further on.
    Values.erase(Values.begin() + Index);
    KX_LOG(LogMyList, Log, TEXT("Removed element at index %d"), Index);
}

void MyList::Clear()
{
    Values.clear();
    KX_LOG(LogMyList, Log, TEXT("List cleared"));
}

int32 MyList::Size() const
{
    return static_cast<int32>(Values.size());
}

bool MyList::IsEmpty() const
{
    return Values.empty();
}

FString MyList::GetValueType(int32 Index) const
{
    if (!IsValidIndex(Index))
    {
        // A bad index gives this marker text instead of throwing.
        return TEXT("Invalid Index");
    }
    switch (Values[static_cast<size_t>(Index)].index())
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

FString MyList::ValueToString(int32 Index) const
{
    if (!IsValidIndex(Index))
    {
        return TEXT("Invalid Index");
    }
    return ValueToString(Values[static_cast<size_t>(Index)]);
}

FString MyList::ValueToString(const MyValue& Value)
{
    // Each kind is prefixed with its name: 5 gives Integer: 5, 2.5 gives Double: 2.500000 and the
    // text abc gives String: "abc" with quotes added.
    switch (Value.index())
    {
    case 0:
        return FString::Printf(TEXT("Integer: %d"), std::get<0>(Value));
    case 1:
        return FString::Printf(TEXT("Double: %f"), std::get<1>(Value));
    case 2:
        return FString::Printf(TEXT("String: \"%s\""), *std::get<2>(Value));
    default:
        return FString::Printf(TEXT("Bool: %s"), BoolText(std::get<3>(Value)));
    }
}

void MyList::PrintToLog() const
{
    KX_LOG(LogMyList, Warning, TEXT("=== MyList Contents (Size: %d) ==="), Size());
    if (Values.empty())
    {
        KX_LOG(LogMyList, Warning, TEXT("List is empty"));
        return;
    }
    for (int32 I = 0; I < Size(); ++I)
    {
        PrintValueToLog(I);
    }
    KX_LOG(LogMyList, Warning, TEXT("=== MyList End ==="));
}

void MyList::PrintValueToLog(int32 Index) const
{
    // A bad index is logged as an Error and skipped, not thrown.
    if (!IsValidIndex(Index))
    {
        KX_LOG(LogMyList, Error, TEXT("Cannot print, index out of range: %d"), Index);
        return;
    }
    const MyValue& Value = Values[static_cast<size_t>(Index)];
    switch (Value.index())
    {
    case 0:
        KX_LOG(LogMyList, Warning, TEXT("Index[%d] Integer: %d"), Index, std::get<0>(Value));
        break;
    case 1:
        KX_LOG(LogMyList, Warning, TEXT("Index[%d] Double: %f"), Index, std::get<1>(Value));
        break;
    case 2:
        KX_LOG(LogMyList, Warning, TEXT("Index[%d] String: %s"), Index, *std::get<2>(Value));
        break;
    default:
        KX_LOG(LogMyList, Warning, TEXT("Index[%d] Bool: %s"), Index, BoolText(std::get<3>(Value)));
        break;
    }
}

// Logs a value with no index, for values held outside a list.
void MyList::PrintValueToLog(const MyValue& Value)
{
    switch (Value.index())
    {
    case 0:
        KX_LOG(LogMyList, Warning, TEXT("Integer: %d"), std::get<0>(Value));
        break;
    case 1:
        KX_LOG(LogMyList, Warning, TEXT("Double: %f"), std::get<1>(Value));
        break;
    case 2:
        KX_LOG(LogMyList, Warning, TEXT("String: %s"), *std::get<2>(Value));
        break;
    default:
        KX_LOG(LogMyList, Warning, TEXT("Bool: %s"), BoolText(std::get<3>(Value)));
        break;
    }
}

void MyList::PrintToScreen(float Duration, const FColor& Color) const
{
    if (!GEngine)
    {
        KX_LOG(LogMyList, Error, TEXT("GEngine is null, cannot display to screen"));
        return;
    }
    AddScreenLine(Duration, Color, FString::Printf(TEXT("=== MyList (Size: %d) ==="), Size()));
    if (Values.empty())
    {
        AddScreenLine(Duration, Color, TEXT("List is empty"));
        return;
    }
    for (int32 I = 0; I < Size(); ++I)
    {
        PrintValueToScreen(I, Duration, Color);
    }
}

void MyList::PrintValueToScreen(int32 Index, float Duration, const FColor& Color) const
{
    if (!GEngine)
    {
        KX_LOG(LogMyList, Error, TEXT("GEngine is null, cannot display to screen"));
        return;
    }
    if (!IsValidIndex(Index))
    {
        // A bad index is shown as a red error line rather than throwing.
        AddScreenLine(Duration, FColor::Red, FString::Printf(TEXT("Error: Index out of range %d"), Index));
        return;
    }
    AddScreenLine(Duration, Color, FString::Printf(TEXT("Index[%d]: %s"), Index, *ValueToString(Index)));
}

void MyList::PrintValueToScreen(const MyValue& Value, float Duration, const FColor& Color)
{
    // This static form returns without any log when GEngine is null.
    if (!GEngine)
    {
        return;
    }
    AddScreenLine(Duration, Color, ValueToString(Value));
}
