#pragma once
// Command-line options of the client: one struct, filled by a table of options (options.cpp).
// To add an option: add its field here and one row to the table.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexa::app {

struct Options {
  bool headless = false;     // no window: print the status line and the error box instead
  std::string script_path;   // timed user input
  std::string dump_path;     // the screen model's state, written at exit
  std::string record_path;   // the settings record (default: the user's config folder)
  std::map<std::string, std::string> start_parameters;  // --param KEY=VALUE
  std::vector<std::string> arguments;                   // positional: a launch link
  // Sign in with these instead of the saved sign-in; the password comes from standard input.
  std::string server;
  std::string user;
  bool password_stdin = false;
  // Press the publish button as soon as it can be pressed, for the title with this stream name
  // (empty: the one chosen), and press it again this long after the start (none: never).
  bool broadcast = false;
  std::string title;
  std::optional<double> for_seconds;
  bool help = false;
};

struct ParseResult {
  std::optional<Options> options;  // none: error holds why
  std::string error;
};

ParseResult parse_options(const std::vector<std::string>& args);  // args without the program name
std::string usage();

}  // namespace vexa::app
