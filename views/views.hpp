#pragma once
// Video views: the three panels and the two full-screen modes: the behaviour objects of this
// subsystem, owned by App.

#include "views/full_screen.hpp"
#include "views/overlay_bars.hpp"
#include "views/view_size.hpp"

namespace vexa {

class App;

struct ViewsBehaviours {
  explicit ViewsBehaviours(App& app) : app(app) {}
  App& app;

  FullScreen full_screen{app};
  ViewSize size{app};
  OverlayBars bars{app};

  // Attaches the panel, bar and full-screen handlers and the hide timer's handler (start-up
  // step 16, once the timers exist), and offers the full-screen switch to the lifecycle.
  void wire();
};

}  // namespace vexa
