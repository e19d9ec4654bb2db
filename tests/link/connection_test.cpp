// The connect button on the virtual clock: the device steps and their permissions, the connect
// call, every status of the publishing connection, the success steps and the automatic connect.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/link/link_fixture.hpp"
#include "tests/support/virtual_time.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

namespace code = platform::rtmp_code;
using platform::PermissionStatus;

constexpr const char* kRefused =
    "システムから接続を拒否されました.ライブ数が上限に達している可能性があります.";

// Base of the fixtures and tests here. pressed() covers the usual path up to a connection in the
// making; tests that look at the log or at the press itself call found() and press_connect() on
// their own.
class Connect : public LinkFixture {
 protected:
  // Found and the connect button pressed; the probe's closure delivered.
  ConnectionRecord& pressed() {
    found();
    ConnectionRecord* nc = press_connect();
    EXPECT_NE(nc, nullptr);
    platform.run_pending();
    return *nc;
  }
  // Due time of the closing check on the virtual clock. Call it only once a closure has started
  // that timer, as the pointer is dereferenced; the cast relies on the platform's timers being
  // VirtualTimer objects.
  double close_check_due() const {
    return static_cast<const VirtualTimer&>(*st.network_close_text_ID).due_ms();
  }
};

TEST_F(Connect, SuccessJoinsTheSpeedTestAndTheFiveObjectsInOrderAndFlushesOnce) {
  start();
  found();
  // Empties the log, so the next take_log() shows just what the press did.
  rtmp.take_log();
  ConnectionRecord* nc = press_connect();
  ASSERT_NE(nc, nullptr);
  // The probe connection c1 is closed before c2 is created, and nc_0 no longer points to it.
  EXPECT_EQ(rtmp.take_log(), (std::vector<std::string>{"c1 close", "c2 create",
                                                       std::string("c2 connect ") + kDirect1935}));
  EXPECT_EQ(st.nc_0, nullptr);
  platform.run_pending();
  // Counted after the probe's closure has run, so the one extra flush below belongs to the success
  // alone.
  const int flushes = platform.record.flush_count();

  nc->succeed();
  // The speed test's live_a comes first, then the five objects; each is connected right after its
  // get, before the next one is fetched.
  EXPECT_EQ(rtmp.take_log(), (std::vector<std::string>{
                                 "c2/live_a get", "c2/live_a connect", "c2/test_so get",
                                 "c2/test_so connect", "c2/pointer get", "c2/pointer connect",
                                 "c2/grasstype_so get", "c2/grasstype_so connect", "c2/os_so get",
                                 "c2/os_so connect", "c2/sound get", "c2/sound connect"}));
  for (const auto& so : nc->shared_objects) EXPECT_FALSE(so->persistent) << so->id;
  EXPECT_EQ(platform.record.flush_count(), flushes + 1);
  EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.disconnection.name);
  EXPECT_EQ(at(el::doSubscribe_mc).state(), el::doSubscribe_mc.passive_recive_monitor.name);
  EXPECT_TRUE(at(el::speed_mat_mc).visible());
  EXPECT_EQ(prompt(), "回線スピードの測定中です.");
  ASSERT_NE(st.test_speed, nullptr);
  EXPECT_EQ(st.test_speed->name(), "live_a");
  // The check the probe's closure started leaves the speed-test text standing.
  platform.advance_ms(3000);
  EXPECT_EQ(prompt(), "回線スピードの測定中です.");

  // The server hands over the connection id.
  EXPECT_TRUE(nc->server_call("callSuccess", {"conn-42"}));
  EXPECT_EQ(st.conectionid, "conn-42");
}

struct ArgsCase {
  bool remote_assist;
  platform::AmfArgs args;
};

// Adds WithParamInterface rather than TestWithParam, which would bring in a second testing::Test
// base beside the one of Connect.
class ConnectArguments : public Connect, public ::testing::WithParamInterface<ArgsCase> {};

// Without remote assistance the connect call carries no argument; with it, just the tag
// alice_ch01. The server's callSuccess must be handled in both cases.
TEST_P(ConnectArguments, ThePartyTagIsTheOnlyArgumentWithRemoteAssistance) {
  start();
  found();
  remote_assist(GetParam().remote_assist);
  ConnectionRecord* nc = press_connect();
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(nc->args, GetParam().args);
  EXPECT_TRUE(nc->server_call("callSuccess", {"id"}));
}

INSTANTIATE_TEST_SUITE_P(Assistance, ConnectArguments,
                         ::testing::Values(ArgsCase{false, {}},
                                           ArgsCase{true, {platform::AmfValue("alice_ch01")}}));

// One run of status codes and the texts expected at two moments: right after the last code, and
// 3000 ms later, when a closing check may have replaced the line. The button field is the state
// name right after the codes.
struct StatusCase {
  const char* name;
  std::vector<std::string> codes;  // delivered to the publishing connection in turn
  const char* now;                 // status line right after
  const char* after_3000_ms;
  const char* button;
};

class ConnectionStatus : public Connect, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ConnectionStatus, EachCodeEndsWithItsMessage) {
  const auto& c = GetParam();
  start();
  auto& nc = pressed();
  // Baseline of HTTP requests; the same count at the end shows that no new sign-in was sent.
  const std::size_t sent = platform.http.sent().size();
  // The codes go to one record in turn, so lost_after_success delivers its closure to a connection
  // that had already succeeded.
  for (const auto& status : c.codes) {
    if (status == code::connect_success) {
      nc.succeed();
    } else {
      nc.status(status);
    }
  }
  EXPECT_EQ(prompt(), c.now);
  EXPECT_EQ(at(el::connectButton_mc).state(), c.button);
  // Long enough for a closing check to run out; its timer must be gone afterwards even where the
  // text did not change.
  platform.advance_ms(3000);
  EXPECT_EQ(prompt(), c.after_3000_ms);
  EXPECT_FALSE(running(st.network_close_text_ID));
  // No broadcast was wanted: nothing signs in again.
  platform.advance_ms(10000);
  EXPECT_EQ(platform.http.sent().size(), sent);
  EXPECT_FALSE(at(el::window_fast).visible());
}

// lost_after_success is the one case whose text changes within the 3000 ms. The text in
// other_codes_ignored was already there before its codes, put up by the probe's closure in
// pressed(), so it shows that neither code writes a line.
INSTANTIATE_TEST_SUITE_P(
    Codes, ConnectionStatus,
    ::testing::Values(
        StatusCase{"failed",
                   {std::string(code::connect_failed)},
                   "サーバが見つかりません.",
                   "サーバが見つかりません.",
                   "connection"},
        StatusCase{
            "rejected", {std::string(code::connect_rejected)}, kRefused, kRefused, "connection"},
        StatusCase{"success",
                   {std::string(code::connect_success)},
                   "回線スピードの測定中です.",
                   "回線スピードの測定中です.",
                   "disconnection"},
        StatusCase{"lost_after_success",
                   {std::string(code::connect_success), std::string(code::connect_closed)},
                   "システムから切断しました.接続をタッチして再接続してください.",
                   "配信サーバーと切断しました.接続ボタンで再開できます.",
                   "connection"},
        // The connection is still being made: the closing check after the probe's closure
        // reports nothing.
        StatusCase{"other_codes_ignored",
                   {"NetConnection.Connect.IdleTimeOut", "NetConnection.Call.Failed"},
                   "システムから切断しました.接続をタッチして再接続してください.",
                   "システムから切断しました.接続をタッチして再接続してください.",
                   "connection"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Connect, ARefusalFollowedByTheClosureKeepsTheRefusalAndStartsNoCheck) {
  start();
  auto& nc = pressed();
  // The refusal and closure come 500 ms later, so a check restarted by them would be due 500 ms
  // after this one; equal times prove that none was started.
  const double probe_check_due = close_check_due();  // the probe's closure started one
  platform.advance_ms(500);
  nc.status(code::connect_rejected, "Live limit");
  nc.status(code::connect_closed);
  EXPECT_EQ(prompt(), kRefused);
  EXPECT_EQ(close_check_due(), probe_check_due);
  // Passes the probe's own check as well, which must leave the refusal standing.
  platform.advance_ms(10000);
  EXPECT_EQ(prompt(), kRefused);
  EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.connection.name);
  EXPECT_EQ(st.nc, nullptr);
}

TEST_F(Connect, ASecondPressDisconnectsAndNothingReconnects) {
  start();
  auto& nc = connected();
  st.publish_encode = true;
  rtmp.take_log();
  ASSERT_TRUE(ui::user_click(test_app.screen(), "connectButton_mc"));
  EXPECT_FALSE(st.publish_encode);
  EXPECT_TRUE(nc.closed);
  EXPECT_EQ(st.nc, nullptr);
  EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.connection.name);
  // Its closure arrives on the next turn; 3000 ms later the check tells how to go on.
  const std::size_t sent = platform.http.sent().size();
  platform.advance_ms(3000);
  EXPECT_EQ(prompt(), "配信サーバーと切断しました.接続ボタンで再開できます.");
  platform.advance_ms(10000);
  EXPECT_EQ(platform.http.sent().size(), sent);
  // The probe and the connection just closed; a reconnect would be the third.
  EXPECT_EQ(rtmp.connections().size(), 2u);
}

TEST_F(Connect, APassiveButtonConnectsNothing) {
  start();
  found();
  // The server is found and only this state is changed, so it is the passive button that stops the
  // press.
  at(el::connectButton_mc).set_state(el::connectButton_mc.passive.name);
  EXPECT_EQ(press_connect(), nullptr);
  EXPECT_NE(st.nc_0, nullptr);  // and the probe connection stays
}

// ---------------------------------------------------------------- device steps

struct DeviceCase {
  const char* name;
  // The defaults are the plain path: both devices granted and supported, no request, a connection.
  // That is why both_granted gives just a name.
  PermissionStatus camera = PermissionStatus::granted;
  PermissionStatus microphone = PermissionStatus::granted;
  // The user's answers to the requests that come, in order.
  std::vector<PermissionStatus> answers;
  bool camera_support = true;
  bool microphone_support = true;
  int camera_requests = 0;
  int microphone_requests = 0;
  bool connects = true;
};

class DeviceSteps : public Connect, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceSteps, ThePermissionsDecideWhetherTheChainReachesTheConnection) {
  const auto& c = GetParam();
  // Stored before start(), so the second camera is the chosen one and the requests must go to
  // fake_camera(1); the microphone keeps index 0.
  platform.record.preload({{"cameradevice", 1.0}});
  start();
  found();
  auto& camera = capture.fake_camera(1);
  auto& microphone = capture.fake_microphone(0);
  camera.status = c.camera;
  microphone.status = c.microphone;
  capture.camera_support = c.camera_support;
  capture.microphone_support = c.microphone_support;
  const std::string before = prompt();

  ConnectionRecord* nc = press_connect();
  for (const auto answer : c.answers) {
    ASSERT_EQ(nc, nullptr);
    // answer is false when that device has no request in flight, so the answer reaches whichever
    // is asking. In both_asked the first grant goes to the camera, which makes the chain ask for
    // the microphone, and the second goes there.
    ASSERT_TRUE(camera.answer(answer) || microphone.answer(answer)) << "no request in flight";
    // The first record is the probe's. A connection made from inside an answer comes after
    // press_connect() has returned null, so it is picked up here.
    if (rtmp.connections().size() > 1) nc = &*rtmp.connections().back();
  }
  EXPECT_EQ(camera.requests, c.camera_requests);
  EXPECT_EQ(microphone.requests, c.microphone_requests);
  EXPECT_EQ(nc != nullptr, c.connects);
  EXPECT_EQ(at(el::window3.cameradevice).selected_index(), 1);
  if (!c.connects) {
    EXPECT_EQ(prompt(), before);
    EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.connection.name);
    // The probe connection is let go only when the chain reaches the connect.
    EXPECT_NE(st.nc_0, nullptr);
  }
}

// A device granted before is not asked again, while a camera denied earlier is asked once more, as
// in camera_denied_before. Missing support ends the chain with no request: in no_camera_support
// the microphone is not asked either, though its status is unknown.
INSTANTIATE_TEST_SUITE_P(Chain, DeviceSteps,
                         ::testing::Values(DeviceCase{"both_granted"},
                                           DeviceCase{"camera_asked_and_granted",
                                                      PermissionStatus::unknown,
                                                      PermissionStatus::granted,
                                                      {PermissionStatus::granted},
                                                      true,
                                                      true,
                                                      1,
                                                      0,
                                                      true},
                                           DeviceCase{"camera_refused",
                                                      PermissionStatus::unknown,
                                                      PermissionStatus::granted,
                                                      {PermissionStatus::denied},
                                                      true,
                                                      true,
                                                      1,
                                                      0,
                                                      false},
                                           DeviceCase{"camera_denied_before",
                                                      PermissionStatus::denied,
                                                      PermissionStatus::granted,
                                                      {PermissionStatus::denied},
                                                      true,
                                                      true,
                                                      1,
                                                      0,
                                                      false},
                                           DeviceCase{"both_asked",
                                                      PermissionStatus::unknown,
                                                      PermissionStatus::unknown,
                                                      {PermissionStatus::granted,
                                                       PermissionStatus::granted},
                                                      true,
                                                      true,
                                                      1,
                                                      1,
                                                      true},
                                           DeviceCase{"microphone_refused",
                                                      PermissionStatus::granted,
                                                      PermissionStatus::unknown,
                                                      {PermissionStatus::denied},
                                                      true,
                                                      true,
                                                      0,
                                                      1,
                                                      false},
                                           DeviceCase{"no_camera_support",
                                                      PermissionStatus::unknown,
                                                      PermissionStatus::unknown,
                                                      {},
                                                      false,
                                                      true,
                                                      0,
                                                      0,
                                                      false},
                                           DeviceCase{"no_microphone_support",
                                                      PermissionStatus::granted,
                                                      PermissionStatus::unknown,
                                                      {},
                                                      true,
                                                      false,
                                                      0,
                                                      0,
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The camera question is left open, so the press gives no connection. Index 0 of the microphone is
// stored, while the camera is taken from the list without being stored; on the phone below it is
// stored.
TEST_F(Connect, OnADesktopTheListedFirstCameraIsAskedForAndOnlyTheMicrophoneDefaultIsStored) {
  start();
  found();
  capture.fake_camera(0).status = PermissionStatus::unknown;
  EXPECT_EQ(press_connect(), nullptr);
  EXPECT_EQ(capture.fake_camera(0).requests, 1);
  EXPECT_EQ(at(el::window3.sounddevice).selected_index(), 0);
  EXPECT_EQ(stored("sounddevice"), platform::StoredValue(0.0));
  EXPECT_FALSE(stored("cameradevice").has_value());
}

TEST_F(Connect, NoCameraToTakeGoesOnAtOnce) {
  start();
  found();
  at(el::window3.cameradevice).set_items({});
  // Would lead to a request if this camera were taken; with an empty list it is not, and the
  // connection comes at once.
  capture.fake_camera(0).status = PermissionStatus::unknown;
  EXPECT_NE(press_connect(), nullptr);
  EXPECT_EQ(capture.fake_camera(0).requests, 0);
}

// The device name passed to start makes this a phone. Index 0 is already selected and stored while
// the camera's question is still open.
TEST_F(Connect, OnAPhoneTheFirstCameraIsChosenAndStored) {
  start("iPhone5,2");
  found();
  capture.fake_camera(0).status = PermissionStatus::unknown;
  EXPECT_EQ(press_connect(), nullptr);
  EXPECT_EQ(at(el::window3.cameradevice).selected_index(), 0);
  EXPECT_EQ(stored("cameradevice"), platform::StoredValue(0.0));
  EXPECT_EQ(capture.fake_camera(0).requests, 1);
}

TEST_F(Connect, ARefusedPositionEndsThisPressAndLaterPressesSkipTheQuestion) {
  start();
  found();
  // The position is asked for only with remote assistance on.
  remote_assist(true);
  platform.position.set_available(true);
  platform.position.status = PermissionStatus::unknown;
  EXPECT_EQ(press_connect(), nullptr);
  ASSERT_TRUE(platform.position.pending());
  ASSERT_TRUE(platform.position.answer(PermissionStatus::denied));
  // The flag keeps the refusal; the second press below connects without a new request.
  EXPECT_TRUE(st.connectGPS_cansel);
  EXPECT_EQ(rtmp.connections().size(), 1u);
  EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.connection.name);

  ConnectionRecord* nc = press_connect();
  EXPECT_NE(nc, nullptr);
  EXPECT_EQ(platform.position.requests, 1);
}

struct PositionCase {
  const char* name;
  bool available;
  PermissionStatus status;
  // Empty where no question is expected; the press itself must then connect.
  std::optional<PermissionStatus> answer;
  int requests;
  bool connects;
};

class PositionStep : public Connect, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PositionStep, OnlyAnUngrantedSensorIsAskedAndOnlyARefusalStops) {
  const auto& c = GetParam();
  start();
  found();
  remote_assist(true);
  platform.position.set_available(c.available);
  platform.position.status = c.status;
  ConnectionRecord* nc = press_connect();
  if (c.answer) {
    ASSERT_TRUE(platform.position.answer(*c.answer));
    if (rtmp.connections().size() > 1) nc = &*rtmp.connections().back();
  }
  EXPECT_EQ(platform.position.requests, c.requests);
  EXPECT_EQ(nc != nullptr, c.connects);
  // Set by a refusal and by nothing else in these cases.
  EXPECT_EQ(st.connectGPS_cansel, !c.connects);
}

// A missing sensor is passed over even with an unknown status, and a granted one is not asked; the
// two asked cases differ only in the answer and its outcome.
INSTANTIATE_TEST_SUITE_P(
    Sensor, PositionStep,
    ::testing::Values(
        PositionCase{"no_sensor", false, PermissionStatus::unknown, std::nullopt, 0, true},
        PositionCase{"already_granted", true, PermissionStatus::granted, std::nullopt, 0, true},
        PositionCase{"asked_and_granted", true, PermissionStatus::unknown,
                     PermissionStatus::granted, 1, true},
        PositionCase{"asked_and_refused", true, PermissionStatus::unknown, PermissionStatus::denied,
                     1, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Connect, WithoutRemoteAssistanceThePositionIsNotAsked) {
  start();
  found();
  platform.position.set_available(true);
  // The sensor is set up as in asked_and_granted, so the missing remote assistance alone keeps the
  // count at 0.
  platform.position.status = PermissionStatus::unknown;
  EXPECT_NE(press_connect(), nullptr);
  EXPECT_EQ(platform.position.requests, 0);
}

// ---------------------------------------------------------------- automatic connect

TEST_F(Connect, ASignInWhileABroadcastIsWantedConnects3000MsLater) {
  start();
  // Set before the sign-in in found(), which starts the timer when a broadcast is wanted.
  st.publish_encode_fast_auto = true;
  found();
  remote_assist(true);
  EXPECT_TRUE(running(st.doConnect_timer_ID));
  // Stops 1 ms short of 3000, so the next step shows the exact moment; up to then there is just
  // the probe.
  platform.advance_ms(2999);
  EXPECT_EQ(rtmp.connections().size(), 1u);
  platform.advance_ms(1);
  ASSERT_EQ(rtmp.connections().size(), 2u);
  EXPECT_EQ(rtmp.connection(1).uri, kDirect1935);
  // Remote assistance was turned on after the timer had started, yet the tag is sent: the
  // arguments are taken when the connect runs.
  EXPECT_EQ(rtmp.connection(1).args, (platform::AmfArgs{"alice_ch01"}));
  EXPECT_TRUE(st.fast_syncHandler_pass);
  EXPECT_FALSE(running(st.doConnect_timer_ID));
  platform.advance_ms(10000);
  EXPECT_EQ(rtmp.connections().size(), 2u);
}

TEST_F(Connect, AConnectionMadeByHandBeforeTheAutomaticConnectIsKept) {
  start();
  st.publish_encode_fast_auto = true;
  found();
  EXPECT_TRUE(running(st.doConnect_timer_ID));
  // 1000 ms here and 2000 ms below reach the moment the automatic connect is due.
  platform.advance_ms(1000);
  ASSERT_NE(press_connect(), nullptr);
  const auto made = rtmp.connections().size();
  // A disconnect clears this flag, as in the second-press test, so its staying true shows that the
  // timer left the connection alone.
  st.publish_encode = true;
  platform.advance_ms(2000);
  EXPECT_FALSE(running(st.doConnect_timer_ID));
  EXPECT_EQ(rtmp.connections().size(), made);
  EXPECT_TRUE(st.nc);
  EXPECT_TRUE(st.publish_encode);
}

}  // namespace
}  // namespace vexa::test
