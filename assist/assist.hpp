#pragma once
// Remote assistance: shared-object channels, commands, instructor controls, return video, position map: the behaviour objects of this subsystem, owned by App.

namespace vexa {

class App;

struct AssistBehaviours {
  explicit AssistBehaviours(App& app) : app(app) {}
  App& app;

  // Attaches this subsystem's handlers; the start-up routine calls it once (core/startup.cpp).
  void wire() {}
};

}  // namespace vexa
