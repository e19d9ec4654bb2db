#pragma once
// The two full-screen modes: field-user mode (own camera fills the screen, the instructor's
// picture a small panel over it) and instructor mode (the return video fills the screen, the
// own camera a small panel, the pointer/arrow/text controls shown). Entering and leaving are
// announced to the peer.

#include <functional>

namespace vexa {

class App;

class FullScreen {
 public:
  explicit FullScreen(App& app) : app_(app) {}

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

  App& app_;
  bool stacking_exchanged_ = false;
};

}  // namespace vexa
