/*
 * Resizes and fades the sent and return views and records the laid-out geometry those steps start
 * from. A size step reads the view's current height, asks the panel rules for the next one and
 * applies it only if allowed. The recorded home heights and aspects feed those rules, so recording
 * has to come before the first step.
 */
#include "views/view_size.hpp"

#include <cmath>
#include <string>

#include "core/context.hpp"
#include "core/number_text.hpp"
#include "core/remote_send.hpp"
#include "ui/element_names.hpp"
#include "views/panels.hpp"

namespace vexa {
namespace {

// Field-user fading cycle in tenths: 0.5 -> 0.3 -> 0.2 -> 1 -> 0.5; other values stay.
double next_field_user_alpha(double alpha) {
  // Whole tenths are compared, so an alpha read back as 0.298 still counts as 0.3 and moves on to
  // 0.2.
  switch (static_cast<int>(std::lround(alpha * 10))) {
    case 5:
      return 0.3;
    case 3:
      return 0.2;
    case 2:
      return 1.0;
    case 10:
      return 0.5;
    default:
      return alpha;
  }
}

}  // namespace

void ViewSize::send_video_view_up() {
  const auto next = views::grown_height(ctx_.screen[el::videoCamera].height(),
                                        ctx_.state.fast_heght, ctx_.state.aspect_mat);
  if (next) resize_send_view(*next);
}

void ViewSize::send_video_view_down() {
  const auto next = views::shrunk_height(ctx_.screen[el::videoCamera].height());
  if (next) resize_send_view(*next);
}

void ViewSize::resize_send_view(double height) {
  views::resize_panel(ctx_.screen[el::videoCamera], ctx_.screen[el::video_mat],
                      ctx_.screen[el::send_video_fps_bft_q_view], height, ctx_.state.aspect_mat);
  // The peer is sent the resulting height rather than a step direction, and nothing is sent when
  // the step was refused.
  myRemoteSO_sendmsg(ctx_, "send_video_view_height_" + number_text(height));
}

void ViewSize::send_video_view_updown_valpha() {
  auto& s = ctx_.state;
  auto& view = ctx_.screen[el::videoCamera];
  // In instructor mode this toggles between 0.3 and 1 and tells the peer. In field-user mode it
  // walks the local fading cycle, taking the sound elements along, with no message and the flag
  // untouched. With both modes off, or both on, nothing happens.
  if (!s.fullScreen && s.remote_fullScreen) {
    const bool fade = !s.send_video_view_updown_valpha_flag;
    const double alpha = fade ? 0.3 : 1.0;
    view.set_alpha(alpha);
    ctx_.screen[el::video_mat].set_alpha(alpha);
    own_.send_video_view_updown_valpha_flag = fade;
    myRemoteSO_sendmsg(ctx_, fade ? "send_video_alpher_on" : "send_video_alpher_off");
  } else if (s.fullScreen && !s.remote_fullScreen) {
    const double alpha = next_field_user_alpha(view.alpha());
    view.set_alpha(alpha);
    ctx_.screen[el::sound_mc].set_alpha(alpha);
    ctx_.screen[el::micsoundlevel_Text].set_alpha(alpha);
  }
}

void ViewSize::remote_video_view_up() {
  const auto next = views::grown_height(ctx_.screen[el::videoremote].height(),
                                        ctx_.state.remote_fast_heght, ctx_.state.remote_aspect_mat);
  if (next) set_return_view_height(*next);
}

void ViewSize::remote_video_view_down() {
  const auto next = views::shrunk_height(ctx_.screen[el::videoremote].height());
  if (next) set_return_view_height(*next);
}

void ViewSize::set_return_view_height(double height) {
  auto& view = ctx_.screen[el::videoremote];
  auto& backing = ctx_.screen[el::remotemoni_mat];
  auto& bar = ctx_.screen[el::remote_video_fps_bft_view];
  // The resize keeps the view's left edge, so the x values are set afterwards: view, size bar,
  // overlay bar and backing all line up with the sent view's home x.
  views::resize_panel(view, backing, bar, height, ctx_.state.remote_aspect_mat);
  const double x = ctx_.state.fast_x;
  view.set_x(x);
  ctx_.screen[el::remote_video_view_updown].set_x(x);
  bar.set_x(x);
  backing.set_x(view.x());
}

void ViewSize::set_return_view_faded(bool faded) {
  // The flag is kept in step with the alpha, so the next local toggle reverses what was set here.
  own_.remote_video_view_updown_valpha_flag = faded;
  const double alpha = faded ? 0.3 : 1.0;
  ctx_.screen[el::videoremote].set_alpha(alpha);
  ctx_.screen[el::remotemoni_mat].set_alpha(alpha);
}

void ViewSize::fit_return_view_home(double picture_width, double picture_height) {
  const double home_height = own_.remote_fast_width * picture_height / picture_width;
  // The home width stays and the height follows the picture: width 640 with a 1920 by 1080 picture
  // gives 360. A zero picture width or a still unset home width fails this test, and the previous
  // home height remains.
  if (picture_width > 0 && std::isfinite(home_height)) own_.remote_fast_heght = home_height;
}

void ViewSize::record_display_area() {
  own_.xsize = ctx_.screen.design_width();
  own_.ysize = ctx_.screen.design_height();
}

namespace {
// Size, place and height-to-width ratio of a video as laid out.
void take_geometry(const ui::Element& v, double& width, double& height, double& x, double& y,
                   double& aspect) {
  width = v.width();
  height = v.height();
  x = v.x();
  y = v.y();
  // Height over width, so 640 by 480 gives exactly 0.75, the value the grow limit tests for.
  aspect = v.height() / v.width();
}
}  // namespace

void ViewSize::record_send_view_home() {
  take_geometry(ctx_.screen[el::videoCamera], own_.fast_width, own_.fast_heght, own_.fast_x,
                own_.fast_y, own_.aspect_mat);
}

void ViewSize::record_monitor_box() {
  const auto& monitor = ctx_.screen[el::videoresive];
  own_.monitor_width = monitor.width();
  own_.monitor_height = monitor.height();
  own_.monitor_x = monitor.x();
}

void ViewSize::record_return_view_home() {
  take_geometry(ctx_.screen[el::videoremote], own_.remote_fast_width, own_.remote_fast_heght,
                own_.remote_fast_x, own_.remote_fast_y, own_.remote_aspect_mat);
}

void ViewSize::remote_video_view_updown_valpha() {
  auto& flag = own_.remote_video_view_updown_valpha_flag;
  // Uses the flag's old value: a view already faded becomes opaque, and the flag flips last.
  // Unlike the sent view's toggle, this stays local.
  const double alpha = flag ? 1.0 : 0.3;
  ctx_.screen[el::videoremote].set_alpha(alpha);
  ctx_.screen[el::remotemoni_mat].set_alpha(alpha);
  flag = !flag;
}

}  // namespace vexa
