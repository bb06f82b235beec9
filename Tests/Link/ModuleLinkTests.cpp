// This program references nothing of the plugin by symbol, so every object the plugin registers at static
// initialisation (global shaders, console variables, the module) lives in a file the linker would drop from a
// plain static link. They must all be there: the module is linked whole. What to look for is read from the
// plugin's sources, so a registration added later is checked without anyone listing it here.
#include "HAL/IConsoleManager.h"
#include "Modules/ModuleManager.h"
#include "Shader.h"
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

namespace
{
namespace fs = std::filesystem;

struct FRegistrations
{
    std::set<std::string> ShaderTypes;
    std::set<std::string> ConsoleVariables;
    std::set<std::string> Modules;
};

// Every registration macro or object in the plugin's source files.
const FRegistrations& ScanPluginSources()
{
    static const FRegistrations Found = []
    {
        FRegistrations Out;
        // IMPLEMENT_SHADER_TYPE takes a template prefix (often empty) before the class.
        const std::regex Shader(
            R"(\bIMPLEMENT_GLOBAL_SHADER\s*\(\s*(\w+)|\bIMPLEMENT_SHADER_TYPE\s*\([^,]*,\s*(\w+))");
        const std::regex Variable(
            R"(\b(?:TAutoConsoleVariable\s*<[^>]*>|FAutoConsoleVariable\w*)\s+\w+\s*\(\s*TEXT\s*\(\s*"([^"]+)\")");
        const std::regex Module(R"(\bIMPLEMENT_(?:PRIMARY_GAME_)?MODULE\s*\(\s*\w+\s*,\s*(\w+))");
        const std::regex LineComment(R"(^\s*//)");
        const fs::path Root = fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "Source";
        for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Root))
        {
            const std::string Ext = Entry.path().extension().string();
            if (!Entry.is_regular_file() || (Ext != ".cpp" && Ext != ".h"))
                continue;
            // Comment lines and blocks are left out: a registration mentioned in a comment is none.
            std::ifstream In(Entry.path(), std::ios::binary);
            std::string Source;
            for (std::string Line; std::getline(In, Line);)
                if (!std::regex_search(Line, LineComment))
                    Source += Line + "\n";
            for (size_t Open = Source.find("/*"); Open != std::string::npos; Open = Source.find("/*", Open))
            {
                const size_t Close = Source.find("*/", Open + 2);
                Source.replace(Open, Close == std::string::npos ? std::string::npos : Close + 2 - Open, " ");
            }
            auto Collect = [&Source](const std::regex& Pattern, std::set<std::string>& Into)
            {
                for (std::sregex_iterator It(Source.begin(), Source.end(), Pattern), End; It != End; ++It)
                    for (size_t Group = 1; Group < It->size(); ++Group)
                        if ((*It)[Group].matched)
                            Into.insert((*It)[Group].str());
            };
            Collect(Shader, Out.ShaderTypes);
            Collect(Variable, Out.ConsoleVariables);
            Collect(Module, Out.Modules);
        }
        return Out;
    }();
    return Found;
}

FString ToFString(const std::string& S)
{
    return FString(UTF8_TO_TCHAR(S.c_str()));
}
} // namespace

TEST(ModuleLink, TheSourceScanFindsTheRegistrationsWeKnowOf)
{
    // Guards the scan itself: a changed macro spelling or folder must not leave the checks below empty.
    const FRegistrations& Found = ScanPluginSources();
    for (const char* Name :
         {"FCaveAccumulateCS", "FCaveRenderCS", "FUVPrecomputeVS", "FUVPrecomputePS",
          "FValidityMaskGeneratorPS", "FCaveDepthCopyPS", "FCaveGBufferCopyPS", "FCaveObjectIdRemapPS"})
        EXPECT_EQ(Found.ShaderTypes.count(Name), 1u) << Name;
    EXPECT_EQ(Found.ConsoleVariables.count("talmero.MainCameraLiteMode"), 1u);
}

TEST(ModuleLink, EveryGlobalShaderTypeOfThePluginIsRegistered)
{
    for (const std::string& Name : ScanPluginSources().ShaderTypes)
        EXPECT_NE(FShaderType::GetShaderTypeByName(*ToFString(Name)), nullptr) << Name;
}

TEST(ModuleLink, EveryConsoleVariableOfThePluginIsRegistered)
{
    for (const std::string& Name : ScanPluginSources().ConsoleVariables)
        EXPECT_NE(IConsoleManager::Get().FindConsoleVariable(*ToFString(Name)), nullptr) << Name;
}

TEST(ModuleLink, EveryModuleOfThePluginIsKnown)
{
    if (ScanPluginSources().Modules.empty())
        GTEST_SKIP() << "the plugin implements no module yet";
    for (const std::string& Name : ScanPluginSources().Modules)
        EXPECT_TRUE(FModuleManager::Get().ModuleExists(*ToFString(Name))) << Name;
}
