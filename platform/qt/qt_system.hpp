#pragma once
// Operating-system services of the Linux desktop: description, keep-awake over D-Bus, the
// network-interface list, the lifecycle.

#include <QObject>
#include <map>
#include <optional>

#include "platform/system.hpp"

namespace vexa::platform::qt {

class QtOsInfo : public OsInfo {
 public:
  std::string description() const override;  // kernel, version and distribution
  bool desktop() const override { return true; }
};

// Inhibits the screen saver through org.freedesktop.ScreenSaver while held. Without a session
// bus or such a service there is nothing to inhibit, and hold() does nothing.
class DbusKeepAwake : public KeepAwake {
 public:
  ~DbusKeepAwake() override;
  void hold() override;
  void release() override;
  bool inhibited() const { return cookie_.has_value(); }

 private:
  void uninhibit(unsigned cookie);
  bool held_ = false;
  std::optional<unsigned> cookie_;
  QObject context_;
};

// Interfaces from QNetworkInterface (loopback left out: it carries no traffic to a server);
// change notices from QNetworkInformation where a backend is available.
class QtNetworkInfo : public NetworkInfo {
 public:
  QtNetworkInfo();
  std::vector<NetworkInterface> interfaces() const override;
  bool notices_changes() const { return notices_; }

 private:
  bool notices_ = false;
  QObject context_;
};

// The lifecycle of the desktop client. Activation and deactivation come from the window
// (platform/qt/desktop/window_presence.hpp): the window leaving the screen or the session
// suspending deactivates, its return activates. A window losing or regaining focus is neither:
// treating it as one would sign the user out (and end the client) whenever another window is
// clicked. The headless client has no window and hears neither.
class QtLifecycle : public Lifecycle {
 public:
  explicit QtLifecycle(std::map<std::string, std::string> start_parameters)
      : parameters_(std::move(start_parameters)) {}
  std::map<std::string, std::string> start_parameters() const override { return parameters_; }
  void quit() override;  // ends the event loop on a later turn
  bool quit_requested() const { return quit_requested_; }

  // One deactivation per absence, and activation only as the return from one.
  void deliver_deactivation();
  void deliver_activation();
  bool away() const { return away_; }
  void deliver_launch_link(const std::string& link);

 private:
  std::map<std::string, std::string> parameters_;
  bool quit_requested_ = false;
  bool away_ = false;
};

}  // namespace vexa::platform::qt
