/*
 * Builds FLV byte strings from encoded audio and video: a short codec header, then the payload
 * copied unchanged. The AVC sequence header wraps the configuration record, and a decoder needs it
 * before the NAL unit tags, because it declares their 4-byte lengths. In a recording the file
 * header comes first, then append_flv_file_tag frames each body with its timestamp and sizes. No
 * state is kept here, so that order is up to the caller.
 */
#include "media/flv_tags.hpp"

#include <array>
#include <cstdlib>

namespace vexa::media {

namespace {

// 8 and 16 kHz have formats of their own and leave the rate bits 0; 22050 Hz is format 6 with rate
// bits 2: 0x60 | 0x08 | 0x02 = 0x6A.
struct NellymoserRate {
  int rate_hz;
  std::uint8_t header;
};

// Mono, 16-bit: SoundFormat << 4 | SoundRate << 2 | 1 << 1.
constexpr std::array<NellymoserRate, 6> nellymoser_rates{{
    {5512, 0x62},
    {8000, 0x52},
    {11025, 0x66},
    {16000, 0x42},
    {22050, 0x6A},
    {44100, 0x6E},
}};

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

int nellymoser_rate_for_khz(int khz) {
  const long wanted_hz = static_cast<long>(khz) * 1000;
  // Index 1 must stay the 8000 Hz entry, the lowest rate that may be sent. On a tie the earlier
  // entry wins: 12 gives 11025, 975 Hz away.
  int best = nellymoser_rates[1].rate_hz;
  for (const auto& r : nellymoser_rates) {
    if (r.rate_hz == 5512) continue;  // the encoder refuses it
    if (std::labs(r.rate_hz - wanted_hz) < std::labs(best - wanted_hz)) best = r.rate_hz;
  }
  return best;
}

std::uint8_t nellymoser_audio_header(int sample_rate_hz) {
  for (const auto& r : nellymoser_rates) {
    if (r.rate_hz == sample_rate_hz) return r.header;
  }
  // Recurses once at most, since the rounded rate comes from the table: 48000 becomes 48 kHz, then
  // 44100, header 0x6E.
  return nellymoser_audio_header(nellymoser_rate_for_khz((sample_rate_hz + 500) / 1000));
}

std::vector<std::uint8_t> make_audio_tag(std::uint8_t header,
                                         std::span<const std::uint8_t> frames) {
  std::vector<std::uint8_t> out;
  out.reserve(1 + frames.size());
  out.push_back(header);
  append(out, frames);
  return out;
}

std::vector<std::uint8_t> make_sorenson_tag(bool keyframe, std::span<const std::uint8_t> picture) {
  std::vector<std::uint8_t> out;
  out.reserve(1 + picture.size());
  out.push_back(keyframe ? 0x12 : 0x22);
  append(out, picture);
  return out;
}

std::vector<std::uint8_t> make_avc_config_record(std::span<const std::uint8_t> sps,
                                                 std::span<const std::uint8_t> pps) {
  std::vector<std::uint8_t> out;
  out.reserve(11 + sps.size() + pps.size());
  out.push_back(1);                            // configurationVersion
  // Byte 0 is the NAL header, so the profile starts at byte 1; an SPS too short to hold a field
  // gives 0.
  out.push_back(sps.size() > 1 ? sps[1] : 0);  // profile
  out.push_back(sps.size() > 2 ? sps[2] : 0);  // compatibility flags
  out.push_back(sps.size() > 3 ? sps[3] : 0);  // level
  out.push_back(0xFF);                         // 4-byte NAL lengths
  out.push_back(0xE1);                         // one SPS
  out.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(sps.size()));
  append(out, sps);
  out.push_back(1);  // one PPS
  out.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(pps.size()));
  append(out, pps);
  return out;
}

std::vector<std::uint8_t> make_avc_sequence_header(std::span<const std::uint8_t> sps,
                                                   std::span<const std::uint8_t> pps) {
  std::vector<std::uint8_t> out{0x17, 0x00, 0x00, 0x00, 0x00};
  append(out, make_avc_config_record(sps, pps));
  return out;
}

std::vector<std::uint8_t> make_avc_nalu_tag(bool keyframe, std::int32_t composition_time_ms,
                                            std::span<const std::uint8_t> length_prefixed_nalus) {
  std::vector<std::uint8_t> out;
  out.reserve(5 + length_prefixed_nalus.size());
  out.push_back(keyframe ? 0x17 : 0x27);
  out.push_back(0x01);
  // Unsigned shifts keep the low 24 bits in two's complement: -40 ms is written FF FF D8.
  const auto cts = static_cast<std::uint32_t>(composition_time_ms);
  out.push_back(static_cast<std::uint8_t>(cts >> 16));
  out.push_back(static_cast<std::uint8_t>(cts >> 8));
  out.push_back(static_cast<std::uint8_t>(cts));
  append(out, length_prefixed_nalus);
  return out;
}

std::vector<std::uint8_t> make_flv_file_header(bool has_audio, bool has_video) {
  return {'F', 'L', 'V', 1, static_cast<std::uint8_t>((has_audio ? 4 : 0) | (has_video ? 1 : 0)),
          0,   0,   0,   9, 0,
          0,   0,   0};
}

void append_flv_file_tag(std::vector<std::uint8_t>& out, std::uint8_t tag_type,
                         std::uint32_t timestamp_ms, std::span<const std::uint8_t> body) {
  const auto put_be = [&out](std::uint32_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto size = static_cast<std::uint32_t>(body.size());
  out.push_back(tag_type);
  put_be(size, 3);
  // The low 24 bits come first and the top byte follows them: 0x01234567 is written 23 45 67 01.
  put_be(timestamp_ms & 0xFFFFFF, 3);
  out.push_back(static_cast<std::uint8_t>(timestamp_ms >> 24));  // TimestampExtended
  put_be(0, 3);                                                  // StreamID
  out.insert(out.end(), body.begin(), body.end());
  // Counts the 11 header bytes but not this field itself: a 100-byte body gives 111.
  put_be(11 + size, 4);
}

}  // namespace vexa::media
