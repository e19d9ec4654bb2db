#pragma once
// Capture and quality: capture configuration, presets and settings window, line speed test: the
// behaviour objects of this subsystem, owned by App.

#include "capture/capture_config.hpp"
#include "capture/presets.hpp"
#include "capture/settings_window.hpp"
#include "capture/speed_test.hpp"

namespace vexa {

class App;

struct CaptureBehaviours {
  explicit CaptureBehaviours(App& app) : app(app) {}
  App& app;

  CaptureConfig config{app};
  SettingsWindow window{app};
  Presets presets{app};
  SpeedTest speed_test{app};

  // Fills the window's laid-out lists and attaches the settings-window, preset and speed-test
  // handlers and the two speed-test timers (start-up step 25, once the timers exist).
  void wire();
};

}  // namespace vexa
