#pragma once
// Where a player's sound goes. Used on the owner thread only.

#include <cstdint>
#include <memory>
#include <span>

namespace vexa::media {

class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Mono samples to play now; what the device cannot take in time is dropped (live sound).
  virtual void play(std::span<const std::int16_t> samples, int sample_rate_hz) = 0;
};

// The system's default output through Qt Multimedia (QAudioSink); one that plays nothing when
// there is no output device or no Qt application object.
std::unique_ptr<AudioOutput> make_default_audio_output();

}  // namespace vexa::media
