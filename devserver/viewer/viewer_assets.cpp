#include "devserver/viewer/viewer_assets.hpp"

#include <fstream>
#include <map>
#include <sstream>

namespace devserver::viewer {

std::optional<std::string> player_script(const std::string& players_dir, std::string_view name) {
  // Only these files, so that no request names a path.
  static const std::map<std::string_view, std::string_view> files = {
      {"mpegts.js", "mpegts.js/dist/mpegts.js"},
      {"hls.js", "hls.js/dist/hls.min.js"},
  };
  static std::map<std::string, std::string> kept;  // the server runs on one thread
  auto file = files.find(name);
  if (file == files.end() || players_dir.empty()) return std::nullopt;
  const std::string path = players_dir + "/" + std::string(file->second);
  if (auto it = kept.find(path); it != kept.end()) return it->second;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return kept[path] = text.str();
}

}  // namespace devserver::viewer
