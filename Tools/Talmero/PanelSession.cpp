/*
 * Carries out one line of "talmero panel" input on the details view it holds a reference to: the
 * first word, compared through PanelName, picks show, set, press, render, quit/exit or help. Set
 * and press change the view and answer with the changed row's line read back from the view. Render
 * and quit only mark the result for the caller to act on. When SetGuard is present, it is asked
 * about a set on an existing row before that set is carried out.
 */
#include "PanelSession.h"
#include <algorithm>
#include <cctype>

namespace talmero::cli
{
namespace
{
// Strips spaces, tabs, CR and LF at both ends; an all-blank string gives empty. For example, "  ab
// \n" has Begin 2 and End 3, so substr(2, 2) is "ab".
std::string Trim(const std::string& S)
{
    const size_t Begin = S.find_first_not_of(" \t\r\n");
    if (Begin == std::string::npos)
        return std::string();
    const size_t End = S.find_last_not_of(" \t\r\n");
    return S.substr(Begin, End - Begin + 1);
}

std::string Utf8(const FString& S)
{
    return S.ToUtf8();
}

// Leaves Row and RenderDir empty, so the caller has nothing to redisplay or render after a
// failure.
FPanelCommandResult Failed(const std::string& Message)
{
    FPanelCommandResult R;
    R.bOk = false;
    R.Output = Message;
    return R;
}
} // namespace

std::string PanelName(const std::string& Name)
{
    std::string Lower = Trim(Name);
    // The cast to unsigned char keeps tolower defined for bytes above 127, such as UTF-8 bytes.
    std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                   [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
    return Lower;
}

const char* FPanelSession::HelpText()
{
    return "commands:\n"
           "  show              the whole panel\n"
           "  set Row=value     on/off, a number, a list option, a segment, or a menu entry as Entry:on / "
           "Entry:off\n"
           "  press Row         the row's button\n"
           "  render [DIR]      write the pictures (into DIR)\n"
           "  quit\n";
}

std::string FPanelSession::Show() const
{
    return Utf8(View.Print());
}

std::string FPanelSession::RowLine(const std::string& Row) const
{
    // The row is looked up again because the change may have removed it.
    const TSharedPtr<FDetailWidgetRow> Found = View.FindRow(FString(Row));
    if (!Found)
        return Row + ": the row is gone after the change";
    std::string Line = FHeadlessDetailsView::IsRowVisible(*Found) ? "" : "(collapsed) ";
    Line += Utf8(Found->GetFilterText().ToString()) + " | " +
            Utf8(FHeadlessDetailsView::GetRowLabel(*Found)) + " | " +
            Utf8(FHeadlessDetailsView::DescribeRowValue(*Found));
    return Line;
}

FPanelCommandResult FPanelSession::Set(const std::string& Assignment)
{
    // Splits at the first '=', so the value may itself contain '=': "A=b=c" gives row "A" and
    // value "b=c".
    const size_t Equals = Assignment.find('=');
    if (Equals == std::string::npos)
        return Failed("set takes Row=value, not \"" + Assignment + "\"");
    const std::string Row = Trim(Assignment.substr(0, Equals));
    const std::string Value = Trim(Assignment.substr(Equals + 1));
    if (Row.empty())
        return Failed("set takes Row=value, not \"" + Assignment + "\"");
    // The guard is asked only about rows the view finds, and it gets their filter text rather than
    // the name typed. Unknown rows go on to SetRowValue, which reports them.
    if (SetGuard)
        if (const TSharedPtr<FDetailWidgetRow> Found = View.FindRow(FString(Row)))
        {
            const std::string Refusal = SetGuard(Utf8(Found->GetFilterText().ToString()), Value);
            if (!Refusal.empty())
                return Failed(Refusal);
        }
    const FString Error = View.SetRowValue(FString(Row), FString(Value));
    if (!Error.IsEmpty())
        return Failed(Utf8(Error));
    FPanelCommandResult R;
    R.Output = RowLine(Row);
    R.Row = Row;
    return R;
}

FPanelCommandResult FPanelSession::Press(const std::string& RowText)
{
    const std::string Row = Trim(RowText);
    if (Row.empty())
        return Failed("press takes a row");
    const FString Error = View.PressButton(FString(Row));
    if (!Error.IsEmpty())
        return Failed(Utf8(Error));
    FPanelCommandResult R;
    R.Output = RowLine(Row);
    R.Row = Row;
    return R;
}

std::string FPanelSession::CheckRowExists(const std::string& Row) const
{
    // An empty string means the row exists.
    return View.FindRow(FString(Trim(Row))) ? std::string() : "no row \"" + Trim(Row) + "\"";
}

FPanelCommandResult FPanelSession::Execute(const std::string& Line)
{
    const std::string Text = Trim(Line);
    // Blank lines and '#' comments give a default result: ok, no output, nothing done.
    if (Text.empty() || Text[0] == '#')
        return FPanelCommandResult();
    const size_t Space = Text.find_first_of(" \t");
    const std::string Command = PanelName(Text.substr(0, Space));
    const std::string Rest = Space == std::string::npos ? std::string() : Trim(Text.substr(Space + 1));

    // Show, quit, exit and help followed by extra words fall through to the unknown-command
    // failure.
    if (Command == "show" && Rest.empty())
    {
        FPanelCommandResult R;
        R.Output = Show();
        return R;
    }
    if (Command == "set")
        return Set(Rest);
    if (Command == "press")
        return Press(Rest);
    if (Command == "render")
    {
        FPanelCommandResult R;
        // An empty Rest still sets RenderDir, to an empty string, which asks for the default
        // folder.
        R.RenderDir = Rest;
        return R;
    }
    if ((Command == "quit" || Command == "exit") && Rest.empty())
    {
        FPanelCommandResult R;
        R.bQuit = true;
        return R;
    }
    if (Command == "help" && Rest.empty())
    {
        FPanelCommandResult R;
        R.Output = HelpText();
        return R;
    }
    return Failed("unknown command \"" + Text + "\" (show, set Row=value, press Row, render [DIR], quit)");
}

} // namespace talmero::cli
