/*
 * Carries out what the peer sends. Text decoded by Channels::remote_msg is tried as an arrow
 * command, an exact command and a keyword command, in that order, and what none of them takes is
 * shown as a message. Lock commands and the glasses scan in Channels share one state and one
 * routine that sizes the pointer pad. Calibration runs from start through dragging to end: the
 * drag writes the layer position into the shared offsets, the end saves them, and
 * Channels::syncHandler2 adds them to later pointer positions.
 */
#include "assist/commands.hpp"

#include <string_view>

#include "assist/channels.hpp"
#include "assist/peer_values.hpp"
#include "assist/pointer_icon.hpp"
#include "core/context.hpp"
#include "core/number_text.hpp"
#include "core/remote_send.hpp"
#include "core/settings_keys.hpp"
#include "core/settings_store.hpp"
#include "core/status_line.hpp"
#include "ui/element_names.hpp"
#include "views/arrows.hpp"
#include "views/view_size.hpp"

namespace vexa {
namespace {

constexpr double faded_alpha = 0.3;

constexpr std::string_view height_keyword = "send_video_view_height_";
constexpr std::string_view not_enabled_text =
    "ポインターが有効になっていません.Pマークで操作してください.";

}  // namespace

// The panel is placed before any matching, so an arrow shown by this text sits right for the
// current view.
void Commands::remote_resive_msg(const std::string& text) {
  place_arrow_panel();
  if (run_arrow_command(text) || run_exact_command(text) || run_keyword_command(text)) return;
  show_text_message(text);
}

void Commands::place_arrow_panel() {
  const auto& st = ctx_.state;
  auto& panel = ctx_.screen[el::Arrow_mc];
  if (st.fullScreen) {
    // Bottom right corner: on a 1920 by 1080 screen the panel starts at 1683, 840.
    panel.set_rect({st.xsize - 237, st.ysize - 240, 237, 240});
  } else {
    const auto& camera = ctx_.screen[el::videoCamera];
    // Top right corner of the camera view: with x 100 and width 640 the panel starts at 620.
    panel.set_rect({camera.x() + camera.width() - 120, camera.y(), 120, 122});
  }
}

bool Commands::run_arrow_command(const std::string& text) {
  for (std::size_t m = 0; m < arrows::modes.size(); ++m) {
    for (std::size_t i = 0; i <= arrows::directions.size(); ++i) {
      // Index 0 is the mode's indicator without a direction, so direction names are read at i - 1
      // and the loop runs to size() inclusive.
      const std::string_view direction = i == 0 ? std::string_view() : arrows::directions[i - 1];
      const std::string name = arrows::indicator(arrows::modes[m], direction);
      auto& shown = ctx_.screen[arrows::indicator_element(m, i)];
      if (text == name) {
        arrows::Arrow_all_reset(ctx_.screen);
        shown.set_visible(true);
        return true;
      }
      // "..._noenter" hides only its own indicator.
      if (text == name.substr(0, name.size() - 5) + "noenter") {
        shown.set_visible(false);
        return true;
      }
    }
  }
  return false;
}

bool Commands::run_exact_command(const std::string& text) {
  if (text == "all_reset") {
    arrows::Arrow_all_reset(ctx_.screen);
  } else if (text == "remote_pointer_l") {
    show_received_pointer(pointer_icon::large);
  } else if (text == "remote_pointer_s") {
    show_received_pointer(pointer_icon::small);
  } else if (text == "remote_pointer_off") {
    hide_received_pointer();
  } else if (text == "msg_cls") {
    close_text();
  } else if (text == "send_video_alpher_on" || text == "send_video_alpher_off") {
    // Outside full screen the command does nothing but still counts as handled, so it is not shown
    // as a message.
    if (ctx_.state.fullScreen) view_size_.set_return_view_faded(text == "send_video_alpher_on");
  } else if (text == "pc_s") {
    calibration_start();
  } else if (text == "pc_e") {
    calibration_end();
  } else if (text == "pc_r") {
    calibration_reset();
  } else {
    return false;
  }
  return true;
}

bool Commands::run_keyword_command(const std::string& text) {
  // Keywords are looked for anywhere in the text, because a height or a glasses model may follow.
  // The lock test may precede the unlock test, as "send_video_UNLOCK" does not contain
  // "send_video_LOCK".
  if (contains(text, height_keyword)) {
    set_height_command(text);
  } else if (contains(text, "send_video_view_reset")) {
    reset_view_command();
  } else if (contains(text, "remote_video_request")) {
    answer_video_request();
  } else if (contains(text, "send_video_LOCK")) {
    lock_command(text, true);
  } else if (contains(text, "send_video_UNLOCK")) {
    lock_command(text, false);
  } else {
    return false;
  }
  return true;
}

void Commands::show_text_message(const std::string& text) {
  const auto& st = ctx_.state;
  auto& overlay = ctx_.screen[el::remote_text_r];
  overlay.set_visible(st.fullScreen || st.remote_fullScreen);
  // The peer's words are shown as typed: plain text, never markup.
  show_prompt(ctx_, text);
  overlay.set_text(text);
  overlay.set_format(st.tf5);
}

void Commands::show_received_pointer(double icon_size) {
  auto& sc = ctx_.screen;
  auto& layer = sc[el::remote_pointer_mat_r];
  layer.set_visible(true);
  auto& icon = layer[el::remote_pointer_mat_r.remote_pointer_icon];
  icon.set_width(icon_size);
  icon.set_height(icon_size);
  layer.set_rect(sc[el::videoCamera].rect());
  if (ctx_.state.fullScreen) {
    sc[el::videoremote].set_alpha(faded_alpha);
    sc[el::remotemoni_mat].set_alpha(faded_alpha);
  }
}

void Commands::hide_received_pointer() {
  ctx_.screen[el::remote_pointer_mat_r].set_visible(false);
  // With the flag set, the fade stays after the pointer has gone.
  if (!ctx_.state.remote_video_view_updown_valpha_flag) {
    ctx_.screen[el::videoremote].set_alpha(1);
    ctx_.screen[el::remotemoni_mat].set_alpha(1);
  }
}

void Commands::close_text() {
  auto& overlay = ctx_.screen[el::remote_text_r];
  overlay.set_text("");
  overlay.set_format(ctx_.state.tf5);
  overlay.set_visible(false);
  if (!ctx_.state.fullScreen) show_prompt(ctx_, "");
}

// run_keyword_command has found the keyword, so the text is long enough for substr.
// "send_video_view_height_360" leaves 360.
void Commands::set_height_command(const std::string& text) {
  if (!ctx_.state.fullScreen) return;
  // The height is the text after the keyword's length; anything but a positive number is ignored.
  const auto height = parse_peer_number(std::string_view(text).substr(height_keyword.size()));
  if (!height || *height <= 0) return;
  view_size_.set_return_view_height(*height);
  bar_on_video_bottom();
}

void Commands::bar_on_video_bottom() {
  const auto& view = ctx_.screen[el::videoremote];
  auto& bar = ctx_.screen[el::remote_video_fps_bft_view];
  // Puts the bar flush with the view's lower edge: a view at y 100, 360 high, with a bar of 20
  // gives y 440. This has to be redone after a height change.
  bar.set_y(view.y() + view.height() - bar.height());
}

void Commands::reset_view_command() {
  if (!ctx_.state.fullScreen) return;
  auto& size = view_size_;
  size.set_return_view_height(ctx_.state.remote_fast_heght);
  bar_on_video_bottom();
  for (int i = 0; i < 3; ++i) size.remote_video_view_down();
  ctx_.screen[el::remotemoni_mat].set_x(ctx_.screen[el::videoremote].x());
}

void Commands::answer_video_request() {
  const auto& st = ctx_.state;
  if (!st.remote_fullScreen) return;
  // The peer handles these two texts in run_exact_command and set_height_command, and acts on them
  // while it is in full screen.
  myRemoteSO_sendmsg(ctx_, st.send_video_view_updown_valpha_flag ? "send_video_alpher_on"
                                                                 : "send_video_alpher_off");
  myRemoteSO_sendmsg(
      ctx_, std::string(height_keyword) + number_text(ctx_.screen[el::videoCamera].height()));
}

void Commands::lock_command(const std::string& text, bool lock) {
  auto& st = ctx_.state;
  // A report of the state already in force changes nothing and shows nothing.
  if (st.remote_pointer_mat_s_grass_mode == lock) return;
  own_.remote_pointer_mat_s_grass_mode = lock;
  // A text with EMBT35E comes out as EMBT35 here, since it holds the shorter name.
  own_.remote_pointer_mat_s_grass_embt3 =
      contains(text, lock ? "send_video_LOCK_EMBT35" : "send_video_UNLOCK_EMBT35") ? "EMBT35"
                                                                                   : "EMBT30";
  remote_pointer_mat_s_grass_size();
  show_prompt(ctx_, lock ? "LOCKを受信しました." : "UNLOCKを受信しました.");
  // The slots have the last word: a matching one overwrites both mode and model, and can bring in
  // EMBT35E.
  channels_.syncHandler3();
}

void Commands::remote_pointer_mat_s_grass_size() {
  const auto& st = ctx_.state;
  auto& pad = ctx_.screen[el::remote_pointer_mat_s];
  auto& frame = pad[el::remote_pointer_mat_s.remote_pointer_mat_backline];
  if (st.remote_pointer_mat_s_grass_mode) {
    // The three boxes share one size and differ in origin; an unknown model gets the last.
    const std::string& model = st.remote_pointer_mat_s_grass_embt3;
    const ui::Rect box = model == "EMBT35"    ? ui::Rect{366, 180, 290, 163}
                         : model == "EMBT35E" ? ui::Rect{340, 230, 290, 163}
                                              : ui::Rect{356, 235, 290, 163};
    pad.set_rect(box);
    frame.set_visible(true);
  } else {
    pad.set_rect(ctx_.screen[el::videoremote].rect());
    frame.set_visible(false);
  }
}

// ---------------------------------------------------------------- calibration

bool Commands::calibration_possible() const {
  // The same three conditions as `calibrated` in Channels::syncHandler2. The two must agree, or
  // offsets would be measured in one view and applied in another.
  return ctx_.screen[el::maskmat_mc].visible() && ctx_.screen[el::remote_pointer_mat_r].visible() &&
         ctx_.state.fullScreen;
}

void Commands::show_overlay_text(const std::string& text) {
  auto& overlay = ctx_.screen[el::remote_text_r];
  overlay.set_visible(true);
  overlay.set_text(text);
  overlay.set_format(ctx_.state.tf5);
}

void Commands::show_in_both(const std::string& text) {
  show_prompt(ctx_, text);
  show_overlay_text(text);
}

void Commands::attach_calibration_handlers(bool attach) {
  using ui::EventType;
  auto& sc = ctx_.screen;
  const auto& layer = el::remote_pointer_mat_r;
  if (!attach) {
    // Ends a drag in progress, as its up event will no longer be handled.
    layer_drag_.stop();
    for (const auto type : {EventType::move, EventType::down, EventType::up, EventType::out})
      sc.on(layer, type, {});
    return;
  }
  sc.on(layer, EventType::move,
        [this](const ui::UiEvent& e) { remote_pointer_mat_r_event_move(e); });
  sc.on(layer, EventType::down,
        [this](const ui::UiEvent& e) { remote_pointer_mat_r_event_start(e); });
  sc.on(layer, EventType::up, [this](const ui::UiEvent& e) { remote_pointer_mat_r_event_stop(e); });
  sc.on(layer, EventType::out,
        [this](const ui::UiEvent& e) { remote_pointer_mat_r_event_stop(e); });
}

void Commands::remote_pointer_mat_r_event_start(const ui::UiEvent& event) {
  layer_drag_.start(ctx_.screen[el::remote_pointer_mat_r], event);
}

void Commands::remote_pointer_mat_r_event_move(const ui::UiEvent& event) {
  auto& layer = ctx_.screen[el::remote_pointer_mat_r];
  layer_drag_.follow(layer, event);
  // The offset is the layer's position itself, not the distance dragged.
  own_.remote_pointer_mat_r_offset_x = layer.x();
  own_.remote_pointer_mat_r_offset_y = layer.y();
}

void Commands::remote_pointer_mat_r_event_stop(const ui::UiEvent&) {
  layer_drag_.stop();
  const auto& layer = ctx_.screen[el::remote_pointer_mat_r];
  own_.remote_pointer_mat_r_offset_x = layer.x();
  own_.remote_pointer_mat_r_offset_y = layer.y();
}

void Commands::layer_home() {
  auto& layer = ctx_.screen[el::remote_pointer_mat_r];
  const auto& camera = ctx_.screen[el::videoCamera];
  layer.set_x(camera.x());
  layer.set_y(camera.y());
}

bool Commands::store_offsets() {
  // Both values go in before the single flush; Channels::restore_pointer_offsets reads them back.
  auto& settings = settings_;
  settings.set(settings_key::remote_pointer_mat_r_offset_x,
               ctx_.state.remote_pointer_mat_r_offset_x);
  settings.set(settings_key::remote_pointer_mat_r_offset_y,
               ctx_.state.remote_pointer_mat_r_offset_y);
  return settings.flush().ok;  // a failure shows the store's message in the status line
}

void Commands::calibration_start() {
  if (!calibration_possible()) {
    show_in_both(std::string(not_enabled_text));
    return;
  }
  attach_calibration_handlers(true);
  show_in_both(
      "ポインターを較正できます.ポインターをドラックして指示者側の指定位置に合わせてください.");
}

void Commands::calibration_end() {
  if (!calibration_possible()) {
    show_in_both(std::string(not_enabled_text));
    return;
  }
  const auto& st = ctx_.state;
  // Taken off before layer_home, so no mouse event can store the home position as the offset.
  attach_calibration_handlers(false);
  layer_home();
  auto& icon = ctx_.screen[el::remote_pointer_mat_r.remote_pointer_icon];
  // The layer has given up its shift, so the icon takes it over: with the camera at 0, 0 and an
  // offset of 12, an icon at 100 goes to 112 and stays where the user aligned it.
  icon.set_x(icon.x() + st.remote_pointer_mat_r_offset_x);
  icon.set_y(icon.y() + st.remote_pointer_mat_r_offset_y);
  // After a failed save the offsets still hold for this run; just the success text is left out.
  if (store_offsets()) show_in_both("ポインターの較正が終了,設定が保存されました.");
}

// Unlike start and end, this does not ask for the calibration view, so it works in any view and
// also breaks off a running calibration. The icon is not moved within the layer; the next received
// position places it.
void Commands::calibration_reset() {
  const std::string text = "ポインターの補正をリセットしました.(初期較正距離:1.2m以上)";
  if (ctx_.state.fullScreen) {
    show_overlay_text(text);
  } else {
    show_prompt(ctx_, text);
  }
  attach_calibration_handlers(false);
  own_.remote_pointer_mat_r_offset_x = 0;
  own_.remote_pointer_mat_r_offset_y = 0;
  layer_home();
  store_offsets();
}

}  // namespace vexa
