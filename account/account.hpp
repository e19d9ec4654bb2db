#pragma once
// Account: settings store, web sign-in and title list, web-service requests, rights and transcoder address: the behaviour objects of this subsystem, owned by App.

namespace vexa {

class App;

struct AccountBehaviours {
  explicit AccountBehaviours(App& app) : app(app) {}
  App& app;
};

}  // namespace vexa
