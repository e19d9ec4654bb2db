/*
 * Drives the main screen of a started test client through sign-in, sign-out, the error box and the
 * font setup, and reads the outcome back from element visibility, web views, timers and the prompt
 * line. The fixture hides the login window first, so that log_in() is called from the state in
 * which the program would call it. Most of the behaviour hangs on shared state: the publish flags
 * decide whether log_in() arms the reconnect timer, and the state of the connect button decides
 * whether signing out also tears down the media connections. Tests therefore set flags and button
 * states before the call they examine, and move timers on with advance_ms().
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "views/arrows.hpp"
#include "core/status_line.hpp"
#include "core/text_formats.hpp"
#include "tests/support/test_app.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

// The main screen on a started client; what it asks of the other subsystems is read back from
// the screen and the web views they own.
struct MainScreenTest : ::testing::Test {
  // GoogleTest builds a new fixture for each test, so flags, texts and timers set in one test are
  // not carried into the next.
  void SetUp() override {
    t.start();
    t.screen()["window_fast"].set_visible(false);  // as an accepted sign-in leaves it
  }

  // What a broadcast with remote assistance leaves shown: both web views open, an arrow lit.
  void show_views_and_arrow() {
    // web_view_open() takes a width above zero as open, so a 300 by 200 rectangle is enough to
    // make both views count as open.
    for (const char* name : {"webView", "gpsView"})
      t.platform.web_views.view(name)->set_rect(1, 2, 300, 200);
    t.state().gps_view_flag = true;
    t.screen()["Arrow_mc"][arrows::indicator("move", "up")].set_visible(true);
  }
  // The view pointer is dereferenced unchecked, so the name must be one the platform already has.
  bool web_view_open(const char* name) { return t.platform.web_views.view(name)->rect().width > 0; }
  bool arrow_lit() { return t.screen()["Arrow_mc"][arrows::indicator("move", "up")].visible(); }

  // Returns a set, so a comparison ignores the stacking order but fails on a surplus element as
  // well as on a lacking one.
  std::set<std::string> visible_top_level() {
    std::set<std::string> out;
    for (auto* e : t.screen().stacking_order()) {
      if (e->visible()) out.insert(e->name());
    }
    return out;
  }

  TestApp t;
  MainScreen& main() { return t.app.link.main_screen; }
};

// The exact set expected after log_in() without app64; a new top-level element that is visible
// after sign-in has to be added here. With app64, publishName_list is shown in place of
// publishName_list_text and publishName_droplist_mc.
const std::set<std::string> signed_in = {"prompt",
                                         "remote_ch_txt",
                                         "remote_stat_txt",
                                         "Arrow_mc",
                                         "videoremote",
                                         "videoCamera",
                                         "videoresive",
                                         "micsoundlevel_Text",
                                         "sound_mc",
                                         "level",
                                         "setup_mc",
                                         "doPublish_mc",
                                         "doSubscribe_mc",
                                         "connectButton_mc",
                                         "video_mat",
                                         "moni_mat",
                                         "setup_bt_mc",
                                         "publishName_list_text",
                                         "publishName_droplist_mc",
                                         "title_info"};

// The second log_in() comes at 1500 ms, so the reconnect is due at 4500 ms. Had the first timer
// kept its own schedule, it would have fired at 3000 ms, inside the 2999 ms wait below.
TEST_F(MainScreenTest, LogInShowsTheSignedInLookAndTwiceKeepsOneReconnect) {
  t.state().publish_encode = true;
  main().log_in();
  t.platform.advance_ms(1500);
  main().log_in();
  EXPECT_EQ(visible_top_level(), signed_in);
  EXPECT_EQ(t.screen()[el::connectButton_mc].state(), el::connectButton_mc.connection.name);
  // Exactly one running timer shows that the second call reused the reconnect timer instead of
  // adding another.
  EXPECT_EQ(t.platform.timers.running_count(), 1);
  EXPECT_TRUE(t.state().doConnect_timer_ID->running());
  EXPECT_EQ(t.screen()["remote_ch_txt"].format(), t.state().tf4);  // the channel caption, styled
  int fired = 0;
  // Replaces the real connect with a counter, without restarting the timer. The handler stops the
  // timer, so a repeat cannot raise the count.
  t.state().doConnect_timer_ID->set_handler([&] {
    ++fired;
    t.state().doConnect_timer_ID->stop();
  });
  t.platform.advance_ms(2999);  // the second log_in restarted the 3000 ms
  EXPECT_EQ(fired, 0);
  t.platform.advance_ms(1);
  EXPECT_EQ(fired, 1);
}

// Either flag alone arms the timer; with both off log_in() leaves it stopped.
TEST_F(MainScreenTest, AutomaticReconnectOnlyWhenABroadcastIsWanted) {
  struct Case {
    bool publish_encode, fast_auto, reconnect;
  };
  for (const Case c :
       {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
    t.state().publish_encode = c.publish_encode;
    t.state().publish_encode_fast_auto = c.fast_auto;
    // The second case leaves the timer running. Without this stop the third case would pass even
    // if log_in() armed nothing.
    t.state().doConnect_timer_ID->stop();
    main().log_in();
    EXPECT_EQ(t.state().doConnect_timer_ID->running(), c.reconnect)
        << c.publish_encode << c.fast_auto;
  }
}

// app64 has to be set before log_in(), the call after which the chosen selector is read.
TEST_F(MainScreenTest, TitleSelectorVariant) {
  t.state().app64 = true;
  main().log_in();
  EXPECT_TRUE(t.screen()["publishName_list"].visible());
  EXPECT_FALSE(t.screen()["publishName_list_text"].visible());
  EXPECT_FALSE(t.screen()["publishName_droplist_mc"].visible());
}

TEST_F(MainScreenTest, LogOutWhileConnectedClosesMediaThenProbeConnections) {
  t.state().publish_encode = true;
  main().log_in();
  // This state stands for an open media connection. It is what separates this test from the next
  // one, where no teardown happens.
  t.screen()[el::connectButton_mc].set_state(el::connectButton_mc.disconnection.name);
  // With the reconnect timer these make three timers to be stopped, which gives the zero count
  // further down its meaning.
  t.state().FFMPEG_transcoderurl_ID->start();
  t.state().Transcode_textTimer_ID->start();
  ASSERT_TRUE(t.state().doConnect_timer_ID->running());  // the automatic connect, 3 s away
  show_views_and_arrow();
  // Goes through the button as a user would, so its event wiring is covered too; the following
  // tests call setup_bt_func() directly.
  ASSERT_TRUE(ui::user_click(t.screen(), "setup_bt_mc"));
  EXPECT_FALSE(web_view_open("webView"));
  EXPECT_FALSE(web_view_open("gpsView"));
  EXPECT_FALSE(t.state().gps_view_flag);
  EXPECT_FALSE(arrow_lit());
  // The teardown ran: the connect button is back.
  EXPECT_EQ(t.screen()[el::connectButton_mc].state(), el::connectButton_mc.connection.name);
  // Clearing this flag is also what keeps the log_in() at the end from arming a reconnect.
  EXPECT_FALSE(t.state().publish_encode);
  EXPECT_EQ(t.platform.timers.running_count(), 0);
  EXPECT_EQ(prompt_text(t.app.ctx), "ログアウトまたはシステムから切断しました.");
  EXPECT_EQ(t.screen()["prompt"].format(), t.state().tf4);
  // Signed out, the login window and the status line show; the teardown's monitor frame
  // `moni_mat` is not left over it. No timer runs: the automatic connect does not come.
  EXPECT_EQ(visible_top_level(),
            (std::set<std::string>{"prompt", "remote_ch_txt", "remote_stat_txt", "Arrow_mc",
                                   "window_fast"}));
  // The next sign-in does not reconnect by itself.
  main().log_in();
  EXPECT_FALSE(t.state().doConnect_timer_ID->running());
}

// The connect button is never put into its disconnection state here, so the views and the arrow
// must go while the media teardown is left out.
TEST_F(MainScreenTest, LogOutWhileOnlyProbingLeavesMediaConnectionsAlone) {
  main().log_in();
  show_views_and_arrow();
  main().setup_bt_func();
  EXPECT_FALSE(web_view_open("gpsView"));
  EXPECT_FALSE(arrow_lit());
  // No teardown: it would have written its closing message.
  EXPECT_EQ(prompt_text(t.app.ctx), "");
}

TEST_F(MainScreenTest, SetupBtFuncHidesTheRemoteAssistLayers) {
  for (const char* p : {"resive_video_fps_bft_view", "send_video_fps_bft_q_view",
                        "remote_video_fps_bft_view", "remote_text_r", "remote_pointer_mat_r",
                        "send_video_view_updown", "remote_video_view_updown"}) {
    // Shown first, so that finding them hidden afterwards is the work of setup_bt_func() and not
    // their initial state.
    t.screen()[p].set_visible(true);
  }
  t.screen()["remote_ch_txt"].set_text("[CH 3]");
  main().setup_bt_func();
  for (const char* p :
       {"resive_video_fps_bft_view", "send_video_fps_bft_q_view", "remote_video_fps_bft_view",
        "remote_text_r", "remote_pointer_mat_r", "send_video_view_updown",
        "remote_video_view_updown", "remote_pointer_mat_r/remote_pointer_mat_backline"}) {
    // This list also has the nested remote_pointer_mat_backline, which the test does not show
    // itself.
    EXPECT_FALSE(t.screen()[p].visible()) << p;
  }
  EXPECT_EQ(t.screen()["remote_ch_txt"].text(), "");
}

// The user name is entered before the error appears and must still be there after OK, so the user
// need not type it again.
TEST_F(MainScreenTest, ErrorBoxLeadsBackToTheLoginWindowWithItsInputs) {
  t.screen()["window_fast/userId"].set_text("field-user");
  t.screen()["error_msg/msg_text"].set_text("ライブがシステムに登録されていません.");
  t.screen()["error_msg"].set_visible(true);
  ASSERT_TRUE(ui::user_click(t.screen(), "error_msg/msg_ok"));
  EXPECT_FALSE(t.screen()["error_msg"].visible());
  EXPECT_TRUE(t.screen()["window_fast"].visible());
  EXPECT_EQ(t.screen()["window_fast/userId"].text(), "field-user");
}

TEST_F(MainScreenTest, FontsizeAppliesTheFormatsByKindOfControl) {
  auto& s = t.screen();
  auto& st = t.state();
  struct Case {
    const char* path;
    ui::TextFormat normal;
    // nullopt means that no separate format is set for the disabled state; remote_type differs in
    // using tf2 for both.
    std::optional<ui::TextFormat> disabled;
    double row_height;
  };
  // The expected formats are copied here, before fontsize() runs again, so a second run that
  // altered them would show up as a mismatch.
  const Case cases[] = {
      {"window3/cameradevice", st.tf2, st.tf2_disenabled, 40},
      {"publishName_list", st.tf2, st.tf2_disenabled, 40},
      {"mail_and_copy_window/limit_mc", st.tf2, std::nullopt, 40},
      {"mail_and_copy_window/remote_type", st.tf2, st.tf2, 40},
      {"window3/ugoki_fast_bt", st.tf3, st.tf3_disenabled, 40},
      {"mail_and_copy_window/player_url_bt", st.tf3, std::nullopt, 40},
      {"error_msg/msg_ok", st.tf2, st.tf2_disenabled, 40},
      {"window3/video_preset6", st.tf2, st.tf2_disenabled, 40},
      {"window_fast/Passwordtext", st.tf, std::nullopt, 40},
      {"remote_text_s/remote_text_s_input", st.tf, std::nullopt, 40},
  };
  fontsize(t.app.ctx);  // again: no further effect
  for (const auto& c : cases) {
    EXPECT_EQ(s[c.path].format(), c.normal) << c.path;
    EXPECT_EQ(s[c.path].disabled_format(), c.disabled) << c.path;
    EXPECT_EQ(s[c.path].row_height(), c.row_height) << c.path;
  }
  // The table compares controls only with the formats held in the state; these literals pin the
  // sizes, colours and alignment themselves.
  EXPECT_EQ(st.tf2, (ui::TextFormat{25, 0x000000, ui::Align::left}));
  EXPECT_EQ(st.tf2_disenabled, (ui::TextFormat{25, 0xA6A6A6, ui::Align::left}));
  EXPECT_EQ(st.tf3_disenabled, (ui::TextFormat{30, 0x666666, ui::Align::left}));
  EXPECT_EQ(st.tf4, (ui::TextFormat{20, 0xFFFFFF, ui::Align::left}));
  EXPECT_EQ(st.tf5, (ui::TextFormat{30, 0xFFFFFF, ui::Align::centre}));
  EXPECT_EQ(s["remote_text_r"].format(), st.tf5);
}

// In HTML mode <br> reads back as a line break, while in plain mode tags are ordinary characters.
// The plain message comes second to show that show_prompt() also switches the HTML mode off again.
TEST(StatusLine, HtmlMessagesReadBackAsShown) {
  TestApp t;
  t.start();
  show_prompt_html(t.app.ctx, "システムは,正常です.<br>接続ボタンを押してください.");
  EXPECT_TRUE(t.screen()["prompt"].is_html());
  EXPECT_EQ(prompt_text(t.app.ctx), "システムは,正常です.\n接続ボタンを押してください.");
  show_prompt(t.app.ctx, "<b>plain</b>");
  EXPECT_FALSE(t.screen()["prompt"].is_html());
  EXPECT_EQ(prompt_text(t.app.ctx), "<b>plain</b>");
}

}  // namespace
}  // namespace vexa::test
