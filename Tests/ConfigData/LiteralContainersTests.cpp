/*
 * Tests MyList, an indexed sequence of tagged values, and MyDict, a string-keyed map of the same
 * values. Each value holds an integer, a double, a string or a bool, and Describe from the test
 * support renders it as "kind:value". Helper guards capture log lines by category, raise a log
 * category to Verbose for a scope, and swap GEngine either for a fresh engine whose on-screen
 * messages can be read back or for null. The tests check the stored kinds and order, logging an
 * error before throwing, independent copies, and the different text forms used for the log and for
 * the screen.
 */
#include "T_MyDict.h"
#include "T_MyList.h"
#include "ConfigDataTestSupport.h"
#include "TestSupport.h"

#include "Engine/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Messages of one category, in order, as UTF-8 for readable comparisons.
std::vector<std::string> MessagesOf(const FLogCapture& Log, const TCHAR* Category)
{
    std::vector<std::string> Out;
    for (const FLogLine& L : Log.Lines())
        if (L.Category.Equals(Category))
            Out.push_back(ToStd(L.Message));
    return Out;
}

// Lets Verbose lines through for the lifetime of the guard.
struct FVerboseScope
{
    // The guard holds a reference, so the category must outlive it; the destructor's
    // ResetVerbosity keeps the Verbose setting from leaking into later tests.
    FLogCategoryBase& Category;
    explicit FVerboseScope(FLogCategoryBase& InCategory) : Category(InCategory)
    {
        Category.SetVerbosity(ELogVerbosity::Verbose);
    }
    ~FVerboseScope() { Category.ResetVerbosity(); }
};

// Installs a fresh engine object so on-screen lines are recorded, and restores the previous one.
struct FEngineScope
{
    // Previous is captured in its member initializer, before the constructor body replaces
    // GEngine, so the destructor can put the old engine back.
    UEngine* Previous = GEngine;
    UEngine* Engine = NewObject<UEngine>();
    FEngineScope() { GEngine = Engine; }
    ~FEngineScope()
    {
        GEngine = Previous;
        // GEngine is restored before the temporary engine is marked as garbage and a collection
        // runs, so the global never points at an object being destroyed.
        Engine->MarkAsGarbage();
        CollectGarbage();
    }
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> Out;
        for (const FOnScreenMessage& M : Engine->GetOnScreenMessages())
            Out.push_back(ToStd(M.Message));
        return Out;
    }
};

// Sets GEngine to null for the scope so the screen printers take their no-engine path; the old
// pointer comes back on exit.
struct FNoEngineScope
{
    UEngine* Previous = GEngine;
    FNoEngineScope() { GEngine = nullptr; }
    ~FNoEngineScope() { GEngine = Previous; }
};

// Holds one value of each kind in a fixed order that later tests index into: 0 is integer 42, 1 is
// double 2.5, 2 is string "text" and 3 is bool true.
MyList SampleList()
{
    MyList L;
    L.Put(42);
    L.Put(2.5);
    L.Put(FString(TEXT("text")));
    L.Put(true);
    return L;
}
} // namespace

TEST(LiteralContainers, ListPutKeepsKindOrderAndLogsEachAddAtVerbose)
{
    FVerboseScope Verbose(LogMyList);
    FLogCapture Log;
    MyList L;
    L.Put(FString(TEXT("5")));
    L.Put(-7);
    L.Put(0.25);
    L.Put(TEXT("文字"));
    L.Put(false);
    L.Put(FString());

    // A TCHAR literal is stored as a string ("s:文字"), although its log line at Verbose says
    // "CString". An empty FString is stored as an ordinary empty string.
    EXPECT_EQ(Describe(L), (std::vector<std::string>{"s:5", "i:-7", "d:0.25", "s:文字", "b:false", "s:"}));
    EXPECT_EQ(MessagesOf(Log, TEXT("LogMyList")),
              (std::vector<std::string>{"Add String: 5", "Add Integer: -7", "Add Double: 0.250000",
                                        "Add CString: 文字", "Add Bool: false", "Add String: "}));
    for (const FLogLine& Line : Log.Lines())
        EXPECT_EQ(Line.Verbosity, ELogVerbosity::Verbose);
    // Only the first five kinds are checked; the literal at index 3 also reports "FString".
    const std::vector<std::string> Types = {"FString", "int", "double", "FString", "bool"};
    for (int32 I = 0; I < 5; ++I)
        EXPECT_EQ(ToStd(L.GetValueType(I)), Types[I]) << I;
    EXPECT_EQ(L.Size(), 6);
    EXPECT_FALSE(L.IsEmpty());
}

TEST(LiteralContainers, ListAddsAreSilentAtDefaultVerbosity)
{
    FLogCapture Log;
    MyList L = SampleList();
    EXPECT_EQ(L.Size(), 4);
    // At default verbosity the Verbose add lines are filtered out, so building the sample list
    // must leave no LogMyList line at all.
    EXPECT_TRUE(MessagesOf(Log, TEXT("LogMyList")).empty()) << ToStd(Log.Dump());
}

TEST(LiteralContainers, ListGettersReturnValuesOfTheirKind)
{
    const MyList L = SampleList();
    EXPECT_EQ(L.GetIntAt(0), 42);
    EXPECT_DOUBLE_EQ(L.GetDoubleAt(1), 2.5);
    EXPECT_TRUE(L.GetStringAt(2).Equals(TEXT("text")));
    EXPECT_TRUE(L.GetBoolAt(3));
    EXPECT_EQ(Describe(L[1]), "d:2.5");
    EXPECT_EQ(Describe(L.Get(3)), "b:true");
}

TEST(LiteralContainers, ListGetterFailuresLogThenThrow)
{
    const MyList L = SampleList();
    struct FCase
    {
        const char* Name;
        std::function<void()> Call;
        bool bOutOfRange;
        const TCHAR* Line;
    };
    // Index Size (4) counts as out of range, just like negatives. Asking for the wrong kind raises
    // a different exception type and log line than a bad index does.
    const std::vector<FCase> Cases = {
        {"Get(-1)", [&] { L.Get(-1); }, true, TEXT("Index out of range: -1")},
        {"operator[](4)", [&] { (void)L[4]; }, true, TEXT("Index out of range: 4")},
        {"GetIntAt(-1)", [&] { L.GetIntAt(-1); }, true, TEXT("Index out of range: -1")},
        {"GetIntAt(Size)", [&] { L.GetIntAt(L.Size()); }, true, TEXT("Index out of range: 4")},
        {"GetDoubleAt(9)", [&] { L.GetDoubleAt(9); }, true, TEXT("Index out of range: 9")},
        {"GetIntAt on string", [&] { L.GetIntAt(2); }, false, TEXT("Type mismatch at index: 2")},
        {"GetDoubleAt on int", [&] { L.GetDoubleAt(0); }, false, TEXT("Type mismatch at index: 0")},
        {"GetStringAt on bool", [&] { L.GetStringAt(3); }, false, TEXT("Type mismatch at index: 3")},
        {"GetBoolAt on double", [&] { L.GetBoolAt(1); }, false, TEXT("Type mismatch at index: 1")},
    };
    // Each case gets its own capture, so exactly one Error line must come from that call.
    // std::out_of_range derives from std::logic_error, not std::runtime_error, so the two catch
    // blocks cannot both match.
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        FLogCapture Log;
        try
        {
            C.Call();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& E)
        {
            EXPECT_TRUE(C.bOutOfRange);
            EXPECT_STREQ(E.what(), "Index out of range");
        }
        catch (const std::runtime_error& E)
        {
            EXPECT_FALSE(C.bOutOfRange);
            EXPECT_STREQ(E.what(), "Type mismatch");
        }
        EXPECT_TRUE(Log.Has(TEXT("LogMyList"), ELogVerbosity::Error, C.Line)) << ToStd(Log.Dump());
        EXPECT_EQ(Log.Lines().Num(), 1);
    }
    // No failed getter may change the list.
    EXPECT_EQ(Describe(L), (std::vector<std::string>{"i:42", "d:2.5", "s:text", "b:true"}));
}

TEST(LiteralContainers, ListRemoveShiftsAndClearAlwaysLogs)
{
    MyList L = SampleList();
    {
        FLogCapture Log;
        // Removing index 1 shifts the string and bool down by one, so the old index 3 becomes
        // index 2.
        L.RemoveAt(1);
        EXPECT_EQ(Describe(L), (std::vector<std::string>{"i:42", "s:text", "b:true"}));
        EXPECT_TRUE(Log.Has(TEXT("LogMyList"), ELogVerbosity::Log, TEXT("Removed element at index 1")));
    }
    {
        FLogCapture Log;
        // With three elements left, 3 is past the end; both failures must log before throwing and
        // leave the size at 3.
        EXPECT_THROW(L.RemoveAt(3), std::out_of_range);
        EXPECT_THROW(L.RemoveAt(-1), std::out_of_range);
        EXPECT_EQ(MessagesOf(Log, TEXT("LogMyList")),
                  (std::vector<std::string>{"Cannot remove, index out of range: 3",
                                            "Cannot remove, index out of range: -1"}));
        EXPECT_EQ(L.Size(), 3);
    }
    // The second round clears an already empty list, which must still log "List cleared".
    for (int32 Round = 0; Round < 2; ++Round)
    {
        FLogCapture Log;
        L.Clear();
        EXPECT_TRUE(L.IsEmpty());
        EXPECT_TRUE(Log.Has(TEXT("LogMyList"), ELogVerbosity::Log, TEXT("List cleared"))) << Round;
    }
}

TEST(LiteralContainers, ListCopiesAreIndependent)
{
    MyList A = SampleList();
    // B is copy-constructed and C copy-assigned over its own contents; clearing A afterwards must
    // not reach either copy.
    MyList B(A);
    B.RemoveAt(0);
    MyList C;
    C.Put(1);
    C = A;
    A.Clear();
    const MyList& SameList = C;
    // Assigning C to itself through a reference alias must keep all four elements.
    C = SameList;
    EXPECT_EQ(Describe(B), (std::vector<std::string>{"d:2.5", "s:text", "b:true"}));
    EXPECT_EQ(Describe(C), (std::vector<std::string>{"i:42", "d:2.5", "s:text", "b:true"}));
    EXPECT_TRUE(A.IsEmpty());
}

TEST(LiteralContainers, ListTextFormsQuoteStringsOnlyInValueToString)
{
    const MyList L = SampleList();
    const std::vector<std::string> Expected = {"Integer: 42", "Double: 2.500000", "String: \"text\"",
                                               "Bool: true"};
    for (int32 I = 0; I < L.Size(); ++I)
    {
        // Index-based and static ValueToString must give the same text, with strings in double
        // quotes and doubles printed with six decimals.
        EXPECT_EQ(ToStd(L.ValueToString(I)), Expected[I]);
        EXPECT_EQ(ToStd(MyList::ValueToString(L.Get(I))), Expected[I]);
    }
    FLogCapture Log;
    // Bad indices return the text "Invalid Index" and log nothing, unlike the getters, which log
    // and throw.
    EXPECT_EQ(ToStd(L.ValueToString(4)), "Invalid Index");
    EXPECT_EQ(ToStd(L.ValueToString(-1)), "Invalid Index");
    EXPECT_EQ(ToStd(L.GetValueType(4)), "Invalid Index");
    EXPECT_EQ(Log.Lines().Num(), 0);

    // In-place index 2 selects the string alternative, as the expected "String: bare" shows. The
    // log form leaves strings unquoted, and a default-constructed value prints "Integer: 0".
    MyList::PrintValueToLog(MyValue(std::in_place_index<2>, FString(TEXT("bare"))));
    MyList::PrintValueToLog(MyValue(false));
    MyList::PrintValueToLog(MyValue());
    EXPECT_EQ(MessagesOf(Log, TEXT("LogMyList")),
              (std::vector<std::string>{"String: bare", "Bool: false", "Integer: 0"}));
    EXPECT_TRUE(Log.Has(TEXT("LogMyList"), ELogVerbosity::Warning, TEXT("String: bare")));
}

TEST(LiteralContainers, ListPrintToLogWritesHeaderElementsAndEnd)
{
    {
        FLogCapture Log;
        // An empty list logs the header and then a Warning "List is empty" in place of the end
        // line.
        MyList().PrintToLog();
        EXPECT_EQ(MessagesOf(Log, TEXT("LogMyList")),
                  (std::vector<std::string>{"=== MyList Contents (Size: 0) ===", "List is empty"}));
        EXPECT_TRUE(Log.Has(TEXT("LogMyList"), ELogVerbosity::Warning, TEXT("List is empty")));
    }
    {
        FLogCapture Log;
        SampleList().PrintToLog();
        EXPECT_EQ(MessagesOf(Log, TEXT("LogMyList")),
                  (std::vector<std::string>{"=== MyList Contents (Size: 4) ===", "Index[0] Integer: 42",
                                            "Index[1] Double: 2.500000", "Index[2] String: text",
                                            "Index[3] Bool: true", "=== MyList End ==="}));
        // Every line of a full dump is logged at Warning.
        for (const FLogLine& Line : Log.Lines())
            EXPECT_EQ(Line.Verbosity, ELogVerbosity::Warning);
    }
    {
        FLogCapture Log;
        SampleList().PrintValueToLog(7);
        EXPECT_TRUE(
            Log.Has(TEXT("LogMyList"), ELogVerbosity::Error, TEXT("Cannot print, index out of range: 7")));
    }
}

TEST(LiteralContainers, ListPrintToScreenAddsLinesWithTheRequestedLook)
{
    const FColor Color(10, 20, 30);
    {
        FEngineScope Engine;
        // The screen form differs from the log form: the header has no "Contents", each index is
        // followed by a colon, and strings are quoted. The out-of-range line from
        // PrintValueToScreen(9) is the sixth message, the only one shown in red.
        SampleList().PrintToScreen(3.5f, Color);
        SampleList().PrintValueToScreen(9, 1.0f, Color);
        MyList().PrintToScreen(1.0f, Color);
        MyList::PrintValueToScreen(MyValue(7), 2.0f, Color);
        EXPECT_EQ(Engine.Lines(),
                  (std::vector<std::string>{"=== MyList (Size: 4) ===", "Index[0]: Integer: 42",
                                            "Index[1]: Double: 2.500000", "Index[2]: String: \"text\"",
                                            "Index[3]: Bool: true", "Error: Index out of range 9",
                                            "=== MyList (Size: 0) ===", "List is empty", "Integer: 7"}));
        const TArray<FOnScreenMessage>& Messages = Engine.Engine->GetOnScreenMessages();
        for (int32 I = 0; I < Messages.Num(); ++I)
        {
            // All messages use key -1, newer on top and unit text scale, and the caller's colour
            // except for the error line.
            EXPECT_EQ(Messages[I].Key, -1);
            EXPECT_TRUE(Messages[I].bNewerOnTop);
            EXPECT_EQ(Messages[I].TextScale, FVector2D(1, 1));
            EXPECT_EQ(Messages[I].DisplayColor, I == 5 ? FColor::Red : Color) << I;
        }
        // Display time is passed through unchanged, checked on the first message (3.5 s) and the
        // last (2 s).
        EXPECT_FLOAT_EQ(Messages[0].TimeToDisplay, 3.5f);
        EXPECT_FLOAT_EQ(Messages[8].TimeToDisplay, 2.0f);
    }
    {
        FNoEngineScope NoEngine;
        FLogCapture Log;
        SampleList().PrintToScreen(1.0f, Color);
        SampleList().PrintValueToScreen(0, 1.0f, Color);
        MyList::PrintValueToScreen(MyValue(7), 1.0f, Color);
        // Three calls without an engine are expected to give exactly two identical Error lines.
        EXPECT_EQ(MessagesOf(Log, TEXT("LogMyList")),
                  (std::vector<std::string>{"GEngine is null, cannot display to screen",
                                            "GEngine is null, cannot display to screen"}));
        EXPECT_TRUE(Log.Has(TEXT("LogMyList"), ELogVerbosity::Error,
                            TEXT("GEngine is null, cannot display to screen")));
    }
}

TEST(LiteralContainers, DictSetReplacesAnyKindUnderOneKeyAndLogsAtVerbose)
{
    FVerboseScope Verbose(LogMyDict);
    FLogCapture Log;
    MyDict D;
    D.Set(TEXT("k"), 1);
    D.Set(TEXT("k"), TEXT("x"));
    D.Set(TEXT("d"), 1.5);
    D.Set(TEXT("b"), true);
    D.Set(TEXT("s"), FString(TEXT("v")));
    D.Set(FString(), FString());

    // Six Set calls give five entries because "k" is set twice; the second Set replaces the
    // integer with a string, and the empty key is an ordinary key.
    EXPECT_EQ(D.Size(), 5);
    EXPECT_EQ(Describe(D.Get(TEXT("k"))), "s:x");
    // GetTyped succeeds here because "k" now holds a string; on an integer it throws, as the
    // failure test shows.
    EXPECT_TRUE(D.GetTyped(TEXT("k")).Equals(TEXT("x")));
    EXPECT_EQ(ToStd(D.GetValueType(TEXT("d"))), "double");
    EXPECT_EQ(ToStd(D.GetValueType(TEXT("b"))), "bool");
    EXPECT_EQ(ToStd(D.GetValueType(TEXT("s"))), "FString");
    EXPECT_EQ(Describe(D[FString()]), "s:");
    EXPECT_EQ(MessagesOf(Log, TEXT("LogMyDict")),
              (std::vector<std::string>{"Set [k] = Integer: 1", "Set [k] = CString: x",
                                        "Set [d] = Double: 1.500000", "Set [b] = Bool: true",
                                        "Set [s] = String: v", "Set [] = String: "}));
    for (const FLogLine& Line : Log.Lines())
        EXPECT_EQ(Line.Verbosity, ELogVerbosity::Verbose);
}

TEST(LiteralContainers, DictKeysAreExactUtf8Bytes)
{
    MyDict D;
    D.Set(TEXT("k"), 1);
    D.Set(TEXT("K"), 2);
    D.Set(TEXT(" k"), 3);
    D.Set(TEXT("屏幕😀"), 4);
    EXPECT_EQ(D.Size(), 4);
    EXPECT_EQ(Describe(D.Get(TEXT("K"))), "i:2");
    EXPECT_EQ(Describe(D.Get(TEXT(" k"))), "i:3");
    // Keys are case-sensitive and whitespace-significant, so "k " with a trailing space is absent.
    EXPECT_FALSE(D.Contains(TEXT("k ")));

    std::vector<std::string> Keys;
    for (const FString& Key : D.GetKeys())
        Keys.push_back(ToStd(Key));
    // GetKeys gives no guaranteed order, so the keys are sorted as UTF-8 byte strings before
    // comparing, which puts " k", "K", "k" and the multibyte key in that order.
    std::sort(Keys.begin(), Keys.end());
    EXPECT_EQ(Keys, (std::vector<std::string>{" k", "K", "k", "屏幕😀"}));
    EXPECT_EQ(Describe(D.Get(TEXT("屏幕😀"))), "i:4");

    MyDict Lower;
    Lower.Set(TEXT("k"), 1);
    EXPECT_FALSE(Lower.Contains(TEXT("K")));
}

TEST(LiteralContainers, DictFailuresLogThenThrowAndLeaveTheDictUnchanged)
{
    MyDict D;
    D.Set(TEXT("n"), 5);
    struct FCase
    {
        const char* Name;
        std::function<void()> Call;
        bool bOutOfRange;
        const TCHAR* Line;
    };
    const std::vector<FCase> Cases = {
        {"Get missing", [&] { D.Get(TEXT("m")); }, true, TEXT("Key not found: m")},
        {"operator[] missing", [&] { (void)D[TEXT("N")]; }, true, TEXT("Key not found: N")},
        {"GetTyped missing", [&] { D.GetTyped(TEXT("m")); }, true, TEXT("Key not found: m")},
        {"GetTyped on int", [&] { D.GetTyped(TEXT("n")); }, false, TEXT("Type mismatch for key: n")},
        {"Remove missing", [&] { D.Remove(TEXT("m")); }, true, TEXT("Cannot remove, key not found: m")},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        FLogCapture Log;
        try
        {
            C.Call();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& E)
        {
            EXPECT_TRUE(C.bOutOfRange);
            EXPECT_STREQ(E.what(), "Key not found");
        }
        catch (const std::runtime_error& E)
        {
            EXPECT_FALSE(C.bOutOfRange);
            EXPECT_STREQ(E.what(), "Type mismatch");
        }
        EXPECT_TRUE(Log.Has(TEXT("LogMyDict"), ELogVerbosity::Error, C.Line)) << ToStd(Log.Dump());
        EXPECT_EQ(Log.Lines().Num(), 1);
    }
    // After all failures the dict still holds only "n".
    EXPECT_EQ(D.Size(), 1);
    EXPECT_FALSE(D.Contains(TEXT("N")));
    // For a missing key GetValueType and ValueToString return the text "Key Not Found" rather than
    // throwing.
    EXPECT_EQ(ToStd(D.GetValueType(TEXT("m"))), "Key Not Found");
    EXPECT_EQ(ToStd(D.ValueToString(FString(TEXT("m")))), "Key Not Found");
}

TEST(LiteralContainers, DictRemoveClearAndCopies)
{
    MyDict A;
    A.Set(TEXT("a"), 1);
    A.Set(TEXT("b"), 2);
    MyDict B(A);
    {
        FLogCapture Log;
        B.Remove(TEXT("a"));
        EXPECT_TRUE(Log.Has(TEXT("LogMyDict"), ELogVerbosity::Log, TEXT("Removed key: a")));
    }
    MyDict C;
    C.Set(TEXT("z"), 0);
    // Assignment replaces C's earlier contents, so "z" is gone, and the self-assignment that
    // follows must keep both keys.
    C = A;
    const MyDict& SameDict = C;
    C = SameDict;
    for (int32 Round = 0; Round < 2; ++Round)
    {
        FLogCapture Log;
        // Clearing an already empty dict in the second round must still log "Dictionary cleared".
        A.Clear();
        EXPECT_TRUE(Log.Has(TEXT("LogMyDict"), ELogVerbosity::Log, TEXT("Dictionary cleared"))) << Round;
    }
    EXPECT_TRUE(A.IsEmpty());
    EXPECT_EQ(B.Size(), 1);
    EXPECT_FALSE(B.Contains(TEXT("a")));
    EXPECT_EQ(C.Size(), 2);
    EXPECT_FALSE(C.Contains(TEXT("z")));
    EXPECT_EQ(Describe(C.Get(TEXT("a"))), "i:1");
}

TEST(LiteralContainers, DictPrintsToLogAndScreen)
{
    MyDict D;
    D.Set(TEXT("s"), FString(TEXT("bare")));
    {
        FLogCapture Log;
        EXPECT_EQ(ToStd(D.ValueToString(FString(TEXT("s")))), "String: \"bare\"");
        D.PrintToLog();
        // The static PrintValueToLog prints one key and value with no header or end line, and
        // leaves strings unquoted, unlike ValueToString.
        MyDict::PrintValueToLog(TEXT("x"), MyValue(1.0));
        D.PrintValueToLog(TEXT("q"));
        MyDict().PrintToLog();
        EXPECT_EQ(MessagesOf(Log, TEXT("LogMyDict")),
                  (std::vector<std::string>{"=== MyDict Contents (Size: 1) ===", "Key[s] String: bare",
                                            "=== MyDict End ===", "Key[x] Double: 1.000000",
                                            "Cannot print, key not found: q",
                                            "=== MyDict Contents (Size: 0) ===", "Dictionary is empty"}));
        EXPECT_TRUE(Log.Has(TEXT("LogMyDict"), ELogVerbosity::Error, TEXT("Cannot print, key not found: q")));
        EXPECT_TRUE(Log.Has(TEXT("LogMyDict"), ELogVerbosity::Warning, TEXT("Key[s] String: bare")));
    }
    {
        FLogCapture Log;
        MyDict Mixed;
        Mixed.Set(TEXT("i"), 3);
        Mixed.Set(TEXT("b"), false);
        Mixed.PrintToLog();
        std::vector<std::string> Lines = MessagesOf(Log, TEXT("LogMyDict"));
        ASSERT_EQ(Lines.size(), 4u);
        // The order of the entry lines is not fixed, so only the lines between the header and the
        // end line are sorted before comparing.
        std::sort(Lines.begin() + 1, Lines.end() - 1);
        EXPECT_EQ(Lines, (std::vector<std::string>{"=== MyDict Contents (Size: 2) ===", "Key[b] Bool: false",
                                                   "Key[i] Integer: 3", "=== MyDict End ==="}));
    }
    const FColor Color(1, 2, 3);
    {
        FEngineScope Engine;
        D.PrintToScreen(2.0f, Color);
        D.PrintValueToScreen(TEXT("nope"), 2.0f, Color);
        MyDict().PrintToScreen(2.0f, Color);
        MyDict::PrintValueToScreen(TEXT("k"), MyValue(true), 2.0f, Color);
        // A missing key on screen yields "Error: Key not found nope" in red at position 2, while
        // found entries keep the caller's colour and key -1.
        EXPECT_EQ(Engine.Lines(),
                  (std::vector<std::string>{
                      "=== MyDict (Size: 1) ===", "Key[s]: String: \"bare\"", "Error: Key not found nope",
                      "=== MyDict (Size: 0) ===", "Dictionary is empty", "Key[k]: Bool: true"}));
        const TArray<FOnScreenMessage>& Messages = Engine.Engine->GetOnScreenMessages();
        EXPECT_EQ(Messages[2].DisplayColor, FColor::Red);
        EXPECT_EQ(Messages[1].DisplayColor, Color);
        EXPECT_EQ(Messages[1].Key, -1);
    }
    {
        FNoEngineScope NoEngine;
        FLogCapture Log;
        D.PrintToScreen(1.0f, Color);
        D.PrintValueToScreen(TEXT("s"), 1.0f, Color);
        MyDict::PrintValueToScreen(TEXT("s"), MyValue(1), 1.0f, Color);
        // As with the list, three calls without an engine are expected to give two identical Error
        // lines.
        EXPECT_EQ(MessagesOf(Log, TEXT("LogMyDict")),
                  (std::vector<std::string>{"GEngine is null, cannot display to screen",
                                            "GEngine is null, cannot display to screen"}));
    }
}
