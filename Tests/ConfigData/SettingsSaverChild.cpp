// A separate process that saves one camera's settings into a project through the settings manager, for the
// tests of saves from several processes at once.
//   settings-saver <project> save <instance ID> <rounds> <seed>: saves the camera <rounds> times; round r
//       carries the values of SaverRecord(seed, r). Exits 1 when a write of the settings file failed.
//   settings-saver <project> save <instance ID> <rounds> <seed> <bytes>: the same, with files limited to
//       <bytes> (a disk that is full once the settings file outgrows them).
//   settings-saver <project> hold-lock: takes the settings file's lock, says "locked" on standard output and
//       waits to be killed.
#include "Data_ConfigManager.h"
#include "HAL/SystemWideCriticalSection.h"
#include "Misc/Paths.h"
#include "SettingsSaverRecord.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

int main(int Argc, char** Argv)
{
    if (Argc < 3)
        return 2;
    FPaths::SetProjectDir(FString(std::string(Argv[1])));
    const std::string Mode = Argv[2];
    if (Mode == "hold-lock")
    {
        FSystemWideCriticalSection Lock(GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename() +
                                        TEXT(".lock"));
        if (!Lock.IsValid())
            return 1;
        std::puts("locked");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (Mode != "save" || (Argc != 6 && Argc != 7))
        return 2;
    if (Argc == 7)
    {
        // A write past the limit then fails with an error instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit Limit{};
        ::getrlimit(RLIMIT_FSIZE, &Limit);
        Limit.rlim_cur = static_cast<rlim_t>(std::atoll(Argv[6]));
        if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0)
            return 2;
    }
    const FString ID{std::string(Argv[3])};
    const int Rounds = std::atoi(Argv[4]);
    const int Seed = std::atoi(Argv[5]);
    for (int Round = 1; Round <= Rounds; ++Round)
        FVRConfigManager::SaveConfig(ID, SaverRecord(Seed, Round));
    return FVRConfigManager::GetWriteFailureCount() == 0 ? 0 : 1;
}
