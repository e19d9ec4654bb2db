/*
 * Turns the live screen into one indented JSON text. Elements are visited parent before child and
 * written into an ordered object, so the output follows layout order and two dumps can be compared
 * line by line. Properties shared by all kinds come first, then a switch adds those that only some
 * kinds have.
 */
#include "ui/dump.hpp"

#include <nlohmann/json.hpp>

namespace vexa::ui {

namespace {
// These words match the ones kind_from_text in ui/layout.cpp accepts; a new kind needs an entry in
// both.
const char* kind_name(ElementKind k) {
  switch (k) {
    case ElementKind::clip:
      return "clip";
    case ElementKind::button:
      return "button";
    case ElementKind::text:
      return "text";
    case ElementKind::text_input:
      return "text_input";
    case ElementKind::drop_down:
      return "drop_down";
    case ElementKind::slider:
      return "slider";
    case ElementKind::radio:
      return "radio";
    case ElementKind::data_grid:
      return "data_grid";
    case ElementKind::video_surface:
      return "video_surface";
    case ElementKind::web_view:
      return "web_view";
    case ElementKind::window:
      return "window";
  }
  return "clip";
}
}  // namespace

std::string dump_screen_json(Screen& screen) {
  nlohmann::ordered_json elements = nlohmann::ordered_json::object();
  for (Element* e : screen.all_elements()) {
    nlohmann::ordered_json j;
    j["kind"] = kind_name(e->kind());
    j["visible"] = e->visible();
    j["enabled"] = e->enabled();
    j["state"] = e->state();
    j["text"] = e->disclosed_text();
    // The raw markup is left out for a password field, because text() would bypass the masking of
    // disclosed_text().
    if (e->is_html() && !e->password()) j["html"] = e->text();
    j["geometry"] = {e->x(), e->y(), e->width(), e->height()};
    j["alpha"] = e->alpha();
    if (!e->parent()) j["depth"] = screen.depth(*e);
    switch (e->kind()) {
      case ElementKind::drop_down:
      case ElementKind::data_grid: {
        j["selected_index"] = e->selected_index();
        // Starting from an explicit array makes an empty list print as [] and not null; each item
        // becomes [label, data].
        auto items = nlohmann::ordered_json::array();
        for (const auto& item : e->items()) items.push_back({item.label, item.data});
        j["items"] = items;
        break;
      }
      case ElementKind::radio:
        j["selected"] = e->selected();
        break;
      case ElementKind::slider:
        j["value"] = e->value();
        break;
      case ElementKind::button:
        j["emphasized"] = e->emphasized();
        break;
      default:
        break;
    }
    elements[e->path()] = std::move(j);
  }
  nlohmann::ordered_json doc;
  doc["elements"] = std::move(elements);
  // Invalid UTF-8 from outside (a device name) is replaced rather than failing the dump.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace vexa::ui
