#pragma once
// Decodes the audio and video messages of a played stream, one at a time, on the caller's
// thread. Whatever the bytes are, it decodes what it can, skips the rest and counts it; it never
// throws and never allocates more than a picture of max_picture_pixels.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/ffmpeg_util.hpp"
#include "media/flv_depacketizer.hpp"
#include "platform/video_surface.hpp"

namespace vexa::media {

inline constexpr std::int64_t max_picture_pixels = 4096LL * 2304;

struct DecodedPicture {
  std::shared_ptr<platform::Picture> picture;  // RGBA; null when convert was false
  std::int64_t timestamp_ms = 0;               // presentation time
  int width = 0;
  int height = 0;
};

struct DecodedAudio {
  std::vector<std::int16_t> samples;  // mono
  int sample_rate_hz = 0;
  std::int64_t timestamp_ms = 0;
};

class StreamDecoder {
 public:
  // convert: produce RGBA pictures (false: only count and size them, as a probe does).
  void decode_video(std::uint32_t timestamp_ms, Bytes payload, std::vector<DecodedPicture>& out,
                    bool convert = true);
  void decode_audio(std::uint32_t timestamp_ms, Bytes payload, std::vector<DecodedAudio>& out);
  // Messages or parts of messages that could not be used.
  std::uint64_t errors() const { return errors_; }

 private:
  bool open_video(VideoCodecId codec, Bytes avc_config);
  bool open_audio(AudioCodecId codec, int sample_rate_hz);
  void receive_pictures(std::vector<DecodedPicture>& out, bool convert);

  std::uint64_t errors_ = 0;

  CodecContextPtr video_;
  VideoCodecId video_codec_ = VideoCodecId::sorenson;
  std::vector<std::uint8_t> avc_config_;
  int nalu_length_size_ = 4;
  bool need_keyframe_ = true;
  PacketPtr video_packet_;
  FramePtr video_frame_;
  SwsPtr to_rgba_;

  CodecContextPtr audio_;
  AudioCodecId audio_codec_ = AudioCodecId::nellymoser;
  int audio_rate_ = 0;
  PacketPtr audio_packet_;
  FramePtr audio_frame_;
  SwrPtr to_s16_;
};

}  // namespace vexa::media
