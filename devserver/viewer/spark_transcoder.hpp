#pragma once
// Sorenson Spark pictures (FLV video codec 2), which no browser decodes, re-encoded to H.264
// with libx264 at the source's size and on its clock: ultrafast, zerolatency, no B frames,
// a key frame at each of the source's and at least one a second. One per watched Spark
// stream, made when the first browser viewer arrives and dropped when the last one leaves.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace devserver::viewer {

/// An FLV video tag body with its media time.
struct VideoTag {
  std::uint32_t timestamp_ms = 0;
  std::vector<std::uint8_t> body;
};

class SparkTranscoder {
 public:
  /// The longest time between two key frames sent out, whatever the source's interval.
  static constexpr std::uint32_t max_key_interval_ms = 1000;

  SparkTranscoder();
  ~SparkTranscoder();
  SparkTranscoder(const SparkTranscoder&) = delete;
  SparkTranscoder& operator=(const SparkTranscoder&) = delete;

  /// Whether this build has both the Spark decoder and the H.264 encoder.
  static bool available();

  /// One Spark tag in, the AVC tags it yields out: "17 00 ..." first whenever a new encoder
  /// (a new picture size) starts, then "17 01 ..."/"27 01 ..." pictures, the first of each
  /// encoder a key frame. Inter frames before the first key frame, and what cannot be
  /// decoded, yield nothing. With `encode` false the picture is only decoded (a reference for
  /// the next ones) and yields nothing: catching up on kept frames costs the decoding alone.
  std::vector<VideoTag> transcode(std::uint32_t timestamp_ms, std::span<const std::uint8_t> tag,
                                  bool encode = true);

 private:
  struct Codec;
  bool open_encoder(int width, int height);
  void encode_picture(std::uint32_t timestamp_ms, bool source_key, std::vector<VideoTag>& out);

  std::unique_ptr<Codec> codec_;
};

}  // namespace devserver::viewer
