#pragma once
// Broadcast: publish and stop, adaptive send control, capacity check, transcoder, self-monitor: the
// behaviour objects of this subsystem, owned by App.

#include "broadcast/capacity_check.hpp"
#include "broadcast/monitor.hpp"
#include "broadcast/publisher.hpp"
#include "broadcast/send_control.hpp"
#include "broadcast/statistics.hpp"
#include "broadcast/transcoder.hpp"

namespace vexa {

class App;

struct BroadcastBehaviours {
  explicit BroadcastBehaviours(App& app) : app(app) {}
  App& app;

  Publisher publisher{app};
  SendControl send_control{app};
  Statistics stats{app};
  CapacityCheck capacity{app};
  Transcoder transcoder{app};
  Monitor monitor{app};

  // Start-up step 22 (the timers, the transcoder-check client and the web views exist): attaches
  // the publish, lock, unlock and monitor buttons, the twelve timers of this subsystem, the
  // transcoder check's events and the web view's load end, and offers the transcoder view and
  // the publisher to the core, the capture, the views and remote assistance.
  void wire();
};

}  // namespace vexa
