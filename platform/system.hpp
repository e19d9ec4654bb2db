#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vexa::platform {

// The operating-system description text the platform classification reads.
class OsInfo {
 public:
  virtual ~OsInfo() = default;
  virtual std::string description() const = 0;
  // True for a desktop build: its "Linux" description must not make it a phone.
  virtual bool desktop() const = 0;
};

// Keeps the display awake while held.
class KeepAwake {
 public:
  virtual ~KeepAwake() = default;
  virtual void hold() = 0;
  virtual void release() = 0;
};

struct NetworkInterface {
  std::string name;
  bool active = false;
};

// The network-interface list with change notices.
class NetworkInfo {
 public:
  virtual ~NetworkInfo() = default;
  virtual std::vector<NetworkInterface> interfaces() const = 0;
  std::function<void()> on_change;
};

// Application lifecycle: start parameters, launch links, activation, ending the client.
class Lifecycle {
 public:
  virtual ~Lifecycle() = default;
  virtual std::map<std::string, std::string> start_parameters() const = 0;
  virtual void quit() = 0;
  std::function<void(const std::string& link)> on_launch_link;
  // On the desktop: deactivation is the window leaving the screen (minimised or hidden) or the
  // session suspending, never a mere loss of keyboard focus; activation is its return after a
  // deactivation (the first showing is none).
  std::function<void()> on_activate;
  std::function<void()> on_deactivate;
};

}  // namespace vexa::platform
