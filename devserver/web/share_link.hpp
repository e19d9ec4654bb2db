#pragma once
// The two link kinds clients hand on: "p" is Base64 of "a=KEY&c=STREAM&s=SECURITY&e=EXPIRY"
// (viewer) or "tokench=CHANNEL&e=EXPIRY" (remote assistance); values stand unescaped.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

enum class LinkError : std::uint8_t {
  missing = 1,   ///< no "p" value
  bad_encoding,  ///< not Base64, or not the expected fields
  expired,       ///< the expiry lies in the past
};

struct ViewerLink {
  std::string account_key;
  std::string stream;
  std::string security;
  std::int64_t expiry_s = 0;
};

struct AssistLink {
  int channel = 0;
  std::int64_t expiry_s = 0;
};

template <class T>
struct LinkResult {
  std::optional<T> link;
  LinkError error = LinkError::missing;
};

/// Decodes the Base64 text of "p" (a "+" turned into a blank on the way is taken back).
std::optional<std::string> decode_link_parameter(std::string_view p);

LinkResult<ViewerLink> parse_viewer_link(std::string_view p, std::int64_t now_s);
LinkResult<AssistLink> parse_assist_link(std::string_view p, std::int64_t now_s);

/// The "p" value a client builds (for tests and the index page).
std::string encode_link_parameter(std::string_view text);

}  // namespace devserver
