// The devserver hands a published stream on to upstream RTMP servers: an nginx-rtmp one that
// is down at first, then stalls, then dies and comes back, is retried each time while a player
// on the devserver itself keeps getting its frames throughout; one that stops reading loses
// frames, and takes up again at a key frame with its headers intact.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "rtmp/server_session.hpp"
#include "rtmp_test_client.hpp"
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
  ASSERT_TRUE(have_tools()) << "ffmpeg, ffprobe or nginx with the RTMP module is missing "
                               "(scripts/install-deps.sh installs them)";
  const fs::path dir = fs::temp_directory_path() / ("vexa-upstream-" + std::to_string(::getpid()));
  const int origin_port = free_port();
  Config c = test_config();
  c.relay_to = {*parse_upstream_url("rtmp://127.0.0.1:" + std::to_string(origin_port) + "/live")};
  ServerThread server(c);
  const std::string here = "rtmp://127.0.0.1:" + std::to_string(server.media_port());
  const auto publisher = publish_test_signal(
      here + "/live_receiver/" + with_key("relayed", "Key-relayed"), 90, h264_aac);
  ASSERT_TRUE(server.wait_for_line("publish: ", 15s));
  CountingPlayer player(here + "/live_zadmin/" + with_key("relayed", c.monitor_key));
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

// An upstream on the engine's server session that reads only when told to, with a small
// receive buffer so that a pause fills the line quickly.
class FakeUpstream {
 public:
  FakeUpstream() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 64 * 1024;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 4);
    socklen_t size = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
  }
  ~FakeUpstream() {
    if (fd_ >= 0) ::close(fd_);
    ::close(listen_fd_);
  }
  int port() const { return port_; }
  bool publishing() const { return publishing_; }
  const std::vector<rtmp::MediaEvent>& media() const { return media_; }
  std::size_t metadata() const { return metadata_; }

  // Accepts, answers connect and publish, and keeps what arrives, for `time`.
  void read_for(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_ >= 0 ? fd_ : listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (fd_ < 0) {
        fd_ = ::accept(listen_fd_, nullptr, nullptr);
        continue;
      }
      std::uint8_t buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      session_.receive(std::span(buffer, static_cast<std::size_t>(n)));
      while (auto e = session_.poll_event()) handle(*e);
      const auto out = session_.take_output();
      if (!out.empty()) (void)::send(fd_, out.data(), out.size(), MSG_NOSIGNAL);
    }
  }

 private:
  void handle(rtmp::Event& event) {
    if (std::holds_alternative<rtmp::ConnectRequestEvent>(event)) {
      (void)session_.accept_connect();
    } else if (auto* p = std::get_if<rtmp::PublishRequestEvent>(&event)) {
      publishing_ = session_.accept_publish(p->stream_id) == std::error_code();
    } else if (auto* m = std::get_if<rtmp::MediaEvent>(&event)) {
      media_.push_back(std::move(*m));
    } else if (std::holds_alternative<rtmp::DataEvent>(event)) {
      ++metadata_;
    }
  }

  int listen_fd_ = -1, fd_ = -1, port_ = 0;
  rtmp::ServerSession session_;
  bool publishing_ = false;
  std::size_t metadata_ = 0;
  std::vector<rtmp::MediaEvent> media_;
};

// An H.264 video tag carrying its frame number in the first bytes of the picture.
std::vector<std::uint8_t> video_tag(bool key, std::uint32_t number, std::size_t size) {
  std::vector<std::uint8_t> tag(size, 0x55);
  tag[0] = key ? 0x17 : 0x27;
  tag[1] = 1;  // NAL units
  tag[5] = static_cast<std::uint8_t>(number >> 8);
  tag[6] = static_cast<std::uint8_t>(number);
  return tag;
}

std::uint32_t number_of(const rtmp::MediaEvent& e) {
  return static_cast<std::uint32_t>(e.payload[5]) << 8 | e.payload[6];
}

TEST(UpstreamRelay, AnUpstreamThatStopsReadingLosesFramesUntilTheNextKeyFrame) {
  FakeUpstream upstream;
  Config c = test_config();
  c.relay_to = {
      *parse_upstream_url("rtmp://127.0.0.1:" + std::to_string(upstream.port()) + "/live")};
  ServerThread server(c);
  RtmpTestClient publisher(server.media_port());
  ASSERT_EQ(publisher.connect("live_receiver"), "NetConnection.Connect.Success");
  const std::uint32_t id = publisher.create_stream();
  ASSERT_EQ(publisher.publish(id, with_key("burst", "Key-burst")), "NetStream.Publish.Start");
  const rtmp::amf::Value meta[] = {rtmp::amf::Value("onMetaData"),
                                   rtmp::amf::Value::ecma_array({{"width", 640.0}})};
  (void)publisher.session().send_data(id, 0, "@setDataFrame", meta);
  const std::vector<std::uint8_t> avc_header = {0x17, 0, 0, 0, 0, 1, 0x4D, 0, 0x1F};
  (void)publisher.session().send_video(id, 0, avc_header);
  ASSERT_TRUE(publisher.flush());
  upstream.read_for(1500ms);  // connect, publish
  ASSERT_TRUE(upstream.publishing());

  std::uint32_t n = 0;
  const auto send = [&](int frames, std::size_t size, bool key_first) {
    for (int i = 0; i < frames; ++i, ++n) {
      (void)publisher.session().send_video(id, n * 33, video_tag(key_first && i == 0, n, size));
      ASSERT_TRUE(publisher.flush());
    }
  };
  send(10, 1000, true);
  upstream.read_for(500ms);
  ASSERT_EQ(upstream.media().size(), 11u);  // the header and every frame

  // The upstream stalls while 20 MB go by; then it reads again and a new group starts.
  send(600, 32 * 1024, true);
  upstream.read_for(1000ms);
  const std::uint32_t resumed_at = n;
  send(5, 1000, false);  // inter frames without their key frame: not sent
  const std::uint32_t key_at = n;
  send(10, 1000, true);
  upstream.read_for(1000ms);

  const auto& got = upstream.media();
  ASSERT_GT(got.size(), 12u);
  EXPECT_EQ(got.front().payload, avc_header);
  EXPECT_EQ(upstream.metadata(), 1u);
  // Frames come in order; after the first gap, each run starts at a key frame.
  std::uint32_t last = 0;
  bool gap = false;
  for (std::size_t i = 2; i < got.size(); ++i) {
    const std::uint32_t k = number_of(got[i]);
    EXPECT_GT(k, last);
    if (k != last + 1) {
      gap = true;
      EXPECT_EQ(got[i].payload[0], 0x17) << "frame " << k << " after " << last;
    }
    EXPECT_FALSE(k >= resumed_at && k < key_at) << "frame " << k << " needs its key frame";
    last = k;
  }
  EXPECT_TRUE(gap);
  EXPECT_EQ(number_of(got.back()), n - 1);
}

}  // namespace
}  // namespace devserver::test
