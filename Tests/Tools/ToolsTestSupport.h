#pragma once
// Runs the built talmero program as a separate process (as a user would), with its standard output and
// error captured, in a scratch folder removed after the test.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The sanitizer defaults linked into every test program (Common/SanitizerDefaults.cpp).
extern "C" const char* __asan_default_options();

extern char** environ;

namespace talmero::toolstest
{
namespace fs = std::filesystem;

struct FRun
{
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// A scratch folder; the program runs with it as its working folder.
class FScratch
{
public:
    FScratch()
    {
        std::string Templ = (fs::temp_directory_path() / "talmero-tools-test-XXXXXX").string();
        if (!::mkdtemp(Templ.data()))
            throw std::runtime_error("mkdtemp");
        Root = Templ;
    }
    ~FScratch()
    {
        std::error_code Ec;
        fs::remove_all(Root, Ec);
    }
    FScratch(const FScratch&) = delete;
    FScratch& operator=(const FScratch&) = delete;

    const fs::path& Dir() const { return Root; }
    fs::path operator/(const std::string& Name) const { return Root / Name; }

    fs::path Write(const std::string& Name, const std::string& Text) const
    {
        const fs::path File = Root / Name;
        fs::create_directories(File.parent_path());
        std::ofstream(File, std::ios::binary) << Text;
        return File;
    }

    // A project folder Name holding the plugin's descriptor, as talmero needs one.
    void MakeProject(const std::string& Name = "project") const
    {
        fs::create_directories(Root / Name / "Plugins/TALMERO");
        fs::copy_file(fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "TALMERO.uplugin",
                      Root / Name / "Plugins/TALMERO/TALMERO.uplugin");
    }

    // The names in the folder Sub of this one, sorted; empty when it does not exist.
    std::vector<std::string> FileNames(const std::string& Sub) const
    {
        std::vector<std::string> Names;
        std::error_code Ec;
        for (const auto& E : fs::directory_iterator(Root / Sub, Ec))
            Names.push_back(E.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    // Everything under the folder apart from the captured streams, as sorted relative paths.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> Names;
        for (const auto& E : fs::recursive_directory_iterator(Root))
        {
            const std::string Rel = fs::relative(E.path(), Root).string();
            if (Rel.rfind(".run-", 0) != 0 && Rel != "tmp")
                Names.push_back(Rel);
        }
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    // Runs talmero with Args in this folder. Its temporary files go to the folder "tmp" inside it, so a test
    // sees what the program leaves behind. Stdin, when given, is what the program reads from standard input.
    // WhileRunning, when given, is called once the program has started, with its process and the file its
    // standard error goes to.
    FRun Run(const std::vector<std::string>& Args, const std::string* Stdin = nullptr,
             const std::function<void(pid_t, const fs::path&)>& WhileRunning = {}) const
    {
        fs::path InFile;
        if (Stdin)
        {
            InFile = Root / ".run-stdin";
            std::ofstream(InFile, std::ios::binary) << *Stdin;
        }
        const FChild Child = Start(Args, "main", InFile);
        if (Child.Pid > 0 && WhileRunning)
            WhileRunning(Child.Pid, Child.ErrFile);
        FRun R = Finish(Child);
        if (!InFile.empty())
            fs::remove(InFile);
        return R;
    }

    // The program that runs talmero with the rest as its arguments (strace, prlimit), if any.
    std::vector<std::string> Launcher;

    // A talmero process started by Start, running beside others; Finish waits for it.
    struct FChild
    {
        pid_t Pid = -1;
        std::string Program;
        fs::path OutFile;
        fs::path ErrFile;
    };

    // Starts talmero with Args in this folder, as Run does, without waiting for it. Its standard streams go
    // to files named after Tag, so several can run at once; standard input is StdinPath when given (a FIFO
    // lets the test feed an interactive session), else empty.
    FChild Start(const std::vector<std::string>& Args, const std::string& Tag,
                 const fs::path& StdinPath = fs::path()) const
    {
        fs::create_directories(Root / "tmp");
        // Under AddressSanitizer the program gets the sanitizer defaults of the test programs
        // (SanitizerDefaults.cpp): with the default quarantine a perspective panel session grew to several
        // GB. An ASAN_OPTIONS of this process comes after them, so its own choices still win.
        const char* ParentAsan = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> Env{"TMPDIR=" + (Root / "tmp").string(),
                                     std::string("ASAN_OPTIONS=") + __asan_default_options() +
                                         (ParentAsan && *ParentAsan ? std::string(":") + ParentAsan : "") +
                                         // The leak checker cannot run under a tracer.
                                         (Launcher.empty() ? "" : ":detect_leaks=0")};
        // The log's echo is for the command line to switch (--verbose), not the caller's environment.
        for (char** E = environ; *E; ++E)
            if (std::string(*E).rfind("TMPDIR=", 0) != 0 && std::string(*E).rfind("ASAN_OPTIONS=", 0) != 0 &&
                std::string(*E).rfind("KX_LOG_ECHO=", 0) != 0)
                Env.emplace_back(*E);
        std::vector<char*> EnvPointers;
        for (std::string& E : Env)
            EnvPointers.push_back(E.data());
        EnvPointers.push_back(nullptr);

        std::vector<std::string> Argv = Launcher;
        Argv.push_back(TALMERO_BIN);
        Argv.insert(Argv.end(), Args.begin(), Args.end());
        std::vector<char*> Pointers;
        for (std::string& A : Argv)
            Pointers.push_back(A.data());
        Pointers.push_back(nullptr);

        FChild Child;
        Child.Program = Argv[0];
        Child.OutFile = Root / (".run-" + Tag + "-stdout");
        Child.ErrFile = Root / (".run-" + Tag + "-stderr");
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, 0, StdinPath.empty() ? "/dev/null" : StdinPath.c_str(),
                                         O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&Actions, 1, Child.OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&Actions, 2, Child.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addchdir_np(&Actions, Root.c_str());
        if (posix_spawnp(&Child.Pid, Pointers[0], &Actions, nullptr, Pointers.data(), EnvPointers.data()) !=
            0)
            Child.Pid = -1;
        posix_spawn_file_actions_destroy(&Actions);
        return Child;
    }

    static FRun Finish(const FChild& Child)
    {
        FRun R;
        if (Child.Pid <= 0)
        {
            R.Err = "cannot start " + Child.Program;
            return R;
        }
        int Status = 0;
        ::waitpid(Child.Pid, &Status, 0);
        R.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
        R.Out = ReadFileBytes(Child.OutFile);
        R.Err = ReadFileBytes(Child.ErrFile);
        fs::remove(Child.OutFile);
        fs::remove(Child.ErrFile);
        return R;
    }

private:
    fs::path Root;
};

inline std::ostream& operator<<(std::ostream& Os, const FRun& R)
{
    return Os << "exit " << R.ExitCode << "\n--- stdout\n" << R.Out << "\n--- stderr\n" << R.Err;
}

} // namespace talmero::toolstest
