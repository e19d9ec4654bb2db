/*
 * Cleans one frame of microphone sound in place and measures its level. configure() builds the
 * Speex echo canceller and preprocessor that the settings ask for; process() then runs echo
 * cancellation, half-duplex muting, preprocessing, gain and the level meter, in that order. The
 * far-end frame is only read, as the reference for the echo.
 */
#include "media/audio_processing.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

namespace vexa::media {

namespace {

constexpr std::size_t activity_frames = 10;  // 100 ms
// Far-end level under which half duplex leaves the microphone open.
constexpr double half_duplex_threshold = 0.01;

// Scaled to full scale, so the result lies in 0..1: a constant 16384 gives 0.25.
double mean_square(std::span<const std::int16_t> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
  return sum / static_cast<double>(samples.size()) / (32768.0 * 32768.0);
}

}  // namespace

// Gain 50 leaves the sound unchanged, 100 multiplies by 10 and 25 by about 0.32. Zero or less
// mutes; above 100 counts as 100.
double gain_factor(double gain) {
  if (gain <= 0) return 0;
  return std::pow(10.0, (std::min(gain, 100.0) - 50.0) / 50.0);
}

// Maps -60..0 dB onto 0..100: an rms of 0.1 is -20 dB and gives 67. Zero is caught first, as it
// has no logarithm.
int activity_for_rms(double rms) {
  if (rms <= 0) return 0;
  const double db = 20.0 * std::log10(rms);
  return static_cast<int>(std::lround(std::clamp((db + 60.0) * 100.0 / 60.0, 0.0, 100.0)));
}

AudioProcessor::~AudioProcessor() { release(); }

void AudioProcessor::release() {
  if (echo_) speex_echo_state_destroy(echo_);
  if (preprocess_) speex_preprocess_state_destroy(preprocess_);
  echo_ = nullptr;
  preprocess_ = nullptr;
}

bool AudioProcessor::cancels_echo() const {
  return config_.form == platform::MicrophoneForm::echo_cancelling &&
         (config_.echo.mode == platform::EchoCancelMode::full_duplex ||
          config_.echo.mode == platform::EchoCancelMode::half_duplex);
}

void AudioProcessor::configure(const AudioProcessingConfig& config) {
  if (configured_ && config == config_) return;
  // Compared before config_ is overwritten. A change of gain alone keeps the Speex states, and
  // with them what the echo filter has learned.
  const bool rebuild = !configured_ || config.sample_rate_hz != config_.sample_rate_hz ||
                       config.form != config_.form || !(config.echo == config_.echo);
  config_ = config;
  configured_ = true;
  if (!rebuild) return;
  release();
  recent_energy_.clear();
  if (config_.form != platform::MicrophoneForm::echo_cancelling ||
      config_.echo.mode == platform::EchoCancelMode::off) {
    return;
  }
  int rate = config_.sample_rate_hz;
  const int frame = frame_samples();
  if (cancels_echo()) {
    // The echo path in samples, at least one frame: 100 ms at 16000 Hz gives 1600.
    const int tail = std::max(frame, config_.echo.echo_path_ms * rate / 1000);
    echo_ = speex_echo_state_init(frame, tail);
    speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
  }
  preprocess_ = speex_preprocess_state_init(frame, rate);
  int on = 1, off = 0;
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC, config_.echo.auto_gain ? &on : &off);
  // The voice detector starts off; setting it at all prints the library's warning about it.
  // Non-linear processing: suppress the echo the linear filter leaves behind.
  if (echo_ && config_.echo.non_linear_processing) {
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
  }
}

void AudioProcessor::process(std::span<std::int16_t> near, std::span<const std::int16_t> far) {
  const auto frame = static_cast<std::size_t>(frame_samples());
  // A chunk of any other length skips the Speex steps, which work on whole frames, but still gets
  // gain and metering.
  if (near.size() == frame && (echo_ || preprocess_)) {
    if (echo_) {
      if (far.size() == frame) {
        cleaned_.resize(frame);
        speex_echo_cancellation(echo_, near.data(), far.data(), cleaned_.data());
        std::copy(cleaned_.begin(), cleaned_.end(), near.begin());
      }
      if (config_.echo.mode == platform::EchoCancelMode::half_duplex && far.size() == frame &&
          std::sqrt(mean_square(far)) > half_duplex_threshold) {
        std::fill(near.begin(), near.end(), 0);
      }
    }
    if (preprocess_) speex_preprocess_run(preprocess_, near.data());
  }
  const double factor = gain_factor(config_.gain);
  if (factor != 1.0) {
    for (std::int16_t& s : near) {
      // Clamped before narrowing, so loud samples saturate instead of wrapping: 20000 at factor 10
      // becomes 32767.
      s = static_cast<std::int16_t>(std::clamp(std::lround(s * factor), -32768L, 32767L));
    }
  }
  // Measured after muting and gain, so the meter shows what is sent on. The list is never empty at
  // the division below.
  recent_energy_.push_back(mean_square(near));
  while (recent_energy_.size() > activity_frames) recent_energy_.pop_front();
  const double mean = std::accumulate(recent_energy_.begin(), recent_energy_.end(), 0.0) /
                      static_cast<double>(recent_energy_.size());
  activity_ = activity_for_rms(std::sqrt(mean));
}

}  // namespace vexa::media
