/*
 * Makes and checks signed viewer tokens. signed_part() joins user, stream and expiry with dots,
 * signature() runs the HMAC over that text, and base64url() makes the result printable for sign()
 * to append after a last dot. check() goes the other way: it splits the token, tests the form of
 * the parts, signs the received text again, compares, and looks at the clock last. The constructor
 * keys one MAC context which signature() restarts and changes even though it is const, so one key
 * object must not serve two threads at once.
 */
#include "devserver/viewer/viewer_token.hpp"

#include <array>
#include <charconv>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace devserver {
namespace {

// Bits not yet written wait at the low end of "bits"; the mask with 63 drops the older ones above
// them. A 32-byte HMAC has 256 bits: 42 full characters and 4 bits over, which are shifted left by
// 2 to make the 43rd.
std::string base64url(const unsigned char* data, std::size_t size) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    bits = (bits << 8) | data[i];
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += alphabet[(bits >> count) & 63];
    }
  }
  if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
  return out;
}

bool is_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The length of a signature tells nothing; its bytes are compared in constant time.
bool same_signature(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Names are not checked here: one with a dot in it gives a token of five parts, which check()
// refuses.
std::string signed_part(const ViewerGrant& g) {
  return g.user + "." + g.stream + "." + std::to_string(g.expiry_s);
}

}  // namespace

ViewerTokenKey::ViewerTokenKey(std::string_view secret) {
  // mac_ stays null here and after a failure below; signature() then returns an empty text and
  // check() accepts no token.
  if (secret.empty()) return;
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!hmac) return;
  mac_ = EVP_MAC_CTX_new(hmac);
  EVP_MAC_free(hmac);  // the context holds its own reference
  // A writable array, since the parameter takes a non-const pointer; the length 0 lets OpenSSL
  // measure the text.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (mac_ && EVP_MAC_init(mac_, reinterpret_cast<const unsigned char*>(secret.data()),
                           secret.size(), params) != 1) {
    EVP_MAC_CTX_free(mac_);
    mac_ = nullptr;
  }
}

ViewerTokenKey::~ViewerTokenKey() { EVP_MAC_CTX_free(mac_); }

std::string ViewerTokenKey::signature(std::string_view text) const {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  std::size_t size = 0;
  // Started again with the key it holds: no new key schedule.
  if (!mac_ || EVP_MAC_init(mac_, nullptr, 0, nullptr) != 1 ||
      EVP_MAC_update(mac_, reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1 ||
      EVP_MAC_final(mac_, mac.data(), &size, mac.size()) != 1) {
    return {};
  }
  return base64url(mac.data(), size);
}

std::string ViewerTokenKey::sign(const ViewerGrant& grant) const {
  const std::string text = signed_part(grant);
  return text + "." + signature(text);
}

std::string sign_viewer_token(std::string_view secret, const ViewerGrant& grant) {
  return ViewerTokenKey(secret).sign(grant);
}

TokenCheck check_viewer_token(std::string_view secret, std::string_view token, std::int64_t now_s) {
  return ViewerTokenKey(secret).check(token, now_s);
}

TokenCheck ViewerTokenKey::check(std::string_view token, std::int64_t now_s) const {
  // USER . STREAM . EXPIRY . SIGNATURE, each part non-empty.
  std::string_view parts[4];
  std::string_view rest = token;
  for (int i = 0; i < 4; ++i) {
    const auto dot = rest.find('.');
    // True when one of the first three parts has no dot after it, or the fourth has one: "u.s.9"
    // fails at i = 2, "u.s.9.x.y" at i = 3.
    if ((i < 3) == (dot == std::string_view::npos)) return {};
    parts[i] = rest.substr(0, dot);
    if (parts[i].empty()) return {};
    rest = i < 3 ? rest.substr(dot + 1) : std::string_view{};
  }
  // from_chars stops at the first character that is no digit, so "end" must be the end of the
  // part: "12x" is refused, as is a number too large for 64 bits.
  std::int64_t expiry = 0;
  const auto [end, ec] =
      std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), expiry);
  if (!is_name(parts[0]) || !is_name(parts[1]) || ec != std::errc{} ||
      end != parts[2].data() + parts[2].size() || expiry < 0) {
    return {};
  }
  ViewerGrant grant{std::string(parts[0]), std::string(parts[1]), expiry};
  // The text as signed, so "007" and "7" are different tokens and only one is valid.
  const std::string_view text = token.substr(0, token.size() - parts[3].size() - 1);
  const std::string expected = signature(text);
  if (expected.empty() || !same_signature(expected, parts[3]))
    return {std::nullopt, TokenError::forged};
  // Tested after the signature, so only a genuine token is reported as expired. A token still
  // holds in the second of its expiry.
  if (expiry < now_s) return {std::nullopt, TokenError::expired};
  // The error means nothing once a grant is set; callers must look at the grant first.
  return {std::move(grant), TokenError::malformed};
}

}  // namespace devserver
