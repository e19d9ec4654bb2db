/*
 * Stands in for the system services with plain state: the test sets what the code under test will
 * read, and counts or flags what that code asked for. Events travel the other way, when a test
 * method calls the callback held by the base interface, directly and within the same call. A
 * callback that was not set is skipped.
 */
#pragma once
// Fakes of the operating-system services: description text, keep-awake, network list, lifecycle.

#include <map>
#include <string>
#include <vector>

#include "platform/devices.hpp"
#include "platform/system.hpp"

namespace vexa::test {

class FakeOsInfo : public platform::OsInfo {
 public:
  std::string description() const override { return description_; }
  bool desktop() const override { return desktop_; }
  // A phone or tablet: the description alone decides.
  void set_device(std::string description) {
    // Text and flag change together, so a description set here is not paired with a desktop flag
    // left from before.
    description_ = std::move(description);
    desktop_ = false;
  }
  void set_desktop(std::string description) {
    description_ = std::move(description);
    desktop_ = true;
  }

 private:
  std::string description_ = "Linux 6.1.0-18-amd64 (Debian GNU/Linux 12 (bookworm))";
  bool desktop_ = true;
};

// Holds do not nest: after hold(), hold(), release(), held() is false while holds() stays 2.
class FakeKeepAwake : public platform::KeepAwake {
 public:
  void hold() override {
    held_ = true;
    ++holds_;
  }
  void release() override { held_ = false; }
  bool held() const { return held_; }
  int holds() const { return holds_; }

 private:
  bool held_ = false;
  int holds_ = 0;
};

class FakeNetworkInfo : public platform::NetworkInfo {
 public:
  std::vector<platform::NetworkInterface> interfaces() const override { return interfaces_; }
  // Replaces the list and tells the listener, as the system does.
  void change(std::vector<platform::NetworkInterface> list) {
    // Stored before the callback runs, so a listener that calls interfaces() sees the new list.
    interfaces_ = std::move(list);
    if (on_change) on_change();
  }
  // Swaps the list silently, for a state that exists before the code looks or a change it is not
  // told about.
  void set_interfaces(std::vector<platform::NetworkInterface> list) {
    interfaces_ = std::move(list);
  }

 private:
  std::vector<platform::NetworkInterface> interfaces_ = {{"eth0", true}};
};

class FakeLifecycle : public platform::Lifecycle {
 public:
  std::map<std::string, std::string> start_parameters() const override { return parameters_; }
  // Only counts the request; control returns to the caller and the test goes on.
  void quit() override { ++quits_; }
  void set_start_parameters(std::map<std::string, std::string> p) { parameters_ = std::move(p); }
  int quits() const { return quits_; }

  void launch(const std::string& link) {
    if (on_launch_link) on_launch_link(link);
  }
  void activate() {
    if (on_activate) on_activate();
  }
  void deactivate() {
    if (on_deactivate) on_deactivate();
  }

 private:
  std::map<std::string, std::string> parameters_;
  int quits_ = 0;
};

class FakeDeviceNames : public platform::DeviceNames {
 public:
  std::vector<std::string> camera_names() const override { return cameras; }
  std::vector<std::string> microphone_names() const override { return microphones; }
  // Both lists start empty, which means no devices until the test fills them.
  std::vector<std::string> cameras;
  std::vector<std::string> microphones;
};

}  // namespace vexa::test
