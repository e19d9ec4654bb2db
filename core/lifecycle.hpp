#pragma once
// What the client does when the system hands it a launch link, takes it off the screen or brings
// it back, and when the network interfaces change.
//
// On the desktop, deactivation is the window leaving the screen (minimised or hidden) or the
// session suspending; a mere loss of keyboard focus is not one. Activation is the window coming
// back after a deactivation (its first showing is not one).

#include <string>

namespace vexa {

class App;

class Lifecycle {
 public:
  explicit Lifecycle(App& app) : app_(app) {}

  // Attach to the platform's notices: deactivation (start-up step 4), network changes (step 5,
  // only where the platform lists interfaces), activation (step 6), launch links (step 28).
  void wire_deactivation();
  void wire_network_change();
  void wire_activation();
  void wire_launch_link();

  void launch_link(const std::string& link);
  void onDeactivate();
  void onAeactivate_iOS();
  void onNetworkChange();
  bool checkNetworkInfo() const;

 private:
  App& app_;
};

}  // namespace vexa
