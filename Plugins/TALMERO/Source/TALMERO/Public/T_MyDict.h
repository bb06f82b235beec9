#pragma once
// Dictionary of literal values under string keys. Keys are kept as UTF-8 bytes, so they are
// case-sensitive and compared exactly as written.
#include "CoreMinimal.h"
#include "T_MyList.h"

#include <string>
#include <unordered_map>

DECLARE_LOG_CATEGORY_EXTERN(LogMyDict, Log, All);

class TALMERO_API MyDict
{
public:
    MyDict();
    MyDict(const MyDict& Other);
    MyDict& operator=(const MyDict& Other);
    ~MyDict();

    void Set(const FString& Key, const FString& Value);
    void Set(const FString& Key, int32 Value);
    void Set(const FString& Key, double Value);
    void Set(const FString& Key, const TCHAR* Value);
    void Set(const FString& Key, bool Value);

    // Throw std::out_of_range (missing key) or std::runtime_error (not a string) after logging.
    MyValue Get(const FString& Key) const;
    MyValue operator[](const FString& Key) const;
    FString GetTyped(const FString& Key) const;

    bool Contains(const FString& Key) const;
    void Remove(const FString& Key);
    void Clear();

    int32 Size() const;
    bool IsEmpty() const;
    TArray<FString> GetKeys() const;

    FString GetValueType(const FString& Key) const;
    FString ValueToString(const FString& Key) const;
    static FString ValueToString(const MyValue& Value);

    void PrintToLog() const;
    void PrintValueToLog(const FString& Key) const;
    static void PrintValueToLog(const FString& Key, const MyValue& Value);

    void PrintToScreen(float Duration, const FColor& Color) const;
    void PrintValueToScreen(const FString& Key, float Duration, const FColor& Color) const;
    static void PrintValueToScreen(const FString& Key, const MyValue& Value, float Duration,
                                   const FColor& Color);

private:
    static std::string ToKey(const FString& Key);

    std::unordered_map<std::string, MyValue> Values;
};
