#pragma once
// Text encodings of requests, links and shared-object sends, each applied to UTF-8 bytes.

#include <optional>
#include <string>
#include <string_view>

namespace vexa {

// Every byte other than an ASCII letter, a digit or one of `also_keep` becomes "%XX" (upper case).
std::string percent_encode(std::string_view text, std::string_view also_keep);

// Query and form values: the unreserved characters of RFC 3986 stay (- . _ ~).
std::string encode_query_value(std::string_view text);
// Shared-object sends: - _ . ! ~ * ' ( ) stay.
std::string encode_uri_component(std::string_view text);
// Escaped parts of share links: @ * _ + - . / stay.
std::string escape_text(std::string_view text);

// The inverse of all three; none for a broken "%" sequence or bytes that are not UTF-8.
std::optional<std::string> percent_decode(std::string_view text);

// Base64 of RFC 4648: standard alphabet, padded with "=".
std::string base64_encode(std::string_view bytes);
// None for text outside the alphabet or with a wrong length or padding.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vexa
