#pragma once
// The one capture clock: audio and video are stamped from it, so they stay in sync.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vexa::media {

inline std::int64_t capture_clock_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline std::uint64_t wall_clock_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// A capture thread's sleep that its owner can cut short: to stop, or to take new settings.
class Wake {
 public:
  // Sleeps until the capture clock reaches deadline_us; false when woken early.
  bool sleep_until(std::int64_t deadline_us) {
    std::unique_lock lock(mutex_);
    const auto deadline =
        std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline_us));
    cv_.wait_until(lock, deadline, [&] { return stop_ || poked_; });
    const bool early = stop_ || poked_;
    poked_ = false;
    return !early;
  }
  void poke() {
    {
      std::lock_guard lock(mutex_);
      poked_ = true;
    }
    cv_.notify_all();
  }
  void request_stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    stop_ = false;
    poked_ = false;
  }
  bool stop_requested() const {
    std::lock_guard lock(mutex_);
    return stop_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool poked_ = false;
};

}  // namespace vexa::media
