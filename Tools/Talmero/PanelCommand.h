#pragma once
// "talmero panel": the details panel of a camera on a data set, printed as text and driven from the command
// line (--set, --press) or line by line from a terminal (--interactive), then the pictures as "talmero
// render" writes them.
#include <string>
#include <vector>

namespace talmero::cli
{

// Args are the arguments after "panel"; GlobalProject is the --project given before the command. Returns the
// process exit status: 0 when everything asked for was done, 2 for a mistake in the command line (an unknown
// row, a value that does not parse, a hidden row), 1 for any other failure.
int RunPanel(const std::vector<std::string>& Args, const std::string& GlobalProject);

} // namespace talmero::cli
