// The whole road with real encoders and players: the media library's synthetic camera and
// microphone attached to a published stream on nginx-rtmp, for every codec choice of the
// settings window. While it is being published, ffprobe reads the live stream back from nginx
// (a peer we did not write) and our own played stream shows its pictures.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>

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

struct Choice {
  const char* name;
  VideoStreamSettings video;
  int width, height;
  double fps;
  AudioCodec audio;
  int rate_khz;
  // What ffprobe must read back.
  const char* video_codec;
  const char* profile;  // "" where the codec has none
  int level;
  const char* audio_codec;
  int sample_rate_hz;
};

// The streams of ffprobe's report on a live stream, decoding what arrives in its first seconds.
nlohmann::json probe_live(const std::string& url, vexa::test::BoundedProcess& probe) {
  auto r = probe.finish(20000);
  auto j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded() || !j.contains("streams")) {
    ADD_FAILURE() << "ffprobe of " << url << " gave no report: " << r.err;
    return nlohmann::json::array();
  }
  return j["streams"];
}

TEST(MediaInterop, EveryCodecChoiceReadBackLiveFromNginx) {
  const Choice choices[] = {
      {"Sorenson_Nellymoser44", {VideoCodec::sorenson_spark}, 640, 360, 15, AudioCodec::nellymoser, 44, "flv1", "",
       0, "nellymoser", 44100},
      {"H264Baseline640_Nellymoser11", {VideoCodec::h264, H264Profile::baseline, 30}, 640, 360, 15,
       AudioCodec::nellymoser, 11, "h264", "Constrained Baseline", 30, "nellymoser", 11025},
      {"H264Baseline1280_Nellymoser8", {VideoCodec::h264, H264Profile::baseline, 31}, 1280, 720, 30,
       AudioCodec::nellymoser, 8, "h264", "Constrained Baseline", 31, "nellymoser", 8000},
      {"H264Main_Speex", {VideoCodec::h264, H264Profile::main, 32}, 1280, 720, 30, AudioCodec::speex, 16, "h264",
       "Main", 32, "speex", 16000},
  };
  QTemporaryDir dir;
  vexa::test::Nginx nginx(dir.path().toStdString());
  ASSERT_TRUE(nginx.started()) << nginx.error_log();
  const auto post = vexa::media::post_to_qobject(QCoreApplication::instance());
  vexa::media::MediaCaptureService capture(post, vexa::media::DeviceChoice::synthetic_only);
  vexa::platform::qt::FfmpegMediaBridge bridge(post, capture.echo_reference());
  vexa::test::QtQueue queue;
  vexa::platform::qt::QtRtmpService svc(&queue, &bridge);

  for (const Choice& c : choices) {
    SCOPED_TRACE(c.name);
    Camera* camera = capture.camera(0);
    Microphone* microphone = capture.microphone(0, MicrophoneForm::plain);
    ASSERT_TRUE(camera && microphone);
    camera->set_mode({c.width, c.height, c.fps, SizePriority::keep_size});
    camera->set_key_frame_interval(static_cast<int>(c.fps));  // a reader that joins late waits a second at most
    camera->set_quality(0, 80);  // no limit, a fixed quality: every frame is sent
    microphone->set_codec(c.audio);
    microphone->set_rate_khz(c.rate_khz);
    microphone->set_silence_level(0);

    auto pub = svc.create_connection();
    auto sub = svc.create_connection();
    pub->connect(nginx.url("live"));
    sub->connect(nginx.url("live"));
    ASSERT_TRUE(wait_until([&] { return pub->connected() && sub->connected(); }));
    auto ns = pub->create_published_stream();
    std::vector<std::string> status;
    ns->on_status = [&](const RtmpStatus& s) { status.push_back(s.code); };
    ns->set_buffer_time(5);
    ns->set_video_settings(c.video);
    ns->publish(c.name);
    ASSERT_TRUE(wait_until([&] { return !status.empty(); }));
    ASSERT_EQ(status.front(), "NetStream.Publish.Start");
    // No size in the metadata: what ffprobe reports comes from the pictures themselves.
    ns->send("@setDataFrame", {"onMetaData", AmfValue::ecma_array({{"description", "interop"}})});
    ns->attach_camera(camera);
    ns->attach_microphone(microphone);

    auto play = sub->create_played_stream();
    play->set_buffer_time(0.1);
    int pictures = 0;
    auto subscription = play->picture_feed().subscribe([&](const auto& picture) {
      if (picture && picture->width == c.width && picture->height == c.height) ++pictures;
    });
    play->play(c.name);

    // ffprobe joins the running stream and decodes two seconds of it; we go on publishing.
    vexa::test::spin_ms(500);
    const std::string url = nginx.url("live/") + c.name;
    vexa::test::BoundedProcess probe("ffprobe",
                                     {"-v", "error", "-rw_timeout", "5000000", "-read_intervals", "%+2",
                                      "-count_frames", "-show_streams", "-of", "json", QString::fromStdString(url)},
                                     20);
    const nlohmann::json streams = probe_live(url, probe);

    // A stop as the controller does it: detach, let the queue drain, unpublish, close.
    ns->attach_camera(nullptr);
    ns->attach_microphone(nullptr);
    EXPECT_TRUE(wait_until([&] { return ns->buffer_length() == 0; }));
    ns->unpublish();
    EXPECT_TRUE(wait_until([&] {
      return std::find(status.begin(), status.end(), "NetStream.Unpublish.Success") != status.end();
    }));
    EXPECT_GT(pictures, static_cast<int>(c.fps));  // our player got more than a second of pictures of that size
    EXPECT_GT(play->current_fps(), 0);
    subscription.reset();
    play.reset();
    ns.reset();
    pub->close();
    sub->close();

    ASSERT_EQ(streams.size(), 2u) << streams.dump();
    for (const auto& s : streams) {
      if (s.value("codec_type", "") == "video") {
        EXPECT_EQ(s.value("codec_name", ""), c.video_codec);
        EXPECT_EQ(s.value("width", 0), c.width);
        EXPECT_EQ(s.value("height", 0), c.height);
        if (*c.profile) {
          EXPECT_EQ(s.value("profile", ""), c.profile);
          EXPECT_EQ(s.value("level", 0), c.level);
        }
        EXPECT_GE(std::stoi(s.value("nb_read_frames", "0")), static_cast<int>(c.fps)) << "frames decoded from the relayed stream";
      } else {
        EXPECT_EQ(s.value("codec_name", ""), c.audio_codec);
        EXPECT_EQ(s.value("sample_rate", ""), std::to_string(c.sample_rate_hz));
        EXPECT_EQ(s.value("channels", 0), 1);
        EXPECT_GT(std::stoi(s.value("nb_read_frames", "0")), 20) << "sound decoded from the relayed stream";
      }
    }
  }
}

}  // namespace
