#include "RenderCommand.h"

#include "Camera/CameraActor.h"
#include "CameraViewport.h"
#include "CoreMinimal.h"
#include "Data_MZPProcessor.h"
#include "EngineLoop.h"
#include "Engine/TextureRenderTarget2D.h"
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
#include "VRCameraComponent.h"
#include "View_GBufferCapture.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// The camera a level designer would place: a camera actor whose camera is the plugin's component. Its tick
// renders the instance's frame while the instance is switched on, which is the part of the component's own
// tick that a headless run needs (no re-registration, no capture-rate limit).
class ATalmeroRenderCamera : public ACameraActor
{
    DECLARE_HOST_CLASS(ATalmeroRenderCamera, ACameraActor, "Talmero", "", CLASS_Native)
public:
    explicit ATalmeroRenderCamera(const FObjectInitializer& ObjectInitializer)
        : ACameraActor(
              ObjectInitializer.SetDefaultSubobjectClass<UVRCameraComponent>(TEXT("CameraComponent")))
    {
        PrimaryActorTick.bCanEverTick = true;
    }

    UVRCameraComponent* GetVRCamera() const { return Cast<UVRCameraComponent>(GetCameraComponent()); }

    void Tick(float DeltaSeconds) override
    {
        Super::Tick(DeltaSeconds);
        UVRCameraComponent* Camera = GetVRCamera();
        FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
        if (Camera && Manager.IsActivated(Camera->InstanceID))
        {
            Manager.RenderFrame(Camera->InstanceID);
            ++FramesRendered;
        }
    }

    int32 FramesRendered = 0;
};

namespace talmero::cli
{
namespace
{
const char* const ModeNames[] = {"flatten", "perspective", "", "advanced"};

void Progress(const char* Format, ...)
{
    std::fputs("talmero render: ", stderr);
    va_list Args;
    va_start(Args, Format);
    std::vfprintf(stderr, Format, Args);
    va_end(Args);
    std::fputc('\n', stderr);
}

// A failure with its message; the run stops at the first one.
struct FRenderError : std::runtime_error
{
    FRenderError(const std::string& Message, int InStatus = 1) : std::runtime_error(Message), Status(InStatus)
    {
    }
    int Status;
};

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

// The project the run works in; a temporary one is removed when the run ends.
class FRenderProject
{
public:
    FRenderProject() = default;
    FRenderProject(const FRenderProject&) = delete;
    FRenderProject& operator=(const FRenderProject&) = delete;
    ~FRenderProject()
    {
        if (!Temporary.empty())
        {
            std::error_code Ec;
            fs::remove_all(Temporary, Ec);
        }
    }

    // A new project in the temporary folder holding nothing but the plugin's descriptor.
    void MakeTemporary()
    {
        // The descriptor of the project the program runs in, else the one the program was built from.
        fs::path Descriptor = fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "TALMERO.uplugin";
        if (const TSharedPtr<IPlugin> Current = IPluginManager::Get().FindPlugin(TEXT("TALMERO")))
            Descriptor = fs::path(Utf8(Current->GetDescriptorFileName()));
        std::string Templ = (fs::temp_directory_path() / "talmero-render-XXXXXX").string();
        if (!::mkdtemp(Templ.data()))
            throw FRenderError("cannot create a temporary project");
        Temporary = Templ;
        const fs::path PluginDir = Temporary / "Plugins" / "TALMERO";
        fs::create_directories(PluginDir / "Content" / "Datas");
        fs::copy_file(Descriptor, PluginDir / "TALMERO.uplugin");
        FPaths::SetProjectDir(FString(Temporary.string()));
    }

    const fs::path& TemporaryDir() const { return Temporary; }

private:
    fs::path Temporary;
};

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
        if (!FMZPProcessor::ProcessMZPFile(FPaths::ConvertRelativePathToFull(FString(O.Package)), UserName))
            throw FRenderError("could not install the package " + O.Package + RecordedMessages());
        return Utf8(UserName);
    }

    if (IsFolderArgument(O.DataSet))
    {
        // A folder outside the project's data sets is reached through a link in a temporary project.
        std::error_code Ec;
        const fs::path Source = fs::canonical(O.DataSet, Ec);
        if (Ec || !fs::is_directory(Source) || !Source.has_filename())
            throw FRenderError("data set folder " + O.DataSet + " not found");
        Project.MakeTemporary();
        const fs::path Link =
            Project.TemporaryDir() / "Plugins" / "TALMERO" / "Content" / "Datas" / Source.filename();
        fs::create_directory_symlink(Source, Link);
        return Source.filename().string();
    }
    return O.DataSet;
}

// Maps the plugin's shader folder the way the module does at start-up: the project's copy of the plugin when
// it carries its shaders, else the sources the program was built from.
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

// Everything the run made in the engine, torn down in the order the engine would.
struct FRenderSession
{
    UWorld* World = nullptr;
    FString InstanceID;
    TSharedPtr<FCameraViewport> Viewport;
    bool bRenderThread = false;
    bool bShadersMapped = false;

    ~FRenderSession()
    {
        FlushRenderingCommands();
        if (Viewport)
        {
            FCameraViewports::Unregister(Viewport.ToSharedRef());
            Viewport.Reset();
        }
        if (!InstanceID.IsEmpty())
        {
            FTalmeroSystemManager::Get().CleanupViewExtension(InstanceID);
            FTalmeroSystemManager::Get().UnregisterComponent(InstanceID);
        }
        FlushRenderingCommands();
        if (World)
            World->DestroyWorld();
        FlushRenderingCommands();
        if (bRenderThread && IsRenderingThreadRunning())
            StopRenderingThread();
        if (bShadersMapped)
            RemoveShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"));
    }
};

double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

int Render(const FRenderOptions& O, const std::string& GlobalProject)
{
    // Everything that can be checked without the engine comes first, so a mistake costs nothing.
    const int32 PreviewIndex = ResolvePreviewChannel(O.PreviewChannel);
    FLevelDescription Level;
    std::string Error;
    if (!O.Level.empty() && !ReadLevelFile(O.Level, Level, Error))
        throw FRenderError(Error);
    const fs::path OutDir = fs::absolute(O.OutDir);
    if (fs::exists(OutDir) && !fs::is_directory(OutDir))
        throw FRenderError("--out: " + O.OutDir + " exists and is not a folder");

    FRenderProject Project;
    const std::string DataSet = PrepareDataSet(O, GlobalProject, Project);
    const TSharedPtr<IPlugin> Plugin = RequirePlugin();
    const FString DatasDir = FPaths::Combine(Plugin->GetContentDir(), TEXT("Datas"));
    if (DataSet.empty() || !FPaths::DirectoryExists(FPaths::Combine(DatasDir, FString(DataSet))))
        throw FRenderError("data set \"" + DataSet + "\" not found in " + Utf8(DatasDir));

    if (!RHIInit())
        throw FRenderError("no Vulkan device to render with");
    FRenderSession Session;
    MapPluginShaders(*Plugin);
    Session.bShadersMapped = true;
    StartRenderingThread();
    Session.bRenderThread = true;

    Session.World = UWorld::CreateWorld(EWorldType::Game, true);
    if (!Session.World)
        throw FRenderError("cannot create a world");
    if (!SpawnLevel(*Session.World, Level, Error))
        throw FRenderError((O.Level.empty() ? std::string("level") : O.Level) + ": " + Error);
    ATalmeroRenderCamera* Camera = Session.World->SpawnActor<ATalmeroRenderCamera>(
        FVector(Level.Camera.Location[0], Level.Camera.Location[1], Level.Camera.Location[2]),
        FRotator(Level.Camera.Rotation[0], Level.Camera.Rotation[1], Level.Camera.Rotation[2]));
    UVRCameraComponent* Component = Camera ? Camera->GetVRCamera() : nullptr;
    if (!Component)
        throw FRenderError("cannot place the camera");

    // The instance, driven as the component and the details panel drive it: register, name the data set,
    // load it, apply the settings, then build.
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    const FString ID = Component->InstanceID;
    Manager.RegisterComponent(ID, Component);
    Session.InstanceID = ID;
    Manager.SetUserName(ID, FString(DataSet));
    Manager.SetOutUVID(ID, O.Output);
    Manager.SetCAVERenderMode(ID, O.RenderMode);
    FMessageDialog::ClearRecordedMessages();
    Progress("loading data set %s", DataSet.c_str());
    if (!Manager.LoadConfigData(ID))
        throw FRenderError("data set \"" + DataSet + "\" could not be loaded" + RecordedMessages());
    const int32 OutputCount = Manager.GetInstanceData(ID)->ConfigData.OutputConfigs.Num();
    if (O.Output > OutputCount)
        throw FRenderError("--output " + std::to_string(O.Output) + ": data set \"" + DataSet + "\" has " +
                               std::to_string(OutputCount) + (OutputCount == 1 ? " output" : " outputs"),
                           2);
    // The loader settles an output number it does not know; this one is known.
    Manager.SetOutUVID(ID, O.Output);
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
    if (O.Fxaa)
        Manager.SetPostProcessOverrideEnabled(ID, 0x01000000u, *O.Fxaa);
    Manager.SetPreviewChannelIndex(ID, PreviewIndex);
    Manager.SetCaptureType(ID, O.CaptureType);
    Manager.SetAccumulationSampleCount(ID, O.Accumulation);

    const TArray<int32> Screens = Manager.GetRequiredScreenIDs(ID);
    Progress("building output %d (%s mode): render targets and the UV mapping of %d screen%s", O.Output,
             ModeNames[O.RenderMode], Screens.Num(), Screens.Num() == 1 ? "" : "s");
    const auto BuildStart = std::chrono::steady_clock::now();
    Manager.UpdateMode(ID);
    FlushRenderingCommands();
    Manager.ApplyPendingUVResults();
    FTalmeroInstanceData* Record = Manager.GetInstanceData(ID);
    UTextureRenderTarget2D* Output = Record ? Record->ProcessedRenderTarget : nullptr;
    if (!Output)
        throw FRenderError("the instance has no output texture after its build");
    int32 Active = 0;
    for (const FTalmeroCapture& Capture : Record->CaveCaptures)
    {
        if (!Capture.RenderTarget || !Capture.bIsActive)
            continue;
        ++Active;
        if (!Capture.bGPUPrecomputed)
            throw FRenderError("the UV mapping of a screen could not be computed");
    }
    if (Active == 0)
        throw FRenderError("output " + std::to_string(O.Output) + " has no screen to render");
    Progress("built in %.1f s: output %dx%d, %d active screen%s", SecondsSince(BuildStart), Output->SizeX,
             Output->SizeY, Active, Active == 1 ? "" : "s");

    // The game viewport piloting the camera, at the output's size; it draws at the end of every frame.
    Session.Viewport = MakeShared<FCameraViewport>(Camera, Output->SizeX, Output->SizeY);
    FCameraViewports::Register(Session.Viewport.ToSharedRef());

    const auto FramesStart = std::chrono::steady_clock::now();
    for (int32 Frame = 1; Frame <= O.Frames; ++Frame)
    {
        Progress("frame %d of %d", Frame, O.Frames);
        GEngineLoop.Tick(1.0f / 60.0f);
        FlushRenderingCommands();
    }
    Record = Manager.GetInstanceData(ID);
    if (!Record || Camera->FramesRendered == 0)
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
            Captures.emplace_back("capture-" + std::to_string(ScreenID) + ".png",
                                  ReadTarget(Capture.RenderTarget, "capture"));
        }
    }
    const FImage Viewport = ReadTarget(Session.Viewport->GetRenderTarget(), "viewport");

    bool bMadeOutDir = false;
    if (!fs::exists(OutDir))
    {
        std::error_code Ec;
        fs::create_directories(OutDir, Ec);
        if (Ec)
            throw FRenderError("--out: cannot create " + O.OutDir + ": " + Ec.message());
        bMadeOutDir = true;
    }
    FPictureSet Pictures;
    bool bWritten = Pictures.AddPng(Composed, OutDir / "output.png", Error) &&
                    Pictures.AddExr(Composed, OutDir / "output.exr", Error);
    for (const auto& [Name, Image] : Captures)
        bWritten = bWritten && Pictures.AddPng(Image, OutDir / Name, Error);
    bWritten =
        bWritten && Pictures.AddPng(Viewport, OutDir / "viewport.png", Error) && Pictures.Commit(Error);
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

    std::fprintf(
        stderr,
        "talmero render: %zu pictures of data set %s, output %d (%dx%d, %s mode, %d screen%s), %d frame%s "
        "in %.1f s, written to %s\n",
        Pictures.Finals().size(), DataSet.c_str(), O.Output, Composed.Width, Composed.Height,
        ModeNames[O.RenderMode], Active, Active == 1 ? "" : "s", O.Frames, O.Frames == 1 ? "" : "s",
        SecondsSince(FramesStart), OutDir.string().c_str());
    return 0;
}
} // namespace

int RunRender(const std::vector<std::string>& Args, const std::string& GlobalProject)
{
    FRenderOptions Options;
    std::string Error;
    if (!ParseRenderOptions(Args, Options, Error))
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
