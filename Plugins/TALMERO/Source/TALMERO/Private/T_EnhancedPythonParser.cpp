/*
 * Reads Python-literal text such as tuples, lists and dicts into MyList and MyDict values, and
 * pulls ints, floats and strings back out of them. ParsePythonList and ParsePythonDict find the
 * outer bracket pair with ExtractBracketContent and cut its content at top-level commas with
 * SplitWithNesting. ParseAndAddValue then classifies each non-empty piece as bool, text, int32 or
 * double. A piece that starts with a bracket is kept as text, so a nested tuple is parsed again
 * only when a getter reaches it. ProcessDictKey turns one dict value into token strings for the
 * ExtractXFromPosition functions, while the ExtractXFromTuple and GetNestedX functions index into
 * parsed lists and catch the list getters' exceptions, giving zero, empty or partial results.
 */
#include "T_EnhancedPythonParser.h"

#include <cmath>
#include <limits>

DEFINE_LOG_CATEGORY(LogEnhancedParser);

namespace
{
bool IsQuoteChar(TCHAR C)
{
    // Both quote styles open and close strings in the scanners below; a quote of the other kind
    // inside a string is plain text, and a backslash has no special meaning.
    return C == TEXT('"') || C == TEXT('\'');
}

bool IsOpeningBracket(TCHAR C)
{
    return C == TEXT('(') || C == TEXT('[') || C == TEXT('{');
}

bool IsClosingBracket(TCHAR C)
{
    return C == TEXT(')') || C == TEXT(']') || C == TEXT('}');
}

bool BeginsWith(const FString& Text, TCHAR C)
{
    return !Text.IsEmpty() && Text[0] == C;
}

bool EndsWithChar(const FString& Text, TCHAR C)
{
    return !Text.IsEmpty() && Text[Text.Len() - 1] == C;
}

bool BeginsWithQuote(const FString& Text)
{
    return !Text.IsEmpty() && IsQuoteChar(Text[0]);
}

// First and last character are the same quote; a lone quote counts too (it is then kept as is).
bool IsQuotedValue(const FString& Text)
{
    return BeginsWithQuote(Text) && Text[Text.Len() - 1] == Text[0];
}

bool HasFloatMarker(const FString& Text)
{
    // Any '.', 'e' or 'E' makes ParseAndAddValue store a double, so "1e3" becomes 1000.0 while
    // "1000" stays an int32.
    for (const TCHAR C : Text.GetStd())
    {
        if (C == TEXT('.') || C == TEXT('e') || C == TEXT('E'))
        {
            return true;
        }
    }
    return false;
}

bool IsBoolWord(const FString& Text)
{
    // Matched ignoring case, so "true" and "FALSE" count; ExtractFromToken uses this to give
    // nothing for a bare boolean token.
    return Text.Equals(TEXT("True"), ESearchCase::IgnoreCase) ||
           Text.Equals(TEXT("False"), ESearchCase::IgnoreCase);
}

// Truncation toward zero that stays defined for values beyond the int32 range (1e999 parses as inf).
int32 TruncateToInt32(double Value)
{
    // NaN has no integer value, so it maps to 0 before any comparison or cast.
    if (std::isnan(Value))
    {
        return 0;
    }
    // Values at or past either end clamp, so 3e9 gives 2147483647 and -3e9 gives -2147483648;
    // inside the range the cast truncates, so -2.7 gives -2.
    if (Value >= static_cast<double>(std::numeric_limits<int32>::max()))
    {
        return std::numeric_limits<int32>::max();
    }
    if (Value <= static_cast<double>(std::numeric_limits<int32>::min()))
    {
        return std::numeric_limits<int32>::min();
    }
    return static_cast<int32>(Value);
}

const TCHAR* PythonBoolText(bool bValue)
{
    return bValue ? TEXT("True") : TEXT("False");
}

// A value as the string getters give it back.
FString LiteralText(const MyValue& Value)
{
    // Indices follow MyValue's order as used throughout: 0 int32, 1 double, 2 FString, 3 bool.
    // Doubles get six decimals, so 2.5 reads back as 2.500000, and text comes back without quotes.
    switch (Value.index())
    {
    case 0:
        return FString::Printf(TEXT("%d"), std::get<0>(Value));
    case 1:
        return FString::Printf(TEXT("%.6f"), std::get<1>(Value));
    case 2:
        return std::get<2>(Value);
    default:
        return PythonBoolText(std::get<3>(Value));
    }
}

// Removes one pair of matching quotes, single quotes tested first.
FString StripTokenQuotes(const FString& Piece)
{
    // Only a matching pair is removed: 'a' gives a, while mixed quotes such as 'a" stay as they
    // are.
    if (BeginsWith(Piece, TEXT('\'')) && EndsWithChar(Piece, TEXT('\'')))
    {
        return Piece.Mid(1, Piece.Len() - 2);
    }
    if (BeginsWith(Piece, TEXT('"')) && EndsWithChar(Piece, TEXT('"')))
    {
        return Piece.Mid(1, Piece.Len() - 2);
    }
    return Piece;
}

bool IsBracketedToken(const FString& Token)
{
    // Only parentheses or square brackets qualify, and the pair must match, so "(1,2]" is
    // converted as one whole token.
    return Token.Len() >= 2 && ((BeginsWith(Token, TEXT('(')) && EndsWithChar(Token, TEXT(')'))) ||
                                (BeginsWith(Token, TEXT('[')) && EndsWithChar(Token, TEXT(']'))));
}

// The pieces of a bracketed token: a plain split on ',' (nesting is not considered), empty pieces
// dropped before trimming.
TArray<FString> SplitTokenContent(const FString& Token)
{
    TArray<FString> Pieces;
    // Culling in ParseIntoArray drops empty pieces before trimming, so "(1,,2)" gives two pieces
    // while "(1, ,2)" keeps a blank piece that trims to empty.
    Token.Mid(1, Token.Len() - 2).ParseIntoArray(Pieces, TEXT(","), true);
    for (FString& Piece : Pieces)
    {
        Piece = Piece.TrimStartAndEnd();
    }
    return Pieces;
}

// Shared by the three token extractors; Convert turns one token piece into zero or one results.
template <typename T, typename FConvert>
TArray<T> ExtractFromToken(const TArray<FString>& Tokens, int32 Position, FConvert Convert)
{
    TArray<T> Result;
    // An index past either end gives an empty array rather than an error.
    if (!Tokens.IsValidIndex(Position))
    {
        return Result;
    }
    const FString& Token = Tokens[Position];
    // A bare True or False is neither a number nor a string token, so all three extractors give
    // nothing for it.
    if (IsBoolWord(Token))
    {
        return Result;
    }
    if (IsBracketedToken(Token))
    {
        for (const FString& Piece : SplitTokenContent(Token))
        {
            Convert(Piece, Result);
        }
        return Result;
    }
    Convert(Token, Result);
    return Result;
}
} // namespace

FString EnhancedPythonParser::Trim(const FString& Text)
{
    return Text.TrimStartAndEnd();
}

// Accepts an optional leading sign, digits, at most one '.' before any exponent, and one 'e' or
// 'E' that is neither first nor last and may carry its own sign: "-1.5e+3" passes, while "1.2.3",
// "1e2.5" and "e5" fail.
bool EnhancedPythonParser::IsNumber(const FString& Text)
{
    const int32 Length = Text.Len();
    if (Length == 0)
    {
        return false;
    }
    bool bSeenDot = false;
    bool bSeenExponent = false;
    for (int32 I = 0; I < Length; ++I)
    {
        const TCHAR C = Text[I];
        // A sign in front is skipped; a sign anywhere else is handled by the exponent branch
        // below.
        if (I == 0 && (C == TEXT('+') || C == TEXT('-')))
        {
            continue;
        }
        if (C == TEXT('.'))
        {
            if (bSeenDot || bSeenExponent)
            {
                return false;
            }
            bSeenDot = true;
        }
        else if (C == TEXT('e') || C == TEXT('E'))
        {
            if (bSeenExponent || I == 0 || I == Length - 1)
            {
                return false;
            }
            bSeenExponent = true;
        }
        else if (C == TEXT('+') || C == TEXT('-'))
        {
            // Only the exponent's own sign, directly behind the letter.
            const TCHAR Previous = Text[I - 1];
            if (!bSeenExponent || (Previous != TEXT('e') && Previous != TEXT('E')))
            {
                return false;
            }
        }
        else if (C < TEXT('0') || C > TEXT('9'))
        {
            return false;
        }
    }
    return true;
}

bool EnhancedPythonParser::IsFloat(const FString& Text)
{
    // Only a '.' counts here, unlike HasFloatMarker, so "1e5" is not a float by this test.
    return Text.Contains(TEXT("."));
}

FString EnhancedPythonParser::ParseString(const FString& Text)
{
    // Drops the first and last character whatever they are, so the caller must already know the
    // text is quoted; text shorter than two characters is returned as is.
    if (Text.Len() >= 2)
    {
        return Text.Mid(1, Text.Len() - 2);
    }
    return Text;
}

FString EnhancedPythonParser::PreprocessPythonData(const FString& Text)
{
    // Applied everywhere, inside quoted strings as well: lists and tuples are read alike.
    FString Result = Text;
    // For example "(1, [2, 3])" becomes "(1, (2, 3))", so ExtractBracketContent with '(' and ')'
    // finds either form.
    for (TCHAR& C : Result.GetStd())
    {
        if (C == TEXT('['))
        {
            C = TEXT('(');
        }
        else if (C == TEXT(']'))
        {
            C = TEXT(')');
        }
    }
    return Result;
}

// Cuts only at delimiters at depth zero and outside quotes, counting all three bracket kinds in
// one depth: "1, (2, 3), 'a,b'" gives "1", " (2, 3)" and " 'a,b'", untrimmed.
TArray<FString> EnhancedPythonParser::SplitWithNesting(const FString& Text, TCHAR Delimiter)
{
    TArray<FString> Pieces;
    const int32 Length = Text.Len();
    int32 PieceStart = 0;
    int32 Depth = 0;
    TCHAR OpenQuote = 0;
    for (int32 I = 0; I < Length; ++I)
    {
        const TCHAR C = Text[I];
        if (OpenQuote != 0)
        {
            if (C == OpenQuote)
            {
                OpenQuote = 0;
            }
        }
        else if (IsQuoteChar(C))
        {
            OpenQuote = C;
        }
        else if (IsOpeningBracket(C))
        {
            ++Depth;
        }
        else if (IsClosingBracket(C))
        {
            --Depth;
        }
        else if (C == Delimiter && Depth == 0)
        {
            Pieces.Add(Text.Mid(PieceStart, I - PieceStart));
            PieceStart = I + 1;
        }
    }
    // The last piece is added only when non-empty, so "1,2," gives two pieces and empty input
    // gives none; empty pieces between two delimiters are still added and callers skip them after
    // trimming.
    if (PieceStart < Length)
    {
        Pieces.Add(Text.Mid(PieceStart, Length - PieceStart));
    }
    return Pieces;
}

// Returns the text between a leading Open and its matching Close, ignoring anything after it, so
// "(1, (2), 3) tail" gives "1, (2), 3". Only Open and Close change the depth, and quoted text is
// skipped. Input that, once trimmed, does not start with Open or never closes gives an empty
// string, which callers treat as no elements.
FString EnhancedPythonParser::ExtractBracketContent(const FString& Text, TCHAR Open, TCHAR Close)
{
    const FString Trimmed = Text.TrimStartAndEnd();
    const int32 Length = Trimmed.Len();
    if (Length < 2 || Trimmed[0] != Open)
    {
        return FString();
    }
    int32 Depth = 1;
    TCHAR OpenQuote = 0;
    for (int32 I = 1; I < Length; ++I)
    {
        const TCHAR C = Trimmed[I];
        if (OpenQuote != 0)
        {
            if (C == OpenQuote)
            {
                OpenQuote = 0;
            }
        }
        else if (IsQuoteChar(C))
        {
            OpenQuote = C;
        }
        else if (C == Open)
        {
            ++Depth;
        }
        else if (C == Close && --Depth == 0)
        {
            return Trimmed.Mid(1, I - 1);
        }
    }
    return FString();
}

// Order matters: None and the bool words are tested before quotes and numbers, and None is stored
// as false, so it cannot later be told apart from False. Quoted text loses its quotes, so '5'
// becomes the text 5 while 5 becomes int32 5 and 5.0 the double 5.0; a bare name is stored as
// trimmed text.
void EnhancedPythonParser::ParseAndAddValue(const FString& Value, MyList& List)
{
    const FString Text = Value.TrimStartAndEnd();
    if (Text.Equals(TEXT("None"), ESearchCase::IgnoreCase) ||
        Text.Equals(TEXT("False"), ESearchCase::IgnoreCase))
    {
        List.Put(false);
    }
    else if (Text.Equals(TEXT("True"), ESearchCase::IgnoreCase))
    {
        List.Put(true);
    }
    else if (IsQuotedValue(Text))
    {
        List.Put(Text.Len() >= 2 ? Text.Mid(1, Text.Len() - 2) : Text);
    }
    else if (BeginsWith(Text, TEXT('(')) || BeginsWith(Text, TEXT('[')))
    {
        // Nested tuples stay text; callers parse them on demand.
        List.Put(Text);
    }
    else if (IsNumber(Text))
    {
        if (HasFloatMarker(Text))
        {
            List.Put(FCString::Atod(*Text));
        }
        else
        {
            List.Put(FCString::Atoi(*Text));
        }
    }
    else
    {
        List.Put(Text);
    }
}

// Same classification as the list form, but only '(' marks a nested value, and ParsePythonDict
// does not convert square brackets, so a value [1, 2] fails the number test and is stored as the
// text [1, 2].
void EnhancedPythonParser::ParseAndAddValue(const FString& Key, const FString& Value, MyDict& Dict)
{
    const FString Text = Value.TrimStartAndEnd();
    if (Text.Equals(TEXT("None"), ESearchCase::IgnoreCase) ||
        Text.Equals(TEXT("False"), ESearchCase::IgnoreCase))
    {
        Dict.Set(Key, false);
    }
    else if (Text.Equals(TEXT("True"), ESearchCase::IgnoreCase))
    {
        Dict.Set(Key, true);
    }
    else if (IsQuotedValue(Text))
    {
        Dict.Set(Key, Text.Len() >= 2 ? Text.Mid(1, Text.Len() - 2) : Text);
    }
    else if (BeginsWith(Text, TEXT('(')))
    {
        Dict.Set(Key, Text);
    }
    else if (IsNumber(Text))
    {
        if (HasFloatMarker(Text))
        {
            Dict.Set(Key, FCString::Atod(*Text));
        }
        else
        {
            Dict.Set(Key, FCString::Atoi(*Text));
        }
    }
    else
    {
        Dict.Set(Key, Text);
    }
}

// Square brackets become parentheses first, so [1, 'a', (2, 3)] yields int32 1, the text a and the
// text (2, 3); text with no leading bracket gives an empty list.
MyList EnhancedPythonParser::ParsePythonList(const FString& Text)
{
    MyList Result;
    const FString Content = ExtractBracketContent(PreprocessPythonData(Text), TEXT('('), TEXT(')'));
    for (const FString& Piece : SplitWithNesting(Content, TEXT(',')))
    {
        const FString Element = Piece.TrimStartAndEnd();
        if (!Element.IsEmpty())
        {
            ParseAndAddValue(Element, Result);
        }
    }
    return Result;
}

MyDict EnhancedPythonParser::ParsePythonDict(const FString& Text)
{
    MyDict Result;
    // Braces are matched as given, without the bracket conversion the list parser applies.
    const FString Content = ExtractBracketContent(Text, TEXT('{'), TEXT('}'));
    for (const FString& Piece : SplitWithNesting(Content, TEXT(',')))
    {
        const FString Entry = Piece.TrimStartAndEnd();
        if (Entry.IsEmpty())
        {
            continue;
        }
        // First ':' outside quotes, parentheses and braces; square brackets do not hide a colon.
        int32 Colon = INDEX_NONE;
        int32 Depth = 0;
        TCHAR OpenQuote = 0;
        for (int32 I = 0; I < Entry.Len() && Colon == INDEX_NONE; ++I)
        {
            const TCHAR C = Entry[I];
            if (OpenQuote != 0)
            {
                if (C == OpenQuote)
                {
                    OpenQuote = 0;
                }
            }
            else if (IsQuoteChar(C))
            {
                OpenQuote = C;
            }
            else if (C == TEXT('(') || C == TEXT('{'))
            {
                ++Depth;
            }
            else if (C == TEXT(')') || C == TEXT('}'))
            {
                --Depth;
            }
            else if (C == TEXT(':') && Depth == 0)
            {
                Colon = I;
            }
        }
        // An entry with no such colon is skipped without a log.
        if (Colon == INDEX_NONE)
        {
            continue;
        }
        FString Key = Entry.Left(Colon).TrimStartAndEnd();
        // Key quotes are dropped only when they match, so 'k' and "k" both give k, while an
        // unquoted 38 stays the text 38; every key is stored as text.
        if (Key.Len() >= 2 && IsQuoteChar(Key[0]) && Key[Key.Len() - 1] == Key[0])
        {
            Key = Key.Mid(1, Key.Len() - 2);
        }
        // Everything after the first colon is the value, so in 'a': 'b:c' the value is 'b:c'.
        ParseAndAddValue(Key, Entry.Mid(Colon + 1), Result);
    }
    return Result;
}

// Turns the dict value stored at Key into token strings for the ExtractXFromPosition functions; a
// missing key, an unparsable dict or a non-text value gives an empty array.
TArray<FString> EnhancedPythonParser::ProcessDictKey(const FString& DictText, const FString& Key)
{
    TArray<FString> Tokens;
    try
    {
        const MyDict Dict = ParsePythonDict(DictText);
        if (!Dict.Contains(Key))
        {
            return Tokens;
        }
        // Throws (after its own Error line) when the value is not text, e.g. 38: 5 or 38: None.
        const FString Value = Dict.GetTyped(Key);

        if (!BeginsWith(Value, TEXT('(')))
        {
            // Wrapped as is when it has a comma, is numeric or starts with a quote, so the text 5
            // (from '5') gives (5); any other text is quoted as well, so abc gives ("abc").
            if (Value.Contains(TEXT(",")) || IsNumber(Value) || BeginsWithQuote(Value))
            {
                Tokens.Add(TEXT("(") + Value + TEXT(")"));
            }
            else
            {
                Tokens.Add(TEXT("(\"") + Value + TEXT("\")"));
            }
            return Tokens;
        }

        const MyList Elements = ParsePythonList(Value);
        bool bHasNestedTuple = false;
        // One text element starting with '(' is enough to switch to one token per element.
        for (int32 I = 0; I < Elements.Size() && !bHasNestedTuple; ++I)
        {
            const MyValue Element = Elements.Get(I);
            bHasNestedTuple = Element.index() == 2 && BeginsWith(std::get<2>(Element), TEXT('('));
        }

        if (bHasNestedTuple)
        {
            // Nested tuples keep their text and numbers print as in LiteralText, so ((1,2),(3,4))
            // gives the tokens (1,2) and (3,4).
            for (int32 I = 0; I < Elements.Size(); ++I)
            {
                const std::size_t Kind = Elements.Get(I).index();
                try
                {
                    switch (Kind)
                    {
                    case 0:
                        Tokens.Add(FString::Printf(TEXT("%d"), Elements.GetIntAt(I)));
                        break;
                    case 1:
                        Tokens.Add(FString::Printf(TEXT("%.6f"), Elements.GetDoubleAt(I)));
                        break;
                    case 2:
                        Tokens.Add(Elements.GetStringAt(I));
                        break;
                    default:
                        Tokens.Add(PythonBoolText(Elements.GetBoolAt(I)));
                        break;
                    }
                }
                catch (const std::runtime_error&)
                {
                    // A failed typed read appends a placeholder for its kind; a failed text read
                    // is rethrown to the outer catch, which returns the tokens added so far.
                    if (Kind == 2)
                    {
                        throw;
                    }
                    Tokens.Add(Kind == 0 ? TEXT("0") : Kind == 1 ? TEXT("0.0") : TEXT("Unknown"));
                }
            }
            return Tokens;
        }

        // A flat tuple is rebuilt as one token, requoting text elements unless they already start
        // with a quote, so (1, 'a', 2.5) gives (1,"a",2.500000).
        FString Joined = TEXT("(");
        for (int32 I = 0; I < Elements.Size(); ++I)
        {
            if (I > 0)
            {
                Joined += TEXT(',');
            }
            const MyValue Element = Elements.Get(I);
            switch (Element.index())
            {
            case 0:
                Joined += FString::Printf(TEXT("%d"), std::get<0>(Element));
                break;
            case 1:
                Joined += FString::Printf(TEXT("%.6f"), std::get<1>(Element));
                break;
            case 2:
            {
                const FString& Text = std::get<2>(Element);
                if (BeginsWithQuote(Text))
                {
                    Joined += Text;
                }
                else
                {
                    Joined += TEXT("\"") + Text + TEXT("\"");
                }
                break;
            }
            default:
                Joined += PythonBoolText(std::get<3>(Element));
                break;
            }
        }
        Joined += TEXT(')');
        Tokens.Add(Joined);
    }
    catch (...)
    {
        // A non-text value, or anything else that fails: keep what was gathered.
    }
    return Tokens;
}

// A piece is kept only if IsNumber accepts it, and Atoi stops at the '.', so "(1, 2.5, x)" gives
// [1, 2].
TArray<int32> EnhancedPythonParser::ExtractIntegersFromPosition(const TArray<FString>& Tokens, int32 Position)
{
    return ExtractFromToken<int32>(Tokens, Position,
                                   [](const FString& Piece, TArray<int32>& Out)
                                   {
                                       if (IsNumber(Piece))
                                       {
                                           Out.Add(FCString::Atoi(*Piece));
                                       }
                                   });
}

// Same pieces as the integer extractor, read with Atof, so "(1, 2.5, x)" gives [1.0, 2.5].
TArray<float> EnhancedPythonParser::ExtractFloatsFromPosition(const TArray<FString>& Tokens, int32 Position)
{
    return ExtractFromToken<float>(Tokens, Position,
                                   [](const FString& Piece, TArray<float>& Out)
                                   {
                                       if (IsNumber(Piece))
                                       {
                                           Out.Add(FCString::Atof(*Piece));
                                       }
                                   });
}

// Every piece is kept, number or not, with one matching pair of quotes removed, so "('a', 2)"
// gives [a, 2].
TArray<FString> EnhancedPythonParser::ExtractStringsFromPosition(const TArray<FString>& Tokens,
                                                                 int32 Position)
{
    return ExtractFromToken<FString>(Tokens, Position,
                                     [](const FString& Piece, TArray<FString>& Out)
                                     { Out.Add(StripTokenQuotes(Piece)); });
}

// A negative or past-the-end index gives 0 without an error. The element converts by kind: a
// double truncates with clamping, numeric text goes through Atoi, other text gives 0 and a bool
// gives 1 or 0, so for (3.9, '7', True) indices 0, 1 and 2 give 3, 7 and 1.
int32 EnhancedPythonParser::ExtractIntFromTuple(const FString& TupleText, int32 Index)
{
    if (Index < 0)
    {
        return 0;
    }
    try
    {
        const MyList Elements = ParsePythonList(TupleText);
        if (Index >= Elements.Size())
        {
            return 0;
        }
        switch (Elements.Get(Index).index())
        {
        case 0:
            return Elements.GetIntAt(Index);
        case 1:
            return TruncateToInt32(Elements.GetDoubleAt(Index));
        case 2:
        {
            const FString Text = Elements.GetStringAt(Index);
            return IsNumber(Text) ? FCString::Atoi(*Text) : 0;
        }
        default:
            return Elements.GetBoolAt(Index) ? 1 : 0;
        }
    }
    catch (...)
    {
        // Exceptions from parsing or from the list getters are logged as a warning and fall
        // through to 0.
        KX_LOG(LogEnhancedParser, Warning, TEXT("ExtractIntFromTuple: 解析元组失败，数据: %s, 索引: %d"),
               *TupleText, Index);
    }
    return 0;
}

// Same rules as the integer form, in float: (3.9, '7', True) gives 3.9, 7.0 and 1.0, and failures
// give 0.0.
float EnhancedPythonParser::ExtractFloatFromTuple(const FString& TupleText, int32 Index)
{
    if (Index < 0)
    {
        return 0.0f;
    }
    try
    {
        const MyList Elements = ParsePythonList(TupleText);
        if (Index >= Elements.Size())
        {
            return 0.0f;
        }
        switch (Elements.Get(Index).index())
        {
        case 0:
            return static_cast<float>(Elements.GetIntAt(Index));
        case 1:
            return static_cast<float>(Elements.GetDoubleAt(Index));
        case 2:
        {
            const FString Text = Elements.GetStringAt(Index);
            return IsNumber(Text) ? FCString::Atof(*Text) : 0.0f;
        }
        default:
            return Elements.GetBoolAt(Index) ? 1.0f : 0.0f;
        }
    }
    catch (...)
    {
        KX_LOG(LogEnhancedParser, Warning, TEXT("ExtractFloatFromTuple: 解析元组失败，数据: %s, 索引: %d"),
               *TupleText, Index);
    }
    return 0.0f;
}

FString EnhancedPythonParser::ExtractStringFromTuple(const FString& TupleText, int32 Index)
{
    if (Index < 0)
    {
        return FString();
    }
    try
    {
        // The list overload does its own bounds check; a parse failure is logged and gives an
        // empty string.
        return ExtractStringFromTuple(ParsePythonList(TupleText), Index);
    }
    catch (...)
    {
        KX_LOG(LogEnhancedParser, Warning, TEXT("ExtractStringFromTuple: 解析元组失败，数据: %s, 索引: %d"),
               *TupleText, Index);
    }
    return FString();
}

FString EnhancedPythonParser::ExtractStringFromTuple(const MyList& Elements, int32 Index)
{
    // An out-of-range index gives an empty string; any element is rendered by LiteralText, so 2.5
    // gives 2.500000 and true gives True.
    if (Index < 0 || Index >= Elements.Size())
    {
        return FString();
    }
    return LiteralText(Elements.Get(Index));
}

namespace
{
// Shared by the nested getters: an element that holds a tuple gives its elements, any other element
// itself. Convert turns one value into zero or one results.
template <typename T, typename FConvert>
TArray<T> NestedValues(const MyList& Tuple, int32 Index, FConvert Convert)
{
    TArray<T> Result;
    try
    {
        // A bad index leaves the result empty without reaching a getter.
        if (Index < 0 || Index >= Tuple.Size())
        {
            return Result;
        }
        const MyValue Element = Tuple.Get(Index);
        // Only text starting with '(' is reparsed: in ((1, 'x', 2.7), 5) index 0 reaches 1, x and
        // 2.7, while index 1 converts 5 itself.
        if (Element.index() == 2 && BeginsWith(std::get<2>(Element), TEXT('(')))
        {
            const MyList Innermost = EnhancedPythonParser::ParsePythonList(std::get<2>(Element));
            for (int32 I = 0; I < Innermost.Size(); ++I)
            {
                try
                {
                    Convert(Innermost.Get(I), Result);
                }
                catch (...)
                {
                    // Skip the element that failed; the rest still count.
                }
            }
        }
        else
        {
            Convert(Element, Result);
        }
    }
    catch (...)
    {
        // Return what was gathered.
    }
    return Result;
}

// The numeric nested getters' conversion. IsNumeric is the parser's own number test; booleans give nothing.
template <typename T>
void AppendNumber(const MyValue& Value, TArray<T>& Out, bool (*IsNumeric)(const FString&),
                  T (*FromDouble)(double), T (*FromText)(const TCHAR*))
{
    switch (Value.index())
    {
    // int32 elements are cast directly, doubles go through FromDouble, which clamps and truncates
    // for the integer getter, and text counts only when IsNumeric accepts it.
    case 0:
        Out.Add(static_cast<T>(std::get<0>(Value)));
        break;
    case 1:
        Out.Add(FromDouble(std::get<1>(Value)));
        break;
    case 2:
        if (IsNumeric(std::get<2>(Value)))
        {
            Out.Add(FromText(*std::get<2>(Value)));
        }
        break;
    default:
        break;
    }
}

// The text forms: the tuple stored as text at OuterIndex, read through the list form. A non-text element
// or a negative OuterIndex makes the list's getter log an Error and throw: the result is then empty.
template <typename T>
TArray<T> NestedValuesOfText(const FString& Text, int32 OuterIndex, int32 InnerIndex,
                             TArray<T> (*FromTuple)(const MyList&, int32))
{
    try
    {
        // An OuterIndex past the end gives an empty result before any getter runs. For
        // ((1,2),((3,4),5)) with OuterIndex 1 and InnerIndex 0, the element ((3,4),5) is parsed
        // and its first element (3,4) gives [3, 4].
        const MyList Outer = EnhancedPythonParser::ParsePythonList(Text);
        if (OuterIndex >= Outer.Size())
        {
            return TArray<T>();
        }
        return FromTuple(EnhancedPythonParser::ParsePythonList(Outer.GetStringAt(OuterIndex)), InnerIndex);
    }
    catch (...)
    {
        return TArray<T>();
    }
}
} // namespace

TArray<int32> EnhancedPythonParser::GetNestedIntegers(const MyList& Tuple, int32 Index)
{
    // For ((1, 'x', 2.7), 5) index 0 gives [1, 2]: x fails IsNumber and 2.7 truncates to 2.
    return NestedValues<int32>(
        Tuple, Index,
        [](const MyValue& Value, TArray<int32>& Out)
        { AppendNumber<int32>(Value, Out, &IsNumber, &TruncateToInt32, &FCString::Atoi); });
}

TArray<float> EnhancedPythonParser::GetNestedFloats(const MyList& Tuple, int32 Index)
{
    // Same walk as the integer getter with doubles narrowed to float, so index 0 of ((1, 'x',
    // 2.7), 5) gives [1.0, 2.7].
    return NestedValues<float>(Tuple, Index,
                               [](const MyValue& Value, TArray<float>& Out)
                               {
                                   AppendNumber<float>(
                                       Value, Out, &IsNumber, [](double D) { return static_cast<float>(D); },
                                       &FCString::Atof);
                               });
}

TArray<FString> EnhancedPythonParser::GetNestedStrings(const MyList& Tuple, int32 Index)
{
    // Every element is kept as LiteralText renders it, so index 0 of ((1, 'x', 2.7), 5) gives [1,
    // x, 2.700000].
    return NestedValues<FString>(
        Tuple, Index, [](const MyValue& Value, TArray<FString>& Out) { Out.Add(LiteralText(Value)); });
}

TArray<int32> EnhancedPythonParser::GetNestedIntegers(const FString& Text, int32 OuterIndex, int32 InnerIndex)
{
    return NestedValuesOfText<int32>(Text, OuterIndex, InnerIndex, &GetNestedIntegers);
}

TArray<float> EnhancedPythonParser::GetNestedFloats(const FString& Text, int32 OuterIndex, int32 InnerIndex)
{
    return NestedValuesOfText<float>(Text, OuterIndex, InnerIndex, &GetNestedFloats);
}

TArray<FString> EnhancedPythonParser::GetNestedStrings(const FString& Text, int32 OuterIndex,
                                                       int32 InnerIndex)
{
    return NestedValuesOfText<FString>(Text, OuterIndex, InnerIndex, &GetNestedStrings);
}
