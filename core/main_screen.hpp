#pragma once
// The main screen's two looks, the way back to the login window, the log-out button, the error
// box and the text formats of the controls.

namespace vexa {

class App;

class MainScreen {
 public:
  explicit MainScreen(App& app) : app_(app) {}

  void log_out();             // signed-out look
  void log_in();              // signed-in look; may start the automatic reconnect
  void setup_bt_func();       // back to the login window, closing connections
  void setup_bt_func_moto();  // the log-out button
  void error_msg_ok();        // closes the error box, shows the login window
  void fontsize();            // applies the text formats; may run at any time

 private:
  App& app_;
};

}  // namespace vexa
