#include "RenderCommand.h"

#include "CameraViewport.h"
#include "CoreMinimal.h"
#include "Data_ConfigManager.h"
#include "Data_MZPProcessor.h"
#include "DataSetValues.h"
#include "EngineLoop.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Editor/EditorEngine.h"
#include "Engine/World.h"
#include "ImageFiles.h"
#include "Interfaces/IPluginManager.h"
#include "Level.h"
#include "LevelSpawn.h"
#include "Misc/MessageDialog.h"
#include "Misc/Paths.h"
#include "RHI.h"
#include "RenderOptions.h"
#include "RenderingThread.h"
#include "ShaderCore.h"
#include "SysMgr_SystemManager.h"
#include "TextureResource.h"
#include "UObject/GarbageCollection.h"
#include "VRCamActor.h"
#include "VRCameraComponent.h"
#include "View_GBufferCapture.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace talmero::cli
{
namespace
{
const char* const ModeNames[] = {"flatten", "perspective", "", "advanced"};

// Set by Ctrl-C or a termination request. A run stops at the next frame and cleans up after itself (its
// temporary project, the lock on --out) instead of dying with its files left behind; a second request ends
// it at once, as the handler is reset when it runs.
volatile std::sig_atomic_t GInterrupted = 0;

extern "C" void OnInterrupt(int /*Signal*/)
{
    GInterrupted = 1;
}

// Catches SIGINT and SIGTERM for the life of a run, the previous handlers restored after it.
class FInterruptGuard
{
public:
    FInterruptGuard()
    {
        GInterrupted = 0;
        struct sigaction Action = {};
        Action.sa_handler = OnInterrupt;
        Action.sa_flags = SA_RESETHAND;
        sigemptyset(&Action.sa_mask);
        ::sigaction(SIGINT, &Action, &OldInt);
        ::sigaction(SIGTERM, &Action, &OldTerm);
    }
    ~FInterruptGuard()
    {
        ::sigaction(SIGINT, &OldInt, nullptr);
        ::sigaction(SIGTERM, &OldTerm, nullptr);
    }
    FInterruptGuard(const FInterruptGuard&) = delete;
    FInterruptGuard& operator=(const FInterruptGuard&) = delete;

private:
    struct sigaction OldInt = {};
    struct sigaction OldTerm = {};
};

void StopIfInterrupted()
{
    if (GInterrupted)
        throw FRenderError("interrupted; nothing was written", 130);
}

const char* GCommandName = "talmero render";

void Progress(const char* Format, ...)
{
    std::fprintf(stderr, "%s: ", GCommandName);
    va_list Args;
    va_start(Args, Format);
    std::vfprintf(stderr, Format, Args);
    va_end(Args);
    std::fputc('\n', stderr);
}

std::string Utf8(const FString& S)
{
    return S.ToUtf8();
}

// The messages the engine would have shown in dialogs since they were last cleared, each after ": ".
std::string RecordedMessages()
{
    std::string Why;
    for (const FString& M : FMessageDialog::GetRecordedMessages())
        Why += ": " + Utf8(M);
    return Why;
}

bool EqualsIgnoreCase(const std::string& A, const std::string& B)
{
    return A.size() == B.size() &&
           std::equal(A.begin(), A.end(), B.begin(),
                      [](unsigned char X, unsigned char Y) { return std::tolower(X) == std::tolower(Y); });
}

// The preview index of a channel name as the details panel offers them: "Off", or an implemented channel
// other than Cryptomatte (which is never offered).
int32 ResolvePreviewChannel(const std::string& Name)
{
    if (Name.empty() || EqualsIgnoreCase(Name, "Off"))
        return 0;
    std::string Known;
    for (const FChannelDescriptor& D : FChannelRegistry::Get().Channels)
    {
        if (!D.bImplemented || D.Channel == ECaveGBufferChannel::Cryptomatte)
            continue;
        const std::string ChannelName = Utf8(D.Name.ToString());
        if (EqualsIgnoreCase(ChannelName, Name))
            return static_cast<int32>(D.Channel) + 1;
        Known += ChannelName + ", ";
    }
    throw FRenderError("--preview-channel: unknown channel \"" + Name + "\" (one of " + Known + "Off)", 2);
}

// A camera whose work switch is off renders nothing on its ticks: its pictures would be whatever was there.
void RefuseSwitchedOffCamera(const FString& ID)
{
    if (!FTalmeroSystemManager::Get().IsActivated(ID))
        throw FRenderError(
            "camera " + Utf8(ID) +
            " is switched off (its Activation is off), so it renders nothing: switch it on with "
            "\"talmero panel ... --set Activation=on\"");
}

// Channel previews draw inside the renderer's own views; scene-capture components would show the colour
// picture instead, however the channel was chosen.
void RefusePreviewOfSceneCaptures(const FString& ID)
{
    const FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const int32 Preview = Manager.GetPreviewChannelIndex(ID);
    if (Preview <= 0 || Manager.GetCaptureType(ID) != 1)
        return;
    const FChannelDescriptor* Channel =
        FChannelRegistry::Get().GetChannelDescriptor(static_cast<ECaveGBufferChannel>(Preview - 1));
    throw FRenderError("a " + (Channel ? Utf8(Channel->Name.ToString()) + " " : std::string()) +
                           "channel preview needs --capture-type 0: scene-capture components do not draw "
                           "channel previews",
                       2);
}

// Jittered samples are taken only where the plugin renders at full quality; the editor's and play worlds
// take one, so a larger count would not show in the pictures.
void WarnIneffectiveAccumulation(const FString& ID, UWorld* World)
{
    const FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const int32 Samples = Manager.GetAccumulationSampleCount(ID);
    const bool bOneSample =
        GIsEditor && World && (World->WorldType == EWorldType::Editor || World->WorldType == EWorldType::PIE);
    if (Samples > 1 && bOneSample)
        Progress("warning: accumulation %d has no effect in the %s world: editor and play worlds take one "
                 "sample per frame",
                 Samples, World && World->WorldType == EWorldType::PIE ? "play" : "editor");
}

} // namespace

void SetCommandName(const char* Name)
{
    GCommandName = Name;
}

std::string PackageRefusalReason(int32 LogMark)
{
    // A dialog's text is often logged as well: each is said once.
    std::string Why;
    const TArray<FString>& Dialogs = FMessageDialog::GetRecordedMessages();
    for (const FLogLine& Line : FLogSink::Get().GetLinesSince(LogMark))
        if (Line.Verbosity <= ELogVerbosity::Error &&
            !Dialogs.ContainsByPredicate(
                [&](const FString& D) { return D.StartsWith(Line.Message) || Line.Message.StartsWith(D); }))
            Why += ": " + Utf8(Line.Message);
    Why += RecordedMessages();
    if (!Why.empty())
        return Why;
    return ": it holds no complete data set (3D_data.bin, uv_data.bin and an info_data.ini with UserName, "
           "InPixDataSet, InRngDataSet, InFovDataSet, ScrGrpSet and OutGrpSet), or its files could not be "
           "written into the project's data sets";
}

std::string DataSetFolderHint(const std::string& Name)
{
    std::error_code Ec;
    if (Name.empty() || !fs::is_regular_file(fs::path(Name) / "info_data.ini", Ec))
        return "";
    return " (the folder " + Name + " is a data set: give it as ./" + Name + ")";
}

namespace
{
const char* const TemporaryProjectPrefix = "talmero-render-";
const char* const OwnerLockName = ".owner.lock";

// Removes the temporary projects of runs that died without removing them (killed, or the machine went
// down). A project is named after its run's process and holds a file locked while the run lasts: a lock
// that can be taken, or no lock file and no such process, means the run is gone. Projects of runs still
// going are left alone.
void RemoveAbandonedProjects(const fs::path& TempDir)
{
    std::error_code Ec;
    const std::string Prefix = TemporaryProjectPrefix;
    for (const fs::directory_entry& Entry : fs::directory_iterator(TempDir, Ec))
    {
        const std::string Name = Entry.path().filename().string();
        if (Name.rfind(Prefix, 0) != 0 || !Entry.is_directory(Ec) || Entry.is_symlink(Ec))
            continue;
        // The owner's process ID, then '-' and mkdtemp's letters; other names are not ours to judge.
        const std::size_t Dash = Name.find('-', Prefix.size());
        const std::string Pid =
            Name.substr(Prefix.size(), Dash == std::string::npos ? 0 : Dash - Prefix.size());
        if (Pid.empty() ||
            !std::all_of(Pid.begin(), Pid.end(), [](unsigned char C) { return std::isdigit(C); }))
            continue;
        const int Fd = ::open((Entry.path() / OwnerLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        bool bAbandoned = false;
        if (Fd >= 0)
            bAbandoned = ::flock(Fd, LOCK_EX | LOCK_NB) == 0;
        else if (errno == ENOENT)
            // Killed before it made its lock, or still making it: its process tells.
            bAbandoned = ::kill(static_cast<pid_t>(std::stol(Pid)), 0) != 0 && errno == ESRCH;
        if (bAbandoned)
            fs::remove_all(Entry.path(), Ec);
        if (Fd >= 0)
            ::close(Fd);
    }
}
} // namespace

// The project the run works in; a temporary one is removed when the run ends.
class FRenderProject
{
public:
    FRenderProject() = default;
    FRenderProject(const FRenderProject&) = delete;
    FRenderProject& operator=(const FRenderProject&) = delete;
    ~FRenderProject()
    {
        std::error_code Ec;
        if (!Temporary.empty())
            fs::remove_all(Temporary, Ec); // the links only, never what they point to
        if (!MadeConfigDir.empty() && fs::is_empty(MadeConfigDir, Ec) && !Ec)
            fs::remove(MadeConfigDir, Ec);
        if (OwnerLock >= 0)
            ::close(OwnerLock);
    }

    // A new project in the temporary folder holding the plugin's descriptor, shaders and materials. With
    // SettingsProject, its Config folder is the temporary project's, so the camera's settings are read from
    // and saved in that project; without, they go when the temporary project does.
    void MakeTemporary(const fs::path& SettingsProject = {})
    {
        // The descriptor of the project the program runs in, else the one the program was built from.
        fs::path Descriptor = fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "TALMERO.uplugin";
        if (const TSharedPtr<IPlugin> Current = IPluginManager::Get().FindPlugin(TEXT("TALMERO")))
            Descriptor = fs::path(Utf8(Current->GetDescriptorFileName()));
        const fs::path TempDir = fs::temp_directory_path();
        RemoveAbandonedProjects(TempDir);
        std::string Templ =
            (TempDir / (TemporaryProjectPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (!::mkdtemp(Templ.data()))
            throw FRenderError("cannot create a temporary project");
        Temporary = Templ;
        // Held until the run ends, however it ends: a later run then knows this project is abandoned.
        OwnerLock = ::open((Temporary / OwnerLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (OwnerLock < 0 || ::flock(OwnerLock, LOCK_EX | LOCK_NB) != 0)
            throw FRenderError("cannot lock the temporary project " + Temporary.string() + ": " +
                               std::strerror(errno));
        const fs::path PluginDir = Temporary / "Plugins" / "TALMERO";
        fs::create_directories(PluginDir / "Content" / "Datas");
        fs::copy_file(Descriptor, PluginDir / "TALMERO.uplugin");
        // The plugin's shaders and materials, as an installed copy of the plugin carries them.
        const fs::path Source = Descriptor.parent_path();
        std::error_code Ec;
        fs::create_directory_symlink(Source / "Shaders", PluginDir / "Shaders", Ec);
        fs::create_directory_symlink(Source / "Content" / "Materials", PluginDir / "Content" / "Materials",
                                     Ec);
        if (SettingsProject.empty())
            Progress("no project given: the camera's settings go with the temporary project when the run "
                     "ends (--project DIR keeps them)");
        else
        {
            const fs::path Config = SettingsProject / "Config";
            Ec.clear();
            if (fs::create_directories(Config, Ec))
                MadeConfigDir = Config;
            fs::create_directory_symlink(Config, Temporary / "Config", Ec);
            if (Ec)
                throw FRenderError("cannot reach the settings of the project " + SettingsProject.string() +
                                   ": " + Ec.message());
        }
        FPaths::SetProjectDir(FString(Temporary.string()));
    }

    const fs::path& TemporaryDir() const { return Temporary; }

private:
    fs::path Temporary;
    fs::path MadeConfigDir;
    int OwnerLock = -1;
};

namespace
{

TSharedPtr<IPlugin> RequirePlugin()
{
    const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("TALMERO"));
    if (!Plugin.IsValid())
        throw FRenderError("plugin TALMERO not found under " + Utf8(FPaths::ProjectPluginsDir()) +
                           " (give the project with --project DIR)");
    return Plugin;
}

bool IsFolderArgument(const std::string& DataSet)
{
    return DataSet.find('/') != std::string::npos || DataSet.rfind('.', 0) == 0;
}

// Puts the data set into a project and returns its name there.
std::string PrepareDataSet(const FRenderOptions& O, const std::string& GlobalProject, FRenderProject& Project)
{
    const std::string ProjectDir = !O.Project.empty() ? O.Project : GlobalProject;
    if (!ProjectDir.empty())
    {
        if (!fs::is_directory(ProjectDir))
            throw FRenderError("--project: " + ProjectDir + " is not a folder");
        FPaths::SetProjectDir(FPaths::ConvertRelativePathToFull(FString(ProjectDir)));
    }

    if (!O.Package.empty())
    {
        if (!fs::is_regular_file(O.Package))
            throw FRenderError("--package: " + O.Package + " is not a file");
        if (ProjectDir.empty())
            Project.MakeTemporary();
        RequirePlugin();
        Progress("installing %s", O.Package.c_str());
        FString UserName;
        FMessageDialog::ClearRecordedMessages();
        const int32 LogMark = FLogSink::Get().Num();
        if (!FMZPProcessor::ProcessMZPFile(FPaths::ConvertRelativePathToFull(FString(O.Package)), UserName))
            throw FRenderError("could not install the package " + O.Package + PackageRefusalReason(LogMark));
        return Utf8(UserName);
    }

    if (IsFolderArgument(O.DataSet))
    {
        // A folder outside the project's data sets is reached through a link in a temporary project; the
        // camera's settings stay those of the project in use, when there is one.
        std::error_code Ec;
        const fs::path Source = fs::canonical(O.DataSet, Ec);
        if (Ec || !fs::is_directory(Source) || !Source.has_filename())
            throw FRenderError("data set folder " + O.DataSet + " not found");
        fs::path SettingsProject;
        if (!ProjectDir.empty())
            RequirePlugin();
        if (IPluginManager::Get().FindPlugin(TEXT("TALMERO")).IsValid())
            SettingsProject = fs::absolute(Utf8(FPaths::ProjectDir()));
        Project.MakeTemporary(SettingsProject);
        const fs::path Link =
            Project.TemporaryDir() / "Plugins" / "TALMERO" / "Content" / "Datas" / Source.filename();
        fs::create_directory_symlink(Source, Link);
        return Source.filename().string();
    }
    return O.DataSet;
}

// Maps the plugin's shader folder as the module does at start-up: the project's copy of the plugin when it
// carries its shaders, else the sources the program was built from.
void MapPluginShaders(const IPlugin& Plugin)
{
    FString ShaderDir = FPaths::Combine(Plugin.GetBaseDir(), TEXT("Shaders"));
    if (!FPaths::DirectoryExists(ShaderDir))
        ShaderDir = FString(TALMERO_SOURCE_PLUGIN_DIR) + TEXT("/Shaders");
    AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"), ShaderDir);
}

FImage ReadTarget(UTextureRenderTarget2D* Target, const char* What)
{
    FTextureRenderTargetResource* Resource = Target ? Target->GameThread_GetRenderTargetResource() : nullptr;
    TArray<FLinearColor> Pixels;
    if (!Resource || !Resource->ReadLinearColorPixels(Pixels) ||
        Pixels.Num() != Target->SizeX * Target->SizeY)
        throw FRenderError(std::string("cannot read back the ") + What);
    FImage Image;
    Image.Width = Target->SizeX;
    Image.Height = Target->SizeY;
    Image.Rgba.reserve(size_t(Pixels.Num()) * 4);
    for (const FLinearColor& C : Pixels)
        Image.Rgba.insert(Image.Rgba.end(), {C.R, C.G, C.B, C.A});
    return Image;
}

double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Points the panel's Output Mode and Output Screen at the menu entry of Output, the first that carries it (as
// the panel does after an import), unless they point at an entry of that output already.
void ShowOutputInPanel(const FString& ID, int32 Output)
{
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const FTalmeroInstanceData* Record = Manager.GetInstanceData(ID);
    if (!Record)
        return;
    const TArray<FMenuGroup>& Groups = Record->ConfigData.OutMenus;
    const auto EntryAt = [&](int32 Group, int32 Screen) -> const FOutputMenu*
    {
        if (Group < 0 || Group >= Groups.Num() || Screen < 0 || Screen >= Groups[Group].MenuList.Num())
            return nullptr;
        return &Groups[Group].MenuList[Screen];
    };
    if (const FOutputMenu* Shown = EntryAt(Record->CAVEOutputMode, Record->CAVEOutputScreen))
        if (Shown->OutMnuID == Output)
            return;
    for (int32 Group = 0; Group < Groups.Num(); ++Group)
        for (int32 Screen = 0; Screen < Groups[Group].MenuList.Num(); ++Screen)
            if (Groups[Group].MenuList[Screen].OutMnuID == Output)
            {
                Manager.SetCAVEOutputMode(ID, Group);
                Manager.SetCAVEOutputScreen(ID, Screen);
                return;
            }
}

// The options applied as the details panel applies a change: through the manager's setters, a new data set
// loaded first, and a rebuild when something that is built changed; every change is saved one tick later.
// What is not given stays as the camera holds it (restored from its saved settings, or a new camera's
// defaults); the output of another data set does not carry over.
void ApplyOptions(const FString& ID, const FRenderOptions& O, const std::string& DataSet, int32 PreviewIndex)
{
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const FTalmeroInstanceData* Before = Manager.GetInstanceData(ID);
    if (!Before)
        throw FRenderError("the camera did not register its instance");
    const bool bSameDataSet = Before->UserName.Equals(FString(DataSet), ESearchCase::IgnoreCase);
    const bool bNewDataSet = !Before->bConfigDataLoaded || !bSameDataSet;
    const int32 SavedMode = Before->CAVERenderMode;
    const int RenderMode =
        O.RenderMode.value_or(SavedMode == 0 || SavedMode == 1 || SavedMode == 3 ? SavedMode : 0);
    int Output = O.Output.value_or(bSameDataSet && Before->OutUVID >= 1 ? Before->OutUVID : 1);
    bool bRebuild = bNewDataSet || Before->OutUVID != Output || Before->CAVERenderMode != RenderMode ||
                    Before->VRProjectionMode != 2 || Before->IfResLim;
    if (RenderMode == 1)
    {
        // The outlines and the view's turn are drawn into the perspective mapping when it is built.
        bRebuild = bRebuild || (O.Edges && *O.Edges != Before->bShowEdges);
        bRebuild = bRebuild || (O.Yaw && static_cast<float>(*O.Yaw) != Before->HorizontalAngle);
        bRebuild = bRebuild || (O.Pitch && static_cast<float>(*O.Pitch) != Before->VerticalAngle);
    }
    if (O.bWarnIneffective && !O.RenderMode)
        for (const std::string& Warning : IneffectiveOptionWarnings(O, RenderMode))
            Progress("warning: %s", Warning.c_str());

    // A picture is rendered at the output's full size and on every frame: the editor's limit is off.
    Manager.SetIfResLim(ID, false);
    Manager.SetVRProjectionMode(ID, 2);
    Manager.SetCAVERenderMode(ID, RenderMode);
    if (bNewDataSet)
    {
        Manager.SetUserName(ID, FString(DataSet));
        Manager.SetOutUVID(ID, Output);
        FMessageDialog::ClearRecordedMessages();
        Progress("loading data set %s", DataSet.c_str());
        if (!Manager.LoadConfigData(ID))
            throw FRenderError("data set \"" + DataSet + "\" could not be loaded" + RecordedMessages() +
                               WarnAboutInstanceDataSet(GCommandName, ID));
    }
    const int32 OutputCount = Manager.GetInstanceData(ID)->ConfigData.OutputConfigs.Num();
    // Not the command line's mistake: no output number would do.
    if (OutputCount == 0)
        throw FRenderError("data set \"" + DataSet +
                           "\" describes no output (its info_data.ini has no usable ScrGrpSet entry)");
    if (O.Output && Output > OutputCount)
        throw FRenderError("--output " + std::to_string(Output) + ": data set \"" + DataSet + "\" has " +
                               std::to_string(OutputCount) + (OutputCount == 1 ? " output" : " outputs"),
                           2);
    // A saved output the data set no longer has: its first, as for a new camera.
    if (Output > OutputCount)
    {
        Output = 1;
        bRebuild = true;
    }
    // The loader settles an output number it does not know; this one is known.
    Manager.SetOutUVID(ID, Output);
    ShowOutputInPanel(ID, Output);
    if (O.Yaw)
        Manager.SetHorizontalAngle(ID, static_cast<float>(*O.Yaw));
    if (O.Pitch)
        Manager.SetVerticalAngle(ID, static_cast<float>(*O.Pitch));
    if (O.Fov)
        Manager.SetCameraFOV(ID, static_cast<float>(*O.Fov));
    if (O.Exposure)
        Manager.SetExposureValue(ID, static_cast<float>(*O.Exposure));
    if (O.Tonemap)
        Manager.SetEnableTonemapping(ID, *O.Tonemap);
    if (O.Edges)
        Manager.SetShowEdges(ID, *O.Edges);
    if (O.Fxaa)
        Manager.SetPostProcessOverrideEnabled(ID, 0x01000000u, *O.Fxaa);
    Manager.SetPreviewChannelIndex(ID, PreviewIndex);
    if (O.CaptureType)
        Manager.SetCaptureType(ID, *O.CaptureType);
    if (O.Accumulation)
        Manager.SetAccumulationSampleCount(ID, *O.Accumulation);
    // Perspective captures take their size from the field of view.
    bRebuild = bRebuild || (RenderMode == 1 && O.Fov.has_value());

    const TArray<int32> Screens = Manager.GetRequiredScreenIDs(ID);
    if (bRebuild)
    {
        Progress("building output %d (%s mode): render targets and the UV mapping of %d screen%s", Output,
                 ModeNames[RenderMode], Screens.Num(), Screens.Num() == 1 ? "" : "s");
        const auto BuildStart = std::chrono::steady_clock::now();
        Manager.UpdateMode(ID);
        ApplyFinishedMappings();
        Progress("built in %.1f s", SecondsSince(BuildStart));
    }
    else
    {
        Progress("output %d (%s mode) restored from the camera's saved settings", Output,
                 ModeNames[RenderMode]);
        Manager.SaveConfigDeferred(ID);
        // The mappings the camera's own build started when it registered.
        ApplyFinishedMappings();
    }
}
// A name this command writes: output.png, output.exr, viewport.png, capture-<screen>.png, or the temporary
// of one (".<name>.tmp<pid>").
bool IsPictureName(const std::string& Name)
{
    std::string Final = Name;
    if (Name.size() > 1 && Name[0] == '.')
    {
        const std::size_t Tmp = Name.rfind(".tmp");
        if (Tmp == std::string::npos || Tmp + 4 == Name.size() ||
            !std::all_of(Name.begin() + Tmp + 4, Name.end(), [](unsigned char C) { return std::isdigit(C); }))
            return false;
        Final = Name.substr(1, Tmp - 1);
    }
    if (Final == "output.png" || Final == "output.exr" || Final == "viewport.png")
        return true;
    const std::string Prefix = "capture-", Suffix = ".png";
    if (Final.size() <= Prefix.size() + Suffix.size() || Final.rfind(Prefix, 0) != 0 ||
        Final.compare(Final.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
        return false;
    return std::all_of(Final.begin() + Prefix.size(), Final.end() - Suffix.size(),
                       [](unsigned char C) { return std::isdigit(C); });
}

// Removes the pictures of an earlier run that this one did not write (a screen another output had), so the
// folder holds one run's pictures; other files are left alone.
void RemoveEarlierPictures(const fs::path& OutDir, const std::vector<fs::path>& Written)
{
    std::error_code Ec;
    std::vector<fs::path> Stale;
    for (const fs::directory_entry& Entry : fs::directory_iterator(OutDir, Ec))
    {
        const std::string Name = Entry.path().filename().string();
        if (!Entry.is_regular_file(Ec) || !IsPictureName(Name))
            continue;
        if (std::none_of(Written.begin(), Written.end(),
                         [&](const fs::path& W) { return W.filename() == Entry.path().filename(); }))
            Stale.push_back(Entry.path());
    }
    for (const fs::path& File : Stale)
        fs::remove(File, Ec);
}
} // namespace

FRenderSession::FRenderSession() = default;

namespace
{
// The camera's record as this process last read or wrote the settings file. Reading it through the
// settings manager would write the file again only to renew the record's access time.
const FVRCameraConfig* StoredRecord(const FString& ID)
{
    const UTalmeroSettings* Settings = GetMutableDefault<UTalmeroSettings>();
    return Settings ? Settings->CameraConfigs.Find(ID) : nullptr;
}
} // namespace

FRunOnlySettings FRenderSession::ReadRunOnly() const
{
    FRunOnlySettings Settings;
    if (const FTalmeroInstanceData* Record = FTalmeroSystemManager::Get().GetInstanceData(InstanceID))
    {
        Settings.IfResLim = Record->IfResLim;
        Settings.VRProjectionMode = Record->VRProjectionMode;
        Settings.CAVERenderMode = Record->CAVERenderMode;
    }
    return Settings;
}

void FRenderSession::ClaimChangedSince(const FRunOnlySettings& Before)
{
    const FRunOnlySettings Now = ReadRunOnly();
    bOwnsResLim = bOwnsResLim && Now.IfResLim == Before.IfResLim;
    bOwnsProjectionMode = bOwnsProjectionMode && Now.VRProjectionMode == Before.VRProjectionMode;
    bOwnsRenderMode = bOwnsRenderMode && Now.CAVERenderMode == Before.CAVERenderMode;
}

void FRenderSession::KeepSavedChanges()
{
    bKept = true;
    const FVRCameraConfig* Stored = bSavedKnown ? StoredRecord(InstanceID) : nullptr;
    if (!Stored)
        return;
    FVRCameraConfig Saved = *Stored;
    bool bChanged = false;
    const auto Restore = [&bChanged](bool bOwned, auto& Field, auto Value)
    {
        if (bOwned && Field != Value)
        {
            Field = Value;
            bChanged = true;
        }
    };
    Restore(bOwnsResLim, Saved.IfResLim, Original.IfResLim);
    Restore(bOwnsProjectionMode, Saved.VRProjectionMode, Original.VRProjectionMode);
    Restore(bOwnsRenderMode, Saved.CAVERenderMode, Original.CAVERenderMode);
    if (bChanged)
        FVRConfigManager::SaveConfig(InstanceID, Saved);
}

void FRenderSession::PutBackSavedSettings()
{
    if (!bSavedKnown || bKept)
        return;
    if (SavedBefore)
        FVRConfigManager::SaveConfig(InstanceID, *SavedBefore);
    else if (FVRConfigManager::HasConfig(InstanceID))
        FVRConfigManager::RemoveConfig(InstanceID);
}

FRenderSession::~FRenderSession()
{
    FlushRenderingCommands();
    if (Viewport)
    {
        FCameraViewports::Unregister(Viewport.ToSharedRef());
        Viewport.Reset();
    }
    if (Editor && PlayWorld)
        Editor->EndPlayMap();
    PlayWorld = nullptr;
    // The camera unregisters with its world; its record stays until the instance is released.
    if (EditorWorld)
        EditorWorld->DestroyWorld();
    EditorWorld = nullptr;
    // With the worlds gone no deferred save is left to run after this.
    PutBackSavedSettings();
    FlushRenderingCommands();
    if (!InstanceID.IsEmpty())
        FTalmeroSystemManager::Get().CleanupCaveComponents(InstanceID);
    if (bEngineStarted)
        GEngineLoop.Exit();
    if (Editor)
    {
        GEditor = PreviousEditor;
        GEngine = PreviousEngine;
        GIsEditor = bPreviousIsEditor;
        Editor = nullptr;
    }
    CollectGarbage(RF_NoFlags, true);
    FlushRenderingCommands();
    if (bRenderThread && IsRenderingThreadRunning())
        StopRenderingThread();
    if (bShadersMapped)
        RemoveShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"));
}

UWorld* FRenderSession::GetRenderWorld() const
{
    return PlayWorld ? PlayWorld : EditorWorld;
}

AVRCamActor* FRenderSession::GetCamera() const
{
    UVRCameraComponent* Component = GetComponent();
    return Component ? Cast<AVRCamActor>(Component->GetOwner()) : nullptr;
}

UVRCameraComponent* FRenderSession::GetComponent() const
{
    const FTalmeroInstanceData* Record = FTalmeroSystemManager::Get().GetInstanceData(InstanceID);
    UVRCameraComponent* Component = Record ? Record->OwnerComponent.Get() : nullptr;
    return Component && Component->GetWorld() == GetRenderWorld() ? Component : nullptr;
}

std::unique_ptr<FRenderSession> SetUpRenderSession(const FRenderOptions& O, const std::string& GlobalProject)
{
    // Everything that can be checked without the engine comes first, so a mistake costs nothing.
    auto Session = std::make_unique<FRenderSession>();
    Session->PreviewIndex = ResolvePreviewChannel(O.PreviewChannel);
    FLevelDescription Level;
    std::string Error;
    if (!O.Level.empty() && !ReadLevelFile(O.Level, Level, Error))
        throw FRenderError(Error);
    if (Level.bHasCameraInstanceID && !IsStorableInstanceID(Level.CameraInstanceID, Error))
        throw FRenderError(O.Level + ": camera.instance_id: " + Error, 2);
    const fs::path OutDir = fs::absolute(O.OutDir);
    if (fs::exists(OutDir) && !fs::is_directory(OutDir))
        throw FRenderError("--out: " + O.OutDir + " exists and is not a folder");

    Session->Project = std::make_unique<FRenderProject>();
    Session->DataSet = PrepareDataSet(O, GlobalProject, *Session->Project);
    const std::string& DataSet = Session->DataSet;
    const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("TALMERO"));
    if (!Plugin.IsValid())
        throw FRenderError("plugin TALMERO not found under " + Utf8(FPaths::ProjectPluginsDir()) +
                           " (give the project with --project DIR)" + DataSetFolderHint(DataSet));
    const FString DatasDir = FPaths::Combine(Plugin->GetContentDir(), TEXT("Datas"));
    if (DataSet.empty() || !FPaths::DirectoryExists(FPaths::Combine(DatasDir, FString(DataSet))))
        throw FRenderError("data set \"" + DataSet + "\" not found in " + Utf8(DatasDir) +
                           DataSetFolderHint(DataSet));

    if (!RHIInit())
        throw FRenderError("no Vulkan device to render with");
    StartRenderingThread();
    Session->bRenderThread = true;

    // The engine, started as the editor: the level designer's camera lives in the editor's world.
    Session->PreviousEditor = GEditor;
    Session->PreviousEngine = GEngine;
    Session->bPreviousIsEditor = GIsEditor;
    Session->Editor = NewObject<UEditorEngine>();
    GEditor = Session->Editor;
    GEngine = Session->Editor;
    GIsEditor = true;
    // Before the modules start: a project whose copy of the plugin carries no shaders gets the program's,
    // and the plugin's module keeps that mapping.
    MapPluginShaders(*Plugin);
    Session->bShadersMapped = true;
    GEngineLoop.Init();
    Session->bEngineStarted = true;

    Session->EditorWorld = UWorld::CreateWorld(EWorldType::Editor, true);
    if (!Session->EditorWorld)
        throw FRenderError("cannot create a world");
    const FSpawnProgress SpawnProgress{[](size_t Done, size_t Total)
                                       { Progress("spawning the level's actors: %zu of %zu", Done, Total); }};
    if (!SpawnLevel(*Session->EditorWorld, Level, Error, SpawnProgress))
        throw FRenderError((O.Level.empty() ? std::string("level") : O.Level) + ": " + Error);

    // Spawned as a level load makes it: constructed, its saved instance ID set, then registered.
    const FTransform CameraPose(
        FRotator(Level.Camera.Rotation[0], Level.Camera.Rotation[1], Level.Camera.Rotation[2]),
        FVector(Level.Camera.Location[0], Level.Camera.Location[1], Level.Camera.Location[2]));
    AVRCamActor* Camera =
        Session->EditorWorld->SpawnActorDeferred<AVRCamActor>(AVRCamActor::StaticClass(), CameraPose);
    UVRCameraComponent* Component = Camera ? Camera->GetVRCameraComponent() : nullptr;
    if (!Component)
        throw FRenderError("cannot place the camera");
    const FString SavedID(Level.CameraInstanceID);
    const bool bKeptID = !SavedID.IsEmpty() && !SavedID.Equals(TEXT("0"), ESearchCase::IgnoreCase);
    if (bKeptID)
        Component->InstanceID = SavedID;
    else
        // The level file is never written back, so the new ID is kept nowhere.
        Component->bPersistSettings = false;
    const FString ID = Component->InstanceID;
    Session->InstanceID = ID;
    const FVRCameraConfig* Stored = StoredRecord(ID);
    const bool bSaved = Stored != nullptr;
    if (Stored)
        Session->SavedBefore = *Stored;
    Session->bSavedKnown = true;
    Progress("camera %s: %s", Utf8(ID).c_str(),
             bSaved    ? "its saved settings are restored"
             : bKeptID ? "a new camera, with default settings"
                       : "a new camera, with default settings; the level gives it no instance_id, so its "
                         "settings are not saved");
    FMessageDialog::ClearRecordedMessages();
    Camera->FinishSpawning(CameraPose);
    if (O.bRefuseSwitchedOff)
        RefuseSwitchedOffCamera(ID);

    Session->Original = Session->ReadRunOnly();
    ApplyOptions(ID, O, DataSet, Session->PreviewIndex);
    const FRunOnlySettings Run = Session->ReadRunOnly();
    Session->bOwnsResLim = Run.IfResLim != Session->Original.IfResLim;
    Session->bOwnsProjectionMode = Run.VRProjectionMode != Session->Original.VRProjectionMode;
    Session->bOwnsRenderMode = !O.RenderMode && Run.CAVERenderMode != Session->Original.CAVERenderMode;
    WarnAboutInstanceDataSet(GCommandName, ID);

    if (O.bPlay)
    {
        // As a user presses play in a running editor: the editor world has had its frame, so the changes
        // just made are saved (one tick later) and the play world is made from the camera as they left it.
        GEngineLoop.Tick(1.0f / 60.0f);
        ApplyFinishedMappings();
        Progress("starting play in a world made from the level");
        Session->PlayWorld = Session->Editor->PlayInEditor(Session->EditorWorld);
        if (!Session->PlayWorld || !Session->GetComponent())
            throw FRenderError("cannot start play");
        ApplyFinishedMappings();
    }
    return Session;
}

void ApplyFinishedMappings()
{
    FlushRenderingCommands();
    FTalmeroSystemManager::Get().ApplyPendingUVResults();
}

int CheckActiveScreens(FRenderSession& Session)
{
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    Manager.ApplyPendingUVResults();
    const FTalmeroInstanceData* Record = Manager.GetInstanceData(Session.GetInstanceID());
    const UTextureRenderTarget2D* Target = Record ? Record->ProcessedRenderTarget : nullptr;
    if (!Target)
        throw FRenderError("the instance has no output texture after its build");
    const int Output = Record->OutUVID;
    int Active = 0, WithGeometry = 0;
    for (int32 Index = 0; Index < Record->CaveCaptures.Num(); ++Index)
    {
        const FTalmeroCapture& Capture = Record->CaveCaptures[Index];
        if (!Capture.RenderTarget || !Capture.bIsActive)
            continue;
        ++Active;
        if (!Capture.bGPUPrecomputed)
            throw FRenderError("the UV mapping of a screen could not be computed");
        const TArray<FCaptureComponentConfig>& Screens = Record->ConfigData.InputConfigs;
        if (Index < Screens.Num() && !Screens[Index].UniqueVertices.IsEmpty() &&
            !Screens[Index].Triangles.IsEmpty())
            ++WithGeometry;
        else
            // The rest of the picture is still worth having, but the user must know this part is missing.
            Progress(
                "warning: screen %d has no geometry (the data set's mesh files are damaged): its part of "
                "the output shows the clear colour",
                Index < Screens.Num() ? Screens[Index].GetID : Index + 1);
    }
    if (Active == 0)
        throw FRenderError("output " + std::to_string(Output) + " has no screen to render");
    // Without geometry the composition covers nothing: the picture would be the clear colour alone.
    if (WithGeometry == 0)
        throw FRenderError(
            "output " + std::to_string(Output) +
            ": no active screen has geometry (the data set's mesh files are empty or damaged)");
    Progress("output %dx%d, %d active screen%s", Target->SizeX, Target->SizeY, Active,
             Active == 1 ? "" : "s");
    return Active;
}

void RenderAndWritePictures(FRenderSession& Session, const FRenderOptions& O)
{
    const fs::path OutDir = fs::absolute(O.OutDir);
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const FString& ID = Session.GetInstanceID();
    RefuseSwitchedOffCamera(ID);
    RefusePreviewOfSceneCaptures(ID);
    WarnIneffectiveAccumulation(ID, Session.GetRenderWorld());
    const int Active = CheckActiveScreens(Session);
    AVRCamActor* Camera = Session.GetCamera();
    UTextureRenderTarget2D* Output = Manager.GetInstanceData(ID)->ProcessedRenderTarget;
    if (!Camera)
        throw FRenderError("the camera is gone");

    // The game viewport piloting the camera, at the output's size; it draws at the end of every frame.
    if (Session.Viewport && Session.Viewport->GetCamera() != Camera)
    {
        FCameraViewports::Unregister(Session.Viewport.ToSharedRef());
        Session.Viewport.Reset();
    }
    if (!Session.Viewport)
    {
        Session.Viewport = MakeShared<FCameraViewport>(Camera, Output->SizeX, Output->SizeY);
        FCameraViewports::Register(Session.Viewport.ToSharedRef());
    }

    // The camera renders on its own ticks: first while it settles after registering, then the frames asked.
    const auto FramesStart = std::chrono::steady_clock::now();
    int32 Settling = 0;
    while (Session.GetComponent() && Session.GetComponent()->IsStabilizing() &&
           Settling < UVRCameraComponent::StabilizationFrames)
    {
        ++Settling;
        StopIfInterrupted();
        GEngineLoop.Tick(1.0f / 60.0f);
        FlushRenderingCommands();
    }
    if (Settling > 0)
        Progress("the camera settled in %d tick%s", Settling, Settling == 1 ? "" : "s");
    for (int32 Frame = 1; Frame <= O.Frames; ++Frame)
    {
        StopIfInterrupted();
        Progress("frame %d of %d", Frame, O.Frames);
        GEngineLoop.Tick(1.0f / 60.0f);
        FlushRenderingCommands();
    }
    StopIfInterrupted();
    const FTalmeroInstanceData* Record = Manager.GetInstanceData(ID);
    if (!Record || !Record->bComputeShaderChecked || !Session.GetComponent())
        throw FRenderError("no frame was rendered");
    if (!Record->bComputeShaderAvailable)
        throw FRenderError("the composition shader is not available");
    Output = Record->ProcessedRenderTarget;

    // The pictures of the last frame, all written under temporary names first and renamed together.
    const FImage Composed = ReadTarget(Output, "output");
    std::vector<std::pair<std::string, FImage>> Captures;
    for (int32 Index = 0; Index < Record->CaveCaptures.Num(); ++Index)
    {
        const FTalmeroCapture& Capture = Record->CaveCaptures[Index];
        if (Capture.RenderTarget && Capture.bIsActive)
        {
            const int32 ScreenID = Record->ConfigData.InputConfigs[Index].GetID;
            // An ObjectID preview composes the IDs the hit-proxy colours were remapped to; the capture shows
            // those too, not the raw colours its target holds.
            UTextureRenderTarget2D* Shown = Capture.RenderTarget;
            const FCaveGBufferConfig::FSlot& IdSlot =
                Capture.GBufferConfig.Slots[static_cast<int32>(ECaveGBufferChannel::ObjectID)];
            if (Session.PreviewIndex == static_cast<int32>(ECaveGBufferChannel::ObjectID) + 1 &&
                IdSlot.bWritten && IdSlot.RenderTarget)
                Shown = IdSlot.RenderTarget;
            Captures.emplace_back("capture-" + std::to_string(ScreenID) + ".png",
                                  ReadTarget(Shown, "capture"));
        }
    }
    const FImage ViewportPicture = ReadTarget(Session.Viewport->GetRenderTarget(), "viewport");

    bool bMadeOutDir = false;
    if (!fs::exists(OutDir))
    {
        std::error_code Ec;
        fs::create_directories(OutDir, Ec);
        if (Ec)
            throw FRenderError("--out: cannot create " + O.OutDir + ": " + Ec.message());
        bMadeOutDir = true;
    }
    std::string Error;
    FPictureSet Pictures;
    bool bWritten = Pictures.AddPng(Composed, OutDir / "output.png", Error) &&
                    Pictures.AddExr(Composed, OutDir / "output.exr", Error);
    for (const auto& [Name, Image] : Captures)
        bWritten = bWritten && Pictures.AddPng(Image, OutDir / Name, Error);
    bWritten = bWritten && Pictures.AddPng(ViewportPicture, OutDir / "viewport.png", Error) &&
               Pictures.Commit(Error);
    if (!bWritten)
    {
        Pictures.Discard();
        if (bMadeOutDir)
        {
            std::error_code Ec;
            fs::remove(OutDir, Ec);
        }
        throw FRenderError(Error);
    }

    RemoveEarlierPictures(OutDir, Pictures.Finals());

    // What was rendered, as the camera holds it: the panel may have changed the output or the layout.
    int OutputID = 1;
    int RenderMode = 0;
    std::string DataSetName = Session.GetDataSet();
    if (const FTalmeroInstanceData* Record =
            FTalmeroSystemManager::Get().GetInstanceData(Session.GetInstanceID()))
    {
        OutputID = Record->OutUVID;
        DataSetName = Utf8(Record->UserName);
        if (Record->CAVERenderMode >= 0 &&
            Record->CAVERenderMode < static_cast<int32>(std::size(ModeNames)) &&
            ModeNames[Record->CAVERenderMode][0] != '\0')
            RenderMode = Record->CAVERenderMode;
    }
    std::fprintf(
        stderr,
        "%s: %zu pictures of data set %s, output %d (%dx%d, %s mode, %d screen%s), %d frame%s in %.1f s, "
        "written to %s\n",
        GCommandName, Pictures.Finals().size(), DataSetName.c_str(), OutputID, Composed.Width,
        Composed.Height, ModeNames[RenderMode], Active, Active == 1 ? "" : "s", O.Frames,
        O.Frames == 1 ? "" : "s", SecondsSince(FramesStart), OutDir.string().c_str());
}

FOutFolderLock::FOutFolderLock(const fs::path& Dir, const std::string& Given)
{
    for (;;)
    {
        std::error_code Ec;
        if (fs::exists(Dir, Ec) && !fs::is_directory(Dir, Ec))
            throw FRenderError("--out: " + Given + " exists and is not a folder");
        if (!fs::exists(Dir, Ec))
        {
            bMade = fs::create_directories(Dir, Ec);
            if (Ec)
                throw FRenderError("--out: cannot create " + Given + ": " + Ec.message());
        }
        Fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0)
            throw FRenderError("--out: cannot open " + Given + ": " + std::strerror(errno));
        if (::flock(Fd, LOCK_EX | LOCK_NB) != 0)
        {
            Progress("waiting for another run writing to %s", Given.c_str());
            while (::flock(Fd, LOCK_EX) != 0 && errno == EINTR)
            {
                if (GInterrupted)
                {
                    Path = Dir;
                    Release();
                    StopIfInterrupted();
                }
            }
        }
        // The run we waited for may have removed the folder it made: start again on the path's folder.
        struct stat Held
        {
        }, Now{};
        if (::fstat(Fd, &Held) == 0 && ::stat(Dir.c_str(), &Now) == 0 && Held.st_dev == Now.st_dev &&
            Held.st_ino == Now.st_ino)
            break;
        ::close(Fd);
        Fd = -1;
        bMade = false;
    }
    Path = Dir;
    // Found now rather than after every frame was rendered.
    std::string Probe = (Dir / ".talmero-render-probe-XXXXXX").string();
    const int ProbeFd = ::mkstemp(Probe.data());
    if (ProbeFd < 0)
    {
        const std::string Why = std::strerror(errno);
        Release();
        throw FRenderError("--out: cannot write to " + Given + ": " + Why);
    }
    ::close(ProbeFd);
    ::unlink(Probe.c_str());
}

FOutFolderLock::~FOutFolderLock()
{
    Release();
}

void FOutFolderLock::Release()
{
    if (Fd < 0)
        return;
    if (bMade)
    {
        std::error_code Ec;
        if (fs::is_empty(Path, Ec) && !Ec)
            fs::remove(Path, Ec);
    }
    ::close(Fd);
    Fd = -1;
}

void CheckSettingsSaved()
{
    const int32 Failed = FVRConfigManager::GetWriteFailureCount();
    if (Failed > 0)
        throw FRenderError("the camera's settings could not be saved to " +
                           Utf8(GetMutableDefault<UTalmeroSettings>()->GetDefaultConfigFilename()) + " (" +
                           std::to_string(Failed) + (Failed == 1 ? " write" : " writes") +
                           " failed: a full disk or a read-only project?)");
}

namespace
{
int Render(const FRenderOptions& O, const std::string& GlobalProject)
{
    const FInterruptGuard Interrupts;
    const FOutFolderLock OutFolder(fs::absolute(O.OutDir), O.OutDir);
    const std::unique_ptr<FRenderSession> Session = SetUpRenderSession(O, GlobalProject);
    StopIfInterrupted();
    RenderAndWritePictures(*Session, O);
    Session->KeepSavedChanges();
    CheckSettingsSaved();
    return 0;
}
} // namespace

int RunRender(const std::vector<std::string>& Args, const std::string& GlobalProject)
{
    FRenderOptions Options;
    std::string Error;
    std::vector<std::string> Warnings;
    if (!ParseRenderOptions(Args, Options, Error, &Warnings))
    {
        std::fprintf(stderr, "talmero render: %s\n(talmero render --help shows the options)\n",
                     Error.c_str());
        return 2;
    }
    if (Options.bHelp)
    {
        std::fputs(RenderUsage(), stdout);
        return 0;
    }
    for (const std::string& Warning : Warnings)
        std::fprintf(stderr, "talmero render: warning: %s\n", Warning.c_str());
    try
    {
        return Render(Options, GlobalProject);
    }
    catch (const FRenderError& Failure)
    {
        std::fprintf(stderr, "talmero render: %s\n", Failure.what());
        return Failure.Status;
    }
    catch (const std::exception& Failure)
    {
        std::fprintf(stderr, "talmero render: %s\n", Failure.what());
        return 1;
    }
}

} // namespace talmero::cli
