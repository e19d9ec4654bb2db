// Spark pictures come out as H.264 a browser plays: the same pictures at the same size and
// times, key frames at the source's and at least one a second, a new header for a new size.

#include <gtest/gtest.h>

#include "devserver/viewer/spark_transcoder.hpp"
#include "tests/viewer/picture_fixture.hpp"

namespace devserver::viewer {
namespace {

using test::decode_avc;
using test::grey_of_frame;
using test::published_spark;

std::vector<VideoTag> transcode_all(SparkTranscoder& t, const std::vector<VideoTag>& in) {
  std::vector<VideoTag> out;
  for (const VideoTag& tag : in) {
    for (VideoTag& o : t.transcode(tag.timestamp_ms, tag.body)) out.push_back(std::move(o));
  }
  return out;
}

TEST(SparkTranscoder, EachPictureComesOutAtItsSizeAndTimeWithAKeyFrameAtLeastEverySecond) {
  ASSERT_TRUE(SparkTranscoder::available());
  // 15 fps, a source key frame every 3 s.
  const auto source = published_spark(320, 180, 60, 66, 45);
  ASSERT_EQ(source.size(), 60u);
  SparkTranscoder transcoder;
  const auto out = transcode_all(transcoder, source);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0].body[0], 0x17);
  EXPECT_EQ(out[0].body[1], 0x00);  // the sequence header first

  const auto pictures = decode_avc(out);
  ASSERT_EQ(pictures.size(), source.size());
  std::uint32_t last_key_ms = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const auto& p = pictures[i];
    EXPECT_EQ(p.timestamp_ms, source[i].timestamp_ms) << i;
    EXPECT_EQ(p.width, 320);
    EXPECT_EQ(p.height, 180);
    EXPECT_NEAR(p.grey, grey_of_frame(static_cast<int>(i)), 6) << "frame " << i;
    if (i % 45 == 0) {
      EXPECT_TRUE(p.key) << "the source's key frame " << i;
    }
    if (p.key) last_key_ms = p.timestamp_ms;
    EXPECT_LE(p.timestamp_ms - last_key_ms, SparkTranscoder::max_key_interval_ms) << i;
  }
}

TEST(SparkTranscoder, ItStartsAtAKeyFrameAndANewSizeStartsANewHeader) {
  SparkTranscoder transcoder;
  auto first = published_spark(320, 240, 10, 66, 5);
  // Joined after the first key frame: the inter frames before the next yield nothing.
  first.erase(first.begin(), first.begin() + 2);
  const auto second = published_spark(160, 120, 5, 66, 5, 1000, 10);
  std::vector<VideoTag> source = first;
  source.insert(source.end(), second.begin(), second.end());
  // What no decoder reads yields nothing and stops nothing.
  EXPECT_TRUE(transcoder.transcode(0, std::vector<std::uint8_t>{0x22, 0xFF, 0x00}).empty());
  EXPECT_TRUE(transcoder.transcode(0, std::vector<std::uint8_t>{0x17, 0x01}).empty());

  const auto out = transcode_all(transcoder, source);
  int headers = 0;
  for (const VideoTag& t : out) headers += t.body[0] == 0x17 && t.body[1] == 0x00;
  EXPECT_EQ(headers, 2);
  const auto pictures = decode_avc(out);
  ASSERT_EQ(pictures.size(), 5u + 5u);  // from the key frame at 5 on, then all of the second
  EXPECT_EQ(pictures.front().timestamp_ms, 5u * 66);
  EXPECT_NEAR(pictures.front().grey, grey_of_frame(5), 6);
  EXPECT_EQ(pictures.back().width, 160);
  EXPECT_EQ(pictures.back().height, 120);
  EXPECT_NEAR(pictures.back().grey, grey_of_frame(14), 6);
}

}  // namespace
}  // namespace devserver::viewer
