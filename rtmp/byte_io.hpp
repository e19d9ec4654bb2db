/*
 * Converts integers and doubles to and from big-endian bytes by shifting, so the result does not
 * depend on the host's byte order; one reader takes the opposite order. The put functions append
 * to a vector. The get functions and the in-place setter work on raw pointers without a length
 * check, so the caller must first make sure that enough bytes are there.
 */
#pragma once
// Big-endian byte helpers shared by the codecs (internal).

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace rtmp::bytes {

inline void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
inline void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 2);
}
// The top 8 bits of v are dropped, so callers must keep it at or below 0xFFFFFF.
inline void put_u24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 3);
}
inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}
// Sends the bit pattern, high half first: 1.0 is 0x3FF0000000000000 and becomes 3F F0 and six zero
// bytes.
inline void put_f64(std::vector<std::uint8_t>& out, double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  put_u32(out, static_cast<std::uint32_t>(bits >> 32));
  put_u32(out, static_cast<std::uint32_t>(bits));
}
inline void put_bytes(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
}

inline std::uint16_t get_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t get_u24(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}
// Bytes are widened before the shift; as a plain int, 0x80 shifted by 24 would reach the sign bit.
inline std::uint32_t get_u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
// Little-endian, as RTMP sends the message stream id: 01 00 00 00 gives 1.
inline std::uint32_t get_u32le(const std::uint8_t* p) {
  return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) |
         p[0];
}
inline double get_f64(const std::uint8_t* p) {
  const std::uint64_t bits = (std::uint64_t{get_u32(p)} << 32) | get_u32(p + 4);
  return std::bit_cast<double>(bits);
}
inline void set_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace rtmp::bytes
