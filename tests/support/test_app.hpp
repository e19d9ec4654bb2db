#pragma once
// The whole controller on the test platform: App over the built-in layout, started on demand.

#include <memory>

#include "session/app.hpp"
#include "tests/support/test_platform.hpp"
#include "ui/screen.hpp"

namespace vexa::test {

struct TestApp {
  TestPlatform platform;
  std::unique_ptr<ui::Screen> screen_model = ui::Screen::from_builtin_layout();
  App app{platform.services, *screen_model};

  ui::Screen& screen() { return *screen_model; }
  State& state() { return app.state; }

  // Runs the start-up routine and the turns it queued.
  void start() {
    app.session.startup.run();
    platform.run_pending();
  }
};

}  // namespace vexa::test
