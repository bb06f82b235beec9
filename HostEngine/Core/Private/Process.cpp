/*
 * Runs child programs with posix_spawnp, with stdin read from /dev/null and stdout and stderr
 * captured through pipes. It also splits command lines into arguments and sleeps. It records URLs
 * rather than opening them and provides a monotonic clock that can be switched to a manually set
 * time. The URL list and the manual clock each sit behind their own mutex, and Cycles derives from
 * Seconds, so it follows the manual time too.
 */
#include "CoreMinimal.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

TArray<FString> FPlatformProcess::SplitCommandLine(const FString& Params)
{
    // Double quotes group (and are removed); outside quotes, white space separates arguments.
    TArray<FString> Out;
    FString Cur;
    bool bInQuotes = false, bHave = false;
    // An empty quoted pair still yields an argument, so a "" b gives three; quotes inside a word
    // join text, so x"y z"w gives "xy zw".
    for (TCHAR C : Params.GetStd())
    {
        if (C == u'"')
        {
            bInQuotes = !bInQuotes;
            bHave = true;
        }
        else if (!bInQuotes && FChar::IsWhitespace(C))
        {
            if (bHave)
                Out.Add(Cur);
            Cur.Empty();
            bHave = false;
        }
        else
        {
            Cur += C;
            bHave = true;
        }
    }
    if (bHave)
        Out.Add(Cur);
    return Out;
}

bool FPlatformProcess::ExecProcess(const TCHAR* URL, const TCHAR* Params, int32* OutReturnCode,
                                   FString* OutStdOut, FString* OutStdErr,
                                   const TCHAR* OptionalWorkingDirectory, bool)
{
    // The final bool is ignored.
    return ExecProcess(URL, SplitCommandLine(FString(Params)), OutReturnCode, OutStdOut, OutStdErr,
                       OptionalWorkingDirectory);
}

bool FPlatformProcess::ExecProcess(const TCHAR* URL, const TArray<FString>& Args, int32* OutReturnCode,
                                   FString* OutStdOut, FString* OutStdErr,
                                   const TCHAR* OptionalWorkingDirectory)
{
    // The return code stays -1 unless the child exits or is killed by a signal.
    if (OutReturnCode)
        *OutReturnCode = -1;
    std::vector<std::string> Argv;
    Argv.push_back(FString(URL).ToUtf8());
    for (const FString& A : Args)
        Argv.push_back(A.ToUtf8());
    // The pointers refer into Argv, which must outlive the spawn.
    std::vector<char*> ArgvPtrs;
    for (auto& A : Argv)
        ArgvPtrs.push_back(A.data());
    ArgvPtrs.push_back(nullptr);

    int OutPipe[2], ErrPipe[2];
    // Close-on-exec keeps these ends out of the child; dup2 gives it fresh descriptors 1 and 2,
    // which stay open.
    if (pipe2(OutPipe, O_CLOEXEC) != 0)
        return false;
    if (pipe2(ErrPipe, O_CLOEXEC) != 0)
    {
        close(OutPipe[0]);
        close(OutPipe[1]);
        return false;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
    posix_spawn_file_actions_adddup2(&Actions, ErrPipe[1], 2);
    std::string WorkDir;
    if (OptionalWorkingDirectory && *OptionalWorkingDirectory)
    {
        WorkDir = FString(OptionalWorkingDirectory).ToUtf8();
        posix_spawn_file_actions_addchdir_np(&Actions, WorkDir.c_str());
    }
    pid_t Pid = 0;
    const int SpawnResult = posix_spawnp(&Pid, Argv[0].c_str(), &Actions, nullptr, ArgvPtrs.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    // The parent must drop its write ends, or reads would never see end-of-file after the child
    // exits.
    close(OutPipe[1]);
    close(ErrPipe[1]);
    if (SpawnResult != 0)
    {
        close(OutPipe[0]);
        close(ErrPipe[0]);
        return false;
    }
    // Drain both pipes together so that a chatty child never blocks on a full pipe.
    std::string OutBytes, ErrBytes;
    pollfd Fds[2] = {{OutPipe[0], POLLIN, 0}, {ErrPipe[0], POLLIN, 0}};
    int Open = 2;
    char Buf[4096];
    while (Open > 0)
    {
        if (poll(Fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int I = 0; I < 2; ++I)
        {
            if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // A descriptor is retired on end-of-file or on a read error other than EINTR.
            const ssize_t N = read(Fds[I].fd, Buf, sizeof(Buf));
            if (N > 0)
            {
                (I == 0 ? OutBytes : ErrBytes).append(Buf, static_cast<size_t>(N));
            }
            else if (N == 0 || errno != EINTR)
            {
                close(Fds[I].fd);
                Fds[I].fd = -1;
                --Open;
            }
        }
    }
    int Status = 0;
    // Retries only when a signal interrupts the wait.
    while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR)
    {
    }
    if (OutStdOut)
        *OutStdOut = FString(OutBytes);
    if (OutStdErr)
        *OutStdErr = FString(ErrBytes);
    if (WIFEXITED(Status))
    {
        const int Code = WEXITSTATUS(Status);
        if (OutReturnCode)
            *OutReturnCode = Code;
        // posix_spawnp reports a missing program as exit status 127 of the child.
        return Code != 127;
    }
    if (OutReturnCode)
        *OutReturnCode = WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : -1;
    return true;
}

void FPlatformProcess::Sleep(float Seconds)
{
    // A zero or negative duration returns immediately.
    if (Seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
}

namespace
{
std::mutex GUrlMutex;
TArray<FString> GLaunchedUrls;
std::mutex GTimeMutex;
bool GManualTime = false;
double GManualSeconds = 0.0;
} // namespace

// Opens nothing: it appends the URL for GetLaunchedURLs and clears Error.
void FPlatformProcess::LaunchURL(const TCHAR* URL, const TCHAR*, FString* Error)
{
    std::lock_guard<std::mutex> L(GUrlMutex);
    GLaunchedUrls.Add(FString(URL));
    if (Error)
        Error->Empty();
}
TArray<FString> FPlatformProcess::GetLaunchedURLs()
{
    std::lock_guard<std::mutex> L(GUrlMutex);
    return GLaunchedUrls;
}
uint32 FPlatformProcess::GetCurrentProcessId()
{
    return static_cast<uint32>(::getpid());
}

// Returns the manual value while manual mode is on, otherwise steady-clock seconds from an
// arbitrary epoch.
double FPlatformTime::Seconds()
{
    {
        std::lock_guard<std::mutex> L(GTimeMutex);
        if (GManualTime)
            return GManualSeconds;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
uint32 FPlatformTime::Cycles()
{
    // Microseconds truncated to 32 bits, which wrap about every 71.6 minutes.
    return static_cast<uint32>(Seconds() * 1e6);
}
void FPlatformTime::SetManualSeconds(double Value)
{
    std::lock_guard<std::mutex> L(GTimeMutex);
    GManualTime = true;
    GManualSeconds = Value;
}
// Turns manual mode on and adds Delta to the stored value, which starts at 0 and keeps its value
// after ClearManualSeconds.
void FPlatformTime::AdvanceManualSeconds(double Delta)
{
    std::lock_guard<std::mutex> L(GTimeMutex);
    GManualTime = true;
    GManualSeconds += Delta;
}
void FPlatformTime::ClearManualSeconds()
{
    // Only switches back to the real clock; the stored manual value is kept.
    std::lock_guard<std::mutex> L(GTimeMutex);
    GManualTime = false;
}
