// The synthetic camera: the test pattern at exactly the mode asked for, paced by the capture
// clock. Frame numbers count frame times, so a slot the thread missed shows as a gap.

#include <algorithm>
#include <cmath>

#include "media/test_pattern.hpp"
#include "media/video_backend.hpp"

namespace vexa::media {

namespace {

// Frames sit on a fixed time grid that open starts and read advances by one period per frame, so
// open has to come first. Opening again restarts the grid but lets the frame numbers run on.
class SyntheticVideoBackend final : public VideoBackend {
 public:
  std::optional<platform::CaptureMode> open(const platform::CaptureMode& wanted) override {
    mode_ = wanted;
    // Rounds down to even for 4:2:0, so 641 becomes 640. The limits are even too, so clamping
    // afterwards keeps that.
    mode_.width = std::clamp(wanted.width / 2 * 2, 16, 1920);
    mode_.height = std::clamp(wanted.height / 2 * 2, 16, 1080);
    mode_.fps = std::clamp(wanted.fps, 0.5, 60.0);
    // Whole microseconds: 30 fps gives 33333.
    period_us_ = static_cast<std::int64_t>(std::llround(1e6 / mode_.fps));
    next_us_ = capture_clock_us();
    return mode_;
  }

  std::optional<RawVideoFrame> read(Wake& wake) override {
    if (!wake.sleep_until(next_us_)) return std::nullopt;
    const std::int64_t now = capture_clock_us();
    // Behind by more than a frame: skip the missed slots rather than bunch frames up.
    if (now - next_us_ > period_us_) {
      // With a period of 33333 and a delay of 100000 this is 3: the slot moves on by 99999 and the
      // frame number by 3, so numbers and times stay in step.
      const std::int64_t missed = (now - next_us_) / period_us_;
      next_us_ += missed * period_us_;
      frame_number_ += static_cast<std::uint32_t>(missed);
    }
    RawVideoFrame out;
    // The time of the slot, not of the wake-up, so scheduling jitter stays out of the timestamps.
    out.capture_us = next_us_;
    out.frame_number = frame_number_++;
    next_us_ += period_us_;
    out.frame = make_yuv420_frame(mode_.width, mode_.height);
    if (!out.frame) return std::nullopt;
    // Moves the wall clock back by the lateness, so the burnt-in time belongs to the slot as well:
    // 12000 us late takes off 12 ms. The max keeps a negative difference from turning into a huge
    // unsigned number.
    const std::uint64_t wall_ms =
        wall_clock_ms() -
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, (now - out.capture_us) / 1000));
    Yuv420View view{
        out.frame->data[0],     out.frame->data[1],     out.frame->data[2], out.frame->linesize[0],
        out.frame->linesize[1], out.frame->linesize[2], mode_.width,        mode_.height};
    draw_test_pattern(view, PatternStamp{out.frame_number, wall_ms});
    return out;
  }

  void close() override {}
  platform::PermissionStatus access() const override { return platform::PermissionStatus::granted; }

 private:
  platform::CaptureMode mode_;
  std::int64_t period_us_ = 66'666;
  std::int64_t next_us_ = 0;
  std::uint32_t frame_number_ = 0;
};

}  // namespace

std::unique_ptr<VideoBackend> make_synthetic_video_backend() {
  return std::make_unique<SyntheticVideoBackend>();
}

// Lists the modes to try in order, the wanted one first, so the list is never empty. keep_size
// lowers only the rate; otherwise the rate stays and the size shrinks.
std::vector<platform::CaptureMode> fallback_modes(const platform::CaptureMode& wanted) {
  std::vector<platform::CaptureMode> modes{wanted};
  if (wanted.priority == platform::SizePriority::keep_size) {
    for (double fps : {30.0, 25.0, 24.0, 20.0, 15.0, 10.0, 7.5, 5.0, 1.0}) {
      if (fps < wanted.fps) modes.push_back({wanted.width, wanted.height, fps, wanted.priority});
    }
  } else {
    struct Size {
      int width, height;
    };
    static constexpr Size sizes[] = {{1920, 1080}, {1280, 720}, {1024, 768}, {960, 540}, {800, 600},
                                     {640, 480},   {640, 360},  {480, 360},  {480, 270}, {352, 288},
                                     {320, 240},   {320, 180},  {176, 144},  {160, 120}};
    for (const Size& s : sizes) {
      // Compares areas, not sides: 1280x720 is followed by 1024x768, which is taller. The strict
      // test leaves out sizes of equal area, the wanted one included.
      if (s.width * s.height < wanted.width * wanted.height) {
        modes.push_back({s.width, s.height, wanted.fps, wanted.priority});
      }
    }
  }
  return modes;
}

}  // namespace vexa::media
