#pragma once
// "talmero render": a level seen through a CAVE data set, rendered frame by frame by the plugin in the engine
// stand-in, and the pictures of the last frame written to a folder.
#include <string>
#include <vector>

namespace talmero::cli
{

// Args are the arguments after "render". GlobalProject is the --project given before the command (empty when
// none was). Returns the process exit status: 0 when every picture was written, 2 for a mistake in the
// command line, 1 for any other failure.
int RunRender(const std::vector<std::string>& Args, const std::string& GlobalProject);

} // namespace talmero::cli
