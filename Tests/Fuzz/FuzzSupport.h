#pragma once
// Shared by the fuzz harnesses: one throw-away project per process, bounded logs, recorded dialogs and
// on-screen lines emptied between inputs, and a check that reports a broken property as a crash.
#include "CoreMinimal.h"
#include "Engine/Engine.h"
#include "Misc/MessageDialog.h"
#include "Misc/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace talmero::fuzz
{
// Aborts with a message, so that libFuzzer keeps the input that broke a property.
[[noreturn]] inline void Fail(const std::string& What)
{
    std::fprintf(stderr, "PROPERTY BROKEN: %s\n", What.c_str());
    std::fflush(stderr);
    std::abort();
}

// A project folder holding the plugin's descriptor, made on first use and removed at exit.
inline const std::filesystem::path& Project()
{
    static const std::filesystem::path Root = []
    {
        std::string Templ = (std::filesystem::temp_directory_path() / "talmero-fuzz-XXXXXX").string();
        if (!mkdtemp(Templ.data()))
            Fail("cannot make a temporary project");
        const std::filesystem::path Dir(Templ);
        std::filesystem::create_directories(Dir / "Plugins" / "TALMERO" / "Content" / "Datas");
        std::filesystem::create_directories(Dir / "Config");
        std::filesystem::copy_file(std::filesystem::path(TALMERO_SOURCE_PLUGIN_DIR) / "TALMERO.uplugin",
                                   Dir / "Plugins" / "TALMERO" / "TALMERO.uplugin");
        FPaths::SetProjectDir(FString(Templ));
        FLogSink::Get().SetCapacity(4096);
        GEngine = NewObject<UEngine>();
        GEngine->AddToRoot();
        std::atexit(
            []
            {
                std::error_code Ec;
                std::filesystem::remove_all(Project(), Ec);
            });
        return Dir;
    }();
    return Root;
}

// Empties the process-wide records: log lines, recorded dialogs, on-screen lines. Called at the start and
// at the end of every input: after an input that allocated more than it freed, libFuzzer runs a full leak
// scan, which costs far more than the input; records kept from one input to the next made that almost every
// input (and libFuzzer stops checking for leaks after a thousand such scans).
inline void ResetRecords()
{
    FMessageDialog::ClearRecordedMessages();
    if (GEngine)
        GEngine->ClearOnScreenMessages();
    FLogSink::Get().Clear();
}

// Removes what a folder of the project holds, so that every input starts from the same files: copies of
// damaged files that a load sets aside would otherwise pile up, and each save would look further for a
// free name.
inline void EmptyFolder(const std::filesystem::path& Dir)
{
    std::error_code Ec;
    for (const std::filesystem::directory_entry& Entry : std::filesystem::directory_iterator(Dir, Ec))
        std::filesystem::remove_all(Entry.path(), Ec);
    std::filesystem::create_directories(Dir, Ec);
}

inline void WriteFile(const std::filesystem::path& File, const void* Data, size_t Size)
{
    std::ofstream Out(File, std::ios::binary | std::ios::trunc);
    Out.write(static_cast<const char*>(Data), std::streamsize(Size));
    if (!Out)
        Fail("cannot write " + File.string());
}
} // namespace talmero::fuzz
