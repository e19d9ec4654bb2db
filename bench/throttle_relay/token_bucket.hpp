#pragma once
// A token bucket in bytes: `rate` bytes per second refill it up to `capacity`; a send may take
// what is there. Time is passed in, so the arithmetic is testable without a clock.
// For a line, restart() it empty when bytes come to an idle line: a line saves nothing up while
// idle, and its first byte is through only after its own transmission time.

#include <algorithm>
#include <cstdint>

namespace vexa::relay {

class TokenBucket {
 public:
  // rate_bytes_per_s 0 means unlimited.
  TokenBucket(double rate_bytes_per_s, double capacity_bytes, double now_s)
      : rate_(rate_bytes_per_s),
        capacity_(capacity_bytes),
        tokens_(capacity_bytes),
        last_s_(now_s) {}

  bool unlimited() const { return rate_ <= 0; }

  // Whole bytes that may be sent now.
  std::int64_t available(double now_s) {
    if (unlimited()) return INT64_MAX;
    refill(now_s);
    return static_cast<std::int64_t>(tokens_);
  }
  void restart(double now_s) {
    tokens_ = 0;
    last_s_ = now_s;
  }
  void consume(std::int64_t bytes) {
    if (!unlimited()) tokens_ -= static_cast<double>(bytes);
  }
  // Seconds until at least `bytes` (at most the capacity) may be sent; 0 when they may now.
  double wait_s(double now_s, std::int64_t bytes) {
    if (unlimited()) return 0;
    refill(now_s);
    const double want = std::min(static_cast<double>(bytes), capacity_);
    return tokens_ >= want ? 0 : (want - tokens_) / rate_;
  }

 private:
  void refill(double now_s) {
    if (now_s > last_s_) tokens_ = std::min(capacity_, tokens_ + (now_s - last_s_) * rate_);
    last_s_ = std::max(last_s_, now_s);
  }

  double rate_;
  double capacity_;
  double tokens_;
  double last_s_;
};

}  // namespace vexa::relay
