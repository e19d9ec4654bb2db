/*
 * Derives indicator names from a mode and a direction, then hides the panel's eighteen indicators:
 * two modes, each with a centre and eight directions.
 */
#include "views/arrows.hpp"

namespace vexa::arrows {

std::string indicator(std::string_view mode, std::string_view direction) {
  std::string name(mode);
  if (!direction.empty()) name += "_" + std::string(direction);
  return name + "_enter";
}

void Arrow_all_reset(ui::Screen& screen) {
  auto& panel = screen["Arrow_mc"];
  for (const auto mode : modes) {
    panel[indicator(mode, "")].set_visible(false);
    for (const auto direction : directions) panel[indicator(mode, direction)].set_visible(false);
  }
}

}  // namespace vexa::arrows
