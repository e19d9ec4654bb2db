#pragma once
// Sharing: the share window and its links: the behaviour objects of this subsystem, owned by App.

#include "share/share_window.hpp"

namespace vexa {

class App;

struct ShareBehaviours {
  explicit ShareBehaviours(App& app) : app(app) {}
  App& app;

  ShareWindow window{app};

  // Attaches the share window's buttons and radio buttons (start-up step 28) and offers the
  // link choice to the sign-in road.
  void wire();
};

}  // namespace vexa
