// The devserver hands a published stream on to an nginx-rtmp upstream: one that is down at
// first, then stalls, then dies and comes back, is retried each time, while a player on the
// devserver itself keeps getting its frames throughout.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "test_support.hpp"

namespace devserver::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool have_tools() {
  return have_program("ffmpeg") && have_program("ffprobe") && have_program("nginx") &&
         fs::exists("/usr/lib/nginx/modules/ngx_rtmp_module.so");
}

// nginx with the RTMP module serving "live" on a fixed loopback port, so that it can come back
// where the devserver looks for it.
class NginxOrigin {
 public:
  NginxOrigin(fs::path dir, int port) : dir_(std::move(dir)), port_(port) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "nginx.conf")
        << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
        << "daemon off;\nmaster_process off;\npid " << (dir_ / "nginx.pid").string() << ";\n"
        << "events { worker_connections 64; }\n"
        << "rtmp { server { listen 127.0.0.1:" << port_ << ";\n"
        << "  application live { live on; idle_streams off; }\n} }\n";
  }
  bool start() {
    process_ = std::make_unique<ChildProcess>(
        "nginx", std::vector<std::string>{"-p", dir_.string(), "-e", (dir_ / "error.log").string(),
                                          "-c", (dir_ / "nginx.conf").string()});
    for (int i = 0; i < 50; ++i) {
      const int fd = connect_loopback(port_, 100ms);
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  void signal(int sig) { process_->signal(sig); }
  void kill() {
    process_->signal(SIGKILL);
    (void)process_->wait(5s);
    process_.reset();
  }
  ~NginxOrigin() {
    if (process_) kill();
  }

 private:
  fs::path dir_;
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

// ffmpeg playing a stream to nowhere, counting the frames it decoded.
class CountingPlayer {
 public:
  explicit CountingPlayer(const std::string& url)
      : process_("ffmpeg",
                 {"-nostdin", "-loglevel", "error", "-rw_timeout", "5000000", "-i", url, "-map",
                  "0:v", "-f", "null", "-", "-progress", "pipe:1", "-stats_period", "0.5"}) {}
  // Reads what the player has reported so far (waiting up to `wait`).
  long frames(std::chrono::milliseconds wait = 600ms) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (auto line = process_.read_line(
               std::max(1ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now())))) {
      if (line->starts_with("frame=")) frames_ = std::stol(line->substr(6));
      if (std::chrono::steady_clock::now() >= deadline) break;
    }
    return frames_;
  }

 private:
  ChildProcess process_;
  long frames_ = 0;
};

std::string probe(const std::string& url) {
  std::string out;
  run_command({"timeout", "-s", "KILL", "20", "ffprobe", "-v", "error", "-rw_timeout", "5000000",
               "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", url},
              25s, &out);
  return out;
}

std::size_t count_lines(const ServerThread& server, const std::string& line) {
  const auto lines = server.log_lines();
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

bool wait_for_count(const ServerThread& server, const std::string& line, std::size_t n,
                    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (count_lines(server, line) < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

TEST(UpstreamRelay, AnUpstreamThatIsDownStallsAndDiesIsRetriedAndThePlayersHereNeverNotice) {
  if (!have_tools()) GTEST_SKIP() << "ffmpeg, ffprobe or nginx with the RTMP module is missing";
  const fs::path dir = fs::temp_directory_path() / ("vexa-upstream-" + std::to_string(::getpid()));
  const int origin_port = free_port();
  Config c = test_config();
  c.relay_to = {*parse_upstream_url("rtmp://127.0.0.1:" + std::to_string(origin_port) + "/live")};
  ServerThread server(c);
  const std::string here = "rtmp://127.0.0.1:" + std::to_string(server.media_port());
  ChildProcess publisher("ffmpeg", {"-nostdin",
                                    "-loglevel",
                                    "error",
                                    "-re",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc=size=320x240:rate=15",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=sample_rate=22050",
                                    "-t",
                                    "90",
                                    "-c:v",
                                    "libx264",
                                    "-preset",
                                    "ultrafast",
                                    "-tune",
                                    "zerolatency",
                                    "-g",
                                    "15",
                                    "-c:a",
                                    "aac",
                                    "-f",
                                    "flv",
                                    here + "/live_receiver/relayed"});
  ASSERT_TRUE(server.wait_for_line("publish: ", 15s));
  CountingPlayer player(here + "/live_zadmin/relayed");
  // ffmpeg probes the stream for a few seconds before it reports frames.
  for (int i = 0; i < 30 && player.frames() == 0; ++i) {
  }
  ASSERT_GT(player.frames(), 0);
  const std::string upstream = "rtmp://127.0.0.1:" + std::to_string(origin_port) + "/live/relayed";
  const std::string live = "upstream: " + upstream + " publishing";
  // At 15 fps a player that keeps up gains at least this many frames in `seconds`.
  const auto keeps_up = [&](int seconds, const char* phase) {
    const long before = player.frames();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long gained = player.frames() - before;
    EXPECT_GE(gained, 15 * seconds * 8 / 10) << phase;
  };

  // Down: the attempts fail, the broadcast here goes on.
  keeps_up(3, "while the upstream is down");
  EXPECT_EQ(count_lines(server, live), 0u);
  NginxOrigin origin(dir, origin_port);
  ASSERT_TRUE(origin.start());
  ASSERT_TRUE(wait_for_count(server, live, 1, 20s));
  std::string streams = probe(upstream);
  EXPECT_NE(streams.find("h264,320,240"), std::string::npos) << streams;
  EXPECT_NE(streams.find("aac"), std::string::npos) << streams;

  // Stalled: the upstream reads nothing for a while.
  origin.signal(SIGSTOP);
  keeps_up(4, "while the upstream is stalled");
  origin.signal(SIGCONT);

  // Dead and back on the same port: retried, published again.
  origin.kill();
  keeps_up(2, "after the upstream died");
  ASSERT_TRUE(server.wait_for_line("upstream: " + upstream + " lost", 5s));
  ASSERT_TRUE(origin.start());
  ASSERT_TRUE(wait_for_count(server, live, 2, 20s));
  streams = probe(upstream);
  EXPECT_NE(streams.find("h264,320,240"), std::string::npos) << streams;
  keeps_up(2, "after the upstream came back");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace devserver::test
