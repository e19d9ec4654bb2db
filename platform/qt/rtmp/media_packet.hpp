#pragma once
// One message of a published stream: an FLV tag body (audio, video) or an AMF0 data body.

#include <cstdint>
#include <span>
#include <vector>

namespace vexa::platform::qt {

struct MediaPacket {
  enum class Kind : std::uint8_t { audio = 8, video = 9, data = 18 };
  Kind kind = Kind::video;
  std::uint32_t timestamp_ms = 0;
  std::vector<std::uint8_t> payload;
};

// What the discard rule needs to know of a message.
enum class PacketClass : std::uint8_t {
  keep = 1,    // data messages, codec headers, video info frames: never dropped
  key,         // video key frame
  inter,       // video inter frame: dropped with the rest of its group
  disposable,  // Sorenson disposable inter frame: dropped first
  audio,       // dropped after all droppable video
};

PacketClass classify(MediaPacket::Kind kind, std::span<const std::uint8_t> payload);

}  // namespace vexa::platform::qt
