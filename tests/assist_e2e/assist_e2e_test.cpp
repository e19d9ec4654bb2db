// Two real clients, headless, paired on one channel of the devserver: each finds the other and
// plays the other's stream; the instructor's arrow lights the field user's indicator, a typed
// text arrives, and the pointer slot moves the field user's icon. After each command the field
// user's screen-model state (its --dump) is printed.
//
// Skipped, naming what is missing, until the devserver, the server link (connect button) and
// the broadcast (publish button) are all part of the build, or when the media port 1935 that
// the probe tries first is taken on this machine.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/assist_e2e/child_process.hpp"
#include "tests/support/test_app.hpp"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr int media_port = 1935;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The port a loopback socket gets when it binds `port` (0: any free one); -1 when it cannot.
int bound_port(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(port);
  socklen_t len = sizeof a;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(fd);
  return bound ? ntohs(a.sin_port) : -1;
}

bool accepts_connections(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// What of the client road is built: the piece that is still missing, or empty.
std::string missing_piece() {
  if (std::string(VEXA_DEVSERVER).empty() || !fs::exists(VEXA_DEVSERVER)) return "the devserver is not built";
  TestApp probe;
  probe.start();
  if (!probe.screen().has_handler("connectButton_mc", ui::EventType::click)) {
    return "the server link is not built (nothing answers the connect button)";
  }
  if (!probe.screen().has_handler("doPublish_mc", ui::EventType::click)) {
    return "the broadcast is not built (nothing answers the publish button)";
  }
  if (bound_port(media_port) != media_port) return "port 1935 is taken on this machine";
  return "";
}

// One client process: typed sign-in, settings record prepared, commands through a named pipe,
// its screen model dumped on request.
class Client {
 public:
  Client(const fs::path& dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  ~Client() {
    if (pipe_ >= 0) ::close(pipe_);
  }

  bool start(int web_port, const std::string& user, const std::string& password) {
    // Channel entry 1 (taken when the service grants remote assistance), no glasses.
    std::ofstream(path("record.json")) << json{{"remote_type_data", "1"}, {"grass_type_data", "0"}}.dump();
    if (::mkfifo(path("commands").c_str(), 0600) != 0) return false;
    pipe_ = ::open(path("commands").c_str(), O_RDWR | O_NONBLOCK);
    std::map<std::string, std::string> env = {{"QT_QPA_PLATFORM", "offscreen"}};
    if (::geteuid() == 0) env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
    return pipe_ >= 0 && process_.start({VEXA_CLIENT, "--headless", "--server", "127.0.0.1:" + std::to_string(web_port),
                                         "--user", user, "--password-stdin", "--record", path("record.json"),
                                         "--commands", path("commands"), "--dump", path("dump.json")},
                                        path("log.txt"), password + "\n", env);
  }

  void send(const std::string& lines) {
    [[maybe_unused]] auto n = ::write(pipe_, lines.data(), lines.size());
  }

  // The screen model now; empty when the client does not answer.
  json dump() {
    fs::remove(path("dump.json"));
    send("0 dump\n");
    if (!wait_until([&] { return fs::exists(path("dump.json")); }, 5s)) return json::object();
    return json::parse(slurp(path("dump.json")), nullptr, false)["elements"];
  }

  // Dumps until `pred` holds on the elements; the last dump in `last`.
  template <class P>
  bool wait_for(P pred, std::chrono::milliseconds timeout, json& last) {
    return wait_until([&] { return pred(last = dump()); }, timeout);
  }

  std::optional<int> quit() {
    send("0 quit\n");
    return process_.wait(10s);
  }
  std::string log() const { return slurp(fs::path(path("log.txt"))); }

 private:
  std::string path(const std::string& file) const { return (dir_ / (name_ + "-" + file)).string(); }

  fs::path dir_;
  std::string name_;
  int pipe_ = -1;
  ChildProcess process_;
};

bool visible(const json& elements, const std::string& path) {
  return elements.contains(path) && elements[path]["visible"] == true;
}

// The part of the field user's screen the instructor's commands change.
void print_field_state(const std::string& after, const json& elements) {
  std::cout << "--- field user's screen model after " << after << "\n";
  for (const auto& [path, element] : elements.items()) {
    for (const char* prefix : {"prompt", "Arrow_mc", "remote_pointer_mat_r", "remote_text_r", "videoremote", "remotemoni_mat"}) {
      if (path.rfind(prefix, 0) == 0) {
        std::cout << path << " " << element.dump() << "\n";
        break;
      }
    }
  }
}

TEST(AssistEndToEnd, TwoClientsPairOnOneChannelAndTheInstructorSteersTheFieldUser) {
  if (const std::string missing = missing_piece(); !missing.empty()) GTEST_SKIP() << missing;

  std::string tmpl = (fs::temp_directory_path() / "vexa-assist-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(tmpl.data()));
  const fs::path dir = tmpl;
  // Removed however the test ends (declared first, so the processes are gone by then).
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> cleanup(&dir, [](const fs::path* d) {
    fs::remove_all(*d);
  });
  const int web_port = bound_port(0);
  const json config = {
      {"listen", {{"bind", "127.0.0.1"}, {"web_port", web_port}, {"rtmp_ports", {media_port}}}},
      {"media", {{"monitor_key", "ABCDEFGHIJ0123456789"}, {"applications", {{{"publish", "live_receiver"}}}}}},
      {"accounts",
       {{{"user", "genba"}, {"password", "pw-genba"}, {"account_key", "KEYG"},
         {"titles", {{{"l_title", "現場"}, {"s_name", "genba_s"}}}}},
        {{"user", "shidou"}, {"password", "pw-shidou"}, {"account_key", "KEYS"},
         {"titles", {{{"l_title", "指導"}, {"s_name", "shidou_s"}}}}}}},
  };
  std::ofstream(dir / "devserver.json") << config.dump(2);

  {
    ChildProcess server;
    ASSERT_TRUE(server.start({VEXA_DEVSERVER, "--config", (dir / "devserver.json").string()},
                             (dir / "devserver.log").string()));
    ASSERT_TRUE(wait_until([&] { return accepts_connections(web_port) && accepts_connections(media_port); }, 10s))
        << slurp(dir / "devserver.log");

    Client field(dir, "field"), instructor(dir, "instructor");
    ASSERT_TRUE(field.start(web_port, "genba", "pw-genba"));
    ASSERT_TRUE(instructor.start(web_port, "shidou", "pw-shidou"));

    // Each connects when the probe has found the way, and broadcasts when the speed test is done.
    json f, i;
    for (Client* c : {&field, &instructor}) {
      json e;
      ASSERT_TRUE(c->wait_for(
          [](const json& d) { return visible(d, "connectButton_mc") && d["connectButton_mc"]["state"] == "connection"; },
          30s, e))
          << e["prompt"] << "\n" << c->log();
      c->send("0 click connectButton_mc\n");
    }
    for (Client* c : {&field, &instructor}) {
      json e;
      ASSERT_TRUE(c->wait_for([](const json& d) { return d["doPublish_mc"]["state"] == "broadcast_start"; }, 60s, e))
          << e["prompt"] << "\n" << c->log();
      c->send("0 click doPublish_mc\n");
    }

    // Each finds the other on the channel and plays the other's stream.
    const auto plays_peer = [](const json& e) {
      return visible(e, "remotemoni_mat") && e["prompt"]["text"].get<std::string>().find("のストリームに接続できました.") !=
                                                   std::string::npos;
    };
    ASSERT_TRUE(field.wait_for(plays_peer, 60s, f))
        << f["prompt"] << "\n" << field.log() << "\n--- devserver\n" << slurp(dir / "devserver.log");
    ASSERT_TRUE(instructor.wait_for(plays_peer, 30s, i)) << i["prompt"] << "\n" << instructor.log();
    EXPECT_EQ(f["prompt"]["text"], "shidou_ch01のストリームに接続できました.");
    EXPECT_EQ(i["prompt"]["text"], "genba_ch01のストリームに接続できました.");
    print_field_state("pairing", f);

    // The instructor takes the return video full screen.
    instructor.send("0 over remotemoni_mat\n0 click remote_video_fps_bft_view/fullscreen_bt\n");
    ASSERT_TRUE(instructor.wait_for([](const json& e) { return visible(e, "remote_stop_move"); }, 10s, i))
        << instructor.log();

    instructor.send("0 click remote_stop_move/Right\n");
    EXPECT_TRUE(field.wait_for([](const json& e) { return visible(e, "Arrow_mc/stop_right_enter"); }, 10s, f));
    print_field_state("the right arrow", f);

    const std::string words = "右の棚を見てください <b>今</b>";
    instructor.send("0 click remote_text_mc\n0 text remote_text_s/remote_text_s_input " + words +
                    "\n0 click remote_text_s/sendbt\n");
    EXPECT_TRUE(field.wait_for([&](const json& e) { return e["prompt"]["text"] == words; }, 10s, f));
    EXPECT_EQ(f["remote_text_r"]["text"], words);
    print_field_state("a text", f);

    // Large pointer on, then dragged by (100, 50) from the top-left corner of the pad.
    constexpr const char* icon = "remote_pointer_mat_s/remote_pointer_icon";
    instructor.send(std::string("0 click remote_pointer_l\n0 down ") + icon + " 10 10\n0 move " + icon +
                    " 110 60\n0 up " + icon + " 10 10\n");
    const auto pointer_at = [](const json& e) {
      const auto& g = e["remote_pointer_mat_r/remote_pointer_icon"]["geometry"];
      return visible(e, "remote_pointer_mat_r") && g[0] == 100 && g[1] == 50;
    };
    EXPECT_TRUE(field.wait_for(pointer_at, 10s, f)) << f["remote_pointer_mat_r/remote_pointer_icon"];
    print_field_state("the pointer", f);

    EXPECT_EQ(instructor.quit(), 0);
    EXPECT_EQ(field.quit(), 0);
  }
}

}  // namespace
}  // namespace vexa::test
