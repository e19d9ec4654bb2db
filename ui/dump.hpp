#pragma once
#include <string>

#include "ui/screen.hpp"

namespace vexa::ui {

// The state of every element as JSON, keyed by path: kind, visible, enabled, state, text (as
// shown; a password masked), geometry [x, y, width, height], alpha, stacking depth of top-level
// elements, and the selection of lists, radio buttons and sliders.
std::string dump_screen_json(Screen& screen);

}  // namespace vexa::ui
