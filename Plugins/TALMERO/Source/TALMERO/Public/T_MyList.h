#pragma once
// Ordered list of literal values (int, double, string, bool) read from the data set's literals.
#include "CoreMinimal.h"

#include <variant>
#include <vector>

DECLARE_LOG_CATEGORY_EXTERN(LogMyList, Log, All);

// Alternative order matters: callers switch on index() (0 int, 1 double, 2 string, 3 bool).
using MyValue = std::variant<int32, double, FString, bool>;

class TALMERO_API MyList
{
public:
    MyList();
    MyList(const MyList& Other);
    MyList& operator=(const MyList& Other);
    ~MyList();

    void Put(const FString& Value);
    void Put(int32 Value);
    void Put(double Value);
    void Put(const TCHAR* Value);
    void Put(bool Value);

    // Throw std::out_of_range (bad index) or std::runtime_error (other alternative) after logging.
    MyValue Get(int32 Index) const;
    MyValue operator[](int32 Index) const;
    int32 GetIntAt(int32 Index) const;
    double GetDoubleAt(int32 Index) const;
    FString GetStringAt(int32 Index) const;
    bool GetBoolAt(int32 Index) const;

    void RemoveAt(int32 Index);
    void Clear();

    int32 Size() const;
    bool IsEmpty() const;

    FString GetValueType(int32 Index) const;
    FString ValueToString(int32 Index) const;
    static FString ValueToString(const MyValue& Value);

    void PrintToLog() const;
    void PrintValueToLog(int32 Index) const;
    static void PrintValueToLog(const MyValue& Value);

    void PrintToScreen(float Duration, const FColor& Color) const;
    void PrintValueToScreen(int32 Index, float Duration, const FColor& Color) const;
    static void PrintValueToScreen(const MyValue& Value, float Duration, const FColor& Color);

private:
    bool IsValidIndex(int32 Index) const;

    std::vector<MyValue> Values;
};
