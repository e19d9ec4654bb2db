/*
 * Runs a player on synthetic media: packets come from a live publisher or ready-made from the
 * encoders, and go in through push(). Pictures are watched through a feed subscription and sound
 * through a counting output. The test thread is also the owner thread, so it has to keep pumping
 * the queue for pictures to arrive; where timing matters, pushes are paced against the capture
 * clock.
 */
#include "media/player.hpp"

#include <gtest/gtest.h>

#include <random>

#include "media/audio_encoder.hpp"
#include "media/capture_service.hpp"
#include "media/publisher.hpp"
#include "media/test_pattern.hpp"
#include "media/video_encoder.hpp"
#include "media_test_support.hpp"

namespace vexa::media {
namespace {

using platform::H264Profile;
using platform::VideoCodec;

// Records what a player plays.
class RecordingOutput final : public AudioOutput {
 public:
  // Points at a counter kept outside, because the output itself moves into the player with the
  // options and is then out of the test's reach.
  explicit RecordingOutput(std::size_t* samples) : samples_(samples) {}
  void play(std::span<const std::int16_t> samples, int) override { *samples_ += samples.size(); }

 private:
  std::size_t* samples_;
};

// Timestamps are the frame's index times 1000 / fps, cut to whole milliseconds: 0, 66, 133, 200 at
// 15 fps. The key frame interval of 15 frames is then one second.
std::vector<Packet> encoded_stream(platform::VideoStreamSettings stream, int frames,
                                   double fps = 15) {
  VideoEncoderConfig config;
  config.stream = stream;
  config.width = 320;
  config.height = 240;
  config.fps = fps;
  config.keyframe_interval = 15;
  config.threads = 1;
  VideoEncoder encoder;
  encoder.configure(config);
  std::vector<Packet> out;
  for (int i = 0; i < frames; ++i) {
    FramePtr frame = testing::pattern_frame(320, 240, static_cast<std::uint32_t>(i),
                                            1'700'000'000'000ull + static_cast<std::uint64_t>(i));
    encoder.encode(*frame, static_cast<std::uint32_t>(i * 1000 / fps), false, out);
  }
  return out;
}

class PlayerFixture : public ::testing::Test {
 protected:
  std::unique_ptr<Player> make_player(double buffer_time_s) {
    PlayerOptions options;
    options.post = owner_.poster();
    options.audio = std::make_unique<RecordingOutput>(&played_samples_);
    options.echo = echo_;
    auto player = std::make_unique<Player>(std::move(options));
    player->set_buffer_time_s(buffer_time_s);
    // Assigning here replaces the subscription to an earlier player, while both vectors keep
    // growing until a test clears them.
    subscription_ =
        player->picture_feed().subscribe([this](const std::shared_ptr<const platform::Picture>& p) {
          pictures_.push_back(p);
          shown_at_us_.push_back(capture_clock_us());
        });
    return player;
  }

  // Pushes packets at the pace of their timestamps (a jump counts as one frame time), pumping the
  // owner queue in between.
  void push_paced(Player& player, const std::vector<Packet>& packets) {
    // The due time grows by the steps alone, not from when a push really happened, so one late
    // push does not delay those after it.
    std::int64_t at = capture_clock_us();
    std::uint32_t previous_ms = packets.empty() ? 0 : packets.front().timestamp_ms;
    for (const Packet& p : packets) {
      // Widened to 64 bits so that a timestamp going back gives a negative step instead of
      // wrapping to a huge one.
      const std::int64_t step_ms = std::int64_t{p.timestamp_ms} - previous_ms;
      // A packet sharing its predecessor's timestamp has step 0 and goes in at once; an hour's
      // jump, about 3,600,066 ms, is out of range and becomes 66, one frame at 15 fps.
      at += (step_ms >= 0 && step_ms <= 200 ? step_ms : 66) * 1000;
      previous_ms = p.timestamp_ms;
      while (capture_clock_us() < at) owner_.pump_for(1);
      player.push(p.kind, p.timestamp_ms, p.bytes);
    }
  }

  testing::OwnerQueue owner_;
  std::shared_ptr<EchoReference> echo_ = std::make_shared<EchoReference>();
  std::size_t played_samples_ = 0;
  std::vector<std::shared_ptr<const platform::Picture>> pictures_;
  std::vector<std::int64_t> shown_at_us_;
  platform::PictureFeed::Subscription subscription_;
};

TEST_F(PlayerFixture, LivePublisherToPlayerShowsEveryFrameWithItsNumberAndLowLatency) {
  MediaCaptureService service(owner_.poster(), DeviceChoice::synthetic_only);
  platform::Camera& camera = *service.camera(0);
  camera.set_mode({320, 240, 15, platform::SizePriority::keep_size});
  camera.set_quality(0, 80);
  platform::Microphone& mic = *service.microphone(0, platform::MicrophoneForm::plain);
  mic.set_codec(platform::AudioCodec::speex);
  mic.set_silence_level(0);

  auto player = make_player(0);
  Publisher publisher(owner_.poster());
  publisher.set_video_settings({VideoCodec::h264, H264Profile::baseline, 30});
  publisher.set_packet_handler(
      [&](const Packet& p) { player->push(p.kind, p.timestamp_ms, p.bytes); });
  publisher.attach_camera(&camera);
  publisher.attach_microphone(&mic);

  std::vector<std::uint32_t> frame_numbers;
  std::vector<double> latencies_ms;
  // Replaces the recorder set up by make_player, so pictures_ stays empty in this test.
  subscription_ =
      player->picture_feed().subscribe([&](const std::shared_ptr<const platform::Picture>& p) {
        const auto stamp = read_pattern_stamp(*p);
        ASSERT_TRUE(stamp.has_value());
        frame_numbers.push_back(stamp->frame_number_low24);
        const std::uint64_t now = wall_clock_ms();
        // The stamp holds just the low 24 bits of the millisecond clock, which wrap about every
        // 4.7 hours; the current time supplies the rest.
        latencies_ms.push_back(
            static_cast<double>(now - unwrap_stamp_clock(stamp->wall_clock_ms_low24, now)));
      });
  owner_.pump_for(2500);
  const double fps = player->current_fps();
  publisher.attach_camera(nullptr);
  publisher.attach_microphone(nullptr);

  ASSERT_GT(frame_numbers.size(), 25u);
  // Numbers in order, and (bar a starved machine) consecutive: nothing lost on the way.
  std::size_t consecutive = 0;
  for (std::size_t i = 1; i < frame_numbers.size(); ++i) {
    EXPECT_GT(frame_numbers[i], frame_numbers[i - 1]);
    consecutive += frame_numbers[i] == frame_numbers[i - 1] + 1;
  }
  // Nine in ten steps must be consecutive, compared in whole numbers: of 29 steps, 27 pass (270 >=
  // 261) and 26 do not (260).
  EXPECT_GE(consecutive * 10, (frame_numbers.size() - 1) * 9);
  std::sort(latencies_ms.begin(), latencies_ms.end());
  EXPECT_LT(latencies_ms[latencies_ms.size() / 2], 150);  // capture to picture, buffer time 0
  EXPECT_GE(fps, 10);
  EXPECT_LE(fps, 16);
  EXPECT_GT(played_samples_, 16000u);  // about two seconds of sound reached the output
  EXPECT_EQ(player->stats().decode_errors, 0u);
}

TEST_F(PlayerFixture, BufferTimeHoldsPlaybackUntilThatMuchIsQueued) {
  const auto stream = encoded_stream({VideoCodec::sorenson_spark}, 45);
  for (double buffer_s : {0.0, 1.0}) {
    SCOPED_TRACE(buffer_s);
    pictures_.clear();
    shown_at_us_.clear();
    auto player = make_player(buffer_s);
    const std::int64_t start = capture_clock_us();
    std::vector<double> lengths;
    for (const Packet& p : stream) {
      // Due times count from the start, so the stream arrives in real time and a one-second buffer
      // needs about a second to fill.
      const std::int64_t at = start + std::int64_t{p.timestamp_ms} * 1000;
      while (capture_clock_us() < at) owner_.pump_for(1);
      player->push(p.kind, p.timestamp_ms, p.bytes);
      // Sampled from frame 30 on, about a second after playback with the longer buffer should have
      // begun, when the length has settled.
      if (p.timestamp_ms >= 2000) lengths.push_back(player->buffer_length_s());
    }
    ASSERT_FALSE(shown_at_us_.empty());
    const double first_picture_s = static_cast<double>(shown_at_us_.front() - start) / 1e6;
    if (buffer_s == 0) {
      EXPECT_LT(first_picture_s, 0.3);
      EXPECT_EQ(player->buffer_length_s(), 0);
    } else {
      EXPECT_GT(first_picture_s, 0.9);
      EXPECT_LT(first_picture_s, 1.6);
      ASSERT_FALSE(lengths.empty());
      EXPECT_NEAR(lengths.back(), 1.0, 0.25);
    }
    owner_.pump_for(static_cast<int>(buffer_s * 1000) + 300);
    EXPECT_GE(pictures_.size(), 40u);  // every frame but those the owner thread coalesced
  }
}

TEST_F(PlayerFixture, BrokenMediaShowsWhatDecodesAndNeverStalls) {
  auto stream = encoded_stream({VideoCodec::h264, H264Profile::main, 32}, 60);
  // A fixed seed, so each run damages the same bytes in the same way.
  std::mt19937 random(7);
  std::vector<Packet> broken;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    Packet p = stream[i];
    // Packets 2, 8, 14 and so on are cut in half and 4, 10, 16 and so on garbled; packet 0 stays
    // whole.
    switch (i % 6) {
      case 2:  // truncated
        p.bytes.resize(p.bytes.size() / 2);
        break;
      case 4:  // bytes flipped after the header
        for (std::size_t k = 6; k < p.bytes.size(); k += 7)
          p.bytes[k] ^= static_cast<std::uint8_t>(random());
        break;
      default:
        break;
    }
    broken.push_back(std::move(p));
    if (i % 10 == 5) {  // garbage of every kind between the frames
      Packet junk;
      // Audio after packets 5, 25 and 45, video after 15, 35 and 55.
      junk.kind = (i % 20 == 5) ? PacketKind::audio : PacketKind::video;
      junk.timestamp_ms = broken.back().timestamp_ms;
      junk.bytes.resize(random() % 300);
      for (auto& b : junk.bytes) b = static_cast<std::uint8_t>(random());
      broken.push_back(std::move(junk));
    }
  }
  // A time line that jumps an hour ahead in the middle, as a broken peer might send.
  for (std::size_t i = broken.size() / 2; i < broken.size(); ++i)
    broken[i].timestamp_ms += 3'600'000;

  auto player = make_player(0.1);
  const std::int64_t start = capture_clock_us();
  push_paced(*player, broken);
  owner_.pump_for(500);
  const double elapsed_s = static_cast<double>(capture_clock_us() - start) / 1e6;

  // Pacing 60 frames takes about 4 s and the last pump 0.5 s, which leaves around a second for
  // delays.
  EXPECT_LT(elapsed_s, 5.5);  // the event thread kept running all along
  EXPECT_GT(player->stats().decode_errors, 10u);
  EXPECT_GT(pictures_.size(), 20u);  // the good frames, on both sides of the jump
  ASSERT_FALSE(shown_at_us_.empty());
  // The jump comes roughly 2 s in, so a picture shown after 3 s means playback went on beyond it.
  EXPECT_GT(shown_at_us_.back(), start + 3'000'000);
}

TEST_F(PlayerFixture, PlayedSoundFeedsTheEchoCanceller) {
  AudioEncoder encoder;
  encoder.configure({platform::AudioCodec::speex, 16000, 8});
  std::vector<Packet> packets;
  std::vector<std::int16_t> tone(16000);
  // A square wave with a period of 40 samples, which is 400 Hz at 16 kHz.
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<std::int16_t>((i % 40 < 20) ? 8000 : -8000);
  encoder.encode(tone, 0, packets);
  auto player = make_player(0);
  for (const Packet& p : packets) player->push(p.kind, p.timestamp_ms, p.bytes);
  ASSERT_TRUE(owner_.pump_until([&] { return played_samples_ >= 12000; }, 3000));
  std::vector<std::int16_t> far(160);
  echo_->take(far, 16000);
  // One loud sample within these 10 ms is enough: 1000 lies far below the tone's 8000, leaving
  // room for what Speex changes, yet silence fails.
  EXPECT_TRUE(
      std::any_of(far.begin(), far.end(), [](std::int16_t s) { return std::abs(s) > 1000; }));
}

}  // namespace
}  // namespace vexa::media
