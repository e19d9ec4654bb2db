// The encrypted option end to end with the headless client and the devserver over loopback:
// a man in the middle with a certificate the client does not trust learns nothing and the
// probe falls back to RTMPE; with the real certificate the sign-in goes over HTTPS and the
// broadcast over RTMPS, and a capture of every byte on the way holds nothing in the clear.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/tls/tls_identity.hpp"
#include "tests/link_integration/devserver_fixture.hpp"
#include "tests/secure_e2e/recording_relay.hpp"
#include "tests/support/stunnel.hpp"

namespace vexa::test {
namespace {

using namespace std::chrono_literals;

// Texts that would show the sign-in or RTMP in the clear.
const std::vector<std::string>& plain_markers() {
  static const std::vector<std::string> markers = {
      kPassword,    "vexa_broadcaster_auth", "mobile.php", "live_receiver", "tcUrl",
      "onMetaData", "NetConnection",         "NetStream",  "KEY123",        "morning"};
  return markers;
}

class SecureLink : public DevserverFixture {
 protected:
  void SetUp() override {
    DevserverFixture::SetUp();
    if (IsSkipped()) return;
    rtmp_ports = {free_loopback_port(), free_loopback_port()};
    rtmps_port = free_loopback_port();
    https_port = free_loopback_port();
    ASSERT_TRUE(
        start_devserver(rtmp_ports, {{"rtmps_port", rtmps_port}, {"https_port", https_port}}));
    // The devserver made its certificate beside its configuration and named it.
    ca_file = (dir / "tls-cert.pem").string();
    ASSERT_NE(devserver_log().find("tls: ca_file " + ca_file), std::string::npos)
        << devserver_log();
    // The client trusts it through its installation settings, as a private service's would.
    std::ofstream(dir / "install.json") << R"({"ca_file": ")" << ca_file << R"("})";
  }

  // The headless client with the encrypted option on, signing in at `server`.
  void start_client(const std::string& server, int try_rtmps_port,
                    const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {
        VEXA_CLIENT,
        "--headless",
        "--record",
        (dir / "record.json").string(),
        "--param",
        "secure=true",
        "--server",
        server,
        "--user",
        kUser,
        "--password-stdin",
        "--rtmp-ports",
        std::to_string(rtmp_ports[0]) + "," + std::to_string(rtmp_ports[1]),
        "--rtmps-port",
        std::to_string(try_rtmps_port)};
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_TRUE(client.start(args, out_path().string(), std::string(kPassword) + "\n"));
  }
  std::filesystem::path out_path() const { return dir / "client.out"; }
  std::string out() const { return read_text_file(out_path().string()); }
  bool wait_for_output(const std::string& part, std::chrono::milliseconds timeout) const {
    return wait_until([&] { return out().find(part) != std::string::npos; }, timeout);
  }
  // A self-signed certificate of its own, which the client has no reason to trust.
  devserver::TlsIdentity stranger() const {
    std::string error;
    auto id = devserver::ensure_tls_identity((dir / "stranger").string(), {}, error);
    EXPECT_TRUE(id) << error;
    return id.value_or(devserver::TlsIdentity{});
  }
  static void expect_nothing_plain(const std::string& bytes, const char* where) {
    for (const auto& marker : plain_markers())
      EXPECT_EQ(bytes.find(marker), std::string::npos) << where << " holds " << marker;
  }
  void TearDown() override {
    client.kill_now();
    DevserverFixture::TearDown();
  }

  std::vector<int> rtmp_ports;
  int rtmps_port = 0, https_port = 0;
  std::string ca_file;
  ChildProcess client;
};

// The man in the middle terminates TLS with its own certificate and passes what it can read on
// to the real server; the capture in front of it keeps every byte it was sent.
TEST_F(SecureLink, AnUntrustedMiddleLearnsNothingAndNothingElseIsTried) {
  const auto id = stranger();
  RecordingRelay behind_rtmps(rtmp_ports[0]), behind_web(web_port);
  Stunnel middle_rtmps(dir, "rtmps", id.cert_path, id.key_path, behind_rtmps.port());
  Stunnel middle_web(dir, "web", id.cert_path, id.key_path, behind_web.port());
  ASSERT_TRUE(middle_rtmps.start() && middle_web.start()) << "stunnel4 is not installed";
  RecordingRelay to_middle_rtmps(middle_rtmps.port()), to_middle_web(middle_web.port());

  // The sign-in itself meets the middle: the security error, and nothing more.
  start_client("127.0.0.1:" + std::to_string(to_middle_web.port()), rtmps_port);
  ASSERT_TRUE(wait_for_output("prompt: 認証処理でセキュリティエラーエラーが発生しています.", 15s))
      << out();
  std::this_thread::sleep_for(1500ms);  // room for a retry or a fallback that must not come
  client.kill_now();
  EXPECT_GE(to_middle_web.connections(), 1);
  // The client may finish the TLS handshake before it rejects the certificate; it never
  // sends a byte inside it.
  EXPECT_EQ(behind_web.from_clients(), "");
  expect_nothing_plain(to_middle_web.from_clients(), "the bytes sent to the middle");

  // Signed in at the real server, the probe meets the middle on the RTMPS port: the security
  // error ends it there (RTMPE would carry the session to whoever answered), and the middle
  // read nothing.
  start_client("127.0.0.1:" + std::to_string(https_port), to_middle_rtmps.port());
  ASSERT_TRUE(wait_for_output("prompt: 認証処理でセキュリティエラーエラーが発生しています.", 20s))
      << out();
  std::this_thread::sleep_for(1500ms);  // past the time the first rtmpe step would start
  EXPECT_EQ(out().find("プロトコル:rtmpe"), std::string::npos) << out();
  client.kill_now();
  EXPECT_GE(to_middle_rtmps.connections(), 1);
  expect_nothing_plain(to_middle_rtmps.from_clients(), "the bytes sent to the middle");
  EXPECT_EQ(behind_rtmps.from_clients(), "");
  EXPECT_NE(middle_rtmps.log().find("SSL"), std::string::npos) << middle_rtmps.log();
}

TEST_F(SecureLink, SignInOverHttpsAndBroadcastOverRtmpsShowNothingInTheClear) {
  RecordingRelay web(https_port), media(rtmps_port);
  start_client("127.0.0.1:" + std::to_string(web.port()), media.port(),
               {"--synthetic-devices", "--broadcast", "--for", "4"});
  ASSERT_TRUE(
      wait_for_output("プロトコル:rtmps\u3000ポート番号:" + std::to_string(media.port()), 20s))
      << out();
  const auto code = client.wait(30s);
  ASSERT_TRUE(code) << out();
  EXPECT_EQ(*code, 0) << out();

  // The devserver saw the publication come in over TLS, and nothing on its plain ports.
  const std::string media_uri =
      "rtmps://127.0.0.1:" + std::to_string(rtmps_port) + "/live_receiver";
  EXPECT_NE(devserver_log().find("publish: " + media_uri + "/morning"), std::string::npos)
      << devserver_log();
  EXPECT_EQ(
      devserver_log().find("rtmp://127.0.0.1:" + std::to_string(rtmp_ports[0]) + "/live_receiver"),
      std::string::npos);
  // Every byte both ways went through the capture, enough of them to be a broadcast, and none
  // of them is the password, a form of the sign-in or an RTMP command.
  EXPECT_GT(media.from_clients().size(), 100'000u);
  EXPECT_GE(web.connections(), 1);
  for (const auto* relay : {&web, &media}) {
    expect_nothing_plain(relay->from_clients(), "client to server");
    expect_nothing_plain(relay->from_server(), "server to client");
    // Every connection opens with a TLS handshake record, not an RTMP C0 or an HTTP verb.
    EXPECT_EQ(relay->from_clients().substr(0, 1), "\x16");
  }
}

}  // namespace
}  // namespace vexa::test
