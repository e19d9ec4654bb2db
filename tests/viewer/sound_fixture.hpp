#pragma once
// Sound as the client publishes it (its own encoder, Nellymoser or Speex) and AAC read back
// with FFmpeg's decoder, for the transcoder's and the hub's tests.

#include <cstdint>
#include <span>
#include <vector>

#include "devserver/viewer/aac_transcoder.hpp"
#include "platform/capture.hpp"

namespace devserver::viewer::test {

/// A sine tone of `seconds` at `tone_hz`, encoded as the client sends it, from `start_ms` on.
std::vector<AudioTag> published_tone(vexa::platform::AudioCodec codec, int rate_hz, double seconds,
                                     double tone_hz, std::uint32_t start_ms = 0);

struct DecodedSound {
  std::vector<float> samples;  // mono, at rate_hz
  int rate_hz = 0;
  bool ok = false;
  /// Root mean square of the samples from `skip_s` on (the encoders' start is quiet).
  double rms(double skip_s = 0.2) const;
  /// Zero crossings per second / 2 from `skip_s` on: the frequency of a pure tone.
  double tone_hz(double skip_s = 0.2) const;
};

/// Decodes "AF 01" tags with the AudioSpecificConfig of an "AF 00" header.
DecodedSound decode_aac(std::span<const std::uint8_t> header, const std::vector<AudioTag>& tags);

}  // namespace devserver::viewer::test
