#include "session/wiring.hpp"

#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "session/app.hpp"
#include "ui/element_names.hpp"
#include "views/arrows.hpp"

namespace vexa {

namespace {

using ui::EventType;

// Attaches a handler that ignores the event's details to each event type of one control.
void on(ui::Screen& s, ui::Name path, std::initializer_list<EventType> types,
        std::function<void()> handler) {
  for (const auto type : types) s.on(path, type, [handler](const ui::UiEvent&) { handler(); });
}

void click(ui::Screen& s, ui::Name path, std::function<void()> handler) {
  on(s, path, {EventType::click}, std::move(handler));
}

void attach_main_screen(App& app) {
  auto& s = app.screen;
  auto& link = app.link;
  click(s, el::error_msg.msg_ok, [&link] { link.main_screen.error_msg_ok(); });
  click(s, el::setup_bt_mc, [&link] { link.main_screen.setup_bt_func_moto(); });
  click(s, el::connectButton_mc, [&link] { link.connection.doConnect(); });
  link.connection.install_server_methods();
}

void attach_sign_in(App& app) {
  auto& s = app.screen;
  auto& account = app.account;
  click(s, el::window_fast.webconnec_mc, [&account] { account.login.webconnec_mc_click(); });
  click(s, el::window_fast.param_check_mc, [&account] { account.login.param_check(); });
  click(s, el::window_fast.rtmpe_check_mc, [&account] { account.login.rtmpe_check(); });
  for (const ui::Name path : ui::Names{el::publishName_list_text, el::publishName_droplist_mc})
    click(s, path, [&account] { account.title_picker.title_picker_show(); });
  click(s, el::broadcast_versionmat_mc.subwindow_close,
        [&account] { account.version_notice.broadcast_versionmat_mc_close(); });
  click(s, el::broadcast_versionmat_mc.get_broadcaster_url_bt,
        [&account] { account.version_notice.get_broadcaster_url_bt_open(); });
}

void attach_broadcast(App& app) {
  auto& s = app.screen;
  auto& b = app.broadcast;
  click(s, el::doPublish_mc, [&b] { b.publisher.publish(); });
  click(s, el::lock_bt, [&b] { b.publisher.encoderlock(); });
  click(s, el::maskmat_mc.unlock_bt, [&b] { b.publisher.unencoderlock(); });
  click(s, el::doSubscribe_mc, [&b] { b.monitor.subscribe(); });
}

void attach_settings_window(App& app) {
  auto& s = app.screen;
  auto& c = app.capture;
  click(s, el::setup_mc, [&c] { c.window.fl_window3_mat(); });
  click(s, el::window3.subwindow_close, [&c] { c.window.window3_mat_close_enabled(); });
  click(s, el::window3.doSeting, [&c] { c.window.doseting(); });
  click(s, el::window3.syousai_mode, [&c] { c.window.syousai_mode_change(); });
  click(s, el::window3.kihon_mode, [&c] { c.window.kihon_mode_change(); });
  const ui::Name video_presets[] = {el::window3.video_preset1, el::window3.video_preset2,
                                    el::window3.video_preset3, el::window3.video_preset4,
                                    el::window3.video_preset5, el::window3.video_preset6};
  for (int i = 1; i <= 6; ++i) {
    click(s, video_presets[i - 1], [&c, i] { c.presets.video_preset_set(i); });
  }
  click(s, el::window3.audio_preset1, [&c] { c.presets.audio_preset1_set(); });
  click(s, el::window3.audio_preset2, [&c] { c.presets.audio_preset2_set(); });
  click(s, el::window3.ugoki_fast_bt, [&c] { c.presets.ugoki_fast_bt_function(); });
  click(s, el::window3.hinshitsu_fast_bt, [&c] { c.presets.hinshitsu_fast_bt_function(); });
  const auto change = [&s](ui::Name path, std::function<void()> handler) {
    on(s, path, {EventType::change}, std::move(handler));
  };
  change(el::window3.aSlider, [&c] { c.window.changeHandler(); });
  change(el::window3.input_level_list, [&c] { c.window.input_level_list_change(); });
  change(el::window3.keyf_level_list, [&c] { c.window.changeHandler_keyfps_change(); });
  change(el::window3.keyf_Slider, [&c] { c.window.changeHandler_keyfps(); });
  change(el::window3.audiocodec_mc, [&c] { c.window.audiocodec_change(); });
  change(el::window3.quority_mc, [&c] { c.window.quority_change(); });
  click(s, el::speed_mat_mc.doUpdate, [&c] { c.speed_test.doUpdateValue(); });
}

void attach_share_window(App& app) {
  auto& w = app.share.window;
  const auto& box = el::mail_and_copy_window;
  const std::pair<ui::Name, std::function<void()>> buttons[] = {
      {box.subwindow_close, [&w] { w.mail_and_copyclose(); }},
      {box.clipcopy_bt, [&w] { w.clipcopy(); }},
      {box.mailto_bt, [&w] { w.mailto(); }},
      {box.sms_bt, [&w] { w.sms(); }},
      {box.line_bt, [&w] { w.line(); }},
      {box.facebook_bt, [&w] { w.facebook(); }},
      {box.twittet_bt, [&w] { w.twittet(); }},
      {box.broadcaster_url_bt, [&w] { w.broadcaster_url_bt_function(); }},
      {box.player_url_bt, [&w] { w.player_url_bt_function(); }},
  };
  for (const auto& [name, handler] : buttons) click(app.screen, name, handler);
}

void attach_remote_assist(App& app) {
  auto& s = app.screen;
  auto& a = app.assist;
  click(s, el::remote_stop_move.stop_move_bt, [&a] { a.controls.stop_move_check(); });
  auto& c = a.controls;
  const auto& panel = el::remote_stop_move;
  const std::pair<ui::Name, std::function<void()>> arrow_buttons[] = {
      {panel.Center, [&c] { c.remote_arow_Center(); }},
      {panel.Right, [&c] { c.remote_arow_Right(); }},
      {panel.Left, [&c] { c.remote_arow_Left(); }},
      {panel.Up, [&c] { c.remote_arow_Up(); }},
      {panel.Dwon, [&c] { c.remote_arow_Dwon(); }},
      {panel.UpLeft, [&c] { c.remote_arow_UpLeft(); }},
      {panel.UpRight, [&c] { c.remote_arow_UpRight(); }},
      {panel.DwonRight, [&c] { c.remote_arow_DwonRight(); }},
      {panel.DwonLeft, [&c] { c.remote_arow_DwonLeft(); }},
  };
  for (const auto& [name, handler] : arrow_buttons) click(s, name, handler);
  const auto& icon = el::remote_pointer_mat_s.remote_pointer_icon;
  s.on(icon, EventType::move,
       [&a](const ui::UiEvent& e) { a.controls.remote_pointer_move_event_move(e); });
  s.on(icon, EventType::down,
       [&a](const ui::UiEvent& e) { a.controls.remote_pointer_move_event_start(e); });
  for (const auto type : {EventType::up, EventType::out}) {
    s.on(icon, type, [&a](const ui::UiEvent& e) { a.controls.remote_pointer_move_event_stop(e); });
  }
  click(s, el::remote_pointer_l, [&a] { a.controls.remote_pointer_l_on(); });
  click(s, el::remote_pointer_s, [&a] { a.controls.remote_pointer_s_on(); });
  click(s, el::remote_text_mc, [&a] { a.controls.remote_text_mc_on(); });
  click(s, el::remote_text_s.clsbt, [&a] { a.controls.remote_text_s_clsbt_func(); });
  click(s, el::remote_text_s.sendbt, [&a] { a.controls.remote_text_s_sendbt_func(); });
  click(s, el::remote_gps_msg, [&a] { a.map.remote_gps_msg_func(); });
  on(s, el::mail_and_copy_window.broadcastautomode_mc, {EventType::change},
     [&a] { a.channels.broadcastautomode_mc_change(); });
  on(s, el::mail_and_copy_window.remote_type, {EventType::change},
     [&a] { a.channels.remote_type_change(); });
}

void attach_video_panels(App& app) {
  auto& s = app.screen;
  auto& v = app.views;
  const auto send_on = [&v] { v.bars.send_video_fps_bft_q_view_enabled(); };
  const auto send_off = [&v] { v.bars.send_video_fps_bft_q_view_disabled(); };
  on(s, el::video_mat, {EventType::move, EventType::over}, send_on);
  on(s, el::send_video_fps_bft_q_view, {EventType::over}, send_on);
  on(s, el::send_video_view_updown, {EventType::over}, send_on);
  for (const ui::Name path :
       ui::Names{el::video_mat, el::send_video_fps_bft_q_view, el::send_video_view_updown})
    on(s, path, {EventType::out}, send_off);
  click(s, el::send_video_fps_bft_q_view.fullscreen_bt,
        [&v] { v.full_screen.fullscreen_switch(); });
  click(s, el::send_video_view_updown.up, [&v] { v.size.send_video_view_up(); });
  click(s, el::send_video_view_updown.down, [&v] { v.size.send_video_view_down(); });
  click(s, el::send_video_view_updown.valpha, [&v] { v.size.send_video_view_updown_valpha(); });

  const auto monitor_on = [&v] { v.bars.resive_video_fps_bft_view_enabled(); };
  const auto monitor_off = [&v] { v.bars.resive_video_fps_bft_view_disabled(); };
  on(s, el::moni_mat, {EventType::over, EventType::double_click}, monitor_on);
  on(s, el::resive_video_fps_bft_view, {EventType::over}, monitor_on);
  on(s, el::moni_mat, {EventType::out}, monitor_off);
  on(s, el::resive_video_fps_bft_view, {EventType::out}, monitor_off);

  for (const ui::Name path :
       ui::Names{el::remotemoni_mat, el::remote_video_fps_bft_view, el::remote_video_view_updown}) {
    on(s, path, {EventType::over}, [&v] { v.bars.remote_video_fps_bft_view_enabled(); });
    on(s, path, {EventType::out}, [&v] { v.bars.remote_video_fps_bft_view_disabled(); });
  }
  click(s, el::remote_video_fps_bft_view.fullscreen_bt,
        [&v] { v.full_screen.remote_fullscreen_switch(); });
  click(s, el::remote_video_view_updown.up, [&v] { v.size.remote_video_view_up(); });
  click(s, el::remote_video_view_updown.down, [&v] { v.size.remote_video_view_down(); });
  click(s, el::remote_video_view_updown.valpha, [&v] { v.size.remote_video_view_updown_valpha(); });
}

}  // namespace

// No control has the same event type attached twice across these groups, so none of them relies on
// another having run first. A new control belongs in the group whose behaviour object handles it.
void attach_screen_handlers(App& app) {
  attach_main_screen(app);
  attach_sign_in(app);
  attach_broadcast(app);
  attach_settings_window(app);
  attach_share_window(app);
  attach_remote_assist(app);
  attach_video_panels(app);
}

}  // namespace vexa
