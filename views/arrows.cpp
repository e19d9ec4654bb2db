/*
 * Builds indicator names from a mode and a direction word, and hides all the indicators of the
 * arrow panel together.
 */
#include "views/arrows.hpp"

#include "ui/element_names.hpp"

namespace vexa::arrows {

std::string indicator(std::string_view mode, std::string_view direction) {
  std::string name(mode);
  if (!direction.empty()) name += "_" + std::string(direction);
  return name + "_enter";
}

void Arrow_all_reset(ui::Screen& screen) {
  for (const ui::Name shown : indicators) screen[shown].set_visible(false);
}

}  // namespace vexa::arrows
