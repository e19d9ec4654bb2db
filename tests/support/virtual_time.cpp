#include "tests/support/virtual_time.hpp"

#include <algorithm>
#include <stdexcept>

namespace vexa::test {

namespace {
// A handler that re-posts itself forever, or a timer storm, is a fault in the code under test:
// stop with a clear error instead of hanging the test run.
constexpr std::size_t max_tasks_per_drain = 1'000'000;
constexpr std::uint64_t max_ticks_per_advance = 10'000'000;
}  // namespace

std::size_t ManualEventQueue::run_pending() {
  std::size_t ran = 0;
  while (!tasks_.empty()) {
    if (++ran > max_tasks_per_drain) throw std::runtime_error("event queue never drains");
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    if (task) task();
  }
  return ran;
}

VirtualTimer::VirtualTimer(VirtualTimerService& service, int delay_ms,
                           std::function<void()> handler)
    : service_(service), delay_ms_(delay_ms), handler_(std::move(handler)) {
  service_.timers_.push_back(this);
}

VirtualTimer::~VirtualTimer() {
  auto& v = service_.timers_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void VirtualTimer::start() {
  running_ = true;
  // A zero delay would fire forever at one instant; a real timer also waits a turn.
  due_ms_ = service_.clock_.now_ms() + std::max(delay_ms_, 1);
  sequence_ = service_.next_sequence_++;
}

void VirtualTimer::stop() { running_ = false; }

void VirtualTimer::set_delay_ms(int delay_ms) {
  delay_ms_ = delay_ms;
  if (running_) start();  // a running timer restarts its period, as QTimer does
}

std::unique_ptr<platform::Timer> VirtualTimerService::create(int delay_ms,
                                                             std::function<void()> handler) {
  return std::make_unique<VirtualTimer>(*this, delay_ms, std::move(handler));
}

int VirtualTimerService::running_count() const {
  return static_cast<int>(std::count_if(timers_.begin(), timers_.end(),
                                        [](const VirtualTimer* t) { return t->running_; }));
}

VirtualTimer* VirtualTimerService::next_due() const {
  VirtualTimer* best = nullptr;
  for (VirtualTimer* t : timers_) {
    if (!t->running_) continue;
    if (!best || t->due_ms_ < best->due_ms_ ||
        (t->due_ms_ == best->due_ms_ && t->sequence_ < best->sequence_)) {
      best = t;
    }
  }
  return best;
}

void VirtualTimerService::fire(VirtualTimer& t) {
  clock_.set_ms(std::max(clock_.now_ms(), t.due_ms_));
  // Re-arm before the handler runs, so that the handler may stop or restart it.
  t.due_ms_ += std::max(t.delay_ms_, 1);
  t.sequence_ = next_sequence_++;
  ++t.fired_;
  ++ticks_;
  if (t.handler_) {
    auto handler = t.handler_;  // the handler may replace itself
    handler();
  }
  events_.run_pending();
}

void VirtualTimerService::advance_ms(double ms) {
  events_.run_pending();
  const double target = clock_.now_ms() + std::max(ms, 0.0);
  std::uint64_t fired = 0;
  while (VirtualTimer* t = next_due()) {
    if (t->due_ms_ > target) break;
    if (++fired > max_ticks_per_advance) throw std::runtime_error("timers never settle");
    fire(*t);
  }
  clock_.set_ms(target);
  events_.run_pending();
}

bool VirtualTimerService::fire_next() {
  events_.run_pending();
  VirtualTimer* t = next_due();
  if (!t) return false;
  fire(*t);
  return true;
}

}  // namespace vexa::test
