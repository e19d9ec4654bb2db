#include "app/installation.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vexa::app {
namespace {

bool is_alnum(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

// The key goes into the map address as a query value: only characters that need no escaping.
bool is_map_key(const std::string& k) {
  return k.size() == 39 && std::all_of(k.begin(), k.end(), [](char ch) {
           return is_alnum(ch) || ch == '-' || ch == '_';
         });
}

// A host name or address with an optional port, optionally after "http://" or "https://":
// nothing that could add a path, a query or credentials to the map address.
bool is_map_address(std::string a) {
  for (const char* scheme : {"http://", "https://"}) {
    if (a.rfind(scheme, 0) == 0) a.erase(0, std::char_traits<char>::length(scheme));
  }
  return !a.empty() && a.size() <= 255 && std::all_of(a.begin(), a.end(), [](char ch) {
    return is_alnum(ch) || ch == '-' || ch == '.' || ch == ':' || ch == '[' || ch == ']';
  });
}

}  // namespace

InstallationRead parse_installation(std::string_view json_text) {
  InstallationRead out;
  const auto json = nlohmann::json::parse(json_text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    out.error = "not a JSON object";
    return out;
  }
  if (auto it = json.find("rtmp_ports"); it != json.end()) {
    const bool pair = it->is_array() && it->size() == 2 && (*it)[0].is_number_integer() &&
                      (*it)[1].is_number_integer();
    std::array<int, 2> ports{};
    bool valid = pair;
    for (std::size_t i = 0; valid && i < 2; ++i) {
      const auto v = (*it)[i].get<long long>();
      valid = v >= 1 && v <= 65535;
      ports[i] = static_cast<int>(v);
    }
    if (valid) {
      out.installation.rtmp_ports = ports;
    } else {
      out.error = "rtmp_ports wants two port numbers";
    }
  }
  const auto add = [&out](const char* why) {
    out.error += std::string(out.error.empty() ? "" : "; ") + why;
  };
  if (auto it = json.find("rtmps_port"); it != json.end()) {
    if (it->is_number_integer() && it->get<long long>() >= 1 && it->get<long long>() <= 65535) {
      out.installation.rtmps_port = it->get<int>();
    } else {
      add("rtmps_port wants a port number");
    }
  }
  if (auto it = json.find("ca_file"); it != json.end()) {
    if (it->is_string() && !it->get<std::string>().empty()) {
      out.installation.ca_file = it->get<std::string>();
    } else {
      add("ca_file wants the path of a PEM file");
    }
  }
  if (auto it = json.find("monitor_key"); it != json.end()) {
    const auto is_key = [](const std::string& k) {
      return k.size() == 20 && std::all_of(k.begin(), k.end(), is_alnum);
    };
    if (it->is_string() && is_key(it->get<std::string>())) {
      out.installation.monitor_key = it->get<std::string>();
    } else {
      out.error +=
          std::string(out.error.empty() ? "" : "; ") + "monitor_key wants 20 letters and digits";
    }
  }
  const auto note = [&out](const char* why) {
    out.error += std::string(out.error.empty() ? "" : "; ") + why;
  };
  if (auto it = json.find("map_service_address"); it != json.end()) {
    if (it->is_string() && is_map_address(it->get<std::string>())) {
      out.installation.map_service_address = it->get<std::string>();
    } else {
      note("map_service_address wants host[:port] or http(s)://host[:port]");
    }
  }
  if (auto it = json.find("map_image_key"); it != json.end()) {
    if (it->is_string() && is_map_key(it->get<std::string>())) {
      out.installation.map_image_key = it->get<std::string>();
    } else {
      note("map_image_key wants 39 letters, digits, \"-\" or \"_\"");
    }
  }
  if (auto it = json.find("synthetic_position"); it != json.end()) {
    if (it->is_boolean()) {
      out.installation.synthetic_position = it->get<bool>();
    } else {
      note("synthetic_position wants true or false");
    }
  }
  return out;
}

}  // namespace vexa::app
