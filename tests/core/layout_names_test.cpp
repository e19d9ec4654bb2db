// Every element path the controller names literally must exist in the built-in layout, so a
// misspelt or undeclared name fails here instead of aborting a user's client.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "ui/screen.hpp"

namespace {

namespace fs = std::filesystem;

TEST(LayoutNames, EveryLiteralPathInTheControllerIsDeclared) {
  auto screen = vexa::ui::Screen::from_builtin_layout();
  // screen["a/b"], s["a"], app.screen["a"], screen.on("a", ...), screen.find("a"), element["child"]
  const std::regex uses(
      R"re((?:\b(?:screen|s|e|w|win)\s*(?:\(\))?\s*\[\s*|\b(?:screen|s)\s*(?:\(\))?\s*\.\s*(?:on|find|deliver)\s*\(\s*)"([^"]+)")re");
  // Lists of paths handed to a helper: hide(s, {"a", "b"}), set_visible(s, {"a"}, false).
  const std::regex lists(R"re(\b(?:hide|set_visible)\s*\(\s*s\s*,\s*\{([^}]*)\})re");
  const std::regex quoted(R"re("([^"]+)")re");
  int checked = 0;
  std::vector<std::string> missing;
  for (const char* dir :
       {"core", "account", "link", "capture", "broadcast", "assist", "views", "share"}) {
    fs::path folder = fs::path(VEXA_SOURCE_DIR) / dir;
    if (!fs::exists(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".hpp") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (std::sregex_iterator it(source.begin(), source.end(), uses), end; it != end; ++it) {
        const std::string path = (*it)[1];
        ++checked;
        if (!screen->find(path)) missing.push_back(entry.path().filename().string() + ": " + path);
      }
      for (std::sregex_iterator it(source.begin(), source.end(), lists), end; it != end; ++it) {
        const std::string list = (*it)[1];
        for (std::sregex_iterator q(list.begin(), list.end(), quoted); q != end; ++q) {
          ++checked;
          if (!screen->find((*q)[1].str()))
            missing.push_back(entry.path().filename().string() + ": " + (*q)[1].str());
        }
      }
    }
  }
  EXPECT_GT(checked, 20) << "the scan found almost nothing: has the naming pattern changed?";
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string all;
    for (auto& m : missing) all += "\n  " + m;
    return "names the layout lacks:" + all;
  }();
}

}  // namespace
