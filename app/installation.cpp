#include "app/installation.hpp"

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
  return out;
}

}  // namespace vexa::app
