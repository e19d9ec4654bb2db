#pragma once
// Reads FLV audio and video tag bodies received in RTMP messages. Pure functions over bytes that
// never read past the input; any input, however broken, gives a tag or an error.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace vexa::media {

enum class DepacketizeError {
  empty = 1,          // no bytes at all
  truncated,          // the header promises more bytes than there are
  unsupported_codec,  // a codec id this client does not play
  bad_packet_type,    // AVCPacketType outside 0..2, or a video info frame
  bad_config_record,  // AVCDecoderConfigurationRecord that does not parse
  bad_nalu_length,    // a NAL length that runs past the message (earlier NAL units are kept)
};

using Bytes = std::span<const std::uint8_t>;

enum class AudioCodecId {
  nellymoser = 1,  // formats 4, 5 and 6
  speex,           // format 11
};

struct AudioTag {
  AudioCodecId codec = AudioCodecId::nellymoser;
  int sample_rate_hz = 0;
  int channels = 1;
  Bytes data;  // codec frames
};

enum class VideoCodecId {
  sorenson = 1,  // codec 2
  avc,           // codec 7
};

enum class AvcPacketType {
  none = 1,         // not AVC
  sequence_header,  // data is an AVCDecoderConfigurationRecord
  nalus,            // data is length-prefixed NAL units
  end_of_sequence,
};

struct VideoTag {
  VideoCodecId codec = VideoCodecId::sorenson;
  bool keyframe = false;
  bool disposable = false;
  AvcPacketType avc_type = AvcPacketType::none;
  std::int32_t composition_time_ms = 0;
  Bytes data;
};

struct AvcConfig {
  std::uint8_t profile = 0;
  std::uint8_t compatibility = 0;
  std::uint8_t level = 0;
  int nalu_length_size = 4;  // 1, 2 or 4
  std::vector<Bytes> sps;
  std::vector<Bytes> pps;
};

struct NaluSplit {
  std::vector<Bytes> nalus;  // every complete NAL unit, in order
  bool truncated = false;    // a length ran past the end; the rest was skipped
};

std::variant<AudioTag, DepacketizeError> parse_audio_tag(Bytes body);
std::variant<VideoTag, DepacketizeError> parse_video_tag(Bytes body);
std::variant<AvcConfig, DepacketizeError> parse_avc_config(Bytes record);
NaluSplit split_nalus(Bytes data, int nalu_length_size);

}  // namespace vexa::media
