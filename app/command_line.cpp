/*
 * Turns argv into Options and decides whether the client goes on: an empty result means carry on,
 * a number is the exit code to end with.
 */
#include "app/command_line.hpp"

#include <cstdio>
#include <vector>

#include "app/terminal.hpp"

namespace vexa::app {

std::optional<int> read_command_line(int argc, char** argv, Options& options) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = parse_options(args);
  if (!parsed.options) {
    std::fprintf(terminal(), "vexa-encoder: %s\n%s", parsed.error.c_str(), usage().c_str());
    return 2;
  }
  options = std::move(*parsed.options);
  if (options.help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  return std::nullopt;
}

std::string launch_link(const Options& options) {
  // With --link A and a first argument B the result is A.
  if (!options.link.empty()) return options.link;
  return options.arguments.empty() ? std::string() : options.arguments.front();
}

}  // namespace vexa::app
