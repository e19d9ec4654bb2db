/*
 * Moves the screen into and out of two full-screen modes: the field user's, which fills the screen
 * with the own camera, and the instructor's, which fills it with the return view. Each switch
 * reads a flag and runs the matching enter or leave method, which lays out the panels and may send
 * messages to the other side. The modes call into each other, so the flags are set before any step
 * that tests them. Entering the instructor mode may also exchange the stacking of paired elements,
 * and stacking_exchanged_ records whether that must be undone.
 */
#include "views/full_screen.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "core/context.hpp"
#include "core/identity.hpp"
#include "core/remote_send.hpp"
#include "ui/element_names.hpp"
#include "views/arrows.hpp"
#include "views/panels.hpp"
#include "views/view_size.hpp"
#include "views/web_views.hpp"

namespace vexa {
namespace {

// Exchanged while the instructor watches full screen, so the own camera lies above the return view.
constexpr std::array<std::pair<ui::Name, ui::Name>, 5> stacking_pairs{{
    {el::video_mat, el::remotemoni_mat},
    {el::videoCamera, el::videoremote},
    {el::send_video_fps_bft_q_view, el::remote_video_fps_bft_view},
    {el::send_video_view_updown, el::remote_video_view_updown},
    {el::Arrow_mc, el::remote_stop_move},
}};

// Shown together on entering the instructor mode and hidden together on leaving it.
constexpr std::array<ui::Name, 6> instructor_controls{el::remote_stop_move, el::remote_pointer_l,
                                                      el::remote_pointer_s, el::remote_text_mc,
                                                      el::remote_gps_msg,   el::remote_level};

}  // namespace

void FullScreen::fullscreen_switch() {
  if (ctx_.state.fullScreen) {
    leave_field_user_mode();
  } else {
    enter_field_user_mode();
  }
}

void FullScreen::remote_fullscreen_switch() {
  if (ctx_.state.remote_fullScreen) {
    leave_instructor_mode();
  } else {
    enter_instructor_mode();
  }
}

// Sends nothing without a channel or on glasses that do not report a lock. A visible maskmat_mc
// means locked, so EMBT35 glasses with the mask showing send "send_video_LOCK_EMBT35"; every
// reporting type other than EMBT35 is sent as EMBT30.
void FullScreen::send_lock_report() {
  const std::string glasses = glasses_code(ctx_);
  if (channel_code(ctx_) == "NO" || !is_lock_reporting_glasses(glasses)) return;
  const std::string model = glasses == "EMBT35" ? "EMBT35" : "EMBT30";
  const bool locked = ctx_.screen[el::maskmat_mc].visible();
  myRemoteSO_sendmsg(ctx_, (locked ? "send_video_LOCK_" : "send_video_UNLOCK_") + model);
}

void FullScreen::gpsView_visible_true() {
  const auto& st = ctx_.state;
  if (!st.remote_fullScreen) return;
  own_.gps_view_flag = true;
  // A 512 by 512 square in the bottom left corner: on a screen 1080 high its top edge is at 568.
  if (st.gpsView) st.gpsView->set_rect(0, st.ysize - 512, 512, 512);
}

void FullScreen::gpsView_visible_false() {
  // The view is hidden by shrinking it to nothing, and gpsView_visible_true() gives it its size
  // back.
  if (ctx_.state.gpsView) ctx_.state.gpsView->set_rect(0, 0, 0, 0);
  own_.gps_view_flag = false;
}

void FullScreen::enter_field_user_mode() {
  auto& s = ctx_.state;
  auto& sc = ctx_.screen;
  // Set before leave_instructor_mode() can run below: that method tests fullScreen, and with it
  // unset would send the own view home and bring the title back.
  own_.fullScreen = true;
  if (channel_code(ctx_) != "NO") myRemoteSO_sendmsg(ctx_, "remote_video_request");
  send_lock_report();
  webView_visible_false(ctx_);
  // Must come before the layout below, because it hides the own view's button bar and size bar,
  // which are set up again from here on.
  if (s.remote_fullScreen) leave_instructor_mode();

  auto& view = sc[el::videoCamera];
  view.set_rect({0, 0, s.xsize, s.ysize});
  sc.set_state(el::send_video_fps_bft_q_view.fullscreen_bt.screenback);

  auto& size_bar = sc[el::send_video_view_updown];
  const bool glasses_unlocked =
      is_lock_reporting_glasses(glasses_code(ctx_)) && !sc[el::maskmat_mc].visible();
  // The full value matters too: it clears a 0.5 left from an earlier entry on unlocked glasses.
  const double alpha = glasses_unlocked ? 0.5 : 1.0;
  view.set_alpha(alpha);
  sc[el::sound_mc].set_alpha(alpha);
  sc[el::micsoundlevel_Text].set_alpha(alpha);
  // On unlocked glasses only the fade button is offered: the picture must keep filling the glasses.
  size_bar.set_visible(glasses_unlocked);
  size_bar[el::send_video_view_updown.up].set_visible(!glasses_unlocked);
  size_bar[el::send_video_view_updown.down].set_visible(!glasses_unlocked);
  size_bar.set_x(view.x());
  size_bar.set_y(view.y());

  if (!s.remote_fullScreen) views::return_view_home(ctx_);
  sc[el::videoremote].set_alpha(1);
  sc[el::remotemoni_mat].set_alpha(1);

  // Bottom right corner: on a 1920 by 1080 screen the panel starts at 1683, 840.
  sc[el::Arrow_mc].set_rect({s.xsize - 237, s.ysize - 240, 237, 240});
  auto& text = sc[el::remote_text_r];
  text.set_x((view.width() - text.width()) / 2);
  text.set_visible(true);
  sc[el::remote_pointer_mat_r].set_rect({0, 0, s.xsize, s.ysize});

  auto& backing = sc[el::video_mat];
  // The backing takes the picture's new rectangle first, since the bar is then placed against the
  // backing.
  backing.set_rect(view.rect());
  sc[el::title_info].set_visible(false);
  auto& bar = sc[el::send_video_fps_bft_q_view];
  bar.set_visible(true);
  views::place_at_bottom_left(bar, backing);

  for (const ui::Name name : ui::Names{el::remote_video_view_updown, el::videoremote,
                                       el::remotemoni_mat, el::remote_video_fps_bft_view}) {
    sc[name].set_x(s.fast_x);
  }
  for (int i = 0; i < 3; ++i) view_size_.remote_video_view_down();
}

void FullScreen::leave_field_user_mode() {
  auto& s = ctx_.state;
  auto& sc = ctx_.screen;
  own_.fullScreen = false;
  webView_visible_true(ctx_);
  sc[el::remote_text_r].set_visible(false);

  // The own view goes home first; the size bar, arrow panel and pointer area below are all
  // positioned from its rectangle.
  views::send_view_home(ctx_);
  own_.aspect_mat = own_.fast_heght / own_.fast_width;
  auto& bar = sc[el::send_video_fps_bft_q_view];
  bar.set_visible(false);
  ctx_.screen.set_state(el::send_video_fps_bft_q_view.fullscreen_bt.fullscreen);
  views::place_at_bottom_left(bar, sc[el::video_mat]);
  // The title stays hidden as long as the mail window is open.
  if (!sc[el::mail_and_copy_window].visible()) sc[el::title_info].set_visible(true);

  if (!s.remote_fullScreen) views::return_view_home(ctx_);
  for (const ui::Name name : ui::Names{el::videoremote, el::remotemoni_mat, el::videoCamera,
                                       el::sound_mc, el::micsoundlevel_Text}) {
    sc[name].set_alpha(1);
  }

  auto& view = sc[el::videoCamera];
  auto& size_bar = sc[el::send_video_view_updown];
  size_bar.set_visible(false);
  // Entering on unlocked glasses hides these two buttons, so they are shown again for the next use
  // of the bar.
  size_bar[el::send_video_view_updown.up].set_visible(true);
  size_bar[el::send_video_view_updown.down].set_visible(true);
  size_bar.set_x(view.x());
  size_bar.set_y(view.y());

  // Top right corner inside the camera picture: with the view at x 100 and 640 wide, the panel
  // starts at x 620.
  sc[el::Arrow_mc].set_rect({view.x() + view.width() - 120, view.y(), 120, 122});
  sc[el::remote_pointer_mat_r].set_rect(view.rect());
  send_lock_report();
}

// Swapping the same pairs again restores the order, so one routine serves both ways and the flag
// tells which way the stack stands. No element occurs in two pairs, so their order is free. Each
// must be top-level, or swap_depths() aborts.
void FullScreen::exchange_stacking() {
  for (const auto& [a, b] : stacking_pairs) ctx_.screen.swap_depths(ctx_.screen[a], ctx_.screen[b]);
  stacking_exchanged_ = !stacking_exchanged_;
}

// Does nothing when no exchange is in force, so it can be called in any mode.
void FullScreen::restore_stacking() {
  if (stacking_exchanged_) exchange_stacking();
}

// Ends both modes without the leave methods, so the messages they send to the other side are not
// sent from here. The button bar is placed last, after the views have gone home.
void FullScreen::drop_modes() {
  own_.fullScreen = false;
  own_.remote_fullScreen = false;
  restore_stacking();
  views::return_view_home(ctx_);
  views::send_view_home(ctx_);
  views::place_at_bottom_left(ctx_.screen[el::send_video_fps_bft_q_view],
                              ctx_.screen[el::video_mat]);
}

void FullScreen::enter_instructor_mode() {
  auto& s = ctx_.state;
  auto& sc = ctx_.screen;
  // Set first because leave_field_user_mode(), called further down, tests this flag; with it
  // unset, it would send the return view home and undo the full-screen rectangle given here.
  own_.remote_fullScreen = true;
  sc.set_state(el::remote_video_fps_bft_view.fullscreen_bt.screenback);
  for (const auto name : instructor_controls) sc[name].set_visible(true);
  auto& pad = sc[el::remote_pointer_mat_s];
  auto& text_panel = sc[el::remote_text_s];
  pad.set_visible(false);
  text_panel.set_visible(false);
  sc[el::remote_video_view_updown].set_visible(false);

  auto& view = sc[el::videoremote];
  auto& backing = sc[el::remotemoni_mat];
  view.set_rect({0, 0, s.xsize, s.ysize});
  backing.set_rect({0, 0, s.xsize, s.ysize});
  // Centred on the backing, so the backing must already have its full-screen size.
  text_panel.set_x(backing.x() + (backing.width() - text_panel.width()) / 2);
  pad.set_rect(view.rect());
  pad[el::remote_pointer_mat_s.remote_pointer_mat_backline].set_visible(false);

  sc[el::title_info].set_visible(false);
  auto& bar = sc[el::remote_video_fps_bft_view];
  bar.set_visible(true);
  views::place_at_bottom_left(bar, backing);

  auto& arrows = sc[el::remote_stop_move];
  auto& text_bt = sc[el::remote_text_mc];
  auto& large = sc[el::remote_pointer_l];
  auto& small = sc[el::remote_pointer_s];
  // The controls are chained from the bottom right corner: arrows first, the text button on top of
  // them, the large pointer to its right, then the small one. Each position reads the one before,
  // so the order matters.
  arrows.set_x(s.xsize - arrows.width());
  arrows.set_y(s.ysize - arrows.height());
  text_bt.set_x(arrows.x());
  text_bt.set_y(arrows.y() - text_bt.height());
  large.set_x(text_bt.x() + text_bt.width());
  large.set_y(arrows.y() - text_bt.height());
  small.set_x(large.x() + large.width());
  // The small button's lower edge ends a quarter of the large one's height above the arrows. With
  // arrows at y 840, small 30 high and large 40 high, it starts at 800 and ends at 830.
  small.set_y(arrows.y() - small.height() - large.height() / 4);

  // While the publish button shows broadcast_start, the stacking is left as it is and a field user
  // mode in force stays on.
  if (!sc.in_state(el::doPublish_mc.broadcast_start)) {
    // An exchange left in force (the teardown ends the modes without undoing it) is kept, not
    // undone by a second exchange.
    if (!stacking_exchanged_) exchange_stacking();
    if (s.fullScreen) leave_field_user_mode();
    // Comes after leave_field_user_mode(), which hides this text.
    sc[el::remote_text_r].set_visible(true);
  }
  for (int i = 0; i < 3; ++i) view_size_.send_video_view_down();
}

void FullScreen::leave_instructor_mode() {
  auto& s = ctx_.state;
  auto& sc = ctx_.screen;
  // Undo exactly the exchange made on entering, whatever the publish button shows now.
  restore_stacking();
  sc[el::remote_text_r].set_visible(false);
  sc[el::videoCamera].set_alpha(1);
  sc[el::video_mat].set_alpha(1);
  myRemoteSO_sendmsg(ctx_, "send_video_alpher_off");
  myRemoteSO_sendmsg(ctx_, "send_video_view_reset");

  own_.remote_fullScreen = false;
  for (const auto name : instructor_controls) sc[name].set_visible(false);
  sc[el::remote_pointer_mat_s].set_visible(false);
  sc[el::remote_text_s].set_visible(false);
  // The GPS view belongs to this mode: gpsView_visible_true() shows it only while the mode is on.
  gpsView_visible_false();

  views::return_view_home(ctx_);
  sc.set_state(el::remote_video_fps_bft_view.fullscreen_bt.fullscreen);
  own_.remote_aspect_mat = own_.remote_fast_heght / own_.remote_fast_width;

  sc[el::send_video_fps_bft_q_view].set_visible(false);
  sc[el::send_video_view_updown].set_visible(false);
  // When enter_field_user_mode() is the caller, fullScreen is already set; the own view and the
  // title are then left to that method.
  if (!s.fullScreen) {
    views::send_view_home(ctx_);
    views::place_at_bottom_left(sc[el::send_video_fps_bft_q_view], sc[el::video_mat]);
  }
  views::place_at_bottom_left(sc[el::remote_video_fps_bft_view], sc[el::remotemoni_mat]);
  if (!sc[el::mail_and_copy_window].visible() && !s.fullScreen)
    sc[el::title_info].set_visible(true);
  remote_windows_mini();
}

void FullScreen::remote_windows_mini() {
  myRemoteSO_sendmsg(ctx_, "msg_cls");
  myRemoteSO_sendmsg(ctx_, "remote_pointer_off");
  myRemoteSO_sendmsg(ctx_, "all_reset");
  // Puts the instructor's nine arrow buttons in their off state. The lambda is generic because
  // each button has its own type, and the direction is not needed.
  arrows::for_each_button(
      [this](const auto& button, std::string_view) { ctx_.screen.set_state(button.off); });
}

}  // namespace vexa
