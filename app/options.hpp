#pragma once
// Command-line options of the client: one struct, filled by a table of options (options.cpp).
// To add an option: add its field here and one row to the table.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexa::app {

struct Options {
  bool headless = false;     // no window, even where there is a display
  bool window = false;       // the window, even where no display is named (Qt's offscreen platform)
  bool synthetic_devices = false;  // the test-pattern camera and tone microphone only
  bool report_drawn = false;       // say on standard error when the login window is first drawn
  std::string script_path;   // timed user input
  std::string commands_path; // script lines read while running (a named pipe)
  std::string dump_path;     // the screen model's state, written at exit
  std::string record_path;   // the settings record (default: the user's config folder)
  std::map<std::string, std::string> start_parameters;  // --param KEY=VALUE
  std::vector<std::string> arguments;                   // positional: a launch link
  // Sign in with these instead of the saved sign-in; the password comes from standard input.
  std::string server;
  std::string user;
  bool password_stdin = false;
  bool help = false;
};

struct ParseResult {
  std::optional<Options> options;  // none: error holds why
  std::string error;
};

ParseResult parse_options(const std::vector<std::string>& args);  // args without the program name
std::string usage();

}  // namespace vexa::app
