#pragma once
// HMAC-SHA256 and random bytes for the handshakes (internal).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "rtmp/handshake.hpp"

namespace rtmp::crypto {

using Digest = std::array<std::uint8_t, 32>;

/// HMAC-SHA256 of the concatenation of `parts`.
Digest hmac_sha256(std::span<const std::uint8_t> key,
                   std::initializer_list<std::span<const std::uint8_t>> parts);

/// Fills `out` from `random`, or from RAND_bytes when it is empty.
void fill_random(const RandomSource& random, std::span<std::uint8_t> out);

}  // namespace rtmp::crypto
