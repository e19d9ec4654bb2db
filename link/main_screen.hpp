#pragma once
// The main screen's two looks, the way back to the login window, the log-out button, the error
// box and the text formats of the controls.

namespace vexa {

struct Context;
class Channels;
class Teardown;
class FullScreen;
class Probe;
class Publisher;

class MainScreen {
 public:
  MainScreen(Context& ctx, FullScreen& full_screen, Channels& channels, Teardown& teardown,
             Probe& probe, Publisher& publisher)
      : ctx_(ctx),
        full_screen_(full_screen),
        channels_(channels),
        teardown_(teardown),
        probe_(probe),
        publisher_(publisher) {}

  void log_out();             // signed-out look
  void log_in();              // signed-in look; may start the automatic reconnect
  void setup_bt_func();       // back to the login window, closing connections
  void setup_bt_func_moto();  // the log-out button
  void error_msg_ok();        // closes the error box, shows the login window

 private:
  Context& ctx_;
  FullScreen& full_screen_;
  Channels& channels_;
  Teardown& teardown_;
  Probe& probe_;
  Publisher& publisher_;
};

}  // namespace vexa
