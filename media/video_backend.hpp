#pragma once
// Where a camera's frames come from: the synthetic pattern or a V4L2 device.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/capture_clock.hpp"
#include "media/ffmpeg_util.hpp"
#include "platform/capture.hpp"

namespace vexa::media {

struct RawVideoFrame {
  FramePtr frame;               // YUV 4:2:0 of the mode in effect
  std::int64_t capture_us = 0;  // capture clock
  std::uint32_t frame_number = 0;
};

class VideoBackend {
 public:
  virtual ~VideoBackend() = default;
  // Opens for a mode; the mode delivered (the priority decides what gives), none on failure.
  virtual std::optional<platform::CaptureMode> open(const platform::CaptureMode& wanted) = 0;
  // Waits for the next frame; none when woken (stop or new settings) or when the device failed.
  virtual std::optional<RawVideoFrame> read(Wake& wake) = 0;
  virtual void close() = 0;
  // Whether the device can be opened right now (the Linux form of a permission).
  virtual platform::PermissionStatus access() const = 0;
};

std::unique_ptr<VideoBackend> make_synthetic_video_backend();
std::unique_ptr<VideoBackend> make_v4l2_video_backend(const std::string& device_path);

// The modes to try, best first, when a device cannot deliver the one wanted: keep the size and
// step the rate down, or keep the rate and step the size down.
std::vector<platform::CaptureMode> fallback_modes(const platform::CaptureMode& wanted);

}  // namespace vexa::media
