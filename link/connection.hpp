#pragma once
// The publishing connection: the connect button's chain of device steps (camera, microphone,
// position permission), the connection to the URI the probe found, its status handling, the
// success steps (speed test, the five remote-assistance objects, the settings window restored
// from the store) and the automatic connect after a sign-in.

#include "core/link_state.hpp"
#include "platform/rtmp.hpp"

namespace vexa {

struct Context;
class SettingsStore;
class Probe;
class Teardown;
class ReconnectRoad;
class SpeedTest;
class Channels;
class Presets;
class SettingsWindow;
class Publisher;

class Connection {
 public:
  Connection(Context& ctx, LinkState& own, SettingsStore& settings, Probe& probe,
             Teardown& teardown, ReconnectRoad& reconnect, SpeedTest& speed_test,
             Channels& channels, SettingsWindow& settings_window, Presets& presets,
             Publisher& publisher)
      : ctx_(ctx),
        own_(own),
        settings_(settings),
        probe_(probe),
        teardown_(teardown),
        reconnect_(reconnect),
        speed_test_(speed_test),
        channels_(channels),
        settings_window_(settings_window),
        presets_(presets),
        publisher_(publisher) {}

  // Puts "callSuccess" into `obj_ncclient`, the methods the media server may call.
  void install_server_methods();
  // The last start-up step: a refused position permission is asked again at the next connect.
  void forget_position_refusal() { own_.connectGPS_cansel = false; }

  void doConnect();               // connect button; also the automatic connect
  void Camera_fast();             // device step: camera
  void connectMichrohone_fast();  // device step: microphone
  void connectGPS_fast();         // device step: position sensor, with remote assistance only
  void doConnect_2();             // connection step, or a disconnect when `nc` exists

  void ncOnStatus(const platform::RtmpStatus& status);
  void callSuccess(const platform::AmfArgs& args);  // the server's call on `nc`
  void doConnect_timer_func();                      // tick of doConnect_timer_ID
  // The closing status of a connection the teardown has already let go of.
  void closed_after_teardown();

 private:
  void connection_success();

  Context& ctx_;
  LinkState& own_;
  SettingsStore& settings_;
  Probe& probe_;
  Teardown& teardown_;
  ReconnectRoad& reconnect_;
  SpeedTest& speed_test_;
  Channels& channels_;
  SettingsWindow& settings_window_;
  Presets& presets_;
  Publisher& publisher_;
};

}  // namespace vexa
