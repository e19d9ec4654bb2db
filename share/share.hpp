#pragma once
// Sharing: the share window and its links: the behaviour objects of this subsystem, owned by App.

namespace vexa {

class App;

struct ShareBehaviours {
  explicit ShareBehaviours(App& app) : app(app) {}
  App& app;

  // Attaches this subsystem's handlers; the start-up routine calls it once (core/startup.cpp).
  void wire() {}
};

}  // namespace vexa
