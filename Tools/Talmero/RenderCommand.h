#pragma once
// "talmero render": a level seen through a CAVE data set. The level is loaded into an editor world (or a play
// world made from it), a CAVE camera actor is spawned at the level's camera and lives through the engine's
// life cycle (registers, restores its saved settings, settles, renders on its ticks), and the pictures of the
// last frame are written to a folder. The steps are separate so that other commands can drive a session.
#include "CoreMinimal.h"
#include "Data_ConfigManager.h"
#include "RenderOptions.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class UWorld;
class AVRCamActor;
class UVRCameraComponent;
class UEditorEngine;
class UEngine;
class FCameraViewport;

namespace talmero::cli
{

// A failure with its message and the exit status it gives (2: a mistake in the command line).
struct FRenderError : std::runtime_error
{
    explicit FRenderError(const std::string& Message, int InStatus = 1)
        : std::runtime_error(Message), Status(InStatus)
    {
    }
    int Status;
};

class FRenderProject;

// The settings a run switches for itself (the editor's resolution limit, the data-set projection mode, a
// render mode the output cannot use), as the camera held them before the run.
struct FRunOnlySettings
{
    bool IfResLim = true;
    int32 VRProjectionMode = 2;
    int32 CAVERenderMode = 0;
};

// Everything a run made in the engine, torn down in the order the engine would: play ends, the level's
// world goes (the camera unregisters), the instance is released, the engine exits.
class FRenderSession
{
public:
    FRenderSession();
    ~FRenderSession();
    FRenderSession(const FRenderSession&) = delete;
    FRenderSession& operator=(const FRenderSession&) = delete;

    // The world being rendered: the play world with --play, else the editor world.
    UWorld* GetRenderWorld() const;
    // The camera in that world (with --play, the play world's copy of the level's camera).
    AVRCamActor* GetCamera() const;
    UVRCameraComponent* GetComponent() const;
    const FString& GetInstanceID() const { return InstanceID; }
    const std::string& GetDataSet() const { return DataSet; }

    // The camera's saved settings follow the user's changes only. A setting the run switched for itself is
    // saved as it was before the run, unless the user changed it in the panel (ClaimChangedSince, with
    // what ReadRunOnly gave before the change). A run that ends without KeepSavedChanges (a failure, an
    // interruption) puts the camera's saved record back as it was before the run.
    FRunOnlySettings ReadRunOnly() const;
    void ClaimChangedSince(const FRunOnlySettings& Before);
    // The user set one of them in the panel: it is theirs, even at the value the run had given it already.
    enum class ERunOnly
    {
        ResolutionLimit,
        RenderMode,
    };
    void ClaimRunOnly(ERunOnly Setting)
    {
        (Setting == ERunOnly::ResolutionLimit ? bOwnsResLim : bOwnsRenderMode) = false;
    }
    void KeepSavedChanges();

private:
    void PutBackSavedSettings();

    friend std::unique_ptr<FRenderSession> SetUpRenderSession(const FRenderOptions&, const std::string&);
    friend void RenderAndWritePictures(FRenderSession&, const FRenderOptions&);

    std::unique_ptr<FRenderProject> Project;
    std::string DataSet;
    FString InstanceID;
    int32 PreviewIndex = 0;
    UWorld* EditorWorld = nullptr;
    UWorld* PlayWorld = nullptr;
    TSharedPtr<FCameraViewport> Viewport;
    UEditorEngine* Editor = nullptr;
    // What the engine globals were before the session made itself the editor.
    UEditorEngine* PreviousEditor = nullptr;
    UEngine* PreviousEngine = nullptr;
    bool bPreviousIsEditor = false;
    bool bEngineStarted = false;
    bool bRenderThread = false;
    bool bShadersMapped = false;
    // The camera's saved record before the run, taken once the camera was known; none for a new camera.
    bool bSavedKnown = false;
    std::optional<FVRCameraConfig> SavedBefore;
    // The run-only settings as the camera held them, and which of them the run switched and still owns.
    FRunOnlySettings Original;
    bool bOwnsResLim = false, bOwnsProjectionMode = false, bOwnsRenderMode = false;
    bool bKept = false;
};

// Command progress goes to standard error as "<name>: ..."; "talmero render" unless a command names itself.
void SetCommandName(const char* Name);

// The output folder, made if need be, proved writable and locked for the whole run, so that runs into one
// folder take turns and it ends holding one run's pictures. A second run waits rather than fails: a script
// that starts several renders into one folder gets all of them done, the last one's pictures kept. A folder
// the run made is removed again if the run fails with nothing in it. Throws FRenderError.
class FOutFolderLock
{
public:
    FOutFolderLock(const std::filesystem::path& Dir, const std::string& Given);
    ~FOutFolderLock();
    FOutFolderLock(const FOutFolderLock&) = delete;
    FOutFolderLock& operator=(const FOutFolderLock&) = delete;

private:
    void Release();

    std::filesystem::path Path;
    int Fd = -1;
    bool bMade = false;
};

// Checks the options and the level, puts the data set into a project, starts the engine as the editor, loads
// the level into an editor world, spawns the camera actor at the level's camera (with the level's instance
// ID, else a new one), lets it register and restore its saved settings, applies the options as the details
// panel would (rebuilding when they change what is built), starts play with --play, and lets the camera
// settle. Throws FRenderError.
std::unique_ptr<FRenderSession> SetUpRenderSession(const FRenderOptions& Options,
                                                   const std::string& GlobalProject);

// The built instance of the session: its output target exists, and its output has at least one active
// screen, each with its UV mapping. Returns the number of active screens; throws FRenderError.
int CheckActiveScreens(FRenderSession& Session);

// Waits for the render thread and applies the UV mappings it finished, as the editor does on its next tick.
void ApplyFinishedMappings();

// Runs Options.Frames frames of the engine loop (the camera renders on its ticks), then writes the pictures
// of the last frame into Options.OutDir, all or none, and prints the summary line. Throws FRenderError.
void RenderAndWritePictures(FRenderSession& Session, const FRenderOptions& Options);

// Throws FRenderError (status 1) when a write of the project's settings file failed during the run: the
// camera's settings are not saved, though what the run made may be fine.
void CheckSettingsSaved();

// Args are the arguments after "render". GlobalProject is the --project given before the command (empty when
// none was). Returns the process exit status: 0 when every picture was written, 2 for a mistake in the
// command line, 1 for any other failure.
int RunRender(const std::vector<std::string>& Args, const std::string& GlobalProject);

// Why the importer refused a package, each reason after ": ": the errors it logged since Mark (a line count
// of the log) and the dialogs it showed. Some refusals are silent, so a user is then told what a package
// needs.
std::string PackageRefusalReason(int32 LogMark);

// When a data set's name is also a data-set folder here, how to name the folder instead (a name is looked up
// in the project's data sets only); else empty.
std::string DataSetFolderHint(const std::string& Name);

} // namespace talmero::cli
