/*
 * Connects screen controls, addressed by path, to methods of the App's behaviour groups, with one
 * function per area of the screen. Most handlers go through on() or click(), which drop the
 * event's details; the remote pointer icon is attached directly because its handlers need them.
 * The lambdas hold references into the App, not copies, so the App must stay alive as long as a
 * handler can fire. One callback goes into a table of the state instead of onto the screen.
 */
#include "session/wiring.hpp"

#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "session/app.hpp"
#include "views/arrows.hpp"

namespace vexa {

namespace {

using ui::EventType;

// Attaches a handler that ignores the event's details to each event type of one control.
void on(ui::Screen& s, std::string_view path, std::initializer_list<EventType> types,
        std::function<void()> handler) {
  // The inner lambda holds its own copy of the handler for each event type, so it does not depend
  // on the parameter, which is gone when on() returns.
  for (const auto type : types) s.on(path, type, [handler](const ui::UiEvent&) { handler(); });
}

void click(ui::Screen& s, std::string_view path, std::function<void()> handler) {
  on(s, path, {EventType::click}, std::move(handler));
}

void attach_main_screen(App& app) {
  auto& s = app.screen;
  auto& link = app.link;
  click(s, "error_msg/msg_ok", [&link] { link.main_screen.error_msg_ok(); });
  click(s, "setup_bt_mc", [&link] { link.main_screen.setup_bt_func_moto(); });
  click(s, "connectButton_mc", [&link] { link.connection.doConnect(); });
  // This one is found by name, not by a control: it is stored under "callSuccess" in the state's
  // callback table and receives arguments. Assigning replaces an entry already stored under that
  // name.
  app.state.obj_ncclient["callSuccess"] = [&link](const platform::AmfArgs& args) {
    link.connection.callSuccess(args);
  };
}

void attach_sign_in(App& app) {
  auto& s = app.screen;
  auto& account = app.account;
  click(s, "window_fast/webconnec_mc", [&account] { account.login.webconnec_mc_click(); });
  click(s, "window_fast/param_check_mc", [&account] { account.login.param_check(); });
  click(s, "window_fast/rtmpe_check_mc", [&account] { account.login.rtmpe_check(); });
  // The text field and the drop-down button beside it in this list both open the same title
  // picker.
  for (const char* path : {"publishName_list_text", "publishName_droplist_mc"})
    click(s, path, [&account] { account.title_picker.title_picker_show(); });
  click(s, "broadcast_versionmat_mc/subwindow_close",
        [&account] { account.version_notice.broadcast_versionmat_mc_close(); });
  click(s, "broadcast_versionmat_mc/get_broadcaster_url_bt",
        [&account] { account.version_notice.get_broadcaster_url_bt_open(); });
}

// Locking and unlocking use two different controls: lock_bt locks, while the button inside
// maskmat_mc unlocks.
void attach_broadcast(App& app) {
  auto& s = app.screen;
  auto& b = app.broadcast;
  click(s, "doPublish_mc", [&b] { b.publisher.publish(); });
  click(s, "lock_bt", [&b] { b.publisher.encoderlock(); });
  click(s, "maskmat_mc/unlock_bt", [&b] { b.publisher.unencoderlock(); });
  click(s, "doSubscribe_mc", [&b] { b.monitor.subscribe(); });
}

void attach_settings_window(App& app) {
  auto& s = app.screen;
  auto& c = app.capture;
  click(s, "setup_mc", [&c] { c.window.fl_window3_mat(); });
  click(s, "window3/subwindow_close", [&c] { c.window.window3_mat_close_enabled(); });
  click(s, "window3/doSeting", [&c] { c.window.doseting(); });
  click(s, "window3/syousai_mode", [&c] { c.window.syousai_mode_change(); });
  click(s, "window3/kihon_mode", [&c] { c.window.kihon_mode_change(); });
  // The number is captured by value because i changes with each round and is gone after the loop.
  // Round 3 attaches "window3/video_preset3" to video_preset_set(3); a captured reference would
  // not keep the 3.
  for (int i = 1; i <= 6; ++i) {
    click(s, "window3/video_preset" + std::to_string(i),
          [&c, i] { c.presets.video_preset_set(i); });
  }
  click(s, "window3/audio_preset1", [&c] { c.presets.audio_preset1_set(); });
  click(s, "window3/audio_preset2", [&c] { c.presets.audio_preset2_set(); });
  click(s, "window3/ugoki_fast_bt", [&c] { c.presets.ugoki_fast_bt_function(); });
  click(s, "window3/hinshitsu_fast_bt", [&c] { c.presets.hinshitsu_fast_bt_function(); });
  // Sliders and lists report a changed value rather than a click, so they get the change event
  // through this local helper.
  const auto change = [&s](std::string_view path, std::function<void()> handler) {
    on(s, path, {EventType::change}, std::move(handler));
  };
  change("window3/aSlider", [&c] { c.window.changeHandler(); });
  change("window3/input_level_list", [&c] { c.window.input_level_list_change(); });
  // The keyframe list and the keyframe slider have separate handlers, so a change made in one can
  // be treated differently from a change made in the other.
  change("window3/keyf_level_list", [&c] { c.window.changeHandler_keyfps_change(); });
  change("window3/keyf_Slider", [&c] { c.window.changeHandler_keyfps(); });
  change("window3/audiocodec_mc", [&c] { c.window.audiocodec_change(); });
  change("window3/quority_mc", [&c] { c.window.quority_change(); });
  click(s, "speed_mat_mc/doUpdate", [&c] { c.speed_test.doUpdateValue(); });
}

void attach_share_window(App& app) {
  auto& w = app.share.window;
  // The names are relative to the share window; the loop puts "mail_and_copy_window/" in front, so
  // "sms_bt" becomes "mail_and_copy_window/sms_bt". A name must match the screen's spelling
  // exactly, "twittet_bt" included.
  const std::pair<const char*, std::function<void()>> buttons[] = {
      {"subwindow_close", [&w] { w.mail_and_copyclose(); }},
      {"clipcopy_bt", [&w] { w.clipcopy(); }},
      {"mailto_bt", [&w] { w.mailto(); }},
      {"sms_bt", [&w] { w.sms(); }},
      {"line_bt", [&w] { w.line(); }},
      {"facebook_bt", [&w] { w.facebook(); }},
      {"twittet_bt", [&w] { w.twittet(); }},
      {"broadcaster_url_bt", [&w] { w.broadcaster_url_bt_function(); }},
      {"player_url_bt", [&w] { w.player_url_bt_function(); }},
  };
  for (const auto& [name, handler] : buttons)
    click(app.screen, std::string("mail_and_copy_window/") + name, handler);
}

void attach_remote_assist(App& app) {
  auto& s = app.screen;
  auto& a = app.assist;
  click(s, "remote_stop_move/stop_move_bt", [&a] { a.controls.stop_move_check(); });
  auto& c = a.controls;
  // Names such as "Dwon" are parts of the control paths, so correcting the spelling here alone
  // would break the link to the screen.
  const std::pair<const char*, std::function<void()>> arrow_buttons[] = {
      {"Center", [&c] { c.remote_arow_Center(); }},
      {"Right", [&c] { c.remote_arow_Right(); }},
      {"Left", [&c] { c.remote_arow_Left(); }},
      {"Up", [&c] { c.remote_arow_Up(); }},
      {"Dwon", [&c] { c.remote_arow_Dwon(); }},
      {"UpLeft", [&c] { c.remote_arow_UpLeft(); }},
      {"UpRight", [&c] { c.remote_arow_UpRight(); }},
      {"DwonRight", [&c] { c.remote_arow_DwonRight(); }},
      {"DwonLeft", [&c] { c.remote_arow_DwonLeft(); }},
  };
  // Keeps this table as long as the arrow list in views/arrows.hpp. It compares the number of
  // entries only, not their names or order.
  static_assert(std::size(arrow_buttons) == arrows::buttons.size());
  for (const auto& [name, handler] : arrow_buttons)
    click(s, std::string("remote_stop_move/") + name, handler);
  // Dragging the icon is made of three stages, start on down, follow on move and stop, and each
  // passes the event on to the controls.
  constexpr const char* icon = "remote_pointer_mat_s/remote_pointer_icon";
  s.on(icon, EventType::move,
       [&a](const ui::UiEvent& e) { a.controls.remote_pointer_move_event_move(e); });
  s.on(icon, EventType::down,
       [&a](const ui::UiEvent& e) { a.controls.remote_pointer_move_event_start(e); });
  // Leaving the icon ends the drag just as releasing does; without the out event, a release
  // outside the icon might not be noticed.
  for (const auto type : {EventType::up, EventType::out}) {
    s.on(icon, type, [&a](const ui::UiEvent& e) { a.controls.remote_pointer_move_event_stop(e); });
  }
  click(s, "remote_pointer_l", [&a] { a.controls.remote_pointer_l_on(); });
  click(s, "remote_pointer_s", [&a] { a.controls.remote_pointer_s_on(); });
  click(s, "remote_text_mc", [&a] { a.controls.remote_text_mc_on(); });
  click(s, "remote_text_s/clsbt", [&a] { a.controls.remote_text_s_clsbt_func(); });
  click(s, "remote_text_s/sendbt", [&a] { a.controls.remote_text_s_sendbt_func(); });
  click(s, "remote_gps_msg", [&a] { a.map.remote_gps_msg_func(); });
  // These two lists sit in the share window, but their changes concern the remote-assist channels,
  // so they are attached here and not with the share buttons.
  on(s, "mail_and_copy_window/broadcastautomode_mc", {EventType::change},
     [&a] { a.channels.broadcastautomode_mc_change(); });
  on(s, "mail_and_copy_window/remote_type", {EventType::change},
     [&a] { a.channels.remote_type_change(); });
}

void attach_video_panels(App& app) {
  auto& s = app.screen;
  auto& v = app.views;
  // Both lambdas are reused for several elements. They capture the views group by reference, so
  // each copy made from them acts on the same bars.
  const auto send_on = [&v] { v.bars.send_video_fps_bft_q_view_enabled(); };
  const auto send_off = [&v] { v.bars.send_video_fps_bft_q_view_disabled(); };
  // Move counts as well as over, so the handler is called again while the pointer travels across
  // the video and not only when it enters.
  on(s, "video_mat", {EventType::move, EventType::over}, send_on);
  on(s, "send_video_fps_bft_q_view", {EventType::over}, send_on);
  on(s, "send_video_view_updown", {EventType::over}, send_on);
  // The video and its two bars each have both an over and an out handler. Going from the video to
  // a bar therefore calls the off handler for the part left and the on handler for the part
  // entered.
  for (const auto path : {"video_mat", "send_video_fps_bft_q_view", "send_video_view_updown"})
    on(s, path, {EventType::out}, send_off);
  click(s, "send_video_fps_bft_q_view/fullscreen_bt", [&v] { v.full_screen.fullscreen_switch(); });
  click(s, "send_video_view_updown/up", [&v] { v.size.send_video_view_up(); });
  click(s, "send_video_view_updown/down", [&v] { v.size.send_video_view_down(); });
  click(s, "send_video_view_updown/valpha", [&v] { v.size.send_video_view_updown_valpha(); });

  const auto monitor_on = [&v] { v.bars.resive_video_fps_bft_view_enabled(); };
  const auto monitor_off = [&v] { v.bars.resive_video_fps_bft_view_disabled(); };
  // A double click on the monitor calls the same handler as entering it. This panel has no move
  // handler, unlike the sending panel.
  on(s, "moni_mat", {EventType::over, EventType::double_click}, monitor_on);
  on(s, "resive_video_fps_bft_view", {EventType::over}, monitor_on);
  on(s, "moni_mat", {EventType::out}, monitor_off);
  on(s, "resive_video_fps_bft_view", {EventType::out}, monitor_off);

  // The remote panel and its two bars behave as one area: entering any of the three calls the same
  // enabling method and leaving any calls the same disabling one.
  for (const auto path :
       {"remotemoni_mat", "remote_video_fps_bft_view", "remote_video_view_updown"}) {
    on(s, path, {EventType::over}, [&v] { v.bars.remote_video_fps_bft_view_enabled(); });
    on(s, path, {EventType::out}, [&v] { v.bars.remote_video_fps_bft_view_disabled(); });
  }
  click(s, "remote_video_fps_bft_view/fullscreen_bt",
        [&v] { v.full_screen.remote_fullscreen_switch(); });
  click(s, "remote_video_view_updown/up", [&v] { v.size.remote_video_view_up(); });
  click(s, "remote_video_view_updown/down", [&v] { v.size.remote_video_view_down(); });
  click(s, "remote_video_view_updown/valpha", [&v] { v.size.remote_video_view_updown_valpha(); });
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
