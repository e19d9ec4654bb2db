#pragma once
// Account: settings store, web sign-in and title list, web-service requests, rights and transcoder address: the behaviour objects of this subsystem, owned by App.

#include "account/settings_store.hpp"

namespace vexa {

class App;

struct AccountBehaviours {
  explicit AccountBehaviours(App& app) : app(app) {}
  App& app;

  SettingsStore settings{app};

  // Attaches this subsystem's handlers; the start-up routine calls it once (core/startup.cpp).
  void wire() {}
};

}  // namespace vexa
