#pragma once
// Wall clock, repeating timers and the event queue on the Qt event loop.

#include <QObject>
#include <QTimer>

#include "platform/clock.hpp"
#include "platform/timers.hpp"

namespace vexa::platform::qt {

class QtClock : public Clock {
 public:
  double now_ms() const override;
};

class QtTimer : public Timer {
 public:
  QtTimer(int delay_ms, std::function<void()> handler);
  void start() override { timer_.start(); }
  void stop() override { timer_.stop(); }
  bool running() const override { return timer_.isActive(); }
  int delay_ms() const override { return timer_.interval(); }
  void set_delay_ms(int delay_ms) override { timer_.setInterval(delay_ms); }
  void set_handler(std::function<void()> handler) override { handler_ = std::move(handler); }

 private:
  QTimer timer_;
  std::function<void()> handler_;
};

class QtTimerService : public TimerService {
 public:
  std::unique_ptr<Timer> create(int delay_ms, std::function<void()> handler) override;
};

// Posts work to a later turn of the event loop of the thread that owns it.
class QtEventQueue : public EventQueue {
 public:
  void post(std::function<void()> task) override;

 private:
  QObject context_;  // queued work dies with the queue
};

}  // namespace vexa::platform::qt
