#pragma once
// One HLS segment in MPEG-TS: H.264 as the FLV tags carry it (AVCC, turned into Annex B by
// the muxer) and AAC, muxed with libavformat into bytes in memory. Each segment carries its
// own PAT/PMT and codec set-up, so any one of them starts a player.

#include <cstdint>
#include <span>
#include <vector>

namespace devserver::viewer {

struct MediaTag {
  std::uint8_t type = 0;  // 8 audio (AAC raw frame tag), 9 video (AVC NALU tag)
  std::uint32_t timestamp_ms = 0;
  std::vector<std::uint8_t> body;  // FLV tag body
};

/// The segment's bytes from the FLV sequence headers ("17 00 ..." and "AF 00 ...", the latter
/// may be empty: no sound) and the tags in order; empty when the muxer refuses them.
std::vector<std::uint8_t> mux_ts_segment(std::span<const std::uint8_t> avc_header,
                                         std::span<const std::uint8_t> aac_header,
                                         std::span<const MediaTag> tags);

}  // namespace devserver::viewer
