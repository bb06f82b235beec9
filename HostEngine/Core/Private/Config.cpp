/*
 * Caches INI-style settings files in memory, keyed by filename and guarded by one mutex. FindFile
 * loads a file on its first use into ordered sections of key/value pairs where a key may repeat,
 * and marks the file damaged when any line cannot be read. Getters match keys without case and
 * return all values, or the last; setters replace every value of a key. Flush rebuilds the whole
 * file from the cache, writing only headers and entries that parse back identically, and copies a
 * damaged original to a free backup name before overwriting it. Forget drops a file so the next
 * access reads it from disk again.
 */
#include "Misc/ConfigCacheIni.h"
#include "CoreMinimal.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

DEFINE_LOG_CATEGORY_STATIC(LogConfig, Log, All);

namespace
{
FConfigCacheIni GConfigInstance;

// One line as the reader sees it. The writer formats every line and reads it back with this, so a file
// can only ever hold what reads back as the same entries.
enum class ELineKind
{
    Skipped, // empty or a comment
    Section,
    Entry,
    Malformed
};
// Trims whitespace at both ends by narrowing the view; nothing is copied.
std::u16string_view Trimmed(std::u16string_view S)
{
    while (!S.empty() && FChar::IsWhitespace(S.front()))
        S.remove_prefix(1);
    while (!S.empty() && FChar::IsWhitespace(S.back()))
        S.remove_suffix(1);
    return S;
}

// Works on views of the line: only what it returns is copied (lines of a settings file can be long, and the
// writer parses every line it writes).
ELineKind ParseLine(const FString& RawLine, FString& OutSection, FString& OutKey, FString& OutValue)
{
    const std::u16string_view Line = Trimmed(RawLine.GetStd());
    if (Line.empty() || Line.front() == u';' || Line.front() == u'#')
        return ELineKind::Skipped;
    if (Line.front() == u'[')
    {
        // A lone "[" is malformed, while "[]" yields a section with an empty name.
        if (Line.size() < 2 || Line.back() != u']')
            return ELineKind::Malformed;
        OutSection = FString(Line.substr(1, Line.size() - 2));
        return ELineKind::Section;
    }
    // The line splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
    const size_t Equals = Line.find(u'=');
    if (Equals == std::u16string_view::npos)
        return ELineKind::Malformed;
    std::u16string_view Key = Trimmed(Line.substr(0, Equals));
    // "+Key" adds one more value to Key.
    if (!Key.empty() && Key.front() == u'+')
        Key.remove_prefix(1);
    OutKey = FString(Key);
    // The value is trimmed, so a value with leading or trailing spaces reads back differently and
    // EntryRoundTrips refuses it.
    OutValue = FString(Trimmed(Line.substr(Equals + 1)));
    return ELineKind::Entry;
}

// Text that the file cannot carry: line breaks and NULs split or cut a line, and a lone surrogate has
// no UTF-8 form.
bool HasUnwritableCharacter(const FString& Text)
{
    const std::u16string& S = Text.GetStd();
    for (size_t I = 0; I < S.size(); ++I)
    {
        const char16_t C = S[I];
        // The first comparison is a cheap filter; only characters up to '\r' go on to the three
        // exact checks.
        if (C <= u'\r' && (C == 0 || C == u'\n' || C == u'\r'))
            return true;
        if (C < 0xD800 || C > 0xDFFF)
            continue;
        // A high surrogate is accepted only when a low one follows, and the pair is then skipped
        // together; a low surrogate reached on its own is rejected in the else branch.
        if (C <= 0xDBFF)
        {
            if (I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] <= 0xDFFF)
                ++I;
            else
                return true;
        }
        else
            return true;
    }
    return false;
}

bool SectionRoundTrips(const FString& Section, FString& OutLine)
{
    // The header is formatted, checked for unwritable characters, and parsed back; it passes only
    // if the same section name comes out.
    OutLine = TEXT("[") + Section + TEXT("]");
    FString Back, Unused1, Unused2;
    return !HasUnwritableCharacter(Section) &&
           ParseLine(OutLine, Back, Unused1, Unused2) == ELineKind::Section && Back == Section;
}

bool EntryRoundTrips(const FString& Key, const FString& Value, FString& OutLine)
{
    // OutLine always receives the "Key=Value" text, even when the check fails. Key "+A" reads back
    // as "A", key "a=b" as "a", and value " x" as "x", so each of these is refused.
    OutLine.Reset();
    OutLine.Reserve(Key.Len() + 1 + Value.Len());
    OutLine += Key;
    OutLine += TEXT("=");
    OutLine += Value;
    FString Unused, BackKey, BackValue;
    return !HasUnwritableCharacter(OutLine) &&
           ParseLine(OutLine, Unused, BackKey, BackValue) == ELineKind::Entry && BackKey == Key &&
           BackValue == Value;
}

// A free name beside Filename for the copy of a damaged original: ".bak", else ".bak1", ".bak2"...
FString BackupNameFor(const FString& Filename)
{
    IPlatformFile& PF = FPlatformFileManager::Get().GetPlatformFile();
    FString Candidate = Filename + TEXT(".bak");
    // A name held by a file or by a symlink counts as taken: with "x.ini.bak" and "x.ini.bak1"
    // present, the result is "x.ini.bak2".
    for (int32 N = 1; PF.FileExists(*Candidate) || PF.IsSymlink(*Candidate); ++N)
        Candidate = FString::Printf(TEXT("%s.bak%d"), *Filename, N);
    return Candidate;
}
} // namespace
FConfigCacheIni* GConfig = &GConfigInstance;

FConfigCacheIni::FFile& FConfigCacheIni::FindFile(const FString& Filename)
{
    // bLoaded is set before reading, so a missing or unreadable file is not read again until
    // Forget. Callers hold Mutex while calling this.
    FFile& File = Files.FindOrAdd(Filename);
    if (File.bLoaded)
        return File;
    File.bLoaded = true;
    for (const FString& Stale : FFileHelper::RemoveStaleTemporaries(*Filename))
        KX_LOG(LogConfig, Warning, TEXT("Removed %s, left behind by a save that did not finish"), *Stale);
    FString Text;
    // A missing file stays empty and is not marked damaged.
    if (!FPaths::FileExists(Filename))
        return File;
    if (!FFileHelper::LoadFileToString(Text, *Filename))
    {
        KX_LOG(LogConfig, Error, TEXT("Failed to read configuration file %s"), *Filename);
        // The damage flag makes the next Flush back up the file before overwriting it.
        File.bDamaged = true;
        return File;
    }
    TArray<FString> Lines;
    // Empty lines are kept here, so I + 1 is the line number of the file in the warnings.
    Text.ParseIntoArrayLines(Lines, false);
    FSection* Current = nullptr;
    for (int32 I = 0; I < Lines.Num(); ++I)
    {
        FString Section, Key, Value;
        switch (ParseLine(Lines[I], Section, Key, Value))
        {
        case ELineKind::Skipped:
            break;
        case ELineKind::Section:
            // A repeated header merges its entries into the section first seen under that name.
            Current = &FindOrAddSection(File, Section);
            break;
        case ELineKind::Entry:
            // An entry that comes before any header falls through and is treated as malformed.
            if (Current)
            {
                Current->Add(TPair<FString, FString>(Key, Value));
                break;
            }
            [[fallthrough]];
        case ELineKind::Malformed:
            // After a bad header such as "[Foo", Current is reset, so the entries below it are not
            // added to the previous section; they are reported as malformed too.
            if (Lines[I].TrimStartAndEnd().StartsWith(TEXT("[")))
            {
                KX_LOG(LogConfig, Warning, TEXT("%s:%d: malformed section header skipped"), *Filename, I + 1);
                Current = nullptr;
            }
            else
                KX_LOG(LogConfig, Warning, TEXT("%s:%d: malformed line skipped"), *Filename, I + 1);
            File.bDamaged = true;
            break;
        }
    }
    return File;
}

FConfigCacheIni::FSection& FConfigCacheIni::FindOrAddSection(FFile& File, const FString& Section)
{
    // Sections keep the order they were first seen in; a new section is appended at the end.
    for (auto& S : File.Sections)
        if (S.Key.Equals(Section))
            return S.Value;
    File.Sections.Add(TPair<FString, FSection>(Section, FSection()));
    return File.Sections.Last().Value;
}

void FConfigCacheIni::MarkDamaged(const FString& Filename)
{
    // Forces the next Flush of this file to take a backup of the original first.
    std::lock_guard<std::recursive_mutex> L(Mutex);
    FindFile(Filename).bDamaged = true;
}

void FConfigCacheIni::LoadFile(const FString& Filename)
{
    std::lock_guard<std::recursive_mutex> L(Mutex);
    FindFile(Filename);
}
bool FConfigCacheIni::DoesSectionExist(const TCHAR* Section, const FString& Filename)
{
    std::lock_guard<std::recursive_mutex> L(Mutex);
    for (auto& S : FindFile(Filename).Sections)
        if (S.Key.Equals(Section))
            return true;
    return false;
}
int32 FConfigCacheIni::GetArray(const TCHAR* Section, const TCHAR* Key, TArray<FString>& Out,
                                const FString& Filename)
{
    std::lock_guard<std::recursive_mutex> L(Mutex);
    // Out is emptied first, so a miss returns 0 with Out empty.
    Out.Reset();
    for (auto& S : FindFile(Filename).Sections)
        if (S.Key.Equals(Section))
            for (auto& KV : S.Value)
                if (KV.Key.Equals(Key, ESearchCase::IgnoreCase))
                    Out.Add(KV.Value);
    return Out.Num();
}
bool FConfigCacheIni::GetString(const TCHAR* Section, const TCHAR* Key, FString& Out, const FString& Filename)
{
    TArray<FString> Values;
    if (GetArray(Section, Key, Values, Filename) == 0)
        return false;
    // The last value wins, as it does for a key that is repeated in the file.
    Out = Values.Last();
    return true;
}
void FConfigCacheIni::SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Values,
                               const FString& Filename)
{
    std::lock_guard<std::recursive_mutex> L(Mutex);
    FSection& S = FindOrAddSection(FindFile(Filename), Section);
    // All values of the key are removed and the new ones appended, which moves the key to the end
    // of its section. An empty Values deletes the key but still creates the section.
    S.RemoveAll([&](const TPair<FString, FString>& KV)
                { return KV.Key.Equals(Key, ESearchCase::IgnoreCase); });
    for (const FString& V : Values)
        S.Add(TPair<FString, FString>(FString(Key), V));
}
void FConfigCacheIni::SetString(const TCHAR* Section, const TCHAR* Key, const TCHAR* Value,
                                const FString& Filename)
{
    SetArray(Section, Key, TArray<FString>{FString(Value)}, Filename);
}
void FConfigCacheIni::EmptySection(const TCHAR* Section, const FString& Filename)
{
    std::lock_guard<std::recursive_mutex> L(Mutex);
    // The section is kept but emptied; Flush still writes its header.
    FindOrAddSection(FindFile(Filename), Section).Empty();
}
bool FConfigCacheIni::Flush(const FString& Filename)
{
    std::lock_guard<std::recursive_mutex> L(Mutex);
    FFile& File = FindFile(Filename);
    FString Text;
    // The text is rebuilt entirely from the cache, so anything the cache does not hold is gone
    // from the file after saving.
    for (auto& S : File.Sections)
    {
        FString Line;
        if (!SectionRoundTrips(S.Key, Line))
        {
            KX_LOG(LogConfig, Error,
                   TEXT("Section [%s] of %s cannot be written so that it reads back the same; "
                        "its %d entries are not saved"),
                   *S.Key, *Filename, S.Value.Num());
            continue;
        }
        Text += Line;
        Text += TEXT("\n");
        // A key is saved with all of its values or not at all: dropping one value of several would read
        // back as another list.
        TArray<FString> RefusedKeys;
        auto IsRefused = [&RefusedKeys](const FString& Key)
        {
            return RefusedKeys.ContainsByPredicate([&](const FString& K)
                                                   { return K.Equals(Key, ESearchCase::IgnoreCase); });
        };
        // Each entry's line as checked, written below unless its key turned out to be refused.
        TArray<FString> EntryLines;
        for (auto& KV : S.Value)
        {
            FString& EntryLine = EntryLines.Emplace_GetRef();
            // Once a key is refused, its later values skip the check, and the second pass drops
            // every value of it. For values "a", "b\n", "c", none of the three is written.
            if (!IsRefused(KV.Key) && !EntryRoundTrips(KV.Key, KV.Value, EntryLine))
            {
                KX_LOG(
                    LogConfig, Error,
                    TEXT(
                        "Entry %s of [%s] in %s cannot be written so that it reads back the same; not saved"),
                    *KV.Key, *S.Key, *Filename);
                RefusedKeys.Add(KV.Key);
            }
        }
        for (int32 I = 0; I < S.Value.Num(); ++I)
            if (!IsRefused(S.Value[I].Key))
            {
                Text += EntryLines[I];
                Text += TEXT("\n");
            }
        // A blank line ends each section.
        Text += TEXT("\n");
    }

    // Lines that could not be read are about to be dropped from the file: keep the original once.
    IPlatformFile& PF = FPlatformFileManager::Get().GetPlatformFile();
    if (File.bDamaged && PF.FileExists(*Filename))
    {
        const FString Backup = BackupNameFor(Filename);
        if (!PF.CopyFile(*Backup, *Filename))
        {
            KX_LOG(LogConfig, Error,
                   TEXT("%s holds lines that could not be read and cannot be copied to %s; "
                        "it is not overwritten"),
                   *Filename, *Backup);
            // Nothing is written and bDamaged stays set, so a later Flush tries the backup again.
            return false;
        }
        KX_LOG(LogConfig, Warning, TEXT("%s held lines that could not be read; the original is kept as %s"),
               *Filename, *Backup);
    }
    File.bDamaged = false;

    // The file is written as UTF-8 without a byte order mark.
    const bool bOk =
        FFileHelper::SaveStringToFile(Text, *Filename, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
    if (!bOk)
        KX_LOG(LogConfig, Error, TEXT("Failed to write configuration file %s"), *Filename);
    return bOk;
}
void FConfigCacheIni::Forget(const FString& Filename)
{
    std::lock_guard<std::recursive_mutex> L(Mutex);
    // Unsaved changes are discarded with the cached contents; the next access reloads the file
    // from disk.
    Files.Remove(Filename);
}
