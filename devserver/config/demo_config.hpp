#pragma once
// The configuration a newcomer gets without asking: found in the user's config folder, and
// written there on first run with fresh random secrets.

#include <optional>
#include <string>

#include "devserver/config/config.hpp"

namespace devserver {

/// $XDG_CONFIG_HOME/vexa-devserver/config.json, else ~/.config/vexa-devserver/config.json.
/// Empty when neither variable is set.
std::string default_config_path();

/// A demo configuration: a random monitor key and map key, one application and three demo
/// accounts with random passwords and keys: `demo` with two titles (one of them MP4), and the
/// remote-assistance pair `field` and `instructor`, each with a title of its own.
Config make_demo_config();

struct DefaultConfig {
  std::optional<Config> config;
  std::string path;
  bool created = false;  ///< written by this call
  std::string error;
};

/// Reads the default configuration file, writing a demo one first when there is none.
DefaultConfig load_or_create_default_config();

/// Writes `text` atomically, readable by the owner only, creating the folder (0700).
bool write_private_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace devserver
