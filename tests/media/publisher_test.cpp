#include "media/publisher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "media/audio_backend.hpp"
#include "media/capture_service.hpp"
#include "media/stream_decoder.hpp"
#include "media/test_pattern.hpp"
#include "media_test_support.hpp"

namespace vexa::media {
namespace {

using platform::AudioCodec;
using platform::H264Profile;
using platform::VideoCodec;
using platform::VideoStreamSettings;

class PublisherFixture : public ::testing::Test {
 protected:
  PublisherFixture() : service_(owner_.poster(), DeviceChoice::synthetic_only) {}

  platform::Camera& camera() { return *service_.camera(0); }
  platform::Microphone& microphone() {
    return *service_.microphone(0, platform::MicrophoneForm::plain);
  }

  // Publishes for duration_ms and returns every packet handed over.
  std::vector<Packet> publish_for(Publisher& publisher, int duration_ms) {
    std::vector<Packet> packets;
    publisher.set_packet_handler([&](const Packet& p) { packets.push_back(p); });
    owner_.pump_for(duration_ms);
    publisher.attach_camera(nullptr);
    publisher.attach_microphone(nullptr);
    const std::size_t at_detach = packets.size();
    owner_.pump_for(100);
    EXPECT_EQ(packets.size(), at_detach);  // nothing after a detach
    publisher.set_packet_handler(nullptr);
    return packets;
  }

  testing::OwnerQueue owner_;
  MediaCaptureService service_;
};

class PublishedFile : public PublisherFixture,
                      public ::testing::WithParamInterface<testing::CodecChoice> {};

TEST_P(PublishedFile, ReadsBackWithTheChosenCodecsSizesAndRates) {
  const testing::CodecChoice& c = GetParam();
  testing::apply_choice(camera(), microphone(), c);
  Publisher publisher(owner_.poster());
  publisher.set_video_settings(c.video);
  publisher.attach_camera(&camera());
  publisher.attach_microphone(&microphone());
  const std::vector<Packet> packets = publish_for(publisher, 3000);

  testing::TempDir dir;
  const std::string path = dir.file(std::string(c.name) + ".flv");
  testing::write_flv(path, packets);
  const testing::DecodedFrames decoded = testing::expect_read_back(testing::probe_streams(path), c);
  // Three seconds of frames, every one decodable.
  EXPECT_GE(decoded.video, static_cast<int>(c.fps * 2.5));
  EXPECT_LE(decoded.video, static_cast<int>(c.fps * 3.5));
  EXPECT_GT(decoded.audio, 50);
}

INSTANTIATE_TEST_SUITE_P(Choices, PublishedFile, ::testing::ValuesIn(testing::codec_choices()),
                         [](const auto& info) { return std::string(info.param.name); });

// Median of a list of offsets.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

TEST_F(PublisherFixture, AudioAndVideoShareOneClock) {
  // Each picture carries its capture wall-clock time; the tone beeps at each wall-clock second.
  // Both must map to media time with the same offset.
  camera().set_mode({320, 240, 30, platform::SizePriority::keep_size});
  camera().set_quality(0, 90);
  microphone().set_codec(AudioCodec::speex);
  microphone().set_silence_level(0);
  Publisher publisher(owner_.poster());
  publisher.set_video_settings({VideoCodec::h264, H264Profile::baseline, 30});
  publisher.attach_camera(&camera());
  publisher.attach_microphone(&microphone());
  const std::vector<Packet> packets = publish_for(publisher, 3500);

  StreamDecoder decoder;
  const std::uint64_t now_ms = wall_clock_ms();
  std::vector<double> video_offsets;
  std::vector<DecodedAudio> audio;
  for (const Packet& p : packets) {
    if (p.kind == PacketKind::video) {
      std::vector<DecodedPicture> pictures;
      decoder.decode_video(p.timestamp_ms, p.bytes, pictures);
      for (const auto& picture : pictures) {
        const auto stamp = read_pattern_stamp(*picture.picture);
        ASSERT_TRUE(stamp.has_value());
        const double wall =
            static_cast<double>(unwrap_stamp_clock(stamp->wall_clock_ms_low24, now_ms));
        video_offsets.push_back(wall - static_cast<double>(picture.timestamp_ms));
      }
    } else {
      decoder.decode_audio(p.timestamp_ms, p.bytes, audio);
    }
  }
  ASSERT_GT(video_offsets.size(), 60u);
  const double video_offset = median(video_offsets);
  // Every picture agrees with the others within a millisecond or two.
  for (double o : video_offsets) EXPECT_NEAR(o, video_offset, 2.0);

  // Beep onsets: the envelope over 2.5 ms steps rising past the midpoint of tone and beep.
  std::vector<double> audio_offsets;
  double last_onset = -10'000;
  for (const DecodedAudio& chunk : audio) {
    const int step = chunk.sample_rate_hz / 400;
    for (std::size_t i = 0; i + static_cast<std::size_t>(step) <= chunk.samples.size();
         i += static_cast<std::size_t>(step)) {
      int peak = 0;
      for (int k = 0; k < step; ++k)
        peak = std::max(peak,
                        std::abs(static_cast<int>(chunk.samples[i + static_cast<std::size_t>(k)])));
      const double media_ms = static_cast<double>(chunk.timestamp_ms) +
                              static_cast<double>(i) * 1000.0 / chunk.sample_rate_hz;
      if (peak > 32767 * 0.35 && media_ms - last_onset > 500) {
        last_onset = media_ms;
        const double beep_wall = std::round((media_ms + video_offset) / 1000.0) * 1000.0;
        audio_offsets.push_back(beep_wall - media_ms);
      }
    }
  }
  ASSERT_GE(audio_offsets.size(), 2u);
  EXPECT_NEAR(median(audio_offsets), video_offset, 40.0);  // lip sync holds to within 40 ms
}

TEST_F(PublisherFixture, CameraChangesReachTheRunningEncoder) {
  camera().set_mode({320, 240, 30, platform::SizePriority::keep_size});
  camera().set_quality(0, 95);
  camera().set_key_frame_interval(300);
  Publisher publisher(owner_.poster());
  publisher.set_video_settings({VideoCodec::h264, H264Profile::main, 32});
  std::vector<Packet> packets;
  publisher.set_packet_handler([&](const Packet& p) { packets.push_back(p); });
  publisher.attach_camera(&camera());
  owner_.pump_for(1500);
  const std::size_t before_quality = packets.size();
  // The pattern's inter frames are mostly motion the encoder predicts whole, so only the far end
  // of the scale halves them with room to spare: at 10 the halving held by a few percent and
  // the corner's clock code tipped it either way.
  camera().set_quality(0, 1);
  // A second of frames after the change, counted in frames so that a loaded machine's slower
  // encoder still shows the new quality in its second half.
  ASSERT_TRUE(owner_.pump_until([&] { return packets.size() >= before_quality + 30; }, 10000));
  const std::size_t before_fps = packets.size();
  camera().set_mode({320, 240, 5, platform::SizePriority::keep_size});
  owner_.pump_for(2000);
  publisher.attach_camera(nullptr);

  auto average = [&](std::size_t from, std::size_t to) {
    std::size_t bytes = 0, n = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (packets[i].keyframe || packets[i].is_sequence_header) continue;
      bytes += packets[i].bytes.size();
      ++n;
    }
    return n ? bytes / n : 0;
  };
  // Quality: the second half of the next second is far cheaper, and no key frame was needed.
  EXPECT_LT(average((before_quality + before_fps) / 2, before_fps) * 2,
            average(before_quality / 2, before_quality));
  EXPECT_FALSE(std::any_of(packets.begin() + 1,
                           packets.begin() + static_cast<std::ptrdiff_t>(before_fps),
                           [](const Packet& p) { return p.is_sequence_header; }));
  // Frame rate: a new sequence header and key frame at once, then 5 frames a second.
  ASSERT_GT(packets.size(), before_fps + 2);
  EXPECT_TRUE(packets[before_fps].is_sequence_header || packets[before_fps + 1].is_sequence_header);
  const std::uint32_t last_ms = packets.back().timestamp_ms;
  const auto late_frames = std::count_if(packets.begin(), packets.end(), [&](const Packet& p) {
    return !p.is_sequence_header && p.timestamp_ms + 1000 > last_ms;
  });
  EXPECT_GE(late_frames, 4);
  EXPECT_LE(late_frames, 6);
  EXPECT_NEAR(camera().current_fps(), 0, 0.1);  // nothing captures once detached
}

TEST_F(PublisherFixture, ReattachedCameraStartsWithSequenceHeaderAndKeyFrame) {
  camera().set_mode({320, 240, 15, platform::SizePriority::keep_size});
  Publisher publisher(owner_.poster());
  publisher.set_video_settings({VideoCodec::h264, H264Profile::baseline, 30});
  std::vector<Packet> packets;
  publisher.set_packet_handler([&](const Packet& p) { packets.push_back(p); });
  publisher.attach_camera(&camera());
  ASSERT_TRUE(owner_.pump_until([&] { return packets.size() > 5; }, 5000));
  publisher.attach_camera(nullptr);
  owner_.pump_for(200);
  const std::size_t first_run = packets.size();
  EXPECT_FALSE(static_cast<CameraDevice&>(camera()).capturing());
  publisher.attach_camera(&camera());
  ASSERT_TRUE(owner_.pump_until([&] { return packets.size() > first_run + 2; }, 5000));
  EXPECT_TRUE(packets[first_run].is_sequence_header);
  EXPECT_TRUE(packets[first_run + 1].keyframe);
  EXPECT_GE(packets[first_run + 1].timestamp_ms, packets[first_run - 1].timestamp_ms);  // one clock
}

}  // namespace
}  // namespace vexa::media
