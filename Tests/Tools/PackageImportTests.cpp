// "talmero import" and the temporary projects of "talmero render" when processes run side by side, are
// killed part-way or cannot write: each import installs its own set whole or leaves the earlier one exactly
// as it was, and says why it failed; what dead runs leave behind is removed by the next run.
#include "DataSetGen.h"
#include "ToolsTestSupport.h"

#include <csignal>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <thread>

using talmero::toolstest::FRun;
using talmero::toolstest::FScratch;
namespace fs = std::filesystem;
namespace gen = talmero::gen;

namespace
{
class PackageImportTest : public ::testing::Test
{
protected:
    void SetUp() override { Dir.MakeProject(); }

    fs::path Datas() const { return Dir / "project/Plugins/TALMERO/Content/Datas"; }

    // A generated set; the density tells versions apart.
    static gen::DataSet Set(const std::string& UserName, int Density,
                            std::vector<std::pair<std::string, std::optional<std::string>>> Overrides = {})
    {
        gen::GenOptions Options;
        Options.UserName = UserName;
        Options.Density = Density;
        Options.KeyOverrides = std::move(Overrides);
        return gen::Generate(Options);
    }

    std::string Package(const gen::DataSet& Data, const std::string& File) const
    {
        gen::WritePackage(Data, Dir / File);
        return (Dir / File).string();
    }

    FRun Import(const std::string& File) const { return Dir.Run({"--project", "project", "import", File}); }

    // The installed set's three files, or what is missing.
    static std::string Files(const fs::path& SetDir)
    {
        std::string Out;
        for (const char* Name : {gen::kMeshFileName, gen::kUvFileName, gen::kIniFileName})
            Out +=
                fs::exists(SetDir / Name) ? ReadFileBytes(SetDir / Name) : std::string("<no ") + Name + ">";
        return Out;
    }
    static std::string Files(const gen::DataSet& Data)
    {
        return std::string(Data.Mesh3d.begin(), Data.Mesh3d.end()) +
               std::string(Data.UvData.begin(), Data.UvData.end()) + Data.IniText;
    }

    std::vector<std::string> DatasListing() const
    {
        std::vector<std::string> Names;
        for (const auto& E : fs::directory_iterator(Datas()))
            Names.push_back(E.path().filename().string());
        std::sort(Names.begin(), Names.end());
        return Names;
    }

    FScratch Dir;
};

// A process ID that belongs to no process: a child that has exited and been waited for.
pid_t DeadProcessID()
{
    const pid_t Child = ::fork();
    if (Child == 0)
        ::_exit(0);
    ::waitpid(Child, nullptr, 0);
    return Child;
}
} // namespace

// Six imports of three packages at once, twice over: each exits 0 and names its set, and every set holds
// exactly its own package's files.
TEST_F(PackageImportTest, ParallelImportsIntoOneProjectEachInstallTheirOwnSet)
{
    const std::vector<gen::DataSet> Sets = {Set("Set A", 12), Set("Set B", 16), Set("Set C", 20)};
    std::vector<std::string> Packages;
    for (size_t I = 0; I < Sets.size(); ++I)
        Packages.push_back(Package(Sets[I], "set-" + std::to_string(I) + ".vrz"));
    const std::string Project = (Dir / "project").string();

    for (int Round = 0; Round < 2; ++Round)
    {
        SCOPED_TRACE("round " + std::to_string(Round));
        constexpr int Runs = 6;
        std::vector<std::unique_ptr<FScratch>> Scratches;
        std::vector<FRun> Results(Runs);
        std::vector<std::thread> Threads;
        for (int I = 0; I < Runs; ++I)
            Scratches.push_back(std::make_unique<FScratch>());
        for (int I = 0; I < Runs; ++I)
            Threads.emplace_back(
                [&, I] {
                    Results[I] = Scratches[I]->Run({"--project", Project, "import", Packages[I % 3]});
                });
        for (std::thread& T : Threads)
            T.join();
        for (int I = 0; I < Runs; ++I)
        {
            EXPECT_EQ(Results[I].ExitCode, 0) << Results[I];
            EXPECT_EQ(Results[I].Out, Sets[I % 3].Options.UserName + "\n") << Results[I];
        }
        for (const gen::DataSet& S : Sets)
            EXPECT_TRUE(Files(Datas() / S.Options.UserName) == Files(S))
                << S.Options.UserName << " is not its package's";
        EXPECT_EQ(DatasListing(), (std::vector<std::string>{"Set A", "Set B", "Set C"}));
    }
}

// A re-import killed at each removal or rename it makes, in turn, until one gets through: after every kill
// the set is the earlier one or the new one, whole; the next import clears what the killed one left.
TEST_F(PackageImportTest, AReimportKilledPartWayLeavesOneWholeSet)
{
    const gen::DataSet Earlier = Set("Room", 4);
    const gen::DataSet Newer = Set("Room", 6);
    ASSERT_EQ(Import(Package(Earlier, "room-1.vrz")).ExitCode, 0);
    const std::string NewPackage = Package(Newer, "room-2.vrz");

    int Kills = 0;
    bool bDone = false;
    for (int Point = 1; Point <= 60 && !bDone; ++Point)
    {
        SCOPED_TRACE("killed at removal or rename " + std::to_string(Point));
        Dir.Launcher = {
            "strace",
            "-f",
            "-o",
            "/dev/null",
            "-e",
            "trace=unlink,unlinkat,rmdir,rename,renameat,renameat2",
            "-e",
            "inject=unlink,unlinkat,rmdir,rename,renameat,renameat2:signal=KILL:when=" + std::to_string(Point)};
        const FRun R = Import(NewPackage);
        Dir.Launcher.clear();
        ASSERT_NE(R.Err.find("strace:"), 0u) << "strace is needed (Tools/setup.sh installs it)\n" << R;
        ASSERT_TRUE(R.ExitCode == 0 || R.ExitCode == 128 + SIGKILL) << R;
        bDone = R.ExitCode == 0;
        Kills += bDone ? 0 : 1;
        const std::string Now = Files(Datas() / "Room");
        EXPECT_TRUE(Now == Files(Earlier) || Now == Files(Newer)) << "the set is a mix or cut short";
        if (bDone)
        {
            EXPECT_EQ(Now, Files(Newer));
        }
    }
    EXPECT_TRUE(bDone);
    EXPECT_GT(Kills, 3);
    // The run that got through removed what the killed ones left.
    EXPECT_EQ(DatasListing(), std::vector<std::string>{"Room"});
}

// Imports that fail say why and exit 1, leaving the installed set of the same name as it was: the file
// system refuses the writes (a file-size limit, SIGXFSZ ignored, stands in for a full disk), the name
// cannot be a folder, or the set does not load.
TEST_F(PackageImportTest, AFailedImportSaysWhyAndLeavesTheEarlierSet)
{
    const gen::DataSet Earlier = Set("Room", 4);
    ASSERT_EQ(Import(Package(Earlier, "room-1.vrz")).ExitCode, 0);
    const gen::DataSet Bigger = Set("Room", 12);
    ASSERT_GT(Bigger.Mesh3d.size(), 32u * 1024);

    struct FCase
    {
        const char* Label;
        gen::DataSet Data;
        std::vector<std::string> Launcher;
        std::vector<std::string> Messages;
    };
    const FCase Cases[] = {
        {"the files cannot be written whole",
         Bigger,
         {"prlimit", "--fsize=32768"},
         {"talmero: could not install ", "cannot write ", "/Datas/TempData/", ": File too large"}},
        {"a UserName too long for a folder",
         Set(std::string(300, 'R'), 4),
         {},
         {"cannot name a data set folder: it is longer than the 255 bytes a folder name may have"}},
        {"a set without InAngDataSet describes no screen",
         Set("Room", 6, {{"InAngDataSet", std::nullopt}}),
         {},
         {"its data set does not load: it describes no screen for UV set 38"}},
        {"a format version too high: the loader's message",
         Set("Room", 6, {{"KXVersion", "9.0"}}),
         {},
         {"你导入的数据版本过高，请更新KX插件！", "its data set does not load"}},
    };
    struct sigaction Ignore = {}, Previous = {};
    Ignore.sa_handler = SIG_IGN;
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        const std::string File = Package(C.Data, "room-2.vrz");
        // Inherited through exec, so a write past the limit fails with EFBIG instead of killing the program.
        ::sigaction(SIGXFSZ, &Ignore, &Previous);
        Dir.Launcher = C.Launcher;
        const FRun R = Import(File);
        Dir.Launcher.clear();
        ::sigaction(SIGXFSZ, &Previous, nullptr);
        EXPECT_EQ(R.ExitCode, 1) << R;
        EXPECT_TRUE(R.Out.empty()) << R;
        for (const std::string& Message : C.Messages)
            EXPECT_NE(R.Err.find(Message), std::string::npos) << "want \"" << Message << "\"\n" << R;
        EXPECT_EQ(R.Err.find("holds no complete data set"), std::string::npos) << R;
        EXPECT_TRUE(Files(Datas() / "Room") == Files(Earlier)) << "the earlier set changed";
        EXPECT_EQ(DatasListing(), std::vector<std::string>{"Room"});
    }
}

// A render killed while it works in a temporary project leaves it behind; the next run that makes one
// removes it, with those of other dead runs, and keeps those of runs still going.
TEST_F(PackageImportTest, TemporaryProjectsOfDeadRunsAreRemovedByTheNextRun)
{
    const fs::path Tmp = Dir / "tmp";
    fs::create_directories(Tmp);
    const std::string Dead = std::to_string(DeadProcessID());
    const std::string Mine = std::to_string(::getpid());
    // A dead run's project with its lock, one killed before it made its lock, one of a live run holding its
    // lock, and a folder named like them but not by a run.
    for (const std::string& Name :
         std::vector<std::string>{"talmero-render-" + Dead + "-aaaaaa", "talmero-render-" + Dead + "-bbbbbb",
                                  "talmero-render-" + Mine + "-cccccc", "talmero-render-notarun"})
        fs::create_directories(Tmp / Name / "Plugins/TALMERO/Content/Datas");
    Dir.Write("tmp/talmero-render-" + Dead + "-aaaaaa/.owner.lock", "");
    Dir.Write("tmp/talmero-render-" + Mine + "-cccccc/.owner.lock", "");
    const int Held =
        ::open((Tmp / ("talmero-render-" + Mine + "-cccccc/.owner.lock")).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(Held, 0);
    ASSERT_EQ(::flock(Held, LOCK_EX | LOCK_NB), 0);

    // Killed once its package is installed in its temporary project and it is loading the set.
    pid_t Killed = 0;
    const FRun R =
        Dir.Run({"render", "--package", TALMERO_SAMPLE_PACKAGE, "--frames", "1000", "--out", "out"}, nullptr,
                [&](pid_t Pid, const fs::path& Err)
                {
                    Killed = Pid;
                    for (int Wait = 0; Wait < 6000; ++Wait)
                    {
                        if (ReadFileBytes(Err).find("loading data set") != std::string::npos)
                            break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    ::kill(Pid, SIGKILL);
                });
    ASSERT_EQ(R.ExitCode, 128 + SIGKILL) << R;
    ASSERT_NE(R.Err.find("loading data set"), std::string::npos) << R;
    const std::string Leftover = "talmero-render-" + std::to_string(Killed) + "-";
    auto Names = [&]
    {
        std::vector<std::string> Out;
        for (const auto& E : fs::directory_iterator(Tmp))
            Out.push_back(E.path().filename().string());
        std::sort(Out.begin(), Out.end());
        return Out;
    };
    const std::vector<std::string> AfterKill = Names();
    EXPECT_EQ(std::count_if(AfterKill.begin(), AfterKill.end(),
                            [&](const std::string& N) { return N.rfind(Leftover, 0) == 0; }),
              1)
        << ::testing::PrintToString(AfterKill);

    // The next run fails early (a package that is no archive), but only after it made its own project.
    Dir.Write("broken.vrz", "not a zip archive");
    const FRun Next = Dir.Run({"render", "--package", "broken.vrz", "--out", "out"});
    EXPECT_EQ(Next.ExitCode, 1) << Next;
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"talmero-render-" + Mine + "-cccccc", "talmero-render-notarun"}));
    ::close(Held);
}
