/*
 * Writes FLV framing into a caller's buffer, with put24 and put32 laying numbers down high byte
 * first.
 */
#include "devserver/viewer/flv_stream.hpp"

namespace devserver::viewer {
namespace {

void put24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  put24(out, v);
}

}  // namespace

void append_flv_header(std::vector<std::uint8_t>& out, bool has_audio, bool has_video) {
  out.insert(out.end(), {'F', 'L', 'V', 1});
  out.push_back(static_cast<std::uint8_t>((has_audio ? 4 : 0) | (has_video ? 1 : 0)));
  put32(out, 9);
  put32(out, 0);
}

bool append_flv_tag(std::vector<std::uint8_t>& out, FlvTagType type, std::uint32_t timestamp_ms,
                    std::span<const std::uint8_t> body) {
  // The size field has 24 bits; checking before the first push leaves the buffer unchanged on
  // refusal.
  if (body.size() > 0xFFFFFF) return false;
  const auto size = static_cast<std::uint32_t>(body.size());
  out.push_back(static_cast<std::uint8_t>(type));
  put24(out, size);
  put24(out, timestamp_ms & 0xFFFFFF);
  // The high byte follows the low three: 0x01020304 goes out as 02 03 04 01.
  out.push_back(static_cast<std::uint8_t>(timestamp_ms >> 24));
  put24(out, 0);
  out.insert(out.end(), body.begin(), body.end());
  // Counts the 11 bytes before the body too: a 5-byte body gives 16.
  put32(out, size + 11);
  return true;
}

}  // namespace devserver::viewer
