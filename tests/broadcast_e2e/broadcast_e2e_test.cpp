// A broadcast end to end against the devserver over loopback: sign in, connect, speed test,
// publish, the stream read back by ffprobe, the monitor playing it, stop with drain; an MP4
// title through the devserver's transcoder; the broadcast resumed after the server restarts;
// the headless client.

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/broadcast_e2e/devserver_process.hpp"
#include "tests/broadcast_e2e/real_client.hpp"
#include "tests/rtmp_interop/third_party.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

constexpr const char* paused =
    "放送を一次停止しました.放送を終了する場合は,切断してください.録画設定をしている場合は,"
    "切断で終了となります.";

// What the metadata announced, in ffprobe's words.
std::set<std::string> expected_codecs(RealClient& c) {
  return {c.st().videocodecid == "2" ? "flv1" : "h264", "nellymoser"};
}

bool have_ffmpeg() { return run_bounded("ffprobe", {"-version"}, 10).exit_code == 0; }

// The codecs of a stream as a viewer reads it from the receiving application (on port 1935).
std::set<std::string> viewer_codecs(const std::string& address, const std::string& stream) {
  return stream_codecs("rtmp://" + address + ":1935/live_zadmin/" + stream +
                       "?key=" + DevserverProcess::monitor_key());
}

class BroadcastE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The viewer of every scenario.
    ASSERT_TRUE(have_ffmpeg()) << "ffprobe is not installed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(dir.isValid());
    server = std::make_unique<DevserverProcess>(VEXA_DEVSERVER, dir.path().toStdString());
  }

  void serve(const std::vector<DevserverTitle>& titles) {
    ASSERT_TRUE(server->start(titles)) << server->log();
  }

  // The media ports the client's probe tries, direct first, as the installation gives them.
  std::array<int, 2> client_ports() const {
    return {server->rtmp_ports()[0], server->rtmp_ports()[1]};
  }

  // Signs in and connects; the speed test leaves the publish button usable.
  void connect_and_measure(RealClient& c) {
    c.st().rtmp_ports = client_ports();
    std::string why;
    ASSERT_TRUE(vexa::test::connect_and_measure(c, *server, why)) << why;
  }

  bool press(RealClient& c, const char* path = "doPublish_mc") {
    return ui::user_click(*c.screen, path);
  }

  // Presses the monitor until pictures of the title arrive (a converted stream needs a few
  // seconds to appear).
  bool monitor_plays(RealClient& c, int timeout_ms) {
    return wait_for(
        [&] {
          if (c.el(el::doSubscribe_mc).state() == el::doSubscribe_mc.active_recive_monitor.name &&
              !c.st().nc_r)
            press(c, "doSubscribe_mc");
          return c.st().nsPlay && c.st().nsPlay->current_fps() > 0;
        },
        timeout_ms);
  }

  void stop_and_drain(RealClient& c) {
    ASSERT_TRUE(press(c));
    ASSERT_TRUE(wait_for(
        [&] { return c.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_start.name; },
        20000));
    EXPECT_EQ(c.el("prompt").text(), paused);
    EXPECT_EQ(c.el(el::doSubscribe_mc).state(), el::doSubscribe_mc.passive_recive_monitor.name);
    EXPECT_FALSE(c.st().nsPublish);
    EXPECT_FALSE(c.st().nsPlay);
  }

  QTemporaryDir dir;
  std::unique_ptr<DevserverProcess> server;
};

TEST_F(BroadcastE2E, PublishesReadableStreamMonitorsItAndStopsWithDrain) {
  ASSERT_NO_FATAL_FAILURE(serve({{"朝の会議", "live_a", false}}));
  RealClient c;
  ASSERT_NO_FATAL_FAILURE(connect_and_measure(c));

  ASSERT_TRUE(press(c));
  ASSERT_EQ(c.el(el::doPublish_mc).state(), el::doPublish_mc.broadcast_stop.name);
  // Announced once the server accepted the stream.
  EXPECT_TRUE(wait_for(
      [&] {
        return c.el("prompt").text() == "本放送を開始しました.LOCKボタンで画面が固定されます.";
      },
      5000))
      << c.el("prompt").text();
  EXPECT_EQ(c.st().publishName_list_name, "live_a");

  // The chosen codecs, as a viewer reads them from the receiving application (with a
  // transcoder for the account the presets choose H.264).
  EXPECT_EQ(viewer_codecs(server->address(), "live_a"), expected_codecs(c));

  ASSERT_TRUE(monitor_plays(c, 15000)) << c.el("prompt").text();
  EXPECT_EQ(c.el(el::doSubscribe_mc).state(), el::doSubscribe_mc.stop_recive_monitor.name);
  EXPECT_EQ(c.st().nsPlay->buffer_time(), 0.1);
  ASSERT_TRUE(
      wait_for([&] { return !c.el("resive_video_fps_bft_view/fpsText").text().empty(); }, 3000));
  EXPECT_TRUE(wait_for(
      [&] { return !c.el("send_video_fps_bft_q_view/bufferLenText_send").text().empty(); }, 3000));

  stop_and_drain(c);
}

// Lines of the devserver's event log that close a connection to an application, from a byte of
// the log on.
int closes_of(const std::string& log, std::size_t from, const std::string& app) {
  int n = 0;
  std::istringstream lines(log.substr(std::min(from, log.size())));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("close: ", 0) != 0) continue;
    const auto end = line.find(' ', 7);
    const std::string uri = line.substr(7, end == std::string::npos ? end : end - 7);
    if (uri.size() > app.size() && uri.compare(uri.size() - app.size(), app.size(), app) == 0) ++n;
  }
  return n;
}

TEST_F(BroadcastE2E, TheDisconnectButtonOnAirClosesThePublishingAndTheMonitorConnectionsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(serve({{"朝の会議", "live_a", false}}));
  RealClient c;
  ASSERT_NO_FATAL_FAILURE(connect_and_measure(c));
  ASSERT_TRUE(press(c));
  ASSERT_EQ(c.el(el::doPublish_mc).state(), el::doPublish_mc.broadcast_stop.name);
  ASSERT_TRUE(monitor_plays(c, 30000)) << c.el("prompt").text() << "\n" << server->log();

  const std::size_t from = server->log().size();
  QElapsedTimer since_press;
  since_press.start();
  ASSERT_TRUE(press(c, "connectButton_mc"));
  const bool both_closed = wait_for(
      [&] {
        const std::string log = server->log();
        return closes_of(log, from, "/live_receiver") >= 1 &&
               closes_of(log, from, "/live_zadmin") >= 1;
      },
      2000);
  const qint64 took_ms = since_press.elapsed();
  ASSERT_TRUE(both_closed) << server->log().substr(from);
  RecordProperty("both_closed_after_ms", std::to_string(took_ms));
  EXPECT_FALSE(c.st().nc);
  EXPECT_FALSE(c.st().nc_r);
  EXPECT_EQ(c.el(el::connectButton_mc).state(), el::connectButton_mc.connection.name);
}

TEST_F(BroadcastE2E, Mp4TitleIsConvertedByTheTranscoderAndMonitoredUnderItsPlainName) {
  ASSERT_NO_FATAL_FAILURE(serve({{"夜の会議", "movie", true}}));
  RealClient c;
  ASSERT_NO_FATAL_FAILURE(connect_and_measure(c));
  // The presets choose H.264 where the account has a transcoder: the picture is only transrated.
  ASSERT_GT(c.el("window3/video_codec").selected_index(), 0);
  ASSERT_TRUE(c.st().FFMPEG_transcodeenabled);

  ASSERT_TRUE(press(c));
  ASSERT_EQ(c.el(el::doPublish_mc).state(), el::doPublish_mc.broadcast_stop.name);
  EXPECT_EQ(c.st().publishName_list_name, "movie_flv");
  // Capacity check, probe and, 5000 ms later, the start page in the web view.
  ASSERT_TRUE(wait_for(
      [&] { return !c.web_views.loads().empty() && c.web_views.loads().back()->finished; }, 20000))
      << c.el("prompt").text();
  const std::string& start_url = c.web_views.loads().back()->url;
  // The applications carry the sign-in session's secret in front.
  const std::regex start("\\?tr=transrate&os=" + server->address() +
                         "&oa=[A-Za-z0-9]{32}-live&oc=movie_flv&es=" + server->address() +
                         "&ea=[A-Za-z0-9]{32}-live_receiver&ec=movie");
  EXPECT_TRUE(std::regex_search(start_url, start)) << start_url;
  EXPECT_EQ(c.el("prompt").text(),
            "本放送を開始しました.LOCKボタンで画面が固定されます. Transrateを開始しました.");
  EXPECT_FALSE(c.st().ffmpeg_tanscoderenabled);  // the page has loaded

  ASSERT_TRUE(monitor_plays(c, 30000)) << c.el("prompt").text() << "\n" << server->log();
  EXPECT_TRUE(viewer_codecs(server->address(), "movie").count("h264"));

  stop_and_drain(c);
}

TEST_F(BroadcastE2E, AfterTheServerRestartsTheClientSignsInAgainAndTheStreamIsLiveAgain) {
  ASSERT_NO_FATAL_FAILURE(serve({{"朝の会議", "live_a", false}}));
  RealClient c;
  ASSERT_NO_FATAL_FAILURE(connect_and_measure(c));
  ASSERT_TRUE(press(c));
  ASSERT_EQ(c.el(el::doPublish_mc).state(), el::doPublish_mc.broadcast_stop.name);
  ASSERT_FALSE(viewer_codecs(server->address(), "live_a").empty());

  server->kill();
  ASSERT_TRUE(wait_for(
      [&] { return c.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_passive.name; },
      15000));
  EXPECT_TRUE(c.st().publish_encode);
  ASSERT_TRUE(server->restart()) << server->log();
  // Sign-in after 3000 ms, probe, automatic connect, speed test, auto-publish: no user action.
  ASSERT_TRUE(wait_for(
      [&] { return c.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_stop.name; },
      60000))
      << c.el("prompt").text();
  EXPECT_EQ(viewer_codecs(server->address(), "live_a"), expected_codecs(c));
}

TEST_F(BroadcastE2E, HeadlessBroadcastRunsForTheGivenTimeAndStopsAfterTheDrain) {
  ASSERT_NO_FATAL_FAILURE(serve({{"朝の会議", "live_a", false}, {"昼の会議", "live_b", false}}));
  QProcess client;
  client.setProcessChannelMode(QProcess::SeparateChannels);
  client.start(VEXA_CLIENT,
               {"--headless", "--record", dir.filePath("record.json"), "--server",
                QString::fromStdString(server->web_address()), "--user",
                QString::fromStdString(server->user()), "--password-stdin", "--rtmp-ports",
                server->rtmp_ports_option(), "--broadcast", "--title", "live_b", "--for", "8"});
  ASSERT_TRUE(client.waitForStarted(5000));
  client.write((server->password() + "\n").c_str());
  client.closeWriteChannel();
  std::string out;
  const auto read_out = [&] {
    out += client.readAllStandardOutput().toStdString();
    return out;
  };
  ASSERT_TRUE(wait_for(
      [&] { return read_out().find("prompt: 本放送を開始しました.") != std::string::npos; }, 40000))
      << out;
  // Live on the devserver while the client broadcasts.
  EXPECT_EQ(viewer_codecs(server->address(), "live_b").count("nellymoser"), 1u);
  ASSERT_TRUE(wait_for([&] { return client.state() == QProcess::NotRunning; }, 30000))
      << read_out();
  read_out();
  EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
  EXPECT_NE(out.find(std::string("prompt: ") + paused), std::string::npos) << out;
  if (client.state() != QProcess::NotRunning) client.kill();
}

// A second client of the same account and title while the first is on air: the server refuses
// the name; the second client never says it is on air, shows why, and ends by itself.
TEST_F(BroadcastE2E, ARefusedSecondPublishIsNotOnAirShowsTheReasonAndEndsAfterItsTime) {
  ASSERT_NO_FATAL_FAILURE(serve({{"朝の会議", "live_a", false}}));
  RealClient first;
  ASSERT_NO_FATAL_FAILURE(connect_and_measure(first));
  ASSERT_TRUE(press(first));
  ASSERT_TRUE(wait_for([&] { return server->log().find("publish: ") != std::string::npos; }, 5000));

  QProcess second;
  second.setProcessChannelMode(QProcess::SeparateChannels);
  second.start(VEXA_CLIENT,
               {"--headless", "--record", dir.filePath("second.json"), "--server",
                QString::fromStdString(server->web_address()), "--user",
                QString::fromStdString(server->user()), "--password-stdin", "--rtmp-ports",
                server->rtmp_ports_option(), "--broadcast", "--title", "live_a", "--for", "5"});
  ASSERT_TRUE(second.waitForStarted(5000));
  second.write((server->password() + "\n").c_str());
  second.closeWriteChannel();
  std::string out;
  const bool ended = wait_for(
      [&] {
        out += second.readAllStandardOutput().toStdString();
        return second.state() == QProcess::NotRunning;
      },
      60000);
  out += second.readAllStandardOutput().toStdString();
  if (!ended) second.kill();
  // Its road and the server's, for a failure.
  const std::string road = out + second.readAllStandardError().toStdString() + "\n" + server->log();
  ASSERT_TRUE(ended) << road;
  EXPECT_NE(server->log().find("already-publishing"), std::string::npos) << road;
  EXPECT_EQ(out.find("本放送を開始しました"), std::string::npos) << road;
  const std::size_t last = out.rfind("prompt: ");
  ASSERT_NE(last, std::string::npos) << road;
  EXPECT_EQ(out.substr(last), "prompt: Already publishing.\n") << road;
  // It did not broadcast: it ends with a failure, at once or when its time is over (whether the
  // refusal came before the headless run saw the button on air).
  EXPECT_NE(second.exitCode(), 0);
  // The first broadcast goes on.
  EXPECT_EQ(first.el(el::doPublish_mc).state(), el::doPublish_mc.broadcast_stop.name);
  EXPECT_EQ(viewer_codecs(server->address(), "live_a"), expected_codecs(first));
  stop_and_drain(first);
}

}  // namespace
}  // namespace vexa::test
