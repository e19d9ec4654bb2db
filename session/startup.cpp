#include "session/startup.hpp"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "account/login.hpp"
#include "account/remote_assist_rights.hpp"
#include "account/transcoder_address.hpp"
#include "account/version_notice.hpp"
#include "assist/channels.hpp"
#include "broadcast/transcoder.hpp"
#include "capture/capture_config.hpp"
#include "capture/settings_lists.hpp"
#include "core/context.hpp"
#include "core/publish_gate.hpp"
#include "core/network_check.hpp"
#include "core/percent_decode.hpp"
#include "core/platform_class.hpp"
#include "core/settings_store.hpp"
#include "core/status_line.hpp"
#include "core/text_formats.hpp"
#include "link/connection.hpp"
#include "link/main_screen.hpp"
#include "platform/capture.hpp"
#include "platform/desktop.hpp"
#include "platform/devices.hpp"
#include "platform/http.hpp"
#include "platform/system.hpp"
#include "session/lifecycle.hpp"
#include "session/startup_lists.hpp"
#include "session/timer_table.hpp"
#include "ui/element_names.hpp"
#include "views/arrows.hpp"
#include "views/view_size.hpp"

// The screen's handlers are attached once, when the App is built (session/wiring.cpp), before
// run(). A client's handlers are attached where the client is made: the login client at step
// 14, the rights, address and transcoder clients at 21, the version client at 29; the
// remote-assistance send handlers at 27. Behaviours attach to timers and clients, never create
// them: every timer exists before step 1.

namespace vexa {

namespace {

void hide(ui::Screen& s, ui::Names paths) {
  for (const ui::Name p : paths) s[p].set_visible(false);
}

}  // namespace

// Steps 2, 10 and 15 (`secure` off, no preset marks, no `conectionid`) and the resets of the
// other steps are the fields' initial values: each subsystem's state struct starts with them,
// and before this routine nothing writes them.
void Startup::run() {
  if (done_) return;                         // runs exactly once
  timers_.make();                            // the 25 timers, each with its handler
  prepare_speed_test();                      // 1
  set_initial_values();                      // 3
  keep_awake();                              // 4
  watch_the_network();                       // 5
  lifecycle_.wire_activation();              // 6
  open_the_settings_store();                 // 7
  take_start_parameters();                   // 8
  hide_the_windows();                        // 9
  classify_the_platform();                   // 11
  show_passive_buttons();                    // 12
  apply_start_parameters();                  // 13
  make_the_login_client();                   // 14
  prepare_the_video_panels();                // 16
  raise_stacking_order();                    // 17
  record_send_video_geometry();              // 18
  fill_codec_and_size_lists();               // 19
  reset_remote_assist_counters();            // 20
  make_the_web_service_clients_and_views();  // 21
  fill_device_lists();                       // 22
  style_the_controls();                      // 23
  make_captions();                           // 24
  open_the_settings_window_on_page_one();    // 25
  main_screen_.log_out();                    // 26
  prepare_remote_assistance();               // 27
  lifecycle_.wire_launch_link();             // 28
  make_the_version_client();                 // 29
  sign_in_or_check_the_version();            // 30
  connection_.forget_position_refusal();     // 31
  done_ = true;
}

void Startup::prepare_speed_test() { own_.file_byte = 100000 / 10; }

void Startup::set_initial_values() {
  auto& s = ctx_.screen;
  s[el::publishName_list_text].set_text("");
  hide(s, {el::loupex_title_mc, el::maskmat_mc, el::lock_bt});
}

void Startup::keep_awake() {
  // The display stays awake for the whole run (released when the client ends).
  if (ctx_.svc.keep_awake) ctx_.svc.keep_awake->hold();
  // Attached whether or not a keep-awake service exists. publish_encode was set to false in step
  // 3, so the handler has a defined value to decide on when it considers quitting.
  lifecycle_.wire_deactivation();
}

void Startup::watch_the_network() {
  // The start-up message keeps the status line's drawn format.
  lifecycle_.wire_network_change();
  // Only the status text is set here. Calling onNetworkChange() instead would also sign in, long
  // before step 14 has created the login client.
  apply_network_state();
}

void Startup::open_the_settings_store() {
  // Connections start absent; the settings store starts reading the password.
  own_.res.reset();
  settings_.open();
}

void Startup::take_start_parameters() {
  if (ctx_.svc.lifecycle) parameters_ = ctx_.svc.lifecycle->start_parameters();
}

void Startup::hide_the_windows() {
  // The speed test's diagnostics only in a debug build.
  auto& s = ctx_.screen;
  hide(s, {el::window3, el::window_fast, el::speed_mat_mc});
  if (!ctx_.state.debug_speed) {
    hide(s, {el::speed_mat_mc.soGrid, el::speed_mat_mc.hante_txt, el::speed_mat_mc.doUpdate,
             el::speed_mat_mc.upload_txt, el::speed_mat_mc.onSyncArea, el::speed_mat_mc.ave_txt});
  }
}

void Startup::classify_the_platform() {
  classify_platform();
  // Encrypted RTMP is not offered on iOS.
  ctx_.screen[el::window_fast.rtmpe_check_mc].set_visible(ctx_.state.Capabilities_os != "iOS");
}

void Startup::prepare_remote_assistance() {
  channels_.install_send_handlers();
  arrows::Arrow_all_reset(ctx_.screen);
  reset_remote_assist_look();
}

void Startup::show_passive_buttons() {
  auto& s = ctx_.screen;
  publishing_.close_publishing();
  s.set_state(el::setup_mc.passive);
  place_overlays();
}

void Startup::make_the_login_client() {
  own_.loader = ctx_.svc.http ? ctx_.svc.http->create_client() : nullptr;
  login_.attach_client();
}

void Startup::prepare_the_video_panels() {
  auto& s = ctx_.screen;
  s[el::window3.keyf_level_list].set_row_count(6);
  hide(s, {el::send_video_view_updown, el::send_video_fps_bft_q_view,
           el::resive_video_fps_bft_view.fullscreen_bt, el::resive_video_fps_bft_view,
           el::remote_video_fps_bft_view, el::remote_video_view_updown});
  view_size_.record_display_area();
}

void Startup::reset_remote_assist_counters() {
  ctx_.screen[el::remote_stat_txt].set_text("");
  record_return_video_geometry();
}

void Startup::make_the_web_service_clients_and_views() {
  if (ctx_.svc.http) {
    own_.TOKEN_SETINGloader = ctx_.svc.http->create_client();
    own_.FFMPEG_URLloader = ctx_.svc.http->create_client();
    own_.FFMPEGloader = ctx_.svc.http->create_client();
  }
  create_web_views();
  rights_.attach_client();
  transcoder_address_.attach_client();
  transcoder_.attach_client();
}

void Startup::style_the_controls() {
  auto& s = ctx_.screen;
  s.set_state(el::doSubscribe_mc.active_recive_monitor);
  build_text_formats();
  fontsize(ctx_);
  s[el::window3.bps_mc].set_enabled(false);
  s[el::error_msg].set_visible(false);
  hide(s, {el::connect_server_text, el::connect_r_server_text});
}

void Startup::open_the_settings_window_on_page_one() {
  auto& s = ctx_.screen;
  s.set_state(el::window3.page1);
  settings_lists::fill_window_lists(s);
  s[el::mail_and_copy_window].set_visible(false);
}

void Startup::make_the_version_client() {
  own_.BROADCASTER_Vertionloader = ctx_.svc.http ? ctx_.svc.http->create_client() : nullptr;
  version_notice_.attach_client();
  ctx_.screen[el::broadcast_versionmat_mc].set_visible(false);
}

void Startup::sign_in_or_check_the_version() {
  // The glasses build checks its version first; every other build signs in.
  if (!ctx_.state.bt350_app) {
    // The callback holds this object's address, so Startup must still exist when the settings
    // become ready.
    settings_.when_ready([this] { login_.paramater_set(); });
  } else {
    version_notice_.broadcast_version_get();
  }
}

void Startup::apply_network_state() {
  if (!ctx_.svc.network) return;  // no list: nothing attached, the status line stays as drawn
  ctx_.screen[el::prompt].set_text(network_.checkNetworkInfo() ? ""
                                                               : "通信回線が切断されています.");
}

void Startup::classify_platform() {
  std::string description;
  bool desktop = false;
  if (ctx_.svc.os) {
    description = ctx_.svc.os->description();
    desktop = ctx_.svc.os->desktop();
  }
  own_.Capabilities_os = classify_os(description, desktop);
  own_.Capabilities_os_n = classify_power(description);
}

void Startup::place_overlays() {
  auto& s = ctx_.screen;
  // Each statistics overlay sits on the bottom edge of its frame, left-aligned.
  auto place = [&](ui::Name overlay, ui::Name frame) {
    auto& o = s[overlay];
    const auto& f = s[frame];
    o.set_rect({f.x(), f.y() + f.height() - o.height(), o.width(), o.height()});
  };
  place(el::send_video_fps_bft_q_view, el::video_mat);
  place(el::resive_video_fps_bft_view, el::moni_mat);
}

void Startup::apply_start_parameters() { login_.take_start_parameters(parameters_); }

void Startup::raise_stacking_order() {
  static constexpr ui::Name order[] = {el::video_mat,
                                       el::videoCamera,
                                       el::send_video_fps_bft_q_view,
                                       el::send_video_view_updown,
                                       el::sound_mc,
                                       el::level,
                                       el::micsoundlevel_Text,
                                       el::window3,
                                       el::lock_bt,
                                       el::maskmat_mc,
                                       el::remotemoni_mat,
                                       el::videoremote,
                                       el::remote_video_fps_bft_view,
                                       el::remote_text_r,
                                       el::Arrow_mc,
                                       el::remote_pointer_mat_r,
                                       el::remote_video_view_updown,
                                       el::remote_pointer_s,
                                       el::remote_pointer_l,
                                       el::remote_text_mc,
                                       el::remote_stop_move,
                                       el::remote_level,
                                       el::remote_text_s,
                                       el::remote_gps_msg,
                                       el::remote_pointer_mat_s,
                                       el::mail_and_copy_window,
                                       el::speed_mat_mc};
  static_assert(std::size(order) == 27);
  for (const ui::Name name : order) ctx_.screen.raise_to_top(ctx_.screen[name]);
}

void Startup::record_send_video_geometry() {
  view_size_.record_send_view_home();
  view_size_.record_monitor_box();
}

void Startup::record_return_video_geometry() {
  view_size_.record_return_view_home();
  ctx_.screen[el::remote_video_view_updown].set_x(ctx_.state.remote_fast_x);
}

void Startup::fill_codec_and_size_lists() {
  auto& s = ctx_.screen;
  s[el::window3.audiocodec_mc].set_items(audio_codec_items());
  s[el::window3.video_codec].set_items(video_codec_items());
  s[el::window3.size_mc].set_items(picture_size_items(ctx_.state.Capabilities_os));
}

void Startup::create_web_views() {
  auto* f = ctx_.svc.web_views;
  if (!f) return;
  for (auto [view, name] :
       {std::pair{&own_.gpsView, "gpsView"}, std::pair{&own_.webView, "webView"}}) {
    *view = f->create(name);
    if (*view) (*view)->set_rect(0, 0, 0, 0);  // an empty rectangle keeps it hidden
  }
}

void Startup::fill_device_lists() {
  auto& s = ctx_.screen;
  std::vector<std::string> cameras, microphones;
  if (ctx_.svc.capture) {
    cameras = ctx_.svc.capture->camera_names();
    microphones = ctx_.svc.capture->microphone_names();
  } else if (ctx_.svc.devices) {
    cameras = ctx_.svc.devices->camera_names();
    microphones = ctx_.svc.devices->microphone_names();
  }
  std::vector<ui::ListItem> camera_items, microphone_items;
  std::vector<std::string> camera_names;
  for (const auto& name : cameras) {
    auto entry = camera_entry(name, ctx_.state.Capabilities_os);
    camera_items.push_back(entry.item);
    camera_names.push_back(entry.name);
  }
  capture_config_.take_device_names(std::move(camera_names), microphones);
  for (const auto& name : microphones) microphone_items.push_back({name, name});
  // A filled list shows its first device, as a list control does: a desktop that never chose a
  // camera (stored "") captures from the first one.
  for (auto [list, items] :
       {std::pair<ui::Name, std::vector<ui::ListItem>*>{el::window3.cameradevice, &camera_items},
        {el::window3.sounddevice, &microphone_items}}) {
    auto& element = s[list];
    element.set_items(std::move(*items));
    if (!element.items().empty() && element.selected_index() < 0) element.set_selected_index(0);
  }
}

void Startup::build_text_formats() {
  constexpr std::uint32_t black = 0x000000, white = 0xFFFFFF;
  own_.tf = {30, std::nullopt, ui::Align::left};
  own_.tf2 = {own_.Capabilities_os == "Android" ? 23.0 : 25.0, black, ui::Align::left};
  own_.tf2_disenabled = {25, 0xA6A6A6, ui::Align::left};
  own_.tf3 = {30, white, ui::Align::left};
  own_.tf3_disenabled = {30, 0x666666, ui::Align::left};
  own_.tf4 = {20, white, ui::Align::left};
  own_.tf5 = {30, white, ui::Align::centre};
}

void Startup::make_captions() {
  auto& s = ctx_.screen;
  auto& server = s[el::window_fast.server_url_info];
  server.set_text("サーバアドレス");
  server.set_format({18, 0xFFFFFF, ui::Align::right});

  auto& title = s[el::title_info];
  title.set_text("タイトル名(LIVE対応分)");
  title.set_format({18, std::nullopt, ui::Align::left});
  const auto& anchor = ctx_.state.app64 ? s[el::publishName_list] : s[el::publishName_list_text];
  title.set_rect({anchor.x(), anchor.y() - 30, title.width(), title.height()});
  title.set_visible(false);
}

void Startup::reset_remote_assist_look() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  s[el::remote_ch_txt].set_text("");
  s[el::remote_text_r].set_text("");
  s[el::remote_text_r].set_format(st.tf5);
  s[el::remote_level.mask].set_height(0);
}

}  // namespace vexa
