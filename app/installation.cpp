#include "app/installation.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace vexa::app {

InstallationRead parse_installation(std::string_view json_text) {
  InstallationRead out;
  const auto json = nlohmann::json::parse(json_text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    out.error = "not a JSON object";
    return out;
  }
  if (auto it = json.find("rtmp_ports"); it != json.end()) {
    const bool pair = it->is_array() && it->size() == 2 && (*it)[0].is_number_integer() && (*it)[1].is_number_integer();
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
  if (auto it = json.find("monitor_key"); it != json.end()) {
    const auto is_key = [](const std::string& k) {
      return k.size() == 20 &&
             std::all_of(k.begin(), k.end(), [](char ch) {
               return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
             });
    };
    if (it->is_string() && is_key(it->get<std::string>())) {
      out.installation.monitor_key = it->get<std::string>();
    } else {
      out.error += std::string(out.error.empty() ? "" : "; ") + "monitor_key wants 20 letters and digits";
    }
  }
  return out;
}

}  // namespace vexa::app
