/*
 * Checks the host engine's core pieces. These include string formatting, splitting, comparison,
 * number parsing and UTF-8/UTF-16 conversion, as well as CRC, GUIDs and dates. Other tests cover
 * text-file decoding and saves, running processes without a shell, weak object pointers through
 * destruction and garbage collection, and how a sparse array reuses indices. Each test stands
 * alone, and the one that touches files works in a scratch folder of a temporary project.
 */
#include "CoreMinimal.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/PlatformProcess.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "TestSupport.h"
#include "Containers/SparseArray.h"
#include "UObject/Object.h"
#include <climits>
#include <vector>
#include <gtest/gtest.h>

// Each case is formatted when the array is built. The last %s of the fifth case gets an FString
// object rather than a pointer and must still print its text; %.2f of 0.126 rounds to 0.13.
TEST(CoreStrings, PrintfSpecifiers)
{
    struct Case
    {
        FString Got;
        const char* Want;
    };
    const Case Cases[] = {
        {FString::Printf(TEXT("%d|%i|%u"), -5, 7, 4000000000u), "-5|7|4000000000"},
        {FString::Printf(TEXT("%lld"), static_cast<long long>(1) << 40), "1099511627776"},
        {FString::Printf(TEXT("%f|%.1f|%.2f|%.6f"), 1.5, 1.12, 0.126, 1.0 / 3), "1.500000|1.1|0.13|0.333333"},
        {FString::Printf(TEXT("%g|%g"), 1.0, 0.125), "1|0.125"},
        {FString::Printf(TEXT("%s|%s|%s"), TEXT("前墙 ✅"), *FString(), FString(TEXT("x"))), "前墙 ✅||x"},
        {FString::Printf(TEXT("%x|%X|%%|%.1f%%"), 255u, 255u, 33.333), "ff|FF|%|33.3%"},
        {FString::Printf(TEXT("%5d|%-3s|"), 42, TEXT("a")), "   42|a  |"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(C.Got.ToUtf8(), C.Want);
    // The text of %p depends on the platform's formatting, so only the 0x prefix is checked.
    EXPECT_TRUE(FString::Printf(TEXT("%p"), reinterpret_cast<void*>(0x10)).StartsWith(TEXT("0x")));
}

TEST(CoreStrings, SplitTrimLinesAndReplace)
{
    FString L, R;
    // Split cuts at the first '=' only, so the remainder "b=c" stays whole.
    ASSERT_TRUE(FString(TEXT("a=b=c")).Split(TEXT("="), &L, &R));
    EXPECT_EQ(L.ToUtf8(), "a");
    EXPECT_EQ(R.ToUtf8(), "b=c");
    EXPECT_FALSE(FString(TEXT("abc")).Split(TEXT("="), &L, &R));

    TArray<FString> Lines;
    // "\r\n", "\n" and a lone "\r" each end a line. The empty line between "two" and "three" is
    // dropped, which leaves four lines.
    FString(TEXT("one\r\ntwo\n\nthree\rfour")).ParseIntoArrayLines(Lines);
    ASSERT_EQ(Lines.Num(), 4);
    EXPECT_EQ(Lines[3].ToUtf8(), "four");

    TArray<FString> Parts;
    // The true flag drops the empty pieces made by the leading, doubled and trailing commas, so
    // only "a" and "b" remain.
    FString(TEXT(",a,,b,")).ParseIntoArray(Parts, TEXT(","), true);
    ASSERT_EQ(Parts.Num(), 2);
    EXPECT_EQ(FString(TEXT(" \t x y \r\n")).TrimStartAndEnd().ToUtf8(), "x y");
    EXPECT_EQ(FString(TEXT("[(a)]")).Replace(TEXT("["), TEXT("(")).Replace(TEXT("]"), TEXT(")")).ToUtf8(),
              "((a))");
    EXPECT_EQ(FString(TEXT("it's")).Replace(TEXT("'"), TEXT("''")).ToUtf8(), "it''s");
    // Right with a count past the length returns the whole string.
    EXPECT_EQ(FString(TEXT("abc")).Right(8).ToUtf8(), "abc");
}

// Plain ASCII is converted and checked in blocks: runs of every length up to past two blocks, with a
// multi-byte character, a surrogate pair and a lone surrogate on either side.
TEST(CoreStrings, Utf8ConversionAroundAsciiRuns)
{
    for (size_t N = 0; N <= 17; ++N)
    {
        SCOPED_TRACE(N);
        const std::u16string A(N, u'a'), B(N, u'b');
        const std::string A8(N, 'a'), B8(N, 'b');
        // é takes two UTF-8 bytes and 😀 is a surrogate pair taking four, so each ASCII run is
        // followed by a multi-byte character.
        const FString Text(A + u"\u00E9" + B + u"\U0001F600" + A + u"c");
        const std::string Utf8 = A8 + "\xC3\xA9" + B8 + "\xF0\x9F\x98\x80" + A8 + "c";
        EXPECT_EQ(Text.ToUtf8(), Utf8);
        EXPECT_EQ(FString::FromUtf8(Utf8.data(), Utf8.size()).GetStd(), Text.GetStd());
        // A lone high surrogate is written as EF BF BD, the UTF-8 form of U+FFFD.
        EXPECT_EQ(FString(A + u"\xD800" + B).ToUtf8(), A8 + "\xEF\xBF\xBD" + B8);

        // Valid UTF-8 decodes as such; one stray byte after the run makes the whole file one byte a
        // character.
        const std::string Valid = A8 + "\xC3\xA9" + B8, Stray = A8 + "\xE9" + B8;
        EXPECT_EQ(FFileHelper::DecodeText(reinterpret_cast<const uint8*>(Valid.data()), int64(Valid.size()))
                      .GetStd(),
                  A + u"\u00E9" + B);
        // Read one character per byte, the stray 0xE9 is U+00E9, so the stray input gives the same
        // text as the valid one.
        EXPECT_EQ(FFileHelper::DecodeText(reinterpret_cast<const uint8*>(Stray.data()), int64(Stray.size()))
                      .GetStd(),
                  A + u"\u00E9" + B);
    }
}

TEST(CoreStrings, EqualsWithCStringsAndLineBreaks)
{
    struct Case
    {
        FString Text;
        const TCHAR* Other;
        ESearchCase::Type Search;
        bool bEqual;
    };
    // A null pointer counts as an empty string: it equals "" and does not equal "a". The last case
    // has length 3 with a NUL after 'a', so it must not equal "a" even though a C-string
    // comparison would stop at the NUL.
    const Case Cases[] = {
        {TEXT("abc"), TEXT("abc"), ESearchCase::CaseSensitive, true},
        {TEXT("abc"), TEXT("ab"), ESearchCase::CaseSensitive, false},
        {TEXT("ab"), TEXT("abc"), ESearchCase::IgnoreCase, false},
        {TEXT("abc"), TEXT("aBC"), ESearchCase::CaseSensitive, false},
        {TEXT("abc"), TEXT("aBC"), ESearchCase::IgnoreCase, true},
        {TEXT(""), TEXT(""), ESearchCase::CaseSensitive, true},
        {TEXT(""), nullptr, ESearchCase::CaseSensitive, true},
        {TEXT("a"), nullptr, ESearchCase::IgnoreCase, false},
        {FString(std::u16string(u"a\0b", 3)), TEXT("a"), ESearchCase::CaseSensitive, false},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Text.ToUtf8());
        EXPECT_EQ(C.Text.Equals(C.Other, C.Search), C.bEqual);
        // The pointer overload and the FString overload must agree on every case.
        EXPECT_EQ(C.Text.Equals(FString(C.Other), C.Search), C.bEqual);
    }

    TArray<FString> Lines;
    // With false, empty lines are kept: "a\r\n\nb\r" gives a, an empty line and b, and "\r\n"
    // counts as one break.
    FString(TEXT("a\r\n\nb\r")).ParseIntoArrayLines(Lines, false);
    ASSERT_EQ(Lines.Num(), 3);
    EXPECT_EQ(Lines[0].ToUtf8(), "a");
    EXPECT_TRUE(Lines[1].IsEmpty());
    EXPECT_EQ(Lines[2].ToUtf8(), "b");
}

TEST(CoreStrings, CaseRulesOfComparisonAndMapKeys)
{
    // operator== ignores case while Equals defaults to case-sensitive. Map keys also ignore case,
    // so adding KEY after Key replaces the value under the one key.
    EXPECT_TRUE(FString(TEXT("UserName")) == FString(TEXT("username")));
    EXPECT_FALSE(FString(TEXT("UserName")).Equals(TEXT("username")));
    // Contains ignores case by default, so "NoNe" matches "none".
    EXPECT_TRUE(FString(TEXT("xNoNex")).Contains(TEXT("none")));
    TMap<FString, int32> M;
    M.Add(TEXT("Key"), 1);
    M.Add(TEXT("KEY"), 2);
    EXPECT_EQ(M.Num(), 1);
    EXPECT_EQ(*M.Find(TEXT("key")), 2);
    EXPECT_EQ(M.Remove(TEXT("kEy")), 1);
    EXPECT_EQ(M.Num(), 0);
}

TEST(CoreStrings, NumberConversions)
{
    EXPECT_EQ(FCString::Atoi(TEXT("007")), 7);
    EXPECT_EQ(FCString::Atoi(TEXT("-")), 0);
    EXPECT_EQ(FCString::Atoi(TEXT("12abc")), 12);
    // Out-of-range input saturates to INT_MAX or INT_MIN instead of wrapping.
    EXPECT_EQ(FCString::Atoi(TEXT("99999999999")), INT_MAX);
    EXPECT_EQ(FCString::Atoi(TEXT("-99999999999999999999999")), INT_MIN);
    EXPECT_DOUBLE_EQ(FCString::Atod(TEXT("1e3")), 1000.0);
    // "1e+" has no exponent digits, so the incomplete exponent is ignored and the result is 1.
    EXPECT_DOUBLE_EQ(FCString::Atod(TEXT("1e+")), 1.0);
    EXPECT_DOUBLE_EQ(FCString::Atod(TEXT(".5")), 0.5);
    // Leading blanks are skipped and trailing non-numeric text is ignored.
    EXPECT_DOUBLE_EQ(_wtof(TEXT("  1.12abc")), 1.12);
    EXPECT_DOUBLE_EQ(_wtof(TEXT("abc")), 0.0);
    EXPECT_EQ(_wtoi(TEXT("")), 0);
    // Round trip of non-ASCII text, including characters outside the 16-bit range.
    const FString Text(TEXT("默认屏幕 🔧 é"));
    EXPECT_TRUE(FString(Text.ToUtf8()).Equals(Text));
    EXPECT_TRUE(FString(UTF8_TO_TCHAR(TCHAR_TO_UTF8(*Text))).Equals(Text));
}

// Text read from bytes holds no lone surrogate (it has no UTF-8 form), so that reading what was written
// gives the same text again.
TEST(CoreStrings, DecodedTextReadsTheSameAfterWritingItBack)
{
    struct FCase
    {
        const char* Label;
        std::string Bytes;
        std::u16string Text;
        bool bFileReadsAsUtf8 = true; // else a file of these bytes reads one character per byte
    };
    // Each byte of an encoded surrogate (ED A0..BF xx) becomes one U+FFFD, and so does each byte
    // of a cut sequence. ED 9F BF and EE 80 80 are the valid neighbours, U+D7FF and U+E000.
    const FCase Utf8Cases[] = {
        {"valid, with a pair", "a\xC3\xA9\xF0\x9F\x98\x80", u"a\u00E9😀"},
        {"an encoded high surrogate", "\xED\xA0\x80z", u"\xFFFD\xFFFD\xFFFDz"},
        {"an encoded low surrogate", "\xED\xBF\xBF", u"\xFFFD\xFFFD\xFFFD"},
        {"an encoded pair", "\xED\xA0\xBD\xED\xB8\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"last character before the surrogates", "\xED\x9F\xBF", u"\xD7FF"},
        {"first character after them", "\xEE\x80\x80", u"\xE000"},
        {"a cut sequence", "\xE2\x82", u"\xFFFD\xFFFD", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD"},
    };
    for (const FCase& C : Utf8Cases)
    {
        SCOPED_TRACE(C.Label);
        const FString Read = FString::FromUtf8(C.Bytes.data(), C.Bytes.size());
        EXPECT_TRUE(Read.GetStd() == C.Text);
        const std::string Written = Read.ToUtf8();
        EXPECT_TRUE(FString::FromUtf8(Written.data(), Written.size()).GetStd() == Read.GetStd());
        const FString File = FFileHelper::DecodeText(reinterpret_cast<const uint8*>(C.Bytes.data()),
                                                     static_cast<int64>(C.Bytes.size()));
        // Only the cut sequence is false: the file decoder falls back to one character per byte
        // there, so its text differs from what FromUtf8 gives.
        EXPECT_EQ(File.GetStd() == C.Text, C.bFileReadsAsUtf8);
    }
    // Files in UTF-16, either byte order: a lone half reads as U+FFFD, a pair stays.
    const uint8 Le[] = {0xFF, 0xFE, 'a', 0, 0x00, 0xD8, 'b', 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xDC};
    EXPECT_TRUE(FFileHelper::DecodeText(Le, sizeof(Le)).GetStd() == u"a\xFFFD"
                                                                    u"b😀\xFFFD");
    // FE FF marks big-endian. It holds a lone low DC00, then the D83D DE00 pair, then a D800 with
    // nothing after it.
    const uint8 Be[] = {0xFE, 0xFF, 0xDC, 0x00, 0xD8, 0x3D, 0xDE, 0x00, 0xD8, 0x00};
    EXPECT_TRUE(FFileHelper::DecodeText(Be, sizeof(Be)).GetStd() == u"\xFFFD😀\xFFFD");
}

TEST(CoreMisc, CrcGuidAndDates)
{
    // Reference value computed independently: CRC-32 of "abc" as 16-bit characters widened to four bytes.
    const uint8 Bytes[] = {'a', 0, 0, 0, 'b', 0, 0, 0, 'c', 0, 0, 0};
    // StrCrc32 hashes each character as four little-endian bytes, so it equals MemCrc32 over the
    // widened bytes.
    EXPECT_EQ(FCrc::StrCrc32(TEXT("abc")), FCrc::MemCrc32(Bytes, sizeof(Bytes)));
    const uint8 Check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(FCrc::MemCrc32(Check, 9), 0xCBF43926u);

    const FGuid A = FGuid::NewGuid(), B = FGuid::NewGuid();
    EXPECT_NE(A, B);
    // The Digits format gives 32 hex digits with no dashes, in upper case.
    const FString Digits = A.ToString(EGuidFormats::Digits);
    EXPECT_EQ(Digits.Len(), 32);
    EXPECT_TRUE(Digits.Equals(Digits.ToUpper()));

    const FDateTime D(2026, 3, 4, 5, 6, 7);
    EXPECT_EQ(D.ToString(TEXT("%Y-%m-%d %H:%M:%S")).ToUtf8(), "2026-03-04 05:06:07");
    FDateTime Back;
    // Parse must read the default ToString format back to exactly the same time.
    ASSERT_TRUE(FDateTime::Parse(D.ToString(), Back));
    EXPECT_EQ(Back, D);
    EXPECT_LT(FDateTime(2026, 1, 1), FDateTime(2026, 1, 2));
}

TEST(CoreFiles, TextEncodingsAndAtomicSaves)
{
    FTempProject Project;
    const FString Dir = Project.Scratch(TEXT("files"));
    struct Case
    {
        const char* Name;
        std::string Bytes;
        const char* Want;
    };
    const Case Cases[] = {
        {"utf8.txt", "a=前墙", "a=前墙"},
        {"bom8.txt",
         "\xEF\xBB\xBF"
         "a=b",
         "a=b"},
        {"utf16.txt",
         std::string("\xFF\xFE"
                     "a\0=\0b\0",
                     8),
         "a=b"},
        {"latin1.txt", "caf\xE9", "café"},
        // Not UTF-8 after all: the mark is still not part of the text.
        {"bom-latin1.txt",
         "\xEF\xBB\xBF"
         "k=caf\xE9",
         "k=café"},
    };
    for (const Case& C : Cases)
    {
        const FString Path = Dir + TEXT("/") + FString(C.Name);
        WriteBytes(Path, C.Bytes);
        FString Text;
        ASSERT_TRUE(FFileHelper::LoadFileToString(Text, *Path)) << C.Name;
        EXPECT_EQ(Text.ToUtf8(), C.Want) << C.Name;
    }
    FString Ignored;
    EXPECT_FALSE(FFileHelper::LoadFileToString(Ignored, *(Dir + TEXT("/missing.txt"))));

    const FString Target = Dir + TEXT("/saved.ini");
    ASSERT_TRUE(FFileHelper::SaveStringToFile(TEXT("k=值"), *Target));
    FString Back;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Back, *Target));
    EXPECT_EQ(Back.ToUtf8(), "k=值");
    // Only the target is left behind: the temporary file was renamed over it.
    int32 Entries = 0;
    FPlatformFileManager::Get().GetPlatformFile().IterateDirectory(*Dir,
                                                                   [&](const TCHAR*, bool)
                                                                   {
                                                                       ++Entries;
                                                                       return true;
                                                                   });
    // The five decoded files plus saved.ini make six entries; a leftover temporary would make
    // seven.
    EXPECT_EQ(Entries, 6);
}

TEST(CoreProcess, ArgumentsArePassedWithoutAShell)
{
    int32 Code = -1;
    FString Out, Err;
    // Under sh -c, the argument after the script becomes $0 and the rest become $1 onward. Each
    // must arrive as one argument without expansion, so the blank, the $(id) and the quote stay
    // literal.
    const TArray<FString> Args = {TEXT("-c"),    TEXT("printf '%s|' \"$@\"; exit 3"),
                                  TEXT("sh"),    TEXT("a b"),
                                  TEXT("$(id)"), TEXT("it's")};
    ASSERT_TRUE(FPlatformProcess::ExecProcess(TEXT("sh"), Args, &Code, &Out, &Err));
    EXPECT_EQ(Code, 3);
    EXPECT_EQ(Out.ToUtf8(), "a b|$(id)|it's|");

    // The single-string form splits on blanks but keeps a double-quoted run together and removes
    // the quotes.
    ASSERT_TRUE(FPlatformProcess::ExecProcess(TEXT("echo"), TEXT("-n \"two words\" x"), &Code, &Out, &Err));
    EXPECT_EQ(Out.ToUtf8(), "two words x");
    EXPECT_FALSE(
        FPlatformProcess::ExecProcess(TEXT("no-such-program-here"), TArray<FString>(), &Code, &Out, &Err));
}

TEST(CoreObjects, WeakPointersFollowTheObjectsLife)
{
    UPackage* Obj = NewObject<UPackage>();
    TWeakObjectPtr<UPackage> Weak(Obj);
    EXPECT_EQ(Weak.Get(), Obj);
    Obj->AddToRoot();
    // Destroying the object clears weak pointers at once, even while it is rooted; the root only
    // keeps its memory from being freed.
    Obj->ConditionalBeginDestroy();
    EXPECT_EQ(Weak.Get(), nullptr);
    EXPECT_FALSE(IsValid(Obj));
    CollectGarbage();
    // Rooted objects are never freed.
    EXPECT_TRUE(Obj->IsValidLowLevel());
    Obj->RemoveFromRoot();
    // Once unrooted, the next collection frees exactly one object, this one.
    const int32 Before = FUObjectRegistry::NumObjects();
    CollectGarbage();
    EXPECT_EQ(FUObjectRegistry::NumObjects(), Before - 1);
    EXPECT_TRUE(Weak.IsStale());
}

TEST(SparseArray, RemovedSlotsKeepOtherIndicesAndAreReusedLastFreedFirst)
{
    TSparseArray<int32> A;
    // AddReservedHole takes index 0 and leaves it unallocated, so later Adds start at 1.
    EXPECT_EQ(A.AddReservedHole(), 0);
    EXPECT_EQ(A.Add(10), 1);
    EXPECT_EQ(A.Add(20), 2);
    EXPECT_EQ(A.Add(30), 3);
    A.RemoveAt(1);
    A.RemoveAt(2);
    EXPECT_EQ(A.Num(), 1);
    EXPECT_EQ(A.GetMaxIndex(), 4);
    EXPECT_FALSE(A.IsAllocated(0));
    EXPECT_EQ(A[3], 30);
    // Slot 1 was freed before slot 2, so 2 comes back first and then 1. With no free slot left,
    // Add appends at index 4.
    EXPECT_EQ(A.Add(40), 2);
    EXPECT_EQ(A.Add(50), 1);
    EXPECT_EQ(A.Add(60), 4) << "the reserved hole is never handed out";
    // Insert fails on the occupied index 3 and succeeds past the end at 7, which leaves 5 and 6
    // free; the next Add takes 6, not 5.
    EXPECT_FALSE(A.Insert(3, 0));
    EXPECT_TRUE(A.Insert(7, 70));
    EXPECT_EQ(A.Add(80), 6);
    std::vector<std::pair<int32, int32>> Seen;
    // Iteration visits only allocated slots, in index order, skipping the hole at 0 and the free
    // slot at 5.
    for (auto It = A.CreateConstIterator(); It; ++It)
        Seen.push_back({It.GetIndex(), *It});
    EXPECT_EQ(Seen,
              (std::vector<std::pair<int32, int32>>{{1, 50}, {2, 40}, {3, 30}, {4, 60}, {6, 80}, {7, 70}}));
}
