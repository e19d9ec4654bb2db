#pragma once
// Size and transparency steps of the sent view and of the return view. The sent view's steps
// are announced to the peer so both sides show the instructor's picture alike.

namespace vexa {

struct Context;

class ViewSize {
 public:
  explicit ViewSize(Context& ctx) : ctx_(ctx) {}

  void send_video_view_up();
  void send_video_view_down();
  void send_video_view_updown_valpha();

  void remote_video_view_up();
  void remote_video_view_down();
  void remote_video_view_updown_valpha();

  // The return view at a height, laid out as after a size step (also what the peer's height
  // and reset commands ask for).
  void set_return_view_height(double height);

 private:
  void resize_send_view(double height);

  Context& ctx_;
};

}  // namespace vexa
