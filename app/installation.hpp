#pragma once
// Installation settings: a JSON file beside the settings record ("install.json"), written when
// the client is installed, read at each start. Absent file or keys: the defaults.
//   {"rtmp_ports": [1935, 80], "rtmps_port": 443, "ca_file": "/path/ca.pem",
//    "monitor_key": "vexaMonitorKey000001",
//    "map_service_address": "maps.vexa-encoder.example",
//    "map_image_key": "vexa-map-key-00000000000000000000000000", "synthetic_position": false,
//    "local_recording": "/home/me/Videos/broadcasts"}

#include <array>
#include <string>
#include <string_view>

namespace vexa::app {

struct Installation {
  std::array<int, 2> rtmp_ports{1935, 80};  // direct port first
  int rtmps_port = 443;                     // tried first with the encrypted option
  // A PEM file of certificate authorities trusted beside the system's (a private service);
  // empty: the system's only.
  std::string ca_file;
  std::string monitor_key =
      "vexaMonitorKey000001";  // the media host's monitor key: 20 letters and digits
  // The static-map service of the position view: host[:port], reached over HTTPS, or a whole
  // "http://host:port" base (a development server), and its 39-character key.
  std::string map_service_address = "maps.vexa-encoder.example";
  std::string map_image_key = "vexa-map-key-00000000000000000000000000";
  // The synthetic position walk in place of the machine's position source.
  bool synthetic_position = false;
  // Every broadcast is also recorded into this folder (made when missing); empty: not recorded.
  std::string local_recording;
};

struct InstallationRead {
  Installation installation;  // the defaults where the text says nothing usable
  std::string error;          // why (part of) the text was not taken; empty when all was
};

InstallationRead parse_installation(std::string_view json_text);

}  // namespace vexa::app
