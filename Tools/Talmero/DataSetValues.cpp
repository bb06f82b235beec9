/*
 * Re-reads a data set's info_data.ini and compares it with what was loaded, collecting warnings
 * for values that were dropped, saturated or clamped, plus a reason when no screen was kept.
 * ReviewDataSetValues splits each per-screen key into tokens for the requested UV set with the
 * same parser functions. It walks screens by their position in InPixDataSet, counts the numbers
 * each key gives, then checks the values of the screens found in the loaded config and the
 * ScrGrpSet output sizes. WarnAboutDataSetValues finds the data set folder under the TALMERO
 * plugin's content directory and prints each warning to stderr; WarnAboutInstanceDataSet first
 * resolves an instance ID to its record.
 */
#include "DataSetValues.h"

#include "Interfaces/IPluginManager.h"
#include "Misc/Paths.h"
#include "SysMgr_SystemManager.h"
#include "T_EnhancedPythonParser.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <iterator>

namespace talmero::cli
{
namespace
{
// The per-screen keys in the order the loader reads them, with what one entry must give.
struct FScreenKey
{
    // Key is used for the INI lookup, Name in messages, What describes one entry, and Needed is
    // the minimum count of numbers per entry.
    const TCHAR* Key;
    const char* Name;
    const char* What;
    int32 Needed;
};
// Messages about one screen follow this array order; InPixDataSet must stay at index PixKey.
const FScreenKey ScreenKeys[] = {
    {TEXT("InPixDataSet"), "InPixDataSet", "capture size (width, height)", 2},
    {TEXT("InRngDataSet"), "InRngDataSet", "crop region (StartX, StartY, Width, Height)", 4},
    {TEXT("InFovDataSet"), "InFovDataSet", "field of view", 1},
    {TEXT("InAngDataSet"), "InAngDataSet", "rotation (Pitch, Yaw, Roll)", 3},
};
// Index of InPixDataSet; its tokens decide which screen IDs are walked, and only its numbers are
// counted as integers.
constexpr int32 PixKey = 0;

// Output longer than 511 characters is cut short by vsnprintf to fit the fixed buffer.
std::string Printf(const char* Format, ...)
{
    char Buffer[512];
    va_list Args;
    va_start(Args, Format);
    std::vsnprintf(Buffer, sizeof(Buffer), Format, Args);
    va_end(Args);
    return Buffer;
}

// An absent key gives an empty string, which later checks treat the same as an empty value.
FString IniValue(const FINIConfigData& Ini, const TCHAR* Key)
{
    const FString* Found = Ini.Entries.Find(FString(Key));
    return Found ? *Found : FString();
}

// How many numbers the loader reads from token I: integers for the capture size, numbers for the rest.
int32 CountNumbers(const TArray<FString>& Tokens, int32 I, bool bIntegers)
{
    return bIntegers ? EnhancedPythonParser::ExtractIntegersFromPosition(Tokens, I).Num()
                     : EnhancedPythonParser::ExtractFloatsFromPosition(Tokens, I).Num();
}

// The pieces of token I that the parser reads no number from, quoted and listed.
std::string NotNumbers(const TArray<FString>& Tokens, int32 I)
{
    // Each piece is trimmed; empty pieces and pieces yielding a number are skipped. For the pieces
    // "1920" and "abc", the result is "'abc'".
    std::string Out;
    for (const FString& Piece : EnhancedPythonParser::ExtractStringsFromPosition(Tokens, I))
    {
        TArray<FString> One;
        One.Add(Piece.TrimStartAndEnd());
        if (One[0].IsEmpty() || !EnhancedPythonParser::ExtractFloatsFromPosition(One, 0).IsEmpty())
        {
            continue;
        }
        Out += (Out.empty() ? "'" : ", '") + One[0].ToUtf8() + "'";
    }
    return Out;
}

// Integer literals of a value that do not fit an int32: the parser saturates them, so a size written as
// 99999999999999999999 is read as 2147483647 without a word.
void WarnOversizedIntegers(const char* Key, const FString& Value, std::vector<std::string>& Warnings)
{
    const std::string Text = Value.ToUtf8();
    auto IsDigit = [](char C) { return std::isdigit(static_cast<unsigned char>(C)) != 0; };
    auto IsWordChar = [](char C) { return std::isalnum(static_cast<unsigned char>(C)) != 0 || C == '_'; };
    for (size_t I = 0; I < Text.size();)
    {
        if (!IsDigit(Text[I]))
        {
            ++I;
            continue;
        }
        size_t End = I;
        while (End < Text.size() && IsDigit(Text[End]))
        {
            ++End;
        }
        // Digits inside a word, a fraction or an exponent are not an integer literal.
        const bool bInWord = I > 0 && (IsWordChar(Text[I - 1]) || Text[I - 1] == '.');
        const bool bMore = End < Text.size() && (IsWordChar(Text[End]) || Text[End] == '.');
        if (!bInWord && !bMore)
        {
            // Only a '-' directly before the digits counts as a sign, so "- 5" is checked as a
            // positive 5.
            const bool bNegative = I > 0 && Text[I - 1] == '-';
            std::string Digits = Text.substr(I, End - I);
            // Strips leading zeros but keeps at least one digit. find_first_not_of returns npos
            // for "000", and the min keeps the last "0".
            Digits.erase(0, std::min(Digits.find_first_not_of('0'), Digits.size() - 1));
            const std::string Limit = bNegative ? "2147483648" : "2147483647";
            // Once both strings have no leading zeros, a longer one is larger, and equal lengths
            // compare as numbers. For example, 2147483648 warns, while -2147483648 fits.
            if (Digits.size() > Limit.size() || (Digits.size() == Limit.size() && Digits > Limit))
            {
                Warnings.push_back(Printf("%s: %s%s does not fit a 32-bit integer; it is read as %s", Key,
                                          bNegative ? "-" : "", Text.substr(I, End - I).c_str(),
                                          bNegative ? "-2147483648" : "2147483647"));
            }
        }
        I = End;
    }
}

// For {2, 5}, gives "2, 5"; an empty list gives "".
std::string JoinScreens(const std::vector<int32>& Screens)
{
    std::string Out;
    for (const int32 Screen : Screens)
    {
        Out += (Out.empty() ? "" : ", ") + std::to_string(Screen);
    }
    return Out;
}

// Linear search by screen ID; nullptr means the loaded config has no screen with that ID.
const FCaptureComponentConfig* FindScreen(const FConfigPair& Loaded, int32 ScreenID)
{
    for (const FCaptureComponentConfig& Config : Loaded.InputConfigs)
    {
        if (Config.GetID == ScreenID)
        {
            return &Config;
        }
    }
    return nullptr;
}

// Checks only the size field (index 3) of outputs whose field 2 gives exactly one integer, field 1
// at least four numbers and field 3 at least two integers.
void ReviewOutputs(const FString& ScrGrpValue, std::vector<std::string>& Warnings)
{
    const MyList Outputs = EnhancedPythonParser::ParsePythonList(ScrGrpValue);
    for (int32 J = 0; J < Outputs.Size(); ++J)
    {
        const MyValue Element = Outputs.Get(J);
        // Alternative 2 is the one read as an FString below; elements of any other alternative are
        // skipped.
        if (Element.index() != 2)
        {
            continue;
        }
        const MyList Fields = EnhancedPythonParser::ParsePythonList(std::get<FString>(Element));
        const TArray<int32> Size = EnhancedPythonParser::GetNestedIntegers(Fields, 3);
        // Only outputs the loader keeps; the others are left out (and said so) by the loader.
        if (EnhancedPythonParser::GetNestedIntegers(Fields, 2).Num() != 1 || Size.Num() < 2 ||
            EnhancedPythonParser::GetNestedFloats(Fields, 1).Num() < 4)
        {
            continue;
        }
        if (Size[0] < 1 || Size[1] < 1)
        {
            Warnings.push_back(
                Printf("output %d: ScrGrpSet output size %dx%d is not positive; a side below 1 "
                       "is taken as 1 pixel",
                       J + 1, Size[0], Size[1]));
        }
    }
}
} // namespace

// Returns an empty review when Loaded has no menu group; otherwise it reads the INI from disk, so
// it reports the file as it is now.
FDataSetReview ReviewDataSetValues(const FString& DataSetDir, const FConfigPair& Loaded, int32 InUVID)
{
    FDataSetReview Review;
    std::vector<std::string>& Warnings = Review.Warnings;
    // A load that went through the values always has a menu group (the loader makes a default one).
    if (Loaded.OutMenus.IsEmpty())
    {
        return Review;
    }
    const FINIConfigData Ini = ReadINIConfigFile(FPaths::Combine(DataSetDir, TEXT("info_data.ini")));

    // Only these two keys are scanned for integer literals too large for int32.
    WarnOversizedIntegers("InPixDataSet", IniValue(Ini, TEXT("InPixDataSet")), Warnings);
    WarnOversizedIntegers("ScrGrpSet", IniValue(Ini, TEXT("ScrGrpSet")), Warnings);

    // Tokens of each per-screen key for the UV set, as the loader takes them.
    const FString UVKey = FString::Printf(TEXT("%d"), InUVID);
    constexpr int32 NumKeys = static_cast<int32>(std::size(ScreenKeys));
    TArray<FString> Tokens[NumKeys];
    std::vector<std::string> KeyProblems;
    for (int32 K = 0; K < NumKeys; ++K)
    {
        const FString Value = IniValue(Ini, ScreenKeys[K].Key);
        try
        {
            // A parser exception is treated the same as a key with no entry for the UV set.
            Tokens[K] = EnhancedPythonParser::ProcessDictKey(Value, UVKey);
        }
        catch (const std::exception&)
        {
            Tokens[K].Empty();
        }
        // The message tells an absent or empty key apart from a key that lacks this UV set. Either
        // way it goes into KeyProblems for the no-screen reason as well.
        if (Tokens[K].IsEmpty())
        {
            const std::string Problem =
                Value.IsEmpty() ? Printf("info_data.ini has no %s", ScreenKeys[K].Name)
                                : Printf("%s has no entry for UV set %d", ScreenKeys[K].Name, InUVID);
            Warnings.push_back(Problem + "; no screen can be used");
            KeyProblems.push_back(Problem);
        }
    }

    // Per key, the screen IDs that key caused to be left out; used only to explain an empty
    // InputConfigs.
    std::vector<int32> LeftOutBy[NumKeys];
    const TArray<FString>& PixTokens = Tokens[PixKey];
    // Screen IDs come from position: token 0 of InPixDataSet is screen 1.
    for (int32 I = 0; I < PixTokens.Num(); ++I)
    {
        const int32 ScreenID = I + 1;
        const FString& PixToken = PixTokens[I];
        // None or False marks a screen the UV set does not use.
        if (PixToken.IsEmpty() || PixToken.Contains(TEXT("None")) || PixToken.Contains(TEXT("False")))
        {
            continue;
        }
        bool bLeftOut = false;
        for (int32 K = 0; K < NumKeys; ++K)
        {
            const FScreenKey& Key = ScreenKeys[K];
            if (Tokens[K].IsEmpty())
            {
                // Said once for the key.
                bLeftOut = true;
                continue;
            }
            // This key's list is shorter than InPixDataSet's, so it has no token for this screen.
            if (I >= Tokens[K].Num())
            {
                Warnings.push_back(Printf("screen %d: %s has no entry for it (it describes %d screen%s); the "
                                          "screen is left out",
                                          ScreenID, Key.Name, Tokens[K].Num(),
                                          Tokens[K].Num() == 1 ? "" : "s"));
                LeftOutBy[K].push_back(ScreenID);
                bLeftOut = true;
                continue;
            }
            // Only InPixDataSet's numbers are counted as integers; the other keys' numbers are
            // counted as floats.
            const int32 Count = CountNumbers(Tokens[K], I, K == PixKey);
            if (Count < Key.Needed)
            {
                const std::string Bad = NotNumbers(Tokens[K], I);
                Warnings.push_back(Printf("screen %d: %s gives %d of the %d numbers of a %s%s; the screen is "
                                          "left out",
                                          ScreenID, Key.Name, Count, Key.Needed, Key.What,
                                          Bad.empty() ? "" : (" (" + Bad + " is not a number)").c_str()));
                LeftOutBy[K].push_back(ScreenID);
                bLeftOut = true;
            }
        }
        // Value checks run only for screens that passed every count check and that the loaded
        // config actually contains.
        const FCaptureComponentConfig* Config = bLeftOut ? nullptr : FindScreen(Loaded, ScreenID);
        if (!Config)
        {
            continue;
        }
        if (Config->CaptureResolutionX < 1 || Config->CaptureResolutionY < 1)
        {
            Warnings.push_back(
                Printf("screen %d: InPixDataSet capture size %dx%d is not positive; a side below 1 "
                       "is taken as 1 pixel",
                       ScreenID, Config->CaptureResolutionX, Config->CaptureResolutionY));
        }
        // No projection can be built from such an angle (infinite or mirrored); the capture paths skip it.
        if (!(Config->FieldOfView > 0.0f && Config->FieldOfView < 180.0f))
        {
            Warnings.push_back(Printf("screen %d: InFovDataSet field of view %g is outside 0 to 180 degrees; "
                                      "the screen is not rendered and stays blank",
                                      ScreenID, static_cast<double>(Config->FieldOfView)));
        }
    }

    ReviewOutputs(IniValue(Ini, TEXT("ScrGrpSet")), Warnings);

    // A reason is built only when the loaded config kept no screen. If neither a key problem nor a
    // left-out list explains it, the fallback text is used.
    if (Loaded.InputConfigs.IsEmpty())
    {
        std::vector<std::string> Why = KeyProblems;
        for (int32 K = 0; K < NumKeys; ++K)
        {
            if (!LeftOutBy[K].empty())
            {
                Why.push_back(Printf("%s leaves out screen%s %s", ScreenKeys[K].Name,
                                     LeftOutBy[K].size() == 1 ? "" : "s", JoinScreens(LeftOutBy[K]).c_str()));
            }
        }
        if (Why.empty())
        {
            Why.push_back(Printf("InPixDataSet marks every screen of UV set %d as unused", InUVID));
        }
        Review.NoScreenReason = "no screen for UV set " + std::to_string(InUVID) + " can be used: ";
        for (size_t N = 0; N < Why.size(); ++N)
        {
            // Parts are joined with "; ", for example "no screen for UV set 38 can be used:
            // InFovDataSet leaves out screens 2, 3".
            Review.NoScreenReason += (N ? "; " : "") + Why[N];
        }
    }
    return Review;
}

// Returns "" or ": " plus the reason, ready to append to the caller's own error message.
std::string WarnAboutDataSetValues(const char* Prefix, const FString& DataSetName, const FConfigPair& Loaded,
                                   int32 InUVID)
{
    // Without the TALMERO plugin, no folder can be located: no warnings are printed and "" is
    // returned.
    const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("TALMERO"));
    if (!Plugin)
    {
        return "";
    }
    const FDataSetReview Review = ReviewDataSetValues(
        FPaths::Combine(Plugin->GetContentDir(), TEXT("Datas"), DataSetName), Loaded, InUVID);
    for (const std::string& Warning : Review.Warnings)
    {
        std::fprintf(stderr, "%s: warning: %s\n", Prefix, Warning.c_str());
    }
    return Review.NoScreenReason.empty() ? "" : ": " + Review.NoScreenReason;
}

std::string WarnAboutInstanceDataSet(const char* Prefix, const FString& InstanceID)
{
    // An unknown instance ID yields "" and prints nothing.
    const FTalmeroInstanceData* Record = FTalmeroSystemManager::Get().GetInstanceData(InstanceID);
    if (!Record)
    {
        return "";
    }
    return WarnAboutDataSetValues(Prefix, Record->UserName, Record->ConfigData, Record->InUVID);
}

} // namespace talmero::cli
