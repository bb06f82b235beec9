// talmero-gen: writes a generated CAVE data set folder and, optionally, a package holding it.
#include "DataSetGen.h"

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace
{

// Printed to stdout on --help, and to stderr after an unknown argument or when neither --out nor
// --package is given.
constexpr const char* kUsage =
    "usage: talmero-gen [--out <dir>] [--package <file.vrz>] [options]\n"
    "  --out <dir>             write 3D_data.bin, uv_data.bin and info_data.ini into <dir>\n"
    "  --package <file>        write a zip package (.vrz/.mzp) of the data set\n"
    "  --flat                  package files at the archive's top level instead of under Data/\n"
    "  --name <text>           UserName of the data set (default SampleCave)\n"
    "  --density <n>           quads per side of every screen (default 8)\n"
    "  --no-cylinder           box room only\n"
    "  --no-box                curved screen only\n"
    "  --ceiling               add the ceiling as a screen\n"
    "  --cylinder-segments <n> number of curved screens, 1 to 3 (default 1)\n"
    "  --source-set <n>        UV set id of the capture coordinates (default 38)\n"
    "  --kx-version <text>     KXVersion value (default 1.12)\n";

// Succeeds only when the whole text is one base-10 int in range. An empty string, " 12", "+5" or
// "99999999999" all fail. For "12x", Out already holds 12 when false is returned, but every caller
// stops on false.
bool ParseInt(std::string_view Text, int& Out)
{
    const auto [Ptr, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Out);
    return Ec == std::errc() && Ptr == Text.data() + Text.size();
}

} // namespace

// Reads every argument before generating anything, then generates the data set once and writes it.
// Exit codes are 0 for success or --help, 2 for any command-line mistake (nothing is written), and
// 1 when generation or writing throws.
int main(int Argc, char** Argv)
{
    talmero::gen::GenOptions Options;
    talmero::gen::PackageOptions Package;
    std::string OutDir, PackageFile;

    for (int I = 1; I < Argc; ++I)
    {
        const std::string_view Arg = Argv[I];
        auto Value = [&](std::string& Out)
        {
            if (I + 1 >= Argc)
            {
                std::fprintf(stderr, "talmero-gen: %s needs a value\n", Argv[I]);
                return false;
            }
            Out = Argv[++I];
            return true;
        };
        auto IntValue = [&](int& Out)
        {
            std::string Text;
            if (!Value(Text))
            {
                return false;
            }
            if (!ParseInt(Text, Out))
            {
                std::fprintf(stderr, "talmero-gen: %s expects an integer, got '%s'\n", Argv[I - 1],
                             Text.c_str());
                return false;
            }
            return true;
        };
        bool Ok = true;
        // Returns at once, even after other flags, so --help never writes files.
        if (Arg == "--help" || Arg == "-h")
        {
            std::fputs(kUsage, stdout);
            return 0;
        }
        else if (Arg == "--out")
            Ok = Value(OutDir);
        else if (Arg == "--package")
            Ok = Value(PackageFile);
        else if (Arg == "--flat")
            Package.Flat = true;
        else if (Arg == "--name")
            Ok = Value(Options.UserName);
        else if (Arg == "--density")
            Ok = IntValue(Options.Density);
        else if (Arg == "--no-cylinder")
            Options.CylinderSegments = 0;
        else if (Arg == "--no-box")
            Options.Box = false;
        else if (Arg == "--ceiling")
            Options.Ceiling = true;
        else if (Arg == "--cylinder-segments")
        {
            // Each curved screen spans the same arc, and all of them together at most a full turn.
            const int Max = static_cast<int>(360.0 / Options.CylinderArcDeg + 1e-9);
            std::string Text;
            Ok = Value(Text);
            // With the default 120-degree arc, Max is 3, so "4" is rejected here. The 1e-9 keeps a
            // quotient just below a whole number from flooring one too low. A later --no-cylinder
            // still sets 0, because the last flag wins.
            if (Ok && (!ParseInt(Text, Options.CylinderSegments) || Options.CylinderSegments < 1 ||
                       Options.CylinderSegments > Max))
            {
                std::fprintf(stderr,
                             "talmero-gen: --cylinder-segments expects a whole number from 1 to %d (curved "
                             "screens of %g degrees each, at most 360 in all; --no-cylinder for none), got "
                             "'%s'\n",
                             Max, Options.CylinderArcDeg, Text.c_str());
                Ok = false;
            }
        }
        else if (Arg == "--source-set")
            Ok = IntValue(Options.SourceUvSet);
        else if (Arg == "--kx-version")
            Ok = Value(Options.KxVersion);
        else
        {
            // Stops at the first unknown argument without looking at the rest.
            std::fprintf(stderr, "talmero-gen: unknown argument '%s'\n%s", Argv[I], kUsage);
            return 2;
        }
        if (!Ok)
        {
            return 2;
        }
    }
    // Generation is skipped entirely when there is nowhere to put the result.
    if (OutDir.empty() && PackageFile.empty())
    {
        std::fprintf(stderr, "talmero-gen: nothing to write; give --out and/or --package\n%s", kUsage);
        return 2;
    }

    try
    {
        // Generate throws std::invalid_argument for options such as --density 0 or --no-box
        // together with --no-cylinder; the catch below turns that into exit code 1.
        const talmero::gen::DataSet Data = talmero::gen::Generate(Options);
        // The folder is written before the package, so if the folder write throws, no package is
        // written.
        if (!OutDir.empty())
        {
            talmero::gen::WriteDataSetFolder(Data, OutDir);
        }
        if (!PackageFile.empty())
        {
            talmero::gen::WritePackage(Data, PackageFile, Package);
        }
    }
    catch (const std::exception& E)
    {
        // The library's own messages already name the program.
        const std::string Message = E.what();
        // rfind with position 0 only checks whether the message starts with the program prefix, so
        // the prefix is never printed twice.
        std::fprintf(stderr, "%s%s\n",
                     Message.rfind("talmero-gen: ", 0) == 0 ? "" : "talmero-gen: ", Message.c_str());
        return 1;
    }
    return 0;
}
