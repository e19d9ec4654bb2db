#pragma once
// The microphone's sound path after capture, one 10 ms frame at a time: echo cancelling and
// noise suppression (libspeexdsp) in the echo-cancelling form, then gain, then the activity
// level that the silence cut and the level meter read.
//
// Gain 0..100 is a level in decibels: factor = 10 ^ ((gain - 50) / 50), so 50 leaves the sound
// as it is, 100 amplifies ten times (+20 dB), 25 is -10 dB; gain 0 mutes.
// Activity 0..100 follows the loudness of the last 100 ms: -60 dBFS and below is 0, full scale
// is 100, linear in decibels between.

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "platform/capture.hpp"

struct SpeexEchoState_;
struct SpeexPreprocessState_;

namespace vexa::media {

double gain_factor(double gain);
int activity_for_rms(double rms_full_scale_fraction);

struct AudioProcessingConfig {
  int sample_rate_hz = 16000;
  double gain = 50;
  platform::MicrophoneForm form = platform::MicrophoneForm::plain;
  platform::EchoCancelOptions echo;
  bool operator==(const AudioProcessingConfig&) const = default;
};

class AudioProcessor {
 public:
  AudioProcessor() = default;
  AudioProcessor(const AudioProcessor&) = delete;
  AudioProcessor& operator=(const AudioProcessor&) = delete;
  ~AudioProcessor();

  void configure(const AudioProcessingConfig& config);
  int frame_samples() const { return config_.sample_rate_hz / 100; }
  // near: one frame from the microphone, processed in place. far: what the speaker played
  // during the same 10 ms (as many samples; silence when nothing played).
  void process(std::span<std::int16_t> near, std::span<const std::int16_t> far);
  int activity_level() const { return activity_; }

 private:
  void release();
  bool cancels_echo() const;

  AudioProcessingConfig config_;
  bool configured_ = false;
  SpeexEchoState_* echo_ = nullptr;
  SpeexPreprocessState_* preprocess_ = nullptr;
  std::vector<std::int16_t> cleaned_;
  std::deque<double> recent_energy_;  // mean square of each of the last ten frames
  int activity_ = 0;
};

}  // namespace vexa::media
