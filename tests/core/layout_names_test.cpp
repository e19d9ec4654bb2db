// The controller addresses the screen only through the generated names (ui/element_names.hpp):
// no element looked up by a string, no state set or compared as a string. A string slipping
// back in would again abort a user's client on a typo instead of failing the build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ui/screen.hpp"

namespace {

namespace fs = std::filesystem;

// Every full path and every bare name the layout declares.
std::set<std::string> layout_names() {
  auto screen = vexa::ui::Screen::from_builtin_layout();
  std::set<std::string> names;
  for (const auto* e : screen->all_elements()) {
    names.insert(e->path());
    names.insert(e->name());
  }
  return names;
}

// What in `source` still reaches the screen by a string, one line per finding.
std::vector<std::string> string_uses(const std::string& source,
                                     const std::set<std::string>& names) {
  // x["name"], screen.on("name", ...), find("name"), deliver("name"), surface("name")
  static const std::regex lookup(
      R"re((?:\[|\b(?:on|find|find_child|deliver|has_handler|surface)\()\s*"([^"]*)")re");
  // Any literal that is a nested path of the layout ("window3/cameradevice") or, inside a
  // brace list, a bare element name ({"video_mat", "moni_mat"}).
  static const std::regex literal(R"re("([A-Za-z0-9_]+(?:/[A-Za-z0-9_]+)*)")re");
  static const std::regex string_state(R"re(set_state\([^;]*"|\.state\(\)|state\(\)\s*[!=]=)re");
  // A name put together at run time: x["video_preset" + n], x[family + "_preset"].
  static const std::regex built(R"re([\w)\]]\[[^\]\[]*(?:"\s*\+|\+\s*")[^\]\[]*\])re");
  // x[name] where the file declares `name` as a string (std::string_view name, const char* name).
  static const std::regex string_declaration(
      R"re((?:std::string_view|std::string|const char\s*\*)\s*&?\s*(\w+))re");
  static const std::regex index(R"re(\[\s*(\w+)\s*\])re");
  std::set<std::string> strings;
  for (std::sregex_iterator it(source.begin(), source.end(), string_declaration), end; it != end;
       ++it)
    strings.insert((*it)[1]);
  std::vector<std::string> found;
  std::istringstream lines(source);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const auto where = std::to_string(number) + ": ";
    for (std::sregex_iterator it(line.begin(), line.end(), lookup), end; it != end; ++it) {
      if (names.count((*it)[1])) found.push_back(where + (*it)[0].str());
    }
    for (std::sregex_iterator it(line.begin(), line.end(), literal), end; it != end; ++it) {
      const std::string text = (*it)[1];
      if (text.find('/') != std::string::npos && names.count(text))
        found.push_back(where + (*it)[0].str());
    }
    for (std::sregex_iterator it(line.begin(), line.end(), index), end; it != end; ++it) {
      if (strings.count((*it)[1])) found.push_back(where + (*it)[0].str());
    }
    if (std::regex_search(line, string_state) || std::regex_search(line, built))
      found.push_back(where + line);
  }
  return found;
}

TEST(LayoutNames, TheScanFindsEveryStringForm) {
  const std::set<std::string> names{"doPublish_mc", "window3", "window3/cameradevice",
                                    "cameradevice"};
  struct Case {
    const char* source;
    bool found;
  };
  const Case cases[] = {
      {R"(s["doPublish_mc"].set_visible(true);)", true},
      {R"(win3["cameradevice"].set_enabled(false);)", true},
      {R"(screen.on("window3/cameradevice", EventType::click, h);)", true},
      {R"(ctx.svc.surfaces->surface("doPublish_mc");)", true},
      {R"(hide(s, {"window3/cameradevice", "x"});)", true},
      {R"(s[el::doPublish_mc].set_state("broadcast_stop");)", true},
      {R"(if (button.state() == "broadcast_stop") {)", true},
      {R"(const std::string now = e.state();)", true},
      {R"(win3["video_preset" + std::to_string(i)].set_emphasized(true);)", true},
      {"void f(std::string_view list) {\n  win3[list].set_enabled(true);", true},
      {"void f(const char* list) { return box[list].selected_index(); }", true},
      {R"(s[el::window3.cameradevice].set_enabled(false);)", false},
      {R"(s.set_state(el::doPublish_mc.broadcast_stop);)", false},
      {R"(if (s.in_state(el::doPublish_mc.broadcast_start)) {)", false},
      {R"(handlers["remote_msg"] = h;)", false},
      {R"(settings.set("cameradevice", value);)", false},
      {"void f(ui::Name list) { return box[list].selected_index(); }", false},
      {"const std::string text = rows[i];", false},
      {R"(caption.set_text("[CH " + code + "]");)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!string_uses(c.source, names).empty(), c.found) << c.source;
  }
}

TEST(LayoutNames, TheControllerReachesTheScreenOnlyByCheckedNames) {
  const auto names = layout_names();
  int files = 0;
  std::vector<std::string> found;
  for (const char* dir :
       {"core", "share", "views", "capture", "broadcast", "assist", "link", "account", "session"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(VEXA_SOURCE_DIR) / dir)) {
      const auto ext = entry.path().extension();
      if (ext != ".cpp" && ext != ".hpp") continue;
      ++files;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      for (const auto& use : string_uses(text.str(), names))
        found.push_back(std::string(dir) + "/" + entry.path().filename().string() + ":" + use);
    }
  }
  EXPECT_GT(files, 0) << "the controller folders were not found under " << VEXA_SOURCE_DIR;
  EXPECT_TRUE(found.empty()) << [&] {
    std::string all;
    for (const auto& f : found) all += "\n  " + f;
    return "the screen reached by a string:" + all;
  }();
}

}  // namespace
