#pragma once
// The viewer token: what a viewer link's page hands to its player, so that media requests
// need no account key. It binds the account, the stream and the link's expiry with an
// HMAC-SHA256 under a secret of the configuration; anyone may read it, nobody can alter it.
//
//   USER.STREAM.EXPIRY_S.SIGNATURE   (SIGNATURE: Base64url of the HMAC, no padding)
//
// User and stream names are letters, digits, "_" and "-", so the dots separate them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devserver {

struct ViewerGrant {
  std::string user;    ///< the account's user name
  std::string stream;  ///< the title's stream name (never with "_flv")
  std::int64_t expiry_s = 0;
  bool operator==(const ViewerGrant&) const = default;
};

enum class TokenError : std::uint8_t {
  malformed = 1,  ///< not of the form above
  forged,         ///< the signature does not match (altered, or another secret)
  expired,        ///< the expiry lies in the past
};

struct TokenCheck {
  std::optional<ViewerGrant> grant;
  TokenError error = TokenError::malformed;
};

/// The token of a grant. `secret` must not be empty.
std::string sign_viewer_token(std::string_view secret, const ViewerGrant& grant);

/// The grant a token carries, when it is signed with `secret` and `now_s` is not past its
/// expiry. The signature is compared in constant time.
TokenCheck check_viewer_token(std::string_view secret, std::string_view token, std::int64_t now_s);

}  // namespace devserver
