#pragma once
// The video the line tests publish: 30 fps of 6 kB frames (about 1.5 Mbit/s, a 720p stream's
// rate), a key frame each second.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/qt/rtmp/qt_rtmp_service.hpp"

namespace vexa::test {

constexpr std::uint32_t frame_ms = 33;
constexpr std::size_t frame_bytes = 6000;

// The n-th frame, at n * frame_ms.
inline platform::qt::MediaPacket paced_frame(std::uint32_t n) {
  platform::qt::MediaPacket p{platform::qt::MediaPacket::Kind::video, n * frame_ms,
                              std::vector<std::uint8_t>(frame_bytes, 0x55)};
  p.payload[0] = n % 30 == 0 ? 0x17 : 0x27;
  p.payload[1] = 1;
  return p;
}

}  // namespace vexa::test
