#pragma once
// Application core: state, start-up, main screen, lifecycle, version notice: the behaviour objects of this subsystem, owned by App.

namespace vexa {

class App;

struct CoreBehaviours {
  explicit CoreBehaviours(App& app) : app(app) {}
  App& app;
};

}  // namespace vexa
