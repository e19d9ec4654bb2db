/*
 * Keeps a short queue of played sound at one fixed rate between two resamplers: one brings added
 * sound to that rate, the other brings taken sound to the rate the taker asks for. One mutex
 * covers the queue and both resamplers. Samples leave from the front, when taken or when the queue
 * grows too long.
 */
#include "media/echo_reference.hpp"

#include <algorithm>
#include <vector>

#include <speex/speex_resampler.h>

namespace vexa::media {

namespace {

// Keeps the resampler while the rate is unchanged, since it carries filter history from block to
// block. rate_key is whichever of from and to varies. A failed init leaves rate 0 and a null
// state, so the next call tries again.
SpeexResamplerState_* resampler_for(SpeexResamplerState_*& state, int& current_rate, int from,
                                    int to, int rate_key) {
  if (state && current_rate == rate_key) return state;
  if (state) speex_resampler_destroy(state);
  int error = 0;
  state = speex_resampler_init(1, static_cast<spx_uint32_t>(from), static_cast<spx_uint32_t>(to),
                               SPEEX_RESAMPLER_QUALITY_VOIP, &error);
  current_rate = state ? rate_key : 0;
  return state;
}

}  // namespace

EchoReference::~EchoReference() {
  if (in_) speex_resampler_destroy(in_);
  if (out_) speex_resampler_destroy(out_);
}

void EchoReference::add_played(std::span<const std::int16_t> samples, int sample_rate_hz) {
  if (samples.empty() || sample_rate_hz <= 0) return;
  std::lock_guard lock(mutex_);
  SpeexResamplerState_* r =
      resampler_for(in_, in_rate_hz_, sample_rate_hz, kept_rate_hz, sample_rate_hz);
  if (!r) return;
  // 441 samples at 44100 Hz make 480, plus 64 spare: room for 544. out_len then tells how many
  // were written.
  std::vector<std::int16_t> converted(
      samples.size() * kept_rate_hz / static_cast<std::size_t>(sample_rate_hz) + 64);
  spx_uint32_t in_len = static_cast<spx_uint32_t>(samples.size());
  spx_uint32_t out_len = static_cast<spx_uint32_t>(converted.size());
  speex_resampler_process_int(r, 0, samples.data(), &in_len, converted.data(), &out_len);
  kept_.insert(kept_.end(), converted.begin(), converted.begin() + out_len);
  // 48000 * 400 / 1000 = 19200 samples; beyond that the oldest go.
  const std::size_t limit = kept_rate_hz * max_kept_ms / 1000;
  if (kept_.size() > limit)
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(kept_.size() - limit));
}

void EchoReference::take(std::span<std::int16_t> out, int out_rate_hz) {
  std::fill(out.begin(), out.end(), 0);
  if (out.empty() || out_rate_hz <= 0) return;
  std::lock_guard lock(mutex_);
  // 160 samples at 16000 Hz need 480 kept ones. With fewer, out stays silent and the queue is left
  // as it is.
  const std::size_t needed = out.size() * kept_rate_hz / static_cast<std::size_t>(out_rate_hz);
  if (kept_.size() < needed) return;  // the speaker is silent (or just started)
  SpeexResamplerState_* r =
      resampler_for(out_, out_rate_hz_, kept_rate_hz, out_rate_hz, out_rate_hz);
  if (!r) return;
  std::vector<std::int16_t> source(kept_.begin(),
                                   kept_.begin() + static_cast<std::ptrdiff_t>(needed));
  spx_uint32_t in_len = static_cast<spx_uint32_t>(source.size());
  spx_uint32_t out_len = static_cast<spx_uint32_t>(out.size());
  speex_resampler_process_int(r, 0, source.data(), &in_len, out.data(), &out_len);
  // in_len now holds what the resampler consumed, so unread samples stay queued.
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(in_len));
}

}  // namespace vexa::media
