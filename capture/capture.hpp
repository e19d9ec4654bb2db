#pragma once
// Capture and quality: capture configuration, presets and settings window, line speed test: the behaviour objects of this subsystem, owned by App.

namespace vexa {

class App;

struct CaptureBehaviours {
  explicit CaptureBehaviours(App& app) : app(app) {}
  App& app;

  // Attaches this subsystem's handlers; the start-up routine calls it once (core/startup.cpp).
  void wire() {}
};

}  // namespace vexa
