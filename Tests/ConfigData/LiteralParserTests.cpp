/*
 * Exercises the EnhancedPythonParser readers of Python-style literal text with table-driven gtest
 * cases: list and dict parsing, looking up a dict key's tokens, per-token and per-element number
 * and string extraction, and two-level nested access. Each case passes a text through U into a
 * parser call and turns the result into comparable std strings or vectors with Describe, Utf8 or
 * Std. Most cases also check through a fresh FLogCapture that nothing was logged. Later tests
 * drive the same entry points with deeply nested, random malformed and multi-megabyte input. They
 * check that list parsing agrees with the per-element readers and that the work finishes within a
 * generous time bound.
 */
#include "T_EnhancedPythonParser.h"
#include "ConfigDataTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{
using P = EnhancedPythonParser;
using Strings = std::vector<std::string>;

// Entries as "key=value" in key order (the map's own order is unspecified).
Strings Describe(const MyDict& D)
{
    Strings Out;
    for (const FString& Key : D.GetKeys())
        Out.push_back(ToStd(Key) + "=" + Describe(D.Get(Key)));
    std::sort(Out.begin(), Out.end());
    return Out;
}

// Keeps element order, unlike Describe, because token and string arrays are compared position by
// position.
Strings Utf8(const TArray<FString>& A)
{
    Strings Out;
    for (const FString& S : A)
        Out.push_back(ToStd(S));
    return Out;
}

// Copies into a std::vector so EXPECT_EQ can compare the result against the table vectors and
// print both sides on failure.
template <typename T> std::vector<T> Std(const TArray<T>& A)
{
    return std::vector<T>(A.begin(), A.end());
}

// Case texts are written as std::string, including non-ASCII UTF-8, and most parser inputs go
// through this wrapper.
FString U(const std::string& Utf8Text)
{
    return FString(Utf8Text);
}
} // namespace

// Each case lists the elements the parsed list should hold, as Describe renders them with a kind
// prefix (i, d, s, b). None and the boolean keywords read case-insensitively, and empty elements
// and trailing commas are dropped. Text after the closing bracket is ignored, and a nested bracket
// group stays one string element, with square brackets rendered as parentheses.
TEST(LiteralParser, ListValuesByKind)
{
    struct FCase
    {
        const char* Text;
        Strings Expected;
    };
    // In the number rows a lone sign reads as integer 0, a lone dot as 0.0 and 1e+ as 1.0. Text
    // outside the number shape, such as 1.2.3 or 0x1F, stays a string. 99999999999 clamps to
    // 2147483647 and its negative to -2147483648. An unclosed list or unclosed quote gives an
    // empty result.
    const std::vector<FCase> Cases = {
        {"[1, 2.5, 'a', None, True, (3,4)]", {"i:1", "d:2.5", "s:a", "b:false", "b:true", "s:(3,4)"}},
        {"(none, TRUE, fAlSe)", {"b:false", "b:true", "b:false"}},
        {"(1,,2,)", {"i:1", "i:2"}},
        {"  ( a , 'b' , \"\" )  tail ignored", {"s:a", "s:b", "s:"}},
        {"('x[0]',)", {"s:x(0)"}},
        {"(\"it's\", 'say \"hi\"')", {"s:it's", "s:say \"hi\""}},
        {"('a, (b', \"c)\")", {"s:a, (b", "s:c)"}},
        {"((1,(2,3)), [4, 5], 6)", {"s:(1,(2,3))", "s:(4, 5)", "i:6"}},
        {"(a}, b, c{, d)", {"s:a}, b, c{", "s:d"}},
        {"(1, 2)) (3)", {"i:1", "i:2"}},
        // Number test and conversions.
        {"(007, 1e3, -, +, ., 1e+, -2.5E-1, .5)",
         {"i:7", "d:1000", "i:0", "i:0", "d:0", "d:1", "d:-0.25", "d:0.5"}},
        {"(1.2.3, 1e, e5, 1e3.5, 0x1F, --1, 1+2)",
         {"s:1.2.3", "s:1e", "s:e5", "s:1e3.5", "s:0x1F", "s:--1", "s:1+2"}},
        {"(99999999999, -99999999999, 2147483647)", {"i:2147483647", "i:-2147483648", "i:2147483647"}},
        {"(中文, '屏幕')", {"s:中文", "s:屏幕"}},
        // Not a list, or never closed.
        {"1,2", {}},
        {"(1,2", {}},
        {"('abc, 1)", {}},
        {"()", {}},
        {"(", {}},
        {"", {}},
        {"   ", {}},
        {")(", {}},
    };
    for (const FCase& C : Cases)
    {
        // A fresh capture per case ties any stray log line to the text that caused it.
        FLogCapture Log;
        EXPECT_EQ(Describe(P::ParsePythonList(U(C.Text))), C.Expected) << C.Text;
        EXPECT_EQ(Log.Lines().Num(), 0) << C.Text << "\n" << ToStd(Log.Dump());
    }
}

TEST(LiteralParser, ListParsingFillsTheListThroughPut)
{
    // Element additions are logged only at verbose level, so the category is raised for the parse
    // and reset before asserting, leaving other tests at the default verbosity.
    LogMyList.SetVerbosity(ELogVerbosity::Verbose);
    FLogCapture Log;
    P::ParsePythonList(TEXT("(7, 'a', None)"));
    LogMyList.ResetVerbosity();
    // One message per element, in input order, with None reported as Bool false.
    EXPECT_EQ(Utf8(Log.Messages()), (Strings{"Add Integer: 7", "Add String: a", "Add Bool: false"}));
}

// In the dict rows a later duplicate key overwrites an earlier one (1: 5 then 1: 6 leaves 6).
// Quoted keys keep their inner spaces, and an entry without a colon, like c, is dropped. Values
// are typed like list elements, but square brackets in a dict value are kept as written.
TEST(LiteralParser, DictEntriesKeysAndValues)
{
    struct FCase
    {
        const char* Text;
        Strings Expected;
    };
    const std::vector<FCase> Cases = {
        {"{'a': 1, b: 'two', 3: [1,2], c}", {"3=s:[1,2]", "a=i:1", "b=s:two"}},
        {"{1: 5, 1: 6}", {"1=i:6"}},
        {"{A: 1, a: 2}", {"A=i:1", "a=i:2"}},
        {"{ ' k ' : None, \"x\": true, y: 2.5, z: (1, 2)}",
         {" k =b:false", "x=b:true", "y=d:2.5", "z=s:(1, 2)"}},
        {"{\"k:x\": (1:2), 'q': {a: 1}}", {"k:x=s:(1:2)", "q=s:{a: 1}"}},
        // Square brackets do not hide a colon from the key split.
        {"{[a: 1]: 2}", {"[a=s:1]: 2"}},
        // A stray closing bracket keeps the following commas from splitting.
        {"{a: ), b: 1}", {"a=s:), b: 1"}},
        {"{'unbalanced: 1}", {}},
        {"{a: 1", {}},
        {"a: 1", {}},
        {"{}", {}},
        {"", {}},
    };
    for (const FCase& C : Cases)
    {
        FLogCapture Log;
        EXPECT_EQ(Describe(P::ParsePythonDict(U(C.Text))), C.Expected) << C.Text;
        EXPECT_EQ(Log.Lines().Num(), 0) << C.Text << "\n" << ToStd(Log.Dump());
    }
    // Key lookup is case-sensitive: A is found and a is not.
    const MyDict D = P::ParsePythonDict(TEXT("{A: 1}"));
    EXPECT_TRUE(D.Contains(TEXT("A")));
    EXPECT_FALSE(D.Contains(TEXT("a")));
}

// A tuple holding tuples yields one token per element, with 2.5 printed as 2.500000 and None as
// False. A flat tuple, a bare word or a quoted string collapses into one parenthesised token
// without spaces, and a list value is wrapped whole. A missing key, a key differing only in case,
// or non-dict text gives nothing.
TEST(LiteralParser, ProcessDictKeyTokens)
{
    struct FCase
    {
        const char* Dict;
        const char* Key;
        Strings Expected;
    };
    const std::vector<FCase> Cases = {
        {"{38: ((1920,1080), (3840, 2160))}", "38", {"(1920,1080)", "(3840, 2160)"}},
        {"{38: ((1920,1080), None)}", "38", {"(1920,1080)", "False"}},
        {"{38: ((1,2), 5, 2.5, 'x', True)}", "38", {"(1,2)", "5", "2.500000", "x", "True"}},
        {"{10: (3840, 2160)}", "10", {"(3840,2160)"}},
        {"{1: ('a', b)}", "1", {"(\"a\",\"b\")"}},
        {"{1: (1.5, True, \"'q'\")}", "1", {"(1.500000,True,'q')"}},
        {"{1: ()}", "1", {"()"}},
        {"{1: 'x,y'}", "1", {"(x,y)"}},
        {"{1: abc}", "1", {"(\"abc\")"}},
        {"{1: '42'}", "1", {"(42)"}},
        {"{1: \"'a\"}", "1", {"('a)"}},
        {"{1: '(5, 6)'}", "1", {"(5,6)"}},
        {"{38: [(1,2),(3,4)]}", "38", {"([(1,2),(3,4)])"}},
        {"{1: 2}", "3", {}},
        {"{a: (1,2)}", "A", {}},
        {"not a dict", "1", {}},
        {"", "", {}},
    };
    for (const FCase& C : Cases)
    {
        FLogCapture Log;
        EXPECT_EQ(Utf8(P::ProcessDictKey(U(C.Dict), U(C.Key))), C.Expected) << C.Dict << " / " << C.Key;
        EXPECT_EQ(Log.Lines().Num(), 0) << C.Dict << "\n" << ToStd(Log.Dump());
    }
}

// A top-level number, None or float gives an empty result and logs one error naming the key.
TEST(LiteralParser, ProcessDictKeyOfANonTextValueLogsTheMismatchAndGivesNothing)
{
    for (const TCHAR* Text : {TEXT("{38: 5}"), TEXT("{38: None}"), TEXT("{38: 2.5}")})
    {
        FLogCapture Log;
        EXPECT_EQ(P::ProcessDictKey(Text, TEXT("38")).Num(), 0) << ToStd(Text);
        EXPECT_TRUE(Log.Has(TEXT("LogMyDict"), ELogVerbosity::Error, TEXT("Type mismatch for key: 38")))
            << ToStd(Log.Dump());
        // Exactly one line is logged per call, and nothing else.
        EXPECT_EQ(Log.Lines().Num(), 1);
    }
}

// Each token is read on its own by position, and numbers are split at every comma regardless of
// nesting. For example ((1,2),(3,4)) gives the strings (1, 2), (3 and 4) and no numbers.
TEST(LiteralParser, ExtractFromPosition)
{
    TArray<FString> Tokens;
    for (const char* T :
         {"(1920, x, 1080)", "None", "False", "42", "[1, 2.7, -3]", "true", " 42", "(1e3, -, 5)",
          "('a', \"b\", c, ,d)", "'solo'", "bare", "((1,2),(3,4))", "(0.5, 1e3, x)", "'", "(]"})
        Tokens.Add(U(T));

    struct FCase
    {
        int32 Position;
        std::vector<int32> Ints;
        std::vector<float> Floats;
        Strings Texts;
    };
    // 1e3 reads as int 1 but float 1000, and a lone - reads as 0. Pieces that are not numbers,
    // such as x, are dropped from the number arrays but kept in the string array. A leading space
    // makes 42 non-numeric, the tokens False and true give nothing, and None comes back only as
    // text. Positions -1 and Num() give empty arrays.
    const std::vector<FCase> Cases = {
        {0, {1920, 1080}, {1920.f, 1080.f}, {"1920", "x", "1080"}},
        {1, {}, {}, {"None"}},
        {2, {}, {}, {}},
        {3, {42}, {42.f}, {"42"}},
        {4, {1, 2, -3}, {1.f, 2.7f, -3.f}, {"1", "2.7", "-3"}},
        {5, {}, {}, {}},
        {6, {}, {}, {" 42"}},
        {7, {1, 0, 5}, {1000.f, 0.f, 5.f}, {"1e3", "-", "5"}},
        {8, {}, {}, {"a", "b", "c", "", "d"}},
        {9, {}, {}, {"solo"}},
        {10, {}, {}, {"bare"}},
        {11, {}, {}, {"(1", "2)", "(3", "4)"}},
        {12, {0, 1}, {0.5f, 1000.f}, {"0.5", "1e3", "x"}},
        {13, {}, {}, {""}},
        {14, {}, {}, {"(]"}},
        {-1, {}, {}, {}},
        {Tokens.Num(), {}, {}, {}},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Position);
        EXPECT_EQ(Std(P::ExtractIntegersFromPosition(Tokens, C.Position)), C.Ints);
        EXPECT_EQ(Std(P::ExtractFloatsFromPosition(Tokens, C.Position)), C.Floats);
        EXPECT_EQ(Utf8(P::ExtractStringsFromPosition(Tokens, C.Position)), C.Texts);
    }
    // An empty token array gives nothing even at position 0.
    EXPECT_EQ(P::ExtractIntegersFromPosition(TArray<FString>(), 0).Num(), 0);
}

// Reads one tuple element three ways. The int reader truncates toward zero (1.9 to 1, -1.9 to -1),
// and the string reader prints floats with six decimals. True gives 1, and quoted numbers convert
// ('12' to 12, '2.5' to 2 and 2.5). Anything else gives 0.
TEST(LiteralParser, ExtractFromTupleByElementKind)
{
    struct FCase
    {
        const char* Text;
        int32 Index;
        int32 Int;
        float Float;
        const char* String;
    };
    // 1e999 overflows, so the int reader clamps to INT_MAX and the float reader gives infinity,
    // printed as inf. Negative or past-the-end indices and text that is not a tuple give 0 and
    // empty strings.
    const std::vector<FCase> Cases = {
        {"(1.9, -1.9)", 0, 1, 1.9f, "1.900000"},
        {"(1.9, -1.9)", 1, -1, -1.9f, "-1.900000"},
        {"(7, 'x', '12', True, False, (3,4), '2.5')", 0, 7, 7.f, "7"},
        {"(7, 'x', '12', True, False, (3,4), '2.5')", 1, 0, 0.f, "x"},
        {"(7, 'x', '12', True, False, (3,4), '2.5')", 2, 12, 12.f, "12"},
        {"(7, 'x', '12', True, False, (3,4), '2.5')", 3, 1, 1.f, "True"},
        {"(7, 'x', '12', True, False, (3,4), '2.5')", 4, 0, 0.f, "False"},
        {"(7, 'x', '12', True, False, (3,4), '2.5')", 5, 0, 0.f, "(3,4)"},
        {"(7, 'x', '12', True, False, (3,4), '2.5')", 6, 2, 2.5f, "2.5"},
        {"(1e999, -1e999)", 0, INT_MAX, HUGE_VALF, "inf"},
        {"(1,2)", 5, 0, 0.f, ""},
        {"(1,2)", 2, 0, 0.f, ""},
        {"(1,2)", -1, 0, 0.f, ""},
        {"not a tuple", 0, 0, 0.f, ""},
        {"", 0, 0, 0.f, ""},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(std::string(C.Text) + " @" + std::to_string(C.Index));
        FLogCapture Log;
        EXPECT_EQ(P::ExtractIntFromTuple(U(C.Text), C.Index), C.Int);
        EXPECT_FLOAT_EQ(P::ExtractFloatFromTuple(U(C.Text), C.Index), C.Float);
        EXPECT_EQ(ToStd(P::ExtractStringFromTuple(U(C.Text), C.Index)), C.String);
        // Out-of-range indices here are silent.
        EXPECT_EQ(Log.Lines().Num(), 0) << ToStd(Log.Dump());
    }
}

// The GetNested readers take the outer element, then its inner element, and read that inner
// element as a list. A scalar inner element yields just itself. For example, Outputs at (0, 1) is
// (0.0,0.0,0.5,1.0), which gives the ints 0, 0, 0, 1 by truncation.
TEST(LiteralParser, NestedElements)
{
    const char* Outputs = "(([1,2,3], (0.0,0.0,0.5,1.0), 1, (1920,1080)),)";
    const char* Groups = "(('G1', ((1,'A'),(2,'B'))),)";
    const char* Mixed = "((None, '7', 2.9, (1, '8', x, True, 3.5, -2.5), word), 5)";
    struct FCase
    {
        const char* Text;
        int32 Outer;
        int32 Inner;
        std::vector<int32> Ints;
        std::vector<float> Floats;
        Strings Texts;
    };
    // Nested tuples inside the inner element stay raw with their quotes, as in the Groups row. In
    // Mixed, None reads as the text False, '7' converts to 7 and 2.9 truncates to 2. In the inner
    // tuple, x and True drop out of the numbers and -2.5 truncates to -2.
    const std::vector<FCase> Cases = {
        {Outputs, 0, 0, {1, 2, 3}, {1.f, 2.f, 3.f}, {"1", "2", "3"}},
        {Outputs,
         0,
         1,
         {0, 0, 0, 1},
         {0.f, 0.f, 0.5f, 1.f},
         {"0.000000", "0.000000", "0.500000", "1.000000"}},
        {Outputs, 0, 2, {1}, {1.f}, {"1"}},
        {Outputs, 0, 3, {1920, 1080}, {1920.f, 1080.f}, {"1920", "1080"}},
        {Groups, 0, 0, {}, {}, {"G1"}},
        {Groups, 0, 1, {}, {}, {"(1,'A')", "(2,'B')"}},
        {Mixed, 0, 0, {}, {}, {"False"}},
        {Mixed, 0, 1, {7}, {7.f}, {"7"}},
        {Mixed, 0, 2, {2}, {2.9f}, {"2.900000"}},
        {Mixed,
         0,
         3,
         {1, 8, 3, -2},
         {1.f, 8.f, 3.5f, -2.5f},
         {"1", "8", "x", "True", "3.500000", "-2.500000"}},
        {Mixed, 0, 4, {}, {}, {"word"}},
        // Indices that do not fit.
        {Outputs, 1, 0, {}, {}, {}},
        {Outputs, 0, 4, {}, {}, {}},
        {Outputs, 0, -1, {}, {}, {}},
        {"", 0, 0, {}, {}, {}},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(std::string(C.Text) + " @" + std::to_string(C.Outer) + "," + std::to_string(C.Inner));
        FLogCapture Log;
        EXPECT_EQ(Std(P::GetNestedIntegers(U(C.Text), C.Outer, C.Inner)), C.Ints);
        EXPECT_EQ(Std(P::GetNestedFloats(U(C.Text), C.Outer, C.Inner)), C.Floats);
        EXPECT_EQ(Utf8(P::GetNestedStrings(U(C.Text), C.Outer, C.Inner)), C.Texts);
        EXPECT_EQ(Log.Lines().Num(), 0) << ToStd(Log.Dump());
    }
}

// An outer element that is not a tuple (the 5 at index 1), or a negative outer index, makes each
// of the three getters log one error under LogMyList and return nothing.
TEST(LiteralParser, NestedOuterElementOfTheWrongKindOrIndexGivesNothingAfterTheListError)
{
    struct FCase
    {
        const char* Text;
        int32 Outer;
        const TCHAR* Line;
    };
    const std::vector<FCase> Cases = {
        {"((1,2), 5)", 1, TEXT("Type mismatch at index: 1")},
        {"((1,2), 5)", -1, TEXT("Index out of range: -1")},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Outer);
        FLogCapture Log;
        EXPECT_EQ(P::GetNestedIntegers(U(C.Text), C.Outer, 0).Num(), 0);
        EXPECT_EQ(P::GetNestedFloats(U(C.Text), C.Outer, 0).Num(), 0);
        EXPECT_EQ(P::GetNestedStrings(U(C.Text), C.Outer, 0).Num(), 0);
        // Three calls give three identical lines and no others.
        EXPECT_EQ(Log.Count(C.Line), 3) << ToStd(Log.Dump());
        EXPECT_TRUE(Log.Has(TEXT("LogMyList"), ELogVerbosity::Error, C.Line));
        EXPECT_EQ(Log.Lines().Num(), 3);
    }
}

// The loop only requires that every call returns and that per-element string reads match the
// parsed list. Exact results are checked after it.
TEST(LiteralParser, MalformedAndHostileTextNeverBreaksAnOperation)
{
    // Two hundred thousand levels of nesting; depth alone must not break any call below.
    const int32 Depth = 200000;
    const std::string DeepParens = std::string(Depth, '(') + "1" + std::string(Depth, ')');
    const std::string DeepUnclosed = std::string(Depth, '[');
    const std::string DeepStray = std::string(Depth, ')') + "(1, 2)";
    const std::string DeepDict = "{k: " + std::string(Depth, '(') + std::string(Depth, ')') + "}";
    const std::vector<std::string> Texts = {
        DeepParens, DeepUnclosed, DeepStray, DeepDict, "'", "\"",  "'''", "{",   "}",  "(",
        ")",        "[]]]",       "{{{",     ",",      ":", "(,)", "{:}", "(')", "{'}"};
    for (const std::string& Raw : Texts)
    {
        SCOPED_TRACE(Raw.substr(0, 40));
        const FString Text = U(Raw);
        const MyList List = P::ParsePythonList(Text);
        P::ParsePythonDict(Text);
        P::ProcessDictKey(Text, TEXT("k"));
        P::GetNestedIntegers(Text, 0, 0);
        P::GetNestedFloats(Text, 0, 0);
        P::GetNestedStrings(Text, 0, 0);
        // The per-element readers agree with the parsed list, and stop at its end.
        for (int32 I = 0; I <= List.Size(); ++I)
        {
            // For a string element the reader must return the element's own text, and one past the
            // end must give an empty string.
            const FString Expected =
                I < List.Size() && List.Get(I).index() == 2 ? std::get<2>(List.Get(I)) : FString();
            // Non-string elements are skipped because the string reader converts them, as the
            // tuple tests show.
            if (I == List.Size() || List.Get(I).index() == 2)
            {
                EXPECT_EQ(ToStd(P::ExtractStringFromTuple(Text, I)), ToStd(Expected));
            }
        }
        // The raw text also feeds the position readers as a single token.
        TArray<FString> Tokens;
        Tokens.Add(Text);
        P::ExtractIntegersFromPosition(Tokens, 0);
        P::ExtractStringsFromPosition(Tokens, 0);
    }
    // Compared with EXPECT_TRUE so that a failure does not print hundreds of kilobytes.
    const std::string Inner = std::string(Depth - 1, '(') + "1" + std::string(Depth - 1, ')');
    // Parsing strips only the outer pair, leaving one element with Depth-1 parentheses around 1.
    EXPECT_TRUE(Describe(P::ParsePythonList(U(DeepParens))) == Strings{"s:" + Inner});
    const std::string Innermost = std::string(Depth - 2, '(') + "1" + std::string(Depth - 2, ')');
    // Element 0 is DeepParens, and its only inner element has Depth-1 levels. Reading that as a
    // list leaves one element with Depth-2 levels.
    EXPECT_TRUE(Utf8(P::GetNestedStrings(U("(" + DeepParens + ",)"), 0, 0)) == Strings{Innermost});
    // Unclosed and stray-closer texts both parse to an empty list.
    EXPECT_EQ(P::ParsePythonList(U(DeepUnclosed)).Size(), 0);
    EXPECT_EQ(P::ParsePythonList(U(DeepStray)).Size(), 0);
    // The dict value comes back as one token with one parenthesis pair fewer on each side.
    EXPECT_TRUE(Utf8(P::ProcessDictKey(U(DeepDict), TEXT("k"))) ==
                Strings{std::string(Depth - 1, '(') + std::string(Depth - 1, ')')});
}

// Builds 500 random lists of up to seven elements from pieces with known renderings and checks
// each parse element by element. It then cross-checks the int and string tuple readers at each
// index.
TEST(LiteralParser, RandomWellFormedListsComeBackElementByElement)
{
    // The fixed seed makes a failure replay with the same texts.
    std::mt19937 Random(20240611);
    auto Pick = [&](const std::string& From) { return From[Random() % From.size()]; };
    // Square brackets inside strings and nested pieces are expected back as parentheses.
    auto Brackets = [](std::string Text)
    {
        std::replace(Text.begin(), Text.end(), '[', '(');
        std::replace(Text.begin(), Text.end(), ']', ')');
        return Text;
    };
    for (int32 Round = 0; Round < 500; ++Round)
    {
        // Half the lists use square brackets; the closer is swapped to match further down.
        const bool bSquare = Random() % 2;
        std::string Text = bSquare ? "[" : "(";
        Strings Expected;
        const int32 Count = static_cast<int32>(Random() % 8);
        for (int32 I = 0; I < Count; ++I)
        {
            // Separators vary between ", " and " ," so whitespace on both sides of a comma must be
            // trimmed.
            Text += I == 0 ? (Random() % 2 ? " " : "") : std::string(Random() % 2 ? ", " : " ,");
            std::string Piece;
            switch (Random() % 6)
            {
            case 0:
            {
                const int32 Value = static_cast<int32>(Random() % 2000001) - 1000000;
                Piece = std::to_string(Value);
                Expected.push_back("i:" + Piece);
                break;
            }
            case 1:
            {
                // Quarter steps from -500 to 500 are exact in binary, so %.2f writes each value
                // exactly and %.17g gives its shortest form. For example, a draw of 2005 gives
                // 1.25, written as 1.25 and expected as d:1.25.
                const double Value = (static_cast<int32>(Random() % 4001) - 2000) / 4.0;
                char Buf[40];
                std::snprintf(Buf, sizeof(Buf), "%.2f", Value);
                Piece = Buf;
                std::snprintf(Buf, sizeof(Buf), "d:%.17g", Value);
                Expected.push_back(Buf);
                break;
            }
            case 2:
            {
                // Any text but its own quote; brackets inside come back as parentheses.
                const char Quote = Random() % 2 ? '\'' : '"';
                std::string Content;
                for (int32 C = static_cast<int32>(Random() % 6); C > 0; --C)
                    Content += Pick(Quote == '\'' ? "ab ,:[]()\"" : "ab ,:[]()'");
                // The content never holds its own quote character, so the string ends exactly at
                // the closing quote.
                Piece = Quote + Content + Quote;
                Expected.push_back("s:" + Brackets(Content));
                break;
            }
            case 3:
                // Two-character words from a, b, c and underscore cannot read as a number or
                // keyword.
                Piece = std::string(1, Pick("abc")) + Pick("abc_");
                Expected.push_back("s:" + Piece);
                break;
            case 4:
            {
                static const std::vector<std::pair<const char*, const char*>> Words = {
                    {"None", "b:false"}, {"true", "b:true"}, {"FALSE", "b:false"}, {"True", "b:true"}};
                const auto& Word = Words[Random() % Words.size()];
                Piece = Word.first;
                Expected.push_back(Word.second);
                break;
            }
            default:
                // Fixed nested pieces, holding a quoted comma and braces, come back whole as one
                // string element.
                Piece = Random() % 2 ? "[1, ('a,b', [2])]" : "(x, {y: 1})";
                Expected.push_back("s:" + Brackets(Piece));
                break;
            }
            Text += Piece;
        }
        // One round in three ends with a trailing comma, which must be dropped. With no elements
        // this gives (,) and an empty expectation.
        Text += Random() % 3 == 0 ? ",)" : ")";
        if (bSquare)
            Text.back() = ']';
        SCOPED_TRACE(Text);

        const FString Input = U(Text);
        const MyList List = P::ParsePythonList(Input);
        // ASSERT ends the round so the index checks never run on a mismatched list.
        ASSERT_EQ(Describe(List), Expected);
        for (int32 I = 0; I < List.Size(); ++I)
        {
            const MyValue V = List.Get(I);
            // The variant at index 0 is compared with the int reader and the one at index 2 with
            // the string reader.
            if (V.index() == 0)
            {
                EXPECT_EQ(P::ExtractIntFromTuple(Input, I), std::get<0>(V));
            }
            else if (V.index() == 2)
            {
                EXPECT_EQ(ToStd(P::ExtractStringFromTuple(Input, I)), ToStd(std::get<2>(V)));
            }
        }
        // Reading one past the end gives an empty string.
        EXPECT_EQ(ToStd(P::ExtractStringFromTuple(Input, List.Size())), "");
    }
}

// Runs 3000 texts of 0 to 23 characters drawn from this alphabet, with a fixed seed.
TEST(LiteralParser, RandomHostileTextIsSafe)
{
    // Short texts over the characters the grammar reacts to; the sanitizer build checks every access.
    const std::string Alphabet = "()[]{}'\",: 1-.eaN";
    std::mt19937 Random(7);
    for (int32 Round = 0; Round < 3000; ++Round)
    {
        std::string Raw;
        for (int32 I = static_cast<int32>(Random() % 24); I > 0; --I)
            Raw += Alphabet[Random() % Alphabet.size()];
        const FString Text = U(Raw);
        // Every element after the first needs a comma, so no parse may yield more than commas + 1
        // entries. This bounds the list and dict sizes without knowing the exact results.
        const int32 Commas = static_cast<int32>(std::count(Raw.begin(), Raw.end(), ','));
        const MyList List = P::ParsePythonList(Text);
        EXPECT_LE(List.Size(), Commas + 1) << Raw;
        EXPECT_LE(P::ParsePythonDict(Text).Size(), Commas + 1) << Raw;
        // Indices from -1 to Size() probe one step past each end, for both outer and inner
        // positions.
        for (int32 I = -1; I <= List.Size(); ++I)
        {
            P::GetNestedIntegers(Text, I, 0);
            P::GetNestedStrings(Text, 0, I);
            P::ExtractFloatFromTuple(Text, I);
        }
        // The raw text as the value of key 1 yields tokens in whatever shape ProcessDictKey
        // builds. The raw text itself is appended so the position readers see both.
        TArray<FString> Tokens = P::ProcessDictKey(U("{1:" + Raw + "}"), TEXT("1"));
        Tokens.Add(Text);
        for (int32 I = 0; I < Tokens.Num(); ++I)
        {
            P::ExtractFloatsFromPosition(Tokens, I);
            P::ExtractStringsFromPosition(Tokens, I);
        }
    }
}

TEST(LiteralParser, MultiMegabyteValuesParseInLinearTime)
{
    // About 10 MB of one line: 1.2 million integers.
    const int32 Count = 1200000;
    std::string Numbers;
    // Each number has seven digits (1000000 to 2199999) plus ", ", so 9 bytes each. 1.2 million
    // numbers take 10799998 bytes, just over the 10 MB checked below.
    Numbers.reserve(static_cast<size_t>(Count) * 9);
    for (int32 I = 0; I < Count; ++I)
    {
        if (I > 0)
            Numbers += ", ";
        Numbers += std::to_string(1000000 + I);
    }
    ASSERT_GT(Numbers.size(), 10u * 1000u * 1000u);
    const FString ListText = U("[" + Numbers + "]");
    const FString DictText = U("{7: (" + Numbers + ")}");
    // A 10 MiB quoted string of x, followed by a second element.
    const FString LongString = U("('" + std::string(10u * 1024u * 1024u, 'x') + "', 5)");

    // The clock starts after the inputs are built, so only parsing and reading are timed.
    const auto Start = std::chrono::steady_clock::now();
    const MyList List = P::ParsePythonList(ListText);
    ASSERT_EQ(List.Size(), Count);
    EXPECT_EQ(List.GetIntAt(Count - 1), 1000000 + Count - 1);

    // The whole tuple value comes back as one token, which the position reader then splits into
    // all 1.2 million integers.
    const TArray<FString> Tokens = P::ProcessDictKey(DictText, TEXT("7"));
    ASSERT_EQ(Tokens.Num(), 1);
    const TArray<int32> Ints = P::ExtractIntegersFromPosition(Tokens, 0);
    ASSERT_EQ(Ints.Num(), Count);
    EXPECT_EQ(Ints[Count - 1], 1000000 + Count - 1);

    EXPECT_EQ(P::ExtractIntFromTuple(ListText, Count - 1), 1000000 + Count - 1);
    EXPECT_EQ(P::ExtractStringFromTuple(LongString, 0).Len(), 10 * 1024 * 1024);
    EXPECT_EQ(P::ExtractIntFromTuple(LongString, 1), 5);
    // Without its closing quote the string never ends, so the list is never closed and comes back
    // empty.
    EXPECT_EQ(P::ParsePythonList(U("('" + std::string(10u * 1024u * 1024u, 'x') + ", 5)")).Size(), 0);
    // A per-character re-parse would not finish here; the linear walk takes about two seconds, and
    // under half a minute in the unoptimised sanitizer build. The bound leaves room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(240));
}
