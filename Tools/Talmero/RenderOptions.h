#pragma once
// Options of "talmero render", parsed and checked before anything is created, so that a mistake costs
// nothing but its message.
#include <optional>
#include <string>
#include <vector>

namespace talmero::cli
{

struct FRenderOptions
{
    std::string Project; // empty: the default project, or a temporary one (see the usage)
    std::string DataSet; // name in the project's Datas, or a folder
    std::string Package; // a configuration package to install first
    std::string Level;   // empty: nothing but the sky
    // The camera's settings: an option left out keeps the camera's own value (its saved one, or the default
    // of a new camera), so only what is given changes the saved record.
    std::optional<int> RenderMode; // 0 flatten, 1 perspective, 3 advanced
    std::optional<int> Output;     // 1-based output group of the data set
    std::optional<double> Yaw, Pitch, Fov;
    std::optional<double> Exposure;
    std::optional<bool> Tonemap, Fxaa;
    std::optional<bool> Edges;  // the screens' outlines drawn over perspective outputs
    std::string PreviewChannel; // empty: no preview
    std::optional<int> CaptureType;
    std::optional<int> Accumulation;
    int Frames = 2;
    // Render in a play world made from the editor world of the level (play in editor).
    bool bPlay = false;
    std::string OutDir = "talmero-render";
    bool bHelp = false;
    // Warnings were asked for: those that depend on the camera's saved mode are given once it is known.
    bool bWarnIneffective = false;
    // A camera switched off renders nothing: refused before anything is built. The panel, where it is
    // switched on again, opens it all the same.
    bool bRefuseSwitchedOff = true;
};

// The perspective-only options given that have no effect in Mode, as warnings.
std::vector<std::string> IneffectiveOptionWarnings(const FRenderOptions& O, int Mode);

// Parses the arguments that follow "render". False with Error set on the first mistake or on options that
// cannot work together; Warnings receives options that are valid but have no effect.
bool ParseRenderOptions(const std::vector<std::string>& Args, FRenderOptions& Out, std::string& Error,
                        std::vector<std::string>* Warnings = nullptr);

// The usage text of the render command.
const char* RenderUsage();

} // namespace talmero::cli
