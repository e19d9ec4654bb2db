#pragma once
// Server link: media-server names, probe, connection, teardown and reconnect: the behaviour objects
// of this subsystem, owned by App.

#include "link/connection.hpp"
#include "link/probe.hpp"
#include "link/teardown.hpp"

namespace vexa {

class App;

struct LinkBehaviours {
  explicit LinkBehaviours(App& app) : app(app) {}
  App& app;

  Probe probe{app};
  Connection connection{app};
  Teardown teardown{app};

  // Start-up step 22: the connect button, the probe's three step timers, the automatic connect
  // and the two loss timers, the client object `obj_ncclient`; offers the probe to the sign-in
  // road and the teardown and probe closing to the core.
  void wire();
};

}  // namespace vexa
