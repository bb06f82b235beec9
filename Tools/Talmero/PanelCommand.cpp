#include "PanelCommand.h"
#include "DesktopPlatformModule.h"
#include "Editor/EditorEngine.h"
#include "EngineLoop.h"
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
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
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
           "  --choose FILE       the file the panel's file dialog answers with (without it a dialog is\n"
           "                      cancelled, or asked on the terminal with --interactive)\n"
           "  --interactive       read commands from standard input instead: show, set Row=value, press "
           "Row,\n"
           "                      render [DIR], quit\n"
           "  --verbose           the engine's and the plugin's log on standard error, as it is logged\n"
           "\n"
           "The render options are those of \"talmero render --help\"; they are applied before the panel "
           "opens.\n";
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
    return ParseRenderOptions(RenderArgs, Out.Render, Error);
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
    while (true)
    {
        std::fputs("> ", stderr);
        std::fflush(stderr);
        if (!std::getline(std::cin, Line))
            return QuitStatus();
        FMessageDialog::ClearRecordedMessages();
        const FPanelCommandResult R = Panel.Execute(Line);
        Settle();
        PrintAnswer(R);
        PrintDialogs();
        if (R.bQuit)
            return QuitStatus();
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
            }
        }
    }
}

int Panel(const FPanelOptions& O, const std::string& GlobalProject)
{
    AnswerFileDialogs(O);
    const std::unique_ptr<FRenderSession> Session = SetUpRenderSession(O.Render, GlobalProject);
    const TSharedRef<FHeadlessDetailsView> View = FHeadlessDetailsView::Create();
    View->SetObject(Session->GetComponent());
    if (!View->GetCustomization())
        throw FRenderError("the camera has no details panel");
    FPanelSession Panel(*View);
    if (O.bInteractive)
        return Interactive(*Session, Panel, O.Render);

    for (const FPanelChange& Change : O.Changes)
    {
        GFileChosen = false;
        const auto InstalledBefore = InstalledDataSets();
        FMessageDialog::ClearRecordedMessages();
        const int32 LogMark = FLogSink::Get().Num();
        const FPanelCommandResult R = Change.bPress ? Panel.Press(Change.Text) : Panel.Set(Change.Text);
        Settle();
        if (!R.bOk)
            throw FRenderError(
                std::string(Change.bPress ? "--press " : "--set ") + Change.Text + ": " + R.Output, 2);
        std::fprintf(stderr, "talmero panel: %s\n", R.Output.c_str());
        // Rendering the data set that was there before would pass off a refused package as installed.
        if (GFileChosen && InstalledDataSets() == InstalledBefore)
            throw FRenderError("--press " + Change.Text + ": could not install the package " + O.Choose +
                               PackageRefusalReason(LogMark));
        PrintDialogs();
    }
    std::fputs(Panel.Show().c_str(), stdout);
    std::fflush(stdout);
    RenderAndWritePictures(*Session, O.Render);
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
