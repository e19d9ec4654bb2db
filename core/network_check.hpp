#pragma once

namespace vexa {

struct Context;

// Whether the device has a working network interface.
class NetworkCheck {
 public:
  explicit NetworkCheck(Context& ctx) : ctx_(ctx) {}
  // True when the platform lists at least one active interface; false when none is active or
  // the platform offers no list.
  bool checkNetworkInfo() const;

 private:
  Context& ctx_;
};

}  // namespace vexa
