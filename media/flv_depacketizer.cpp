/*
 * Splits FLV tag bodies into header fields and payload, without decoding the payload. A video tag
 * marked as a sequence header carries the record that parse_avc_config reads; the length size
 * found there is what split_nalus needs for the NAL unit tags that follow. Payloads, parameter
 * sets and NAL units are views into the input, so the message bytes must outlive the results.
 */
#include "media/flv_depacketizer.hpp"

#include "media/flv_tags.hpp"

namespace vexa::media {

namespace {

constexpr int sound_rates_hz[4] = {5512, 11025, 22050, 44100};

// Big-endian read without a bounds check: callers make sure that at + size fits, and size is at
// most 4 so the value fits 32 bits.
std::uint32_t read_be(Bytes b, std::size_t at, std::size_t size) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | b[at + i];
  return v;
}

}  // namespace

std::variant<AudioTag, DepacketizeError> parse_audio_tag(Bytes body) {
  if (body.empty()) return DepacketizeError::empty;
  const int header = body[0];
  const int format = header >> 4;
  AudioTag tag;
  tag.data = body.subspan(1);
  tag.channels = 1;  // both codecs are mono whatever the type bit says
  switch (format) {
    case flv_sound_nellymoser_16k:
      tag.codec = AudioCodecId::nellymoser;
      tag.sample_rate_hz = 16000;
      break;
    case flv_sound_nellymoser_8k:
      tag.codec = AudioCodecId::nellymoser;
      tag.sample_rate_hz = 8000;
      break;
    case flv_sound_nellymoser:
      tag.codec = AudioCodecId::nellymoser;
      // Only this format takes its rate from the header bits: 0x6A has rate bits 2, so 22050 Hz.
      tag.sample_rate_hz = sound_rates_hz[(header >> 2) & 3];
      break;
    case flv_sound_speex:
      tag.codec = AudioCodecId::speex;
      tag.sample_rate_hz = speex_sample_rate_hz;
      break;
    default:
      return DepacketizeError::unsupported_codec;
  }
  return tag;
}

std::variant<VideoTag, DepacketizeError> parse_video_tag(Bytes body) {
  if (body.empty()) return DepacketizeError::empty;
  // 0x17 splits into frame type 1, a keyframe, and codec 7, AVC.
  const int frame_type = body[0] >> 4;
  const int codec = body[0] & 0x0F;
  if (frame_type == 5) return DepacketizeError::bad_packet_type;  // info/command frame
  VideoTag tag;
  tag.keyframe = frame_type == 1 || frame_type == 4;
  tag.disposable = frame_type == 3;
  // Sorenson has no further header, so avc_type stays none and the composition time 0.
  if (codec == flv_video_sorenson) {
    tag.codec = VideoCodecId::sorenson;
    tag.data = body.subspan(1);
    return tag;
  }
  if (codec != flv_video_avc) return DepacketizeError::unsupported_codec;
  // One byte of type and codec, one of packet type, three of composition time. Exactly five bytes
  // is valid and leaves data empty.
  if (body.size() < 5) return DepacketizeError::truncated;
  tag.codec = VideoCodecId::avc;
  switch (body[1]) {
    case 0:
      tag.avc_type = AvcPacketType::sequence_header;
      break;
    case 1:
      tag.avc_type = AvcPacketType::nalus;
      break;
    case 2:
      tag.avc_type = AvcPacketType::end_of_sequence;
      break;
    default:
      return DepacketizeError::bad_packet_type;
  }
  std::uint32_t cts = read_be(body, 2, 3);
  // FF FF D8 reads as 0xFFFFD8 and becomes 0xFFFFFFD8, which is -40 ms.
  if (cts & 0x800000) cts |= 0xFF000000;  // sign-extend the 24-bit value
  tag.composition_time_ms = static_cast<std::int32_t>(cts);
  tag.data = body.subspan(5);
  return tag;
}

std::variant<AvcConfig, DepacketizeError> parse_avc_config(Bytes record) {
  // Five fixed bytes and the two set counts make the minimum of 7.
  if (record.size() < 7)
    return record.empty() ? DepacketizeError::empty : DepacketizeError::truncated;
  if (record[0] != 1) return DepacketizeError::bad_config_record;
  AvcConfig config;
  config.profile = record[1];
  config.compatibility = record[2];
  config.level = record[3];
  // The low two bits store the size minus one: 0xFF gives 4. A stored 2 would mean 3 bytes, which
  // is refused below.
  config.nalu_length_size = (record[4] & 3) + 1;
  if (config.nalu_length_size == 3) return DepacketizeError::bad_config_record;
  std::size_t at = 5;
  // Reads count sets, each a 2-byte length and its bytes, and moves the shared position at past
  // them. A zero length fails like one that runs past the end.
  auto read_sets = [&](std::size_t count, std::vector<Bytes>& out) -> bool {
    for (std::size_t i = 0; i < count; ++i) {
      if (at + 2 > record.size()) return false;
      const std::size_t size = read_be(record, at, 2);
      at += 2;
      if (size == 0 || at + size > record.size()) return false;
      out.push_back(record.subspan(at, size));
      at += size;
    }
    return true;
  };
  // The count is read and at moved past it before read_sets runs, so the sets start right after
  // their count byte.
  if (!read_sets(record[at++] & 0x1F, config.sps)) return DepacketizeError::truncated;
  if (at >= record.size()) return DepacketizeError::truncated;
  if (!read_sets(record[at++], config.pps)) return DepacketizeError::truncated;
  if (config.sps.empty() || config.pps.empty()) return DepacketizeError::bad_config_record;
  return config;
}

// With 4-byte lengths, 00 00 00 02 65 88 00 00 00 09 41 gives the unit 65 88; the next length asks
// for 9 bytes where 1 is left, so truncated is set and the first unit is kept.
NaluSplit split_nalus(Bytes data, int nalu_length_size) {
  NaluSplit out;
  if (nalu_length_size != 1 && nalu_length_size != 2 && nalu_length_size != 4) {
    out.truncated = !data.empty();
    return out;
  }
  const auto length_size = static_cast<std::size_t>(nalu_length_size);
  std::size_t at = 0;
  while (at < data.size()) {
    if (at + length_size > data.size()) {
      out.truncated = true;
      break;
    }
    const std::size_t size = read_be(data, at, length_size);
    at += length_size;
    // Compared with the bytes left rather than by adding to at, so a huge length can't overflow
    // the sum.
    if (size > data.size() - at) {
      out.truncated = true;
      break;
    }
    // Empty units are dropped without counting as an error.
    if (size > 0) out.nalus.push_back(data.subspan(at, size));
    at += size;
  }
  return out;
}

}  // namespace vexa::media
