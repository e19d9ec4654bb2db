// The teardown, the closing check and the road back after a loss, on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/link/link_fixture.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

namespace code = platform::rtmp_code;

class Teardown : public LinkFixture {
 protected:
  // The screen lock of a broadcast: the mask shown, full screen on.
  void lock() {
    at(el::maskmat_mc).set_visible(true);
    st.fullScreen = true;
  }
  bool unlocked() {
    return !at(el::maskmat_mc).visible() &&
           st.myRemoteSO3_setPropertyID->running();  // the lock state is announced
  }
};

TEST_F(Teardown, WithNothingSetUpItCompletesAndCanRunTwice) {
  start();
  app.link.teardown.ns_close_reject();
  app.link.teardown.ns_close_reject();
  EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.connection.name);
  EXPECT_EQ(prompt(), "システムから切断しました.接続をタッチして再接続してください.");
}

TEST_F(Teardown, AFailedFirstConnectionIsTornDownWithoutASpeedTestObject) {
  start();
  found();
  ConnectionRecord* nc = press_connect();
  ASSERT_NE(nc, nullptr);
  nc->status(code::connect_failed);
  EXPECT_EQ(st.test_speed, nullptr);
  EXPECT_EQ(st.nc, nullptr);
  EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.connection.name);
  EXPECT_EQ(prompt(), "サーバが見つかりません.");
  // Pressing again makes a new connection.
  EXPECT_NE(press_connect(), nullptr);
}

TEST_F(Teardown, ALossReleasesEverythingAndResetsTheScreen) {
  start();
  auto& nc = connected();
  auto& s = test_app.screen();
  // What a broadcast and remote assistance would have left behind.
  for (const char* name :
       {"remote_stop_move", "remote_pointer_l", "remote_pointer_s", "remote_text_mc",
        "remote_pointer_mat_s", "remote_text_s", "remote_pointer_mat_r", "remote_text_r",
        "remote_gps_msg", "remote_level", "lock_bt", "maskmat_mc", "window3",
        "mail_and_copy_window", "remote_video_fps_bft_view", "remotemoni_mat"}) {
    s[name].set_visible(true);
  }
  s[el::moni_mat].set_visible(false);
  for (const char* text :
       {"remote_stat_txt", "micsoundlevel_Text", "send_video_fps_bft_q_view/fpsText_send",
        "send_video_fps_bft_q_view/bufferLenText_send", "send_video_fps_bft_q_view/q_seting_TEXT",
        "resive_video_fps_bft_view/fpsText", "resive_video_fps_bft_view/bufferLenText",
        "remote_video_fps_bft_view/fpsText", "remote_video_fps_bft_view/SizeText"}) {
    s[text].set_text("x");
  }
  s[el::level.mask].set_height(99);
  s[el::doPublish_mc].set_state(el::doPublish_mc.broadcast_stop.name);
  s[el::setup_mc].set_state(el::setup_mc.active.name);
  for (const char* name : {"size_mc", "cameradevice", "fps_mc", "keyf_Slider", "audiocodec_mc",
                           "video_preset3", "audio_preset2", "ugoki_fast_bt", "video_codec"}) {
    win(name).set_enabled(false);
  }
  st.publishName_list_enabled = false;
  st.fast_syncHandler_pass = true;
  st.fullScreen = true;
  at(el::videoCamera).set_rect({0, 0, 1280, 720});
  for (auto* timer :
       {&st.updateStreamValues_ID, &st.stopcounter_ID, &st.updateStreamSendValues_ID,
        &st.connect_eventTimer, &st.connect_eventTimer_fast, &st.pfb_ID, &st.pfb_fpsup_ID}) {
    (*timer)->start();
  }
  surfaces.fake("videoCamera").attach(capture.fake_camera(0));
  ASSERT_NE(st.myRemoteSO, nullptr);
  ASSERT_NE(st.test_speed, nullptr);
  st.count = 3;
  // A broadcast, the self-monitor and a return video, each with its stream; the map open and
  // an arrow lit.
  st.nsPublish = st.nc->create_published_stream();
  st.nc_r = rtmp.create_connection();
  st.nsPlay = st.nc_r->create_played_stream();
  st.nc_remote = rtmp.create_connection();
  st.nsPlayremote = st.nc_remote->create_played_stream();
  auto& monitor = *rtmp.connections()[rtmp.connections().size() - 2];
  auto& back = *rtmp.connections().back();
  platform.web_views.view("gpsView")->set_rect(1, 2, 300, 200);
  at(el::Arrow_mc.move_dwon_enter).set_visible(true);

  nc.status(code::connect_closed);

  EXPECT_TRUE(nc.published_stream()->closed);
  EXPECT_TRUE(monitor.played_stream()->closed);
  EXPECT_TRUE(monitor.closed);
  EXPECT_TRUE(back.played_stream()->closed);
  EXPECT_TRUE(back.closed);
  for (const bool gone : {!st.nsPublish, !st.nsPlay, !st.nc_r, !st.nsPlayremote, !st.nc_remote})
    EXPECT_TRUE(gone);
  EXPECT_EQ(platform.web_views.view("gpsView")->rect().width, 0);
  EXPECT_FALSE(at(el::Arrow_mc.move_dwon_enter).visible());
  for (const char* name :
       {"remote_stop_move", "remote_pointer_l", "remote_pointer_s", "remote_text_mc",
        "remote_pointer_mat_s", "remote_text_s", "remote_pointer_mat_r", "remote_text_r",
        "remote_gps_msg", "remote_level", "lock_bt", "maskmat_mc", "window3", "speed_mat_mc",
        "mail_and_copy_window", "remote_video_fps_bft_view", "remotemoni_mat"}) {
    EXPECT_FALSE(s[name].visible()) << name;
  }
  EXPECT_TRUE(s[el::moni_mat].visible());
  for (const char* text :
       {"remote_stat_txt", "micsoundlevel_Text", "send_video_fps_bft_q_view/fpsText_send",
        "send_video_fps_bft_q_view/bufferLenText_send", "send_video_fps_bft_q_view/q_seting_TEXT",
        "resive_video_fps_bft_view/fpsText", "resive_video_fps_bft_view/bufferLenText",
        "remote_video_fps_bft_view/fpsText", "remote_video_fps_bft_view/SizeText"}) {
    EXPECT_EQ(s[text].text(), "") << text;
  }
  EXPECT_EQ(s[el::level.mask].height(), 0);
  EXPECT_EQ(s[el::doPublish_mc].state(), el::doPublish_mc.broadcast_passive.name);
  EXPECT_EQ(s[el::setup_mc].state(), el::setup_mc.passive.name);
  EXPECT_EQ(s[el::connectButton_mc].state(), el::connectButton_mc.connection.name);
  EXPECT_EQ(s[el::doSubscribe_mc].state(), el::doSubscribe_mc.option.name);
  for (const char* name : {"size_mc", "cameradevice", "fps_mc", "keyf_Slider", "audiocodec_mc",
                           "video_preset3", "audio_preset2", "ugoki_fast_bt", "video_codec"}) {
    EXPECT_TRUE(win(name).enabled()) << name;
  }
  EXPECT_TRUE(st.publishName_list_enabled);
  EXPECT_FALSE(st.fast_syncHandler_pass);
  EXPECT_FALSE(st.fullScreen);
  EXPECT_EQ(at(el::videoCamera).rect(),
            (ui::Rect{st.fast_x, st.fast_y, st.fast_width, st.fast_heght}));
  for (auto* timer :
       {&st.updateStreamValues_ID, &st.stopcounter_ID, &st.updateStreamSendValues_ID,
        &st.connect_eventTimer, &st.connect_eventTimer_fast, &st.pfb_ID, &st.pfb_fpsup_ID}) {
    EXPECT_FALSE((*timer)->running());
  }
  EXPECT_FALSE(surfaces.fake("videoCamera").attached());
  EXPECT_EQ(st.nc, nullptr);
  EXPECT_EQ(st.test_speed, nullptr);
  EXPECT_EQ(st.count, 0);
  EXPECT_EQ(at(el::speed_mat_mc.progres_txt).text(), "");
  for (auto* object :
       {&st.myRemoteSO, &st.myRemoteSO2, &st.myRemoteSO3, &st.myRemoteSO4, &st.myRemoteSO5}) {
    EXPECT_EQ(*object, nullptr);
  }
  EXPECT_FALSE(nc.shared_object("live_a")->joined);  // cleared
  // No broadcast was wanted: the signed-in look stays, the connect button ready.
  EXPECT_FALSE(at(el::window_fast).visible());
  EXPECT_TRUE(at(el::connectButton_mc).visible());
}

// One row sets the platform and the saved quality mode, and says which of the three dependent
// controls may be used after a loss. The camera list has no field because it is freed in each
// case.
struct UnlockCase {
  const char* name;
  const char* os;    // "" for the desktop
  int quality_mode;  // quority_mc position
  bool codec_enabled;
  bool bps_enabled;
  bool qvalue_enabled;
};

class TeardownUnlock : public Teardown, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(TeardownUnlock, TheListsFollowThePlatformAndTheQualityMode) {
  const auto& c = GetParam();
  platform.record.preload({{"quority_mc", static_cast<double>(c.quality_mode)}});
  start(c.os);
  auto& nc = connected();
  for (const char* name : {"cameradevice", "video_codec", "bps_mc", "qvalue_mc"})
    win(name).set_enabled(false);
  nc.status(code::connect_closed);
  EXPECT_TRUE(at(el::window3.cameradevice).enabled());
  EXPECT_EQ(at(el::window3.video_codec).enabled(), c.codec_enabled);
  EXPECT_EQ(at(el::window3.bps_mc).enabled(), c.bps_enabled);
  EXPECT_EQ(at(el::window3.qvalue_mc).enabled(), c.qvalue_enabled);
}

// Position 0 frees qvalue_mc only, position 1 bps_mc only, and position 2 both. The phone row
// repeats position 2 and differs from desktop_custom only in the codec list, which stays disabled.
// The row names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Platforms, TeardownUnlock,
                         ::testing::Values(UnlockCase{"desktop_image", "", 0, true, false, true},
                                           UnlockCase{"desktop_motion", "", 1, true, true, false},
                                           UnlockCase{"desktop_custom", "", 2, true, true, true},
                                           UnlockCase{"phone_custom", "Linux; Android 12", 2, false,
                                                      true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- closing check

struct CheckCase {
  // The status line as it stands when the timer fires. The check decides by comparing this text.
  const char* shown;
  bool login_window;
  const char* after;  // the status line after the check
  bool unlocks;
};

class ClosingCheck : public Teardown, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ClosingCheck, TheKnownTextsKeepItSilent) {
  const auto& c = GetParam();
  start();
  at(el::window_fast).set_visible(c.login_window);
  at(el::prompt).set_text(c.shown);
  lock();
  st.network_close_text_ID->start();
  platform.advance_ms(3000);
  EXPECT_EQ(prompt(), c.after);
  EXPECT_FALSE(st.network_close_text_ID->running());
  EXPECT_EQ(unlocked(), c.unlocks);
  EXPECT_EQ(st.fullScreen, !c.unlocks);
}

// A known text stays as it is, even with the sign-in window open. Any other text in the table is
// replaced: with the window closed by the reconnect hint, which also releases the lock, and with
// the window open by the logout text, which leaves the lock alone.
INSTANTIATE_TEST_SUITE_P(
    Texts, ClosingCheck,
    ::testing::Values(
        CheckCase{"回線スピードの測定中です.", false, "回線スピードの測定中です.", false},
        CheckCase{"タイトル名を選択し,放送開始ボタンで本放送が始まります.", false,
                  "タイトル名を選択し,放送開始ボタンで本放送が始まります.", false},
        CheckCase{
            "システムから接続を拒否されました.ライブ数が上限に達している可能性があります.", false,
            "システムから接続を拒否されました.ライブ数が上限に達している可能性があります.", false},
        CheckCase{"サーバが見つかりません.", true, "サーバが見つかりません.", false},
        CheckCase{"iOSユーザーが退出しましたので,品質設定を変更しました.", false,
                  "iOSユーザーが退出しましたので,品質設定を変更しました.", false},
        CheckCase{"システムから切断しました.接続をタッチして再接続してください.", false,
                  "配信サーバーと切断しました.接続ボタンで再開できます.", true},
        CheckCase{"", true, "ログアウトまたはシステムから切断しました.", false},
        // The probe's refusal is not among the texts: only the connection's is.
        CheckCase{"システムから接続を拒否されました."
                  "原因として、接続数が上限に達している場合等があります.",
                  true, "ログアウトまたはシステムから切断しました.", false}));

TEST_F(Teardown, AProbeClosureWhileBroadcastingLeavesTheBroadcastAlone) {
  start();
  connected();
  st.nsPublish = st.nc->create_published_stream();
  ASSERT_TRUE(st.nsPublish);
  at(el::prompt).set_text("本放送を開始しました.LOCKボタンで画面が固定されます.");
  lock();
  st.network_close_text_ID->start();  // the connect step closed the probe connection
  platform.advance_ms(3000);
  EXPECT_EQ(prompt(), "本放送を開始しました.LOCKボタンで画面が固定されます.");
  EXPECT_FALSE(st.network_close_text_ID->running());
  EXPECT_FALSE(unlocked());
}

// On a slow line the speed test outlasts the 3000 ms after the connect step closed the probe
// connection, and the status line moves on (here to the peer's stream): while the media
// connection is being made or is up, nothing was lost.
class ClosingCheckWhileConnecting : public Teardown, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosingCheckWhileConnecting, StaysSilentAndKeepsTheLock) {
  const bool up = GetParam();
  start();
  found();
  ConnectionRecord* nc = press_connect();
  ASSERT_NE(nc, nullptr);
  platform.run_pending();  // the probe connection's closure
  ASSERT_TRUE(running(st.network_close_text_ID));
  if (up) nc->succeed();  // the speed test starts
  const std::string moved_on = "instructor_ch01のストリームに接続中です.";
  at(el::prompt).set_text(moved_on);
  lock();
  platform.advance_ms(3000);
  EXPECT_FALSE(running(st.network_close_text_ID));
  EXPECT_EQ(prompt(), moved_on);
  EXPECT_FALSE(unlocked());
  EXPECT_TRUE(st.fullScreen);
}

INSTANTIATE_TEST_SUITE_P(MediaConnection, ClosingCheckWhileConnecting, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Up" : "BeingMade"; });

// ---------------------------------------------------------------- a disconnect on air

// On air with the self-monitor playing and the screen locked, as a user gets there: connected,
// the speed test's end makes the publish button usable, publish, monitor, lock.
class OnAir : public Teardown {
 protected:
  // glasses: the code of the glasses chosen on the share window ("" leaves the default).
  void go_on_air(std::string_view glasses = "") {
    start();
    ASSERT_NO_FATAL_FAILURE(connected());
    auto& grass = at(el::mail_and_copy_window.grass_type);
    for (int i = 0; i < static_cast<int>(grass.items().size()); ++i) {
      if (grass.items()[static_cast<std::size_t>(i)].data == glasses) grass.set_selected_index(i);
    }
    app.capture.config.startCamera();
    app.broadcast.publisher.open_publishing();  // what the speed test's end does
    at(el::connect_r_server_text).set_text("rtmp://media.example:1935/live_zadmin");
    ASSERT_TRUE(ui::user_click(test_app.screen(), "doPublish_mc"));
    ASSERT_EQ(at(el::doPublish_mc).state(), el::doPublish_mc.broadcast_stop.name);
    ASSERT_TRUE(ui::user_click(test_app.screen(), "doSubscribe_mc"));
    monitor = &*rtmp.connections().back();
    monitor->succeed();
    ASSERT_NE(monitor->played_stream(), nullptr);
    ASSERT_TRUE(ui::user_click(test_app.screen(), "lock_bt"));
    ASSERT_TRUE(at(el::maskmat_mc).visible());
    publishing = rtmp.connection_to(kDirect1935);
    ASSERT_NE(publishing, nullptr);
  }
  ConnectionRecord* publishing = nullptr;
  ConnectionRecord* monitor = nullptr;
};

TEST_F(OnAir, TheDisconnectButtonClosesThePublishingAndTheMonitorConnections) {
  ASSERT_NO_FATAL_FAILURE(go_on_air());
  // The same button connects and disconnects. With a connection open, a click closes it.
  ASSERT_TRUE(ui::user_click(test_app.screen(), "connectButton_mc"));
  EXPECT_TRUE(publishing->closed);
  EXPECT_TRUE(publishing->published_stream()->closed);
  EXPECT_TRUE(monitor->closed);
  EXPECT_TRUE(monitor->played_stream()->closed);
  EXPECT_EQ(st.nc, nullptr);
  EXPECT_EQ(st.nc_r, nullptr);
  EXPECT_EQ(st.nsPublish, nullptr);
  EXPECT_EQ(st.nsPlay, nullptr);
  // The wish to broadcast is dropped here, unlike in a loss, where it survives and starts the road
  // back.
  EXPECT_FALSE(st.publish_encode);
  // The closed status that follows runs the closing check, which releases the lock.
  platform.run_pending();
  // The check waits 3000 ms, so the lock outlasts the closing of the connections by that time.
  platform.advance_ms(3000);
  EXPECT_FALSE(st.fullScreen);
  EXPECT_EQ(prompt(), "配信サーバーと切断しました.接続ボタンで再開できます.");
  EXPECT_FALSE(running(st.next_paramater_set_ID));  // a disconnect by hand: no way back
}

TEST_F(OnAir, ALossWhileLockedReleasesTheLockAndClosesTheMonitor) {
  ASSERT_NO_FATAL_FAILURE(go_on_air());
  st.publish_encode = false;  // nothing to resume: the closing check has the last word
  publishing->status(code::connect_closed);
  EXPECT_TRUE(monitor->closed);
  EXPECT_TRUE(monitor->played_stream()->closed);
  EXPECT_FALSE(at(el::maskmat_mc).visible());  // the teardown hides the mask at once
  platform.run_pending();
  platform.advance_ms(3000);
  EXPECT_FALSE(st.fullScreen);
  EXPECT_TRUE(running(st.myRemoteSO3_setPropertyID));  // the unlock is announced
  EXPECT_EQ(prompt(), "配信サーバーと切断しました.接続ボタンで再開できます.");
}

// Signed out on air with the monitor playing: the closing statuses that follow tear down
// nothing more, and only the login window and the status line show.
TEST_F(OnAir, ASignOutWhileMonitoringLeavesOnlyTheLoginWindow) {
  ASSERT_NO_FATAL_FAILURE(go_on_air());
  ASSERT_TRUE(ui::user_click(test_app.screen(), "setup_bt_mc"));
  platform.run_pending();  // the closed statuses of the connections let go of
  platform.advance_ms(3000);
  for (const char* hidden : {"moni_mat", "video_mat", "remotemoni_mat", "maskmat_mc", "videoCamera",
                             "videoresive", "speed_mat_mc", "connectButton_mc"}) {
    EXPECT_FALSE(at_path(hidden).visible()) << hidden;
  }
  EXPECT_TRUE(at(el::window_fast).visible());
  EXPECT_EQ(prompt(), "ログアウトまたはシステムから切断しました.");
}

// A connection made again before the closing status of the one torn down has come is not torn
// down by that status.
TEST_F(OnAir, TheClosingStatusOfAConnectionLetGoOfLeavesTheNextOneAlone) {
  ASSERT_NO_FATAL_FAILURE(go_on_air());
  ASSERT_TRUE(ui::user_click(test_app.screen(), "connectButton_mc"));  // disconnect
  ConnectionRecord* again = press_connect();
  ASSERT_NE(again, nullptr);
  platform.run_pending();
  EXPECT_FALSE(again->closed);
  EXPECT_NE(st.nc, nullptr);
  again->succeed();
  EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.disconnection.name);
}

// Glasses that lock the screen 5 s after the start: a loss before then takes the road back
// with the lock's timer stopped, so no mask or full screen comes over the login window.
TEST_F(OnAir, ALossBeforeTheGlassesLockStopsTheLock) {
  ASSERT_NO_FATAL_FAILURE(go_on_air("EMBT35"));
  ASSERT_TRUE(running(st.encoderlock_timer_ID));
  ASSERT_TRUE(ui::user_click(test_app.screen(), "maskmat_mc/unlock_bt"));
  ASSERT_TRUE(st.publish_encode);
  publishing->status(code::connect_closed);
  platform.advance_ms(5000);
  EXPECT_TRUE(at(el::window_fast).visible());
  EXPECT_FALSE(at(el::maskmat_mc).visible());
  EXPECT_FALSE(st.fullScreen);
}

// ---------------------------------------------------------------- the road back

TEST_F(Teardown, ALossWhileBroadcastingSignsInAgainAfter3000MsAndReconnects) {
  start();
  auto& nc = connected();
  app.account.login.param_check();  // remember the sign-in
  st.publish_encode = true;
  prompts.clear();
  const std::size_t sent = platform.http.sent().size();

  using Stage = Reconnect::Stage;
  const auto stage = [this] { return app.session.reconnect.stage(); };
  EXPECT_EQ(stage(), Stage::idle);
  nc.status(code::connect_closed);
  EXPECT_EQ(stage(), Stage::torn_down);
  EXPECT_EQ(prompt(), "ログアウトまたはシステムから切断しました.再接続中です.");
  EXPECT_TRUE(at(el::window_fast).visible());
  EXPECT_EQ(st.sname, "");
  EXPECT_EQ(st.apname, "");
  EXPECT_EQ(st.cname, "");
  EXPECT_TRUE(st.publish_encode);  // the teardown leaves it
  EXPECT_TRUE(running(st.network_close_text_ID));
  EXPECT_TRUE(running(st.next_paramater_set_ID));

  platform.advance_ms(2999);
  EXPECT_EQ(platform.http.sent().size(), sent);
  platform.advance_ms(1);
  // The closing check fires first, then the sign-in restores the remembered fields and signs in.
  EXPECT_EQ(prompts, (std::vector<std::string>{
                         "システムから切断しました.接続をタッチして再接続してください.", "",
                         "ログアウトまたはシステムから切断しました.再接続中です.",
                         "ログアウトまたはシステムから切断しました.",
                         "サーバと通信中です.しばらくお待ちください."}));
  ASSERT_EQ(platform.http.sent().size(), sent + 1);
  EXPECT_NE(platform.http.sent().back().request.url.find("mobile.php"), std::string::npos);
  EXPECT_FALSE(running(st.next_paramater_set_ID));
  EXPECT_EQ(stage(), Stage::signing_in_again);

  // The sign-in road leads through the probe to the automatic connect 3000 ms after it.
  const std::size_t before = rtmp.connections().size();
  sign_in(true);
  ASSERT_EQ(rtmp.connections().size(), before + 1);
  EXPECT_EQ(stage(), Stage::probing);
  rtmp.connections().back()->succeed();
  EXPECT_TRUE(running(st.doConnect_timer_ID));
  platform.advance_ms(3000);
  ASSERT_EQ(rtmp.connections().size(), before + 2);
  EXPECT_EQ(rtmp.connections().back()->uri, kDirect1935);
  EXPECT_EQ(stage(), Stage::connecting);
  rtmp.connections().back()->succeed();
  EXPECT_EQ(prompt(), "回線スピードの測定中です.");
  EXPECT_EQ(stage(), Stage::publishing_again);  // the speed test's end publishes again
}

TEST_F(Teardown, ALossWhileBroadcastingWithoutASavedSignInStopsAtTheSignInScreen) {
  start();
  auto& nc = connected();
  st.publish_encode = true;
  const std::size_t sent = platform.http.sent().size();
  nc.status(code::connect_closed);
  platform.advance_ms(3000);
  EXPECT_EQ(prompt(), "ユーザー名,パスワードを入力してログインしてください.");
  EXPECT_TRUE(at(el::window_fast).visible());
  platform.advance_ms(30000);
  EXPECT_EQ(platform.http.sent().size(), sent);
  EXPECT_EQ(rtmp.connections().size(), 2u);
}

}  // namespace
}  // namespace vexa::test
