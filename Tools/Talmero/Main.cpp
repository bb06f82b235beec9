// talmero: command-line front of the plugin's configuration data, run against a project folder.
//   talmero [--project DIR] import <package>
//   talmero [--project DIR] inspect <data set name or folder> [--uv N] [--out N]
//   talmero [--project DIR] render (<data set name or folder> | --package FILE) [options]
//   --verbose, anywhere among the options, echoes the log to standard error.
#include "CoreMinimal.h"
#include "Data_LoadData.h"
#include "Data_MZPProcessor.h"
#include "DataSetValues.h"
#include "Interfaces/IPluginManager.h"
#include "JsonWriter.h"
#include "Misc/MessageDialog.h"
#include "Misc/Paths.h"
#include "PanelCommand.h"
#include "RenderCommand.h"
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// JSON forms that differ from the reflected ones; found by argument-dependent lookup, hence global.
// Meshes are summarised by their sizes.
static void WriteJson(FJsonOut& J, const TArray<FUVVertex>& A)
{
    J.Value(A.Num());
}
static void WriteJson(FJsonOut& J, const TArray<FIndexedTriangle>& A)
{
    J.Value(A.Num());
}
static void WriteJson(FJsonOut& J, const TArray<FEdgeSegment>& A)
{
    J.Value(A.Num());
}
static void WriteJson(FJsonOut& J, const FLogLine& L)
{
    J.Object(
        [&](auto& F)
        {
            F("Category", L.Category);
            F("Verbosity", FString(ELogVerbosity::ToString(L.Verbosity)));
            F("Message", L.Message);
        });
}

namespace
{
const char* const UsageText =
    "usage: talmero [--project DIR] import <package.vrz|.mzp>\n"
    "       talmero [--project DIR] inspect <data set name | data-set folder> [--uv N] [--out N]\n"
    "       talmero [--project DIR] render (<data set name | data-set folder> | --package FILE) [options]\n"
    "       talmero [--project DIR] panel (<data set name | data-set folder> | --package FILE) [options]\n"
    "       talmero [<command>] --help\n"
    "\n"
    "  import   installs a configuration package into the project's data sets and prints its name\n"
    "  inspect  prints the configuration a data set loads to, as JSON\n"
    "  render   renders a level through a data set's CAVE and writes the pictures (see render --help)\n"
    "  panel    prints and drives the camera's details panel, then renders (see panel --help)\n"
    "\n"
    "--project names the project folder (it holds Plugins/TALMERO/TALMERO.uplugin); by default\n"
    "$KALVEX_PROJECT_DIR or the current folder.\n"
    "--verbose, before or after the command, writes the engine's and the plugin's log to standard error\n"
    "as it is logged; standard output is unchanged.\n";

// Takes every --verbose out of the arguments, wherever it stands, and turns the log's echo on. The value of
// an option that takes any text as its value is left alone.
std::vector<char*> TakeVerbose(int Argc, char** Argv)
{
    std::vector<char*> Kept;
    bool bValueNext = false;
    for (int I = 0; I < Argc; ++I)
    {
        const bool bValue = bValueNext;
        bValueNext = I > 0 && !bValue &&
                     (std::strcmp(Argv[I], "--project") == 0 || std::strcmp(Argv[I], "--set") == 0 ||
                      std::strcmp(Argv[I], "--press") == 0 || std::strcmp(Argv[I], "--choose") == 0);
        if (I > 0 && !bValue && std::strcmp(Argv[I], "--verbose") == 0)
        {
            FLogSink::Get().SetEcho(true);
            continue;
        }
        Kept.push_back(Argv[I]);
    }
    Kept.push_back(nullptr);
    return Kept;
}

// A mistake in the command line: the usage on standard error.
int Usage()
{
    std::fputs(UsageText, stderr);
    return 2;
}

// Asked for: the usage on standard output.
int Help()
{
    std::fputs(UsageText, stdout);
    return 0;
}

bool IsHelp(const char* Arg)
{
    return std::strcmp(Arg, "--help") == 0 || std::strcmp(Arg, "-h") == 0;
}

bool ParseInt(const char* Text, int32& Out)
{
    char* End = nullptr;
    const long V = std::strtol(Text, &End, 10);
    if (!Text[0] || *End || V < INT32_MIN || V > INT32_MAX)
        return false;
    Out = static_cast<int32>(V);
    return true;
}

// Removes the scratch project on every way out of Inspect.
struct FScratchProject
{
    std::string Dir;
    ~FScratchProject()
    {
        if (!Dir.empty())
        {
            std::error_code Ec;
            fs::remove_all(Dir, Ec);
        }
    }
};

// The commands work in the project's copy of the plugin; without it nothing can be found or installed.
bool RequirePlugin(const std::string& Hint = "")
{
    if (IPluginManager::Get().FindPlugin(TEXT("TALMERO")).IsValid())
        return true;
    std::fprintf(stderr,
                 "talmero: plugin TALMERO not found under %s (give the project with --project DIR)%s\n",
                 FPaths::ProjectPluginsDir().ToUtf8().c_str(), Hint.c_str());
    return false;
}

// A folder outside the project's Datas is reached through a link in a scratch project. The folder is
// resolved first, so that ".", "./" or ".." name the folder itself.
bool LinkIntoScratchProject(const FString& DataSet, bool bProjectGiven, FScratchProject& Scratch,
                            FString& OutName)
{
    try
    {
        const fs::path Source = fs::canonical(fs::path(DataSet.ToUtf8()));
        if (!Source.has_filename() || Source == Source.root_path())
        {
            std::fprintf(stderr, "talmero: %s is not a data set folder\n", DataSet.ToUtf8().c_str());
            return false;
        }
        std::string Templ = (fs::temp_directory_path() / "talmero-inspect-XXXXXX").string();
        if (!mkdtemp(Templ.data()))
        {
            std::fprintf(stderr, "talmero: cannot create a scratch folder\n");
            return false;
        }
        Scratch.Dir = Templ;
        // The descriptor of the project's plugin; without a project named, the one the program was built
        // from, as a data-set folder needs no project of its own.
        fs::path Descriptor = fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "TALMERO.uplugin";
        if (const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("TALMERO")))
            Descriptor = fs::path(Plugin->GetDescriptorFileName().ToUtf8());
        else if (bProjectGiven && !RequirePlugin())
            return false;
        const fs::path PluginDir = fs::path(Scratch.Dir) / "Plugins" / "TALMERO";
        fs::create_directories(PluginDir / "Content" / "Datas");
        fs::copy_file(Descriptor, PluginDir / "TALMERO.uplugin");
        OutName = FString(Source.filename().string());
        fs::create_directory_symlink(Source, PluginDir / "Content" / "Datas" / Source.filename());
        FPaths::SetProjectDir(FString(Scratch.Dir));
        return true;
    }
    catch (const fs::filesystem_error& Error)
    {
        std::fprintf(stderr, "talmero: %s\n", Error.what());
        return false;
    }
}

int Inspect(const FString& DataSet, bool bProjectGiven, int32 InUVID, int32 OutUVID)
{
    FString Name = DataSet;
    FScratchProject Scratch;
    if (FPaths::DirectoryExists(DataSet) && (DataSet.Contains(TEXT("/")) || DataSet.StartsWith(TEXT("."))) &&
        !LinkIntoScratchProject(DataSet, bProjectGiven, Scratch, Name))
    {
        return 1;
    }
    if (Scratch.Dir.empty() && !RequirePlugin(talmero::cli::DataSetFolderHint(DataSet.ToUtf8())))
        return 1;

    FMessageDialog::ClearRecordedMessages();
    const int32 Mark = FLogSink::Get().Num();
    int32 Chosen = OutUVID;
    const FConfigPair Pair = CreateAllConfig(Name, InUVID, Chosen);

    const std::string NoScreenReason = talmero::cli::WarnAboutDataSetValues("talmero", Name, Pair, InUVID);

    TArray<FLogLine> LoadLog;
    for (const FLogLine& L : FLogSink::Get().GetLinesSince(Mark))
        if (L.Verbosity <= ELogVerbosity::Log)
            LoadLog.Add(L);

    FJsonOut J;
    J.Object(
        [&](auto& F)
        {
            F("OutputConfigs", Pair.OutputConfigs);
            F("InputConfigs", Pair.InputConfigs);
            F("OutMenus", Pair.OutMenus);
            F("CameraParams", Pair.CameraParams);
            F("AdvOutConfig", Pair.AdvOutConfig);
            F("OutUVID", Chosen);
            F("Log", LoadLog);
            F("Dialogs", FMessageDialog::GetRecordedMessages());
        });
    J.Raw("\n");
    std::fwrite(J.Text.data(), 1, J.Text.size(), stdout);
    if (Pair.InputConfigs.Num() > 0)
        return 0;
    // The printed configuration says why in its log; the status alone would leave a user guessing.
    std::string Why;
    for (const FLogLine& L : LoadLog)
        if (L.Verbosity <= ELogVerbosity::Error)
            Why += ": " + L.Message.ToUtf8();
    Why += NoScreenReason;
    if (Why.empty())
        Why = ": it describes no screen for UV set " + std::to_string(InUVID);
    std::fprintf(stderr, "talmero: data set %s does not load%s%s\n", DataSet.ToUtf8().c_str(), Why.c_str(),
                 Scratch.Dir.empty() ? talmero::cli::DataSetFolderHint(DataSet.ToUtf8()).c_str() : "");
    return 1;
}

int Import(const FString& Package)
{
    if (!fs::is_regular_file(fs::path(Package.ToUtf8())))
    {
        std::fprintf(stderr, "talmero: could not install %s: it is not a file\n", Package.ToUtf8().c_str());
        return 1;
    }
    if (!RequirePlugin())
        return 1;
    FString UserName;
    const FString Full = FPaths::ConvertRelativePathToFull(Package);
    FMessageDialog::ClearRecordedMessages();
    const int32 Mark = FLogSink::Get().Num();
    if (!FMZPProcessor::ProcessMZPFile(Full, UserName))
    {
        std::fprintf(stderr, "talmero: could not install %s%s\n", Package.ToUtf8().c_str(),
                     talmero::cli::PackageRefusalReason(Mark).c_str());
        return 1;
    }
    std::printf("%s\n", UserName.ToUtf8().c_str());
    return 0;
}
} // namespace

int main(int Argc, char** Argv)
{
    std::vector<char*> Args = TakeVerbose(Argc, Argv);
    Argc = static_cast<int>(Args.size()) - 1;
    Argv = Args.data();
    int A = 1;
    std::string Project;
    if (A + 1 < Argc && std::strcmp(Argv[A], "--project") == 0)
    {
        Project = Argv[A + 1];
        FPaths::SetProjectDir(FPaths::ConvertRelativePathToFull(FString(Project)));
        A += 2;
    }
    if (A < Argc && IsHelp(Argv[A]))
        return Help();
    if (A >= Argc)
        return Usage();
    const std::string Command = Argv[A++];
    if (Command == "render")
        return talmero::cli::RunRender(std::vector<std::string>(Argv + A, Argv + Argc), Project);
    if (Command == "panel")
        return talmero::cli::RunPanel(std::vector<std::string>(Argv + A, Argv + Argc), Project);
    if ((Command == "import" || Command == "inspect") && A < Argc && IsHelp(Argv[A]))
        return Help();
    if (Command == "import" && A + 1 == Argc)
        return Import(FString(Argv[A]));
    if (Command == "inspect" && A < Argc)
    {
        const FString DataSet(Argv[A++]);
        int32 InUVID = 38, OutUVID = 0;
        for (; A < Argc; ++A)
        {
            if (std::strcmp(Argv[A], "--uv") == 0 && A + 1 < Argc && ParseInt(Argv[A + 1], InUVID))
                ++A;
            else if (std::strcmp(Argv[A], "--out") == 0 && A + 1 < Argc && ParseInt(Argv[A + 1], OutUVID))
                ++A;
            else
                return Usage();
        }
        return Inspect(DataSet, !Project.empty(), InUVID, OutUVID);
    }
    return Usage();
}
