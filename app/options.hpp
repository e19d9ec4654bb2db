#pragma once
// Command-line options of the client: one struct, filled by a table of options (options.cpp).
// To add an option: add its field here and one row to the table.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexa::app {

struct Options {
  bool headless = false;  // no window, even where there is a display
  bool window = false;    // the window, even where no display is named (Qt's offscreen platform)
  bool synthetic_devices =
      false;  // the test-pattern camera, tone microphone and synthetic position only
  bool report_drawn = false;   // say on standard error when the login window is first drawn
  bool report_frames = false;  // say on standard error each second how many frames were encoded
  std::string local_record;    // record every broadcast into this folder (over install.json)
  std::string script_path;     // timed user input
  std::string commands_path;   // script lines read while running (a named pipe)
  std::string dump_path;       // the screen model's state, written at exit
  std::string record_path;     // the settings record (default: the user's config folder)
  std::map<std::string, std::string> start_parameters;  // --param KEY=VALUE
  std::vector<std::string> arguments;                   // positional: a launch link
  // Sign in with these instead of the saved sign-in; the password comes from standard input.
  std::string server;
  std::string user;
  bool password_stdin = false;
  // The media-server ports the probe tries, direct first (installation default 1935, 80).
  std::optional<std::array<int, 2>> rtmp_ports;
  // The RTMPS port the probe tries first with the encrypted option (installation default 443).
  std::optional<int> rtmps_port;
  bool connect = false;  // press the connect button once the probe has found the server
  std::string link;      // a launch link handed over at start-up, as the desktop does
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

// "A,B": two port numbers from 1 to 65535; none when the text is anything else.
std::optional<std::array<int, 2>> parse_port_pair(const std::string& text);
// One port number from 1 to 65535; none when the text is anything else.
std::optional<int> parse_port(const std::string& text);

}  // namespace vexa::app
