#pragma once
// Writes that may wait a little for more. A player's sound rides with the next picture: a
// connection whose queue holds only bytes that may wait is written with the next bytes that
// may not, or by its deadline at the latest. A write costs the kernel about as much for 200
// bytes as for 3,000, so one write per picture instead of one per message is what takes a
// fan-out's kernel time down.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>

namespace devserver {

class WriteHold {
 public:
  using Clock = std::chrono::steady_clock;

  /// Something with a queue to write.
  class Held {
   public:
    /// The hold is over: write what is queued.
    virtual void release_held() = 0;

   protected:
    ~Held() = default;

   private:
    friend class WriteHold;
    std::uint64_t ticket_ = 0;  // its place in the hold; 0 = not held
  };

  /// `arm(at)` asks for release_due() at `at` or soon after, replacing an earlier request;
  /// `at` is Clock::time_point::max() when nothing is held any more.
  WriteHold(Clock::duration longest, std::function<void(Clock::time_point)> arm)
      : longest_(longest), arm_(std::move(arm)) {}
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;

  /// Holds `held` until `now` plus the longest wait, unless it is held already.
  void hold(Held& held, Clock::time_point now);
  /// `held` has written its queue: the hold ends without a release.
  void written(Held& held);
  static bool is_held(const Held& held) noexcept { return held.ticket_ != 0; }
  /// `held` goes away: it is never released.
  void forget(Held& held);
  /// Releases every hold that is due by `now`, in the order they were taken.
  void release_due(Clock::time_point now);
  /// Holds not yet released or ended.
  std::size_t size() const noexcept { return live_; }

 private:
  struct Entry {
    Held* held;
    std::uint64_t ticket;
    Clock::time_point due;
  };
  Clock::duration longest_;
  std::function<void(Clock::time_point)> arm_;
  std::deque<Entry> entries_;  // in the order taken, so by deadline; ended ones stay a while
  std::size_t live_ = 0;
  std::uint64_t next_ticket_ = 1;
};

}  // namespace devserver
