// The write hold on a virtual clock: when held queues are released, and which never are.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devserver/transport/write_hold.hpp"

namespace devserver::test {
namespace {

using namespace std::chrono_literals;
using Clock = WriteHold::Clock;

// Collects what the hold does, the names of released queues in order and the times it asked a
// timer for, so the tests can compare both without a real timer.
struct Log {
  std::vector<std::string> released;
  std::vector<Clock::time_point> armed;
};

// The callback runs after the name is logged and still inside the release, which lets a test
// change the hold halfway through it.
struct Queue final : WriteHold::Held {
  Queue(std::string name, Log& log) : name(std::move(name)), log(log) {}
  void release_held() override {
    log.released.push_back(name);
    if (on_release) on_release();
  }
  std::string name;
  Log& log;
  std::function<void()> on_release;
};

class WriteHoldTest : public ::testing::Test {
 protected:
  // Declared first because the hold's callback and the queues refer to it; members are destroyed
  // in reverse, so it outlives them.
  Log log_;
  WriteHold hold_{40ms, [this](Clock::time_point at) { log_.armed.push_back(at); }};
  const Clock::time_point t0_ = Clock::time_point(1000s);
  Queue a_{"a", log_}, b_{"b", log_}, c_{"c", log_};
};

TEST_F(WriteHoldTest, EachHoldEndsAtItsDeadlineInOrderAndHoldingAgainDoesNotExtendIt) {
  hold_.hold(a_, t0_);
  hold_.hold(b_, t0_ + 10ms);
  hold_.hold(a_, t0_ + 30ms);  // already held: keeps its first deadline
  // One entry only: the later deadline of b does not move the timer.
  EXPECT_EQ(log_.armed, std::vector{t0_ + 40ms});

  hold_.release_due(t0_ + 39ms);  // a timer may fire early
  EXPECT_TRUE(log_.released.empty());
  hold_.release_due(t0_ + 40ms);
  EXPECT_EQ(log_.released, std::vector<std::string>{"a"});
  EXPECT_EQ(log_.armed.back(), t0_ + 50ms);
  hold_.release_due(t0_ + 60ms);
  EXPECT_EQ(log_.released, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(hold_.size(), 0u);
  EXPECT_FALSE(WriteHold::is_held(a_));
}

TEST_F(WriteHoldTest, WrittenAndForgottenQueuesAreNeverReleasedAndTheLastOneStopsTheTimer) {
  hold_.hold(a_, t0_);
  hold_.hold(b_, t0_ + 5ms);
  hold_.hold(c_, t0_ + 10ms);
  hold_.written(a_);  // its queue went out with a picture
  {
    Queue gone{"gone", log_};
    hold_.hold(gone, t0_ + 15ms);
    // Must come before the block ends, or the hold would keep a queue that no longer exists.
    hold_.forget(gone);
  }
  hold_.release_due(t0_ + 100ms);
  EXPECT_EQ(log_.released, (std::vector<std::string>{"b", "c"}));

  // Held again after a write: a new deadline from then on.
  hold_.hold(a_, t0_ + 200ms);
  hold_.hold(b_, t0_ + 210ms);
  hold_.written(a_);
  hold_.written(b_);
  // The largest time point stands for no deadline, once nothing is held.
  EXPECT_EQ(log_.armed.back(), Clock::time_point::max());
  hold_.release_due(t0_ + 300ms);
  EXPECT_EQ(log_.released.size(), 2u);

  hold_.hold(a_, t0_ + 400ms);
  EXPECT_EQ(log_.armed.back(), t0_ + 440ms);
  hold_.release_due(t0_ + 440ms);
  EXPECT_EQ(log_.released.back(), "a");
}

TEST_F(WriteHoldTest, AQueueHeldAgainWhileReleasedWaitsBehindTheOthers) {
  a_.on_release = [&] { hold_.hold(a_, t0_ + 40ms); };
  hold_.hold(a_, t0_);
  hold_.hold(b_, t0_ + 20ms);
  hold_.release_due(t0_ + 40ms);
  // Held again at 40 ms, a is now due at 80, behind b at 20 + 40 = 60. The running release must
  // not take it a second time.
  EXPECT_EQ(log_.released, std::vector<std::string>{"a"});
  EXPECT_TRUE(WriteHold::is_held(a_));
  EXPECT_EQ(log_.armed.back(), t0_ + 60ms);
  // Otherwise the next release would hold a once more.
  a_.on_release = nullptr;
  hold_.release_due(t0_ + 80ms);
  EXPECT_EQ(log_.released, (std::vector<std::string>{"a", "b", "a"}));
}

}  // namespace
}  // namespace devserver::test
