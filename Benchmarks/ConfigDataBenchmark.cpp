// Loading a data set: the whole CreateAllConfig road on a 6-screen CAVE with about 100k mesh records,
// and the literal parsing of the sample's INI values on its own.
#include "DataSetGen.h"
#include "Data_LoadData.h"
#include "Misc/Paths.h"
#include "T_EnhancedPythonParser.h"
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace gen = talmero::gen;

namespace
{
// Builds a temporary project holding a generated data set named "Bench" and makes it the current
// project; the destructor deletes the whole folder, ignoring any errors.
struct FBenchProject
{
    fs::path Root;
    gen::DataSet Data;
    explicit FBenchProject(int Density)
    {
        std::string Templ = (fs::temp_directory_path() / "talmero-bench-XXXXXX").string();
        Root = mkdtemp(Templ.data());
        const fs::path Plugin = Root / "Plugins" / "TALMERO";
        fs::create_directories(Plugin / "Content" / "Datas");
        // The descriptor only needs to exist, so an empty JSON object is written.
        std::ofstream(Plugin / "TALMERO.uplugin") << "{}";
        gen::GenOptions Options;
        Options.UserName = "Bench";
        Options.Density = Density;
        Data = gen::Generate(Options);
        gen::WriteDataSetFolder(Data, Plugin / "Content" / "Datas" / "Bench");
        // The project dir is set only after the data set is on disk, so the load below finds its
        // files.
        FPaths::SetProjectDir(FString(Root.string()));
        // Log lines are kept in memory; keep the sink small over many iterations.
        FLogSink::Get().SetCapacity(20000);
    }
    ~FBenchProject()
    {
        std::error_code Ec;
        fs::remove_all(Root, Ec);
    }
    // Element counts are divided by 18 and 14; for example, 1800 Mesh3d values and 1400 UvData
    // values give 100 + 100 = 200 records.
    size_t MeshRecords() const { return (Data.Mesh3d.size() / 18) + (Data.UvData.size() / 14); }
};
} // namespace

static void BM_CreateAllConfig_SixScreens(benchmark::State& State)
{
    // Density 55: 5 box screens + 1 curved screen, about 100k records in the two mesh files together.
    FBenchProject Project(55);
    State.counters["MeshRecords"] = static_cast<double>(Project.MeshRecords());
    for (auto _ : State)
    {
        // Reset on every iteration, because CreateAllConfig writes it through the reference.
        int32 OutUVID = 0;
        FConfigPair Pair = CreateAllConfig(TEXT("Bench"), 38, OutUVID);
        benchmark::DoNotOptimize(Pair);
        // Any count other than six inputs reports an error for the run.
        if (Pair.InputConfigs.Num() != 6)
            State.SkipWithError("data set did not load");
    }
}
BENCHMARK(BM_CreateAllConfig_SixScreens)->Unit(benchmark::kMillisecond);

static void BM_ParseSampleIniValues(benchmark::State& State)
{
    // The default data set; its INI strings are copied into FStrings once, outside the timed loop.
    const gen::DataSet Data = gen::Generate(gen::GenOptions());
    const FString Pix(*Data.IniValue("InPixDataSet")), Rng(*Data.IniValue("InRngDataSet")),
        Ang(*Data.IniValue("InAngDataSet")), Fov(*Data.IniValue("InFovDataSet")),
        Scr(*Data.IniValue("ScrGrpSet")), Grp(*Data.IniValue("OutGrpSet"));
    for (auto _ : State)
    {
        for (const FString* Dict : {&Pix, &Rng, &Ang, &Fov})
        {
            // Each of the four dictionaries is split at key "38", and the floats at every token
            // position are parsed.
            const TArray<FString> Tokens = EnhancedPythonParser::ProcessDictKey(*Dict, TEXT("38"));
            for (int32 I = 0; I < Tokens.Num(); ++I)
                benchmark::DoNotOptimize(EnhancedPythonParser::ExtractFloatsFromPosition(Tokens, I));
        }
        // The outer list length of Scr sets the number of outputs, and four nested float entries
        // are read from each.
        const int32 Outputs = EnhancedPythonParser::ParsePythonList(Scr).Size();
        for (int32 J = 0; J < Outputs; ++J)
            for (int32 K = 0; K < 4; ++K)
                benchmark::DoNotOptimize(EnhancedPythonParser::GetNestedFloats(Scr, J, K));
        const int32 Groups = EnhancedPythonParser::ParsePythonList(Grp).Size();
        for (int32 G = 0; G < Groups; ++G)
            benchmark::DoNotOptimize(EnhancedPythonParser::GetNestedStrings(Grp, G, 1));
    }
}
// One pass takes microseconds rather than milliseconds, so results are reported in microseconds.
BENCHMARK(BM_ParseSampleIniValues)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
