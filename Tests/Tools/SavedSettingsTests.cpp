// The camera settings that talmero runs save into a project: runs started together each keep their camera, a
// save that cannot be written fails the run, and a camera is saved only under an ID that finds it again.
#include "ToolsTestSupport.h"

#include <csignal>
#include <regex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

using talmero::toolstest::FRun;
using talmero::toolstest::FScratch;
namespace fs = std::filesystem;

namespace
{
class SavedSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Dir.MakeProject();
        const FRun Import = Dir.Run({"--project", "project", "import", TALMERO_SAMPLE_PACKAGE});
        ASSERT_EQ(Import.ExitCode, 0) << Import;
    }

    // The arguments of a one-frame render of the sample's small output 3 into Out, with Extra after them.
    static std::vector<std::string> RenderArgs(const std::string& Level, const std::string& Out,
                                               std::vector<std::string> Extra = {})
    {
        std::vector<std::string> Args{"--project", "project", "render",   "SampleCave", "--level", Level,
                                      "--output",  "3",       "--frames", "1",          "--out",   Out};
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        return Args;
    }

    void WriteLevel(const std::string& Name, const std::string& InstanceIdJson) const
    {
        Dir.Write(Name,
                  R"({"camera": {"location": [0, 0, 150])" +
                      (InstanceIdJson.empty() ? std::string() : ", \"instance_id\": " + InstanceIdJson) +
                      "}}");
    }

    fs::path SettingsFile() const { return Dir / "project/Config/DefaultTalmero.ini"; }

    // Each saved camera's record text, by instance ID.
    std::map<std::string, std::string> SavedRecords() const
    {
        std::map<std::string, std::string> Records;
        const std::string Text = ReadFileBytes(SettingsFile());
        const std::regex Entry(R"re(CameraConfigs=\("([^"]*)",(.*)\))re");
        for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Entry); It != std::sregex_iterator();
             ++It)
            Records[(*It)[1]] = (*It)[2];
        return Records;
    }

    // Count cameras saved by an earlier session, the first the least recently used.
    void WriteOlderCameras(int Count) const
    {
        std::string Text = "[/Script/TALMERO.TalmeroSettings]\n";
        for (int I = 0; I < Count; ++I)
        {
            char ID[16];
            std::snprintf(ID, sizeof(ID), "Older%03d", I);
            // Ticks of a day in 2020, one second apart.
            const std::string Time = std::to_string(637134336000000000LL + I * 10000000LL);
            Text +=
                std::string("CameraConfigs=(\"") + ID +
                "\",(UserName=\"SampleCave\",IsActivated=True,VRProjectionMode=2,OutUVID=3,InUVID=38,"
                "ResolutionScale=1,CAVEOutputMode=0,CAVEOutputScreen=0,CAVERenderMode=0,HorizontalAngle=0,"
                "VerticalAngle=0,CaptureResolution=2048,HorizontalFOV=360,VerticalFOV=180,CameraPosition=(X="
                "0,"
                "Y=0,Z=150),CameraFOV=90,IfResLim=False,TargetCaptureFPS=0,EdgeThickness=0.001,bShowEdges="
                "True,EdgeColor=(R=0,G=1,B=1,A=0.5),ExposureValue=1,bEnableTonemapping=True,"
                "PostProcessOverrideMask=2147598739,AccumulationSampleCount=1,bAutoDepthRange=True,"
                "DepthNearMeters=0.1,DepthFarMeters=100,bDepthRangeInitialized=False,LastAccessTime=" +
                Time + ",CreationTime=" + Time + "))\n";
        }
        Dir.Write("project/Config/DefaultTalmero.ini", Text);
    }

    FScratch Dir;
};

bool Has(const std::string& Text, const std::string& Part)
{
    return Text.find(Part) != std::string::npos;
}
} // namespace

// Three renders started together on one project, each with its own camera: every camera keeps its settings.
TEST_F(SavedSettingsTest, RendersStartedTogetherKeepEveryCamera)
{
    const std::vector<std::string> Cameras{"CamA", "CamB", "CamC"};
    std::vector<FScratch::FChild> Children;
    for (size_t I = 0; I < Cameras.size(); ++I)
    {
        WriteLevel(Cameras[I] + ".json", "\"" + Cameras[I] + "\"");
        Children.push_back(Dir.Start(
            RenderArgs(Cameras[I] + ".json", "out" + Cameras[I], {"--exposure", std::to_string(I + 2)}),
            Cameras[I]));
    }
    for (const FScratch::FChild& Child : Children)
    {
        const FRun R = FScratch::Finish(Child);
        EXPECT_EQ(R.ExitCode, 0) << R;
    }
    const std::map<std::string, std::string> Records = SavedRecords();
    EXPECT_EQ(Records.size(), Cameras.size()) << ReadFileBytes(SettingsFile());
    for (size_t I = 0; I < Cameras.size(); ++I)
    {
        const auto It = Records.find(Cameras[I]);
        ASSERT_NE(It, Records.end()) << Cameras[I] << " was dropped\n" << ReadFileBytes(SettingsFile());
        EXPECT_TRUE(Has(It->second, "ExposureValue=" + std::to_string(I + 2) + ",")) << It->second;
    }
}

// The panel, with --set beside a render, and as an interactive session left open while another run saves.
TEST_F(SavedSettingsTest, PanelSessionsKeepTheCamerasOtherRunsSaved)
{
    WriteLevel("set.json", "\"SetCam\"");
    WriteLevel("render.json", "\"RenderCam\"");
    WriteLevel("open.json", "\"OpenCam\"");
    WriteLevel("meanwhile.json", "\"MeanwhileCam\"");
    std::vector<std::string> PanelArgs = RenderArgs("set.json", "outSet", {"--set", "Accumulation=4"});
    PanelArgs[2] = "panel";
    const FScratch::FChild SetPanel = Dir.Start(PanelArgs, "set");
    const FScratch::FChild Render = Dir.Start(RenderArgs("render.json", "outRender"), "render");
    const FRun SetRun = FScratch::Finish(SetPanel);
    EXPECT_EQ(SetRun.ExitCode, 0) << SetRun;
    EXPECT_EQ(FScratch::Finish(Render).ExitCode, 0);

    // The open session waits at its prompt while another run saves its camera, then changes and quits. The
    // starter waits for the child to start the program, so the FIFO has a writer before the child opens it
    // (this end is closed on exec, so the session sees the end of its input when the test closes its own).
    const fs::path Fifo = Dir / "commands";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const int Keep = ::open(Fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(Keep, 0);
    std::vector<std::string> OpenArgs = RenderArgs("open.json", "outOpen", {"--interactive"});
    OpenArgs[2] = "panel";
    const FScratch::FChild Open = Dir.Start(OpenArgs, "open", Fifo);
    const int Commands = ::open(Fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ::close(Keep);
    ASSERT_GE(Commands, 0);
    // The session has saved its own camera by the time it shows the panel.
    for (int Wait = 0; Wait < 6000 && !Has(ReadFileBytes(Open.OutFile), "Details of "); ++Wait)
        ::usleep(10000);
    const FRun Meanwhile = Dir.Run(RenderArgs("meanwhile.json", "outMeanwhile"));
    EXPECT_EQ(Meanwhile.ExitCode, 0) << Meanwhile;
    EXPECT_EQ(SavedRecords().count("MeanwhileCam"), 1u) << ReadFileBytes(SettingsFile());
    const std::string Input = "set Accumulation=5\nquit\n";
    EXPECT_EQ(::write(Commands, Input.data(), Input.size()), ssize_t(Input.size()));
    ::close(Commands);
    const FRun OpenRun = FScratch::Finish(Open);
    EXPECT_EQ(OpenRun.ExitCode, 0) << OpenRun;

    std::map<std::string, std::string> Records = SavedRecords();
    for (const char* Camera : {"SetCam", "RenderCam", "OpenCam", "MeanwhileCam"})
        EXPECT_EQ(Records.count(Camera), 1u) << Camera << " was dropped\n" << ReadFileBytes(SettingsFile());
    EXPECT_TRUE(Has(Records["SetCam"], "AccumulationSampleCount=4,")) << Records["SetCam"];
    EXPECT_TRUE(Has(Records["OpenCam"], "AccumulationSampleCount=5,")) << Records["OpenCam"];
}

// A full disk, as a file-size limit that the settings file outgrows and the pictures do not: the run writes
// its pictures, says the settings were not saved and fails; the plugin logs no completed save.
TEST_F(SavedSettingsTest, ASaveThatCannotBeWrittenFailsTheRun)
{
    WriteOlderCameras(90);
    const std::string Before = ReadFileBytes(SettingsFile());
    ASSERT_GT(Before.size(), 60000u);
    WriteLevel("full.json", "\"FullCam\"");

    // The limit and the ignored signal are what the child inherits; this process has them for no longer
    // than the start of the child.
    rlimit Old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
    rlimit Limited = Old;
    Limited.rlim_cur = 48 * 1024;
    const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Limited), 0);
    const FScratch::FChild Child =
        Dir.Start(RenderArgs("full.json", "out", {"--exposure", "3", "--verbose"}), "full");
    ::setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, OldHandler);
    const FRun R = FScratch::Finish(Child);

    EXPECT_EQ(R.ExitCode, 1) << R;
    EXPECT_TRUE(Has(R.Err, "talmero render: the camera's settings could not be saved to ")) << R;
    EXPECT_TRUE(Has(R.Err, "❌ 配置保存失败: FullCam")) << R;
    EXPECT_FALSE(Has(R.Err, "配置保存完成: FullCam")) << R;
    EXPECT_TRUE(fs::exists(Dir / "out/output.png")) << R;
    // Nothing of the file was lost.
    EXPECT_EQ(ReadFileBytes(SettingsFile()), Before);
}

// An instance ID the settings file cannot hold as the level gives it is refused before anything is done.
TEST_F(SavedSettingsTest, AnInstanceIdTheFileCannotHoldIsRefused)
{
    WriteLevel("a.json", "\"A\"");
    const FRun First = Dir.Run(RenderArgs("a.json", "out"));
    ASSERT_EQ(First.ExitCode, 0) << First;
    const std::string Saved = ReadFileBytes(SettingsFile());
    fs::remove_all(Dir / "out");

    struct FCase
    {
        const char* Json;
        const char* Why;
    };
    const FCase Cases[] = {
        {R"("A\u0000B")", "a control character (U+0000)"},
        {R"("")", "an empty instance ID"},
        {R"("Cam\tOne")", "a control character (U+0009)"},
        {R"("Cam\u0085")", "a control character (U+0085)"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Json);
        WriteLevel("bad.json", Case.Json);
        const FRun R = Dir.Run(RenderArgs("bad.json", "out"));
        EXPECT_EQ(R.ExitCode, 2) << R;
        EXPECT_TRUE(Has(R.Err, "bad.json: camera.instance_id: ")) << R;
        EXPECT_TRUE(Has(R.Err, Case.Why)) << R;
        EXPECT_FALSE(fs::exists(Dir / "out")) << R;
        EXPECT_EQ(ReadFileBytes(SettingsFile()), Saved);
    }
}

// A full project of cameras: renders of the sample level (it names its camera) and of a level whose camera
// has no ID leave every camera whose settings can be found again but the one the sample's camera replaced.
TEST_F(SavedSettingsTest, ACameraWithoutAnIdPushesNoCameraOut)
{
    WriteOlderCameras(100);
    WriteLevel("noid.json", "");
    WriteLevel("zero.json", "\"0\"");
    for (int Round = 0; Round < 2; ++Round)
        for (const std::string& Level :
             {std::string(TALMERO_SAMPLE_LEVEL), std::string("noid.json"), std::string("zero.json")})
        {
            const FRun R = Dir.Run(RenderArgs(Level, "out"));
            ASSERT_EQ(R.ExitCode, 0) << R;
            EXPECT_EQ(Has(R.Err, "its settings are not saved"), Level != TALMERO_SAMPLE_LEVEL) << R;
        }
    const std::map<std::string, std::string> Records = SavedRecords();
    EXPECT_EQ(Records.size(), 100u);
    EXPECT_EQ(Records.count("SampleRoomCamera"), 1u);
    EXPECT_EQ(Records.count("Older000"), 0u);
    std::set<std::string> Kept;
    for (const auto& [ID, Text] : Records)
        Kept.insert(ID);
    for (int I = 1; I < 100; ++I)
    {
        char ID[16];
        std::snprintf(ID, sizeof(ID), "Older%03d", I);
        EXPECT_EQ(Kept.count(ID), 1u) << ID << " was pushed out";
    }
}
