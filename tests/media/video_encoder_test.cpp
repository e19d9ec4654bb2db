/*
 * Encodes synthetic pictures and judges the encoder by the packets it returns: their key frames,
 * timestamps and byte counts, and what a probe reads back from an FLV file made of them. The tests
 * build a configuration, pass it to configure and feed numbered frames through encode_frames.
 * Calling configure again on the same encoder tests a change in mid-stream, with frame numbers
 * continuing so that timestamps keep rising. The rate tests compare byte totals between runs, with
 * margins wide enough that small differences between encodes do not decide the result.
 */
#include "media/video_encoder.hpp"

#include <gtest/gtest.h>

#include "media_test_support.hpp"
#include "media/flv_depacketizer.hpp"

namespace vexa::platform {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// VideoStreamSettings rather than in the test's own.
void PrintTo(const VideoStreamSettings& s, std::ostream* os) {
  *os << (s.codec == VideoCodec::h264 ? "H.264 level " + std::to_string(s.level_idc)
                                      : std::string("Sorenson"));
}
}  // namespace vexa::platform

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

// Encodes count pictures numbered from first_frame and returns all their packets in order. A
// second call on the same encoder must pass the next number, or time would run backwards. The
// result can hold fewer video packets than count when a rate limit drops frames, and an additional
// one for a sequence header.
std::vector<Packet> encode_frames(VideoEncoder& encoder, int count, std::uint32_t first_frame = 0,
                                  bool busy = false) {
  std::vector<Packet> out;
  const auto& c = encoder.config();
  for (int i = 0; i < count; ++i) {
    const std::uint32_t n = first_frame + static_cast<std::uint32_t>(i);
    FramePtr frame =
        busy ? testing::busy_frame(c.width, c.height, n)
             : testing::pattern_frame(c.width, c.height, n, 1'700'000'000'000ull + n * 66);
    // The timestamp follows from the frame number and the configured rate, rounded down: at 15 fps
    // frame 20 gets 1333 ms and frame 31 gets 2066 ms.
    EXPECT_TRUE(encoder.encode(*frame, static_cast<std::uint32_t>(n * 1000 / c.fps), false, out));
  }
  return out;
}

// One stream setting and picture size, with what the probe has to report for the finished file.
struct CodecCase {
  const char* name;
  VideoStreamSettings stream;
  int width;
  int height;
  const char* codec_name;
  const char* profile;  // empty: not reported
  int level;            // -99: not reported
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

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
    // Sequence headers carry no picture. Counting them would shift each later index by one, and
    // the expected key frames 0, 15 and 30 would no longer match.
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
  // A missing level reads as -99, the value the Sorenson case expects, so this one check covers
  // both a reported level and an absent one.
  EXPECT_EQ(s.value("level", -99), c.level);
  EXPECT_EQ(s.value("nb_read_frames", ""), "31");
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, EncoderOutput,
    ::testing::Values(
        CodecCase{"Sorenson", {VideoCodec::sorenson_spark}, 640, 360, "flv1", "", -99},
        CodecCase{"H264Baseline640",
                  {VideoCodec::h264, H264Profile::baseline, 30},
                  640,
                  360,
                  "h264",
                  "Constrained Baseline",
                  30},
        CodecCase{"H264Baseline1280",
                  {VideoCodec::h264, H264Profile::baseline, 31},
                  1280,
                  720,
                  "h264",
                  "Constrained Baseline",
                  31},
        CodecCase{
            "H264Main", {VideoCodec::h264, H264Profile::main, 32}, 640, 360, "h264", "Main", 32}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa::media

namespace vexa::media {
namespace {

const VideoStreamSettings spark{VideoCodec::sorenson_spark};
const VideoStreamSettings h264_main{VideoCodec::h264, H264Profile::main, 32};

std::size_t frame_bytes(const std::vector<Packet>& packets) {
  return testing::total_bytes(packets, PacketKind::video);
}

// The key frame interval of 300 is far beyond the 30 frames encoded, so scheduled key frames do
// not blur the comparison of sizes. A bandwidth of 0 sets no limit, and a quality of 0 leaves the
// limit alone in charge.
std::vector<Packet> packets_at(VideoStreamSettings stream, std::int64_t bandwidth, int quality) {
  VideoEncoderConfig config = config_for(stream, 320, 240);
  config.keyframe_interval = 300;
  config.bandwidth_bytes_per_s = bandwidth;
  config.quality = quality;
  VideoEncoder encoder;
  encoder.configure(config);
  return encode_frames(encoder, 30, 0, true);  // two seconds
}

std::size_t bytes_at(VideoStreamSettings stream, std::int64_t bandwidth, int quality) {
  return frame_bytes(packets_at(stream, bandwidth, quality));
}

// What a limit allows over two seconds: the rate, one rate buffer and the frame that emptied it.
std::size_t allowed_in_two_seconds(std::int64_t limit, const std::vector<Packet>& packets) {
  // For a limit of 25,000 the result is 50,000, plus 25,000 times rate_buffer_seconds, plus the
  // largest packet seen.
  std::size_t largest = 0;
  for (const Packet& p : packets) largest = std::max(largest, p.bytes.size());
  return static_cast<std::size_t>(limit * 2 + limit * rate_buffer_seconds) + largest;
}

class RateControl : public ::testing::TestWithParam<VideoStreamSettings> {};

TEST_P(RateControl, LowerQualityGivesFewerBytes) {
  const std::size_t high = bytes_at(GetParam(), 0, 90);
  const std::size_t middle = bytes_at(GetParam(), 0, 50);
  const std::size_t low = bytes_at(GetParam(), 0, 10);
  // Each step must be more than one and a half times the next, so high has to exceed low by well
  // over a factor of two.
  EXPECT_GT(high, middle * 3 / 2);
  EXPECT_GT(middle, low * 3 / 2);
}

TEST_P(RateControl, LowerBandwidthGivesFewerBytesAndHoldsTheLimit) {
  for (std::int64_t limit : {100'000, 25'000}) {
    SCOPED_TRACE(limit);
    const auto packets = packets_at(GetParam(), limit, 0);
    const std::size_t bytes = frame_bytes(packets);
    EXPECT_LE(bytes, allowed_in_two_seconds(limit, packets));
    // Two seconds at the limit would be twice this figure, so the encoder must use more than half
    // of its allowance.
    EXPECT_GT(bytes, static_cast<std::size_t>(limit));  // the limit is used, not starved
  }
  // The limits are four to one; asking for more than two to one leaves room for the buffer and for
  // uneven frame sizes.
  EXPECT_GT(bytes_at(GetParam(), 100'000, 0), bytes_at(GetParam(), 25'000, 0) * 2);
}

TEST_P(RateControl, QualityWithALimitStaysUnderTheLimit) {
  const std::size_t unlimited = bytes_at(GetParam(), 0, 90);
  const auto packets = packets_at(GetParam(), 20'000, 90);
  EXPECT_LT(frame_bytes(packets), unlimited / 2);
  EXPECT_LE(frame_bytes(packets), allowed_in_two_seconds(20'000, packets));
}

INSTANTIATE_TEST_SUITE_P(Codecs, RateControl, ::testing::Values(spark, h264_main),
                         [](const auto& info) {
                           // These names become part of the test names, where GoogleTest requires
                           // them to be unique within the suite and free of spaces and
                           // punctuation.
                           return std::string(info.param.codec == VideoCodec::h264 ? "H264"
                                                                                   : "Sorenson");
                         });

// A change of rate settings made between two configure calls on one running encoder.
struct LiveChange {
  const char* name;
  VideoStreamSettings stream;
  std::int64_t bandwidth_before, bandwidth_after;
  int quality_before, quality_after;
  bool reopens;  // the codec cannot change this in place: the next frame is a key frame
};

void PrintTo(const LiveChange& c, std::ostream* os) { *os << c.name; }

class LiveRateChange : public ::testing::TestWithParam<LiveChange> {};

TEST_P(LiveRateChange, TakesEffectWithinOneKeyFrameIntervalWithoutRestart) {
  const LiveChange& c = GetParam();
  VideoEncoderConfig config = config_for(c.stream, 320, 240);
  // Frames 0 to 49 are encoded in total, so an interval of 60 schedules no key frame after the
  // first. A key frame seen after the change therefore comes from reopening the codec.
  config.keyframe_interval = 60;
  config.bandwidth_bytes_per_s = c.bandwidth_before;
  config.quality = c.quality_before;
  VideoEncoder encoder;
  encoder.configure(config);
  const auto before = encode_frames(encoder, 30, 0, true);

  config.bandwidth_bytes_per_s = c.bandwidth_after;
  config.quality = c.quality_after;
  encoder.configure(config);
  const auto after = encode_frames(encoder, 20, 30, true);

  // Bytes per second over the last ten frame times before and after the change (frames the limit
  // dropped count as nothing): well under half once the change holds.
  const auto bytes_since = [](const std::vector<Packet>& packets, std::uint32_t from_ms) {
    std::size_t bytes = 0;
    for (const Packet& p : packets) {
      if (!p.is_sequence_header && p.timestamp_ms >= from_ms) bytes += p.bytes.size();
    }
    return bytes;
  };
  // The windows cover frames 40 to 49 and 20 to 29. Frames 30 to 39 are left out to give rate
  // control time to settle after the change.
  EXPECT_LT(bytes_since(after, 40 * 1000 / 15) * 2, bytes_since(before, 20 * 1000 / 15));
  const int key_frames_after =
      static_cast<int>(std::count_if(after.begin(), after.end(), [](const Packet& p) {
        return p.keyframe && !p.is_sequence_header;
      }));
  EXPECT_EQ(key_frames_after, c.reopens ? 1 : 0);
  // The count includes the first opening, so a change made in place leaves it at 1.
  EXPECT_EQ(encoder.reopen_count(), c.reopens ? 2 : 1);
  if (c.reopens) {
    EXPECT_TRUE(after.front().keyframe);
    // The bound is 2133 ms. Frame 30 is stamped 2000 and frame 31 is stamped 2066, so the new
    // stream must begin with one of these two.
    EXPECT_LT(after.front().timestamp_ms, 32u * 1000 / 15);  // a change waits for no key frame
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LiveRateChange,
    ::testing::Values(LiveChange{"H264Quality", h264_main, 0, 0, 90, 20, false},
                      LiveChange{"H264Bandwidth", h264_main, 200'000, 10'000, 0, 0, false},
                      LiveChange{"H264CappedQuality", h264_main, 200'000, 10'000, 90, 90, false},
                      LiveChange{"SorensonQuality", spark, 0, 0, 90, 20, false},
                      LiveChange{"SorensonBandwidth", spark, 200'000, 10'000, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiveFrameRateChange, ReopensWithAFreshSequenceHeaderAndKeyFrame) {
  VideoEncoderConfig config = config_for(h264_main, 320, 240);
  config.keyframe_interval = 60;
  VideoEncoder encoder;
  encoder.configure(config);
  encode_frames(encoder, 10);
  config.fps = 7;
  encoder.configure(config);
  // Timestamps now follow the new rate: at 7 fps frame 10 is stamped 1428 ms, which clears the
  // bound of 666 ms below.
  const auto after = encode_frames(encoder, 3, 10);
  ASSERT_GE(after.size(), 2u);
  EXPECT_TRUE(after[0].is_sequence_header);
  EXPECT_TRUE(after[1].keyframe);
  EXPECT_GE(after[0].timestamp_ms, 10u * 1000 / 15);  // mid-stream: the current time, not 0
}

TEST(RatePlan, LimitsAboveTheLevelAreHeldAtTheLevel) {
  const VideoRatePlan plan = plan_video_rate(10'000'000, 0, 30);  // 80 Mbit/s asked at level 3
  EXPECT_EQ(plan.vbv_max_kbps, h264_level_max_kbps(30));
  // With neither a bandwidth nor a quality given, the plan falls back to the default quality.
  EXPECT_EQ(plan_video_rate(0, 0, 30).quality, default_quality);
}

}  // namespace
}  // namespace vexa::media
