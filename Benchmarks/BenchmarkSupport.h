#pragma once
// What several benchmark programs measure the same way.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#ifdef TALMERO_SOURCE_PLUGIN_DIR
#include "DataSetGen.h"
#include "Misc/Paths.h"
#include "ShaderCore.h"
#include <cstdlib>
#include <filesystem>
#include <string>
#endif

namespace talmero::bench
{

// CPU time of the whole process (every thread: the CPU driver's and any library's workers included), in
// seconds. On a shared machine wall time follows the other load; the CPU time a job takes much less.
inline double ProcessCpuSeconds()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    auto Seconds = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) * 1e-6; };
    return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

// Runs Body once per iteration and reports the process's CPU milliseconds per iteration.
template <typename BodyType> void RunCounted(benchmark::State& State, BodyType&& Body)
{
    const double Start = ProcessCpuSeconds();
    for (auto _ : State)
        Body();
    if (State.iterations() > 0)
        State.counters["ProcessCPUms"] = (ProcessCpuSeconds() - Start) * 1000.0 / double(State.iterations());
}

#ifdef TALMERO_SOURCE_PLUGIN_DIR
// Makes a throw-away project the current one, holding the plugin's descriptor, shaders and materials and the
// generated sample data set "SampleCave"; false if its folder could not be made.
inline bool SetUpSampleProject()
{
    namespace fs = std::filesystem;
    std::string Templ = (fs::temp_directory_path() / "talmero-bench-XXXXXX").string();
    if (!mkdtemp(Templ.data()))
        return false;
    const fs::path Plugin = fs::path(Templ) / "Plugins" / "TALMERO";
    fs::create_directories(Plugin / "Content" / "Datas");
    fs::copy_file(fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "TALMERO.uplugin", Plugin / "TALMERO.uplugin");
    std::error_code Ec;
    fs::create_directory_symlink(fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "Shaders", Plugin / "Shaders", Ec);
    fs::create_directory_symlink(fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "Content" / "Materials",
                                 Plugin / "Content" / "Materials", Ec);
    FPaths::SetProjectDir(FString(Templ.c_str()));
    AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"),
                                    FString(TALMERO_SOURCE_PLUGIN_DIR) + TEXT("/Shaders"));
    talmero::gen::GenOptions Options;
    Options.UserName = "SampleCave";
    talmero::gen::WriteDataSetFolder(talmero::gen::Generate(Options),
                                     Plugin / "Content" / "Datas" / "SampleCave");
    return true;
}
#endif

} // namespace talmero::bench
