#pragma once
// Text encodings used on the wire and in links: percent-encoding of UTF-8 bytes with a chosen set
// of characters left alone, the URI-component form of shared-object sends, and Base64.

#include <optional>
#include <string>
#include <string_view>

namespace vexa {

// Writes every byte of `utf8` as "%XX" (upper-case hex) except ASCII letters, digits and the
// characters listed in `keep`. Non-ASCII characters become the percent form of each UTF-8 byte.
std::string percent_encode(std::string_view utf8, std::string_view keep);

// URI-component form: letters, digits and - _ . ! ~ * ' ( ) stay as they are.
inline constexpr std::string_view uri_component_keep = "-_.!~*'()";
std::string encode_uri_component(std::string_view utf8);

// The inverse of encode_uri_component. A "%" not followed by two hex digits, or escapes that do
// not form valid UTF-8, make the whole text undecodable (nullopt) instead of guessing.
std::optional<std::string> decode_uri_component(std::string_view encoded);

// Base64 of RFC 4648: standard alphabet, padded with "=".
std::string base64_encode(std::string_view bytes);

}  // namespace vexa
