#pragma once
// The synthetic camera's picture: colour bars, a moving box and a scrolling texture, with the
// frame number and the capture clock burnt in twice: as digits for people, and as a block code
// that survives lossy coding, so a received picture tells its latency and any dropped frames.

#include <cstdint>
#include <optional>

#include "platform/video_surface.hpp"

namespace vexa::media {

struct PatternStamp {
  std::uint32_t frame_number = 0;   // 24 bits survive in the block code
  std::uint64_t wall_clock_ms = 0;  // ms since the Unix epoch; 24 bits survive in the block code
  bool operator==(const PatternStamp&) const = default;
};

// Planar 4:2:0 picture to draw into; width and height even.
struct Yuv420View {
  std::uint8_t* y = nullptr;
  std::uint8_t* u = nullptr;
  std::uint8_t* v = nullptr;
  int y_stride = 0;
  int u_stride = 0;
  int v_stride = 0;
  int width = 0;
  int height = 0;
};

void draw_test_pattern(const Yuv420View& picture, const PatternStamp& stamp);

// What the block code says: the low 24 bits of the frame number and of the clock.
struct ReadStamp {
  std::uint32_t frame_number_low24 = 0;
  std::uint32_t wall_clock_ms_low24 = 0;
  bool operator==(const ReadStamp&) const = default;
};

// From a luma plane, or from an RGBA picture; none when the code is unreadable (check fails).
std::optional<ReadStamp> read_pattern_stamp(const std::uint8_t* luma, int stride, int width,
                                            int height);
std::optional<ReadStamp> read_pattern_stamp(const platform::Picture& picture);

// The full clock value nearest to now_ms whose low 24 bits are stamp_low24: with it a receiver
// computes latency = now_ms - capture_ms for stamps up to 4.6 hours old.
std::uint64_t unwrap_stamp_clock(std::uint32_t stamp_low24, std::uint64_t now_ms);

}  // namespace vexa::media
