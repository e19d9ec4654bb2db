#pragma once
// Broadcast: publish and stop, adaptive send control, capacity check, transcoder, self-monitor: the behaviour objects of this subsystem, owned by App.

namespace vexa {

class App;

struct BroadcastBehaviours {
  explicit BroadcastBehaviours(App& app) : app(app) {}
  App& app;

  // Attaches this subsystem's handlers; the start-up routine calls it once (core/startup.cpp).
  void wire() {}
};

}  // namespace vexa
