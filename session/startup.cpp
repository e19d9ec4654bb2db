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
#include "capture/settings_lists.hpp"
#include "core/context.hpp"
#include "core/publish_gate.hpp"
#include "core/network_check.hpp"
#include "core/percent_decode.hpp"
#include "core/platform_class.hpp"
#include "core/settings_store.hpp"
#include "core/status_line.hpp"
#include "core/text_formats.hpp"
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

void Startup::run() {
  if (done_) return;                         // runs exactly once
  timers_.make();                            // the 25 timers, each with its handler
  prepare_speed_test();                      // 1
  ctx_.state.secure = false;                 // 2, the probe
  set_initial_values();                      // 3
  keep_awake();                              // 4
  watch_the_network();                       // 5
  lifecycle_.wire_activation();              // 6
  open_the_settings_store();                 // 7
  take_start_parameters();                   // 8
  hide_the_windows();                        // 9
  clear_the_presets();                       // 10
  classify_the_platform();                   // 11
  show_passive_buttons();                    // 12
  apply_start_parameters();                  // 13
  make_the_login_client();                   // 14
  ctx_.state.conectionid = "";               // 15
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
  ctx_.state.connectGPS_cansel = false;      // 31
  done_ = true;
}

void Startup::prepare_speed_test() {
  auto& st = ctx_.state;
  st.file_byte = 100000 / 10;
  st.count = 0;
  st.startDate_gt = 0;
  st.endDate_gt = 0;
  st.waite_time_out = false;
}

void Startup::set_initial_values() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  st.remote_pointer_mat_s_grass_embt3 = "EMBT30";
  st.mp4_publishName = false;
  st.publishName_list_text_text = "";
  st.FFMPEG_transcodeenabled = false;
  st.FFMPEG_transcode_error = 0;
  st.get_tokench = "";
  st.remote_pointer_mat_r_offset_x = 0;
  st.remote_pointer_mat_r_offset_y = 0;
  s[el::publishName_list_text].set_text("");
  st.publish_encode = false;
  st.publish_encode_fast_auto = false;
  hide(s, {el::loupex_title_mc, el::maskmat_mc, el::lock_bt});
}

void Startup::keep_awake() {
  // The display stays awake for the whole run (released when the client ends).
  if (ctx_.svc.keep_awake) ctx_.svc.keep_awake->hold();
  lifecycle_.wire_deactivation();
}

void Startup::watch_the_network() {
  // The start-up message keeps the status line's drawn format.
  lifecycle_.wire_network_change();
  apply_network_state();
}

void Startup::open_the_settings_store() {
  // Connections start absent; the settings store starts reading the password.
  ctx_.state.res.reset();
  settings_.open();
}

void Startup::take_start_parameters() {
  auto& st = ctx_.state;
  if (ctx_.svc.lifecycle) parameters_ = ctx_.svc.lifecycle->start_parameters();
  st.sname = "";
  st.apname = "";
  st.cname = "";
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

void Startup::clear_the_presets() {
  ctx_.state.preset_number_value = "";
  ctx_.state.preset_number_Audio_value = "";
}

void Startup::classify_the_platform() {
  classify_platform();
  // Encrypted RTMP is not offered on iOS.
  ctx_.screen[el::window_fast.rtmpe_check_mc].set_visible(ctx_.state.Capabilities_os != "iOS");
}

void Startup::prepare_remote_assistance() {
  auto& st = ctx_.state;
  st.remote_jyoutai_stop_flag = true;
  st.gps_view_flag = false;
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
  auto& st = ctx_.state;
  st.loader = ctx_.svc.http ? ctx_.svc.http->create_client() : nullptr;
  login_.attach_client();
  st.publishName_list_array.clear();
  st.publishName_list_data_array.clear();
  st.publishName_list_selectedIndex = 0;
  st.publishName_list_enabled = true;
}

void Startup::prepare_the_video_panels() {
  auto& st = ctx_.state;
  auto& s = ctx_.screen;
  s[el::window3.keyf_level_list].set_row_count(6);
  hide(s, {el::send_video_view_updown, el::send_video_fps_bft_q_view,
           el::resive_video_fps_bft_view.fullscreen_bt, el::resive_video_fps_bft_view,
           el::remote_video_fps_bft_view, el::remote_video_view_updown});
  st.send_video_view_updown_valpha_flag = false;
  st.remote_video_view_updown_valpha_flag = false;
  st.fullScreen = false;
  st.xsize = s.design_width();
  st.ysize = s.design_height();
}

void Startup::reset_remote_assist_counters() {
  auto& st = ctx_.state;
  st.remote_fullScreen = false;  // with the send video's geometry of step 18
  st.myconection_cpunter = 0;
  st.myconection_stremed_flag = false;
  ctx_.screen[el::remote_stat_txt].set_text("");
  st.fast_syncHandler_pass = false;
  record_return_video_geometry();
}

void Startup::make_the_web_service_clients_and_views() {
  auto& st = ctx_.state;
  if (ctx_.svc.http) {
    st.TOKEN_SETINGloader = ctx_.svc.http->create_client();
    st.FFMPEG_URLloader = ctx_.svc.http->create_client();
    st.FFMPEGloader = ctx_.svc.http->create_client();
  }
  st.transcoder_erro = true;
  create_web_views();
  st.ffmpeg_tanscoderenabled = false;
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
  ctx_.state.play_url = "";
  s[el::mail_and_copy_window].set_visible(false);
}

void Startup::make_the_version_client() {
  auto& st = ctx_.state;
  st.BROADCASTER_Vertionloader = ctx_.svc.http ? ctx_.svc.http->create_client() : nullptr;
  version_notice_.attach_client();
  ctx_.screen[el::broadcast_versionmat_mc].set_visible(false);
}

void Startup::sign_in_or_check_the_version() {
  // The glasses build checks its version first; every other build signs in.
  if (!ctx_.state.bt350_app) {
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
  auto& st = ctx_.state;
  std::string description;
  bool desktop = false;
  if (ctx_.svc.os) {
    description = ctx_.svc.os->description();
    desktop = ctx_.svc.os->desktop();
  }
  st.Capabilities_os = classify_os(description, desktop);
  st.Capabilities_os_n = classify_power(description);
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

void Startup::apply_start_parameters() {
  auto& st = ctx_.state;
  auto take = [&](const char* key, std::string& field) {
    auto it = parameters_.find(key);
    if (it != parameters_.end()) field = percent_decode(it->second);
  };
  take("sname", st.sname);
  take("apname", st.apname);
  take("cname", st.cname);
  auto it = parameters_.find("secure");
  if (it != parameters_.end()) st.secure = it->second == "true";  // exactly "true", nothing else
}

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

namespace {
// Size, place and height-to-width ratio of a video as laid out.
void take_geometry(const ui::Element& v, double& width, double& height, double& x, double& y,
                   double& aspect) {
  width = v.width();
  height = v.height();
  x = v.x();
  y = v.y();
  aspect = v.height() / v.width();
}
}  // namespace

void Startup::record_send_video_geometry() {
  auto& st = ctx_.state;
  take_geometry(ctx_.screen[el::videoCamera], st.fast_width, st.fast_heght, st.fast_x, st.fast_y,
                st.aspect_mat);
  const auto& monitor = ctx_.screen[el::videoresive];
  st.monitor_width = monitor.width();
  st.monitor_height = monitor.height();
  st.monitor_x = monitor.x();
}

void Startup::record_return_video_geometry() {
  auto& st = ctx_.state;
  take_geometry(ctx_.screen[el::videoremote], st.remote_fast_width, st.remote_fast_heght,
                st.remote_fast_x, st.remote_fast_y, st.remote_aspect_mat);
  ctx_.screen[el::remote_video_view_updown].set_x(st.remote_fast_x);
}

void Startup::fill_codec_and_size_lists() {
  auto& s = ctx_.screen;
  s[el::window3.audiocodec_mc].set_items(audio_codec_items());
  s[el::window3.video_codec].set_items(video_codec_items());
  s[el::window3.size_mc].set_items(picture_size_items(ctx_.state.Capabilities_os));
}

void Startup::create_web_views() {
  auto& st = ctx_.state;
  auto* f = ctx_.svc.web_views;
  if (!f) return;
  for (auto [view, name] : {std::pair{&st.gpsView, "gpsView"}, std::pair{&st.webView, "webView"}}) {
    *view = f->create(name);
    if (*view) (*view)->set_rect(0, 0, 0, 0);  // an empty rectangle keeps it hidden
  }
}

void Startup::fill_device_lists() {
  auto& st = ctx_.state;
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
  st.theNameArray_cam.clear();
  for (const auto& name : cameras) {
    auto entry = camera_entry(name, st.Capabilities_os);
    camera_items.push_back(entry.item);
    st.theNameArray_cam.push_back(entry.name);
  }
  st.theNameArray_mic = microphones;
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
  auto& st = ctx_.state;
  constexpr std::uint32_t black = 0x000000, white = 0xFFFFFF;
  st.tf = {30, std::nullopt, ui::Align::left};
  st.tf2 = {st.Capabilities_os == "Android" ? 23.0 : 25.0, black, ui::Align::left};
  st.tf2_disenabled = {25, 0xA6A6A6, ui::Align::left};
  st.tf3 = {30, white, ui::Align::left};
  st.tf3_disenabled = {30, 0x666666, ui::Align::left};
  st.tf4 = {20, white, ui::Align::left};
  st.tf5 = {30, white, ui::Align::centre};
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
  st.iOS_detected = false;
  st.ios_totalvalue = 0;
  st.remote_pointer_mat_s_grass_mode = false;
  s[el::remote_level.mask].set_height(0);
}

}  // namespace vexa
