// The engine's configuration files: what is saved must read back as the same entries.
//  - The input as a file: load it, save it, load that; saving again must give the same bytes.
//  - The input as entries (section, key, values): set them, save, load; every key must give its values, or
//    none when the writer refused it; and saving what was loaded must give the same bytes again.
// Sanitizers and no escaping exception are checked too.
#include "FuzzSupport.h"
#include "Misc/ConfigCacheIni.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{
std::string ReadAll(const std::filesystem::path& File)
{
    std::ifstream In(File, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

FString AnyText(FuzzedDataProvider& P, size_t MaxLength)
{
    const std::string Bytes = P.ConsumeRandomLengthString(MaxLength);
    return FString::FromUtf8(Bytes.data(), Bytes.size());
}

// Exact, code unit by code unit (engine strings compare without regard to case).
bool Same(const TArray<FString>& A, const TArray<FString>& B)
{
    if (A.Num() != B.Num())
        return false;
    for (int32 I = 0; I < A.Num(); ++I)
        if (A[I].GetStd() != B[I].GetStd())
            return false;
    return true;
}

std::string Escaped(const FString& S)
{
    std::string Out;
    for (const char16_t C : S.GetStd())
    {
        if (C >= 0x20 && C < 0x7F)
            Out += char(C);
        else
        {
            char Hex[8];
            std::snprintf(Hex, sizeof(Hex), "\\u%04X", unsigned(C));
            Out += Hex;
        }
    }
    return Out;
}

std::string Show(const TArray<FString>& Values)
{
    std::string Out = "[";
    for (const FString& V : Values)
        Out += "'" + Escaped(V) + "' ";
    return Out + "]";
}

void SavedFileReadsBackTheSame(const uint8_t* Data, size_t Size)
{
    const std::filesystem::path Path = talmero::fuzz::Project() / "Config" / "FuzzFile.ini";
    const FString File(Path.string());
    talmero::fuzz::WriteFile(Path, Data, Size);
    GConfig->Forget(File);
    GConfig->LoadFile(File);
    if (!GConfig->Flush(File))
    {
        GConfig->Forget(File);
        return;
    }
    const std::string First = ReadAll(Path);
    GConfig->Forget(File);
    GConfig->LoadFile(File);
    GConfig->Flush(File);
    const std::string Second = ReadAll(Path);
    GConfig->Forget(File);
    if (First != Second)
        talmero::fuzz::Fail("a saved file reads back differently:\n--- saved\n" + First +
                            "\n--- saved again\n" + Second);
}

void SavedEntriesReadBackTheSame(const uint8_t* Data, size_t Size)
{
    const std::filesystem::path Path = talmero::fuzz::Project() / "Config" / "FuzzEntries.ini";
    const FString File(Path.string());
    std::filesystem::remove(Path);
    GConfig->Forget(File);
    FuzzedDataProvider P(Data, Size);
    struct FEntry
    {
        FString Section, Key;
    };
    std::vector<FEntry> Entries;
    while (P.remaining_bytes() > 0 && Entries.size() < 16)
    {
        FEntry E{AnyText(P, 16), AnyText(P, 16)};
        TArray<FString> Values;
        for (int32 N = P.ConsumeIntegralInRange<int32>(1, 3); N > 0; --N)
            Values.Add(AnyText(P, 32));
        GConfig->SetArray(*E.Section, *E.Key, Values, File);
        Entries.push_back(E);
    }
    std::vector<TArray<FString>> Before;
    for (const FEntry& E : Entries)
    {
        TArray<FString> Values;
        GConfig->GetArray(*E.Section, *E.Key, Values, File);
        Before.push_back(Values);
    }
    if (!GConfig->Flush(File))
    {
        GConfig->Forget(File);
        return;
    }
    GConfig->Forget(File);
    for (size_t I = 0; I < Entries.size(); ++I)
    {
        TArray<FString> After;
        GConfig->GetArray(*Entries[I].Section, *Entries[I].Key, After, File);
        if (!After.IsEmpty() && !Same(After, Before[I]))
            talmero::fuzz::Fail("[" + Escaped(Entries[I].Section) + "] '" + Escaped(Entries[I].Key) +
                                "' was " + Show(Before[I]) + ", reads back " + Show(After));
    }
    const std::string Saved = ReadAll(Path);
    GConfig->LoadFile(File);
    GConfig->Flush(File);
    if (ReadAll(Path) != Saved)
        talmero::fuzz::Fail("saved entries read back differently:\n--- saved\n" + Saved +
                            "\n--- saved again\n" + ReadAll(Path));
    GConfig->Forget(File);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    talmero::fuzz::EmptyFolder(talmero::fuzz::Project() / "Config");
    talmero::fuzz::ResetRecords();
    SavedFileReadsBackTheSame(Data, Size);
    SavedEntriesReadBackTheSame(Data, Size);
    talmero::fuzz::ResetRecords();
    return 0;
}
