#include "link/main_screen.hpp"

#include <initializer_list>

#include "assist/channels.hpp"
#include "broadcast/publisher.hpp"
#include "core/context.hpp"
#include "core/status_line.hpp"
#include "link/probe.hpp"
#include "link/teardown.hpp"
#include "platform/recording.hpp"
#include "ui/element_names.hpp"
#include "views/arrows.hpp"
#include "views/full_screen.hpp"
#include "views/web_views.hpp"

namespace vexa {

namespace {

void set_visible(ui::Screen& screen, ui::Names paths, bool visible) {
  for (const ui::Name p : paths) screen[p].set_visible(visible);
}

}  // namespace

void MainScreen::log_out() {
  auto& s = ctx_.screen;
  set_visible(s,
              {el::loupex_title_mc,
               el::maskmat_mc,
               el::lock_bt,
               el::videoCamera,
               el::videoresive,
               el::videoremote,
               el::micsoundlevel_Text,
               el::sound_mc,
               el::level,
               el::setup_mc,
               el::doPublish_mc,
               el::doSubscribe_mc,
               el::connectButton_mc,
               el::video_mat,
               el::moni_mat,
               el::remotemoni_mat,
               el::remote_stop_move,
               el::remote_pointer_l,
               el::remote_pointer_s,
               el::remote_text_mc,
               el::remote_pointer_mat_s,
               el::remote_pointer_mat_r.remote_pointer_mat_backline,
               el::remote_text_s,
               el::remote_text_r,
               el::remote_pointer_mat_r,
               el::remote_gps_msg,
               el::remote_level,
               el::setup_bt_mc,
               el::publishName_list,
               el::publishName_list_text,
               el::publishName_droplist_mc,
               el::title_info,
               el::mail_and_copy_window},
              false);
  s[el::remote_ch_txt].set_text("");
  full_screen_.gpsView_visible_false();
  arrows::Arrow_all_reset(ctx_.screen);
}

void MainScreen::log_in() {
  auto& s = ctx_.screen;
  auto& st = ctx_.state;
  set_visible(s, {el::maskmat_mc, el::lock_bt}, false);
  s[el::videoremote].set_visible(true);
  channels_.remote_type_change();

  set_visible(s,
              {el::videoCamera, el::videoresive, el::micsoundlevel_Text, el::sound_mc, el::level,
               el::setup_mc, el::doPublish_mc, el::doSubscribe_mc, el::connectButton_mc},
              true);
  s.set_state(el::connectButton_mc.connection);

  s[el::mail_and_copy_window].set_visible(false);
  set_visible(s, {el::video_mat, el::moni_mat, el::setup_bt_mc}, true);

  if (st.app64) {
    s[el::publishName_list].set_visible(true);
  } else {
    set_visible(s, {el::publishName_list_text, el::publishName_droplist_mc}, true);
  }
  if (!s[el::mail_and_copy_window].visible()) s[el::title_info].set_visible(true);

  // start() restarts a running timer, so a second log_in still leaves one running.
  if (st.publish_encode || st.publish_encode_fast_auto) st.doConnect_timer_ID->start();
}

void MainScreen::setup_bt_func() {
  auto& s = ctx_.screen;
  s[el::window_fast].set_visible(true);
  log_out();

  set_visible(
      s,
      {el::resive_video_fps_bft_view, el::send_video_fps_bft_q_view, el::remote_video_fps_bft_view,
       el::remote_stop_move, el::remote_pointer_l, el::remote_pointer_s, el::remote_text_mc,
       el::remote_pointer_mat_s, el::remote_text_s, el::remote_text_r, el::remote_pointer_mat_r,
       el::remote_gps_msg, el::remote_level},
      false);
  full_screen_.gpsView_visible_false();
  set_visible(s, {el::send_video_view_updown, el::remote_video_view_updown}, false);

  show_prompt(ctx_, "");

  if (s.in_state(el::connectButton_mc.disconnection)) {
    teardown_.ns_close_reject();
    // The teardown puts the monitor's panel back for the next connection; signed out, only the
    // login window and the status line show.
    log_out();
  }
  probe_.close_probe_connections();
}

void MainScreen::setup_bt_func_moto() {
  auto& st = ctx_.state;
  publisher_.give_up();
  // An automatic connect still waiting would connect the signed-out client.
  st.doConnect_timer_ID->stop();
  webView_visible_false(ctx_);
  st.Transcode_textTimer2_ID->stop();
  st.Transcode_textTimer_ID->stop();
  st.FFMPEG_transcoderurl_ID->stop();
  setup_bt_func();
  show_prompt(ctx_, "ログアウトまたはシステムから切断しました.");
}

void MainScreen::error_msg_ok() {
  ctx_.screen[el::window_fast].set_visible(true);
  ctx_.screen[el::error_msg].set_visible(false);
}

}  // namespace vexa
