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

struct evp_mac_ctx_st;  // OpenSSL's EVP_MAC_CTX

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

/// Signs and checks tokens under one secret, keeping the keyed HMAC from one token to the
/// next: every media request checks one, and keying it anew costs most of the check.
class ViewerTokenKey {
 public:
  explicit ViewerTokenKey(std::string_view secret);
  ~ViewerTokenKey();
  ViewerTokenKey(const ViewerTokenKey&) = delete;
  ViewerTokenKey& operator=(const ViewerTokenKey&) = delete;

  /// `secret` must not have been empty.
  std::string sign(const ViewerGrant& grant) const;
  /// See check_viewer_token().
  TokenCheck check(std::string_view token, std::int64_t now_s) const;

 private:
  std::string signature(std::string_view text) const;
  evp_mac_ctx_st* mac_ = nullptr;  // null: no secret
};

/// The token of a grant. `secret` must not be empty.
std::string sign_viewer_token(std::string_view secret, const ViewerGrant& grant);

/// The grant a token carries, when it is signed with `secret` and `now_s` is not past its
/// expiry. The signature is compared in constant time.
TokenCheck check_viewer_token(std::string_view secret, std::string_view token, std::int64_t now_s);

}  // namespace devserver
