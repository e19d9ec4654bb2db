/*
 * Pins down the virtual clock and event queue that other timing code can be tested on without real
 * waiting. Time moves only through advance_ms(), which fires due timers at their exact moments and
 * also runs events posted along the way. run_pending() drains the queue without moving the clock.
 * Handlers may start, stop and re-arm timers or post further events while they run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_platform.hpp"

namespace vexa::test {
namespace {

TEST(VirtualTime, TimersFireInDueOrderAndRepeat) {
  TestPlatform p;
  const double t0 = p.now_ms();
  std::vector<std::string> log;
  // The returned handler outlives the call to stamp, so name and t0 are copied into it, while log
  // and p are shared by reference.
  auto stamp = [&](const char* name) {
    return [&log, &p, t0, name] {
      log.push_back(std::string(name) + "@" + std::to_string(int(p.now_ms() - t0)));
    };
  };
  auto a = p.timers.create(3000, stamp("a"));
  auto b = p.timers.create(1000, stamp("b"));
  auto c = p.timers.create(3000, stamp("c"));
  a->start();
  b->start();
  c->start();
  p.advance_ms(2999);
  EXPECT_EQ(log, (std::vector<std::string>{"b@1000", "b@2000"}));
  log.clear();
  p.advance_ms(
      1);  // all three fall due at 3000: the one armed first fires first (b re-armed at 2000)
  EXPECT_EQ(log, (std::vector<std::string>{"a@3000", "c@3000", "b@3000"}));
  EXPECT_EQ(p.now_ms() - t0, 3000);
}

TEST(VirtualTime, HandlersStartAndStopTimers) {
  TestPlatform p;
  const double t0 = p.now_ms();
  std::vector<int> fired_at;
  // Both variables exist before either timer is created because the handlers reach the timers
  // through them, even from inside their own tick.
  std::unique_ptr<platform::Timer> once, chained;
  chained = p.timers.create(500, [&] {
    fired_at.push_back(int(p.now_ms() - t0));
    chained->stop();
  });
  once = p.timers.create(1000, [&] {
    once->stop();  // a single shot stops itself first
    fired_at.push_back(int(p.now_ms() - t0));
    chained->start();
  });
  once->start();
  p.advance_ms(30000);
  // The first timer fires at 1000 and starts the second, whose 500 ms count from that moment,
  // giving 1500.
  EXPECT_EQ(fired_at, (std::vector<int>{1000, 1500}));
  EXPECT_EQ(p.timers.running_count(), 0);

  // start() on a running timer restarts its period and leaves one running.
  once->start();
  // Started at 30000, the timer would be due at 31000. The restart at 30600 moves that to 31600,
  // so nothing fires by 31200 and the last 400 ms reach it exactly.
  p.advance_ms(600);
  once->start();
  p.advance_ms(600);
  EXPECT_EQ(fired_at.size(), 2u);
  p.advance_ms(400);
  EXPECT_EQ(fired_at, (std::vector<int>{1000, 1500, 31600}));
}

TEST(VirtualTime, ThirtySecondsOfRetriesRunAtOnceAndExactly) {
  TestPlatform p;
  int ticks = 0;
  auto t = p.timers.create(100, [&] { ++ticks; });
  t->start();
  p.advance_ms(30000);
  // 30000 / 100 = 300, so the tick due exactly at the end of the advance is included.
  EXPECT_EQ(ticks, 300);
  t->set_delay_ms(1000);  // restarts from now with the new period
  p.advance_ms(999);
  EXPECT_EQ(ticks, 300);
  p.advance_ms(1);
  EXPECT_EQ(ticks, 301);
}

TEST(VirtualTime, EventsRunOnAdvanceAndOnDemand) {
  TestPlatform p;
  std::vector<std::string> log;
  p.events.post([&] {
    log.push_back("first");
    p.events.post([&] { log.push_back("posted by first"); });
  });
  EXPECT_TRUE(log.empty());  // never inside the caller's call
  // The count includes the event posted by the first one: draining goes on until the queue is
  // empty.
  EXPECT_EQ(p.run_pending(), 2u);
  std::unique_ptr<platform::Timer> t;
  t = p.timers.create(10, [&] {
    t->stop();
    p.events.post([&] { log.push_back("after tick"); });
  });
  t->start();
  p.advance_ms(10);
  EXPECT_EQ(log, (std::vector<std::string>{"first", "posted by first", "after tick"}));
}

TEST(VirtualTime, ARunawayQueueFailsInsteadOfHanging) {
  TestPlatform p;
  // Each run posts another copy, so the queue never empties and only a limit inside run_pending()
  // can end the loop.
  std::function<void()> again = [&] { p.events.post(again); };
  p.events.post(again);
  EXPECT_THROW(p.run_pending(), std::runtime_error);
}

}  // namespace
}  // namespace vexa::test
