#include "PanelCommand.h"
#include "DesktopPlatformModule.h"
#include "Editor/EditorEngine.h"
#include "EngineLoop.h"
#include "HAL/PlatformProcess.h"
#include "HeadlessDetailsView.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/MessageDialog.h"
#include "Misc/Paths.h"
#include "PanelSession.h"
#include "RenderCommand.h"
#include "RenderOptions.h"
#include "RenderingThread.h"
#include "SysMgr_SystemManager.h"
#include "VRCameraComponent.h"
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sys/stat.h>

namespace talmero::cli
{
namespace
{
struct FPanelChange
{
    bool bPress = false;
    std::string Text;
};

struct FPanelOptions
{
    // In the order given: they are carried out in that order.
    std::vector<FPanelChange> Changes;
    bool bInteractive = false;
    std::string Choose;
    FRenderOptions Render;
};

const char* PanelUsage()
{
    return "usage: talmero [--project DIR] panel (<data set name | data-set folder> | --package FILE)\n"
           "                 [--set \"Row=value\"]... [--press \"Row\"]... [--choose FILE] [--interactive]\n"
           "                 [render options]\n"
           "\n"
           "Prints the details panel of a camera on the data set, applies the changes through the panel's "
           "own\n"
           "handlers, in the order given, then renders and writes the pictures like \"talmero render\".\n"
           "\n"
           "  --set \"Row=value\"   a row's check box (on/off), number, list option, segment, or menu entry\n"
           "                      (\"Entry:on\", \"Entry:off\"); rows are named as in the printed panel\n"
           "  --press \"Row\"       the row's button\n"
           "  --choose FILE       the file the panel's file dialog answers with, after --press \"CAVE "
           "Button\"\n"
           "                      (without it a dialog is cancelled, or asked on the terminal with "
           "--interactive)\n"
           "  --interactive       read commands from standard input instead: show, set Row=value, press "
           "Row,\n"
           "                      render [DIR], quit\n"
           "  --verbose           the engine's and the plugin's log on standard error, as it is logged\n"
           "\n"
           "The render options are those of \"talmero render --help\"; they are applied before the panel "
           "opens.\n";
}

// The row whose button opens the panel's file dialog (the import of a configuration package).
const std::string FileDialogRow = "CAVE Button";

// Rows are named as the panel session names them: ignoring case and the spaces around.
bool PressesFileDialogRow(const std::vector<FPanelChange>& Changes)
{
    return std::any_of(Changes.begin(), Changes.end(),
                       [](const FPanelChange& C)
                       { return C.bPress && PanelName(C.Text) == PanelName(FileDialogRow); });
}

bool ParsePanelOptions(const std::vector<std::string>& Args, FPanelOptions& Out, std::string& Error)
{
    std::vector<std::string> RenderArgs;
    for (size_t I = 0; I < Args.size(); ++I)
    {
        const std::string& Arg = Args[I];
        const bool bTakesValue = Arg == "--set" || Arg == "--press" || Arg == "--choose";
        if (bTakesValue && I + 1 >= Args.size())
        {
            Error = Arg + " needs a value";
            return false;
        }
        if (Arg == "--set")
            Out.Changes.push_back({false, Args[++I]});
        else if (Arg == "--press")
            Out.Changes.push_back({true, Args[++I]});
        else if (Arg == "--choose")
        {
            Out.Choose = Args[++I];
            if (!std::filesystem::is_regular_file(Out.Choose))
            {
                Error = "--choose: " + Out.Choose + " is not a file";
                return false;
            }
        }
        else if (Arg == "--interactive")
            Out.bInteractive = true;
        else
            RenderArgs.push_back(Arg);
    }
    if (!Out.Choose.empty() && !Out.bInteractive && !PressesFileDialogRow(Out.Changes))
    {
        Error = "--choose " + Out.Choose + " answers a file dialog, and no --press opens one (--press \"" +
                FileDialogRow + "\" does)";
        return false;
    }
    if (!ParseRenderOptions(RenderArgs, Out.Render, Error))
        return false;
    // The panel is where a camera switched off is switched on again.
    Out.Render.bRefuseSwitchedOff = false;
    return true;
}

// Runs the engine until the panel's delayed applies and the saves they schedule have run.
void Settle()
{
    for (int Frame = 0; Frame < 240 && GEditor && GEditor->GetTimerManager()->GetNumTimers() > 0; ++Frame)
        GEngineLoop.Tick(1.0f / 60.0f);
    GEngineLoop.Tick(1.0f / 60.0f);
    ApplyFinishedMappings();
}

// Whether the --choose responder has handed its file to a dialog since this was last cleared.
bool GFileChosen = false;

// The info_data.ini of each installed data set with its inode and change time: an import that installs
// writes one of them, a refused one touches none. The panel's import button says nothing when it fails.
std::map<std::string, std::pair<ino_t, long long>> InstalledDataSets()
{
    std::map<std::string, std::pair<ino_t, long long>> Sets;
    const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("TALMERO"));
    if (!Plugin.IsValid())
        return Sets;
    std::error_code Ec;
    for (const auto& Entry : std::filesystem::directory_iterator(
             FPaths::Combine(Plugin->GetContentDir(), TEXT("Datas")).ToUtf8(), Ec))
    {
        struct stat St;
        if (::stat((Entry.path() / "info_data.ini").c_str(), &St) == 0)
            Sets[Entry.path().filename().string()] = {St.st_ino,
                                                      St.st_ctim.tv_sec * 1000000000LL + St.st_ctim.tv_nsec};
    }
    return Sets;
}

void AnswerFileDialogs(const FPanelOptions& O)
{
    FDesktopPlatformModule::ResetFileDialogs();
    if (!O.Choose.empty())
    {
        const FString File(O.Choose);
        FDesktopPlatformModule::SetFileDialogResponder(
            [File](const FFileDialogRequest&, TArray<FString>& OutFiles)
            {
                GFileChosen = true;
                OutFiles.Add(File);
                return true;
            });
    }
    else if (O.bInteractive)
    {
        FDesktopPlatformModule::SetFileDialogResponder(
            [](const FFileDialogRequest& Request, TArray<FString>& OutFiles)
            {
                std::fprintf(stderr,
                             "%s (%s)\nfile (empty to cancel): ", Request.DialogTitle.ToUtf8().c_str(),
                             Request.FileTypes.ToUtf8().c_str());
                std::fflush(stderr);
                std::string Line;
                if (!std::getline(std::cin, Line) || Line.empty())
                    return false;
                OutFiles.Add(FString(Line));
                return true;
            });
    }
    else
    {
        FDesktopPlatformModule::SetFileDialogResponder(
            [](const FFileDialogRequest& Request, TArray<FString>&)
            {
                std::fprintf(stderr, "talmero panel: \"%s\" cancelled (--choose FILE answers it)\n",
                             Request.DialogTitle.ToUtf8().c_str());
                return false;
            });
    }
}

// The message dialogs the panel showed since they were last cleared: in the editor the user would have read
// them (a refused import says so only there).
void PrintDialogs()
{
    for (const FString& Message : FMessageDialog::GetRecordedMessages())
        std::fprintf(stderr, "talmero panel: message: %s\n", Message.ToUtf8().c_str());
    FMessageDialog::ClearRecordedMessages();
}

// The addresses the panel handed to the browser since there were Before of them: a terminal shows no
// browser, so the user is given the address.
void PrintOpenedLinks(int32 Before, std::FILE* To)
{
    const TArray<FString> Launched = FPlatformProcess::GetLaunchedURLs();
    for (int32 I = Before; I < Launched.Num(); ++I)
        std::fprintf(To, "%slink for the browser: %s\n", To == stderr ? "talmero panel: " : "",
                     Launched[I].ToUtf8().c_str());
    std::fflush(To);
}

// The panel offers channel previews whatever the capture type; scene-capture components draw none, so the
// run would show the colour picture as if it were the channel.
std::function<std::string(const std::string&, const std::string&)> PreviewGuard(const FString& ID)
{
    return [ID](const std::string& Row, const std::string& Value) -> std::string
    {
        if (PanelName(Row) != "gbuffer channel" || PanelName(Value) == "off" ||
            FTalmeroSystemManager::Get().GetCaptureType(ID) != 1)
            return std::string();
        return "a channel preview needs --capture-type 0: scene-capture components do not draw channel "
               "previews";
    };
}

// The exit status of an interactive session after a command of status Next: the worst so far, a failure
// (1) before a mistake in a command (2).
int WorseStatus(int Status, int Next)
{
    if (Next == 0 || Status == 1)
        return Status;
    return Status == 0 || Next == 1 ? Next : Status;
}

void PrintAnswer(const FPanelCommandResult& R)
{
    if (R.Output.empty())
        return;
    std::FILE* To = R.bOk ? stdout : stderr;
    std::fputs(R.Output.c_str(), To);
    if (R.Output.back() != '\n')
        std::fputc('\n', To);
    std::fflush(To);
}

// After a change has been applied (its delayed applies run): the changed row as the panel now shows it, and
// a setting the run had switched for itself that the change set is the user's from now on.
void ShowAppliedChange(FRenderSession& Session, const FPanelSession& Panel, const FRunOnlySettings& Before,
                       FPanelCommandResult& R)
{
    Session.ClaimChangedSince(Before);
    // Setting a row to the state the run already gave it changes nothing to compare, yet it is what the
    // user wants saved.
    static const std::pair<const char*, FRenderSession::ERunOnly> RunOnlyRows[] = {
        {"resolution limit", FRenderSession::ERunOnly::ResolutionLimit},
        {"render quality", FRenderSession::ERunOnly::RenderMode}};
    for (const auto& [Name, Setting] : RunOnlyRows)
        if (R.bOk && PanelName(R.Row) == Name)
            Session.ClaimRunOnly(Setting);
    if (R.bOk && !R.Row.empty())
        R.Output = Panel.RowLine(R.Row);
}

// Every change names a row the panel has, before any is applied; a row can still turn out hidden or a value
// not to fit once the changes before it are made.
void CheckChanges(const std::vector<FPanelChange>& Changes, const FPanelSession& Panel)
{
    for (const FPanelChange& Change : Changes)
    {
        const std::size_t Equals = Change.Text.find('=');
        const std::string Row = Change.bPress ? Change.Text : Change.Text.substr(0, Equals);
        std::string Error;
        if (!Change.bPress &&
            (Equals == std::string::npos || Row.find_first_not_of(" \t") == std::string::npos))
            Error = "set takes Row=value, not \"" + Change.Text + "\"";
        else
            Error = Panel.CheckRowExists(Row);
        if (!Error.empty())
            throw FRenderError(
                std::string(Change.bPress ? "--press " : "--set ") + Change.Text + ": " + Error, 2);
    }
}

// A settings save that failed during the session fails it, whatever came after.
int QuitStatus()
{
    try
    {
        CheckSettingsSaved();
        return 0;
    }
    catch (const FRenderError& Failure)
    {
        std::fprintf(stderr, "talmero panel: %s\n", Failure.what());
        return Failure.Status;
    }
}

int Interactive(FRenderSession& Session, FPanelSession& Panel, const FRenderOptions& RenderOptions)
{
    std::fputs(Panel.Show().c_str(), stdout);
    std::fputs(FPanelSession::HelpText(), stderr);
    std::string Line;
    int Status = 0;
    while (true)
    {
        std::fputs("> ", stderr);
        std::fflush(stderr);
        if (!std::getline(std::cin, Line))
            return Status;
        FMessageDialog::ClearRecordedMessages();
        const int32 LinksBefore = FPlatformProcess::GetLaunchedURLs().Num();
        const FRunOnlySettings Before = Session.ReadRunOnly();
        FPanelCommandResult R = Panel.Execute(Line);
        Settle();
        ShowAppliedChange(Session, Panel, Before, R);
        PrintAnswer(R);
        PrintOpenedLinks(LinksBefore, stdout);
        PrintDialogs();
        Status = WorseStatus(Status, R.bOk ? 0 : 2);
        if (R.bQuit)
            return Status;
        if (R.RenderDir)
        {
            FRenderOptions Options = RenderOptions;
            if (!R.RenderDir->empty())
                Options.OutDir = *R.RenderDir;
            try
            {
                RenderAndWritePictures(Session, Options);
            }
            catch (const FRenderError& Failure)
            {
                std::fprintf(stderr, "talmero panel: %s\n", Failure.what());
                Status = WorseStatus(Status, Failure.Status);
            }
        }
    }
}

int Panel(const FPanelOptions& O, const std::string& GlobalProject)
{
    AnswerFileDialogs(O);
    // The pictures' folder is checked and held before anything is changed, as by render.
    std::optional<FOutFolderLock> OutFolder;
    if (!O.bInteractive)
        OutFolder.emplace(std::filesystem::absolute(O.Render.OutDir), O.Render.OutDir);
    const std::unique_ptr<FRenderSession> Session = SetUpRenderSession(O.Render, GlobalProject);
    const TSharedRef<FHeadlessDetailsView> View = FHeadlessDetailsView::Create();
    View->SetObject(Session->GetComponent());
    if (!View->GetCustomization())
        throw FRenderError("the camera has no details panel");
    FPanelSession Panel(*View);
    Panel.SetGuard = PreviewGuard(Session->GetInstanceID());
    if (O.bInteractive)
    {
        const int Status = Interactive(*Session, Panel, O.Render);
        Session->KeepSavedChanges();
        return WorseStatus(Status, QuitStatus());
    }

    CheckChanges(O.Changes, Panel);
    for (const FPanelChange& Change : O.Changes)
    {
        GFileChosen = false;
        const auto InstalledBefore = InstalledDataSets();
        FMessageDialog::ClearRecordedMessages();
        const int32 LogMark = FLogSink::Get().Num();
        const int32 LinksBefore = FPlatformProcess::GetLaunchedURLs().Num();
        const FRunOnlySettings Before = Session->ReadRunOnly();
        FPanelCommandResult R = Change.bPress ? Panel.Press(Change.Text) : Panel.Set(Change.Text);
        Settle();
        ShowAppliedChange(*Session, Panel, Before, R);
        if (!R.bOk)
            throw FRenderError(
                std::string(Change.bPress ? "--press " : "--set ") + Change.Text + ": " + R.Output, 2);
        std::fprintf(stderr, "talmero panel: %s\n", R.Output.c_str());
        PrintOpenedLinks(LinksBefore, stderr);
        // Rendering the data set that was there before would pass off a refused package as installed.
        if (GFileChosen && InstalledDataSets() == InstalledBefore)
            throw FRenderError("--press " + Change.Text + ": could not install the package " + O.Choose +
                               PackageRefusalReason(LogMark));
        PrintDialogs();
    }
    std::fputs(Panel.Show().c_str(), stdout);
    std::fflush(stdout);
    // Switching the camera off is a change the user asked for: it stays saved, though the run then has
    // nothing to render and says so.
    if (!FTalmeroSystemManager::Get().IsActivated(Session->GetInstanceID()))
        Session->KeepSavedChanges();
    RenderAndWritePictures(*Session, O.Render);
    Session->KeepSavedChanges();
    CheckSettingsSaved();
    return 0;
}
} // namespace

int RunPanel(const std::vector<std::string>& Args, const std::string& GlobalProject)
{
    FPanelOptions Options;
    std::string Error;
    if (!ParsePanelOptions(Args, Options, Error))
    {
        std::fprintf(stderr, "talmero panel: %s\n(talmero panel --help shows the options)\n", Error.c_str());
        return 2;
    }
    if (Options.Render.bHelp)
    {
        std::fputs(PanelUsage(), stdout);
        return 0;
    }
    SetCommandName("talmero panel");
    try
    {
        return Panel(Options, GlobalProject);
    }
    catch (const FRenderError& Failure)
    {
        std::fprintf(stderr, "talmero panel: %s\n", Failure.what());
        return Failure.Status;
    }
}

} // namespace talmero::cli
