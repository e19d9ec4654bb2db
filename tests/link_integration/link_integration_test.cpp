// The probe and the connection against the real devserver: the controller in-process on the
// Qt event loop with the real HTTP and RTMP clients (fake camera and microphone only).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/status_line.hpp"
#include "platform/qt/http/qt_http_service.hpp"
#include "platform/qt/qt_time.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "platform/qt/tls/tls_trust.hpp"
#include "tests/link_integration/devserver_fixture.hpp"
#include "tests/link_integration/http_only_relay.hpp"
#include "tests/support/fake_capture.hpp"
#include "tests/support/test_app.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

/// A probe's URI without the sign-in session's secret in front of its application; the
/// secret must be there.
std::string uri_of(const std::string& uri) {
  static const std::regex secret("/[A-Za-z0-9]{32}-([a-z_]+)$");
  std::smatch m;
  // A text that equals no expected URI, so the caller's comparison fails and shows what was there.
  if (!std::regex_search(uri, m, secret)) return "no session in " + uri;
  return m.prefix().str() + "/" + m[1].str();
}

// The whole controller on Qt's clock, timers and event loop, talking to loopback.
struct LiveClient {
  // The services are replaced by address before t.start(), so the application starts on Qt's clock
  // and loopback sockets. Those addresses point into this object, which therefore has to stay
  // where it is.
  explicit LiveClient(std::array<int, 2> ports) {
    auto& s = t.platform.services;
    s.clock = &clock;
    s.timers = &timers;
    s.events = &events;
    s.http = &http;
    s.rtmp = &rtmp;
    s.capture = &capture;
    s.credentials = nullptr;  // nothing here keeps a password
    // The device lists come from the same fake that opens the devices, so each name on offer
    // exists there.
    t.platform.devices.cameras = capture.camera_names();
    t.platform.devices.microphones = capture.microphone_names();
    t.app.state.rtmp_ports = ports;
    t.start();
    // Set after the start, so prompts holds only later status lines. A text equal to the last one
    // kept is skipped: two failed steps in a row with the same message count as one entry, which
    // the tunnel test's count of 1 relies on.
    t.screen().set_change_listener([this](const ui::Element& e) {
      if (e.path() == "prompt" && (prompts.empty() || prompts.back() != e.shown_text()))
        prompts.push_back(e.shown_text());
    });
  }

  // Returns void because the ASSERT macros need it. A failed one ends only this function; the
  // calling test goes on to its next wait.
  void sign_in(const std::string& server, bool secure = false) {
    auto& window = t.screen()["window_fast"];
    if (secure) {
      ASSERT_TRUE(ui::user_click(t.screen(), "window_fast/rtmpe_check_mc"));
    }
    window["server_url"].set_text(server);
    window["userId"].set_text(kUser);
    window["Passwordtext"].set_text(kPassword);
    ASSERT_TRUE(ui::user_click(t.screen(), "window_fast/webconnec_mc"));
  }
  std::string prompt() { return prompt_text(t.app.ctx); }
  // Keeps Qt's event loop turning while it polls. The client's timers and sockets live on this
  // thread, so a plain sleep would stop the very work being waited for. False means the time ran
  // out.
  bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    return QTest::qWaitFor(done, timeout_ms);
  }
  // Compares the whole text at each poll, so a line shown only briefly can be missed; prompts is
  // the place to look for those.
  bool wait_for_prompt(const std::string& text, int timeout_ms) {
    return wait_for([&] { return prompt() == text; }, timeout_ms);
  }

  platform::qt::QtClock clock;
  platform::qt::QtTimerService timers;
  platform::qt::QtEventQueue events;
  platform::qt::QtHttpService http{{.timeout_ms = 5000}};
  platform::qt::QtRtmpService rtmp;
  FakeCaptureService capture{{"cam0"}, {"mic0"}};
  TestApp t;  // last: goes first, before the services it uses
  std::vector<std::string> prompts;
};

// The success line must match to the character, including the full-width space (U+3000) between
// protocol and port and the line break before the last sentence.
std::string found_text(const std::string& scheme, int port) {
  return "システムは,正常です.（プロトコル:" + scheme + "\u3000ポート番号:" + std::to_string(port) +
         "）\n接続ボタンを押してください.";
}

class LinkIntegration : public DevserverFixture {};

TEST_F(LinkIntegration, TheProbeFindsRtmpOnTheFirstPort) {
  const int first = free_loopback_port(), second = free_loopback_port();
  ASSERT_TRUE(start_devserver({first, second}));
  LiveClient client({first, second});
  client.sign_in(web_address());
  ASSERT_TRUE(client.wait_for_prompt(found_text("rtmp", first), 10000)) << client.prompt();
  EXPECT_EQ(uri_of(client.t.screen()["connect_server_text"].text()),
            "rtmp://127.0.0.1:" + std::to_string(first) + "/live_receiver");
  // Both address fields carry the port that was found and differ only in the application name.
  EXPECT_EQ(uri_of(client.t.screen()["connect_r_server_text"].text()),
            "rtmp://127.0.0.1:" + std::to_string(first) + "/live_zadmin");
  EXPECT_FALSE(client.t.screen()["window_fast"].visible());
  // Found within 3000 ms: no other step tries.
  QTest::qWait(3500);
  EXPECT_EQ(log_lines("connect").size(), 1u) << devserver_log();
}

TEST_F(LinkIntegration, WhereOnlyHttpGetsThroughTheTunnelOnTheSecondPortIsFound) {
  const int first = free_loopback_port(), second = free_loopback_port(),
            real = free_loopback_port();
  // Nobody listens on the first port, and the second leads only to the relay, which drops RTMP and
  // RTMPE handshakes. The client is never told the real port, so HTTP tunnelling through the
  // second is its one way in.
  ASSERT_TRUE(start_devserver({real}));
  HttpOnlyRelay relay;
  ASSERT_TRUE(relay.listen(static_cast<quint16>(second), static_cast<quint16>(real)));
  LiveClient client({first, second});
  QElapsedTimer since;
  since.start();
  client.sign_in(web_address());
  ASSERT_TRUE(client.wait_for_prompt(found_text("rtmpt", second), 15000)) << client.prompt();
  // The clock started before the sign-in, so time spent signing in can only lengthen this. A
  // shorter time would mean that an earlier step had got through.
  EXPECT_GE(since.elapsed(), 4500);
  // Steps 1 and 2 failed on the way, each saying so.
  EXPECT_EQ(std::count(client.prompts.begin(), client.prompts.end(), "サーバが見つかりません."), 1)
      << ::testing::PrintToString(client.prompts);
  // The field shows the relay's port, the one dialled, not the devserver's own.
  EXPECT_EQ(uri_of(client.t.screen()["connect_server_text"].text()),
            "rtmpt://127.0.0.1:" + std::to_string(second) + "/live_receiver");
}

// With the encrypted option the sign-in goes to the HTTPS port (the devserver's certificate
// trusted as install.json's ca_file would make it) and RTMPS is tried first; a service with no
// RTMPS listener is still found over RTMPE.
TEST_F(LinkIntegration, WithSecureRtmpsIsFoundFirstAndRtmpeStillServesWithoutIt) {
  // Each pass has its own ports, devserver and client, so nothing found in the first can help the
  // second.
  for (const bool rtmps_listens : {true, false}) {
    SCOPED_TRACE(rtmps_listens ? "rtmps" : "rtmpe only");
    const int first = free_loopback_port(), second = free_loopback_port(),
              https = free_loopback_port(), rtmps = free_loopback_port();
    std::vector<std::pair<std::string, int>> tls = {{"https_port", https}};
    if (rtmps_listens) tls.push_back({"rtmps_port", rtmps});
    ASSERT_TRUE(start_devserver({first, second}, tls));
    std::string why;
    // Has to come before the sign-in, whose HTTPS request already meets this certificate.
    ASSERT_TRUE(platform::qt::trust_ca_file((dir / "tls-cert.pem").string(), why)) << why;
    LiveClient client({first, second});
    // Set in both passes. In the second no listener was asked for on this port, so the RTMPS
    // attempt fails and RTMPE on the first port has to win.
    client.t.app.state.rtmps_port = rtmps;
    client.sign_in("127.0.0.1:" + std::to_string(https), true);
    const std::string scheme = rtmps_listens ? "rtmps" : "rtmpe";
    const int port = rtmps_listens ? rtmps : first;
    // Without a TLS server there, what rtmpe finds is said to be unverified.
    const std::string found =
        found_text(scheme, port) +
        (rtmps_listens ? "" : "\n暗号化されていますが,接続先のサーバは確認されていません.");
    ASSERT_TRUE(client.wait_for_prompt(found, 10000)) << client.prompt();
    EXPECT_EQ(uri_of(client.t.screen()["connect_server_text"].text()),
              scheme + "://127.0.0.1:" + std::to_string(port) + "/live_receiver");
    // The failed RTMPS attempt of the second pass must not reach the status line as a failure.
    EXPECT_EQ(std::count(client.prompts.begin(), client.prompts.end(), "サーバが見つかりません."),
              0)
        << ::testing::PrintToString(client.prompts);
    devserver.kill_now();
  }
}

TEST_F(LinkIntegration, WhereNobodyListensTheServerIsNotFound) {
  // The devserver is up so that the sign-in succeeds, but its media port is not one of the two the
  // client tries.
  ASSERT_TRUE(start_devserver({free_loopback_port()}));
  LiveClient client({free_loopback_port(), free_loopback_port()});
  client.sign_in(web_address());
  // Shows that the sign-in got through, so the failure below comes from the probe.
  ASSERT_TRUE(client.wait_for_prompt("認証処理を開始しました.", 10000)) << client.prompt();
  QTest::qWait(7000);  // past the last step at 6000 ms
  EXPECT_EQ(client.prompt(), "サーバが見つかりません.");
  EXPECT_TRUE(client.t.screen()["window_fast"].visible());
  EXPECT_FALSE(client.t.screen()["connectButton_mc"].visible());
}

TEST_F(LinkIntegration, ARealConnectJoinsTheSixObjectsAndReceivesCallSuccess) {
  const int first = free_loopback_port(), second = free_loopback_port();
  ASSERT_TRUE(start_devserver({first, second}));
  LiveClient client({first, second});
  client.sign_in(web_address());
  ASSERT_TRUE(client.wait_for_prompt(found_text("rtmp", first), 10000)) << client.prompt();
  // Chosen before connecting, because the channel goes into the name sent with the connection:
  // index 1 gives "alice_ch01".
  client.t.screen()["mail_and_copy_window/remote_type"].set_selected_index(1);  // channel 1
  ASSERT_TRUE(ui::user_click(client.t.screen(), "connectButton_mc"));
  ASSERT_TRUE(client.wait_for([&] { return !client.t.app.state.conectionid.empty(); }, 10000))
      << devserver_log();
  // Waits for at least six, so that a surplus join already logged fails the exact comparison below
  // and is shown there.
  ASSERT_TRUE(client.wait_for([&] { return log_lines("join").size() >= 6; }, 10000))
      << devserver_log();

  const std::string app = "rtmp://127.0.0.1:" + std::to_string(first) + "/live_receiver";
  const std::string tag = std::string(kUser) + "_ch01";
  // The probe's connection comes first and has "-" where the media connection has its name.
  EXPECT_EQ(log_lines("connect"), (std::vector<std::string>{app + " -", app + " " + tag}));
  // The order of the joins is checked too; the first object bears the account's title, "morning".
  EXPECT_EQ(log_lines("join"),
            (std::vector<std::string>{app + "/morning " + tag, app + "/test_so " + tag,
                                      app + "/pointer " + tag, app + "/grasstype_so " + tag,
                                      app + "/os_so " + tag, app + "/sound " + tag}));
  EXPECT_EQ(client.t.screen()[el::connectButton_mc].state(),
            el::connectButton_mc.disconnection.name);
  // The speed test runs to its end over the real shared object.
  EXPECT_TRUE(
      client.wait_for_prompt("タイトル名を選択し,放送開始ボタンで本放送が始まります.", 15000))
      << client.prompt();
  EXPECT_EQ(client.t.screen()[el::doPublish_mc].state(), el::doPublish_mc.broadcast_start.name);
}

}  // namespace
}  // namespace vexa::test

int main(int argc, char** argv) {
  // Created before the tests run and alive until they end, since Qt's timers, sockets and event
  // loop need an application object.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
