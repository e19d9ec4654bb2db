#pragma once
// The two full-screen modes: field-user mode (own camera fills the screen, the instructor's
// picture a small panel over it) and instructor mode (the return video fills the screen, the
// own camera a small panel, the pointer/arrow/text controls shown). Entering and leaving are
// announced to the peer.

#include <functional>

namespace vexa {

struct Context;
struct ViewsState;
class ViewSize;

class FullScreen {
 public:
  FullScreen(Context& ctx, ViewsState& own, ViewSize& view_size)
      : ctx_(ctx), own_(own), view_size_(view_size) {}

  void fullscreen_switch();
  void remote_fullscreen_switch();
  void remote_windows_mini();

  // For the teardown: both modes off, both views and their bars home, nothing sent. An
  // exchange of stacking positions still in force is undone, so the next connection starts
  // from the start-up order.
  void drop_modes();

  // Puts back a stacking exchange still in force.
  void restore_stacking();
  bool stacking_exchanged() const { return stacking_exchanged_; }

  // The position map view: opens at the screen's lower left in instructor mode only.
  void gpsView_visible_true();
  void gpsView_visible_false();

 private:
  void enter_field_user_mode();
  void leave_field_user_mode();
  void enter_instructor_mode();
  void leave_instructor_mode();
  void send_lock_report();
  void exchange_stacking();
  static void call(const std::function<void()>& f) {
    if (f) f();
  }

  Context& ctx_;
  ViewsState& own_;
  ViewSize& view_size_;
  bool stacking_exchanged_ = false;
};

}  // namespace vexa
