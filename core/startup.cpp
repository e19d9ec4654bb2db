#include "core/startup.hpp"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "core/app.hpp"
#include "core/percent_decode.hpp"
#include "core/platform_class.hpp"
#include "core/startup_lists.hpp"
#include "core/status_line.hpp"
#include "platform/desktop.hpp"
#include "platform/capture.hpp"
#include "platform/devices.hpp"
#include "platform/http.hpp"
#include "platform/system.hpp"

// Where each subsystem attaches its handlers (its bundle's wire()), by step of run():
//   views 16, capture 25, account 21, link 22, broadcast 22, assist 27, share 28.
// A bundle attaches to timers and HTTP clients only, never creates them: every timer exists
// from step 10, the rights, address and transcoder clients from step 21.

namespace vexa {

namespace {

void hide(ui::Screen& s, std::initializer_list<const char*> paths) {
  for (const char* p : paths) s[p].set_visible(false);
}

}  // namespace

void Startup::run() {
  if (done_) return;  // runs exactly once
  auto& st = app_.state;
  auto& s = app_.screen;
  auto& svc = app_.svc;

  // 1. Speed test: its two timers and counters.
  create_timers(
      {{&CoreState::connect_eventTimer, 5000}, {&CoreState::connect_eventTimer_fast, 1000}});
  st.file_byte = 100000 / 10;
  st.count = 0;
  st.startDate_gt = 0;
  st.endDate_gt = 0;
  st.waite_time_out = false;

  // 2. Probe.
  st.secure = false;
  create_timers({{&CoreState::portscan_ID2, 3000},
                 {&CoreState::portscan_ID3, 1500},
                 {&CoreState::portscan_ID5, 1500}});

  // 3. Initial values.
  st.remote_pointer_mat_s_grass_embt3 = "EMBT30";
  st.mp4_publishName = false;
  st.publishName_list_text_text = "";
  st.FFMPEG_transcodeenabled = false;
  st.FFMPEG_transcode_error = 0;
  st.get_tokench = "";
  st.remote_pointer_mat_r_offset_x = 0;
  st.remote_pointer_mat_r_offset_y = 0;
  s["publishName_list_text"].set_text("");
  st.publish_encode = false;
  st.publish_encode_fast_auto = false;
  hide(s, {"loupex_title_mc", "maskmat_mc", "lock_bt"});

  // 4. Keep the display awake for the whole run (released when the client ends).
  if (svc.keep_awake) svc.keep_awake->hold();
  app_.core.lifecycle.wire_deactivation();

  // 5. Network list: the start-up message keeps the status line's drawn format.
  app_.core.lifecycle.wire_network_change();
  apply_network_state();

  // 6.
  app_.core.lifecycle.wire_activation();

  // 7. Connections start absent; the settings store starts reading the password.
  st.res.reset();
  app_.account.settings.open();
  create_timers(
      {{&CoreState::updateStreamValues_ID, 1000},
       {&CoreState::updateStreamSendValues_ID, 1000},
       {&CoreState::doConnect_timer_ID, 3000},
       {&CoreState::updateStreamValues2_ID, 1000},
       {&CoreState::myRemoteSO3_setPropertyID, 1000},
       {&CoreState::encoderlock_timer_ID, 5000},
       {&CoreState::webconnec_retry_ID, 30000},
       {&CoreState::auto_publish_ID, 2000},
       {&CoreState::varsion_dsip_audo_close_ID, 10000},
       {&CoreState::stopcounter_ID, 500},
       {&CoreState::ReStart_ID, 5000},  // these three get their handlers when first started
       {&CoreState::pfb_ID, 10000},
       {&CoreState::pfb_fpsup_ID, 30000}});

  // 8. Start parameters.
  if (svc.lifecycle) parameters_ = svc.lifecycle->start_parameters();
  st.sname = "";
  st.apname = "";
  st.cname = "";

  // 9. Windows start hidden; the speed test's diagnostics only in a debug build.
  hide(s, {"window3", "window_fast", "speed_mat_mc"});
  if (!st.debug_speed) {
    hide(s, {"speed_mat_mc/soGrid", "speed_mat_mc/hante_txt", "speed_mat_mc/doUpdate",
             "speed_mat_mc/upload_txt", "speed_mat_mc/onSyncArea", "speed_mat_mc/ave_txt"});
  }

  // 10.
  create_timers({{&CoreState::FFMPEG_transcoderurl_ID, 5000},
                 {&CoreState::Transcode_textTimer_ID, 60000},
                 {&CoreState::Transcode_textTimer2_ID, 60000},
                 {&CoreState::network_close_text_ID, 3000},
                 {&CoreState::next_paramater_set_ID, 3000},
                 {&CoreState::nsPlayremote_timer_ID, 5000},
                 {&CoreState::send_video_view_updown_visible_timer_ID, 5000}});
  st.preset_number_value = "";
  st.preset_number_Audio_value = "";

  // 11. Platform class; encrypted RTMP is not offered on iOS.
  classify_platform();
  s["window_fast/rtmpe_check_mc"].set_visible(st.Capabilities_os != "iOS");

  // 12.
  s["doPublish_mc"].set_state("broadcast_passive");
  s["setup_mc"].set_state("passive");
  place_overlays();

  // 13.
  apply_start_parameters();

  // 14. Login client and title list.
  st.loader = svc.http ? svc.http->create_client() : nullptr;
  st.publishName_list_array.clear();
  st.publishName_list_data_array.clear();
  st.publishName_list_selectedIndex = 0;
  st.publishName_list_enabled = true;
  s.on("error_msg/msg_ok", ui::EventType::click,
       [this](const ui::UiEvent&) { app_.core.main_screen.error_msg_ok(); });

  // 15.
  st.conectionid = "";

  // 16. Settings window and video panels.
  s["window3/keyf_level_list"].set_row_count(6);
  app_.views.wire();
  hide(s, {"send_video_view_updown", "send_video_fps_bft_q_view",
           "resive_video_fps_bft_view/fullscreen_bt", "resive_video_fps_bft_view",
           "remote_video_fps_bft_view", "remote_video_view_updown"});
  st.send_video_view_updown_valpha_flag = false;
  st.remote_video_view_updown_valpha_flag = false;

  // 17.
  st.fullScreen = false;
  st.xsize = s.design_width();
  st.ysize = s.design_height();
  raise_stacking_order();

  // 18.
  record_send_video_geometry();
  st.remote_fullScreen = false;

  // 19.
  fill_codec_and_size_lists();

  // 20.
  st.myconection_cpunter = 0;
  st.myconection_stremed_flag = false;
  s["remote_stat_txt"].set_text("");
  st.fast_syncHandler_pass = false;
  record_return_video_geometry();

  // 21. Rights, address and transcoder-check clients; the two web views.
  if (svc.http) {
    st.TOKEN_SETINGloader = svc.http->create_client();
    st.FFMPEG_URLloader = svc.http->create_client();
    st.FFMPEGloader = svc.http->create_client();
  }
  st.transcoder_erro = true;
  create_web_views();
  st.ffmpeg_tanscoderenabled = false;
  app_.account.wire();

  // 22. Device lists and the main buttons.
  fill_device_lists();
  app_.link.wire();
  app_.broadcast.wire();
  s["doSubscribe_mc"].set_state("active_recive_monitor");

  // 23.
  build_text_formats();
  app_.core.main_screen.fontsize();
  s["window3/bps_mc"].set_enabled(false);
  s["error_msg"].set_visible(false);
  s.on("setup_bt_mc", ui::EventType::click,
       [this](const ui::UiEvent&) { app_.core.main_screen.setup_bt_func_moto(); });
  hide(s, {"connect_server_text", "connect_r_server_text"});

  // 24.
  make_captions();

  // 25. Settings window on its first page; share window hidden.
  s["window3"].set_state("page1");
  app_.capture.wire();
  st.play_url = "";
  s["mail_and_copy_window"].set_visible(false);

  // 26.
  app_.core.main_screen.log_out();

  // 27. Remote-assistance controls.
  app_.assist.wire();
  st.remote_jyoutai_stop_flag = true;
  st.gps_view_flag = false;
  app_.assist.commands.Arrow_all_reset();
  reset_remote_assist_look();

  // 28. Share window lists and radio buttons; the launch-link handler.
  app_.share.wire();
  app_.core.lifecycle.wire_launch_link();

  // 29. Version client and the version box's handlers; the box starts hidden.
  st.BROADCASTER_Vertionloader = svc.http ? svc.http->create_client() : nullptr;
  s["broadcast_versionmat_mc"].set_visible(false);
  app_.core.version_notice.wire();

  // 30. The glasses build checks its version first; every other build signs in.
  if (!st.bt350_app) {
    app_.account.settings.when_ready([this] { app_.account.login.paramater_set(); });
  } else {
    app_.core.version_notice.broadcast_version_get();
  }

  // 31.
  st.connectGPS_cansel = false;
  done_ = true;
}

void Startup::create_timers(std::initializer_list<std::pair<TimerField, int>> table) {
  // Handlers are attached by the subsystems that own them (their wire()).
  for (auto [field, delay_ms] : table)
    app_.state.*field = app_.svc.timers->create(delay_ms, nullptr);
}

void Startup::apply_network_state() {
  if (!app_.svc.network) return;  // no list: nothing attached, the status line stays as drawn
  app_.screen["prompt"].set_text(
      app_.core.network.checkNetworkInfo() ? "" : "通信回線が切断されています.");
}

void Startup::classify_platform() {
  auto& st = app_.state;
  std::string description;
  bool desktop = false;
  if (app_.svc.os) {
    description = app_.svc.os->description();
    desktop = app_.svc.os->desktop();
  }
  st.Capabilities_os = classify_os(description, desktop);
  st.Capabilities_os_n = classify_power(description);
}

void Startup::place_overlays() {
  auto& s = app_.screen;
  // Each statistics overlay sits on the bottom edge of its frame, left-aligned.
  auto place = [&](const char* overlay, const char* frame) {
    auto& o = s[overlay];
    const auto& f = s[frame];
    o.set_rect({f.x(), f.y() + f.height() - o.height(), o.width(), o.height()});
  };
  place("send_video_fps_bft_q_view", "video_mat");
  place("resive_video_fps_bft_view", "moni_mat");
}

void Startup::apply_start_parameters() {
  auto& st = app_.state;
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
  static constexpr const char* order[] = {"video_mat",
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
  static_assert(std::size(order) == 27);
  for (const char* name : order) app_.screen.raise_to_top(app_.screen[name]);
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
  auto& st = app_.state;
  take_geometry(app_.screen["videoCamera"], st.fast_width, st.fast_heght, st.fast_x, st.fast_y,
                st.aspect_mat);
}

void Startup::record_return_video_geometry() {
  auto& st = app_.state;
  take_geometry(app_.screen["videoremote"], st.remote_fast_width, st.remote_fast_heght,
                st.remote_fast_x, st.remote_fast_y, st.remote_aspect_mat);
  app_.screen["remote_video_view_updown"].set_x(st.remote_fast_x);
}

void Startup::fill_codec_and_size_lists() {
  auto& s = app_.screen;
  s["window3/audiocodec_mc"].set_items(audio_codec_items());
  s["window3/video_codec"].set_items(video_codec_items());
  s["window3/size_mc"].set_items(picture_size_items(app_.state.Capabilities_os));
}

void Startup::create_web_views() {
  auto& st = app_.state;
  auto* f = app_.svc.web_views;
  if (!f) return;
  for (auto [view, name] : {std::pair{&st.gpsView, "gpsView"}, std::pair{&st.webView, "webView"}}) {
    *view = f->create(name);
    if (*view) (*view)->set_rect(0, 0, 0, 0);  // an empty rectangle keeps it hidden
  }
}

void Startup::fill_device_lists() {
  auto& st = app_.state;
  auto& s = app_.screen;
  std::vector<std::string> cameras, microphones;
  if (app_.svc.capture) {
    cameras = app_.svc.capture->camera_names();
    microphones = app_.svc.capture->microphone_names();
  } else if (app_.svc.devices) {
    cameras = app_.svc.devices->camera_names();
    microphones = app_.svc.devices->microphone_names();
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
  for (auto [list, items] : {std::pair{"window3/cameradevice", &camera_items},
                             {"window3/sounddevice", &microphone_items}}) {
    auto& element = s[list];
    element.set_items(std::move(*items));
    if (!element.items().empty() && element.selected_index() < 0) element.set_selected_index(0);
  }
}

void Startup::build_text_formats() {
  auto& st = app_.state;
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
  auto& s = app_.screen;
  auto& server = s["window_fast/server_url_info"];
  server.set_text("サーバアドレス");
  server.set_format({18, 0xFFFFFF, ui::Align::right});

  auto& title = s["title_info"];
  title.set_text("タイトル名(LIVE対応分)");
  title.set_format({18, std::nullopt, ui::Align::left});
  const auto& anchor = s[app_.state.app64 ? "publishName_list" : "publishName_list_text"];
  title.set_rect({anchor.x(), anchor.y() - 30, title.width(), title.height()});
  title.set_visible(false);
}

void Startup::reset_remote_assist_look() {
  auto& st = app_.state;
  auto& s = app_.screen;
  s["remote_ch_txt"].set_text("");
  s["remote_text_r"].set_text("");
  s["remote_text_r"].set_format(st.tf5);
  st.iOS_detected = false;
  st.ios_totalvalue = 0;
  st.remote_pointer_mat_s_grass_mode = false;
  s["remote_level/mask"].set_height(0);
}

}  // namespace vexa
