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
#include "tests/media/media_test_support.hpp"
#include "tests/rtmp_interop/event_loop.hpp"
#include "tests/rtmp_interop/third_party.hpp"

namespace {

using namespace vexa::platform;
using vexa::test::wait_until;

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
  QTemporaryDir dir;
  vexa::test::Nginx nginx(dir.path().toStdString());
  ASSERT_TRUE(nginx.started()) << nginx.error_log();
  const auto post = vexa::media::post_to_qobject(QCoreApplication::instance());
  vexa::media::MediaCaptureService capture(post, vexa::media::DeviceChoice::synthetic_only);
  vexa::platform::qt::FfmpegMediaBridge bridge(post, capture.echo_reference());
  vexa::test::QtQueue queue;
  vexa::platform::qt::QtRtmpService svc(&queue, &bridge);

  for (const auto& c : vexa::media::testing::codec_choices()) {
    SCOPED_TRACE(c.name);
    Camera* camera = capture.camera(0);
    Microphone* microphone = capture.microphone(0, MicrophoneForm::plain);
    ASSERT_TRUE(camera && microphone);
    // A key frame a second among its settings: a reader that joins the running stream waits a
    // second at most.
    vexa::media::testing::apply_choice(*camera, *microphone, c);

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
    vexa::test::BoundedProcess probe(
        "ffprobe",
        {"-v", "error", "-rw_timeout", "5000000", "-read_intervals", "%+2", "-count_frames",
         "-show_streams", "-of", "json", QString::fromStdString(url)},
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
    EXPECT_GT(pictures, static_cast<int>(
                            c.fps));  // our player got more than a second of pictures of that size
    EXPECT_GT(play->current_fps(), 0);
    subscription.reset();
    play.reset();
    ns.reset();
    pub->close();
    sub->close();

    const auto decoded = vexa::media::testing::expect_read_back(streams, c);
    EXPECT_GE(decoded.video, static_cast<int>(c.fps)) << "pictures decoded from the relayed stream";
    EXPECT_GT(decoded.audio, 20) << "sound decoded from the relayed stream";
  }
}

}  // namespace
