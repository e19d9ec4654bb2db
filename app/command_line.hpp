#pragma once
// The command line as the client reads it before anything starts: the options, or the end of
// the run for --help and a bad option, and the launch link the system started the client with.

#include <optional>
#include <string>

#include "app/options.hpp"

namespace vexa::app {

// Fills `options`; an exit code when the client ends here (usage printed: 0 for --help, 2 for
// a bad option, said on standard error).
std::optional<int> read_command_line(int argc, char** argv, Options& options);

// --link, or else the first argument; empty when there is none.
std::string launch_link(const Options& options);

}  // namespace vexa::app
