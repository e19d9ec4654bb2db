/*
 * Carries the configured values from the shared state to the camera, and derives the panel shape
 * and the stream's encoder from list choices. The two apply functions read or receive values that
 * may be unset and replace or skip the unusable ones, while panel_aspect and encoder_choice work
 * on their arguments alone.
 */
#include "capture/camera_control.hpp"

#include <charconv>
#include <cmath>

#include "core/context.hpp"

namespace vexa {

namespace {

// The whole text has to be a number: "640" gives 640, but "640px", "0", "-5", an empty text and a
// value too large for int give none.
std::optional<int> whole_positive(const std::string& text) {
  int value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value <= 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<CaptureSize> capture_size(const Context& ctx) {
  const auto& wh = ctx.state.size_w_h;
  if (wh.size() != 2) return std::nullopt;
  const auto w = whole_positive(wh[0]);
  const auto h = whole_positive(wh[1]);
  if (!w || !h) return std::nullopt;
  return CaptureSize{*w, *h};
}

void apply_bandwidth_and_quality(Context& ctx, double bandwidth_kbps, int quality) {
  auto* camera = ctx.state.camera;
  if (!camera) return;
  // 1000 kbit/s becomes 125000 bytes per second; NaN, infinite and negative values become 0, no
  // limit.
  const double bytes_per_s =
      std::isfinite(bandwidth_kbps) && bandwidth_kbps > 0 ? bandwidth_kbps * 1000 / 8 : 0;
  camera->set_quality(static_cast<std::int64_t>(std::llround(bytes_per_s)), quality);
}

void apply_capture_mode(Context& ctx) {
  auto* camera = ctx.state.camera;
  if (!camera) return;
  // What the configuration could not read keeps the camera's current value.
  platform::CaptureMode mode = camera->mode();
  if (const auto size = capture_size(ctx)) {
    mode.width = size->width;
    mode.height = size->height;
  }
  // An unset rate is NaN and fails this test, so the camera keeps its own.
  const double fps = ctx.state.fps_mc_selectdata_value;
  if (std::isfinite(fps) && fps > 0) mode.fps = fps;
  mode.priority = ctx.state.setmode ? platform::SizePriority::keep_size
                                    : platform::SizePriority::keep_frame_rate;
  camera->set_mode(mode);
}

std::optional<double> panel_aspect(std::string_view hosei, double capture_width,
                                   double capture_height) {
  if (hosei == "16:9") return 9.0 / 16.0;
  if (hosei == "4:3") return 3.0 / 4.0;
  // A 640 x 480 capture gives 0.75. The size check also prevents a division by zero.
  if (hosei == "1:1" && capture_width > 0 && capture_height > 0)
    return capture_height / capture_width;
  return std::nullopt;
}

EncoderChoice encoder_choice(std::string_view codec_data, double capture_width) {
  using platform::H264Profile;
  using platform::VideoCodec;
  if (codec_data == "H264Baseline") {
    // A width of 720 still gets 30; 721 and above get 31.
    return {{VideoCodec::h264, H264Profile::baseline, capture_width > 720 ? 31 : 30},
            "H.264 BASELINE"};
  }
  if (codec_data == "H264Main") return {{VideoCodec::h264, H264Profile::main, 32}, "H.264 MAIN"};
  return {{VideoCodec::sorenson_spark, H264Profile::baseline, 30}, "2"};
}

}  // namespace vexa
