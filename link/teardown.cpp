#include "link/teardown.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/status_line.hpp"
#include "link/messages.hpp"
#include "core/retire.hpp"
#include "platform/video_surface.hpp"

namespace vexa {

namespace {

void set_visible(ui::Screen& s, std::initializer_list<const char*> paths, bool visible) {
  for (const char* p : paths) s[p].set_visible(visible);
}

void detach_and_clear(App& app, std::string_view view) {
  auto* surfaces = app.svc.surfaces;
  auto* surface = surfaces ? surfaces->surface(view) : nullptr;
  if (!surface) return;
  surface->detach();
  surface->clear();
}

void stop(CoreState::TimerPtr& timer) {
  if (timer) timer->stop();
}

}  // namespace

void Teardown::ns_close_reject() {
  auto& st = app_.state;
  auto& s = app_.screen;

  // 1-2.
  app_.link.probe.port_nc_close();
  st.fast_syncHandler_pass = false;
  s["remote_stat_txt"].set_text("");

  // 3-5.
  release_views_and_streams();
  hide_remote_assist();

  // 6. Both full-screen modes off, every view and bar back home.
  app_.views.full_screen.drop_modes();

  // 7-8.
  app_.capture.speed_test.reset();
  set_visible(s, {"window3", "speed_mat_mc", "mail_and_copy_window"}, false);

  // 9. The connections; the remote-assistance objects die with the publishing one.
  for (auto* object :
       {&st.myRemoteSO, &st.myRemoteSO2, &st.myRemoteSO3, &st.myRemoteSO4, &st.myRemoteSO5}) {
    if (*object) (*object)->close();
    retire(app_, *object);
  }
  if (st.nc) st.nc->close();
  retire(app_, st.nc);
  app_.broadcast.monitor.close_connection();
  app_.assist.return_video.close_return_video();

  // 10-13.
  stop_timers();
  reset_controls();
  unlock_settings();
}

void Teardown::release_views_and_streams() {
  auto& s = app_.screen;
  app_.broadcast.publisher.forget_stream();
  app_.broadcast.monitor.close_stream();
  detach_and_clear(app_, "videoCamera");
  detach_and_clear(app_, "videoresive");
  app_.assist.return_video.drop_stream();
  detach_and_clear(app_, "videoremote");

  auto& bar = s["remote_video_fps_bft_view"];
  for (const char* text : {"fpsText", "bufferLenText", "SizeText"}) bar[text].set_text("");
  bar.set_visible(false);
  s["remotemoni_mat"].set_visible(false);
  s["moni_mat"].set_visible(true);
}

void Teardown::hide_remote_assist() {
  auto& s = app_.screen;
  set_visible(s,
              {"remote_stop_move", "remote_pointer_l", "remote_pointer_s", "remote_text_mc",
               "remote_pointer_mat_s", "remote_text_s", "remote_pointer_mat_r", "remote_text_r",
               "remote_gps_msg", "remote_level"},
              false);
  app_.assist.map.gpsView_visible_false();
  set_visible(s, {"lock_bt", "maskmat_mc"}, false);
  app_.assist.commands.Arrow_all_reset();
}

void Teardown::stop_timers() {
  auto& st = app_.state;
  for (auto* timer :
       {&st.updateStreamValues_ID, &st.stopcounter_ID, &st.updateStreamSendValues_ID,
        &st.connect_eventTimer, &st.connect_eventTimer_fast, &st.pfb_ID, &st.pfb_fpsup_ID}) {
    stop(*timer);
  }
}

void Teardown::reset_controls() {
  auto& s = app_.screen;
  s["doPublish_mc"].set_state("broadcast_passive");
  s["setup_mc"].set_state("passive");
  s["connectButton_mc"].set_state("connection");
  s["doSubscribe_mc"].set_state("option");

  for (const char* text :
       {"send_video_fps_bft_q_view/fpsText_send", "send_video_fps_bft_q_view/bufferLenText_send",
        "micsoundlevel_Text", "resive_video_fps_bft_view/fpsText",
        "resive_video_fps_bft_view/bufferLenText", "send_video_fps_bft_q_view/q_seting_TEXT"}) {
    s[text].set_text("");
  }
  s["level/mask"].set_height(0);  // the meter reads 0
}

void Teardown::unlock_settings() {
  auto& st = app_.state;
  auto& s = app_.screen;
  auto& win3 = s["window3"];
  for (const char* name :
       {"size_mc", "cameradevice", "fps_mc", "keyf_Slider", "audiocodec_mc", "audioreate_mc",
        "size_hosei_mc", "setmode_mc", "quority_mc", "video_preset1", "video_preset2",
        "video_preset3", "video_preset4", "video_preset5", "video_preset6", "audio_preset1",
        "audio_preset2", "ugoki_fast_bt", "hinshitsu_fast_bt"}) {
    win3[name].set_enabled(true);
  }
  st.publishName_list_enabled = true;
  s["publishName_list"].set_enabled(true);
  if (st.Capabilities_os == "PC") win3["video_codec"].set_enabled(true);
  // The bandwidth and quality lists follow the quality mode; the lists are styled again.
  app_.capture.window.quority_change();
  app_.core.main_screen.fontsize();
}

void Teardown::network_close_text() {
  auto& st = app_.state;
  stop(st.network_close_text_ID);
  // A broadcast on the publishing connection means the closure was a probe connection's, closed
  // by the connect step: a quick speed test can lead to a broadcast within these 3000 ms.
  if (st.nc && st.nsPublish) return;
  const std::string shown = prompt_text(app_);
  for (std::string_view keep : {link_text::measuring, link_text::ready, link_text::connect_refused,
                                link_text::not_found, link_text::ios_viewer_left}) {
    if (shown == keep) return;
  }
  if (!app_.screen["window_fast"].visible()) {
    show_prompt(app_, link_text::lost_press_connect);
    app_.broadcast.publisher.unencoderlock();
  } else {
    show_prompt(app_, link_text::logged_out);
  }
}

void Teardown::next_paramater_set() {
  stop(app_.state.next_paramater_set_ID);
  app_.account.login.paramater_set();
}

}  // namespace vexa
