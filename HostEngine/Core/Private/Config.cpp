#include "Misc/ConfigCacheIni.h"
#include "CoreMinimal.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"

DEFINE_LOG_CATEGORY_STATIC(LogConfig, Log, All);

namespace
{
FConfigCacheIni GConfigInstance;
}
FConfigCacheIni* GConfig = &GConfigInstance;

FConfigCacheIni::FFile& FConfigCacheIni::FindFile(const FString& Filename)
{
    FFile& File = Files.FindOrAdd(Filename);
    if (File.bLoaded)
        return File;
    File.bLoaded = true;
    FString Text;
    if (!FPaths::FileExists(Filename))
        return File;
    if (!FFileHelper::LoadFileToString(Text, *Filename))
    {
        KX_LOG(LogConfig, Error, TEXT("Failed to read configuration file %s"), *Filename);
        return File;
    }
    TArray<FString> Lines;
    Text.ParseIntoArrayLines(Lines, false);
    FSection* Current = nullptr;
    for (int32 I = 0; I < Lines.Num(); ++I)
    {
        const FString Line = Lines[I].TrimStartAndEnd();
        if (Line.IsEmpty() || Line.StartsWith(TEXT(";")) || Line.StartsWith(TEXT("#")))
            continue;
        if (Line.StartsWith(TEXT("[")))
        {
            if (!Line.EndsWith(TEXT("]")))
            {
                KX_LOG(LogConfig, Warning, TEXT("%s:%d: malformed section header skipped"), *Filename, I + 1);
                Current = nullptr;
                continue;
            }
            Current = &FindOrAddSection(File, Line.Mid(1, Line.Len() - 2));
            continue;
        }
        FString Key, Value;
        if (!Current || !Line.Split(TEXT("="), &Key, &Value))
        {
            KX_LOG(LogConfig, Warning, TEXT("%s:%d: malformed line skipped"), *Filename, I + 1);
            continue;
        }
        Key = Key.TrimStartAndEnd();
        if (Key.StartsWith(TEXT("+")))
            Key = Key.Mid(1);
        Current->Add(TPair<FString, FString>(Key, Value.TrimStartAndEnd()));
    }
    return File;
}

FConfigCacheIni::FSection& FConfigCacheIni::FindOrAddSection(FFile& File, const FString& Section)
{
    for (auto& S : File.Sections)
        if (S.Key.Equals(Section))
            return S.Value;
    File.Sections.Add(TPair<FString, FSection>(Section, FSection()));
    return File.Sections.Last().Value;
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
    Out = Values.Last();
    return true;
}
void FConfigCacheIni::SetArray(const TCHAR* Section, const TCHAR* Key, const TArray<FString>& Values,
                               const FString& Filename)
{
    std::lock_guard<std::recursive_mutex> L(Mutex);
    FSection& S = FindOrAddSection(FindFile(Filename), Section);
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
    FindOrAddSection(FindFile(Filename), Section).Empty();
}
bool FConfigCacheIni::Flush(const FString& Filename)
{
    std::lock_guard<std::recursive_mutex> L(Mutex);
    FFile& File = FindFile(Filename);
    FString Text;
    for (auto& S : File.Sections)
    {
        Text += FString::Printf(TEXT("[%s]\n"), *S.Key);
        for (auto& KV : S.Value)
            Text += FString::Printf(TEXT("%s=%s\n"), *KV.Key, *KV.Value);
        Text += TEXT("\n");
    }
    const bool bOk =
        FFileHelper::SaveStringToFile(Text, *Filename, FFileHelper::EEncodingOptions::ForceUTF8WithoutBOM);
    if (!bOk)
        KX_LOG(LogConfig, Error, TEXT("Failed to write configuration file %s"), *Filename);
    return bOk;
}
void FConfigCacheIni::Forget(const FString& Filename)
{
    std::lock_guard<std::recursive_mutex> L(Mutex);
    Files.Remove(Filename);
}
