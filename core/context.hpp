#pragma once
// What every behaviour stands on: the platform services, the screen model and the application
// state to read. Its own subsystem's state to write, and the neighbours it calls (the owners
// of the state it changes elsewhere), come beside it, in its constructor.

#include "core/state.hpp"
#include "platform/services.hpp"
#include "ui/screen.hpp"

namespace vexa {

struct Context {
  platform::Services& svc;
  ui::Screen& screen;
  const State& state;
};

}  // namespace vexa
