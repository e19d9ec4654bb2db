#pragma once
// Sharing: the share window and its links: the behaviour objects of this subsystem, owned by App.

namespace vexa {

class App;

struct ShareBehaviours {
  explicit ShareBehaviours(App& app) : app(app) {}
  App& app;
};

}  // namespace vexa
