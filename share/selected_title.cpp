/*
 * Looks one index up in two parallel lists and gives a pair only when both lists reach that far.
 */
#include "share/selected_title.hpp"

#include <cmath>

#include "core/context.hpp"
#include "ui/element_names.hpp"

namespace vexa {

SelectedTitle selected_title(const Context& ctx) {
  const auto& s = ctx.state;
  const double index = s.app64 ? ctx.screen[el::publishName_list].selected_index()
                               : s.publishName_list_selectedIndex;
  // The negated comparison also catches NaN; 1.5 fails the floor test.
  if (!(index >= 0) || index != std::floor(index)) return {};
  const auto i = static_cast<std::size_t>(index);
  if (i >= s.publishName_list_array.size() || i >= s.publishName_list_data_array.size()) return {};
  return {s.publishName_list_array[i], s.publishName_list_data_array[i]};
}

}  // namespace vexa
