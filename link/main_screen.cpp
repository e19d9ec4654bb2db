/*
 * Switches the main screen between its signed-out and signed-in looks by showing and hiding named
 * controls. The probe calls log_in when it finds a route, and that may start the automatic
 * connect. setup_bt_func leads back to the login window and closes the server and probe
 * connections; setup_bt_func_moto does the same after clearing the wish to broadcast and stopping
 * three timers.
 */
#include "link/main_screen.hpp"

#include <initializer_list>

#include "assist/channels.hpp"
#include "core/context.hpp"
#include "core/status_line.hpp"
#include "link/probe.hpp"
#include "link/teardown.hpp"
#include "views/arrows.hpp"
#include "views/web_views.hpp"

namespace vexa {

namespace {

void set_visible(ui::Screen& screen, std::initializer_list<const char*> paths, bool visible) {
  for (const char* p : paths) screen[p].set_visible(visible);
}

}  // namespace

// Changes the look only: connections and timers go on, so a caller that leaves the session has to
// end them itself, as setup_bt_func does.
void MainScreen::log_out() {
  auto& s = ctx_.screen;
  set_visible(s,
              {"loupex_title_mc",
               "maskmat_mc",
               "lock_bt",
               "videoCamera",
               "videoresive",
               "videoremote",
               "micsoundlevel_Text",
               "sound_mc",
               "level",
               "setup_mc",
               "doPublish_mc",
               "doSubscribe_mc",
               "connectButton_mc",
               "video_mat",
               "moni_mat",
               "remotemoni_mat",
               "remote_stop_move",
               "remote_pointer_l",
               "remote_pointer_s",
               "remote_text_mc",
               "remote_pointer_mat_s",
               "remote_pointer_mat_r/remote_pointer_mat_backline",
               "remote_text_s",
               "remote_text_r",
               "remote_pointer_mat_r",
               "remote_gps_msg",
               "remote_level",
               "setup_bt_mc",
               "publishName_list",
               "publishName_list_text",
               "publishName_droplist_mc",
               "title_info",
               "mail_and_copy_window"},
              false);
  s["remote_ch_txt"].set_text("");
  gpsView_visible_false(ctx_);
  arrows::Arrow_all_reset(ctx_.screen);
}

void MainScreen::log_in() {
  auto& s = ctx_.screen;
  auto& st = ctx_.state;
  set_visible(s, {"maskmat_mc", "lock_bt"}, false);
  s["videoremote"].set_visible(true);
  channels_.remote_type_change();

  set_visible(s,
              {"videoCamera", "videoresive", "micsoundlevel_Text", "sound_mc", "level", "setup_mc",
               "doPublish_mc", "doSubscribe_mc", "connectButton_mc"},
              true);
  // doConnect_2 accepts a press only in this state or in "disconnection", so without this line the
  // button could stay dead after a sign-in.
  s["connectButton_mc"].set_state("connection");

  s["mail_and_copy_window"].set_visible(false);
  set_visible(s, {"video_mat", "moni_mat", "setup_bt_mc"}, true);

  // One of two forms of the publishName control is shown, chosen by app64; log_out hides both.
  if (st.app64) {
    s["publishName_list"].set_visible(true);
  } else {
    set_visible(s, {"publishName_list_text", "publishName_droplist_mc"}, true);
  }
  if (!s["mail_and_copy_window"].visible()) s["title_info"].set_visible(true);

  // start() restarts a running timer, so a second log_in still leaves one running.
  if (st.publish_encode || st.publish_encode_fast_auto) st.doConnect_timer_ID->start();
}

void MainScreen::setup_bt_func() {
  auto& s = ctx_.screen;
  s["window_fast"].set_visible(true);
  log_out();

  set_visible(s,
              {"resive_video_fps_bft_view", "send_video_fps_bft_q_view",
               "remote_video_fps_bft_view", "remote_stop_move", "remote_pointer_l",
               "remote_pointer_s", "remote_text_mc", "remote_pointer_mat_s", "remote_text_s",
               "remote_text_r", "remote_pointer_mat_r", "remote_gps_msg", "remote_level"},
              false);
  gpsView_visible_false(ctx_);
  set_visible(s, {"send_video_view_updown", "remote_video_view_updown"}, false);

  show_prompt(ctx_, "");

  // log_out hid the button but left its state, which still tells whether connection_success has
  // run and there is a connection to tear down.
  if (s["connectButton_mc"].state() == "disconnection") teardown_.ns_close_reject();
  // Stops the step timers as well; otherwise a later probe success would call log_in and bring the
  // main screen back over the login window.
  probe_.close_probe_connections();
}

void MainScreen::setup_bt_func_moto() {
  auto& st = ctx_.state;
  // While this flag is set, log_in starts doConnect_timer_ID, so it is cleared to keep the next
  // sign-in from connecting on its account.
  st.publish_encode = false;
  webView_visible_false(ctx_);
  st.Transcode_textTimer2_ID->stop();
  st.Transcode_textTimer_ID->stop();
  st.FFMPEG_transcoderurl_ID->stop();
  setup_bt_func();
  // Written last, because setup_bt_func empties the status line.
  show_prompt(ctx_, "ログアウトまたはシステムから切断しました.");
}

void MainScreen::error_msg_ok() {
  ctx_.screen["window_fast"].set_visible(true);
  ctx_.screen["error_msg"].set_visible(false);
}

}  // namespace vexa
