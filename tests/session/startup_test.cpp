#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/test_app.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

std::set<std::string> visible_top_level(ui::Screen& screen) {
  std::set<std::string> out;
  for (auto* e : screen.stacking_order()) {
    if (e->visible()) out.insert(e->name());
  }
  return out;
}

TEST(Startup, CreatesTheTwentyFiveTimersInTableOrderAndLeavesNoneRunning) {
  TestApp t;
  t.start();
  auto& st = t.state();
  const std::vector<std::pair<const platform::Timer*, int>> table = {
      {st.connect_eventTimer.get(), 5000},
      {st.connect_eventTimer_fast.get(), 1000},
      {st.portscan_ID2.get(), 3000},
      {st.portscan_ID3.get(), 1500},
      {st.portscan_ID5.get(), 1500},
      {st.updateStreamValues_ID.get(), 1000},
      {st.updateStreamSendValues_ID.get(), 1000},
      {st.doConnect_timer_ID.get(), 3000},
      {st.updateStreamValues2_ID.get(), 1000},
      {st.myRemoteSO3_setPropertyID.get(), 1000},
      {st.encoderlock_timer_ID.get(), 5000},
      {st.webconnec_retry_ID.get(), 30000},
      {st.auto_publish_ID.get(), 2000},
      {st.varsion_dsip_audo_close_ID.get(), 10000},
      {st.stopcounter_ID.get(), 500},
      {st.ReStart_ID.get(), 5000},
      {st.pfb_ID.get(), 10000},
      {st.pfb_fpsup_ID.get(), 30000},
      {st.FFMPEG_transcoderurl_ID.get(), 5000},
      {st.Transcode_textTimer_ID.get(), 60000},
      {st.Transcode_textTimer2_ID.get(), 60000},
      {st.network_close_text_ID.get(), 3000},
      {st.next_paramater_set_ID.get(), 3000},
      {st.nsPlayremote_timer_ID.get(), 5000},
      {st.send_video_view_updown_visible_timer_ID.get(), 5000},
  };
  const auto& created = t.platform.timers.timers();
  ASSERT_EQ(created.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(created[i], table[i].first) << "timer " << i << " out of table order";
    EXPECT_EQ(created[i]->delay_ms(), table[i].second) << "timer " << i;
  }
  EXPECT_EQ(t.platform.timers.running_count(), 0);
  t.platform.advance_ms(120000);
  EXPECT_EQ(t.platform.timers.ticks(), 0u);
}

TEST(Startup, CreatesTheFiveHttpClientsOnce) {
  TestApp t;
  t.start();
  auto& st = t.state();
  const std::vector<const platform::HttpClient*> expected = {
      st.loader.get(), st.TOKEN_SETINGloader.get(), st.FFMPEG_URLloader.get(),
      st.FFMPEGloader.get(), st.BROADCASTER_Vertionloader.get()};
  ASSERT_EQ(t.platform.http.clients().size(), 5u);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(t.platform.http.clients()[i], expected[i]);
  EXPECT_TRUE(t.platform.http.sent().empty());
  t.app.session.startup.run();  // a second call changes nothing
  EXPECT_EQ(t.platform.http.created(), 5);
  EXPECT_EQ(t.platform.timers.timers().size(), 25u);
}

TEST(Startup, ShowsTheSignedOutLook) {
  TestApp t;
  t.start();
  // Nothing remembered: the sign-in step shows the login window; the remote-assist texts are
  // empty.
  EXPECT_EQ(visible_top_level(t.screen()),
            (std::set<std::string>{"prompt", "remote_ch_txt", "remote_stat_txt", "Arrow_mc",
                                   "window_fast"}));
  EXPECT_EQ(t.screen()[el::doPublish_mc].state(), el::doPublish_mc.broadcast_passive.name);
  EXPECT_EQ(t.screen()[el::setup_mc].state(), el::setup_mc.passive.name);
  EXPECT_EQ(t.screen()[el::doSubscribe_mc].state(), el::doSubscribe_mc.active_recive_monitor.name);
  EXPECT_EQ(t.screen()[el::window3].state(), el::window3.page1.name);
  EXPECT_FALSE(t.screen()[el::window3.bps_mc].enabled());
  EXPECT_EQ(t.screen()[el::window3.keyf_level_list].row_count(), 6);
  EXPECT_TRUE(t.platform.keep_awake.held());
  EXPECT_EQ(t.state().Capabilities_os, "PC");
  EXPECT_EQ(t.state().file_byte, 10000);
}

TEST(Startup, RaisesTheTwentySevenElementsInOrder) {
  TestApp t;
  t.start();
  const std::vector<std::string> expected = {"video_mat",
                                             "videoCamera",
                                             "send_video_fps_bft_q_view",
                                             "send_video_view_updown",
                                             "sound_mc",
                                             "level",
                                             "micsoundlevel_Text",
                                             "window3",
                                             "lock_bt",
                                             "maskmat_mc",
                                             "remotemoni_mat",
                                             "videoremote",
                                             "remote_video_fps_bft_view",
                                             "remote_text_r",
                                             "Arrow_mc",
                                             "remote_pointer_mat_r",
                                             "remote_video_view_updown",
                                             "remote_pointer_s",
                                             "remote_pointer_l",
                                             "remote_text_mc",
                                             "remote_stop_move",
                                             "remote_level",
                                             "remote_text_s",
                                             "remote_gps_msg",
                                             "remote_pointer_mat_s",
                                             "mail_and_copy_window",
                                             "speed_mat_mc"};
  const auto& order = t.screen().stacking_order();
  ASSERT_GE(order.size(), expected.size());
  std::vector<std::string> top;
  for (auto it = order.end() - static_cast<long>(expected.size()); it != order.end(); ++it)
    top.push_back((*it)->name());
  EXPECT_EQ(top, expected);
}

TEST(Startup, RecordsGeometryAndPlacesOverlaysAndCaptions) {
  TestApp t;
  t.start();
  auto& s = t.screen();
  auto& st = t.state();
  EXPECT_EQ(st.fast_width, s[el::videoCamera].width());
  EXPECT_EQ(st.aspect_mat, s[el::videoCamera].height() / s[el::videoCamera].width());
  EXPECT_EQ(st.remote_fast_x, s[el::videoremote].x());
  EXPECT_EQ(s[el::remote_video_view_updown].x(), st.remote_fast_x);
  EXPECT_EQ(st.xsize, 1280);
  for (auto [overlay, frame] : {std::pair{"send_video_fps_bft_q_view", "video_mat"},
                                std::pair{"resive_video_fps_bft_view", "moni_mat"}}) {
    EXPECT_EQ(s[overlay].x(), s[frame].x()) << overlay;
    EXPECT_EQ(s[overlay].y() + s[overlay].height(), s[frame].y() + s[frame].height()) << overlay;
  }
  EXPECT_EQ(s[el::title_info].text(), "タイトル名(LIVE対応分)");
  EXPECT_EQ(s[el::title_info].y(), s[el::publishName_list_text].y() - 30);
  EXPECT_EQ(s[el::title_info].format().size, 18);
  auto& server = s[el::window_fast.server_url_info];
  EXPECT_EQ(server.text(), "サーバアドレス");
  EXPECT_EQ(server.format(), (ui::TextFormat{18, 0xFFFFFF, ui::Align::right}));
}

TEST(Startup, PictureSizesDifferOnIos) {
  struct Case {
    const char* description;
    const char* at1;
    const char* at2;
  };
  const Case cases[] = {{"iPhone OS 7 iPhone5,2", "384x288(4:3)", "384x216(16:9)"},
                        {"Linux 6.1.0", "320x240(4:3)", "320x180(16:9)"}};
  for (const auto& c : cases) {
    TestApp t;
    t.platform.os.set_device(c.description);
    t.start();
    const auto& items = t.screen()[el::window3.size_mc].items();
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(items[1].label, c.at1);
    EXPECT_EQ(items[2].label, c.at2);
    EXPECT_EQ(items[1].data, std::string(c.at1).substr(0, 7));
    EXPECT_EQ(items[0], (ui::ListItem{"160x120(4:3)", "160x120"}));
    EXPECT_EQ(items[10], (ui::ListItem{"1920x1080(16:9)", "1920x1080"}));
    EXPECT_EQ(t.screen()[el::window3.video_codec].items()[0].data, "Sorenson");
    EXPECT_EQ(t.screen()[el::window3.audiocodec_mc].items()[1], (ui::ListItem{"Speex", "SPEEX"}));
  }
}

TEST(Startup, CameraNamesAndLabels) {
  // "USB " + the Shift_JIS bytes of ビデオ デバイス, one character per byte.
  const std::string sjis_chars = "USB \u0083r\u0083f\u0083I \u0083f\u0083o\u0083C\u0083X";
  const std::string sjis_bytes =
      "USB \x83r\x83"
      "f\x83I \x83"
      "f\x83o\x83"
      "C\x83X";
  const std::string readable = "USB  ビデオデバイス";
  struct Case {
    bool android;
    std::vector<std::string> names;
    std::vector<ui::ListItem> items;
    std::vector<std::string> name_array;
  };
  const Case cases[] = {
      {true,
       {"0", "1", "2"},
       {{"Rear camera", "0"}, {"Front camera", "1"}, {"2", "2"}},
       {"0", "1", "2"}},
      {false, {"0", "1"}, {{"0", "0"}, {"1", "1"}}, {"0", "1"}},
      {false,
       {sjis_chars + " #2", sjis_bytes},
       {{readable, readable}, {readable, readable}},
       {readable, readable}},
      {false,
       {"Cam " + sjis_chars},
       {{"Cam " + sjis_chars, "Cam " + sjis_chars}},
       {"Cam " + sjis_chars}},
      {false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    TestApp t;
    if (c.android) t.platform.os.set_device("Linux 3.4.0-perf");
    t.platform.devices.cameras = c.names;
    t.platform.devices.microphones = {"Built-in Audio", "USB Mic"};
    t.start();
    EXPECT_EQ(t.screen()[el::window3.cameradevice].items(), c.items);
    EXPECT_EQ(t.state().theNameArray_cam, c.name_array);
    EXPECT_EQ(
        t.screen()[el::window3.sounddevice].items(),
        (std::vector<ui::ListItem>{{"Built-in Audio", "Built-in Audio"}, {"USB Mic", "USB Mic"}}));
  }
}

TEST(Startup, StartParameters) {
  struct Case {
    std::map<std::string, std::string> parameters;
    bool secure;
    const char* sname;
    const char* cname;
  };
  const Case cases[] = {
      {{}, false, "", ""},
      {{{"secure", "true"}}, true, "", ""},
      {{{"secure", "True"}}, false, "", ""},
      {{{"secure", "TRUE"}}, false, "", ""},
      {{{"secure", "1"}}, false, "", ""},
      {{{"secure", " true"}}, false, "", ""},
      {{{"sname", "media.example%2Ejp"}, {"cname", "%E7%8F%BE%E5%A0%B4%201"}},
       false,
       "media.example.jp",
       "現場 1"},
      {{{"cname", "100%"}}, false, "", "100%"},
  };
  for (const auto& c : cases) {
    TestApp t;
    t.platform.lifecycle.set_start_parameters(c.parameters);
    t.start();
    EXPECT_EQ(t.state().secure, c.secure);
    EXPECT_EQ(t.state().sname, c.sname);
    EXPECT_EQ(t.state().cname, c.cname);
    EXPECT_EQ(t.state().apname, "");
  }
}

TEST(Startup, NetworkStateInTheStatusLine) {
  struct Case {
    bool list;
    std::vector<platform::NetworkInterface> interfaces;
    const char* prompt;
  };
  const Case cases[] = {
      {true, {{"eth0", true}}, ""},
      {true, {{"eth0", false}, {"wlan0", false}}, "通信回線が切断されています."},
      {true, {}, "通信回線が切断されています."},
      {false, {}, "drawn"},  // no list: the status line stays as drawn
  };
  for (const auto& c : cases) {
    TestApp t;
    t.screen()[el::prompt].set_text("drawn");
    t.platform.network.set_interfaces(c.interfaces);
    if (!c.list) t.platform.without_network_list();
    // Before the turn on which the sign-in step writes its own message.
    t.app.session.startup.run();
    EXPECT_EQ(t.screen()[el::prompt].text(), c.prompt);
  }
}

TEST(Startup, EndsWithOneSignInAfterThePasswordIsKnown) {
  TestApp t;
  t.platform.credentials.preload("conectiontoken_param_setup7/Passwordtext", "pw");
  t.platform.record.preload(
      {{"server_url", "web.example"}, {"userId", "alice"}, {"param_check", "ON"}});
  const auto sign_ins = [&] { return t.platform.http.sent().size(); };
  t.state().connectGPS_cansel = true;
  t.app.session.startup.run();
  EXPECT_EQ(sign_ins(), 0u);  // the keyring answers on a later turn
  t.platform.run_pending();
  ASSERT_EQ(sign_ins(), 1u);
  EXPECT_EQ(t.screen()[el::window_fast.Passwordtext].text(), "pw");
  EXPECT_FALSE(t.state().connectGPS_cansel);
  t.platform.advance_ms(60000);
  EXPECT_EQ(sign_ins(), 1u);
}

TEST(Startup, SignsInEvenWhenTheKeyringFails) {
  TestApp t;
  t.platform.credentials.set_failure("Cannot autolaunch D-Bus");
  t.start();
  // The sign-in step ran: nothing remembered, so it asks for input.
  EXPECT_TRUE(t.screen()[el::window_fast].visible());
  EXPECT_EQ(t.screen()[el::prompt].text(), "ユーザー名,パスワードを入力してログインしてください.");
  EXPECT_FALSE(t.app.core.settings.get("Passwordtext"));
}

TEST(Startup, GlassesBuildDoesNotSignInAtOnce) {
  TestApp t;
  t.state().bt350_app = true;
  t.start();
  EXPECT_FALSE(t.screen()[el::window_fast].visible());  // the version check comes first
  EXPECT_EQ(t.platform.http.sent().size(), 1u);
  EXPECT_EQ(t.platform.http.sent()[0].client_id,
            t.platform.http.client(t.state().BROADCASTER_Vertionloader.get()).id());
}

TEST(Startup, TextFormatsFollowThePlatform) {
  for (auto [description, size] :
       {std::pair{"Linux 3.4.0-perf", 23.0}, std::pair{"iPhone OS", 25.0}}) {
    TestApp t;
    t.platform.os.set_device(description);
    t.start();
    EXPECT_EQ(t.state().tf2.size, size);
    EXPECT_EQ(t.screen()[el::window3.size_mc].format(), t.state().tf2);
    EXPECT_EQ(t.screen()[el::window_fast.rtmpe_check_mc].visible(),
              std::string(description) != "iPhone OS");
  }
}

}  // namespace
}  // namespace vexa::test
