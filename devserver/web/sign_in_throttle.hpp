#pragma once
// Failed sign-ins, counted per peer address and per user name: past a few free failures each
// further one doubles the time before the next attempt of that address or that name is
// checked at all. Unknown names count like known ones, so the refusals tell nothing about
// which names exist. Time is passed in (milliseconds of a steady clock).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace devserver {

struct SignInThrottleLimits {
  /// Failures in a row before any wait: many users may share one address.
  int free_failures_per_user = 5;
  int free_failures_per_address = 20;
  std::int64_t first_wait_ms = 1000;
  std::int64_t max_wait_ms = 5 * 60 * 1000;
  /// A record whose last failure is this old is forgotten.
  std::int64_t forget_after_ms = 30 * 60 * 1000;
  /// Records kept per kind; past it the oldest go first.
  std::size_t max_records = 4096;
};

class SignInThrottle {
 public:
  explicit SignInThrottle(SignInThrottleLimits limits = {}) : limits_(limits) {}

  /// Milliseconds until an attempt of address for user may be checked; 0: now.
  std::int64_t wait_ms(const std::string& address, const std::string& user,
                       std::int64_t now_ms) const;
  void failed(const std::string& address, const std::string& user, std::int64_t now_ms);
  /// A right password: that name starts again from nothing (its address does not: one
  /// account of one's own must not reset the count of guesses at others).
  void succeeded(const std::string& user);

 private:
  struct Record {
    int failures = 0;
    std::int64_t last_ms = 0;
    std::int64_t next_ms = 0;  ///< no attempt is checked before this
  };
  using Records = std::map<std::string, Record, std::less<>>;
  std::int64_t wait_of(const Records& records, const std::string& key, std::int64_t now_ms) const;
  void count(Records& records, const std::string& key, int free_failures, std::int64_t now_ms);

  SignInThrottleLimits limits_;
  Records by_address_;
  Records by_user_;
};

}  // namespace devserver
