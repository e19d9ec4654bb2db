/*
 * Checks positions and item texts before they are used, so that a damaged stored setting or an odd
 * list entry leads to "not applied" or "no number" instead of a wrong selection.
 */
#include "capture/list_select.hpp"

#include <charconv>
#include <cmath>

#include "core/context.hpp"
#include "core/settings_store.hpp"

namespace vexa::lists {

bool select_if_in_list(ui::Element& list, double position) {
  // Stored positions are doubles, so NaN and 2.5 are refused before the cast to int.
  if (!std::isfinite(position) || position != std::trunc(position)) return false;
  // In a list of four items, 3 is the last position accepted.
  if (position < 0 || position >= static_cast<double>(list.items().size())) return false;
  list.set_selected_index(static_cast<int>(position));
  return true;
}

bool select_stored(const SettingsStore& settings, ui::Element& list, std::string_view key) {
  const auto stored = settings.get_number(key);
  return stored && select_if_in_list(list, *stored);
}

std::string selected_data(const ui::Element& list) {
  const ui::ListItem* item = list.selected_item();
  return item ? item->data : std::string();
}

std::optional<double> selected_number(const ui::Element& list) {
  const std::string data = selected_data(list);
  double value = 0;
  const auto* end = data.data() + data.size();
  const auto [ptr, ec] = std::from_chars(data.data(), end, value);
  // The whole text must be a number: "30" is read, "30fps" is not.
  if (data.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace vexa::lists
