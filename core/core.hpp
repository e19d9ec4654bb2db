#pragma once
// Application core: state, start-up, main screen, lifecycle, version notice: the behaviour objects
// of this subsystem, owned by App.

#include "core/lifecycle.hpp"
#include "core/main_screen.hpp"
#include "core/network_check.hpp"
#include "core/startup.hpp"
#include "core/version_notice.hpp"

namespace vexa {

class App;

struct CoreBehaviours {
  explicit CoreBehaviours(App& app) : app(app) {}
  App& app;

  Startup startup{app};
  MainScreen main_screen{app};
  NetworkCheck network{app};
  Lifecycle lifecycle{app};
  VersionNotice version_notice{app};

  // The core attaches its own handlers in the start-up steps that name them.
  void wire() {}
};

}  // namespace vexa
