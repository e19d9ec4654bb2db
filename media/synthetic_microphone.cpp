/*
 * Generates a quiet 440 Hz tone with a louder 880 Hz beep at the start of each wall-clock second,
 * in chunks of 10 ms paced by the capture clock. open fixes the rate and both clock origins; read
 * derives times, phase and beeps from these and the running sample count, so it needs open first.
 */
#include <cmath>
#include <numbers>

#include "media/audio_backend.hpp"

namespace vexa::media {

namespace {

constexpr int chunk_ms = 10;
constexpr double tone_amplitude = 0.1;  // -20 dBFS
constexpr double beep_amplitude = 0.5;  // -6 dBFS

class SyntheticAudioBackend final : public AudioBackend {
 public:
  std::optional<int> open(int preferred_rate_hz) override {
    rate_ = preferred_rate_hz > 0 ? preferred_rate_hz : 16000;
    start_us_ = capture_clock_us();
    start_wall_ms_ = static_cast<double>(wall_clock_ms());
    samples_ = 0;
    return rate_;
  }

  std::optional<RawAudio> read(Wake& wake) override {
    // 16000 Hz gives 160 samples and 44100 gives 441; a fraction is cut off.
    const int chunk = rate_ * chunk_ms / 1000;
    // Counts from the start instead of adding up chunk lengths, so rounding errors do not build
    // up.
    const auto sample_us = [this](std::int64_t n) { return start_us_ + n * 1'000'000 / rate_; };
    // A chunk is ready when its last sample has been "recorded".
    if (!wake.sleep_until(sample_us(samples_ + chunk))) return std::nullopt;
    // Behind by more than a few chunks (a stalled thread): a real device would have lost them.
    const std::int64_t now = capture_clock_us();
    if (now - sample_us(samples_ + chunk) > 100'000) {
      // Jumps so that this chunk ends about now: at 16000 Hz and 500 ms after the start, 8000 -
      // 160 = 7840, a first sample at 490 ms.
      samples_ = (now - start_us_) * rate_ / 1'000'000 - chunk;
    }
    RawAudio out;
    out.first_sample_us = sample_us(samples_);
    out.samples.resize(static_cast<std::size_t>(chunk));
    for (int i = 0; i < chunk; ++i) {
      const std::int64_t n = samples_ + i;
      const double t = static_cast<double>(n) / rate_;
      // Follows the clock read in open, so a later change of the system time does not shift the
      // beeps.
      const double wall_ms = start_wall_ms_ + t * 1000.0;
      const bool beep = std::fmod(wall_ms, 1000.0) < synthetic_beep_ms;
      double v = tone_amplitude * std::sin(2 * std::numbers::pi * 440 * t);
      if (beep) v += beep_amplitude * std::sin(2 * std::numbers::pi * 880 * t);
      // The peaks add up to at most 0.6, about 19660, so the value fits 16 bits without clipping.
      out.samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(v * 32767));
    }
    samples_ += chunk;
    return out;
  }

  void close() override {}
  platform::PermissionStatus access() const override { return platform::PermissionStatus::granted; }

 private:
  int rate_ = 16000;
  std::int64_t start_us_ = 0;
  double start_wall_ms_ = 0;
  std::int64_t samples_ = 0;
};

}  // namespace

std::unique_ptr<AudioBackend> make_synthetic_audio_backend() {
  return std::make_unique<SyntheticAudioBackend>();
}

}  // namespace vexa::media
