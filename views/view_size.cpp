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
  myRemoteSO_sendmsg(ctx_, "send_video_view_height_" + number_text(height));
}

void ViewSize::send_video_view_updown_valpha() {
  auto& s = ctx_.state;
  auto& view = ctx_.screen[el::videoCamera];
  if (!s.fullScreen && s.remote_fullScreen) {
    const bool fade = !s.send_video_view_updown_valpha_flag;
    const double alpha = fade ? 0.3 : 1.0;
    view.set_alpha(alpha);
    ctx_.screen[el::video_mat].set_alpha(alpha);
    s.send_video_view_updown_valpha_flag = fade;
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
  views::resize_panel(view, backing, bar, height, ctx_.state.remote_aspect_mat);
  const double x = ctx_.state.fast_x;
  view.set_x(x);
  ctx_.screen[el::remote_video_view_updown].set_x(x);
  bar.set_x(x);
  backing.set_x(view.x());
}

void ViewSize::remote_video_view_updown_valpha() {
  auto& flag = ctx_.state.remote_video_view_updown_valpha_flag;
  const double alpha = flag ? 1.0 : 0.3;
  ctx_.screen[el::videoremote].set_alpha(alpha);
  ctx_.screen[el::remotemoni_mat].set_alpha(alpha);
  flag = !flag;
}

}  // namespace vexa
