/*
 * Turns a bandwidth limit and a quality setting into numbers for both encoders. plan_video_rate()
 * chooses the mode, then fills in quantiser, bitrate and buffer values with the help of the
 * functions above it; none of them keeps state between calls.
 */
#include "media/rate_control.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vexa::media {

double crf_for_quality(int quality) {
  const int q = std::clamp(quality, 1, 100);
  return 10.0 + (100 - q) * 0.4;
}

// Rounded to a whole step: quality 80 gives 7.86, so 8.
int qscale_for_quality(int quality) {
  const int q = std::clamp(quality, 1, 100);
  return static_cast<int>(std::lround(2.0 + (100 - q) * 29.0 / 99.0));
}

int h264_level_max_kbps(int level_idc) {
  struct Limit {
    int level_idc;
    int max_kbps;
  };
  static constexpr Limit limits[] = {
      {10, 64},    {11, 192},    {12, 384},    {13, 768},    {20, 2000},  {21, 4000},
      {22, 4000},  {30, 10000},  {31, 14000},  {32, 20000},  {40, 20000}, {41, 50000},
      {42, 50000}, {50, 135000}, {51, 240000}, {52, 240000},
  };
  // The table ascends, so the first entry not below the level applies: 15 takes the limit of 20,
  // and above 52 the last entry holds.
  for (const auto& l : limits) {
    if (level_idc <= l.level_idc) return l.max_kbps;
  }
  return limits[std::size(limits) - 1].max_kbps;
}

VideoRatePlan plan_video_rate(std::int64_t bandwidth_bytes_per_s, int quality, int level_idc) {
  VideoRatePlan plan;
  const std::int64_t bandwidth = std::max<std::int64_t>(0, bandwidth_bytes_per_s);
  int q = std::clamp(quality, 0, 100);
  if (bandwidth == 0 && q == 0) q = default_quality;

  const int level_kbps = h264_level_max_kbps(level_idc);
  if (bandwidth == 0) {
    plan.mode = RateMode::constant_quality;
  } else {
    plan.mode = q == 0 ? RateMode::bandwidth : RateMode::capped_quality;
  }
  plan.quality = q;

  plan.crf = plan.mode == RateMode::bandwidth ? crf_when_bandwidth_only : crf_for_quality(q);
  plan.qscale = plan.mode == RateMode::bandwidth ? 2 : qscale_for_quality(q);
  if (plan.mode == RateMode::constant_quality) {
    plan.vbv_max_kbps = level_kbps;
    plan.vbv_buffer_kbit = level_kbps;
    return plan;
  }
  plan.bitrate_bps = bandwidth * 8;
  plan.buffer_bits =
      std::max<std::int64_t>(8000, std::llround(plan.bitrate_bps * rate_buffer_seconds));
  // For 16,000 bytes/s the bitrate is 128,000 bit/s and the buffer 64,000 bits, which gives 128
  // kbit/s and 64 kbit here. The lower bound keeps a tiny limit such as 100 bytes/s (800 bit/s)
  // from becoming 0.
  const auto kbps =
      static_cast<int>(std::clamp<std::int64_t>(plan.bitrate_bps / 1000, 1, level_kbps));
  plan.vbv_max_kbps = kbps;
  plan.vbv_buffer_kbit = std::max(1, static_cast<int>(std::lround(kbps * rate_buffer_seconds)));
  return plan;
}

}  // namespace vexa::media
