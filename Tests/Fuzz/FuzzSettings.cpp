// Per-camera settings: load a settings file (the input up to its first 0xFF byte), save records built from
// the rest of the input, save, restart, and every record must come back field for field as it was before
// the restart. Sanitizers and no escaping exception are checked too.
#include "Data_ConfigManager.h"
#include "FuzzSupport.h"
#include "Misc/ConfigCacheIni.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <type_traits>

namespace
{
// The settings file, named once: asking the settings object for it would make that object (and load the
// file) whenever there is none, which is at the start of every input.
const FString& SettingsFile()
{
    static const FString File = []
    {
        (void)talmero::fuzz::Project();
        const FString Name = GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename();
        GConfig->Forget(Name);
        UTalmeroSettings::StaticClass()->ResetDefaultObject();
        return Name;
    }();
    return File;
}

// Editor restart: the settings object is made again from the file on disk.
void Restart()
{
    GConfig->Forget(SettingsFile());
    UTalmeroSettings::StaticClass()->ResetDefaultObject();
}

std::string FloatText(double Value)
{
    return std::isnan(Value) ? std::string("nan") : std::to_string(std::bit_cast<uint64_t>(Value));
}

// Every record as text, one line per field, for an exact comparison with a readable difference.
std::map<std::string, std::string> Snapshot()
{
    std::map<std::string, std::string> Out;
    for (const auto& Pair : GetMutableDefault<UTalmeroSettings>()->CameraConfigs)
    {
        std::string Text;
        FVRCameraConfig::VisitProperties(
            Pair.Value,
            [&](const TCHAR* Name, const auto& Value, uint64)
            {
                using T = std::decay_t<decltype(Value)>;
                Text += FString(Name).ToUtf8() + "=";
                if constexpr (std::is_same_v<T, FString>)
                    Text += Value.ToUtf8();
                else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>)
                    Text += FloatText(Value);
                else if constexpr (std::is_same_v<T, FVector>)
                    Text += FloatText(Value.X) + "," + FloatText(Value.Y) + "," + FloatText(Value.Z);
                else if constexpr (std::is_same_v<T, FLinearColor>)
                    Text += FloatText(Value.R) + "," + FloatText(Value.G) + "," + FloatText(Value.B) + "," +
                            FloatText(Value.A);
                else if constexpr (std::is_same_v<T, FDateTime>)
                    Text += std::to_string(Value.GetTicks());
                else
                    Text += std::to_string(Value);
                Text += "\n";
            });
        Out[Pair.Key.ToUtf8()] = Text;
    }
    return Out;
}

// Control bytes (a NUL in an ID would cut the report short) as \xNN; line breaks kept.
std::string Printable(const std::string& Text)
{
    std::string Out;
    for (const unsigned char C : Text)
    {
        if ((C < 0x20 && C != '\n') || C == 0x7F)
        {
            char Hex[8];
            std::snprintf(Hex, sizeof(Hex), "\\x%02X", unsigned(C));
            Out += Hex;
        }
        else
            Out += char(C);
    }
    return Out;
}

FString AnyText(FuzzedDataProvider& P, size_t MaxLength)
{
    const std::string Bytes = P.ConsumeRandomLengthString(MaxLength);
    return FString::FromUtf8(Bytes.data(), Bytes.size());
}

float AnyFloat(FuzzedDataProvider& P)
{
    return std::bit_cast<float>(P.ConsumeIntegral<uint32_t>());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    talmero::fuzz::EmptyFolder(talmero::fuzz::Project() / "Config");
    talmero::fuzz::ResetRecords();
    const uint8_t* End = Data + Size;
    const uint8_t* Split = std::find(Data, End, uint8_t(0xFF));
    talmero::fuzz::WriteFile(SettingsFile().ToUtf8(), Data, size_t(Split - Data));
    Restart();
    (void)GetMutableDefault<UTalmeroSettings>();

    FuzzedDataProvider P(Split == End ? End : Split + 1, size_t(End - (Split == End ? End : Split + 1)));
    for (int32 Round = 0; Round < 4 && P.remaining_bytes() > 0; ++Round)
    {
        const FString ID = AnyText(P, 24);
        FVRCameraConfig C;
        C.UserName = AnyText(P, 32);
        C.IsActivated = P.ConsumeBool();
        C.VRProjectionMode = P.ConsumeIntegral<int32>();
        C.OutUVID = P.ConsumeIntegral<int32>();
        C.ResolutionScale = AnyFloat(P);
        C.CAVERenderMode = P.ConsumeIntegral<int32>();
        C.HorizontalAngle = AnyFloat(P);
        C.VerticalAngle = AnyFloat(P);
        C.HorizontalFOV = AnyFloat(P);
        C.CameraPosition = FVector(AnyFloat(P), AnyFloat(P), AnyFloat(P));
        C.CameraFOV = AnyFloat(P);
        C.EdgeThickness = AnyFloat(P);
        C.EdgeColor = FLinearColor(AnyFloat(P), AnyFloat(P), AnyFloat(P), AnyFloat(P));
        C.ExposureValue = AnyFloat(P);
        C.PostProcessOverrideMask = P.ConsumeIntegral<uint32>();
        C.DepthNearMeters = AnyFloat(P);
        C.DepthFarMeters = AnyFloat(P);
        C.bDepthRangeInitialized = P.ConsumeBool();
        FVRConfigManager::SaveConfig(ID, C);
    }

    // Saved as the manager saves, also when no record was added: a loaded record with a field missing
    // takes a default that may differ at every load until it is saved.
    UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>();
    Settings->SaveConfig(CPF_Config, *Settings->GetDefaultConfigFilename());
    Settings->UpdateDefaultConfigFile();
    const std::map<std::string, std::string> Before = Snapshot();
    Restart();
    const std::map<std::string, std::string> After = Snapshot();
    if (Before != After)
    {
        std::string Diff;
        for (const auto& [ID, Fields] : Before)
        {
            const auto It = After.find(ID);
            if (It == After.end())
                Diff += "record '" + ID + "' lost:\n" + Fields;
            else if (It->second != Fields)
                Diff += "record '" + ID + "' before:\n" + Fields + "after:\n" + It->second;
        }
        for (const auto& [ID, Fields] : After)
            if (!Before.count(ID))
                Diff += "record '" + ID + "' appeared\n";
        talmero::fuzz::Fail("a restart changed the settings:\n" + Printable(Diff));
    }
    // Nothing of this input stays for the next one (see ResetRecords).
    Restart();
    talmero::fuzz::ResetRecords();
    return 0;
}
