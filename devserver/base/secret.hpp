#pragma once
// Random keys, constant-time comparison and password hashes (OpenSSL).

#include <cstddef>
#include <string>
#include <string_view>

namespace devserver {

/// `length` random letters and digits from the system's cryptographic source.
std::string random_token(std::size_t length);

/// Equality that takes the same time wherever the texts differ (their digests are compared,
/// so the length does not leak either).
bool constant_time_equals(std::string_view a, std::string_view b) noexcept;

inline constexpr int default_hash_iterations = 200'000;

/// "pbkdf2-sha256$ITERATIONS$SALT_B64$HASH_B64" of `password` with a fresh salt.
std::string hash_password(std::string_view password, int iterations = default_hash_iterations);

/// Checks `candidate` against a hash made by hash_password; false for a malformed hash.
bool verify_password_hash(std::string_view hash, std::string_view candidate);

/// The iterations of a hash made by hash_password; 0 for a malformed one.
int password_hash_iterations(std::string_view hash);

/// A hash of the same form and cost that no password matches (random salt and digest, no
/// derivation run to make it): checking a name that has no hash of its own against it costs
/// what a real check costs.
std::string decoy_password_hash(int iterations);

}  // namespace devserver
