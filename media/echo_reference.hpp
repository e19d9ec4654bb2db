#pragma once
// What the speaker played, kept for the echo canceller: players add the sound they hand to the
// output, the microphone takes the part that matches each frame it captures.

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>

struct SpeexResamplerState_;

namespace vexa::media {

class EchoReference {
 public:
  EchoReference() = default;
  EchoReference(const EchoReference&) = delete;
  EchoReference& operator=(const EchoReference&) = delete;
  ~EchoReference();

  // Any thread. Mono samples at their own rate; kept for at most max_kept_ms.
  void add_played(std::span<const std::int16_t> samples, int sample_rate_hz);
  // Any thread. Fills out with the oldest played samples at out_rate_hz, silence where none.
  void take(std::span<std::int16_t> out, int out_rate_hz);

  static constexpr int max_kept_ms = 400;

 private:
  static constexpr int kept_rate_hz = 48000;

  std::mutex mutex_;
  std::deque<std::int16_t> kept_;  // at kept_rate_hz
  SpeexResamplerState_* in_ = nullptr;
  int in_rate_hz_ = 0;
  SpeexResamplerState_* out_ = nullptr;
  int out_rate_hz_ = 0;
};

}  // namespace vexa::media
