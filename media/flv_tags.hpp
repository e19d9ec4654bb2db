#pragma once
// FLV audio and video tag bodies, as RTMP audio (type 8) and video (type 9) messages carry them.
// Pure functions over bytes; the reverse direction is flv_depacketizer.hpp.

#include <cstdint>
#include <span>
#include <vector>

namespace vexa::media {

// SoundFormat values of the audio tag header.
inline constexpr int flv_sound_nellymoser_16k = 4;
inline constexpr int flv_sound_nellymoser_8k = 5;
inline constexpr int flv_sound_nellymoser = 6;
inline constexpr int flv_sound_speex = 11;

// CodecID values of the video tag header.
inline constexpr int flv_video_sorenson = 2;
inline constexpr int flv_video_avc = 7;

// Speex travels at 16 kHz only; 0xB2 is the header byte of format 11, mono, 16 bit.
inline constexpr int speex_sample_rate_hz = 16000;
inline constexpr std::uint8_t speex_audio_header = 0xB2;

// The Nellymoser rate the format can carry that is closest to a chosen rate in kHz:
// 44 -> 44100, 22 -> 22050, 16 -> 16000, 11 -> 11025, 8 -> 8000 Hz. The format's 5512 Hz is
// read but never sent (the encoder refuses it), so 5 -> 8000 Hz.
int nellymoser_rate_for_khz(int khz);
// Header byte for mono 16-bit Nellymoser at one of the rates above (formats 4 and 5 for 16 and
// 8 kHz, format 6 with the rate bits otherwise).
std::uint8_t nellymoser_audio_header(int sample_rate_hz);

std::vector<std::uint8_t> make_audio_tag(std::uint8_t header, std::span<const std::uint8_t> frames);

// Sorenson Spark: 0x12 key frame, 0x22 inter frame, then the picture as the encoder wrote it.
std::vector<std::uint8_t> make_sorenson_tag(bool keyframe, std::span<const std::uint8_t> picture);

// AVCDecoderConfigurationRecord with 4-byte NAL lengths. SPS and PPS are NAL units without a
// start code or length prefix, NAL header byte included.
std::vector<std::uint8_t> make_avc_config_record(std::span<const std::uint8_t> sps,
                                                 std::span<const std::uint8_t> pps);
// 17 00 000000 + configuration record.
std::vector<std::uint8_t> make_avc_sequence_header(std::span<const std::uint8_t> sps,
                                                   std::span<const std::uint8_t> pps);
// 17/27 01 + signed 24-bit composition time (PTS - DTS, ms) + NAL units with 4-byte lengths.
std::vector<std::uint8_t> make_avc_nalu_tag(bool keyframe, std::int32_t composition_time_ms,
                                            std::span<const std::uint8_t> length_prefixed_nalus);

// FLV files: the 13 bytes before the first tag (header and PreviousTagSize0), and one tag as a
// file holds it (11-byte tag header, body, PreviousTagSize). Tag types are those of the RTMP
// message: 8 audio, 9 video, 18 script data.
std::vector<std::uint8_t> make_flv_file_header(bool has_audio, bool has_video);
void append_flv_file_tag(std::vector<std::uint8_t>& out, std::uint8_t tag_type,
                         std::uint32_t timestamp_ms, std::span<const std::uint8_t> body);

}  // namespace vexa::media
