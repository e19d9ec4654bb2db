#include "media/video_encoder.hpp"

#include <gtest/gtest.h>

#include "media_test_support.hpp"
#include "media/flv_depacketizer.hpp"

namespace vexa::media {
namespace {

using platform::H264Profile;
using platform::VideoCodec;
using platform::VideoStreamSettings;

VideoEncoderConfig config_for(VideoStreamSettings stream, int width, int height) {
  VideoEncoderConfig config;
  config.stream = stream;
  config.width = width;
  config.height = height;
  config.fps = 15;
  config.keyframe_interval = 15;
  config.quality = 80;
  config.threads = 2;
  return config;
}

std::vector<Packet> encode_frames(VideoEncoder& encoder, int count, std::uint32_t first_frame = 0) {
  std::vector<Packet> out;
  const auto& c = encoder.config();
  for (int i = 0; i < count; ++i) {
    const std::uint32_t n = first_frame + static_cast<std::uint32_t>(i);
    FramePtr frame = testing::pattern_frame(c.width, c.height, n, 1'700'000'000'000ull + n * 66);
    EXPECT_TRUE(encoder.encode(*frame, static_cast<std::uint32_t>(n * 1000 / c.fps), false, out));
  }
  return out;
}

struct CodecCase {
  const char* name;
  VideoStreamSettings stream;
  int width;
  int height;
  const char* codec_name;
  const char* profile;  // empty: not reported
  int level;            // -99: not reported
};

class EncoderOutput : public ::testing::TestWithParam<CodecCase> {};

TEST_P(EncoderOutput, FileReadsBackWithCodecProfileLevelSizeAndKeyFrames) {
  const CodecCase& c = GetParam();
  VideoEncoder encoder;
  encoder.configure(config_for(c.stream, c.width, c.height));
  std::vector<Packet> packets = encode_frames(encoder, 31);

  // H.264 opens with its sequence header; key frames every 15 frames.
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.front().is_sequence_header, c.stream.codec == VideoCodec::h264);
  std::vector<int> key_frames;
  int frame = 0;
  for (const Packet& p : packets) {
    if (p.is_sequence_header) continue;
    if (p.keyframe) key_frames.push_back(frame);
    ++frame;
  }
  EXPECT_EQ(frame, 31);
  EXPECT_EQ(key_frames, (std::vector<int>{0, 15, 30}));

  testing::TempDir dir;
  const std::string path = dir.file(std::string(c.name) + ".flv");
  testing::write_flv(path, packets);
  const auto streams = testing::probe_streams(path);
  ASSERT_EQ(streams.size(), 1u) << path;
  const auto& s = streams[0];
  EXPECT_EQ(s.value("codec_name", ""), c.codec_name);
  EXPECT_EQ(s.value("width", 0), c.width);
  EXPECT_EQ(s.value("height", 0), c.height);
  if (*c.profile) {
    EXPECT_EQ(s.value("profile", ""), c.profile);
  }
  EXPECT_EQ(s.value("level", -99), c.level);
  EXPECT_EQ(s.value("nb_read_frames", ""), "31");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, EncoderOutput,
    ::testing::Values(
        CodecCase{"Sorenson", {VideoCodec::sorenson_spark}, 640, 360, "flv1", "", -99},
        CodecCase{"H264Baseline640", {VideoCodec::h264, H264Profile::baseline, 30}, 640, 360, "h264",
                  "Constrained Baseline", 30},
        CodecCase{"H264Baseline1280", {VideoCodec::h264, H264Profile::baseline, 31}, 1280, 720, "h264",
                  "Constrained Baseline", 31},
        CodecCase{"H264Main", {VideoCodec::h264, H264Profile::main, 32}, 640, 360, "h264", "Main", 32}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa::media
