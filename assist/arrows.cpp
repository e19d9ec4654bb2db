/*
 * Joins a mode and an optional direction into an indicator name: "a" and "b" give "a_b_enter", "a"
 * alone gives "a_enter".
 */
#include "assist/arrows.hpp"

namespace vexa::arrows {

std::string indicator(std::string_view mode, std::string_view direction) {
  std::string name(mode);
  if (!direction.empty()) name += "_" + std::string(direction);
  return name + "_enter";
}

}  // namespace vexa::arrows
