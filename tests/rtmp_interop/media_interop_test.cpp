// The whole road with real encoders and players: the media library's synthetic camera and
// microphone attached to a published stream, nginx-rtmp recording it and relaying it back to
// a played stream whose pictures come out of its picture feed.

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "media/capture_service.hpp"
#include "platform/qt/rtmp/ffmpeg_media_bridge.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "tests/rtmp_interop/event_loop.hpp"
#include "tests/rtmp_interop/third_party.hpp"

namespace {

using namespace vexa::platform;
using vexa::test::wait_until;

std::set<std::string> recorded_codecs(const std::string& file) {
  auto r = vexa::test::run_bounded("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of", "json",
                                               QString::fromStdString(file)},
                                   30);
  std::set<std::string> out;
  auto j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded()) return out;
  for (const auto& s : j.value("streams", nlohmann::json::array())) out.insert(s.value("codec_name", "?"));
  return out;
}

TEST(MediaInterop, CameraAndMicrophoneThroughNginxAndBack) {
  struct Case {
    const char* name;
    VideoStreamSettings video;
    AudioCodec audio;
    std::set<std::string> codecs;
  };
  const Case cases[] = {
      {"h264_speex", {VideoCodec::h264, H264Profile::baseline, 30}, AudioCodec::speex, {"h264", "speex"}},
      {"spark_nellymoser", {VideoCodec::sorenson_spark, H264Profile::baseline, 30}, AudioCodec::nellymoser,
       {"flv1", "nellymoser"}},
  };
  QTemporaryDir dir;
  vexa::test::Nginx nginx(dir.path().toStdString());
  ASSERT_TRUE(nginx.started()) << nginx.error_log();
  const auto post = vexa::media::post_to_qobject(QCoreApplication::instance());
  vexa::media::MediaCaptureService capture(post, vexa::media::DeviceChoice::synthetic_only);
  vexa::platform::qt::FfmpegMediaBridge bridge(post, capture.echo_reference());
  vexa::test::QtQueue queue;
  vexa::platform::qt::QtRtmpService svc(&queue, &bridge);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Camera* camera = capture.camera(0);
    Microphone* microphone = capture.microphone(0, MicrophoneForm::plain);
    ASSERT_TRUE(camera && microphone);
    camera->set_mode({320, 240, 15, SizePriority::keep_size});
    camera->set_key_frame_interval(15);
    microphone->set_codec(c.audio);
    microphone->set_rate_khz(22);
    microphone->set_silence_level(0);

    auto pub = svc.create_connection();
    auto sub = svc.create_connection();
    pub->connect(nginx.url("rec"));
    sub->connect(nginx.url("rec"));
    ASSERT_TRUE(wait_until([&] { return pub->connected() && sub->connected(); }));
    auto ns = pub->create_published_stream();
    std::vector<std::string> status;
    ns->on_status = [&](const RtmpStatus& s) { status.push_back(s.code); };
    ns->set_buffer_time(5);
    ns->set_video_settings(c.video);
    ns->publish(c.name);
    ASSERT_TRUE(wait_until([&] { return !status.empty(); }));
    ASSERT_EQ(status.front(), "NetStream.Publish.Start");
    ns->send("@setDataFrame", {"onMetaData", AmfValue::ecma_array({{"width", "320"}, {"height", "240"}})});
    ns->attach_camera(camera);
    ns->attach_microphone(microphone);

    vexa::test::spin_ms(500);
    auto play = sub->create_played_stream();
    play->set_buffer_time(0.1);
    int pictures = 0;
    auto subscription = play->picture_feed().subscribe([&](const auto& picture) {
      if (picture && picture->width == 320) ++pictures;
    });
    play->play(c.name);
    vexa::test::spin_ms(3000);

    // A stop as the controller does it: detach, let the queue drain, unpublish, close.
    ns->attach_camera(nullptr);
    ns->attach_microphone(nullptr);
    EXPECT_TRUE(wait_until([&] { return ns->buffer_length() == 0; }));
    EXPECT_LT(ns->buffer_length(), 0.5);
    ns->unpublish();
    EXPECT_TRUE(wait_until([&] {
      return std::find(status.begin(), status.end(), "NetStream.Unpublish.Success") != status.end();
    }));
    EXPECT_GT(pictures, 10);
    EXPECT_GT(play->current_fps(), 0);
    subscription.reset();
    play.reset();
    ns.reset();
    pub->close();
    sub->close();
    vexa::test::spin_ms(300);
    EXPECT_EQ(recorded_codecs(nginx.record_dir() + "/" + c.name + ".flv"), c.codecs);
  }
}

}  // namespace
