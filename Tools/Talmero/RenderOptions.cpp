/*
 * Parses and checks the arguments of the render command into an FRenderOptions, and supplies its
 * usage text and the warnings for perspective-only options. ParseRenderOptions builds a table from
 * option names to handlers made by small factories, each handler writing into a working copy and
 * setting Error when it refuses a value. The arguments are walked once: value-less flags, named
 * options with an inline or following value, and one positional data set. Checks between options
 * follow the walk, and the caller's FRenderOptions is written only when everything passed.
 * Mode-dependent warnings are produced here only when --mode was given.
 */
#include "RenderOptions.h"

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace talmero::cli
{
namespace
{
// Accepts only text that strtol consumes completely in base 10 and that lies in [Min, Max]. For
// example, "12" with 1 to 16 gives 12, while "12x" fails because End stops at 'x'. The empty check
// is needed because strtol on "" leaves End on the terminator and returns 0, which would otherwise
// pass any range holding 0.
bool ParseInteger(const std::string& Text, long Min, long Max, int& Out)
{
    if (Text.empty())
        return false;
    char* End = nullptr;
    // strtol sets errno only on failure, so it is cleared first to make the ERANGE test reflect
    // this call alone.
    errno = 0;
    const long V = std::strtol(Text.c_str(), &End, 10);
    if (*End || errno == ERANGE || V < Min || V > Max)
        return false;
    // Out is left untouched on every failing path.
    Out = static_cast<int>(V);
    return true;
}

// Same scheme as ParseInteger, but strtod also accepts "inf" and "nan", which isfinite rejects. An
// overflowing value such as "1e999" becomes infinity and is rejected the same way.
bool ParseReal(const std::string& Text, double Min, double Max, double& Out)
{
    if (Text.empty())
        return false;
    char* End = nullptr;
    const double V = std::strtod(Text.c_str(), &End);
    if (*End || !std::isfinite(V) || V < Min || V > Max)
        return false;
    Out = V;
    return true;
}

// Only the exact lowercase words are accepted, so "ON" or "1" fail and leave Out unchanged.
bool ParseSwitch(const std::string& Text, bool& Out)
{
    if (Text == "on")
        Out = true;
    else if (Text == "off")
        Out = false;
    else
        return false;
    return true;
}

// Formats range bounds for error messages in their shortest form: 5.0 gives "5", 0.1 gives "0.1"
// and 1.0e6 gives "1e+06".
std::string Real(double V)
{
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%g", V);
    return Buffer;
}
} // namespace

// The text is a string literal, so the returned pointer stays valid for the whole program.
const char* RenderUsage()
{
    return "usage: talmero [--project DIR] render (<data set name | data-set folder> | --package FILE) "
           "[options]\n"
           "\n"
           "Renders a level through a CAVE data set and writes the pictures of the last frame: the composed\n"
           "output (output.png, sRGB 8-bit; output.exr, linear half float), each active screen's capture\n"
           "(capture-<screen>.png) and the camera's viewport (viewport.png).\n"
           "\n"
           "A data set is named as in the project's data sets, or given as a folder (holding "
           "info_data.ini).\n"
           "The defaults are a new camera's: a camera with saved settings keeps its saved values for the\n"
           "options left out (the output only on the same data set; the field of view is not restored).\n"
           "\n"
           "  --project DIR            project folder (holds Plugins/TALMERO/TALMERO.uplugin); default:\n"
           "                           $KALVEX_PROJECT_DIR or the current folder, and a temporary project "
           "for\n"
           "                           --package or a data-set folder\n"
           "  --package FILE           install this configuration package (.vrz, .mzp) into the project and\n"
           "                           render its data set\n"
           "  --level FILE             level description (JSON); default: nothing but the sky\n"
           "  --mode MODE              flatten | perspective | advanced (default flatten)\n"
           "  --output N               output of the data set, from 1 (default 1)\n"
           "  --yaw DEG, --pitch DEG   perspective angles (default 0)\n"
           "  --fov DEG                perspective field of view, 5 to 170 (default: the data set's value,\n"
           "                           120 when it gives none; a level camera's saved value when restored)\n"
           "  --exposure X             exposure multiplier, 0.1 to 10 (default 1)\n"
           "  --tonemap on|off         filmic tonemapping (default on)\n"
           "  --fxaa on|off            anti-aliasing filter (default off)\n"
           "  --edges on|off           the screens' outlines over a perspective output (default on)\n"
           "  --preview-channel NAME   preview a GBuffer channel: ZDepth, Normal, ObjectID, Alpha or Off\n"
           "                           (renderer views only: not with --capture-type 1)\n"
           "  --capture-type 0|1       0: renderer views, 1: scene-capture components (default 0)\n"
           "  --accumulation N         jittered samples per frame, 1 to 16 (default 1); the editor and play\n"
           "                           worlds take one, so above 1 a warning says it has no effect\n"
           "  --frames N               frames to run once the camera has settled (its first 10 ticks),\n"
           "                           1 to 1000 (default 2)\n"
           "  --play                   render in a play world made from the level (play in editor)\n"
           "  --out DIR                folder of the pictures (default ./talmero-render)\n"
           "  --verbose                the engine's and the plugin's log on standard error, as it is logged\n"
           "  --help                   this text\n";
}

bool ParseRenderOptions(const std::vector<std::string>& Args, FRenderOptions& Out, std::string& Error,
                        std::vector<std::string>* Warnings)
{
    // Working copy. Out is assigned only at the two successful returns, so a refused argument
    // leaves the caller's options as they were.
    FRenderOptions O;
    using FHandler = std::function<bool(const std::string&)>;
    // Each handler reads the option's value; false means the value is not acceptable, with Error set.
    const auto Integer = [&Error](auto& Field, long Min, long Max, const char* Name)
    {
        // The handler keeps references to Field and Error, so it is valid only while O and Error
        // live, which holds because the table is local to this call. Field is deduced, so the same
        // factory serves std::optional<int> fields and the plain int Frames.
        return FHandler(
            [&Field, &Error, Min, Max, Name](const std::string& V)
            {
                int Value = 0;
                if (ParseInteger(V, Min, Max, Value))
                {
                    Field = Value;
                    return true;
                }
                // For example, "--accumulation 20" gives: --accumulation: expected a whole number
                // from 1 to 16, got "20".
                Error = std::string(Name) + ": expected a whole number from " + std::to_string(Min) + " to " +
                        std::to_string(Max) + ", got \"" + V + "\"";
                return false;
            });
    };
    const auto RealIn = [&Error](std::optional<double>& Field, double Min, double Max, const char* Name)
    {
        return FHandler(
            [&Field, &Error, Min, Max, Name](const std::string& V)
            {
                double D = 0.0;
                if (ParseReal(V, Min, Max, D))
                {
                    Field = D;
                    return true;
                }
                // For example, "--exposure 20" gives: --exposure: expected a number from 0.1 to
                // 10, got "20".
                Error = std::string(Name) + ": expected a number from " + Real(Min) + " to " + Real(Max) +
                        ", got \"" + V + "\"";
                return false;
            });
    };
    const auto Switch = [&Error](std::optional<bool>& Field, const char* Name)
    {
        return FHandler(
            [&Field, &Error, Name](const std::string& V)
            {
                bool B = false;
                if (ParseSwitch(V, B))
                {
                    Field = B;
                    return true;
                }
                Error = std::string(Name) + ": expected on or off, got \"" + V + "\"";
                return false;
            });
    };
    const auto Text = [&Error](std::string& Field, const char* Name)
    {
        return FHandler(
            [&Field, &Error, Name](const std::string& V)
            {
                // Catches "--out=" and similar, where the inline value is empty.
                if (V.empty())
                {
                    Error = std::string(Name) + ": empty value";
                    return false;
                }
                Field = V;
                return true;
            });
    };
    // Yaw and pitch are not wrapped or limited to one turn, so a value such as 720 is accepted as
    // given. Only values beyond this limit are refused.
    const double AngleLimit = 1.0e6;
    // --help, -h and --play take no value and are handled before the table lookup, so they have no
    // entry here.
    const std::map<std::string, FHandler> Options = {
        {"--project", Text(O.Project, "--project")},
        {"--package", Text(O.Package, "--package")},
        {"--level", Text(O.Level, "--level")},
        {"--mode",
         [&](const std::string& V)
         {
             if (V == "flatten")
                 O.RenderMode = 0;
             else if (V == "perspective")
                 O.RenderMode = 1;
             else if (V == "advanced")
                 O.RenderMode = 3;
             else
             {
                 Error = "--mode: expected flatten, perspective or advanced, got \"" + V + "\"";
                 return false;
             }
             return true;
         }},
        {"--output", Integer(O.Output, 1, 1000, "--output")},
        {"--yaw", RealIn(O.Yaw, -AngleLimit, AngleLimit, "--yaw")},
        {"--pitch", RealIn(O.Pitch, -AngleLimit, AngleLimit, "--pitch")},
        {"--fov", RealIn(O.Fov, 5.0, 170.0, "--fov")},
        {"--exposure", RealIn(O.Exposure, 0.1, 10.0, "--exposure")},
        {"--tonemap", Switch(O.Tonemap, "--tonemap")},
        {"--fxaa", Switch(O.Fxaa, "--fxaa")},
        {"--edges", Switch(O.Edges, "--edges")},
        {"--preview-channel", Text(O.PreviewChannel, "--preview-channel")},
        {"--capture-type", Integer(O.CaptureType, 0, 1, "--capture-type")},
        {"--accumulation", Integer(O.Accumulation, 1, 16, "--accumulation")},
        {"--frames", Integer(O.Frames, 1, 1000, "--frames")},
        {"--out", Text(O.OutDir, "--out")},
    };

    for (std::size_t I = 0; I < Args.size(); ++I)
    {
        const std::string& A = Args[I];
        // These flags are tested before the general option branch because they take no value and
        // are absent from the table.
        if (A == "--help" || A == "-h")
        {
            O.bHelp = true;
            continue;
        }
        if (A == "--play")
        {
            O.bPlay = true;
            continue;
        }
        // A lone "-" fails the size test and is taken as the data set. Any other dash-led word
        // must be in the table; for example, "-x" is an unknown option.
        if (A.size() > 1 && A[0] == '-')
        {
            // "--name=value" and "--name value" are both accepted.
            const std::size_t Eq = A.find('=');
            // When there is no '=', Eq is npos and substr keeps the whole argument. So "--fov=90"
            // gives the name "--fov" with the value "90", and "--fov" alone gives the name
            // "--fov".
            const std::string Name = A.substr(0, Eq);
            const auto It = Options.find(Name);
            if (It == Options.end())
            {
                Error = "unknown option " + Name;
                return false;
            }
            // Only a "--" prefix marks the next argument as another option. So "--yaw -30" takes
            // -30 as the value, while "--yaw --pitch 5" fails with a missing value.
            std::string Value;
            if (Eq != std::string::npos)
                Value = A.substr(Eq + 1);
            // The next argument is the value unless it is another option: a forgotten value must not
            // swallow the option after it.
            else if (I + 1 < Args.size() && Args[I + 1].rfind("--", 0) != 0)
                Value = Args[++I];
            else
            {
                Error = Name + ": missing value";
                return false;
            }
            // The handler has already set Error, naming the option and the refused value.
            if (!It->second(Value))
                return false;
            continue;
        }
        // A second positional argument is refused, and the message names both arguments.
        if (!O.DataSet.empty())
        {
            Error = "more than one data set given (\"" + O.DataSet + "\" and \"" + A + "\")";
            return false;
        }
        O.DataSet = A;
    }
    // Help skips every later check, so "render --help" succeeds without a data set.
    if (O.bHelp)
    {
        Out = O;
        return true;
    }
    // Comparing the two emptiness tests covers both failures at once: neither given, or both
    // given.
    if (O.DataSet.empty() == O.Package.empty())
    {
        Error = O.DataSet.empty() ? "no data set: give its name or folder, or --package FILE"
                                  : "give either a data set or --package, not both";
        return false;
    }
    // Channel previews draw inside the renderer's own views; scene-capture components never show them.
    if (O.CaptureType == 1 && !O.PreviewChannel.empty() && O.PreviewChannel != "Off" &&
        O.PreviewChannel != "off")
    {
        // An empty preview channel, "Off" and "off" all mean no preview, so they pass with
        // --capture-type 1. An unset CaptureType never compares equal to 1.
        Error = "--preview-channel " + O.PreviewChannel +
                " needs --capture-type 0: scene-capture components do not draw channel previews";
        return false;
    }
    // Without --mode the camera's saved mode decides; the render command warns once it has read it.
    O.bWarnIneffective = Warnings != nullptr;
    // The test is on presence, not value, so flatten (0) still produces warnings here. Without
    // --mode, bWarnIneffective records that the caller wants these warnings later.
    if (Warnings && O.RenderMode)
        for (std::string& Warning : IneffectiveOptionWarnings(O, *O.RenderMode))
            Warnings->push_back(std::move(Warning));
    Out = O;
    return true;
}

// Mode 1 (perspective) yields nothing. Mode 0 is named flatten, and any other mode is named
// advanced. For example, mode 0 with --fov 90 gives "--fov has no effect in flatten mode (only
// with --mode perspective)".
std::vector<std::string> IneffectiveOptionWarnings(const FRenderOptions& O, int Mode)
{
    std::vector<std::string> Warnings;
    if (Mode == 1)
        return Warnings;
    const char* const Name = Mode == 0 ? "flatten" : "advanced";
    // This fixed order sets the order of the warnings: yaw, pitch, fov, edges, each only if it was
    // given.
    const std::pair<const char*, bool> Perspective[] = {{"--yaw", O.Yaw.has_value()},
                                                        {"--pitch", O.Pitch.has_value()},
                                                        {"--fov", O.Fov.has_value()},
                                                        {"--edges", O.Edges.has_value()}};
    for (const auto& [Option, bGiven] : Perspective)
        if (bGiven)
            Warnings.push_back(std::string(Option) + " has no effect in " + Name +
                               " mode (only with --mode perspective)");
    return Warnings;
}

} // namespace talmero::cli
