/*
 * Encodes a mono sample stream with libavcodec as Nellymoser or Speex and wraps the result in FLV
 * tags. Samples wait in a queue until a whole codec frame is there; coded frames are then gathered
 * into a message, which is stamped and appended to the caller's list. The codec is opened by the
 * first encode after a configuration change or a codec failure. Timestamps come from counting
 * samples from an epoch, not from each call's time, so small jitter in the caller's clock does not
 * reach the stream.
 */
#include "media/audio_encoder.hpp"

#include <algorithm>
#include <cmath>

#include "media/flv_tags.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace vexa::media {

namespace {

// Media time further than this from where the samples should be means a gap (silence cut,
// a stalled device): the clock is taken afresh rather than drifting.
constexpr double resync_ms = 100;

}  // namespace

// Only drops the codec; queue, counters and epoch are reset by open, which the next encode calls.
// The same configuration on an open encoder changes nothing, so repeated calls do not interrupt
// the sound.
void AudioEncoder::configure(const AudioEncoderConfig& config) {
  if (open_ && config == config_) return;
  config_ = config;
  open_ = false;
  context_.reset();
}

bool AudioEncoder::open() {
  const bool speex = config_.codec == platform::AudioCodec::speex;
  const AVCodec* codec = speex ? avcodec_find_encoder_by_name("libspeex")
                               : avcodec_find_encoder(AV_CODEC_ID_NELLYMOSER);
  if (!codec) return false;
  context_.reset(avcodec_alloc_context3(codec));
  if (!context_) return false;
  AVCodecContext* c = context_.get();
  // Speex ignores the configured rate and runs at its fixed one, which all later time calculations
  // then use through the codec context.
  const int rate = speex ? speex_sample_rate_hz : config_.sample_rate_hz;
  c->sample_rate = rate;
  // One tick is one sample, which is why pts can be a plain sample count and drain can divide it
  // by the rate.
  c->time_base = AVRational{1, rate};
  av_channel_layout_default(&c->ch_layout, 1);
  c->sample_fmt = speex ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
  if (speex) {
    c->bit_rate = 0;  // constant bitrate chosen by quality
    av_opt_set_int(c->priv_data, "cbr_quality", std::clamp(config_.speex_quality, 0, 10), 0);
    av_opt_set_int(c->priv_data, "frames_per_packet", 1, 0);
  }
  if (avcodec_open2(c, codec, nullptr) < 0) {
    context_.reset();
    return false;
  }
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) return false;
  frame_->format = c->sample_fmt;
  // frame_size is set by avcodec_open2, so the frame can be laid out only after the codec is open.
  frame_->nb_samples = c->frame_size;
  frame_->sample_rate = rate;
  av_channel_layout_copy(&frame_->ch_layout, &c->ch_layout);
  if (av_frame_get_buffer(frame_.get(), 0) < 0) return false;
  header_ = speex ? speex_audio_header : nellymoser_audio_header(rate);
  // Several short Nellymoser frames (256 samples) go in one message of about 25 ms.
  frames_per_message_ =
      speex ? 1 : std::max(1, static_cast<int>(std::lround(rate * 0.025 / c->frame_size)));
  // The sample count starts again with the new codec, so the epoch must be taken anew from the
  // next batch. last_ms_ is deliberately not among these resets: it keeps timestamps from going
  // back across a reopening.
  fifo_.clear();
  samples_in_ = 0;
  have_epoch_ = false;
  message_.clear();
  message_frames_ = 0;
  open_ = true;
  return true;
}

bool AudioEncoder::encode(std::span<const std::int16_t> samples, double first_sample_ms,
                          std::vector<Packet>& out) {
  if (!open_ && !open()) return false;
  const int rate = context_->sample_rate;
  const double expected_ms =
      epoch_ms_ +
      static_cast<double>(samples_in_ + static_cast<std::int64_t>(fifo_.size())) * 1000.0 / rate;
  if (!have_epoch_ || std::fabs(first_sample_ms - expected_ms) > resync_ms) {
    // The epoch is chosen so that samples[0] lands on its given time. At 16000 Hz with epoch 1000,
    // 3200 samples encoded and 160 queued, 1210 ms is expected. A batch at 1250 keeps the epoch;
    // one at 1400 is 190 ms off and moves it to 1400 - 210 = 1190.
    epoch_ms_ =
        first_sample_ms -
        static_cast<double>(samples_in_ + static_cast<std::int64_t>(fifo_.size())) * 1000.0 / rate;
    have_epoch_ = true;
  }
  fifo_.insert(fifo_.end(), samples.begin(), samples.end());
  const auto frame_size = static_cast<std::size_t>(context_->frame_size);
  std::size_t used = 0;
  while (fifo_.size() - used >= frame_size) {
    // The codec may still hold a reference to the buffer of the previous frame, so it must not be
    // overwritten directly.
    if (av_frame_make_writable(frame_.get()) < 0) return false;
    if (context_->sample_fmt == AV_SAMPLE_FMT_FLT) {
      auto* dst = reinterpret_cast<float*>(frame_->data[0]);
      for (std::size_t i = 0; i < frame_size; ++i) dst[i] = fifo_[used + i] / 32768.0f;
    } else {
      std::copy_n(fifo_.begin() + static_cast<std::ptrdiff_t>(used), frame_size,
                  reinterpret_cast<std::int16_t*>(frame_->data[0]));
    }
    frame_->pts = samples_in_;
    samples_in_ += static_cast<std::int64_t>(frame_size);
    used += frame_size;
    if (avcodec_send_frame(context_.get(), frame_.get()) < 0 || !drain(out)) {
      // The next encode reopens the codec, which also empties the queue.
      open_ = false;
      return false;
    }
  }
  fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

bool AudioEncoder::drain(std::vector<Packet>& out) {
  for (;;) {
    const int r = avcodec_receive_packet(context_.get(), packet_.get());
    // The codec wants more input: the normal end of a drain. Other negative results count as
    // failures.
    if (r == AVERROR(EAGAIN)) return true;
    if (r < 0) return false;
    // An encoder with a start-up delay can number its first packets below zero; they are placed at
    // the epoch.
    const double pts = static_cast<double>(std::max<std::int64_t>(0, packet_->pts));
    const double ms = epoch_ms_ + pts * 1000.0 / context_->sample_rate;
    if (message_frames_ == 0) message_ms_ = ms;
    message_.insert(message_.end(), packet_->data, packet_->data + packet_->size);
    ++message_frames_;
    av_packet_unref(packet_.get());
    // For Nellymoser at 22050 Hz, 22050 * 0.025 / 256 is 2.15, so two frames fill a message. An
    // incomplete message waits for later calls.
    if (message_frames_ >= frames_per_message_) flush_message(out);
  }
}

void AudioEncoder::flush_message(std::vector<Packet>& out) {
  Packet packet;
  packet.kind = PacketKind::audio;
  // After a resync to an earlier time, messages repeat the last timestamp until the new clock
  // catches up, so timestamps never decrease.
  const double ms = std::max(message_ms_, last_ms_);
  last_ms_ = ms;
  packet.timestamp_ms = static_cast<std::uint32_t>(std::llround(std::max(0.0, ms)));
  packet.bytes = make_audio_tag(header_, message_);
  out.push_back(std::move(packet));
  message_.clear();
  message_frames_ = 0;
}

}  // namespace vexa::media
