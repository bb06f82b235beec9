#pragma once
// Reads the data set's Python-like literals (tuples, lists, dicts of numbers, quoted strings and
// None/True/False) into MyList/MyDict, and extracts typed arrays for the data-set loader.
// Nothing here throws outward: unusable text gives an empty or neutral result.
#include "CoreMinimal.h"
#include "T_MyDict.h"
#include "T_MyList.h"

DECLARE_LOG_CATEGORY_EXTERN(LogEnhancedParser, Log, All);

class TALMERO_API EnhancedPythonParser
{
public:
    static MyList ParsePythonList(const FString& Text);
    static MyDict ParsePythonDict(const FString& Text);

    // The value under Key as tuple tokens: one per element when it holds nested tuples, else one.
    static TArray<FString> ProcessDictKey(const FString& DictText, const FString& Key);

    static TArray<int32> ExtractIntegersFromPosition(const TArray<FString>& Tokens, int32 Position);
    static TArray<float> ExtractFloatsFromPosition(const TArray<FString>& Tokens, int32 Position);
    static TArray<FString> ExtractStringsFromPosition(const TArray<FString>& Tokens, int32 Position);

    static int32 ExtractIntFromTuple(const FString& TupleText, int32 Index);
    static float ExtractFloatFromTuple(const FString& TupleText, int32 Index);
    static FString ExtractStringFromTuple(const FString& TupleText, int32 Index);
    // Element Index of a tuple that is already parsed.
    static FString ExtractStringFromTuple(const MyList& Elements, int32 Index);

    static TArray<int32> GetNestedIntegers(const FString& Text, int32 OuterIndex, int32 InnerIndex);
    static TArray<float> GetNestedFloats(const FString& Text, int32 OuterIndex, int32 InnerIndex);
    static TArray<FString> GetNestedStrings(const FString& Text, int32 OuterIndex, int32 InnerIndex);

    // Element Index of an already parsed tuple, read as the forms above read element InnerIndex of the
    // tuple at OuterIndex. For long lists: the text forms parse the whole list again on every call.
    static TArray<int32> GetNestedIntegers(const MyList& Tuple, int32 Index);
    static TArray<float> GetNestedFloats(const MyList& Tuple, int32 Index);
    static TArray<FString> GetNestedStrings(const MyList& Tuple, int32 Index);

    EnhancedPythonParser& operator=(const EnhancedPythonParser&) = default;
    EnhancedPythonParser& operator=(EnhancedPythonParser&&) = default;

private:
    static FString Trim(const FString& Text);
    static bool IsNumber(const FString& Text);
    static bool IsFloat(const FString& Text);
    static FString ParseString(const FString& Text);
    static FString PreprocessPythonData(const FString& Text);
    static TArray<FString> SplitWithNesting(const FString& Text, TCHAR Delimiter);
    static FString ExtractBracketContent(const FString& Text, TCHAR Open, TCHAR Close);
    static void ParseAndAddValue(const FString& Value, MyList& List);
    static void ParseAndAddValue(const FString& Key, const FString& Value, MyDict& Dict);
};
