/*
 * Slows down password guessing with two independent tables, one by address and one by user name.
 * failed() counts in both, wait_ms() returns the longer of the two waits, and succeeded() clears
 * the name only. The caller has to ask wait_ms() before it checks a password; nothing here blocks.
 */
#include "devserver/web/sign_in_throttle.hpp"

#include <algorithm>

namespace devserver {

std::int64_t SignInThrottle::wait_of(const Records& records, const std::string& key,
                                     std::int64_t now_ms) const {
  auto it = records.find(key);
  // A stale record counts as none, so forget_after_ms should exceed max_wait_ms, or a wait would
  // end early.
  if (it == records.end() || now_ms - it->second.last_ms >= limits_.forget_after_ms) return 0;
  return std::max<std::int64_t>(0, it->second.next_ms - now_ms);
}

std::int64_t SignInThrottle::wait_ms(const std::string& address, const std::string& user,
                                     std::int64_t now_ms) const {
  return std::max(wait_of(by_address_, address, now_ms), wait_of(by_user_, user, now_ms));
}

void SignInThrottle::count(Records& records, const std::string& key, int free_failures,
                           std::int64_t now_ms) {
  auto it = records.find(key);
  if (it == records.end()) {
    if (records.size() >= limits_.max_records) {
      // The stale ones first; when none is, the one that failed longest ago.
      std::erase_if(records, [&](const auto& r) {
        return now_ms - r.second.last_ms >= limits_.forget_after_ms;
      });
      // max_records must be at least 1: with 0 the map could be empty here and erase() would get
      // end().
      if (records.size() >= limits_.max_records) {
        records.erase(std::min_element(records.begin(), records.end(), [](auto& a, auto& b) {
          return a.second.last_ms < b.second.last_ms;
        }));
      }
    }
    it = records.emplace(key, Record{}).first;
  } else if (now_ms - it->second.last_ms >= limits_.forget_after_ms) {
    it->second = Record{};
  }
  Record& r = it->second;
  ++r.failures;
  r.last_ms = now_ms;
  const int over = r.failures - free_failures;
  if (over <= 0) return;
  // With 5 free failures the 6th waits 1000 ms, the 7th 2000, the 8th 4000. The loop stops at the
  // limit, so the doubling cannot overflow; the 15th reaches 512000 and is cut to 300000.
  std::int64_t wait = limits_.first_wait_ms;
  for (int i = 1; i < over && wait < limits_.max_wait_ms; ++i) wait *= 2;
  r.next_ms = now_ms + std::min(wait, limits_.max_wait_ms);
}

void SignInThrottle::failed(const std::string& address, const std::string& user,
                            std::int64_t now_ms) {
  count(by_address_, address, limits_.free_failures_per_address, now_ms);
  count(by_user_, user, limits_.free_failures_per_user, now_ms);
}

void SignInThrottle::succeeded(const std::string& user) { by_user_.erase(user); }

}  // namespace devserver
