#pragma once
#include <functional>
#include <memory>

namespace vexa::platform {

// A repeating timer: fires its handler every delay until stopped. start() on a running timer
// restarts its period and still leaves exactly one running.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool running() const = 0;
  virtual int delay_ms() const = 0;
  virtual void set_delay_ms(int delay_ms) = 0;
  virtual void set_handler(std::function<void()> handler) = 0;  // empty: a tick does nothing
};

class TimerService {
 public:
  virtual ~TimerService() = default;
  virtual std::unique_ptr<Timer> create(int delay_ms, std::function<void()> handler) = 0;
};

// Runs work on a later turn of the event thread, never inside the caller's call.
class EventQueue {
 public:
  virtual ~EventQueue() = default;
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace vexa::platform
