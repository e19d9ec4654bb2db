/*
 * Turns a stored value into a list selection; text is first read as a number, so "3" and 3.0
 * select the same row.
 */
#include "core/list_position.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>

#include "core/values.hpp"

namespace vexa {
namespace {

void select_number(ui::Element& list, double value) {
  // NaN must be caught first: it compares false with everything, so it would pass the range test
  // and reach the cast to int.
  if (std::isnan(value)) {
    list.set_selected_index(0);
    return;
  }
  // Fractions are cut toward zero, so 2.9 selects row 2 and -0.5 selects row 0.
  const double position = std::trunc(value);
  if (position < 0 || position >= static_cast<double>(list.items().size())) return;
  list.set_selected_index(static_cast<int>(position));
}

}  // namespace

double text_number(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return unset_number;
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  // std::from_chars does not accept a leading plus sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12px" gives NaN, not 12.
  if (error != std::errc() || end != text.data() + text.size()) return unset_number;
  return value;
}

void select_position(ui::Element& list, const platform::StoredValue& value) {
  if (const auto* number = std::get_if<double>(&value)) {
    select_number(list, *number);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    select_number(list, text_number(*text));
  } else {
    list.set_selected_index(0);
  }
}

}  // namespace vexa
