#pragma once
// Video views: the three panels and the two full-screen modes: the behaviour objects of this subsystem, owned by App.

namespace vexa {

class App;

struct ViewsBehaviours {
  explicit ViewsBehaviours(App& app) : app(app) {}
  App& app;

  // Attaches this subsystem's handlers; the start-up routine calls it once (core/startup.cpp).
  void wire() {}
};

}  // namespace vexa
