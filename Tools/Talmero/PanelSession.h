#pragma once
// The commands of "talmero panel", read from the command line or line by line from a terminal, carried out on
// a details view the way a person would use the panel:
//   show              the whole panel as text
//   set Row=value     a check box (on/off), number, list option, segment, or menu entry ("Entry:on")
//   press Row         the row's button
//   render [DIR]      ask for the pictures (carried out by the caller)
//   quit
// Commands and rows are named ignoring case; rows by their filter text. A row that does not exist, is hidden
// or disabled, or a value that does not parse, changes nothing and gets a message.
#include "HeadlessDetailsView.h"
#include <functional>
#include <optional>
#include <string>

namespace talmero::cli
{

// A row's or a command's name as the session compares it: without the blanks around it, in lower case.
std::string PanelName(const std::string& Name);

struct FPanelCommandResult
{
    bool bOk = true;
    // What to show the user (UTF-8): the panel, the changed row, or what went wrong.
    std::string Output;
    bool bQuit = false;
    // Set by "render": the folder asked for, empty for the default.
    std::optional<std::string> RenderDir;
    // The row a "set" or "press" changed, for showing it again once the change has been applied.
    std::string Row;
};

class FPanelSession
{
public:
    explicit FPanelSession(FHeadlessDetailsView& InView) : View(InView) {}

    FPanelCommandResult Execute(const std::string& Line);
    // "set" and "press" as the command line gives them (Row=value, Row).
    FPanelCommandResult Set(const std::string& Assignment);
    FPanelCommandResult Press(const std::string& Row);
    std::string Show() const;
    static const char* HelpText();
    // The row's line as "show" prints it.
    std::string RowLine(const std::string& Row) const;
    // Whether the panel has a row of that name, shown or not; the message when it has none.
    std::string CheckRowExists(const std::string& Row) const;

    // Asked before a "set" of an existing row is carried out, with the row's name as the panel shows it and
    // the value: a message refuses the change (nothing is done), empty lets it through. For what the panel
    // itself allows but the run could not show.
    std::function<std::string(const std::string& Row, const std::string& Value)> SetGuard;

private:
    FHeadlessDetailsView& View;
};

} // namespace talmero::cli
