// The literal parser on any text: lists, dictionaries, a key lookup and the nested and tuple getters.
// Sanitizers and the parser's own contract (no exception escapes) are the checks.
#include "FuzzSupport.h"
#include "T_EnhancedPythonParser.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    talmero::fuzz::Project();
    talmero::fuzz::ResetRecords();
    // The first two bytes choose indices, so that the getters reach past the first elements too.
    const int32 Outer = Size > 0 ? int32(Data[0] % 8) - 1 : 0;
    const int32 Inner = Size > 1 ? int32(Data[1] % 8) - 1 : 0;
    const FString Text = FString::FromUtf8(reinterpret_cast<const char*>(Data), Size);

    const MyList List = EnhancedPythonParser::ParsePythonList(Text);
    for (int32 I = 0; I < List.Size() && I < 16; ++I)
        (void)List.ValueToString(I);
    (void)EnhancedPythonParser::ParsePythonDict(Text);
    const TArray<FString> Tokens = EnhancedPythonParser::ProcessDictKey(Text, TEXT("ScrGrpSet"));
    (void)EnhancedPythonParser::ExtractIntegersFromPosition(Tokens, Outer);
    (void)EnhancedPythonParser::ExtractFloatsFromPosition(Tokens, Inner);
    (void)EnhancedPythonParser::ExtractStringsFromPosition(Tokens, Outer);
    (void)EnhancedPythonParser::ExtractIntFromTuple(Text, Inner);
    (void)EnhancedPythonParser::ExtractFloatFromTuple(Text, Outer);
    (void)EnhancedPythonParser::ExtractStringFromTuple(Text, Inner);
    (void)EnhancedPythonParser::GetNestedIntegers(Text, Outer, Inner);
    (void)EnhancedPythonParser::GetNestedFloats(Text, Inner, Outer);
    (void)EnhancedPythonParser::GetNestedStrings(Text, Outer, Inner);
    if (List.Size() > 0)
    {
        (void)EnhancedPythonParser::GetNestedIntegers(List, Inner);
        (void)EnhancedPythonParser::GetNestedFloats(List, Outer);
        (void)EnhancedPythonParser::GetNestedStrings(List, Inner);
        (void)EnhancedPythonParser::ExtractStringFromTuple(List, Outer);
    }
    talmero::fuzz::ResetRecords();
    return 0;
}
