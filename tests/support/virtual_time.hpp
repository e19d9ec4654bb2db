#pragma once
// Virtual time for behaviour tests: a clock that moves only when the test advances it, timers
// that fire in order of due time as it moves, and an event queue the test drains.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/timers.hpp"

namespace vexa::test {

class VirtualClock : public platform::Clock {
 public:
  explicit VirtualClock(double start_ms = 1'700'000'000'000.0) : now_ms_(start_ms) {}
  double now_ms() const override { return now_ms_; }
  void set_ms(double now_ms) { now_ms_ = now_ms; }

 private:
  double now_ms_;
};

class ManualEventQueue : public platform::EventQueue {
 public:
  void post(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  // Runs every task, also those posted meanwhile; returns how many ran.
  std::size_t run_pending();
  std::size_t pending() const { return tasks_.size(); }

 private:
  std::deque<std::function<void()>> tasks_;
};

class VirtualTimerService;

class VirtualTimer : public platform::Timer {
 public:
  VirtualTimer(VirtualTimerService& service, int delay_ms, std::function<void()> handler);
  ~VirtualTimer() override;
  void start() override;
  void stop() override;
  bool running() const override { return running_; }
  int delay_ms() const override { return delay_ms_; }
  void set_delay_ms(int delay_ms) override;
  void set_handler(std::function<void()> handler) override { handler_ = std::move(handler); }
  bool has_handler() const { return static_cast<bool>(handler_); }
  double due_ms() const { return due_ms_; }
  int fired() const { return fired_; }

 private:
  friend class VirtualTimerService;
  VirtualTimerService& service_;
  int delay_ms_;
  std::function<void()> handler_;
  bool running_ = false;
  double due_ms_ = 0;
  std::uint64_t sequence_ = 0;  // ties at one due time fire in start order
  int fired_ = 0;
};

class VirtualTimerService : public platform::TimerService {
 public:
  VirtualTimerService(VirtualClock& clock, ManualEventQueue& events)
      : clock_(clock), events_(events) {}
  std::unique_ptr<platform::Timer> create(int delay_ms, std::function<void()> handler) override;

  // Moves the clock forward by ms, firing every timer that falls due on the way, in due order,
  // with the clock at each due time; pending events run before and after every tick.
  void advance_ms(double ms);
  // Advances straight to the next due timer and fires it; false when none runs.
  bool fire_next();

  const std::vector<VirtualTimer*>& timers() const { return timers_; }  // creation order
  int running_count() const;
  std::uint64_t ticks() const { return ticks_; }

 private:
  friend class VirtualTimer;
  VirtualTimer* next_due() const;
  void fire(VirtualTimer& t);

  VirtualClock& clock_;
  ManualEventQueue& events_;
  std::vector<VirtualTimer*> timers_;
  std::uint64_t next_sequence_ = 1;
  std::uint64_t ticks_ = 0;
};

}  // namespace vexa::test
