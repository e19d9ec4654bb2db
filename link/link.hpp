#pragma once
// Server link: media-server names, probe, connection, teardown and reconnect: the behaviour objects of this subsystem, owned by App.

namespace vexa {

class App;

struct LinkBehaviours {
  explicit LinkBehaviours(App& app) : app(app) {}
  App& app;

  // Attaches this subsystem's handlers; the start-up routine calls it once (core/startup.cpp).
  void wire() {}
};

}  // namespace vexa
