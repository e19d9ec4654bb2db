/*
 * Switches the screen between its signed-out and signed-in looks by showing and hiding named
 * elements. setup_bt_func goes through log_out, brings up the login window and closes connections;
 * setup_bt_func_moto does the same after dropping the wish to broadcast and stopping the
 * transcoder timers. log_in shows the working elements again and may start the reconnect timer.
 * The timers and text formats used here come from start-up, which must have run before.
 */
#include "core/main_screen.hpp"

#include <initializer_list>

#include "core/app.hpp"
#include "core/status_line.hpp"

namespace vexa {

namespace {

// The names are looked up at run time, so the compiler does not catch a misspelt path.
void set_visible(ui::Screen& screen, std::initializer_list<const char*> paths, bool visible) {
  for (const char* p : paths) screen[p].set_visible(visible);
}

}  // namespace

// Leaves the state of connectButton_mc alone, because setup_bt_func reads it afterwards to decide
// whether to close the link.
void MainScreen::log_out() {
  auto& s = app_.screen;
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
  // Emptied rather than hidden, so log_in has no need to show it again.
  s["remote_ch_txt"].set_text("");
  // The map is an embedded web view of the platform, not one of the screen elements hidden above.
  app_.assist.map.gpsView_visible_false();
  app_.assist.commands.Arrow_all_reset();
}

// A broadcast that was on when the client left the screen still has publish_encode set, so logging
// in again starts doConnect_timer_ID at the end. In automatic mode the timer starts even without
// that flag.
void MainScreen::log_in() {
  auto& s = app_.screen;
  auto& st = app_.state;
  set_visible(s, {"maskmat_mc", "lock_bt"}, false);
  s["videoremote"].set_visible(true);
  app_.assist.channels.remote_type_change();

  set_visible(s,
              {"videoCamera", "videoresive", "micsoundlevel_Text", "sound_mc", "level", "setup_mc",
               "doPublish_mc", "doSubscribe_mc", "connectButton_mc"},
              true);
  s["connectButton_mc"].set_state("connection");

  s["mail_and_copy_window"].set_visible(false);
  set_visible(s, {"video_mat", "moni_mat", "setup_bt_mc"}, true);

  // The title is chosen either from one list or from a text field with its own drop list. log_out
  // hides all three, so it serves both settings.
  if (st.app64) {
    s["publishName_list"].set_visible(true);
  } else {
    set_visible(s, {"publishName_list_text", "publishName_droplist_mc"}, true);
  }
  // Keeps the title line and the share window from showing together.
  if (!s["mail_and_copy_window"].visible()) s["title_info"].set_visible(true);

  // start() restarts a running timer, so a second log_in still leaves one running.
  if (st.publish_encode || st.publish_encode_fast_auto) st.doConnect_timer_ID->start();
}

// Ends with a blank prompt, so a caller with a message must set it after this call, as
// setup_bt_func_moto and onDeactivate do.
void MainScreen::setup_bt_func() {
  auto& s = app_.screen;
  s["window_fast"].set_visible(true);
  log_out();

  // Only the three fps views are new here; log_out has already hidden the others.
  set_visible(s,
              {"resive_video_fps_bft_view", "send_video_fps_bft_q_view",
               "remote_video_fps_bft_view", "remote_stop_move", "remote_pointer_l",
               "remote_pointer_s", "remote_text_mc", "remote_pointer_mat_s", "remote_text_s",
               "remote_text_r", "remote_pointer_mat_r", "remote_gps_msg", "remote_level"},
              false);
  app_.assist.map.gpsView_visible_false();
  set_visible(s, {"send_video_view_updown", "remote_video_view_updown"}, false);

  show_prompt(app_, "");

  // The link is closed only if the button says there is one. Probe connections are not reflected
  // in that state, so they are closed in either case.
  if (s["connectButton_mc"].state() == "disconnection") app_.link.teardown.ns_close_reject();
  app_.link.probe.close_probe_connections();
}

void MainScreen::setup_bt_func_moto() {
  auto& st = app_.state;
  // Keeps the next log_in from starting the reconnect timer on account of this flag;
  // publish_encode_fast_auto is not touched and can still start it.
  st.publish_encode = false;
  app_.broadcast.transcoder.webView_visible_false();
  // setup_bt_func does not stop these three timers, so they are stopped here.
  st.Transcode_textTimer2_ID->stop();
  st.Transcode_textTimer_ID->stop();
  st.FFMPEG_transcoderurl_ID->stop();
  setup_bt_func();
  show_prompt(app_, "ログアウトまたはシステムから切断しました.");
}

// Leads to the login window wherever the error arose, and leaves connections and timers as they
// are.
void MainScreen::error_msg_ok() {
  app_.screen["window_fast"].set_visible(true);
  app_.screen["error_msg"].set_visible(false);
}

// Works through a table of rules, each pairing a group of elements with its formats. No path
// stands in two rules, so their order does not matter; a path added twice would take the later
// format.
void MainScreen::fontsize() {
  auto& s = app_.screen;
  const auto& st = app_.state;
  struct Rule {
    std::initializer_list<const char*> paths;
    const ui::TextFormat* normal;
    const ui::TextFormat* disabled;  // null: not set
    bool list_rows;                  // open-list rows 40 units high
  };
  // The path lists live only as long as this local array, so a Rule must not be kept beyond the
  // call. The formats are pointers into the state, not copies.
  const Rule rules[] = {
      {{"window3/audioreate_mc", "window3/audiocodec_mc", "window3/sounddevice",
        "window3/cameradevice", "window3/video_codec", "window3/size_mc", "window3/bps_mc",
        "window3/quority_mc", "window3/qvalue_mc", "window3/setmode_mc", "window3/fps_mc",
        "window3/size_hosei_mc", "window3/input_level_list", "window3/keyf_level_list",
        "publishName_list"},
       &st.tf2,
       &st.tf2_disenabled,
       true},
      {{"mail_and_copy_window/broadcastautomode_mc", "mail_and_copy_window/limit_mc"},
       &st.tf2,
       nullptr,
       true},
      {{"mail_and_copy_window/secure_mc", "mail_and_copy_window/remote_type",
        "mail_and_copy_window/grass_type"},
       &st.tf2,
       &st.tf2,
       true},
      {{"window3/ugoki_fast_bt", "window3/hinshitsu_fast_bt",
        "mail_and_copy_window/broadcaster_url_bt"},
       &st.tf3,
       &st.tf3_disenabled,
       false},
      {{"mail_and_copy_window/player_url_bt"}, &st.tf3, nullptr, false},
      {{"error_msg/msg_ok", "window3/doSeting", "window3/video_preset1", "window3/video_preset2",
        "window3/video_preset3", "window3/video_preset4", "window3/video_preset5",
        "window3/video_preset6", "window3/kihon_mode", "window3/syousai_mode",
        "window3/audio_preset1", "window3/audio_preset2"},
       &st.tf2,
       &st.tf2_disenabled,
       false},
      {{"connect_server_text", "connect_r_server_text", "window_fast/userId",
        "window_fast/Passwordtext", "window_fast/server_url", "remote_text_s/remote_text_s_input"},
       &st.tf,
       nullptr,
       false},
  };
  for (const Rule& r : rules) {
    for (const char* p : r.paths) {
      auto& e = s[p];
      e.set_format(*r.normal);
      // With null the element keeps the disabled format it had. Passing tf2 twice, as the third
      // rule does, makes a disabled element look like an enabled one.
      if (r.disabled) e.set_disabled_format(*r.disabled);
      if (r.list_rows) e.set_row_height(40);
    }
  }
}

}  // namespace vexa
