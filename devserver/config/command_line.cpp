/*
 * Turns the argument list into Options and later lays those over a Config. Parsing stops at the
 * first bad argument and returns an error text in place of options, so a caller never sees
 * half-read options. Values that were not given stay unset, which lets apply_options tell "not
 * given" from port 0. It has to run after the configuration is loaded, or the file's values would
 * win.
 */
#include "devserver/config/command_line.hpp"

#include <charconv>

#include <fmt/format.h>

namespace devserver {
namespace {

std::optional<int> parse_port(std::string_view text) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end pointer must be checked
  // too: "80x" would otherwise read as 80. An empty text and a number too large for int come back
  // as an error code.
  if (ec != std::errc{} || ptr != text.data() + text.size() || value < 0 || value > 65535) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::vector<int>> parse_ports(std::string_view text) {
  std::vector<int> ports;
  std::size_t start = 0;
  // Runs once more after the last comma, so an empty piece is refused wherever it stands: "1935,"
  // and "1935,,1936" both fail.
  while (true) {
    auto comma = text.find(',', start);
    auto piece =
        text.substr(start, comma == std::string_view::npos ? text.size() - start : comma - start);
    auto port = parse_port(piece);
    if (!port) return std::nullopt;
    ports.push_back(*port);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return ports;
}

}  // namespace

const char* const usage_text =
    "usage: vexa-devserver [--config FILE] [--web-port N] [--rtmp-ports A,B] [--rtmps-port N]\n"
    "                      [--https-port N] [--bind ADDRESS]\n"
    "       vexa-devserver --hash-password   (reads a password on stdin, prints a password_hash)\n"
    "Without --config the configuration in $XDG_CONFIG_HOME/vexa-devserver (or\n"
    "~/.config/vexa-devserver) is used, and created with demo accounts on first run.\n"
    "Port 0 picks a free port; the listeners are printed at start.\n"
    "--rtmps-port and --https-port add RTMP and the web service over TLS; the self-signed\n"
    "certificate is made beside the configuration on first use and printed as the CA file.\n";

OptionsResult parse_command_line(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves the loop's own i past it, so that it is not read as an
    // option. It is taken even when it starts with "--".
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--hash-password") {
      o.hash_password = true;
    } else if (a == "--config") {
      auto v = value();
      if (!v || v->empty()) return {std::nullopt, "--config needs a file"};
      o.config_path = *v;
    } else if (a == "--web-port") {
      auto v = value();
      auto port = v ? parse_port(*v) : std::nullopt;
      if (!port) return {std::nullopt, "--web-port needs a port number (0-65535)"};
      o.web_port = *port;
    } else if (a == "--rtmp-ports") {
      auto v = value();
      auto ports = v ? parse_ports(*v) : std::nullopt;
      if (!ports) return {std::nullopt, "--rtmp-ports needs port numbers separated by commas"};
      // A repeated option replaces the earlier value; the lists are not joined.
      o.rtmp_ports = *ports;
    } else if (a == "--rtmps-port" || a == "--https-port") {
      auto v = value();
      auto port = v ? parse_port(*v) : std::nullopt;
      if (!port) return {std::nullopt, fmt::format("{} needs a port number (0-65535)", a)};
      (a == "--rtmps-port" ? o.rtmps_port : o.https_port) = *port;
    } else if (a == "--bind") {
      auto v = value();
      if (!v || v->empty()) return {std::nullopt, "--bind needs an address"};
      o.bind = *v;
    } else {
      return {std::nullopt, fmt::format("unknown argument: {}", a)};
    }
  }
  return {o, {}};
}

// Copies only values that were given. The config path and the two flags have no counterpart here
// and are left to the caller.
void apply_options(const Options& options, Config& config) {
  if (options.web_port) config.web_port = *options.web_port;
  if (options.rtmp_ports) config.rtmp_ports = *options.rtmp_ports;
  if (options.bind) config.bind = *options.bind;
  if (options.rtmps_port) config.rtmps_port = *options.rtmps_port;
  if (options.https_port) config.https_port = *options.https_port;
}

}  // namespace devserver
