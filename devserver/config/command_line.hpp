#pragma once
// vexa-devserver [--config FILE] [--web-port N] [--rtmp-ports A,B] [--rtmps-port N]
//                [--https-port N] [--bind ADDRESS]

#include <optional>
#include <string>
#include <vector>

#include "devserver/config/config.hpp"

namespace devserver {

struct Options {
  std::optional<std::string> config_path;
  std::optional<int> web_port;
  std::optional<std::vector<int>> rtmp_ports;
  std::optional<int> rtmps_port;
  std::optional<int> https_port;
  std::optional<std::string> bind;
  bool hash_password = false;  ///< read a password on stdin, print its hash, exit
  bool help = false;
};

struct OptionsResult {
  std::optional<Options> options;
  std::string error;
};

OptionsResult parse_command_line(const std::vector<std::string>& args);

/// Applies the command-line values over the file's.
void apply_options(const Options& options, Config& config);

extern const char* const usage_text;

}  // namespace devserver
