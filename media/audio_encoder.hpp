#pragma once
// One audio encoder of a published stream: mono 16-bit samples in, FLV audio tag packets out.

#include <cstdint>
#include <span>
#include <vector>

#include "media/ffmpeg_util.hpp"
#include "media/packet.hpp"
#include "platform/capture.hpp"

namespace vexa::media {

struct AudioEncoderConfig {
  platform::AudioCodec codec = platform::AudioCodec::nellymoser;
  int sample_rate_hz = 11025;  // Nellymoser: one of nellymoser_rate_for_khz's; Speex: 16000
  int speex_quality = 8;       // 0..10
  bool operator==(const AudioEncoderConfig&) const = default;
};

class AudioEncoder {
 public:
  // A different configuration reopens the encoder; queued samples of the old one are dropped.
  void configure(const AudioEncoderConfig& config);
  const AudioEncoderConfig& config() const { return config_; }
  // samples at the configured rate; first_sample_ms is the media time of samples[0]. Packets
  // (about 20 to 30 ms of sound each) are appended to out.
  bool encode(std::span<const std::int16_t> samples, double first_sample_ms,
              std::vector<Packet>& out);

 private:
  bool open();
  bool drain(std::vector<Packet>& out);
  void flush_message(std::vector<Packet>& out);

  AudioEncoderConfig config_;
  bool open_ = false;
  CodecContextPtr context_;
  FramePtr frame_;
  PacketPtr packet_;
  std::vector<std::int16_t> fifo_;
  std::int64_t samples_in_ = 0;  // samples handed to the codec since it opened
  double epoch_ms_ = 0;          // media time of sample 0
  bool have_epoch_ = false;
  int frames_per_message_ = 1;
  std::vector<std::uint8_t> message_;
  int message_frames_ = 0;
  double message_ms_ = 0;
  double last_ms_ = -1;
  std::uint8_t header_ = 0;
};

}  // namespace vexa::media
