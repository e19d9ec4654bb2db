/*
 * Checks and splits text from peers: both number checks demand that the whole text matches, and
 * the split hands out views into the caller's buffer, which must outlive them.
 */
#include "assist/peer_values.hpp"

#include <charconv>
#include <cmath>

namespace vexa {

std::optional<double> parse_peer_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first foreign character, so "12px" leaves ptr short of end and is
  // refused; it also reads "inf" and "nan", which isfinite turns away.
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool is_plain_decimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    // At least one digit is needed on each side of the point, so "-", ".5" and "5." fail.
    return i > start;
  };
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

std::vector<std::string_view> split_fields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  while (true) {
    const auto at = text.find(separator);
    // With no separator left, npos takes the whole rest: "a,,b" gives "a", "" and "b".
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

const std::string* slot_text(const platform::AmfValue& value) {
  return value.is_string() ? &value.text() : nullptr;
}

}  // namespace vexa
