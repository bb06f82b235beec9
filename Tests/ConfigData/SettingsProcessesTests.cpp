// Camera settings saved by several processes into one project's settings file, as parallel runs of the
// command-line program or an open panel beside a render do: every save keeps what the others saved.
#include "Data_ConfigManager.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "SettingsSaverRecord.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Starts settings-saver with Args; its standard output goes to OutFd when that is given, and with ErrFd
// given its log is echoed to that.
pid_t StartSaver(const std::vector<std::string>& Args, int OutFd = -1, int ErrFd = -1)
{
    std::vector<std::string> Argv{SETTINGS_SAVER_BIN};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    std::vector<char*> Pointers;
    for (std::string& A : Argv)
        Pointers.push_back(A.data());
    Pointers.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    if (OutFd >= 0)
        posix_spawn_file_actions_adddup2(&Actions, OutFd, 1);
    std::vector<std::string> Env;
    for (char** E = environ; *E; ++E)
        if (std::string(*E).rfind("KX_LOG_ECHO=", 0) != 0)
            Env.emplace_back(*E);
    if (ErrFd >= 0)
    {
        posix_spawn_file_actions_adddup2(&Actions, ErrFd, 2);
        Env.emplace_back("KX_LOG_ECHO=1");
    }
    std::vector<char*> EnvPointers;
    for (std::string& E : Env)
        EnvPointers.push_back(E.data());
    EnvPointers.push_back(nullptr);
    pid_t Pid = -1;
    const int Error = posix_spawn(&Pid, Pointers[0], &Actions, nullptr, Pointers.data(), EnvPointers.data());
    posix_spawn_file_actions_destroy(&Actions);
    return Error == 0 ? Pid : -1;
}

int WaitFor(pid_t Pid)
{
    int Status = 0;
    if (::waitpid(Pid, &Status, 0) != Pid)
        return -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

class SettingsSavedConcurrently : public ::testing::Test
{
protected:
    void SetUp() override { UTalmeroSettings::StaticClass()->ResetDefaultObject(); }
    void TearDown() override { UTalmeroSettings::StaticClass()->ResetDefaultObject(); }

    static FString SettingsFile() { return FPaths::ProjectConfigDir() + TEXT("DefaultTalmero.ini"); }

    // The records as a new process finds them in the file, with what it logged while reading it.
    static TMap<FString, FVRCameraConfig> ReadBack(FLogCapture& Log)
    {
        GConfig->Forget(SettingsFile());
        UTalmeroSettings::StaticClass()->ResetDefaultObject();
        Log = FLogCapture();
        return GetMutableDefault<UTalmeroSettings>()->CameraConfigs;
    }

    // Runs one saver process per ID at once, each saving its camera Rounds times; expects all to succeed.
    void RunSavers(const std::vector<std::string>& IDs, const std::vector<int>& Seeds, int Rounds)
    {
        std::vector<pid_t> Pids;
        for (size_t I = 0; I < IDs.size(); ++I)
            Pids.push_back(StartSaver(
                {Project.Dir().ToUtf8(), "save", IDs[I], std::to_string(Rounds), std::to_string(Seeds[I])}));
        for (size_t I = 0; I < Pids.size(); ++I)
        {
            ASSERT_GT(Pids[I], 0) << "cannot start " << SETTINGS_SAVER_BIN;
            EXPECT_EQ(WaitFor(Pids[I]), 0) << "saver of " << IDs[I];
        }
    }

    static void ExpectRecordIs(const FVRCameraConfig& Got, int Seed, int Round, const std::string& What)
    {
        const FVRCameraConfig Want = SaverRecord(Seed, Round);
        EXPECT_EQ(Got.UserName, Want.UserName) << What;
        EXPECT_EQ(Got.OutUVID, Want.OutUVID) << What;
        EXPECT_EQ(Got.InUVID, Want.InUVID) << What;
        EXPECT_EQ(Got.CAVEOutputScreen, Want.CAVEOutputScreen) << What;
        EXPECT_EQ(Got.CaptureResolution, Want.CaptureResolution) << What;
        EXPECT_EQ(Got.ExposureValue, Want.ExposureValue) << What;
        EXPECT_EQ(Got.HorizontalAngle, Want.HorizontalAngle) << What;
        EXPECT_EQ(Got.VerticalAngle, Want.VerticalAngle) << What;
        EXPECT_EQ(Got.bShowEdges, Want.bShowEdges) << What;
        EXPECT_EQ(Got.PostProcessOverrideMask, Want.PostProcessOverrideMask) << What;
    }

    FTempProject Project;
};
} // namespace

// N processes, each saving its own camera many times: the file ends with N records, each camera's last.
TEST_F(SettingsSavedConcurrently, EveryProcessKeepsItsOwnCamera)
{
    constexpr int Rounds = 40;
    for (const int N : {3, 8})
    {
        SCOPED_TRACE("processes: " + std::to_string(N));
        std::vector<std::string> IDs;
        std::vector<int> Seeds;
        for (int I = 1; I <= N; ++I)
        {
            IDs.push_back("Cam" + std::to_string(N) + "_" + std::to_string(I));
            Seeds.push_back(I);
        }
        RunSavers(IDs, Seeds, Rounds);
        FLogCapture Log;
        const TMap<FString, FVRCameraConfig> Records = ReadBack(Log);
        EXPECT_FALSE(Log.HasSubstring(TEXT("malformed"))) << Log.Dump().ToUtf8();
        // The cameras of the N = 3 round stay beside those of N = 8.
        EXPECT_EQ(Records.Num(), N == 3 ? 3 : 11);
        for (int I = 0; I < N; ++I)
        {
            const FVRCameraConfig* Got = Records.Find(FString(IDs[I]));
            ASSERT_NE(Got, nullptr) << IDs[I] << " was dropped";
            ExpectRecordIs(*Got, Seeds[I], Rounds, IDs[I]);
        }
    }
}

// Processes saving the same camera: the record is the last save of one of them, whole, and the file reads.
TEST_F(SettingsSavedConcurrently, TheLastSaveOfOneCameraWinsWhole)
{
    constexpr int Rounds = 30;
    RunSavers({"Shared", "Shared", "Shared", "Shared"}, {1, 2, 3, 4}, Rounds);
    FLogCapture Log;
    const TMap<FString, FVRCameraConfig> Records = ReadBack(Log);
    EXPECT_FALSE(Log.HasSubstring(TEXT("malformed"))) << Log.Dump().ToUtf8();
    ASSERT_EQ(Records.Num(), 1);
    const FVRCameraConfig* Got = Records.Find(TEXT("Shared"));
    ASSERT_NE(Got, nullptr);
    // Whichever saved last, all of its fields are its own.
    ASSERT_GE(Got->InUVID, 1);
    ASSERT_LE(Got->InUVID, 4);
    ExpectRecordIs(*Got, Got->InUVID, Rounds, "the shared camera");
}

// The limit of 100 holds over the records of every process: the least recently used go, whoever saved them.
TEST_F(SettingsSavedConcurrently, TheLimitHoldsOverEveryProcessesRecords)
{
    // 98 older cameras, saved by this process before the others start.
    for (int32 I = 0; I < 98; ++I)
        FVRConfigManager::SaveConfig(FString::Printf(TEXT("Old%03d"), I), FVRCameraConfig());
    std::vector<std::string> IDs;
    std::vector<int> Seeds;
    for (int I = 1; I <= 8; ++I)
    {
        IDs.push_back("New" + std::to_string(I));
        Seeds.push_back(I);
    }
    RunSavers(IDs, Seeds, 5);
    FLogCapture Log;
    const TMap<FString, FVRCameraConfig> Records = ReadBack(Log);
    EXPECT_EQ(Records.Num(), 100);
    for (int I = 0; I < 8; ++I)
        EXPECT_TRUE(Records.Contains(FString(IDs[I]))) << IDs[I] << " was dropped";
    for (int32 I = 0; I < 98; ++I)
    {
        const FString Old = FString::Printf(TEXT("Old%03d"), I);
        EXPECT_EQ(Records.Contains(Old), I >= 6) << Old.ToUtf8();
    }
}

// A process killed while it holds the settings file's lock leaves no one waiting: the system releases it.
TEST_F(SettingsSavedConcurrently, AKilledLockHolderDoesNotBlockTheNextSave)
{
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const pid_t Holder = StartSaver({Project.Dir().ToUtf8(), "hold-lock"}, Pipe[1]);
    ::close(Pipe[1]);
    ASSERT_GT(Holder, 0);
    char Said[16] = {};
    const ssize_t Got = ::read(Pipe[0], Said, sizeof(Said) - 1);
    ::close(Pipe[0]);
    ASSERT_EQ(std::string(Said, Got > 0 ? size_t(Got) : 0), "locked\n");
    ::kill(Holder, SIGKILL);
    EXPECT_EQ(WaitFor(Holder), 128 + SIGKILL);

    FVRConfigManager::SaveConfig(TEXT("AfterTheKill"), SaverRecord(7, 1));
    FLogCapture Log;
    const TMap<FString, FVRCameraConfig> Records = ReadBack(Log);
    ASSERT_TRUE(Records.Contains(TEXT("AfterTheKill")));
    ExpectRecordIs(Records.FindChecked(TEXT("AfterTheKill")), 7, 1, "the save after the kill");
}

// A save that cannot be written (the settings file outgrows the process's file-size limit, as on a full disk)
// is an error in the log, never a completed save; the process learns of it, and the file keeps what it held.
TEST_F(SettingsSavedConcurrently, ASaveThatCannotBeWrittenIsReportedAndLosesNothing)
{
    for (int32 I = 0; I < 20; ++I)
        FVRConfigManager::SaveConfig(FString::Printf(TEXT("Kept%02d"), I), SaverRecord(1, I + 1));
    FString Before;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Before, *SettingsFile()));
    ASSERT_GT(Before.Len(), 8000);

    const std::string ErrFile = (Project.Dir() + TEXT("/saver-stderr")).ToUtf8();
    const int Err = ::open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(Err, 0);
    const pid_t Saver = StartSaver({Project.Dir().ToUtf8(), "save", "Limited", "2", "3", "8000"}, -1, Err);
    ::close(Err);
    ASSERT_GT(Saver, 0);
    EXPECT_EQ(WaitFor(Saver), 1) << "the saver did not learn that its writes failed";
    FString Log;
    ASSERT_TRUE(FFileHelper::LoadFileToString(Log, *FString(ErrFile)));
    EXPECT_TRUE(Log.Contains(TEXT("❌ 配置保存失败: Limited"))) << Log.ToUtf8();
    EXPECT_FALSE(Log.Contains(TEXT("配置保存完成: Limited"))) << Log.ToUtf8();

    FString After;
    ASSERT_TRUE(FFileHelper::LoadFileToString(After, *SettingsFile()));
    EXPECT_EQ(After, Before);
}

// Every write of the file, not only a save, keeps a camera another process saved after this one read it.
TEST_F(SettingsSavedConcurrently, EveryWriteKeepsWhatAnotherProcessSavedMeanwhile)
{
    struct FCase
    {
        const char* Name;
        void (*Write)();
    };
    const FCase Cases[] = {
        {"save", [] { FVRConfigManager::SaveConfig(TEXT("Mine"), SaverRecord(2, 2)); }},
        {"load", [] { FVRConfigManager::LoadConfig(TEXT("Mine")); }},
        {"remove", [] { FVRConfigManager::RemoveConfig(TEXT("Gone")); }},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        std::remove(SettingsFile().ToUtf8().c_str());
        GConfig->Forget(SettingsFile());
        UTalmeroSettings::StaticClass()->ResetDefaultObject();
        FVRConfigManager::SaveConfig(TEXT("Mine"), SaverRecord(2, 1));
        FVRConfigManager::SaveConfig(TEXT("Gone"), SaverRecord(3, 1));
        RunSavers({"Theirs"}, {5}, 1);

        Case.Write();
        FLogCapture Log;
        const TMap<FString, FVRCameraConfig> Records = ReadBack(Log);
        const FVRCameraConfig* Theirs = Records.Find(TEXT("Theirs"));
        EXPECT_NE(Theirs, nullptr) << "the other process's camera was dropped";
        if (Theirs)
            ExpectRecordIs(*Theirs, 5, 1, "the other process's camera");
        EXPECT_TRUE(Records.Contains(TEXT("Mine")));
        EXPECT_EQ(Records.Contains(TEXT("Gone")), std::string(Case.Name) != "remove");
    }
}
