#pragma once
// The composition root: owns the state, and one object per behaviour; the screen model and the
// platform services are handed in by main() (or by a test).

#include "account/account.hpp"
#include "assist/assist.hpp"
#include "broadcast/broadcast.hpp"
#include "capture/capture.hpp"
#include "core/core.hpp"
#include "core/state.hpp"
#include "link/link.hpp"
#include "platform/services.hpp"
#include "share/share.hpp"
#include "ui/screen.hpp"
#include "views/views.hpp"

namespace vexa {

class App {
 public:
  App(platform::Services& services, ui::Screen& screen)
      : svc(services),
        screen(screen),
        core(*this),
        account(*this),
        link(*this),
        capture(*this),
        broadcast(*this),
        assist(*this),
        views(*this),
        share(*this) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Services& svc;
  ui::Screen& screen;
  State state;

  CoreBehaviours core;
  AccountBehaviours account;
  LinkBehaviours link;
  CaptureBehaviours capture;
  BroadcastBehaviours broadcast;
  AssistBehaviours assist;
  ViewsBehaviours views;
  ShareBehaviours share;
};

}  // namespace vexa
