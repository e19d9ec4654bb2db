#pragma once
// A later start with a launch link hands the link to the client that runs already and ends.

#include <optional>
#include <string>

namespace vexa::app {

// The exit code when the running client took the link (0) or refused it (1), said on standard
// error; none when no client runs: this one starts and handles the link itself.
std::optional<int> hand_link_to_running_client(int& argc, char** argv, const std::string& link);

}  // namespace vexa::app
