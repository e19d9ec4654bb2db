/*
 * Turns button presses into short text commands sent with myRemoteSO_sendmsg, and pointer drags
 * into "x,y" text written to one property of myRemoteSO2. The states shown on screen serve as
 * memory: a handler reads the toggle, an arrow or the pad to decide what a press means, then
 * changes it. The pointer buttons open, resize or close the pad, and the start, move and stop
 * handlers move its icon through one shared Drag. Flags written through own_ are read back through
 * ctx_.state.
 */
#include "assist/controls.hpp"

#include <string>

#include "assist/channels.hpp"
#include "assist/pointer_icon.hpp"
#include "core/context.hpp"
#include "core/identity.hpp"
#include "core/number_text.hpp"
#include "core/remote_send.hpp"
#include "ui/element_names.hpp"
#include "views/arrows.hpp"

namespace vexa {
namespace {

// Hidden while the pointer is dragged, so they do not cover the picture.
constexpr ui::Name drag_hidden[] = {el::remote_pointer_l, el::remote_stop_move,
                                    el::remote_pointer_s, el::remote_text_mc,
                                    el::remote_gps_msg,   el::remote_level};

}  // namespace

// The toggle's state is read before it is changed: passive becomes active and clears the stop
// flag, anything else becomes passive and sets it. All arrows go off along with "all_reset", so no
// arrow stays lit from the mode just left.
void Controls::stop_move_check() {
  auto& s = ctx_.screen;
  const auto& toggle = el::remote_stop_move.stop_move_bt;
  const bool to_move = s.in_state(toggle.passive);
  s.set_state(to_move ? toggle.active : toggle.passive);
  own_.remote_jyoutai_stop_flag = !to_move;
  arrows::for_each_button([&s](const auto& b, std::string_view) { s.set_state(b.off); });
  myRemoteSO_sendmsg(ctx_, "all_reset");
}

// Each arrow is a toggle. One pass over the buttons finds the direction and whether the arrow was
// off; this has to be known before the second pass changes the states.
void Controls::arrow(ui::Name button) {
  auto& s = ctx_.screen;
  std::string_view direction;
  bool was_off = false;
  arrows::for_each_button([&](const auto& b, std::string_view d) {
    if (b != button) return;
    direction = d;
    was_off = s.in_state(b.off);
  });
  const std::string enter =
      arrows::indicator(ctx_.state.remote_jyoutai_stop_flag ? "stop" : "move", direction);
  if (was_off) {
    // Lighting one arrow puts the others off, so at most one is lit after a press.
    arrows::for_each_button(
        [&](const auto& b, std::string_view) { s.set_state(b == button ? b.on : b.off); });
    myRemoteSO_sendmsg(ctx_, enter);
  } else {
    arrows::for_each_button([&](const auto& b, std::string_view) {
      if (b == button) s.set_state(b.off);
    });
    // Replaces the last five characters, so a text ending in "_enter" becomes one ending in
    // "_noenter". This relies on the indicator's text ending in "enter".
    myRemoteSO_sendmsg(ctx_, enter.substr(0, enter.size() - 5) + "noenter");
  }
}

void Controls::remote_pointer_l_on() { pointer_button(pointer_icon::large, "remote_pointer_l"); }
void Controls::remote_pointer_s_on() { pointer_button(pointer_icon::small, "remote_pointer_s"); }

// A press has three outcomes. A hidden pad opens with the requested size; a visible pad showing
// the other size is resized; a visible pad already showing the requested size closes. For the
// large button, a width of 72.5 leads to a resize and a width of 145 to closing.
void Controls::pointer_button(double icon_size, const char* command) {
  auto& pad = ctx_.screen[el::remote_pointer_mat_s];
  auto& icon = pad[el::remote_pointer_mat_s.remote_pointer_icon];
  const double other_size =
      icon_size == pointer_icon::large ? pointer_icon::small : pointer_icon::large;
  if (!pad.visible()) {
    pad.set_visible(true);
    channels_.syncHandler3();  // lays the pad out for the peer's glasses
    // One off, so that the first drag event writes a changed value.
    write_pointer_slot(icon.x() - 1, icon.y() - 1);
  } else if (icon.width() != other_size) {
    pad.set_visible(false);
    myRemoteSO_sendmsg(ctx_, "remote_pointer_off");
    if (!ctx_.state.send_video_view_updown_valpha_flag) own_camera_alpha(1);
    return;
  }
  // Reached both after opening and for a change of size, so in either case the peer gets the
  // command that names the size. In full screen the own camera picture is dimmed to 0.3; closing
  // the pad sets it back to 1 unless the flag tested there is set.
  icon.set_width(icon_size);
  icon.set_height(icon_size);
  myRemoteSO_sendmsg(ctx_, command);
  if (ctx_.state.remote_fullScreen) own_camera_alpha(0.3);
}

void Controls::own_camera_alpha(double alpha) {
  ctx_.screen[el::videoCamera].set_alpha(alpha);
  ctx_.screen[el::video_mat].set_alpha(alpha);
}

// Does nothing while the shared object is absent. The property name includes the stream name, so
// the position is tied to the stream being watched.
void Controls::write_pointer_slot(double x, double y) {
  auto* so = ctx_.state.myRemoteSO2.get();
  if (!so) return;
  so->set_property(party_tag(ctx_) + ";" + ctx_.state.remote_stream,
                   number_text(x) + "," + number_text(y));
}

void Controls::show_controls(bool visible) {
  for (const ui::Name name : drag_hidden) ctx_.screen[name].set_visible(visible);
}

void Controls::remote_pointer_move_event_start(const ui::UiEvent& event) {
  auto& icon = ctx_.screen[el::remote_pointer_mat_s.remote_pointer_icon];
  show_controls(false);
  icon_drag_.start(icon, event);
  write_pointer_slot(icon.x(), icon.y());
}

void Controls::remote_pointer_move_event_move(const ui::UiEvent& event) {
  auto& pad = ctx_.screen[el::remote_pointer_mat_s];
  auto& icon = pad[el::remote_pointer_mat_s.remote_pointer_icon];
  const auto& frame = pad[el::remote_pointer_mat_s.remote_pointer_mat_backline];
  show_controls(false);
  icon_drag_.follow(icon, event);

  // The largest position of the icon's top-left corner that keeps it inside the frame: a frame
  // 1000 wide and an icon 145 wide give 855.
  const double max_x = frame.width() - icon.width();
  const double max_y = frame.height() - icon.height();
  if (icon.x() < 0 || icon.x() > max_x || icon.y() < 0 || icon.y() > max_y) {
    // Pinned at the crossed bounds; a drag in progress goes on from there.
    const bool was_dragging = icon_drag_.dragging(icon);
    // Whether a drag was running has to be asked before stop(), which forgets the element.
    // Restarting after the icon is pinned makes later moves count from the bound and not from the
    // place outside it.
    icon_drag_.stop();
    if (icon.x() < 0) icon.set_x(0);
    if (icon.y() < 0) icon.set_y(0);
    if (icon.x() > max_x) icon.set_x(max_x);
    if (icon.y() > max_y) icon.set_y(max_y);
    if (was_dragging) icon_drag_.restart(icon);
  }
  write_pointer_slot(icon.x(), icon.y());
}

// The controls come back only in full screen, after which the final position is written once more.
// The drag ends in either case.
void Controls::remote_pointer_move_event_stop(const ui::UiEvent&) {
  const auto& icon = ctx_.screen[el::remote_pointer_mat_s.remote_pointer_icon];
  if (ctx_.state.remote_fullScreen) {
    show_controls(true);
    write_pointer_slot(icon.x(), icon.y());
  }
  icon_drag_.stop();
}

// Opening the panel sends nothing; closing it also empties the input and sends "msg_cls" to the
// peer.
void Controls::remote_text_mc_on() {
  auto& panel = ctx_.screen[el::remote_text_s];
  if (!panel.visible()) {
    panel.set_visible(true);
    return;
  }
  panel.set_visible(false);
  panel[el::remote_text_s.remote_text_s_input].set_text("");
  myRemoteSO_sendmsg(ctx_, "msg_cls");
}

void Controls::remote_text_s_clsbt_func() {
  ctx_.screen[el::remote_text_s.remote_text_s_input].set_text("");
  myRemoteSO_sendmsg(ctx_, "msg_cls");
}

// The text goes out as typed and stays in the input, so it can be edited and sent again.
void Controls::remote_text_s_sendbt_func() {
  myRemoteSO_sendmsg(ctx_, ctx_.screen[el::remote_text_s.remote_text_s_input].text());
}

}  // namespace vexa
