/*
 * Byte-building helpers for tests: text is turned into byte vectors, and a seeded generator fills
 * buffers with the same sequence on each run.
 */
#pragma once
// Small helpers shared by the engine's tests.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rtmp::test {

using Bytes = std::vector<std::uint8_t>;

/// "02 00 07 63" -> bytes (spaces ignored).
inline Bytes hex(std::string_view text) {
  Bytes out;
  // High digit awaiting its partner, or -1; spaces don't reset it, so "0 2" gives 0x02 and a lone
  // final digit is dropped.
  int nibble = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

/// Deterministic pseudo-random bytes (xorshift) for handshakes in tests.
struct TestRandom {
  // Must stay nonzero: xorshift maps zero to zero. A copy repeats the sequence from this point.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  void operator()(std::span<std::uint8_t> out) {
    for (auto& b : out) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      b = static_cast<std::uint8_t>(state >> 24);
    }
  }
};

}  // namespace rtmp::test
