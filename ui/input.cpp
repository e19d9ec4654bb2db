/*
 * Plays user actions on the screen model by path. Each function looks the element up, refuses if
 * it cannot be reached or the action does not fit, changes the element, and only then delivers the
 * event, so that handlers read the new state from the element. The result tells whether the action
 * took place, not whether a handler was there.
 */
#include "ui/input.hpp"

namespace vexa::ui {

namespace {

// An unknown path and an unreachable element give the same null, so callers need one test.
Element* reachable(Screen& screen, std::string_view path) {
  Element* e = screen.find(path);
  return e && e->reachable() ? e : nullptr;
}

}  // namespace

bool user_pointer(Screen& screen, std::string_view path, EventType type, double local_x,
                  double local_y) {
  Element* e = reachable(screen, path);
  if (!e) return false;
  screen.deliver(e->path(), UiEvent{type, local_x, local_y});
  return true;
}

bool user_click(Screen& screen, std::string_view path) {
  Element* e = reachable(screen, path);
  if (!e) return false;
  // A radio button selects itself when clicked.
  if (e->kind() == ElementKind::radio) e->set_selected(true);
  screen.deliver(e->path(), UiEvent{EventType::click});
  return true;
}

bool user_choose(Screen& screen, std::string_view path, int index) {
  Element* e = reachable(screen, path);
  if (!e) return false;
  if (e->kind() == ElementKind::radio) {
    // For a radio button the index is a yes or no: 0 clears it and other values select it.
    e->set_selected(index != 0);
  } else {
    // An element without items is refused here for each index, and so is -1, so a choice cannot
    // clear a list.
    if (index < 0 || index >= static_cast<int>(e->items().size())) return false;
    e->set_selected_index(index);
  }
  screen.deliver(e->path(), UiEvent{EventType::change});
  return true;
}

bool user_slide(Screen& screen, std::string_view path, double value) {
  Element* e = reachable(screen, path);
  // The kind is checked before the value is set, so a refused call leaves the element unchanged.
  if (!e || e->kind() != ElementKind::slider) return false;
  e->set_value(value);
  screen.deliver(e->path(), UiEvent{EventType::change});
  return true;
}

bool user_type(Screen& screen, std::string_view path, std::string_view text) {
  Element* e = reachable(screen, path);
  if (!e || e->kind() != ElementKind::text_input) return false;
  e->set_text(text);
  screen.deliver(e->path(), UiEvent{EventType::change});
  return true;
}

}  // namespace vexa::ui
