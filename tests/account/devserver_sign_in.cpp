// The sign-in road against the real web service of the devserver, over loopback HTTP: the
// controller on the test platform, but with the Qt HTTP client.

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/qt/http/qt_http_service.hpp"
#include "tests/support/fake_rtmp.hpp"
#include "tests/support/test_app.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

// POSIX leaves this declaration to the program; it hands the child this process's environment.
extern char** environ;

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// Port 0 lets the system pick a number. The probe closes on return, which frees the port for the
// devserver to bind; 0 means that listening failed.
quint16 free_port() {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The devserver as a child process on free loopback ports; killed and reaped at the end.
class Devserver {
 public:
  bool start(const fs::path& dir, const std::string& config) {
    const fs::path config_path = dir / "config.json";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // child reads it.
    std::ofstream(config_path) << config;
    std::vector<std::string> args = {VEXA_DEVSERVER, "--config", config_path.string()};
    std::vector<char*> argv;
    // argv points into the strings of args, which must therefore stay unchanged until the spawn
    // call; the null pointer added after the loop ends the list.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (dir / "devserver.log").string();
    // Order matters: standard output goes to the log first, and standard error then copies it. The
    // other way round, errors would go to the test's own output.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn returns the error number itself, so 0 means success.
    const bool spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
  }
  ~Devserver() {
    // Without a child pid_ is still -1, and kill with -1 would signal every process this user may
    // signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Waiting removes the zombie and makes sure that the child has ended before the test deletes
    // its directory.
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

bool accepts_connections(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  return socket.waitForConnected(200);
}

TEST(DevserverSignIn, SignsInAndRunsTheRoadToTheProbe) {
  ASSERT_TRUE(fs::exists(VEXA_DEVSERVER)) << VEXA_DEVSERVER << " is not built";
  // mkdtemp writes the final name over the X's in place, so the path is taken from tmpl only
  // afterwards.
  std::string tmpl = (fs::temp_directory_path() / "vexa-signin-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(tmpl.data()));
  const fs::path dir = tmpl;
  const quint16 web_port = free_port();
  const quint16 rtmp_port = free_port();
  // "&", "=" and non-ASCII letters would split or garble a form field that was sent unescaped.
  // Both texts are pasted into the JSON below as they are, so they must not contain quotes or
  // backslashes.
  const std::string user = "山田&太郎";
  const std::string password = "pä&ss=word";
  const std::string config =
      R"({
    "listen": {"bind": "127.0.0.1", "web_port": )" +
      std::to_string(web_port) + R"(, "rtmp_ports": [)" + std::to_string(rtmp_port) + R"(]},
    "media": {"monitor_key": "ABCDEFGHIJ0123456789", "applications": [{"publish": "live_receiver"}]},
    "accounts": [{"user": ")" +
      user + R"(", "password": ")" + password + R"(", "account_key": "KEY123",
                  "titles": [{"l_title": "朝の会議", "s_name": "s1"},
                             {"l_title": "夜の会議", "s_name": "s2", "is_live_mp4": true}]}]
  })";
  {
    // This block ends the server's life before the directory is removed.
    Devserver server;
    ASSERT_TRUE(server.start(dir, config));
    // The spawn returns before the child listens, so the port is tried until it answers, for at
    // most ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepts_connections(web_port); }, 10000))
        << "devserver did not listen; see " << (dir / "devserver.log");

    TestApp t;
    platform::qt::QtHttpService http({.timeout_ms = 5000});
    // The services are replaced before start(), so that the whole road runs on them.
    t.platform.services.http = &http;
    // The road ends in the probe's first step: one connection to the media server.
    test::FakeRtmpService rtmp{t.platform.events};
    t.platform.services.rtmp = &rtmp;
    const auto probes = [&] { return static_cast<int>(rtmp.connections().size()); };
    t.start();

    auto& window = t.screen()[el::window_fast];
    window[el::window_fast.server_url].set_text("127.0.0.1:" + std::to_string(web_port));
    window[el::window_fast.userId].set_text(user);
    window[el::window_fast.Passwordtext].set_text(password);
    ASSERT_TRUE(ui::user_click(t.screen(), "window_fast/webconnec_mc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probes() > 0; }, 15000))
        << t.screen()[el::prompt].text();

    auto& st = t.state();
    EXPECT_EQ(probes(), 1);
    EXPECT_EQ(t.screen()[el::prompt].text(), "認証処理を開始しました.");
    // The port typed with the address is not part of the host name.
    EXPECT_EQ(st.sname, "127.0.0.1");
    // The application carries the sign-in session's secret in front, and the receiving one
    // keeps it.
    EXPECT_TRUE(std::regex_match(st.apname, std::regex("[A-Za-z0-9]{32}-live_receiver")))
        << st.apname;
    // 33 characters are the 32 of the secret and the hyphen; only the name after them changes.
    EXPECT_EQ(st.apname_recive, st.apname.substr(0, 33) + "live_zadmin");
    EXPECT_EQ(st.apikey, "KEY123");
    // The title marked is_live_mp4 gets the "MP4:" prefix in its label.
    EXPECT_EQ(st.publishName_list_array, (std::vector<std::string>{"朝の会議", "MP4:夜の会議"}));
    EXPECT_EQ(t.screen()[el::publishName_list_text].text(), "朝の会議");
    // Remote assistance granted, and a transcoder page named.
    EXPECT_TRUE(t.screen()[el::mail_and_copy_window.broadcaster_url_bt].enabled());
    EXPECT_TRUE(t.screen()[el::loupex_title_mc].visible());
    EXPECT_TRUE(st.FFMPEG_transcodeenabled);
    EXPECT_TRUE(st.transcoder_url.starts_with("http")) << st.transcoder_url;

    // A wrong password is refused in the service's words.
    window[el::window_fast.Passwordtext].set_text("wrong");
    ASSERT_TRUE(ui::user_click(t.screen(), "window_fast/webconnec_mc"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return t.screen()[el::prompt].text() ==
                 "ユーザー名またはパスワードが違います.再度入力してください.";
        },
        10000))
        << t.screen()[el::prompt].text();
  }
  // A failed ASSERT returns before this line, which leaves the directory and its log for reading.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vexa::test

int main(int argc, char** argv) {
  // Qt's sockets and qWaitFor need an application object, so it is created before any test runs.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
