// The hub serves browsers from a publication: a viewer who arrives on air starts at the last
// key frame with the sequence headers, the sound is AAC and converted only while someone
// watches, viewers end with the publication, at their expiry or when they fall too far behind.

#include <gtest/gtest.h>

#include "devserver/viewer/viewer_hub.hpp"
#include "tests/viewer/picture_fixture.hpp"
#include "tests/viewer/sound_fixture.hpp"

namespace devserver::viewer {
namespace {

using vexa::platform::AudioCodec;

struct Tag {
  int type = 0;
  std::uint32_t timestamp_ms = 0;
  std::vector<std::uint8_t> body;
};

class RecordingSink : public ViewerSink {
 public:
  void send(std::span<const std::uint8_t> bytes) override {
    this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end());
  }
  std::size_t queued_bytes() const override { return queued; }
  void close() override { closed = true; }

  /// The tags after the 13 bytes of the FLV header (checked).
  std::vector<Tag> tags() const {
    std::vector<Tag> out;
    if (bytes.size() < 13 || bytes[0] != 'F' || bytes[1] != 'L' || bytes[2] != 'V') return out;
    std::size_t at = 13;
    while (at + 11 <= bytes.size()) {
      const std::size_t size = (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
      const std::uint32_t ts =
          (bytes[at + 7] << 24) | (bytes[at + 4] << 16) | (bytes[at + 5] << 8) | bytes[at + 6];
      if (at + 11 + size + 4 > bytes.size()) break;
      out.push_back({bytes[at], ts, {bytes.begin() + at + 11, bytes.begin() + at + 11 + size}});
      at += 11 + size + 4;
    }
    return out;
  }

  std::vector<std::uint8_t> bytes;
  std::size_t queued = 0;
  bool closed = false;
};

rtmp::MediaEvent video(std::uint32_t ts, std::vector<std::uint8_t> body) {
  return {rtmp::MessageType::video, 1, ts, std::move(body)};
}
const std::vector<std::uint8_t> avc_header = {0x17, 0x00, 0, 0, 0, 0x01, 0x42, 0xC0, 0x1E};
std::vector<std::uint8_t> key_frame(std::uint8_t n) { return {0x17, 0x01, 0, 0, 0, 0, 0, 0, 1, n}; }
std::vector<std::uint8_t> inter_frame(std::uint8_t n) {
  return {0x27, 0x01, 0, 0, 0, 0, 0, 0, 1, n};
}

class ViewerHubTest : public ::testing::Test {
 protected:
  const ViewerHub::Key key{0, "live_a"};

  // 25 fps H.264 with a key frame every `gop` frames and the client's sound beside it.
  void publish_seconds(double seconds, int gop = 25) {
    if (sound_.empty()) sound_ = test::published_tone(AudioCodec::nellymoser, 22050, 10, 440);
    const int frames = static_cast<int>(seconds * 25);
    for (int i = 0; i < frames; ++i, ++frame_) {
      const std::uint32_t ts = frame_ * 40;
      const auto n = static_cast<std::uint8_t>(frame_);
      hub.media(key, video(ts, frame_ % gop == 0 ? key_frame(n) : inter_frame(n)));
      while (next_sound_ < sound_.size() && sound_[next_sound_].timestamp_ms <= ts) {
        const AudioTag& a = sound_[next_sound_++];
        hub.media(key, {rtmp::MessageType::audio, 1, a.timestamp_ms, a.body});
      }
    }
  }
  void start() {
    hub.published(key);
    hub.media(key, video(0, avc_header));
  }

  ViewerHub hub{HubLimits{.cache_bytes = 1 << 20, .drop_bytes = 1000, .close_bytes = 5000}};
  std::vector<AudioTag> sound_;
  std::size_t next_sound_ = 0;
  int frame_ = 0;
};

TEST_F(ViewerHubTest, AViewerOnAirStartsAtTheLastKeyFrameWithHeadersAndAacSound) {
  start();
  publish_seconds(1.5);                // key frames at 0 and 1000 ms
  ASSERT_FALSE(hub.transcoding(key));  // nobody watches yet
  auto sink = std::make_shared<RecordingSink>();
  ASSERT_NE(hub.add_flv_viewer(key, 1'000'000, sink), 0u);
  EXPECT_TRUE(hub.transcoding(key));
  publish_seconds(1.0);

  const auto tags = sink->tags();
  ASSERT_GE(tags.size(), 4u);
  EXPECT_EQ(sink->bytes[4], 0x05);  // audio and video
  EXPECT_EQ(tags[0].body, avc_header);
  EXPECT_EQ(tags[1].type, 8);
  ASSERT_GE(tags[1].body.size(), 4u);
  EXPECT_EQ(tags[1].body[1], 0);  // the AAC sequence header
  // The picture starts at the last key frame kept, not at the next one.
  std::vector<Tag> pictures, sounds;
  for (std::size_t i = 2; i < tags.size(); ++i)
    (tags[i].type == 9 ? pictures : sounds).push_back(tags[i]);
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures.front().body, key_frame(25));
  EXPECT_EQ(pictures.front().timestamp_ms, 1000u);
  EXPECT_EQ(pictures.size(), 12u + 25u);  // 1000..1440 kept, then a second live
  // The kept sound was converted too: AAC from the key frame's time on, a tone all through.
  ASSERT_FALSE(sounds.empty());
  EXPECT_NEAR(sounds.front().timestamp_ms, 1000, 60);
  std::vector<AudioTag> aac;
  for (const Tag& t : sounds) aac.push_back({t.timestamp_ms, t.body});
  const test::DecodedSound decoded = test::decode_aac(tags[1].body, aac);
  ASSERT_TRUE(decoded.ok);
  EXPECT_NEAR(decoded.tone_hz(), 440, 15);
  EXPECT_NEAR(static_cast<double>(decoded.samples.size()) / decoded.rate_hz, 1.5, 0.15);
}

TEST_F(ViewerHubTest, TheSoundIsConvertedOnlyWhileSomeoneWatches) {
  start();
  publish_seconds(0.5);
  auto a = std::make_shared<RecordingSink>(), b = std::make_shared<RecordingSink>();
  const auto first = hub.add_flv_viewer(key, 1'000'000, a);
  const auto second = hub.add_flv_viewer(key, 1'000'000, b);
  EXPECT_EQ(hub.viewer_count(key), 2u);
  hub.remove_viewer(first);
  EXPECT_TRUE(hub.transcoding(key));
  hub.remove_viewer(second);
  EXPECT_FALSE(hub.transcoding(key));
  hub.remove_viewer(second);  // twice: nothing
  EXPECT_EQ(hub.viewer_count(key), 0u);
}

TEST_F(ViewerHubTest, ViewersEndWithThePublicationAtTheirExpiryOrWhenTooFarBehind) {
  start();
  publish_seconds(0.2);
  auto ends_on_air = std::make_shared<RecordingSink>();
  auto expires = std::make_shared<RecordingSink>();
  auto slow = std::make_shared<RecordingSink>();
  hub.add_flv_viewer(key, 2000, ends_on_air);
  hub.add_flv_viewer(key, 1000, expires);
  hub.add_flv_viewer(key, 2000, slow);

  hub.tick(1000);
  EXPECT_FALSE(expires->closed);  // its last second
  hub.tick(1001);
  EXPECT_TRUE(expires->closed);
  EXPECT_EQ(hub.viewer_count(key), 2u);

  // Behind: inter frames are skipped, the next key frame goes out once the queue is short.
  slow->queued = 1500;
  const std::size_t before = slow->tags().size();
  publish_seconds(0.5);
  for (std::size_t i = before; i < slow->tags().size(); ++i) EXPECT_NE(slow->tags()[i].type, 9);
  slow->queued = 100;
  publish_seconds(0.5);
  std::vector<Tag> pictures;
  for (std::size_t i = before; i < slow->tags().size(); ++i)
    if (slow->tags()[i].type == 9) pictures.push_back(slow->tags()[i]);
  ASSERT_FALSE(pictures.empty());
  EXPECT_EQ(pictures.front().body[0], 0x17);
  slow->queued = 5000;
  publish_seconds(0.1);
  EXPECT_TRUE(slow->closed);

  EXPECT_FALSE(ends_on_air->closed);
  hub.unpublished(key);
  EXPECT_TRUE(ends_on_air->closed);
  EXPECT_FALSE(hub.info(key).on_air);
}

TEST_F(ViewerHubTest, HlsSegmentsAreCutAtKeyFramesWhileAPlaylistIsAskedFor) {
  hub.tick(100);
  start();
  publish_seconds(0.5);
  EXPECT_FALSE(hub.hls_playlist({0, "other"}, ""));
  auto playlist_text = [&] {
    auto bytes = hub.hls_playlist(key, "?t=T");
    return bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                 : std::nullopt;
  };
  auto playlist = playlist_text();
  ASSERT_TRUE(playlist);
  EXPECT_EQ(playlist->find("#EXTINF"), std::string::npos);  // nothing cut yet
  EXPECT_TRUE(hub.transcoding(key));
  publish_seconds(3.0);  // key frames at 1, 2 and 3 s

  playlist = playlist_text();
  ASSERT_TRUE(playlist);
  EXPECT_NE(playlist->find("#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"), std::string::npos)
      << *playlist;
  std::vector<std::string> names;
  for (std::size_t at = playlist->find("seg/"); at != std::string::npos;
       at = playlist->find("seg/", at + 1)) {
    names.push_back(playlist->substr(at + 4, playlist->find("?t=T\n", at) - at - 4));
  }
  ASSERT_EQ(names.size(), 3u) << *playlist;
  // The first segment starts at the kept key frame (0 s), each lasts a second.
  EXPECT_NE(playlist->find("#EXTINF:1.000,\nseg/" + names[0] + "?t=T"), std::string::npos);
  for (const std::string& name : names) {
    const auto segment = hub.hls_segment(key, name);
    ASSERT_TRUE(segment) << name;
    const std::vector<std::uint8_t>& ts = *segment->bytes;
    ASSERT_FALSE(ts.empty());
    EXPECT_EQ(ts.size() % 188, 0u);
    EXPECT_EQ(ts[0], 0x47);
  }
  EXPECT_FALSE(hub.hls_segment(key, "0-0.ts"));  // another publication's name
  EXPECT_FALSE(hub.hls_segment(key, names[0] + "x"));

  // Nobody asks for a while: no more segments, no more conversion.
  hub.tick(100 + 11);
  EXPECT_FALSE(hub.transcoding(key));
  EXPECT_FALSE(hub.hls_segment(key, names[2]));
}

TEST_F(ViewerHubTest, OnlyAStreamOnAirWithAPictureBrowsersGetTakesViewers) {
  auto sink = std::make_shared<RecordingSink>();
  EXPECT_EQ(hub.add_flv_viewer(key, 1'000'000, sink), 0u);  // not on air
  EXPECT_FALSE(hub.info(key).on_air);
  hub.published(key);
  EXPECT_TRUE(hub.info(key).on_air);
  EXPECT_EQ(hub.info(key).video, VideoKind::none);
  EXPECT_FALSE(hub.info(key).playable);
  hub.media(key, video(0, {0x14, 0x00, 0x00, 0x84}));  // On2 VP6: no browser, no conversion
  EXPECT_EQ(hub.info(key).video, VideoKind::other);
  EXPECT_FALSE(hub.info(key).playable);
  EXPECT_EQ(hub.add_flv_viewer(key, 1'000'000, sink), 0u);
  EXPECT_FALSE(hub.hls_playlist(key, ""));
  EXPECT_TRUE(sink->bytes.empty());
}

// A Spark stream plays as H.264: a viewer who arrives mid-interval gets the converted picture
// from the kept Spark key frame on, then the live; the conversion runs only while watched.
TEST_F(ViewerHubTest, ASparkStreamIsConvertedFromTheKeptKeyFrameOnOnlyWhileWatched) {
  hub.published(key);
  // 15 fps, a key frame every 10 frames; the viewer arrives at frame 14.
  const auto spark = test::published_spark(320, 180, 40, 66, 10);
  ASSERT_EQ(spark.size(), 40u);
  std::size_t next = 0;
  auto publish_to = [&](std::size_t end) {
    for (; next < end; ++next) hub.media(key, video(spark[next].timestamp_ms, spark[next].body));
  };
  publish_to(14);
  EXPECT_EQ(hub.info(key).video, VideoKind::spark);
  EXPECT_TRUE(hub.info(key).playable);
  EXPECT_FALSE(hub.transcoding_picture(key));  // nobody watches yet

  auto sink = std::make_shared<RecordingSink>();
  const auto id = hub.add_flv_viewer(key, 1'000'000, sink);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(hub.transcoding_picture(key));
  publish_to(30);
  std::vector<VideoTag> got;
  for (const Tag& t : sink->tags()) {
    ASSERT_EQ(t.type, 9);
    ASSERT_EQ(t.body[0] & 0x0F, 7) << "only H.264 reaches the browser";
    got.push_back({t.timestamp_ms, t.body});
  }
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].body[1], 0x00);  // the sequence header first
  const auto pictures = test::decode_avc(got);
  ASSERT_EQ(pictures.size(), 20u);  // frames 10 to 29
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(pictures[i].timestamp_ms, spark[10 + i].timestamp_ms);
    EXPECT_NEAR(pictures[i].grey, test::grey_of_frame(static_cast<int>(10 + i)), 6) << i;
  }
  EXPECT_TRUE(pictures[0].key);

  // The last viewer leaves: no more conversion; the next starts at the next key frame.
  hub.remove_viewer(id);
  EXPECT_FALSE(hub.transcoding_picture(key));
  publish_to(34);
  auto later = std::make_shared<RecordingSink>();
  ASSERT_NE(hub.add_flv_viewer(key, 1'000'000, later), 0u);
  publish_to(40);
  std::vector<VideoTag> again;
  for (const Tag& t : later->tags()) again.push_back({t.timestamp_ms, t.body});
  const auto resumed = test::decode_avc(again);
  ASSERT_EQ(resumed.size(), 10u);  // frames 30 to 39
  EXPECT_NEAR(resumed.front().grey, test::grey_of_frame(30), 6);
}

// A long key frame interval kept whole: a viewer arriving late in it is sent only its last
// second, from a key frame made there, and that picture is still the source's.
TEST_F(ViewerHubTest, AViewerOfALongSparkIntervalGetsItsLastSecondFromAKeyFrame) {
  hub.published(key);
  const auto spark = test::published_spark(320, 180, 45, 66, 100);  // one key frame, at 0
  for (std::size_t i = 0; i < 40; ++i) hub.media(key, video(spark[i].timestamp_ms, spark[i].body));
  auto sink = std::make_shared<RecordingSink>();
  ASSERT_NE(hub.add_flv_viewer(key, 1'000'000, sink), 0u);
  for (std::size_t i = 40; i < 45; ++i) hub.media(key, video(spark[i].timestamp_ms, spark[i].body));
  std::vector<VideoTag> got;
  for (const Tag& t : sink->tags()) got.push_back({t.timestamp_ms, t.body});
  const auto pictures = test::decode_avc(got);
  ASSERT_FALSE(pictures.empty());
  EXPECT_TRUE(pictures.front().key);
  EXPECT_GE(pictures.front().timestamp_ms, spark[39].timestamp_ms - 1000);
  EXPECT_LT(pictures.front().timestamp_ms, spark[39].timestamp_ms - 900);
  const std::size_t first = pictures.front().timestamp_ms / 66;
  ASSERT_EQ(pictures.size(), 45 - first);
  for (std::size_t i = 0; i < pictures.size(); ++i)
    EXPECT_NEAR(pictures[i].grey, test::grey_of_frame(static_cast<int>(first + i)), 6) << i;
}

}  // namespace
}  // namespace devserver::viewer
