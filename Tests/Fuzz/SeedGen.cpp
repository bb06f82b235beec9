// Writes the fuzzers' seed corpora, generated (nothing binary is kept in the repository):
//   talmero-fuzz-seeds <folder>   makes <folder>/<harness>/ for each harness.
// Seeds come from data sets made by the data-set generator, from a settings file the plugin wrote, and
// from inputs that once broke a harness.
#include "DataSetGen.h"
#include "Data_ConfigManager.h"
#include "FuzzSupport.h"
#include "Misc/ConfigCacheIni.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using namespace talmero::gen;

namespace
{
void Seed(const fs::path& Dir, const std::string& Name, const std::string& Bytes)
{
    fs::create_directories(Dir);
    talmero::fuzz::WriteFile(Dir / Name, Bytes.data(), Bytes.size());
}

std::string MeshInput(const DataSet& D, int ScreenId, int UvSet)
{
    std::string Out;
    Out += char(int8_t(ScreenId));
    Out += char(int8_t(UvSet));
    const uint32_t Length = uint32_t(D.Mesh3d.size());
    for (int Shift = 0; Shift < 32; Shift += 8)
        Out += char((Length >> Shift) & 0xFF);
    Out.append(D.Mesh3d.begin(), D.Mesh3d.end());
    Out.append(D.UvData.begin(), D.UvData.end());
    return Out;
}

// A settings file as the plugin writes it, with two records.
std::string SettingsFile()
{
    talmero::fuzz::Project();
    UTalmeroSettings::StaticClass()->ResetDefaultObject();
    FVRCameraConfig A;
    A.UserName = TEXT("SampleCave");
    FVRConfigManager::SaveConfig(TEXT("0123456789ABCDEF0123456789ABCDEF"), A);
    FVRCameraConfig B;
    B.UserName = TEXT("曲面屏");
    B.CAVERenderMode = 1;
    B.HorizontalAngle = 35.5f;
    B.bShowEdges = false;
    FVRConfigManager::SaveConfig(TEXT("FEDCBA9876543210FEDCBA9876543210"), B);
    std::ifstream In(GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename().ToUtf8(),
                     std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}
} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 2)
    {
        std::fprintf(stderr, "usage: talmero-fuzz-seeds <folder>\n");
        return 2;
    }
    const fs::path Out(Argv[1]);
    const std::vector<std::pair<std::string, std::function<void(GenOptions&)>>> Variants = {
        {"small", [](GenOptions& O) { O.Density = 2; }},
        {"sample", [](GenOptions&) {}},
        {"ceiling", [](GenOptions& O) { O.Density = 2, O.Ceiling = true; }},
        {"curved", [](GenOptions& O) { O.Density = 2, O.Box = false, O.CylinderSegments = 3; }},
        {"brackets", [](GenOptions& O) { O.Density = 1, O.CamPosBrackets = true, O.KxVersion = "1.0"; }},
    };
    for (const auto& [Name, Apply] : Variants)
    {
        GenOptions Options;
        Apply(Options);
        const DataSet D = Generate(Options);
        Seed(Out / "DataSetLoad", Name + ".ini", D.IniText);
        Seed(Out / "EngineIni", Name + ".ini", D.IniText);
        int Index = 0;
        for (const auto& [Key, Value] : D.IniEntries)
            Seed(Out / "LiteralParser", Name + "-" + std::to_string(Index++), Value);
        if (Options.Density <= 2)
            for (const Screen& S : D.Screens)
                for (const int UvSet : {Options.SourceUvSet, kTargetUvSet, kAdvancedUvSet})
                    Seed(Out / "MeshReader", Name + "-" + std::to_string(S.Id) + "-" + std::to_string(UvSet),
                         MeshInput(D, S.Id, UvSet));
    }
    const std::string Settings = SettingsFile();
    Seed(Out / "Settings", "two-records.ini", Settings);
    // No file, then one record whose ID is a UTF-8-encoded surrogate half: such an ID once cost every record.
    Seed(Out / "Settings", "encoded-surrogate-id", std::string("\xFF\xED\xBF\xBD", 4));
    Seed(Out / "EngineIni", "settings.ini", Settings);
    return 0;
}
