#pragma once
// Installation settings: a JSON file beside the settings record ("install.json"), written when
// the client is installed, read at each start. Absent file or keys: the defaults.
//   {"rtmp_ports": [1935, 80]}

#include <array>
#include <string>
#include <string_view>

namespace vexa::app {

struct Installation {
  std::array<int, 2> rtmp_ports{1935, 80};  // direct port first
};

struct InstallationRead {
  Installation installation;  // the defaults where the text says nothing usable
  std::string error;          // why (part of) the text was not taken; empty when all was
};

InstallationRead parse_installation(std::string_view json_text);

}  // namespace vexa::app
