#pragma once
// The one place where a camera's bandwidth limit and picture quality become encoder rate
// control. Both encoders follow the same three modes:
//
//   bandwidth 0, quality q      constant quality q, no limit
//   bandwidth b, quality q      quality q, but never more than b bytes per second
//   bandwidth b, quality 0      the best quality that fits b bytes per second
//   bandwidth 0, quality 0      treated as quality default_quality, no limit
//
// Quality 1..100 maps linearly onto the encoder's quantiser scale:
//   H.264 (x264 CRF):     crf = 10 + (100 - q) * 0.4       (q 100 -> 10, q 50 -> 30, q 1 -> 49.6)
//   Sorenson (qscale):    qscale = 2 + (100 - q) * 29 / 99  (q 100 -> 2, q 1 -> 31)
// Bandwidth-only H.264 runs at crf_when_bandwidth_only under the limit, so a still picture does
// not waste the line. A limit b is enforced with a rate buffer of half a second (b * 8 / 2 bits),
// which bounds how long one key frame takes on a line of that speed. Where the codec cannot hold
// the limit even at its coarsest (Sorenson on a busy picture), frames are dropped: over any
// stretch of time the bytes sent stay within b * seconds + the rate buffer + one frame.

#include <cstdint>

namespace vexa::media {

enum class RateMode {
  constant_quality = 1,
  capped_quality,
  bandwidth,
};

inline constexpr int default_quality = 80;
inline constexpr double crf_when_bandwidth_only = 18;
inline constexpr double rate_buffer_seconds = 0.5;

struct VideoRatePlan {
  RateMode mode = RateMode::constant_quality;
  int quality = default_quality;  // the quality in effect, 1..100 (0 in bandwidth mode)
  // H.264: CRF always, with a rate buffer always on so that later changes need no restart.
  double crf = 0;
  int vbv_max_kbps = 0;
  int vbv_buffer_kbit = 0;
  // Sorenson: fixed qscale in constant_quality, else a bitrate target with qscale at least qmin.
  int qscale = 2;
  std::int64_t bitrate_bps = 0;
  std::int64_t buffer_bits = 0;
  bool operator==(const VideoRatePlan&) const = default;
};

double crf_for_quality(int quality);
int qscale_for_quality(int quality);
// Largest bitrate (kbit/s) the H.264 level allows for Baseline and Main: the ceiling of the rate
// buffer when there is no bandwidth limit.
int h264_level_max_kbps(int level_idc);

VideoRatePlan plan_video_rate(std::int64_t bandwidth_bytes_per_s, int quality, int level_idc);

}  // namespace vexa::media
