#pragma once
// Where a microphone's sound comes from: the synthetic tone or a PulseAudio/ALSA source.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/capture_clock.hpp"
#include "platform/capture.hpp"

namespace vexa::media {

struct RawAudio {
  std::vector<std::int16_t> samples;  // mono
  std::int64_t first_sample_us = 0;   // capture clock
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Opens asking for a rate; the rate delivered, none on failure.
  virtual std::optional<int> open(int preferred_rate_hz) = 0;
  // The next chunk of sound; none when woken (stop or new settings) or when the device failed.
  virtual std::optional<RawAudio> read(Wake& wake) = 0;
  virtual void close() = 0;
  virtual platform::PermissionStatus access() const = 0;
};

// A quiet 440 Hz tone with a loud 880 Hz beep during the first 100 ms of every wall-clock
// second: the synthetic camera's clock shows the same second, so sync can be checked by eye,
// by ear or by a test.
std::unique_ptr<AudioBackend> make_synthetic_audio_backend();
inline constexpr int synthetic_beep_ms = 100;

// format: "pulse" or "alsa"; device: the source or card name the device list reported.
std::unique_ptr<AudioBackend> make_libav_audio_backend(std::string format, std::string device);

}  // namespace vexa::media
