#pragma once

namespace vexa::platform {

// Wall clock in milliseconds since the Unix epoch; tests substitute a virtual clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now_ms() const = 0;
};

}  // namespace vexa::platform
