#pragma once
// What a user can do to the screen model, as the stage, a script or a test does it: each first
// checks that the element is reachable (visible and enabled, with all its parents), changes the
// element as the control would, then delivers the event. False: nothing happened.

#include <string_view>

#include "ui/screen.hpp"

namespace vexa::ui {

bool user_click(Screen& screen, std::string_view path);
bool user_pointer(Screen& screen, std::string_view path, EventType type, double local_x = 0,
                  double local_y = 0);
// A new list position (drop-down lists, data grids) or radio choice; the change event follows
// even when the position is the current one, as a list does when its row is picked again.
bool user_choose(Screen& screen, std::string_view path, int index);
bool user_slide(Screen& screen, std::string_view path, double value);
bool user_type(Screen& screen, std::string_view path, std::string_view text);

}  // namespace vexa::ui
