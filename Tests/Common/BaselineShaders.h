#pragma once
// The shaders a change replaced are kept beside the benchmarks (Benchmarks/Baseline) so that tests can check
// the new ones against them bit for bit and benchmarks can measure both.
#include "ShaderCore.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace talmero::baseline
{

// While it lives, the plugin's shader folder is a copy with one private shader replaced by its baseline;
// the shaders are compiled afresh on both changes of the mapping.
class FBaselineShaders
{
public:
    // ShaderFile: the file name in both the plugin's Shaders/Private and Benchmarks/Baseline.
    explicit FBaselineShaders(const char* ShaderFile)
    {
        namespace fs = std::filesystem;
        const fs::path Plugin = fs::path(TALMERO_SOURCE_PLUGIN_DIR);
        const fs::path Baseline = Plugin.parent_path().parent_path() / "Benchmarks" / "Baseline" / ShaderFile;
        std::string Templ = (fs::temp_directory_path() / "talmero-baseline-XXXXXX").string();
        if (mkdtemp(Templ.data()) == nullptr)
            return;
        Root = Templ;
        std::error_code Ec;
        fs::copy(Plugin / "Shaders", Root, fs::copy_options::recursive, Ec);
        bOk = !Ec && fs::exists(Baseline) &&
              fs::copy_file(Baseline, Root / "Private" / ShaderFile, fs::copy_options::overwrite_existing,
                            Ec) &&
              !Ec;
        if (bOk)
            AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"), FString(Root.string().c_str()));
    }
    ~FBaselineShaders()
    {
        AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"),
                                        FString(TALMERO_SOURCE_PLUGIN_DIR) + TEXT("/Shaders"));
        std::error_code Ec;
        if (!Root.empty())
            std::filesystem::remove_all(Root, Ec);
    }
    FBaselineShaders(const FBaselineShaders&) = delete;
    FBaselineShaders& operator=(const FBaselineShaders&) = delete;

    bool IsReady() const { return bOk; }

private:
    std::filesystem::path Root;
    bool bOk = false;
};

} // namespace talmero::baseline
