// Reads layout documents (ui/layout/README.md) into the screen model.
#include <nlohmann/json.hpp>

#include <set>
#include <stdexcept>

#include "ui/screen.hpp"

namespace vexa::ui {

namespace detail {
// Generated at build time from ui/layout/*.json (cmake/embed_layout.cmake).
extern const char* const builtin_layout_names[];
// Runs parallel to builtin_layout_names: index i in both means the same document, and
// builtin_layout_count bounds both.
extern const char* const builtin_layout_texts[];
extern const std::size_t builtin_layout_count;
}  // namespace detail

namespace {

using nlohmann::json;

// Never returns, so code after a failed check may rely on what was checked, as build does when it
// dereferences the kind. It throws std::runtime_error, the type from_builtin_layout catches to put
// the document's name in front.
[[noreturn]] void bad_layout(const std::string& where, const std::string& what) {
  throw std::runtime_error("layout: " + where + ": " + what);
}

// The match is exact, including case. An unknown word gives nullopt, which build reports together
// with the element's path.
std::optional<ElementKind> kind_from_text(std::string_view s) {
  static constexpr std::pair<std::string_view, ElementKind> kinds[] = {
      {"clip", ElementKind::clip},
      {"button", ElementKind::button},
      {"text", ElementKind::text},
      {"text_input", ElementKind::text_input},
      {"drop_down", ElementKind::drop_down},
      {"slider", ElementKind::slider},
      {"radio", ElementKind::radio},
      {"data_grid", ElementKind::data_grid},
      {"video_surface", ElementKind::video_surface},
      {"web_view", ElementKind::web_view},
      {"window", ElementKind::window}};
  for (auto [name, kind] : kinds) {
    if (name == s) return kind;
  }
  return std::nullopt;
}

// The whole vocabulary of an element. A key missing here makes the load fail, so a new property
// has to be added here as well as read in build. "comment" is accepted but not read.
const std::set<std::string, std::less<>>& known_keys() {
  static const std::set<std::string, std::less<>> keys = {
      "name", "kind",       "rect",     "states",         "state",    "visible", "enabled",
      "text", "html",       "items",    "selected_index", "value",    "range",   "alpha",
      "rows", "row_height", "selected", "emphasized",     "children", "comment", "password"};
  return keys;
}

// Integers and fractions both pass and come back as double; a quoted number such as "12" is
// refused.
double number_at(const json& j, const std::string& where, const char* what) {
  if (!j.is_number()) bad_layout(where, std::string(what) + " must be a number");
  return j.get<double>();
}

}  // namespace

// Adds one document to whatever the screen already holds. The caller owns design_set and passes
// the same flag for each document of a screen, which is how a second "design" is noticed. An error
// throws midway and leaves earlier elements in place; the factory functions then discard the whole
// screen.
void Screen::load_document(std::string_view json_text, bool& design_set) {
  json doc;
  try {
    doc = json::parse(json_text);
  } catch (const json::parse_error& e) {
    bad_layout("document", e.what());
  }
  if (!doc.is_object()) bad_layout("document", "must be an object");
  for (auto& [key, value] : doc.items()) {
    if (key != "elements" && key != "design" && key != "comment") {
      bad_layout("document", "unknown key \"" + key + "\"");
    }
  }
  if (doc.contains("design")) {
    const json& d = doc["design"];
    if (design_set) bad_layout("document", "only one document may set \"design\"");
    design_set = true;
    if (!d.is_array() || d.size() != 2) bad_layout("design", "must be [width, height]");
    design_width_ = number_at(d[0], "design", "width");
    design_height_ = number_at(d[1], "design", "height");
    // Zero is refused as well as negative sizes, so [0, 600] fails.
    if (!(design_width_ > 0 && design_height_ > 0)) bad_layout("design", "must be positive");
  }
  // A document may carry only a design size or a comment.
  if (!doc.contains("elements")) return;
  const json& elements = doc["elements"];
  if (!elements.is_array()) bad_layout("elements", "must be a list");

  // Builds one element and its children; parent null for a top-level element.
  std::function<std::unique_ptr<Element>(const json&, Element*)> build;
  // Held in a std::function so that it can call itself for children. Elements live on the heap, so
  // the parent pointer given to a child stays valid when the owning unique_ptr is later moved into
  // children_ or roots_.
  build = [&](const json& j, Element* parent) -> std::unique_ptr<Element> {
    // Until the name has been read, errors can only point to the parent, as in "window3/?".
    std::string where = parent ? parent->path() + "/?" : "?";
    if (!j.is_object()) bad_layout(where, "an element must be an object");
    if (!j.contains("name") || !j["name"].is_string()) bad_layout(where, "element without a name");
    std::string name = j["name"].get<std::string>();
    where = parent ? parent->path() + "/" + name : name;
    // The slash separates the parts of a path, so a name containing one could not be told from a
    // nested element.
    if (name.empty() || name.find('/') != std::string::npos) bad_layout(where, "bad name");
    for (auto& [key, value] : j.items()) {
      if (!known_keys().count(key)) bad_layout(where, "unknown key \"" + key + "\"");
    }
    if (!j.contains("kind") || !j["kind"].is_string()) bad_layout(where, "element without a kind");
    auto kind = kind_from_text(j["kind"].get<std::string>());
    if (!kind) bad_layout(where, "unknown kind \"" + j["kind"].get<std::string>() + "\"");

    std::unique_ptr<Element> e(new Element(*this, parent, name, *kind));
    if (j.contains("rect")) {
      const json& r = j["rect"];
      if (!r.is_array() || r.size() != 4) bad_layout(where, "rect must be [x, y, width, height]");
      e->rect_ = {number_at(r[0], where, "x"), number_at(r[1], where, "y"),
                  number_at(r[2], where, "width"), number_at(r[3], where, "height")};
    }
    if (j.contains("states")) {
      if (!j["states"].is_array()) bad_layout(where, "states must be a list of texts");
      for (const json& s : j["states"]) {
        if (!s.is_string()) bad_layout(where, "states must be a list of texts");
        e->states_.push_back(s.get<std::string>());
      }
      // The first declared state is the starting one unless "state" picks another: states ["off",
      // "on"] start as "off". The list must therefore be read before "state", which is checked
      // against it.
      if (!e->states_.empty()) e->state_ = e->states_.front();
    }
    if (j.contains("state")) {
      if (!j["state"].is_string()) bad_layout(where, "state must be a text");
      std::string s = j["state"].get<std::string>();
      if (std::find(e->states_.begin(), e->states_.end(), s) == e->states_.end()) {
        bad_layout(where, "state \"" + s + "\" is not among its states");
      }
      e->state_ = s;
    }
    // An absent key leaves the element's default untouched. Only true and false are accepted, not
    // 0 or 1.
    auto flag = [&](const char* key, bool& field) {
      if (!j.contains(key)) return;
      if (!j[key].is_boolean()) bad_layout(where, std::string(key) + " must be true or false");
      field = j[key].get<bool>();
    };
    flag("visible", e->visible_);
    flag("enabled", e->enabled_);
    flag("selected", e->selected_);
    flag("emphasized", e->emphasized_);
    flag("password", e->password_);
    if (e->password_ && e->kind_ != ElementKind::text_input)
      bad_layout(where, "only a text input takes a password");
    if (j.contains("text")) {
      if (!j["text"].is_string()) bad_layout(where, "text must be a text");
      e->text_ = j["text"].get<std::string>();
    }
    flag("html", e->html_);
    if (j.contains("items")) {
      if (!j["items"].is_array()) bad_layout(where, "items must be a list");
      for (const json& it : j["items"]) {
        if (it.is_string()) {
          // A plain text serves as both label and data: "ch01" becomes the pair ("ch01", "ch01").
          e->items_.push_back({it.get<std::string>(), it.get<std::string>()});
        } else if (it.is_array() && it.size() == 2 && it[0].is_string() && it[1].is_string()) {
          e->items_.push_back({it[0].get<std::string>(), it[1].get<std::string>()});
        } else {
          bad_layout(where, "an item is a text or [label, data]");
        }
      }
    }
    if (j.contains("selected_index")) {
      double i = number_at(j["selected_index"], where, "selected_index");
      // Needs the items already read, since their count is the upper limit. With three items -1 to
      // 2 is accepted, where -1 means no selection; with none only -1 fits.
      if (i < -1 || i >= static_cast<double>(e->items_.size())) {
        bad_layout(where, "selected_index outside its items");
      }
      e->selected_index_ = static_cast<int>(i);
    }
    if (j.contains("range")) {
      const json& r = j["range"];
      if (!r.is_array() || r.size() != 2) bad_layout(where, "range must be [minimum, maximum]");
      e->minimum_ = number_at(r[0], where, "minimum");
      e->maximum_ = number_at(r[1], where, "maximum");
      // Equal bounds are allowed; only a reversed range fails.
      if (e->minimum_ > e->maximum_) bad_layout(where, "range minimum above maximum");
    }
    if (j.contains("value")) e->value_ = number_at(j["value"], where, "value");
    if (j.contains("alpha")) e->alpha_ = number_at(j["alpha"], where, "alpha");
    if (j.contains("rows")) e->row_count_ = static_cast<int>(number_at(j["rows"], where, "rows"));
    if (j.contains("row_height")) e->row_height_ = number_at(j["row_height"], where, "row_height");

    if (j.contains("children")) {
      if (!j["children"].is_array()) bad_layout(where, "children must be a list");
      std::set<std::string> seen;
      for (const json& c : j["children"]) {
        // The child gets its parent before the parent is attached to the screen. That is enough
        // for error paths, because the parent already knows its own name and parent.
        auto child = build(c, e.get());
        // The set is local to one parent, so the same name may occur under different parents,
        // where the full paths differ.
        if (!seen.insert(child->name_).second)
          bad_layout(where, "two children named \"" + child->name_ + "\"");
        e->children_.push_back(std::move(child));
      }
    }
    return e;
  };

  for (const json& j : elements) {
    auto e = build(j, nullptr);
    // Looked up before the element is added, so it cannot find itself. Elements of earlier
    // documents are already in the screen, so a name repeated across documents is caught too.
    if (find(e->name_)) bad_layout(e->name_, "declared twice");
    // order_ only refers to the element while roots_ owns it. The raw pointer has to be taken
    // first, because e is empty after the move.
    order_.push_back(e.get());
    roots_.push_back(std::move(e));
  }
}

// Documents are loaded in the given order into one screen, sharing a single design flag.
std::unique_ptr<Screen> Screen::from_layout_documents(
    const std::vector<std::string_view>& json_texts) {
  std::unique_ptr<Screen> screen(new Screen());
  bool design_set = false;
  for (auto text : json_texts) screen->load_document(text, design_set);
  return screen;
}

std::unique_ptr<Screen> Screen::from_layout_json(std::string_view json_text) {
  return from_layout_documents({json_text});
}

// Repeats the loop of from_layout_documents so that each error can name its document, giving
// "name: layout: element: reason".
std::unique_ptr<Screen> Screen::from_builtin_layout() {
  std::unique_ptr<Screen> screen(new Screen());
  bool design_set = false;
  for (std::size_t i = 0; i < detail::builtin_layout_count; ++i) {
    try {
      screen->load_document(detail::builtin_layout_texts[i], design_set);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(std::string(detail::builtin_layout_names[i]) + ": " + e.what());
    }
  }
  return screen;
}

// Lists each parent ahead of its children, with siblings in layout order. The screen keeps
// ownership, so the pointers are good only while it lives.
std::vector<Element*> Screen::all_elements() {
  std::vector<Element*> out;
  std::function<void(Element&)> walk = [&](Element& e) {
    out.push_back(&e);
    for (auto& c : e.children_) walk(*c);
  };
  for (auto& r : roots_) walk(*r);
  return out;
}

}  // namespace vexa::ui
