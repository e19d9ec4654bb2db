#pragma once
// What every behaviour stands on: the platform services, the screen model and the shared
// application state. The neighbours a behaviour calls come beside it, in its constructor.

#include "core/state.hpp"
#include "platform/services.hpp"
#include "ui/screen.hpp"

namespace vexa {

struct Context {
  platform::Services& svc;
  ui::Screen& screen;
  State& state;
};

}  // namespace vexa
