/*
 * Tests the FLV tag reader from two sides: hand-made broken bodies must give a particular error,
 * and tags built by the packetizer must read back with the same fields. The parsers return either
 * a value or an error in one variant, so the tests check which is held; std::get on the wrong one
 * throws and fails the test. The AVC configuration record and the splitting of length-prefixed NAL
 * units are covered in the same way.
 */
#include "media/flv_depacketizer.hpp"

#include <gtest/gtest.h>

#include "media/flv_tags.hpp"

namespace vexa::media {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Bytes 1 to 3 hold the profile 0x42, the constraint flags 0xC0 and the level 0x1E. The
// configuration record repeats them, and the tests look for them there.
const ByteVector sps{0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80};
const ByteVector pps{0x68, 0xCE, 0x3C, 0x80};

TEST(Depacketizer, MalformedBodiesGiveTheirError) {
  struct Case {
    const char* what;
    ByteVector body;
    bool video;
    DepacketizeError error;
  };
  // In a video body the low half of the first byte is the codec, 7 for AVC and 4 for VP6, and the
  // high half is the frame type. In an audio body the high half is the codec: 0xAF is AAC and 0x2F
  // is MP3.
  const Case cases[] = {
      {"empty video", {}, true, DepacketizeError::empty},
      {"empty audio", {}, false, DepacketizeError::empty},
      {"AVC without packet type", {0x17}, true, DepacketizeError::truncated},
      {"AVC cut in the composition time", {0x27, 0x01, 0x00}, true, DepacketizeError::truncated},
      {"AVC packet type 3", {0x17, 0x03, 0, 0, 0}, true, DepacketizeError::bad_packet_type},
      {"video info frame", {0x57, 0x00}, true, DepacketizeError::bad_packet_type},
      {"VP6", {0x14, 0x00, 0x00}, true, DepacketizeError::unsupported_codec},
      {"AAC", {0xAF, 0x01, 0x21}, false, DepacketizeError::unsupported_codec},
      {"MP3", {0x2F, 0xFF}, false, DepacketizeError::unsupported_codec},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.video) {
      const auto r = parse_video_tag(c.body);
      ASSERT_TRUE(std::holds_alternative<DepacketizeError>(r));
      EXPECT_EQ(std::get<DepacketizeError>(r), c.error);
    } else {
      const auto r = parse_audio_tag(c.body);
      ASSERT_TRUE(std::holds_alternative<DepacketizeError>(r));
      EXPECT_EQ(std::get<DepacketizeError>(r), c.error);
    }
  }
}

TEST(Depacketizer, ReadsWhatThePacketizerWrites) {
  // Sequence header: the bytes FLV readers expect.
  const ByteVector header = make_avc_sequence_header(sps, pps);
  // A keyframe with AVC, packet type 0 and three bytes of composition time; then the record:
  // version 1, profile, flags, level, the NAL length size, one SPS and its size of 7.
  const ByteVector expected_start{0x17, 0x00, 0x00, 0x00, 0x00, 0x01, 0x42,
                                  0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x07};
  // Fatal, because the std::equal below takes no end for header and would read past a shorter one.
  ASSERT_GE(header.size(), expected_start.size());
  EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), header.begin()));
  const auto tag = std::get<VideoTag>(parse_video_tag(header));
  EXPECT_EQ(tag.avc_type, AvcPacketType::sequence_header);
  EXPECT_TRUE(tag.keyframe);
  const auto config = std::get<AvcConfig>(parse_avc_config(tag.data));
  EXPECT_EQ(config.profile, 0x42);
  EXPECT_EQ(config.level, 0x1E);
  // The record stores the length size minus one in the low two bits: 0xFF holds 3 there, which
  // means 4 bytes.
  EXPECT_EQ(config.nalu_length_size, 4);
  ASSERT_EQ(config.sps.size(), 1u);
  ASSERT_EQ(config.pps.size(), 1u);
  // With both ends given, std::equal also fails when the lengths differ.
  EXPECT_TRUE(std::equal(sps.begin(), sps.end(), config.sps[0].begin(), config.sps[0].end()));
  EXPECT_TRUE(std::equal(pps.begin(), pps.end(), config.pps[0].begin(), config.pps[0].end()));

  // A negative composition time survives the signed 24-bit field.
  const ByteVector nalus{0, 0, 0, 2, 0x41, 0x9A};
  // -10 is written as 0xFFFFF6. Read without extending the sign it would come back as 16777206.
  const auto frame = std::get<VideoTag>(parse_video_tag(make_avc_nalu_tag(false, -10, nalus)));
  EXPECT_EQ(frame.composition_time_ms, -10);
  EXPECT_FALSE(frame.keyframe);
  EXPECT_EQ(frame.data.size(), nalus.size());

  const auto spark =
      std::get<VideoTag>(parse_video_tag(make_sorenson_tag(true, ByteVector{0, 0, 0x84})));
  EXPECT_EQ(spark.codec, VideoCodecId::sorenson);
  EXPECT_TRUE(spark.keyframe);

  const auto speex =
      std::get<AudioTag>(parse_audio_tag(make_audio_tag(speex_audio_header, ByteVector{1, 2})));
  EXPECT_EQ(speex.codec, AudioCodecId::speex);
  EXPECT_EQ(speex.sample_rate_hz, 16000);
}

TEST(Depacketizer, EveryCutOfAConfigurationRecordIsRejected) {
  const ByteVector record = make_avc_config_record(sps, pps);
  // Tries each prefix, from empty to one byte short. The full record is parsed after the loop to
  // show that the cut alone causes the rejection.
  for (std::size_t size = 0; size < record.size(); ++size) {
    SCOPED_TRACE(size);
    const auto r = parse_avc_config(std::span(record).first(size));
    EXPECT_TRUE(std::holds_alternative<DepacketizeError>(r));
  }
  EXPECT_TRUE(std::holds_alternative<AvcConfig>(parse_avc_config(record)));
}

TEST(Depacketizer, NalUnitsUpToATruncatedOneAreKept) {
  struct Case {
    int length_size;
    ByteVector data;
    std::size_t complete;
    bool truncated;
  };
  // In the first row length 1 takes 0x65, length 2 takes 0x41 0x01, and nothing is left over. In
  // the second, length 9 meets a single remaining byte, so the first unit is kept and truncated is
  // set. The 0xFFFFFFFF row would wrap around in a check that added it to a 32-bit offset.
  const Case cases[] = {
      {4, {0, 0, 0, 1, 0x65, 0, 0, 0, 2, 0x41, 0x01}, 2, false},
      {4, {0, 0, 0, 1, 0x65, 0, 0, 0, 9, 0x41}, 1, true},  // length past the end
      {4, {0, 0, 0, 1, 0x65, 0, 0}, 1, true},              // cut inside a length
      {4, {0xFF, 0xFF, 0xFF, 0xFF, 0x65}, 0, true},        // absurd length
      {2, {0, 1, 0x65, 0, 1, 0x41}, 2, false},
      {1, {1, 0x65, 0, 1, 0x41}, 2, false},  // empty NAL unit skipped
      {3, {0, 0, 1, 0x65}, 0, true},         // no such length size
  };
  for (const Case& c : cases) {
    const NaluSplit split = split_nalus(c.data, c.length_size);
    EXPECT_EQ(split.nalus.size(), c.complete);
    EXPECT_EQ(split.truncated, c.truncated);
  }
}

}  // namespace
}  // namespace vexa::media
