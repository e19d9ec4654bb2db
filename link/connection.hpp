#pragma once
// The publishing connection: the connect button's chain of device steps (camera, microphone,
// position permission), the connection to the URI the probe found, its status handling, the
// success steps (speed test, the five remote-assistance objects, the settings window restored
// from the store) and the automatic connect after a sign-in.

#include "platform/rtmp.hpp"

namespace vexa {

class App;

class Connection {
 public:
  explicit Connection(App& app) : app_(app) {}

  void doConnect();               // connect button; also the automatic connect
  void Camera_fast();             // device step: camera
  void connectMichrohone_fast();  // device step: microphone
  void connectGPS_fast();         // device step: position sensor, with remote assistance only
  void doConnect_2();             // connection step, or a disconnect when `nc` exists

  void ncOnStatus(const platform::RtmpStatus& status);
  void callSuccess(const platform::AmfArgs& args);  // the server's call on `nc`
  void doConnect_timer_func();                      // tick of doConnect_timer_ID

 private:
  void connection_success();

  App& app_;
};

}  // namespace vexa
