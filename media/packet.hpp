#pragma once
// Encoded media as the RTMP transport sends it: one FLV tag body per audio or video message.

#include <cstdint>
#include <functional>
#include <vector>

namespace vexa::media {

// Values are the RTMP message type ids that carry each kind.
enum class PacketKind : std::uint8_t {
  audio = 8,
  video = 9,
  data = 18,
};

struct Packet {
  PacketKind kind = PacketKind::video;
  std::uint32_t timestamp_ms = 0;  // decode time, ms since the publisher started (one clock)
  bool keyframe = false;
  bool is_sequence_header = false;  // AVC decoder configuration; resend after a reconnect
  std::vector<std::uint8_t> bytes;  // the tag body, header byte(s) included
};

using PacketHandler = std::function<void(const Packet&)>;

// Something that produces packets on worker threads and hands them to the owner thread.
class PacketSource {
 public:
  virtual ~PacketSource() = default;
  // Each packet is handed over on the owner thread, every kind in timestamp order; a video
  // stream starts with its sequence header (H.264) and a key frame.
  virtual void set_packet_handler(PacketHandler handler) = 0;
};

}  // namespace vexa::media
