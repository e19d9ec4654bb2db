#pragma once
// Reading what another participant wrote into a slot or a send. It is data: a number that does
// not parse is absent (never NaN geometry), and a text is only ever compared or shown as text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtmp.hpp"

namespace vexa {

// The whole text as a finite decimal number ("12", "-3.5", "1e3"); absent otherwise.
std::optional<double> parse_peer_number(std::string_view text);

// Digits with an optional leading "-" and one optional fraction ("35.6581", "-0.5"): the form a
// coordinate must have before it goes into an address unescaped.
bool is_plain_decimal(std::string_view text);

// The fields of a text split at every `separator` (one field for a text without it).
std::vector<std::string_view> split_fields(std::string_view text, char separator);

// `part` occurs anywhere in `text`: how commands and slot values are recognised.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The text of a string slot value; null for any other kind.
const std::string* slot_text(const platform::AmfValue& value);

}  // namespace vexa
