// Viewers beyond the devserver: the headless client broadcasts to a devserver that hands the
// stream on to an nginx-rtmp origin, an nginx-rtmp edge pulls it from there, and ffprobe reads
// it on the edge as a viewer would.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>
#include <string>

#include "tests/broadcast_e2e/devserver_process.hpp"
#include "tests/broadcast_e2e/real_client.hpp"
#include "tests/rtmp_interop/third_party.hpp"

namespace vexa::test {
namespace {

// Compares what ffprobe reads from one live stream at both ends of the relay chain. A read has two
// halves: one launches ffprobe, the other waits for it and turns its JSON into a Seen, so two
// reads can overlap in time. The servers come up from the origin outward, because the edge and the
// devserver both need the origin's URL. The client broadcasts last, and reading begins only after
// the devserver's log shows its push to the origin publishing.
struct Seen {
  std::set<std::string> codecs;
  int width = 0, height = 0;
  long video_frames = 0;
};

// Reads `seconds` of the stream at `url` and counts its video frames.
BoundedProcess start_reading(const std::string& url, int seconds) {
  // With `seconds` 5 the interval becomes "%+5", the first five seconds from where the read joins.
  // nb_read_frames is filled in only because -count_frames makes ffprobe decode the stream, and
  // -rw_timeout is in microseconds, so a stalled connection gives up after 5 s.
  return BoundedProcess("ffprobe",
                        {"-v", "error", "-rw_timeout", "5000000", "-count_frames",
                         "-read_intervals", QString("%+%1").arg(seconds), "-show_entries",
                         "stream=codec_name,codec_type,width,height,nb_read_frames", "-of", "json",
                         QString::fromStdString(url)},
                        30);
}

Seen finish_reading(BoundedProcess& p) {
  Seen seen;
  const ProcessResult r = p.finish(35000);
  // Exceptions are off, so output that is no JSON yields the empty Seen. Its zeros then fail the
  // expectations on width and frame count instead of throwing out of the test.
  const auto j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded()) return seen;
  for (const auto& s : j.value("streams", nlohmann::json::array())) {
    seen.codecs.insert(s.value("codec_name", "?"));
    // An audio stream adds only its codec name; without this skip it would overwrite the picture
    // size with zeros.
    if (s.value("codec_type", "") != "video") continue;
    seen.width = s.value("width", 0);
    seen.height = s.value("height", 0);
    // ffprobe writes this count as a JSON string, hence the conversion from text.
    seen.video_frames = std::stol(s.value("nb_read_frames", "0"));
  }
  return seen;
}

TEST(RelayE2E, TheHeadlessBroadcastIsReadOnAnNginxEdgeThatPullsFromTheOrigin) {
  ASSERT_TRUE(run_bounded("ffprobe", {"-version"}, 10).exit_code == 0 &&
              QFile::exists("/usr/lib/nginx/modules/ngx_rtmp_module.so"))
      << "ffprobe or nginx with the RTMP module is not installed (scripts/install-deps.sh)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Nginx origin(dir.filePath("origin").toStdString());
  ASSERT_TRUE(origin.started()) << origin.error_log();
  // Edges start pulling when a viewer asks, so they must keep idle streams.
  Nginx edge(dir.filePath("edge").toStdString(), "pull " + origin.url("live") + ";");
  ASSERT_TRUE(edge.started()) << edge.error_log();
  DevserverProcess server(VEXA_DEVSERVER, dir.path().toStdString());
  server.set_relay_to({origin.url("live")});
  ASSERT_TRUE(server.start({{"遠くの会議", "far_away", false}})) << server.log();

  QProcess client;
  // Standard output is searched for the prompt, so standard error is kept apart and shown only if
  // the exit code is wrong.
  client.setProcessChannelMode(QProcess::SeparateChannels);
  client.start(VEXA_CLIENT,
               {"--headless", "--record", dir.filePath("record.json"), "--server",
                QString::fromStdString(server.web_address()), "--user",
                QString::fromStdString(server.user()), "--password-stdin", "--rtmp-ports",
                server.rtmp_ports_option(), "--broadcast", "--title", "far_away", "--for", "20"});
  ASSERT_TRUE(client.waitForStarted(5000));
  client.write((server.password() + "\n").c_str());
  client.closeWriteChannel();
  std::string out;
  ASSERT_TRUE(wait_for(
      [&] {
        // Each read returns only what is new, so the pieces are collected; a prompt split over two
        // reads is still found.
        out += client.readAllStandardOutput().toStdString();
        return out.find("prompt: 本放送を開始しました.") != std::string::npos;
      },
      40000))
      << out;
  // The on-air prompt tells only that the devserver took the stream. Reading the edge before this
  // line appears could find nothing at the origin to pull.
  const std::string pushed = "upstream: " + origin.url("live/far_away") + " publishing";
  ASSERT_TRUE(wait_for([&] { return server.log().find(pushed) != std::string::npos; }, 15000))
      << server.log();

  // The same seconds read on the devserver and on the edge.
  BoundedProcess here =
      start_reading("rtmp://" + server.address() +
                        ":1935/live_zadmin/far_away?key=" + DevserverProcess::monitor_key(),
                    5);
  BoundedProcess there = start_reading(edge.url("live/far_away"), 5);
  const Seen direct = finish_reading(here), relayed = finish_reading(there);
  std::printf("devserver %dx%d %ld frames; edge %dx%d %ld frames; codecs:", direct.width,
              direct.height, direct.video_frames, relayed.width, relayed.height,
              relayed.video_frames);
  for (const auto& c : relayed.codecs) std::printf(" %s", c.c_str());
  std::printf("\n");
  EXPECT_EQ(relayed.codecs, direct.codecs);
  EXPECT_TRUE(relayed.codecs.count("h264") || relayed.codecs.count("flv1"));
  EXPECT_GT(direct.width, 0);
  EXPECT_EQ(relayed.width, direct.width);
  EXPECT_EQ(relayed.height, direct.height);
  // This floor also gives the ratio below its meaning, since zero frames on both sides would
  // satisfy it.
  EXPECT_GT(direct.video_frames, 20);
  // The edge may lose up to a fifth, as the two reads need not join at the same frame: 150 direct
  // frames ask for at least 150 * 8 / 10 = 120.
  EXPECT_GE(relayed.video_frames, direct.video_frames * 8 / 10)
      << "direct " << direct.video_frames << ", edge " << relayed.video_frames;

  ASSERT_TRUE(wait_for([&] { return client.state() == QProcess::NotRunning; }, 40000));
  EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace vexa::test
