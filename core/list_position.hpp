#pragma once
// Numbers and list positions that arrive as text (replies, launch links, stored choices).

#include <optional>
#include <string_view>

#include "platform/record_store.hpp"
#include "ui/screen.hpp"

namespace vexa {

// The number a text holds (blanks around it allowed); NaN when it holds none.
double text_number(std::string_view text);

// Selects the position a value names: one that is not a number selects position 0; a position
// outside the list is not applied, and the list keeps its selection.
void select_position(ui::Element& list, const platform::StoredValue& value);

}  // namespace vexa
