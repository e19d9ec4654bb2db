/*
 * Shows and hides the bars over the video panels by setting element visibility. The two
 * full-screen flags decide whether a size bar joins the statistics bar; hiding ignores them.
 */
#include "views/overlay_bars.hpp"

#include "core/context.hpp"
#include "core/identity.hpp"
#include "ui/element_names.hpp"

namespace vexa {

void OverlayBars::send_video_fps_bft_q_view_enabled() {
  const auto& s = ctx_.state;
  ctx_.screen[el::send_video_fps_bft_q_view].set_visible(true);
  // The size bar joins in only while exactly one full-screen mode is on; field-user mode also
  // needs lock-reporting glasses and a hidden maskmat_mc.
  auto& size_bar = ctx_.screen[el::send_video_view_updown];
  if (s.remote_fullScreen && !s.fullScreen) {
    size_bar.set_visible(true);
  } else if (s.fullScreen && !s.remote_fullScreen &&
             is_lock_reporting_glasses(glasses_code(ctx_)) &&
             !ctx_.screen[el::maskmat_mc].visible()) {
    size_bar.set_visible(true);
    if (auto* timer = ctx_.state.send_video_view_updown_visible_timer_ID.get()) {
      // Stopped before starting, so a countdown left from an earlier showing does not run on into
      // this one.
      timer->stop();
      timer->start();
    }
  }
}

void OverlayBars::send_video_fps_bft_q_view_disabled() {
  ctx_.screen[el::send_video_fps_bft_q_view].set_visible(false);
  ctx_.screen[el::send_video_view_updown].set_visible(false);
}

void OverlayBars::send_video_view_updown_visible_timer_func() {
  if (auto* timer = ctx_.state.send_video_view_updown_visible_timer_ID.get()) timer->stop();
  ctx_.screen[el::send_video_view_updown].set_visible(false);
  ctx_.screen[el::send_video_fps_bft_q_view].set_visible(false);
}

void OverlayBars::resive_video_fps_bft_view_enabled() {
  ctx_.screen[el::resive_video_fps_bft_view].set_visible(true);
}

void OverlayBars::resive_video_fps_bft_view_disabled() {
  ctx_.screen[el::resive_video_fps_bft_view].set_visible(false);
}

void OverlayBars::remote_video_fps_bft_view_enabled() {
  const auto& s = ctx_.state;
  ctx_.screen[el::remote_video_fps_bft_view].set_visible(true);
  // Field-user mode is where the return view is the small panel, so only there does its size bar
  // appear.
  if (s.fullScreen && !s.remote_fullScreen) {
    ctx_.screen[el::remote_video_view_updown].set_visible(true);
  }
}

void OverlayBars::remote_video_fps_bft_view_disabled() {
  ctx_.screen[el::remote_video_fps_bft_view].set_visible(false);
  ctx_.screen[el::remote_video_view_updown].set_visible(false);
}

}  // namespace vexa
