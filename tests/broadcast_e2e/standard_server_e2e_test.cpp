// The client against media servers without shared objects: the devserver's web service signs it
// in but names nginx-rtmp or node-media-server as the media host. The speed test gets no answer
// there, so its watchdog ends it "低" after 5000 ms; the headless broadcast then goes on air,
// stops by itself, and ffprobe reads the stream from that server.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "tests/broadcast_e2e/devserver_process.hpp"
#include "tests/rtmp_interop/event_loop.hpp"
#include "tests/rtmp_interop/third_party.hpp"

namespace vexa::test {
namespace {

constexpr const char* measuring = "prompt: 回線スピードの測定中です.";
constexpr const char* on_air = "prompt: 本放送を開始しました.";
constexpr const char* paused =
    "prompt: 放送を一次停止しました.放送を終了する場合は,切断してください.録画設定をしている場合は,"
    "切断で終了となります.";

enum class Server { nginx_rtmp, node_media_server };

std::string name_of(Server s) { return s == Server::nginx_rtmp ? "NginxRtmp" : "NodeMediaServer"; }

// One running third-party server and the base URL of its publishing application.
struct StandardServer {
  std::unique_ptr<Nginx> nginx;
  std::unique_ptr<NodeMediaServer> nms;
  std::uint16_t port() const { return nginx ? nginx->port() : nms->port(); }
  std::string log() const { return nginx ? nginx->error_log() : nms->log(); }
};

class StandardServerE2E : public ::testing::TestWithParam<Server> {};

TEST_P(StandardServerE2E, TheSpeedTestEndsLowAndTheBroadcastGoesOnAirThereAndStops) {
  ASSERT_TRUE(run_bounded("ffprobe", {"-version"}, 10).exit_code == 0)
      << "ffprobe is not installed (scripts/install-deps.sh)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  StandardServer media;
  if (GetParam() == Server::nginx_rtmp) {
    ASSERT_TRUE(QFile::exists("/usr/lib/nginx/modules/ngx_rtmp_module.so"))
        << "nginx with the RTMP module is not installed (scripts/install-deps.sh)";
    media.nginx = std::make_unique<Nginx>(dir.filePath("nginx").toStdString(), "idle_streams off;",
                                          std::vector<std::string>{"live_receiver", "live_zadmin"});
    ASSERT_TRUE(media.nginx->started()) << media.nginx->error_log();
  } else {
    ASSERT_TRUE(NodeMediaServer::installed(VEXA_NODE_MEDIA_SERVER_DIR))
        << "nodejs or node-media-server is not installed (scripts/install-deps.sh)";
    media.nms = std::make_unique<NodeMediaServer>(VEXA_NODE_MEDIA_SERVER_DIR,
                                                  VEXA_NODE_MEDIA_SERVER_LAUNCHER);
    ASSERT_TRUE(media.nms->started()) << media.nms->log();
  }

  // Sign-in and titles from the devserver; the media host is the other server's. Remote
  // assistance stays off, as without the rights.
  DevserverProcess web(VEXA_DEVSERVER, dir.path().toStdString());
  web.set_media_host("127.0.0.1");
  web.set_remote_assist(false);
  ASSERT_TRUE(web.start({{"朝の会議", "live_a", false}})) << web.log();
  const QString ports =
      QString("%1,%2").arg(media.port()).arg(free_loopback_port());  // nothing on the second

  QProcess client;
  client.setProcessChannelMode(QProcess::SeparateChannels);
  const QString record = dir.filePath("record.json");
  client.start(VEXA_CLIENT, {"--headless", "--record", record, "--server",
                             QString::fromStdString(web.web_address()), "--user",
                             QString::fromStdString(web.user()), "--password-stdin", "--rtmp-ports",
                             ports, "--broadcast", "--title", "live_a", "--for", "20"});
  ASSERT_TRUE(client.waitForStarted(5000));
  client.write((web.password() + "\n").c_str());
  client.closeWriteChannel();
  std::string out;
  QElapsedTimer clock;
  clock.start();
  qint64 measuring_ms = -1, on_air_ms = -1;
  const auto read_out = [&] {
    out += client.readAllStandardOutput().toStdString();
    if (measuring_ms < 0 && out.find(measuring) != std::string::npos)
      measuring_ms = clock.elapsed();
    if (on_air_ms < 0 && out.find(on_air) != std::string::npos) on_air_ms = clock.elapsed();
    return on_air_ms >= 0;
  };
  const bool went_on_air = wait_for(read_out, 40000);
  if (!went_on_air) client.kill();
  ASSERT_TRUE(went_on_air) << out << media.log();
  ASSERT_GE(measuring_ms, 0) << out;
  // The speed test's watchdog (5000 ms from the join) ended it; then the press and the answer.
  const qint64 measured_ms = on_air_ms - measuring_ms;
  std::printf("%s: on air %lld ms after the speed test began\n", name_of(GetParam()).c_str(),
              static_cast<long long>(measured_ms));
  EXPECT_GE(measured_ms, 4500) << out;
  EXPECT_LE(measured_ms, 9000) << out;

  // A viewer that comes in right at the start may find the sound before the first picture.
  std::set<std::string> codecs;
  for (int attempt = 0; attempt < 4 && codecs.size() < 2; ++attempt) {
    if (attempt > 0) spin_ms(1000);
    codecs =
        stream_codecs("rtmp://127.0.0.1:" + std::to_string(media.port()) + "/live_receiver/live_a");
  }

  const bool ended = wait_for(
      [&] {
        read_out();
        return client.state() == QProcess::NotRunning;
      },
      45000);
  if (!ended) client.kill();
  ASSERT_TRUE(ended) << out;
  read_out();
  EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
  EXPECT_NE(out.find(paused), std::string::npos) << out;

  // The verdict "低" chose the first video and audio presets; the stream carries H.264 and the
  // audio codec the configuration chose.
  std::ifstream in(record.toStdString());
  const auto stored = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(stored.is_discarded());
  EXPECT_EQ(stored.value("preset_number", ""), "NO1");
  EXPECT_EQ(stored.value("preset_number_Audio", ""), "NO1");
  const std::string audio = stored.value("audiocodec_mc", 0) == 0 ? "nellymoser" : "speex";
  EXPECT_EQ(codecs, (std::set<std::string>{"h264", audio})) << media.log();
}

INSTANTIATE_TEST_SUITE_P(Servers, StandardServerE2E,
                         ::testing::Values(Server::nginx_rtmp, Server::node_media_server),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
}  // namespace vexa::test
