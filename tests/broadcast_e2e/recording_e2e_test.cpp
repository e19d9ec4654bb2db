// The local recording beside a real broadcast to the devserver: a client killed with SIGKILL
// leaves a file ffprobe reads up to its last second; a reconnect continues the recording as a
// new part with the gap in the index; a full disk or a folder that takes no files stops the
// recording, never the broadcast.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include <nlohmann/json.hpp>

#include "tests/broadcast_e2e/devserver_process.hpp"
#include "tests/broadcast_e2e/real_client.hpp"
#include "tests/rtmp_interop/third_party.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// What ffprobe reads of a recorded part's video: frames decoded, and the largest step between
// two timestamps in ms.
struct ReadBack {
  std::string codec;
  int frames = 0;
  double fps = 0;
  double largest_step_ms = 0;
};

ReadBack read_back(const fs::path& file) {
  ReadBack out;
  const auto r =
      run_bounded("ffprobe",
                  {"-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                   "stream=codec_name,nb_read_frames,avg_frame_rate:packet=pts_time",
                   "-show_packets", "-of", "json", QString::fromStdString(file.string())},
                  60);
  const auto j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded() || j.value("streams", nlohmann::json::array()).empty()) return out;
  const auto& s = j["streams"][0];
  out.codec = s.value("codec_name", "");
  out.frames = std::stoi(s.value("nb_read_frames", "0"));
  const std::string rate = s.value("avg_frame_rate", "0/1");
  const auto slash = rate.find('/');
  if (slash != std::string::npos && std::stod(rate.substr(slash + 1)) > 0)
    out.fps = std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
  double last = -1;
  for (const auto& p : j.value("packets", nlohmann::json::array())) {
    const double t = std::stod(p.value("pts_time", "0")) * 1000;
    if (last >= 0) out.largest_step_ms = std::max(out.largest_step_ms, t - last);
    last = t;
  }
  return out;
}

nlohmann::json read_index(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

class RecordingE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    server = std::make_unique<DevserverProcess>(VEXA_DEVSERVER, dir.path().toStdString());
    ASSERT_TRUE(server->start({{"朝の会議", "live_a", false}})) << server->log();
  }

  void connect_and_measure(RealClient& c) {
    c.st().rtmp_ports = {server->rtmp_ports()[0], server->rtmp_ports()[1]};
    std::string why;
    ASSERT_TRUE(vexa::test::connect_and_measure(c, *server, why)) << why;
  }

  // The one index file in folder (empty path while there is none).
  static fs::path index_in(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().extension() == ".json") return e.path();
    return {};
  }

  QTemporaryDir dir;
  std::unique_ptr<DevserverProcess> server;
};

TEST_F(RecordingE2E, AfterSigkillTheRecordingReadsBackUpToTheLastSecond) {
  const fs::path folder = fs::path(dir.path().toStdString()) / "recordings";
  QProcess client;
  client.setProcessChannelMode(QProcess::SeparateChannels);
  client.start(VEXA_CLIENT,
               {"--headless", "--record", dir.filePath("record.json"), "--server",
                QString::fromStdString(server->web_address()), "--user",
                QString::fromStdString(server->user()), "--password-stdin", "--rtmp-ports",
                server->rtmp_ports_option(), "--broadcast", "--title", "live_a", "--local-record",
                QString::fromStdString(folder.string()), "--report-frames"});
  ASSERT_TRUE(client.waitForStarted(5000));
  client.write((server->password() + "\n").c_str());
  client.closeWriteChannel();

  std::string err, index_path;
  long long encoded = -1;  // the count of the line read last
  const std::regex count_line(
      R"(vexa-encoder: (\d+) video frames encoded, \d+ messages dropped unsent\n)");
  const std::regex named_line(R"(vexa-encoder: recording to (.*)\n)");
  // Killed right after a fresh count, once three seconds or so are on air.
  const bool killed = wait_for(
      [&] {
        const std::size_t before = err.size();
        err += client.readAllStandardError().toStdString();
        std::smatch m;
        std::string fresh = err.substr(before);
        for (auto it = std::sregex_iterator(fresh.begin(), fresh.end(), named_line);
             it != std::sregex_iterator(); ++it)
          index_path = (*it)[1];
        bool counted = false;
        for (auto it = std::sregex_iterator(fresh.begin(), fresh.end(), count_line);
             it != std::sregex_iterator(); ++it) {
          encoded = std::stoll((*it)[1]);
          counted = true;
        }
        if (!counted || encoded < 60 || index_path.empty()) return false;
        ::kill(static_cast<pid_t>(client.processId()), SIGKILL);
        return true;
      },
      60000);
  client.waitForFinished(5000);
  ASSERT_TRUE(killed) << err << client.readAllStandardOutput().toStdString();
  EXPECT_EQ(client.exitStatus(), QProcess::CrashExit);

  const auto index = read_index(index_path);
  ASSERT_FALSE(index.is_discarded()) << index_path;
  EXPECT_EQ(index["title"], "朝の会議");
  EXPECT_TRUE(index["ended_at"].is_null());  // nobody closed it
  ASSERT_EQ(index["parts"].size(), 1u);
  const fs::path part =
      fs::path(index_path).parent_path() / index["parts"][0]["file"].get<std::string>();
  const ReadBack got = read_back(part);
  std::printf(
      "encoded %lld video frames before the kill; ffprobe decodes %d of the recording (%.1f fps)\n",
      encoded, got.frames, got.fps);
  RecordProperty("encoded_before_kill", std::to_string(encoded));
  RecordProperty("frames_in_recording", std::to_string(got.frames));
  EXPECT_FALSE(got.codec.empty());
  ASSERT_GT(got.fps, 0);
  // Within one second of what was encoded: none older than a second is missing, and what came
  // after the count was encoded in the instant before the kill.
  EXPECT_GE(got.frames, encoded - static_cast<long long>(got.fps));
  EXPECT_LE(got.frames, encoded + static_cast<long long>(got.fps));
}

TEST_F(RecordingE2E, AReconnectContinuesTheRecordingAsANewPartWithTheGapInTheIndex) {
  const fs::path folder = fs::path(dir.path().toStdString()) / "recordings";
  RealClient c;
  c.record_to(folder.string());
  ASSERT_NO_FATAL_FAILURE(connect_and_measure(c));
  ASSERT_TRUE(ui::user_click(*c.screen, "doPublish_mc"));
  ASSERT_EQ(c.el(el::doPublish_mc).state(), el::doPublish_mc.broadcast_stop.name);
  ASSERT_FALSE(stream_codecs("rtmp://" + server->address() +
                             ":1935/live_zadmin/live_a?key=" + DevserverProcess::monitor_key())
                   .empty());

  server->kill();
  ASSERT_TRUE(wait_for(
      [&] { return c.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_passive.name; },
      15000));
  ASSERT_TRUE(server->restart()) << server->log();
  ASSERT_TRUE(wait_for(
      [&] { return c.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_stop.name; },
      60000))
      << c.el("prompt").text();
  wait_for([] { return false; }, 3000);  // a few seconds of the second part
  ASSERT_TRUE(ui::user_click(*c.screen, "doPublish_mc"));
  ASSERT_TRUE(wait_for(
      [&] { return c.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_start.name; },
      20000));

  const fs::path index_path = index_in(folder);
  ASSERT_FALSE(index_path.empty());
  // Written when the stop closed it.
  ASSERT_TRUE(wait_for([&] { return read_index(index_path)["ended_at"].is_string(); }, 5000));
  const auto index = read_index(index_path);
  ASSERT_EQ(index["parts"].size(), 2u) << index.dump(2);
  EXPECT_TRUE(index["parts"][0]["gap_before_ms"].is_null());
  const auto gap_ms = index["parts"][1]["gap_before_ms"].get<long long>();
  std::printf("gap between the parts: %lld ms\n", gap_ms);
  RecordProperty("gap_ms", std::to_string(gap_ms));
  // The re-login waits 3000 ms, then the probe, the connect and the speed test.
  EXPECT_GE(gap_ms, 3000);
  EXPECT_LT(gap_ms, 60000);
  for (const auto& p : index["parts"]) {
    SCOPED_TRACE(p.dump());
    EXPECT_TRUE(p["ended_at"].is_string());
    const ReadBack got = read_back(index_path.parent_path() / p["file"].get<std::string>());
    // Every frame the stream handed over is in the part, and its timestamps run on.
    EXPECT_EQ(got.frames, p["video_frames"].get<int>());
    EXPECT_GT(got.frames, 0);
    EXPECT_LT(got.largest_step_ms, 1000);
  }
}

// A folder made by the test that holds only `bytes` (tmpfs; the test runs as root, as CI does).
struct TinyDisk {
  TinyDisk(const fs::path& where, std::size_t bytes) : path(where) {
    fs::create_directories(path);
    mounted =
        ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
  }
  ~TinyDisk() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
  fs::path path;
  bool mounted = false;
};

TEST_F(RecordingE2E, AFullDiskOrAnUnusableFolderStopsTheRecordingAndTheBroadcastGoesOn) {
  const fs::path base = dir.path().toStdString();
  std::ofstream(base / "a-file") << "not a folder";
  struct Case {
    const char* name;
    fs::path folder;
    const char* message;
  };
  TinyDisk disk(base / "tiny", 256 * 1024);
  ASSERT_TRUE(disk.mounted) << "mounting a tmpfs needs root (CI runs as root)";
  for (const Case& c :
       {Case{"a full disk", disk.path,
             "ディスクの空き容量が足りないため,録画を停止しました.放送は続いています."},
        Case{"a file where the folder should be", base / "a-file" / "recordings",
             "録画フォルダに保存できないため,録画を停止しました.放送は続いています."}}) {
    SCOPED_TRACE(c.name);
    RealClient client;
    client.record_to(c.folder.string());
    ASSERT_NO_FATAL_FAILURE(connect_and_measure(client));
    ASSERT_TRUE(ui::user_click(*client.screen, "doPublish_mc"));
    ASSERT_TRUE(wait_for([&] { return client.el("prompt").text() == c.message; }, 20000))
        << client.el("prompt").text();
    const auto* stream =
        dynamic_cast<const platform::qt::QtPublishedStream*>(client.st().nsPublish.get());
    ASSERT_TRUE(stream);
    const std::uint64_t at_message = stream->encoded_video_frames();
    // Still on air, the line not held up: viewers read the stream, frames keep coming.
    EXPECT_FALSE(stream_codecs("rtmp://" + server->address() +
                               ":1935/live_zadmin/live_a?key=" + DevserverProcess::monitor_key())
                     .empty());
    EXPECT_EQ(client.el(el::doPublish_mc).state(), el::doPublish_mc.broadcast_stop.name);
    EXPECT_GT(stream->encoded_video_frames(), at_message + 10);
    EXPECT_LT(client.st().nsPublish->buffer_length(), 1.0);
    ASSERT_TRUE(ui::user_click(*client.screen, "doPublish_mc"));
    ASSERT_TRUE(wait_for(
        [&] {
          return client.el(el::doPublish_mc).state() == el::doPublish_mc.broadcast_start.name;
        },
        20000));
  }
}

}  // namespace
}  // namespace vexa::test
