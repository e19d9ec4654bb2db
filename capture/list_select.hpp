#pragma once
// Reading and setting list positions of the settings window without ever blanking a list: a
// position outside the list, or one that is not a whole number, is not applied.

#include <optional>
#include <string>
#include <string_view>

#include "ui/screen.hpp"

namespace vexa {

class SettingsStore;

namespace lists {

// Selects position when it names an item; false (and the list unchanged) otherwise.
bool select_if_in_list(ui::Element& list, double position);
// The same for the number stored under key; a missing key or a text counts as absent (false).
bool select_stored(const SettingsStore& settings, ui::Element& list, std::string_view key);

// Data of the selected item; empty when nothing is selected.
std::string selected_data(const ui::Element& list);
// Data of the selected item read as a number; none when nothing is selected or it is no number.
std::optional<double> selected_number(const ui::Element& list);

}  // namespace lists
}  // namespace vexa
