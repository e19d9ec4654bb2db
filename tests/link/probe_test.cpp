// The protocol and port probe on the virtual clock: the schedule of its four steps, which
// successes it takes, what a failure or a closure does, and the overlapping answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/link/link_fixture.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

namespace code = platform::rtmp_code;

// Adds measuring tools to the fixture. The tests drive the virtual clock and the fake connections
// by hand, so an answer arrives at exactly the millisecond a test chooses. Connection index 0 is
// step one, except in secure runs, where it is the RTMPS attempt and the steps follow from index
// 1.
class Probe : public LinkFixture {
 protected:
  // The virtual time (from the sign-in) at which each probe connection was made, up to `until_ms`.
  std::vector<double> step_times(double until_ms) {
    // Connections made before the call are entered as 0, so a call right after sign_in() begins
    // with a single 0 for step one.
    std::vector<double> times(rtmp.connections().size(), 0);
    const double t0 = platform.now_ms();
    while (platform.now_ms() - t0 < until_ms) {
      // One-millisecond ticks give a new connection its exact time, and the inner loop catches
      // several made in the same tick. The limit is included: with until_ms at 2000, a connection
      // made on the tick that reaches 2000 is still recorded.
      platform.advance_ms(1);
      while (times.size() < rtmp.connections().size()) times.push_back(platform.now_ms() - t0);
    }
    return times;
  }
  std::vector<std::string> uris() const {
    std::vector<std::string> out;
    for (const auto& c : rtmp.connections()) out.push_back(c->uri);
    return out;
  }
  bool any_step_timer_running() const {
    return running(st.portscan_ID2) || running(st.portscan_ID3) || running(st.portscan_ID5);
  }
  std::string success_html(const std::string& scheme, int port) {
    return "システムは,正常です.（プロトコル:" + scheme +
           "\u3000ポート番号:" + std::to_string(port) + "）<br>接続ボタンを押してください.";
  }
};

// One run in which no step is answered. uris follows the order of creation, with the RTMPS attempt
// first when secure; receiving_uris has four entries either way, since it covers the steps alone.
struct ScheduleCase {
  const char* name;
  bool secure;
  std::array<int, 2> ports;
  std::vector<std::string> uris;
  std::vector<std::string> receiving_uris;
};

class ProbeSchedule : public Probe, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ProbeSchedule, WithoutAnAnswerTheStepsStartAt0_3000_4500And6000Ms) {
  const auto& c = GetParam();
  st.rtmp_ports = c.ports;
  start();
  if (c.secure) {
    ASSERT_TRUE(ui::user_click(test_app.screen(), "window_fast/rtmpe_check_mc"));
  }
  sign_in();
  std::vector<double> times{0, 3000, 4500, 6000};
  if (c.secure) {
    // RTMPS first, alone; the documented steps begin only when it fails.
    ASSERT_EQ(uris(), std::vector<std::string>{"rtmps://media.example:443/live_receiver"});
    EXPECT_EQ(st.nc_s_url_r, "rtmps://media.example:443/live_zadmin");
    platform.advance_ms(20000);
    ASSERT_EQ(rtmp.connections().size(), 1u);
    rtmp.connection(0).status(code::connect_failed);
    times.insert(times.begin(), 0);
  }
  EXPECT_EQ(step_times(20000), times);
  EXPECT_EQ(uris(), c.uris);
  EXPECT_EQ((std::vector<std::string>{st.nc_0_url_r, st.nc_2_url_r, st.nc_4_url_r, st.nc_1_url_r}),
            c.receiving_uris);
  // Each step connected with nothing but its URI, and nothing is left ticking.
  for (const auto& conn : rtmp.connections()) {
    EXPECT_TRUE(conn->args.empty()) << conn->id;
  }
  EXPECT_FALSE(any_step_timer_running());
  EXPECT_TRUE(at(el::window_fast).visible());
}

// The steps go through first port, second port, second port, first port. Plain runs change from
// rtmp to rtmpt for the last two; the secure run keeps rtmpe, so its last two URIs repeat the
// first two in reverse. The installed_ports case shows that the numbers come from the state, with
// 19350 and 8080 in the places of 1935 and 80.
INSTANTIATE_TEST_SUITE_P(
    Schemes, ProbeSchedule,
    ::testing::Values(
        ScheduleCase{
            "plain",
            false,
            {1935, 80},
            {"rtmp://media.example:1935/live_receiver", "rtmp://media.example:80/live_receiver",
             "rtmpt://media.example:80/live_receiver", "rtmpt://media.example:1935/live_receiver"},
            {"rtmp://media.example:1935/live_zadmin", "rtmp://media.example:80/live_zadmin",
             "rtmpt://media.example:80/live_zadmin", "rtmpt://media.example:1935/live_zadmin"}},
        ScheduleCase{
            "secure",
            true,
            {1935, 80},
            {"rtmps://media.example:443/live_receiver", "rtmpe://media.example:1935/live_receiver",
             "rtmpe://media.example:80/live_receiver", "rtmpe://media.example:80/live_receiver",
             "rtmpe://media.example:1935/live_receiver"},
            {"rtmpe://media.example:1935/live_zadmin", "rtmpe://media.example:80/live_zadmin",
             "rtmpe://media.example:80/live_zadmin", "rtmpe://media.example:1935/live_zadmin"}},
        ScheduleCase{
            "installed_ports",
            false,
            {19350, 8080},
            {"rtmp://media.example:19350/live_receiver", "rtmp://media.example:8080/live_receiver",
             "rtmpt://media.example:8080/live_receiver",
             "rtmpt://media.example:19350/live_receiver"},
            {"rtmp://media.example:19350/live_zadmin", "rtmp://media.example:8080/live_zadmin",
             "rtmpt://media.example:8080/live_zadmin", "rtmpt://media.example:19350/live_zadmin"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AcceptCase {
  int step;  // 0 to 3, in probe order
  const char* description;
  bool accepted;
  const char* scheme;
  int port;
};

class ProbeAcceptance : public Probe, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(ProbeAcceptance, OnlyTheLastStepTakesASuccessWithAnotherDescription) {
  const auto& c = GetParam();
  start();
  sign_in();
  const double starts[] = {0, 3000, 4500, 6000};
  platform.advance_ms(starts[c.step]);
  ASSERT_EQ(rtmp.connections().size(), static_cast<std::size_t>(c.step + 1));
  const std::string before = at(el::prompt).text();
  auto& answering = rtmp.connection(static_cast<std::size_t>(c.step));
  answering.status(code::connect_success, c.description);

  if (c.accepted) {
    EXPECT_EQ(at(el::connect_server_text).text(), answering.uri);
    EXPECT_EQ(at(el::connect_r_server_text).text(), std::string(c.scheme) + "://media.example:" +
                                                        std::to_string(c.port) + "/live_zadmin");
    EXPECT_EQ(at(el::prompt).text(), success_html(c.scheme, c.port));
    EXPECT_TRUE(at(el::prompt).is_html());
    EXPECT_FALSE(at(el::window_fast).visible());
    EXPECT_TRUE(at(el::connectButton_mc).visible());
    EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.connection.name);
    // The steps still to come never start; the winner stays open.
    platform.advance_ms(20000);
    EXPECT_EQ(rtmp.connections().size(), static_cast<std::size_t>(c.step + 1));
    EXPECT_FALSE(answering.closed);
  } else {
    EXPECT_EQ(at(el::connect_server_text).text(), "");
    EXPECT_EQ(at(el::prompt).text(), before);
    EXPECT_TRUE(at(el::window_fast).visible());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ProbeAcceptance,
    ::testing::Values(AcceptCase{0, "Connection succeeded.", true, "rtmp", 1935},
                      AcceptCase{0, "Connected.", false, "", 0},
                      AcceptCase{1, "Connection succeeded.", true, "rtmp", 80},
                      AcceptCase{1, "", false, "", 0},
                      AcceptCase{2, "Connection succeeded.", true, "rtmpt", 80},
                      AcceptCase{2, "connection succeeded.", false, "", 0},
                      AcceptCase{3, "Connection succeeded.", true, "rtmpt", 1935},
                      AcceptCase{3, "Anything at all", true, "rtmpt", 1935}));

TEST_F(Probe, AStepOneSuccessWithin3000MsStartsNothingElse) {
  start();
  sign_in();
  platform.advance_ms(2999);
  rtmp.connection(0).succeed();
  EXPECT_EQ(at(el::prompt).text(), success_html("rtmp", 1935));
  EXPECT_EQ(at(el::connect_server_text).text(), kDirect1935);
  EXPECT_FALSE(any_step_timer_running());
  platform.advance_ms(20000);
  EXPECT_EQ(uris(), std::vector<std::string>{kDirect1935});
}

TEST_F(Probe, StepOneAnsweringAfterStepTwoStartedIsTakenAndTheLaterSuccessRemains) {
  start();
  sign_in();
  platform.advance_ms(3500);
  ASSERT_EQ(rtmp.connections().size(), 2u);
  rtmp.connection(0).succeed();
  EXPECT_EQ(at(el::connect_server_text).text(), kDirect1935);
  EXPECT_EQ(at(el::prompt).text(), success_html("rtmp", 1935));
  platform.advance_ms(100);
  rtmp.connection(1).succeed();
  EXPECT_EQ(at(el::connect_server_text).text(), "rtmp://media.example:80/live_receiver");
  EXPECT_EQ(at(el::connect_r_server_text).text(), "rtmp://media.example:80/live_zadmin");
  EXPECT_EQ(at(el::prompt).text(), success_html("rtmp", 80));
  // Step 2 stopped the timers of steps 3 and 4; both connections stay open and idle.
  platform.advance_ms(20000);
  EXPECT_EQ(rtmp.connections().size(), 2u);
  EXPECT_FALSE(rtmp.connection(0).closed);
  EXPECT_FALSE(rtmp.connection(1).closed);
  EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.connection.name);
  EXPECT_FALSE(running(st.doConnect_timer_ID));
}

TEST_F(Probe, AStepTwoFailureClosesStepOneAndStepsThreeAndFourStillStart) {
  start();
  sign_in();
  platform.advance_ms(3100);
  rtmp.take_log();
  rtmp.connection(1).status(code::connect_failed);
  EXPECT_EQ(rtmp.take_log(), (std::vector<std::string>{"c1 close", "c2 close"}));
  EXPECT_EQ(st.nc_0, nullptr);
  EXPECT_EQ(st.nc_2, nullptr);
  EXPECT_EQ(at(el::prompt).text(), "サーバが見つかりません.");
  EXPECT_TRUE(at(el::prompt).is_html());
  EXPECT_EQ(step_times(20000 - 3100), (std::vector<double>{0, 0, 4500 - 3100, 6000 - 3100}));
  EXPECT_EQ(rtmp.connections().size(), 4u);
}

// A found route stays: step 1 waiting on a port that swallows the handshake times out after
// step 2 answered, and only step 1's own connection ends.
class ProbeKeepsTheRoute : public Probe, public ::testing::WithParamInterface<std::string_view> {};

TEST_P(ProbeKeepsTheRoute, ALaterEndOfAnotherProbeConnectionLeavesTheFoundRoute) {
  start();
  sign_in();
  platform.advance_ms(3000);
  rtmp.connection(1).succeed();  // step 2 found the server; step 1 is still waiting
  const std::string found = at(el::prompt).text();
  ASSERT_EQ(found, success_html("rtmp", 80));
  rtmp.connection(0).status(std::string(GetParam()));
  EXPECT_TRUE(rtmp.connection(0).closed);
  EXPECT_EQ(st.nc_0, nullptr);
  platform.advance_ms(10000);
  EXPECT_FALSE(rtmp.connection(1).closed);
  EXPECT_EQ(at(el::prompt).text(), found);
  EXPECT_FALSE(running(st.network_close_text_ID));
  EXPECT_FALSE(at(el::window_fast).visible());
  EXPECT_EQ(at(el::connect_server_text).text(), "rtmp://media.example:80/live_receiver");
  // The found connection's own failure still ends the probe.
  rtmp.connection(1).status(code::connect_failed);
  EXPECT_TRUE(rtmp.connection(1).closed);
  EXPECT_EQ(at(el::prompt).text(), "サーバが見つかりません.");
}

INSTANTIATE_TEST_SUITE_P(Ends, ProbeKeepsTheRoute,
                         ::testing::Values(code::connect_failed, code::connect_rejected,
                                           code::connect_closed),
                         [](const auto& info) {
                           // GoogleTest allows no dots in a test name, so the part after the last
                           // dot is used: "NetConnection.Connect.IdleTimeOut" would become
                           // "IdleTimeOut".
                           const std::string name(info.param);
                           return name.substr(name.rfind('.') + 1);
                         });

TEST_F(Probe, StartingTheProbeWhileNc0ExistsDoesNothingAtAll) {
  start();
  sign_in();
  platform.advance_ms(1000);
  const std::string before = at(el::prompt).text();
  app.link.probe.portscan();
  EXPECT_EQ(rtmp.connections().size(), 1u);
  EXPECT_EQ(at(el::prompt).text(), before);
  // Step 2 still comes 3000 ms after the first start, not after this call.
  EXPECT_EQ(step_times(2000), (std::vector<double>{0, 2000}));
}

TEST_F(Probe, ARefusalFollowedByTheClosureKeepsTheRefusalAndSchedulesNoCheck) {
  start();
  sign_in();
  auto& c1 = rtmp.connection(0);
  c1.status(code::connect_rejected, "Connection limit.");
  const std::string refusal =
      "システムから接続を拒否されました.原因として、接続数が上限に達している場合等があります.";
  EXPECT_EQ(at(el::prompt).text(), refusal);
  EXPECT_TRUE(at(el::prompt).is_html());
  EXPECT_TRUE(c1.closed);
  c1.status(code::connect_closed);
  EXPECT_EQ(prompt(), refusal);
  EXPECT_FALSE(running(st.network_close_text_ID));
  platform.advance_ms(3000);
  EXPECT_EQ(prompt(), refusal);
  EXPECT_TRUE(at(el::window_fast).visible());
}

struct ClosureCase {
  const char* name;
  bool signed_in;  // the probe had found the server before the closure
  const char* after_3000_ms;
};

class ProbeClosure : public Probe, public ::testing::WithParamInterface<ClosureCase> {};

TEST_P(ProbeClosure, AClosureSaysSoAndTheCheckDecides3000MsLater) {
  const auto& c = GetParam();
  start();
  sign_in();
  auto& c1 = rtmp.connection(0);
  if (c.signed_in) {
    c1.succeed();
  } else {
    c1.status(code::connect_success, "Not quite.");  // ignored: the login window stays
  }
  c1.status(code::connect_closed);
  EXPECT_EQ(prompt(), "システムから切断しました.接続をタッチして再接続してください.");
  EXPECT_FALSE(at(el::prompt).is_html());
  EXPECT_EQ(st.nc_0, nullptr);
  platform.advance_ms(2999);
  EXPECT_EQ(prompt(), "システムから切断しました.接続をタッチして再接続してください.");
  platform.advance_ms(1);
  EXPECT_EQ(prompt(), c.after_3000_ms);
  EXPECT_FALSE(running(st.network_close_text_ID));
}

// Both cases start with the same closure message. The check then goes by how far the user got: a
// signed-in user is pointed to the connect button, while at the login window one text covers both
// logout and disconnection.
INSTANTIATE_TEST_SUITE_P(
    Looks, ProbeClosure,
    ::testing::Values(
        ClosureCase{"signed_in", true, "配信サーバーと切断しました.接続ボタンで再開できます."},
        ClosureCase{"login_window", false, "ログアウトまたはシステムから切断しました."}),
    [](const auto& info) { return std::string(info.param.name); });

class SecureProbe : public Probe {
 protected:
  void sign_in_secure() {
    start();
    ASSERT_TRUE(ui::user_click(test_app.screen(), "window_fast/rtmpe_check_mc"));
    sign_in();
    ASSERT_EQ(rtmp.connections().size(), 1u);
  }
};

TEST_F(SecureProbe, AnRtmpsSuccessIsTakenAndNoRtmpeStepEverStarts) {
  st.rtmps_port = 8443;
  sign_in_secure();
  auto& secure = rtmp.connection(0);
  EXPECT_EQ(secure.uri, "rtmps://media.example:8443/live_receiver");
  EXPECT_TRUE(secure.args.empty());
  secure.succeed();
  EXPECT_EQ(at(el::connect_server_text).text(), "rtmps://media.example:8443/live_receiver");
  EXPECT_EQ(at(el::connect_r_server_text).text(), "rtmps://media.example:8443/live_zadmin");
  EXPECT_EQ(at(el::prompt).text(), success_html("rtmps", 8443));
  EXPECT_FALSE(at(el::window_fast).visible());
  EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.connection.name);
  platform.advance_ms(20000);
  EXPECT_EQ(rtmp.connections().size(), 1u);
  EXPECT_FALSE(secure.closed);
  EXPECT_FALSE(any_step_timer_running());
}

struct SecureFailureCase {
  const char* name;
  std::string_view code;
  const char* description;
};

class SecureProbeFailure : public SecureProbe,
                           public ::testing::WithParamInterface<SecureFailureCase> {};

// No TLS server there (no answer, a port without TLS, no RTMP behind it): the rtmpe steps take
// over at once, the status line tells nothing of the attempt, and what they find is said to be
// unverified.
TEST_P(SecureProbeFailure, WhereNoTlsServerAnswersTheRtmpeStepsTakeOverUnverified) {
  const auto& c = GetParam();
  sign_in_secure();
  platform.advance_ms(500);
  const std::string before = at(el::prompt).text();
  rtmp.connection(0).status(c.code, c.description);
  EXPECT_TRUE(rtmp.connection(0).closed);
  EXPECT_EQ(st.nc_s, nullptr);
  EXPECT_EQ(at(el::prompt).text(), before);
  EXPECT_TRUE(at(el::window_fast).visible());
  EXPECT_FALSE(running(st.network_close_text_ID));
  ASSERT_EQ(rtmp.connections().size(), 2u);
  EXPECT_EQ(rtmp.connection(1).uri, "rtmpe://media.example:1935/live_receiver");
  rtmp.connection(1).succeed();
  const std::string unverified =
      success_html("rtmpe", 1935) + "<br>暗号化されていますが,接続先のサーバは確認されていません.";
  EXPECT_EQ(at(el::prompt).text(), unverified);
  // A late word from the abandoned attempt changes nothing.
  rtmp.connection(0).status(code::connect_closed);
  EXPECT_EQ(at(el::prompt).text(), unverified);
}

INSTANTIATE_TEST_SUITE_P(Codes, SecureProbeFailure,
                         ::testing::Values(SecureFailureCase{"failed", code::connect_failed, ""},
                                           SecureFailureCase{"closed", code::connect_closed, ""},
                                           SecureFailureCase{"other_description",
                                                             code::connect_success, "Hello."}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SecureEndCase {
  const char* name;
  std::string_view code;
  std::string_view description;
  const char* prompt;
};

class SecureProbeEnd : public SecureProbe, public ::testing::WithParamInterface<SecureEndCase> {};

// A TLS server answered: a certificate that fails the check is the security error and a
// verified server's refusal the refusal, and no rtmpe step ever starts after either.
TEST_P(SecureProbeEnd, ACertificateFailureOrAVerifiedRefusalEndsTheProbe) {
  const auto& c = GetParam();
  sign_in_secure();
  rtmp.connection(0).status(c.code, c.description);
  EXPECT_TRUE(rtmp.connection(0).closed);
  EXPECT_EQ(st.nc_s, nullptr);
  EXPECT_EQ(at(el::prompt).text(), c.prompt);
  EXPECT_TRUE(at(el::window_fast).visible());
  platform.advance_ms(20000);
  EXPECT_EQ(rtmp.connections().size(), 1u);
  EXPECT_EQ(at(el::prompt).text(), c.prompt);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SecureProbeEnd,
    ::testing::Values(
        SecureEndCase{"untrusted_certificate", code::connect_failed,
                      platform::rtmp_failure::untrusted_certificate,
                      "認証処理でセキュリティエラーエラーが発生しています."},
        SecureEndCase{"refused", code::connect_rejected, "No.",
                      "システムから接続を拒否されました.原因として、接続数が上限に達している場合等"
                      "があります."}),
    [](const auto& info) { return std::string(info.param.name); });

// The code that starts the fallback before a success is an ordinary closure after one: a message
// at once, the check 3000 ms later and no new step.
TEST_F(SecureProbe, AClosureAfterAnRtmpsSuccessIsAClosure) {
  sign_in_secure();
  rtmp.connection(0).succeed();
  rtmp.connection(0).status(code::connect_closed);
  EXPECT_EQ(prompt(), "システムから切断しました.接続をタッチして再接続してください.");
  EXPECT_EQ(st.nc_s, nullptr);
  platform.advance_ms(3000);
  EXPECT_EQ(prompt(), "配信サーバーと切断しました.接続ボタンで再開できます.");
  EXPECT_EQ(rtmp.connections().size(), 1u);  // no rtmpe step after a found server
}

TEST_F(Probe, OtherCodesChangeNothing) {
  start();
  sign_in();
  const std::string before = at(el::prompt).text();
  rtmp.connection(0).status("NetConnection.Connect.IdleTimeOut");
  rtmp.connection(0).status("NetConnection.Call.Failed");
  EXPECT_EQ(at(el::prompt).text(), before);
  EXPECT_NE(st.nc_0, nullptr);
  EXPECT_FALSE(rtmp.connection(0).closed);
}

TEST_F(Probe, LoggingOutClosesTheOpenProbeConnections) {
  start();
  sign_in();
  // Step two opens at 3000 ms, so the logout finds two open connections, one about to be answered
  // and one left waiting.
  platform.advance_ms(3000);
  rtmp.connection(0).succeed();
  ASSERT_TRUE(ui::user_click(test_app.screen(), "setup_bt_mc"));
  EXPECT_TRUE(rtmp.connection(0).closed);
  EXPECT_TRUE(rtmp.connection(1).closed);
  EXPECT_EQ(st.nc_0, nullptr);
  EXPECT_EQ(st.nc_2, nullptr);
  // This brings the clock to 6000, when steps three and four would both have started, and it also
  // lets the delayed check put up its text.
  platform.advance_ms(3000);
  EXPECT_EQ(prompt(), "ログアウトまたはシステムから切断しました.");
  EXPECT_EQ(rtmp.connections().size(), 2u);  // and the probe is over
}

}  // namespace
}  // namespace vexa::test
