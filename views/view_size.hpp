#pragma once
// Size and transparency steps of the sent view and of the return view. The sent view's steps
// are announced to the peer so both sides show the instructor's picture alike.

namespace vexa {

struct Context;
struct ViewsState;

class ViewSize {
 public:
  ViewSize(Context& ctx, ViewsState& own) : ctx_(ctx), own_(own) {}

  void send_video_view_up();
  void send_video_view_down();
  void send_video_view_updown_valpha();

  void remote_video_view_up();
  void remote_video_view_down();
  void remote_video_view_updown_valpha();

  // The return view at a height, laid out as after a size step (also what the peer's height
  // and reset commands ask for).
  void set_return_view_height(double height);
  // The return view faded (the peer asked for it) or opaque again.
  void set_return_view_faded(bool faded);
  // The return view's home height from the return video's picture size.
  void fit_return_view_home(double picture_width, double picture_height);

  // Where the views sit as laid out, taken at start-up (and the sent view's again when the
  // capture is applied).
  void record_display_area();
  void record_send_view_home();
  void record_monitor_box();
  void record_return_view_home();

 private:
  void resize_send_view(double height);

  Context& ctx_;
  ViewsState& own_;
};

}  // namespace vexa
