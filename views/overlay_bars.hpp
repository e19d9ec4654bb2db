#pragma once
// The overlay bars (statistics and full-screen button) and size bars that appear while the
// pointer is over a video panel, and the 5000 ms timer that hides the sent bars on glasses.

namespace vexa {

struct Context;

class OverlayBars {
 public:
  explicit OverlayBars(Context& ctx) : ctx_(ctx) {}

  void send_video_fps_bft_q_view_enabled();
  void send_video_fps_bft_q_view_disabled();
  void send_video_view_updown_visible_timer_func();

  void resive_video_fps_bft_view_enabled();
  void resive_video_fps_bft_view_disabled();

  void remote_video_fps_bft_view_enabled();
  void remote_video_fps_bft_view_disabled();

 private:
  Context& ctx_;
};

}  // namespace vexa
