// Writes the header of checked screen names from the layout files: a type per element holding
// its children as members and its states as constants, and one constant per top-level element.
// Usage: vexa_write_element_names OUT.hpp LAYOUT.json...
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Node {
  std::string name;
  std::string path;
  std::string type;
  std::vector<std::string> states;
  std::vector<Node> children;
};

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "element names: " << what << "\n";
  std::exit(1);
}

bool is_identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// "send_video_fps_bft_q_view/fullscreen_bt" -> "SendVideoFpsBftQViewFullscreenBt".
std::string type_of(const std::string& path) {
  std::string out;
  bool upper = true;
  for (char c : path) {
    if (c == '_' || c == '/') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

Node read(const nlohmann::json& e, const std::string& parent) {
  Node n;
  n.name = e.at("name").get<std::string>();
  if (!is_identifier(n.name)) fail("\"" + n.name + "\" is no C++ identifier");
  n.path = parent.empty() ? n.name : parent + "/" + n.name;
  n.type = type_of(n.path);
  if (e.contains("states")) n.states = e.at("states").get<std::vector<std::string>>();
  std::set<std::string> members{"path"};
  for (const auto& s : n.states) {
    if (!is_identifier(s)) fail("state \"" + s + "\" of " + n.path + " is no C++ identifier");
    if (!members.insert(s).second) fail(n.path + " repeats the name \"" + s + "\"");
  }
  if (e.contains("children")) {
    for (const auto& c : e.at("children")) {
      n.children.push_back(read(c, n.path));
      if (!members.insert(n.children.back().name).second)
        fail(n.path + " repeats the name \"" + n.children.back().name + "\"");
    }
  }
  return n;
}

void write_type(std::ostream& out, const Node& n) {
  for (const auto& c : n.children) write_type(out, c);
  out << "struct " << n.type << " : Name {\n";
  out << "  constexpr " << n.type << "() : Name{\"" << n.path << "\"} {}\n";
  for (const auto& s : n.states) {
    out << "  static constexpr StateName<" << n.type << "> " << s << "{\"" << n.path << "\", \""
        << s << "\"};\n";
  }
  for (const auto& c : n.children) out << "  " << c.type << " " << c.name << "{};\n";
  out << "};\n";
}

void collect_types(const Node& n, std::set<std::string>& types) {
  if (!types.insert(n.type).second) fail("two elements give the type name " + n.type);
  for (const auto& c : n.children) collect_types(c, types);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: vexa_write_element_names OUT.hpp LAYOUT.json...");
  std::vector<Node> roots;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i]);
    if (!in) fail(std::string("cannot read ") + argv[i]);
    nlohmann::json doc;
    try {
      doc = nlohmann::json::parse(in);
      for (const auto& e : doc.at("elements")) roots.push_back(read(e, ""));
    } catch (const nlohmann::json::exception& e) {
      fail(std::string(argv[i]) + ": " + e.what());
    }
  }
  std::set<std::string> types, tops;
  for (const auto& r : roots) {
    collect_types(r, types);
    if (!tops.insert(r.name).second) fail("two top-level elements named " + r.name);
  }
  for (const auto& t : tops) {
    if (types.count(t)) fail("the top-level name " + t + " is also a type name");
  }

  std::ostringstream out;
  out << "#pragma once\n// Generated from ui/layout/*.json; do not edit.\n\n"
         "#include \"ui/name.hpp\"\n\nnamespace vexa::ui::el {\n\n";
  for (const auto& r : roots) {
    write_type(out, r);
    out << "inline constexpr " << r.type << " " << r.name << "{};\n\n";
  }
  out << "}  // namespace vexa::ui::el\n\nnamespace vexa {\nnamespace el = ui::el;\n}\n";

  // Rewritten only when it changes, so a layout edit that keeps the names rebuilds nothing.
  const std::string text = out.str();
  std::ifstream old(argv[1]);
  std::stringstream old_text;
  old_text << old.rdbuf();
  if (old && old_text.str() == text) return 0;
  std::ofstream file(argv[1]);
  file << text;
  return file ? 0 : 1;
}
