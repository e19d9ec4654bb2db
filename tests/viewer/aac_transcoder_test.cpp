// The client's sound reaches browsers as AAC: every rate of Nellymoser and Speex comes out as
// the same tone, as long as it went in, on the publisher's clock; a pause keeps the clock and
// what no decoder reads yields nothing.

#include <gtest/gtest.h>

#include "devserver/viewer/aac_transcoder.hpp"
#include "tests/viewer/sound_fixture.hpp"

namespace devserver::viewer {
namespace {

using vexa::platform::AudioCodec;

std::vector<AudioTag> run(AacTranscoder& t, const std::vector<AudioTag>& in) {
  std::vector<AudioTag> out;
  for (const AudioTag& tag : in) {
    for (AudioTag& a : t.transcode(tag.timestamp_ms, tag.body)) out.push_back(std::move(a));
  }
  return out;
}

TEST(AacTranscoder, EveryRateOfTheClientsSoundComesOutAsTheSameToneOnItsClock) {
  struct Case {
    AudioCodec codec;
    int rate_hz;
  };
  const Case cases[] = {{AudioCodec::nellymoser, 8000},  {AudioCodec::nellymoser, 11025},
                        {AudioCodec::nellymoser, 16000}, {AudioCodec::nellymoser, 22050},
                        {AudioCodec::nellymoser, 44100}, {AudioCodec::speex, 16000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "rate " << c.rate_hz << (c.codec == AudioCodec::speex ? " speex" : ""));
    const auto in = test::published_tone(c.codec, c.rate_hz, 2.0, 440, 5000);
    ASSERT_FALSE(in.empty());
    ASSERT_TRUE(AacTranscoder::transcodes(in.front().body[0]));
    AacTranscoder t;
    const auto out = run(t, in);
    ASSERT_FALSE(out.empty());
    const test::DecodedSound sound = test::decode_aac(t.sequence_header(), out);
    ASSERT_TRUE(sound.ok);
    EXPECT_EQ(sound.rate_hz, AacTranscoder::output_rate_hz);
    // All that went in, but for what the encoders still hold (a frame or two each).
    EXPECT_NEAR(static_cast<double>(sound.samples.size()) / sound.rate_hz, 2.0, 0.15);
    EXPECT_NEAR(sound.tone_hz(), 440, 440 * 0.03);
    EXPECT_GT(sound.rms(), 0.1);
    // On the publisher's clock, in order, a frame of 1024 samples apart.
    EXPECT_NEAR(out.front().timestamp_ms, 5000, 60);
    for (std::size_t i = 1; i < out.size(); ++i) {
      EXPECT_NEAR(out[i].timestamp_ms - out[i - 1].timestamp_ms, 1024 * 1000.0 / 44100, 1.0) << i;
    }
  }
}

TEST(AacTranscoder, APauseInTheSoundKeepsTheClockAndAChangeOfCodecStartsAnew) {
  AacTranscoder t;
  auto first = run(t, test::published_tone(AudioCodec::nellymoser, 22050, 1.0, 440, 0));
  // Two seconds of nothing, then sound again: the AAC clock follows the publisher's.
  auto second = run(t, test::published_tone(AudioCodec::nellymoser, 22050, 1.0, 440, 3000));
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_LT(first.back().timestamp_ms, 1100u);
  EXPECT_NEAR(second.back().timestamp_ms, 4000, 120);
  const auto header = t.sequence_header();
  auto speex = run(t, test::published_tone(AudioCodec::speex, 16000, 1.0, 440, 5000));
  ASSERT_FALSE(speex.empty());
  EXPECT_EQ(t.sequence_header(), header);  // the same output either way
  EXPECT_TRUE(test::decode_aac(t.sequence_header(), speex).ok);
}

TEST(AacTranscoder, WhatNoDecoderReadsYieldsNothing) {
  AacTranscoder t;
  const std::vector<std::uint8_t> garbage = {0x6E, 0xFF, 0x00, 0x13, 0x37};
  EXPECT_TRUE(t.transcode(0, garbage).empty());
  EXPECT_TRUE(t.transcode(0, std::vector<std::uint8_t>{0x6E}).empty());
  EXPECT_TRUE(t.transcode(0, std::vector<std::uint8_t>{0xAF, 0x01, 0x21}).empty());  // AAC passes
  EXPECT_FALSE(AacTranscoder::transcodes(0xAF));
  EXPECT_FALSE(AacTranscoder::transcodes(0x2E));  // MP3 is no sound of the client's
  // And good sound after the garbage still comes out.
  EXPECT_FALSE(run(t, test::published_tone(AudioCodec::nellymoser, 11025, 0.5, 440, 0)).empty());
}

}  // namespace
}  // namespace devserver::viewer
