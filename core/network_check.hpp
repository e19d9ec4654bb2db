#pragma once

namespace vexa {

class App;

// Whether the device has a working network interface.
class NetworkCheck {
 public:
  explicit NetworkCheck(App& app) : app_(app) {}
  // True when the platform lists at least one active interface; false when none is active or
  // the platform offers no list.
  bool checkNetworkInfo() const;

 private:
  App& app_;
};

}  // namespace vexa
