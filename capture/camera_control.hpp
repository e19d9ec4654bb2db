#pragma once
// What the capture configuration sets on the camera, and the operations the adaptive send
// control calls to change it while a broadcast runs. Every operation does nothing without a
// camera.

#include <optional>
#include <string>
#include <string_view>

#include "platform/capture.hpp"

namespace vexa {

struct Context;

// Bandwidth in kbit/s (0: no limit) and picture quality (0: let it vary to hold the bandwidth).
void apply_bandwidth_and_quality(Context& ctx, double bandwidth_kbps, int quality);
// The capture size of the last configuration (`size_w_h`), the frame rate in force
// (`fps_mc_selectdata_value`) and the size priority (`setmode`).
void apply_capture_mode(Context& ctx);

// Height / width of the video panels for a `size_hosei_mc` choice: "1:1" follows the capture,
// "16:9" and "4:3" are fixed. None when it cannot be told (no size, unknown choice).
std::optional<double> panel_aspect(std::string_view hosei, double capture_width,
                                   double capture_height);

// The published stream's encoder for a `video_codec` choice and the capture width, with the
// metadata `videocodecid`. Anything unknown is the default, Sorenson Spark.
struct EncoderChoice {
  platform::VideoStreamSettings settings;
  std::string videocodecid;
  bool operator==(const EncoderChoice&) const = default;
};
EncoderChoice encoder_choice(std::string_view codec_data, double capture_width);

// The numbers of `size_w_h`; none when either is not a whole positive number.
struct CaptureSize {
  int width = 0;
  int height = 0;
};
std::optional<CaptureSize> capture_size(const Context& ctx);

}  // namespace vexa
