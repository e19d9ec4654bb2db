#pragma once
// What the client does when the system hands it a launch link, takes it off the screen or brings
// it back, and when the network interfaces change.
//
// On the desktop, deactivation is the window leaving the screen (minimised or hidden) or the
// session suspending; a mere loss of keyboard focus is not one. Activation is the window coming
// back after a deactivation (its first showing is not one).

#include <string>

namespace vexa {

struct Context;
class Login;
class SendControl;
class FullScreen;
class Teardown;
class MainScreen;
class NetworkCheck;

class Lifecycle {
 public:
  Lifecycle(Context& ctx, Login& login, SendControl& send_control, FullScreen& full_screen,
            Teardown& teardown, MainScreen& main_screen, NetworkCheck& network)
      : ctx_(ctx),
        login_(login),
        send_control_(send_control),
        full_screen_(full_screen),
        teardown_(teardown),
        main_screen_(main_screen),
        network_(network) {}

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
  Context& ctx_;
  Login& login_;
  SendControl& send_control_;
  FullScreen& full_screen_;
  Teardown& teardown_;
  MainScreen& main_screen_;
  NetworkCheck& network_;
};

}  // namespace vexa
