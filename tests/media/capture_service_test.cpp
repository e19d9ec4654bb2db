/*
 * Exercises the capture service with its cameras and microphones, the picture feed and the
 * camera's fallback modes. Results from devices come back through an OwnerQueue, which runs tasks
 * only while the test pumps it, so the test decides when they arrive. Where the output has to be
 * known, the service is told to use synthetic devices; the first test takes whatever the machine
 * offers.
 */
#include "media/capture_service.hpp"

#include <gtest/gtest.h>

#include "media/device_list.hpp"
#include "media/publisher.hpp"
#include "media/test_pattern.hpp"
#include "media/video_backend.hpp"
#include "media_test_support.hpp"

namespace vexa::media {
namespace {

using platform::MicrophoneForm;
using platform::PermissionStatus;

TEST(CaptureService, WithoutDevicesListsTheSyntheticOnes) {
  // Declared before the service so that it is destroyed after it: the poster keeps a pointer to
  // this queue.
  testing::OwnerQueue owner;
  MediaCaptureService service(owner.poster());
  // This machine may have real devices; where it has none, the synthetic ones stand in.
  if (list_cameras().empty()) {
    EXPECT_EQ(service.camera_names(), std::vector<std::string>{"テストパターン"});
  }
  if (list_microphones().empty()) {
    EXPECT_EQ(service.microphone_names(), std::vector<std::string>{"テストトーン"});
  }
  EXPECT_FALSE(service.camera_names().empty());
  EXPECT_FALSE(service.microphone_names().empty());

  // An index of -1 and one just past the last name are both out of range and give null.
  EXPECT_EQ(service.camera(-1), nullptr);
  EXPECT_EQ(service.camera(static_cast<int>(service.camera_names().size())), nullptr);
  EXPECT_EQ(service.camera(0), service.camera(0));
  EXPECT_EQ(service.camera(0)->name(), service.camera_names()[0]);
  platform::Microphone* plain = service.microphone(0, MicrophoneForm::plain);
  EXPECT_EQ(plain->form(), MicrophoneForm::plain);
  // The two forms share one microphone object. Asking for the other form changes it in place, so a
  // pointer obtained earlier sees the change too.
  EXPECT_EQ(service.microphone(0, MicrophoneForm::echo_cancelling), plain);
  EXPECT_EQ(plain->form(), MicrophoneForm::echo_cancelling);
}

TEST(CaptureService, PermissionAnswersArriveLaterOnTheOwnerThread) {
  testing::OwnerQueue owner;
  MediaCaptureService service(owner.poster(), DeviceChoice::synthetic_only);
  std::vector<PermissionStatus> answers;
  EXPECT_EQ(service.camera(0)->permission_status(), PermissionStatus::granted);
  service.camera(0)->request_permission([&](PermissionStatus s) { answers.push_back(s); });
  service.microphone(0, MicrophoneForm::plain)->request_permission([&](PermissionStatus s) {
    answers.push_back(s);
  });
  EXPECT_TRUE(answers.empty());  // never inside the call
  // Pumping runs the queued answers on this thread, which is why the lambdas can append to answers
  // without a lock.
  ASSERT_TRUE(owner.pump_until([&] { return answers.size() == 2; }, 1000));
  EXPECT_EQ(answers,
            (std::vector<PermissionStatus>{PermissionStatus::granted, PermissionStatus::granted}));
}

TEST(CameraPreview, CapturesOnlyWhileWatchedAndShowsThePattern) {
  testing::OwnerQueue owner;
  MediaCaptureService service(owner.poster(), DeviceChoice::synthetic_only);
  // The service hands out the interface, and static_cast doesn't check the type, so this relies on
  // the object being a CameraDevice.
  auto& camera = static_cast<CameraDevice&>(*service.camera(0));
  camera.set_mode({480, 270, 30, platform::SizePriority::keep_size});
  EXPECT_FALSE(camera.capturing());

  std::vector<std::shared_ptr<const platform::Picture>> pictures;
  // Subscribing is what starts the capture. The handle has to stay alive through the pump, since
  // resetting it stops the camera again.
  auto subscription =
      camera.picture_feed().subscribe([&](const auto& p) { pictures.push_back(p); });
  EXPECT_TRUE(camera.capturing());
  owner.pump_for(1200);
  EXPECT_GE(camera.current_fps(), 20);
  EXPECT_LE(camera.current_fps(), 31);
  // 1200 ms at 30 fps is about 36 pictures; asking for more than 25 leaves room for a slow start.
  ASSERT_GT(pictures.size(), 25u);
  EXPECT_EQ(pictures.back()->width, 480);
  EXPECT_EQ(pictures.back()->height, 270);
  const auto first = read_pattern_stamp(*pictures.front());
  const auto last = read_pattern_stamp(*pictures.back());
  ASSERT_TRUE(first && last);
  // The stamps are read back from the pixels, so this shows that the pattern really advanced and
  // that one picture wasn't delivered over and over.
  EXPECT_GT(last->frame_number_low24, first->frame_number_low24 + 20);

  subscription.reset();
  EXPECT_FALSE(camera.capturing());
  // The last picture is dropped with the last watcher, so a later one can't be shown a stale
  // image.
  EXPECT_EQ(camera.picture_feed().latest(), nullptr);
}

TEST(PictureFeed, ASubscriptionMayOutliveItsSource) {
  std::vector<int> seen;
  platform::PictureFeed::Subscription kept;
  {
    platform::PictureFeed feed;
    kept = feed.subscribe([&](const auto& p) { seen.push_back(p->width); });
    auto other =
        feed.subscribe([&](const auto&) { kept.reset(); });  // unsubscribes while delivering
    auto picture = std::make_shared<platform::Picture>();
    picture->width = 7;
    // The first publish reaches kept, which records 7, and then other, which removes kept. The
    // second publish reaches only other, so seen still holds a single 7.
    feed.publish(picture);
    feed.publish(picture);
    EXPECT_EQ(feed.subscriber_count(), 1u);
    // Subscribed again so that the feed is destroyed while a live handle outside the block still
    // refers to it.
    kept = feed.subscribe([&](const auto& p) { seen.push_back(p->width); });
  }
  EXPECT_FALSE(kept.active());
  kept.reset();  // the feed is gone: nothing to remove, nothing to crash
  EXPECT_EQ(seen, std::vector<int>{7});
}

TEST(Microphone, SilenceLevelCutsQuietSoundAndLevelZeroSendsAlways) {
  testing::OwnerQueue owner;
  MediaCaptureService service(owner.poster(), DeviceChoice::synthetic_only);
  platform::Microphone& mic = *service.microphone(0, MicrophoneForm::plain);
  mic.set_codec(platform::AudioCodec::nellymoser);
  mic.set_rate_khz(11);
  // Level 0 lets all sound through, while 100 is a threshold the test tone doesn't reach, so one
  // tone covers both outcomes.
  for (int level : {0, 100}) {
    SCOPED_TRACE(level);
    mic.set_silence_level(level, 0);
    Publisher publisher(owner.poster());
    std::size_t audio = 0;
    // The comparison adds 1 for an audio packet and 0 for other kinds.
    publisher.set_packet_handler([&](const Packet& p) { audio += p.kind == PacketKind::audio; });
    publisher.attach_microphone(&mic);
    owner.pump_for(600);
    EXPECT_GT(mic.activity_level(), 40);  // the tone is heard either way
    publisher.attach_microphone(nullptr);
    // Lets work that was already queued when the microphone was detached run before the level is
    // read.
    owner.pump_for(50);
    EXPECT_EQ(mic.activity_level(), 0);  // not capturing
    if (level == 0) {
      EXPECT_GT(audio, 15u);
    } else {
      EXPECT_EQ(audio, 0u);
    }
  }
}

TEST(CameraModes, FallbacksKeepWhatThePriorityKeeps) {
  const auto keep_size = fallback_modes({640, 480, 24, platform::SizePriority::keep_size});
  ASSERT_GT(keep_size.size(), 3u);
  EXPECT_EQ(keep_size.front(),
            (platform::CaptureMode{640, 480, 24, platform::SizePriority::keep_size}));
  // With the size kept, the frame rate is what gives way: it may drop below 24 but never rise
  // above it.
  for (const auto& m : keep_size) {
    EXPECT_EQ(m.width, 640);
    EXPECT_LE(m.fps, 24);
  }
  const auto keep_rate = fallback_modes({640, 480, 24, platform::SizePriority::keep_frame_rate});
  ASSERT_GT(keep_rate.size(), 3u);
  // Starts at 1 because the strict comparison can't hold for the requested size itself.
  for (std::size_t i = 1; i < keep_rate.size(); ++i) {
    EXPECT_EQ(keep_rate[i].fps, 24);
    EXPECT_LT(keep_rate[i].width * keep_rate[i].height, 640 * 480);
  }
}

}  // namespace
}  // namespace vexa::media
