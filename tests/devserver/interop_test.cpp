// Peers nobody here wrote: ffmpeg publishes into the devserver, ffprobe and rtmpdump play
// back over rtmp, rtmpt and rtmpe, and the transcoder converts an "_flv" stream.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.hpp"
#include "verified_librtmp.hpp"

namespace devserver::test {
namespace {

using namespace std::chrono_literals;

// Short-circuits at the first missing tool. SetUp turns a false result into a test failure, not a
// skip, so a machine without these programs cannot report a pass.
bool have_tools() {
  return have_program("ffmpeg") && have_program("ffprobe") && have_program("rtmpdump");
}

std::string rtmp_url(const std::string& scheme, int port, const std::string& app,
                     const std::string& stream) {
  return scheme + "://127.0.0.1:" + std::to_string(port) + "/" + app + "/" + stream;
}

/// The streams ffprobe finds at `url`, one "codec,width,height" line each.
std::string probe(const std::string& url) {
  std::string out;
  // The limits are nested: ffprobe gives up on stalled network I/O after 5 s (the option counts
  // microseconds), timeout kills it at 20 s, and run_command's 25 s comes last. The exit status is
  // ignored because a failed probe shows up as missing stream lines in the callers' checks. With
  // p=0 the section name is left out, so a video line reads "h264,320,240".
  run_command({"timeout", "-s", "KILL", "20", "ffprobe", "-v", "error", "-rw_timeout", "5000000",
               "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", url},
              25s, &out);
  return out;
}

/// The command line of this process's running child that reads (after "-i") an address
/// holding `needle`, or empty.
std::vector<std::string> child_reading(const std::string& needle) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "PID (NAME) STATE PPID ...": the name may hold spaces, so read after its ")".
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid != ::getpid()) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "-i" && args[i + 1].find(needle) != std::string::npos) return args;
    }
  }
  return {};
}

/// Every "key=VALUE" value in the arguments.
std::vector<std::string> keys_in(const std::vector<std::string>& args) {
  std::vector<std::string> keys;
  for (const std::string& a : args) {
    for (auto at = a.find("key="); at != std::string::npos; at = a.find("key=", at + 4)) {
      const auto end = a.find('&', at);
      keys.push_back(a.substr(at + 4, end == std::string::npos ? end : end - at - 4));
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Reserves a name without creating the file; the program given the path creates it. The destructor
// deletes whatever is there, so the object has to outlive the last use of its path.
class TempFile {
 public:
  explicit TempFile(const std::string& suffix) {
    // The process id separates concurrent test runs, and the counter separates several files
    // within one run.
    path_ =
        (std::filesystem::temp_directory_path() / ("vexa-devserver-" + std::to_string(::getpid()) +
                                                   "-" + std::to_string(counter_++) + suffix))
            .string();
  }
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::string path_;
};

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(have_tools())
        << "ffmpeg, ffprobe or rtmpdump is not installed (scripts/install-deps.sh installs them)";
    Config c = test_config();
    c.rtmp_ports = {0, 0};  // the second one stands in for port 80
    server_ = std::make_unique<ServerThread>(c);
  }
  int port(std::size_t i = 0) const { return server_->media_port(i); }
  std::string monitor_key() const { return server_->config().monitor_key; }

  // Destroyed with the fixture, after the test body's locals, so publishers and players are gone
  // before the server is.
  std::unique_ptr<ServerThread> server_;
};

// ffmpeg as a third-party publisher: with the title's stream key in the stream name, as OBS
// sends its stream key; without it, refused.
TEST_F(Interop, FfmpegPublishesWithTheStreamKeyAndFfprobeReadsItFromTheReceivingApplication) {
  std::string output;
  EXPECT_NE(run_command({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "testsrc=size=320x240:rate=15", "-t", "1", "-c:v", "libx264", "-f", "flv",
                         rtmp_url("rtmp", port(), "live_receiver", "interop")},
                        20s, &output),
            0)
      << output;
  EXPECT_TRUE(server_->wait_for_line(
      "refuse: rtmp://127.0.0.1:" + std::to_string(port()) + "/live_receiver/interop not-allowed",
      2s, true));
  auto publisher = publish_test_signal(
      rtmp_url("rtmp", port(), "live_receiver", with_key("interop", "Key-interop")), 30, h264_aac);
  ASSERT_TRUE(server_->wait_for_line("publish: ", 15s));
  const std::string streams =
      probe(rtmp_url("rtmp", port(), "live_zadmin", with_key("interop", monitor_key())));
  EXPECT_NE(streams.find("h264,320,240"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
}

// The parameter is the URL scheme. It selects the port, the URL given to rtmpdump, the expected
// log prefix and the test's name.
class RtmpdumpPlays : public Interop, public ::testing::WithParamInterface<std::string> {};

TEST_P(RtmpdumpPlays, TheStreamOverItsProtocol) {
  const std::string scheme = GetParam();
  auto publisher = publish_test_signal(
      rtmp_url("rtmp", port(), "live_receiver", with_key("dump", "Key-dump")), 40, h264_aac);
  ASSERT_TRUE(server_->wait_for_line("publish: ", 15s));
  const VerifiedLibrtmp librtmp = verified_librtmp();
  ASSERT_TRUE(librtmp.ok) << librtmp.why;
  TempFile flv(".flv");
  const int p = scheme == "rtmpt" ? port(1) : port(0);
  std::string log;
  const int status = run_command(
      librtmp.command({"timeout", "-s", "KILL", "20", "rtmpdump", "-q", "-m", "3", "-r",
                       rtmp_url(scheme, p, "live_receiver", with_key("dump", "Key-dump")), "-B",
                       "2", "-o", flv.path()}),
      25s, &log);
  // 2 = incomplete: the stop came before the duration the metadata announces.
  EXPECT_TRUE(status == 0 || status == 2) << status << log;
  const std::string streams = probe(flv.path());
  EXPECT_NE(streams.find("h264,320,240"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
  const std::string prefix = (scheme == "rtmpt"   ? "play: rtmpt://"
                              : scheme == "rtmpe" ? "play: rtmpe://"
                                                  : "play: rtmp://");
  EXPECT_TRUE(server_->wait_for_line(prefix, 1s));
}

INSTANTIATE_TEST_SUITE_P(Protocols, RtmpdumpPlays, ::testing::Values("rtmp", "rtmpt", "rtmpe"),
                         [](const auto& info) { return info.param; });

// GStreamer's librtmp-based source sends deleteStream when asked to stop and then waits in its
// read for the server's answer; without one it hangs until its 120 s timeout. The answer is
// checked in the server's log, and the exit is bounded well below that timeout but loosely
// enough for a loaded machine; both delays are recorded.
TEST_F(Interop, GstreamerRtmpsrcStopsOnceTheServerAnswersItsDeleteStream) {
  ASSERT_TRUE(have_program("gst-launch-1.0") &&
              run_command({"gst-inspect-1.0", "rtmpsrc"}, 20s) == 0)
      << "GStreamer with rtmpsrc (gstreamer1.0-plugins-bad) is not installed "
         "(scripts/install-deps.sh installs it)";
  const VerifiedLibrtmp librtmp = verified_librtmp();
  ASSERT_TRUE(librtmp.ok) << librtmp.why;
  auto publisher = publish_test_signal(
      rtmp_url("rtmp", port(), "live_receiver", with_key("gst", "Key-gst")), 40, h264_aac);
  ASSERT_TRUE(server_->wait_for_line("publish: ", 15s));
  ChildProcess player(
      "gst-launch-1.0",
      {"-e", "rtmpsrc",
       "location=" + rtmp_url("rtmp", port(), "live_zadmin", with_key("gst", monitor_key())) +
           " live=1",
       "!", "fakesink"},
      librtmp.environment());
  ASSERT_TRUE(server_->wait_for_line("play: ", 15s));
  ASSERT_TRUE(player.wait_for_line("Setting pipeline to PLAYING", 10s)) << player.all_output();
  std::this_thread::sleep_for(1s);  // media flowing
  player.signal(SIGINT);
  const auto asked = std::chrono::steady_clock::now();
  const auto ms_since_asked = [&] {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - asked)
                              .count());
  };
  EXPECT_TRUE(server_->wait_for_line("stop: rtmp://", 20s)) << "the stop was not answered";
  RecordProperty("stop_answered_after_sigint_ms", ms_since_asked());
  const auto status = player.wait(30s);
  ASSERT_TRUE(status.has_value()) << "still running 30 s after SIGINT; its output ends:\n"
                                  << player.all_output().substr(
                                         player.all_output().size() -
                                         std::min<std::size_t>(player.all_output().size(), 2000));
  RecordProperty("rtmpsrc_exited_after_sigint_ms", ms_since_asked());
  EXPECT_EQ(*status, 0) << player.all_output();
}

TEST_F(Interop, FfmpegPublishesOverTheTunnel) {
  auto publisher = publish_test_signal(
      rtmp_url("rtmpt", port(1), "live_receiver", with_key("tunnelled", "Key-tunnelled")), 30,
      h264_aac);
  ASSERT_TRUE(server_->wait_for_line("publish: rtmpt://", 15s));
  const std::string streams =
      probe(rtmp_url("rtmp", port(), "live_zadmin", with_key("tunnelled", monitor_key())));
  EXPECT_NE(streams.find("h264,320,240"), std::string::npos) << streams;
}

// Both ends over TLS: ffmpeg publishes over rtmps and ffprobe (ffmpeg's reader) plays it back
// over rtmps from the receiving application.
TEST_F(Interop, FfmpegPublishesAndPlaysOverRtmps) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vexa-devserver-tls-" + std::to_string(::getpid()));
  Config c = test_config();
  c.rtmp_ports = {0};
  c.rtmps_port = 0;
  c.tls_folder = folder.string();
  ServerThread tls_server(c);
  const int rtmps = *tls_server.config().rtmps_port;
  auto publisher = publish_test_signal(
      rtmp_url("rtmps", rtmps, "live_receiver", with_key("sealed", "Key-sealed")), 30, h264_aac);
  ASSERT_TRUE(tls_server.wait_for_line("publish: rtmps://", 15s));
  const std::string streams =
      probe(rtmp_url("rtmps", rtmps, "live_zadmin", with_key("sealed", monitor_key())));
  EXPECT_NE(streams.find("h264,320,240"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac"), std::string::npos) << streams;
  EXPECT_TRUE(tls_server.wait_for_line("play: rtmps://", 1s));
  publisher.reset();
  tls_server.stop();
  std::filesystem::remove_all(folder);
}

TEST_F(Interop, TranscoderConvertsTheFlvStreamIntoThePlainName) {
  // A Sorenson picture with Nellymoser sound, as an older encoder sends it.
  auto publisher = publish_test_signal(
      rtmp_url("rtmp", port(), "live_receiver", with_key("demo_mp4_flv", "Key-demo_mp4")), 60,
      {"-c:v", "flv", "-c:a", "nellymoser", "-ac", "1"});
  ASSERT_TRUE(server_->wait_for_line("publish: ", 15s));
  auto page =
      http_get(server_->web_port(),
               "/_vexa_standard/tools/transcoder/transcoder.php/DemoKey1?tr=transcode&os=127.0.0.1"
               "&oa=live"
               "&oc=demo_mp4_flv&es=127.0.0.1&ea=live_receiver&ec=demo_mp4");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200) << page->body;
  const std::string converted =
      "publish: rtmp://127.0.0.1:" + std::to_string(port()) + "/live_receiver/demo_mp4";
  ASSERT_TRUE(server_->wait_for_line(converted, 20s, true));

  // Every local user reads ffmpeg's command line: what it names opens nothing once ffmpeg
  // has connected, neither the source, nor the plain stream, nor a second publish into it.
  const std::vector<std::string> args = child_reading("/demo_mp4_flv");
  ASSERT_FALSE(args.empty()) << "no transcoder found";
  const std::vector<std::string> keys = keys_in(args);
  for (const std::string& key : keys) {
    for (const char* stream : {"demo_mp4_flv", "demo_mp4"}) {
      const std::string seen =
          probe(rtmp_url("rtmp", port(), "live_zadmin", with_key(stream, key)));
      EXPECT_EQ(seen.find("320,240"), std::string::npos) << stream << " opened by " << key;
    }
    std::string out;
    EXPECT_NE(
        run_command({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                     "testsrc=size=160x120:rate=15", "-t", "1", "-c:v", "libx264", "-f", "flv",
                     rtmp_url("rtmp", port(), "live_receiver", with_key("demo_mp4", key))},
                    20s, &out),
        0)
        << "a publish with " << key << " was taken";
  }

  const std::string streams =
      probe(rtmp_url("rtmp", port(), "live_zadmin", with_key("demo_mp4", monitor_key())));
  EXPECT_NE(streams.find("h264,320,240"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac"), std::string::npos) << streams;

  // The source ends: so does the conversion.
  publisher.reset();
  EXPECT_TRUE(server_->wait_for_line(
      "unpublish: rtmp://127.0.0.1:" + std::to_string(port()) + "/live_receiver/demo_mp4", 15s,
      true));
}

}  // namespace
}  // namespace devserver::test
