// Received media from outside: FLV tag bodies through the depacketizer and the stream decoder.
// Input: records of [kind: even = video, odd = audio][size: u16 BE][body].

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "media/flv_depacketizer.hpp"
#include "media/stream_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexa::media;
  if (size > 256 * 1024) return 0;
  const std::span<const std::uint8_t> input(data, size);
  // One decoder serves all records, so what an earlier record sets up can affect later ones.
  StreamDecoder decoder;
  std::size_t at = 0;
  std::uint32_t timestamp_ms = 0;
  while (at + 3 <= input.size()) {
    const bool video = (input[at] & 1) == 0;
    // A size beyond the input is cut to what is left: 300 claimed with 10 remaining gives 10. The
    // loop condition keeps the subtraction from wrapping.
    const std::size_t length =
        std::min<std::size_t>((input[at + 1] << 8) | input[at + 2], input.size() - at - 3);
    const auto body = input.subspan(at + 3, length);
    at += 3 + length;
    timestamp_ms += 33;
    if (video) {
      const auto parsed = parse_video_tag(body);
      if (const auto* tag = std::get_if<VideoTag>(&parsed)) {
        // The parsers are also called directly and their results dropped; only a crash or
        // sanitizer report counts here.
        if (tag->avc_type == AvcPacketType::sequence_header) (void)parse_avc_config(tag->data);
        if (tag->avc_type == AvcPacketType::nalus) (void)split_nalus(tag->data, 4);
      }
      std::vector<DecodedPicture> pictures;
      // Runs even when the tag did not parse, so the decoder has to cope with malformed bodies
      // itself.
      decoder.decode_video(timestamp_ms, body, pictures);
    } else {
      (void)parse_audio_tag(body);
      std::vector<DecodedAudio> sound;
      decoder.decode_audio(timestamp_ms, body, sound);
    }
  }
  return 0;
}
