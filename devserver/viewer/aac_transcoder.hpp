#pragma once
// The client's sound (Nellymoser or Speex FLV audio tags) re-encoded to AAC-LC, which every
// browser decodes. One per watched stream, made when the first browser viewer arrives and
// dropped when the last one leaves; AAC from a third-party publisher passes through untouched.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace devserver::viewer {

/// An FLV audio tag body (header byte, then the coded sound) with its media time.
struct AudioTag {
  std::uint32_t timestamp_ms = 0;
  std::vector<std::uint8_t> body;
};

class AacTranscoder {
 public:
  /// The rate and the channels of what is sent out.
  static constexpr int output_rate_hz = 44100;
  static constexpr int output_channels = 1;

  AacTranscoder();
  ~AacTranscoder();
  AacTranscoder(const AacTranscoder&) = delete;
  AacTranscoder& operator=(const AacTranscoder&) = delete;

  /// One tag in, the AAC tags it completes out ("AF 01" + raw frame). A tag of another
  /// format than the one before starts a new encoder (a publisher that changed its sound).
  /// A tag that cannot be decoded yields nothing; a format no decoder reads, too.
  std::vector<AudioTag> transcode(std::uint32_t timestamp_ms, std::span<const std::uint8_t> tag);

  /// "AF 00" + AudioSpecificConfig of the current encoder; empty before the first frame.
  const std::vector<std::uint8_t>& sequence_header() const noexcept { return sequence_header_; }

  /// Whether FLV audio of this header byte is turned into AAC here (AAC itself passes).
  static bool transcodes(std::uint8_t flv_audio_header) noexcept;

 private:
  struct Codec;
  bool open(std::uint8_t header);
  void drain(std::vector<AudioTag>& out);

  std::unique_ptr<Codec> codec_;
  std::uint8_t header_ = 0;  // 0: none open
  std::vector<std::uint8_t> sequence_header_;
};

}  // namespace devserver::viewer
