#include "app/installation.hpp"

#include <algorithm>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace vexa::app {
namespace {

using Json = nlohmann::json;

bool is_port(const Json& v) {
  return v.is_number_integer() && v.get<long long>() >= 1 && v.get<long long>() <= 65535;
}

bool is_port_pair(const Json& v) {
  return v.is_array() && v.size() == 2 && is_port(v[0]) && is_port(v[1]);
}

// A string that `check` accepts.
template <class Check>
auto text_that(Check check) {
  return [check](const Json& v) { return v.is_string() && check(v.get<std::string>()); };
}

bool is_alnum(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

bool is_monitor_key(const std::string& k) {
  return k.size() == 20 && std::all_of(k.begin(), k.end(), is_alnum);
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
  const auto json = Json::parse(json_text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    out.error = "not a JSON object";
    return out;
  }
  // The key's value goes into `field` when `usable` says so; else why is noted and the default
  // stays.
  const auto take = [&](const char* key, auto usable, auto& field, const char* why) {
    const auto it = json.find(key);
    if (it == json.end()) return;
    if (usable(*it)) {
      field = it->template get<std::decay_t<decltype(field)>>();
    } else {
      out.error += std::string(out.error.empty() ? "" : "; ") + why;
    }
  };
  auto& in = out.installation;
  take("rtmp_ports", is_port_pair, in.rtmp_ports, "rtmp_ports wants two port numbers");
  take("rtmps_port", is_port, in.rtmps_port, "rtmps_port wants a port number");
  take("ca_file", text_that([](const std::string& path) { return !path.empty(); }), in.ca_file,
       "ca_file wants the path of a PEM file");
  take("monitor_key", text_that(is_monitor_key), in.monitor_key,
       "monitor_key wants 20 letters and digits");
  take("map_service_address", text_that(is_map_address), in.map_service_address,
       "map_service_address wants host[:port] or http(s)://host[:port]");
  take("map_image_key", text_that(is_map_key), in.map_image_key,
       "map_image_key wants 39 letters, digits, \"-\" or \"_\"");
  take(
      "synthetic_position", [](const Json& v) { return v.is_boolean(); }, in.synthetic_position,
      "synthetic_position wants true or false");
  take("local_recording", text_that([](const std::string& path) { return !path.empty(); }),
       in.local_recording, "local_recording wants the path of a folder");
  return out;
}

}  // namespace vexa::app
