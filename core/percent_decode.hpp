#pragma once
#include <string>
#include <string_view>

namespace vexa {

// Decodes %XX escapes (UTF-8 bytes); a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace vexa
