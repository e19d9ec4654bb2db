#pragma once
// Pictures as a Sorenson Spark publisher sends them (FFmpeg's flv encoder), each frame one
// flat grey of its own, and H.264 FLV tags decoded back, for the Spark transcoder's and the
// hub's tests: a decoded frame's grey tells which source frame it shows.

#include <cstdint>
#include <span>
#include <vector>

#include "devserver/viewer/spark_transcoder.hpp"

namespace devserver::viewer::test {

/// The grey (luma) of source frame `index`.
int grey_of_frame(int index);

/// Spark tags of `frames` pictures of width x height, one each `frame_ms` from `start_ms`,
/// a key frame every `gop` frames; frame i is grey_of_frame(first_index + i).
std::vector<VideoTag> published_spark(int width, int height, int frames, int frame_ms, int gop,
                                      std::uint32_t start_ms = 0, int first_index = 0);

struct DecodedPicture {
  std::uint32_t timestamp_ms = 0;
  int width = 0;
  int height = 0;
  bool key = false;  // a key frame
  double grey = 0;   // mean luma
};

/// Decodes "17 00" / "17 01" / "27 01" tags in order (a header starts a new decoder).
std::vector<DecodedPicture> decode_avc(const std::vector<VideoTag>& tags);

}  // namespace devserver::viewer::test
