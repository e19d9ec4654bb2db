/*
 * Exercises the Qt implementations of the platform services one at a time. Timers and posted work
 * deliver through the event loop, so those tests pump it with run_until before checking results.
 * The last test checks that the service table points at the platform object's own members.
 */
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/platform_class.hpp"
#include "platform/qt/qt_platform.hpp"
#include "tests/platform_qt/qt_wait.hpp"

namespace vexa::platform::qt {
namespace {

TEST(QtServices, TheDesktopClassifiesAsPc) {
  QtOsInfo os;
  EXPECT_FALSE(os.description().empty());
  EXPECT_EQ(classify_os(os.description(), os.desktop()), "PC");
}

TEST(QtServices, TimersRepeatRestartAndStopFromTheirHandler) {
  QtTimerService service;
  int ticks = 0;
  std::unique_ptr<Timer> t;
  // The handler uses t, which is assigned only when create returns. That works because the timer
  // first ticks after start.
  t = service.create(5, [&] {
    if (++ticks == 3) t->stop();
  });
  t->start();
  t->start();  // restarts: still one timer
  ASSERT_TRUE(vexa::test::run_until([&] { return ticks == 3 && !t->running(); }, 5000));
  // Never satisfied on purpose: it pumps events for 50 ms, about ten periods, in which a timer
  // still running would raise ticks past 3.
  vexa::test::run_until([] { return false; }, 50);
  EXPECT_EQ(ticks, 3);
  t->set_delay_ms(7);
  EXPECT_EQ(t->delay_ms(), 7);
}

TEST(QtServices, PostedWorkRunsOnALaterTurn) {
  QtEventQueue queue;
  std::vector<int> order;
  queue.post([&] { order.push_back(1); });
  // Had post run the work at once, 1 would come before this 0.
  order.push_back(0);
  ASSERT_TRUE(vexa::test::run_until([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
}

TEST(QtServices, NetworkListLeavesLoopbackOut) {
  QtNetworkInfo info;
  for (const auto& i : info.interfaces()) EXPECT_NE(i.name, "lo");
}

TEST(QtServices, PlatformHandsOverItsServices) {
  QTemporaryDir dir;
  QtPlatform p("conectiontoken_param_setup7", {{"secure", "true"}}, dir.path() + "/r.json");
  auto& s = p.services();
  EXPECT_EQ(s.record, &p.record);
  EXPECT_EQ(s.credentials, &p.credentials);
  EXPECT_EQ(s.lifecycle->start_parameters().at("secure"), "true");
  EXPECT_EQ(s.http, nullptr);  // joins from the sign-in layer
}

}  // namespace
}  // namespace vexa::platform::qt
