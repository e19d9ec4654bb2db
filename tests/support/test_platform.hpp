#pragma once
// Every fake platform service in one place, on virtual time; services() hands them to App.

#include "platform/services.hpp"
#include "tests/support/fake_desktop.hpp"
#include "tests/support/fake_http.hpp"
#include "tests/support/fake_storage.hpp"
#include "tests/support/fake_system.hpp"
#include "tests/support/virtual_time.hpp"

namespace vexa::test {

class TestPlatform {
 public:
  TestPlatform();
  TestPlatform(const TestPlatform&) = delete;
  TestPlatform& operator=(const TestPlatform&) = delete;

  // Virtual time: advance_ms(30000) fires thirty seconds of timers at once, in due order.
  void advance_ms(double ms) { timers.advance_ms(ms); }
  std::size_t run_pending() { return events.run_pending(); }
  double now_ms() const { return clock.now_ms(); }

  VirtualClock clock;
  ManualEventQueue events;
  VirtualTimerService timers{clock, events};
  ScriptedHttpService http;
  InMemoryRecordStore record;
  InMemoryCredentialStore credentials{&events};
  FakeOsInfo os;
  FakeKeepAwake keep_awake;
  FakeNetworkInfo network;
  FakeLifecycle lifecycle;
  FakeListDialog list_dialog;
  FakeClipboard clipboard;
  FakeLinkOpener links;
  FakeWebViewFactory web_views;
  FakePositionSensor position;
  FakeDeviceNames devices;

  platform::Services services;

  // The platform offers no network-interface list (services.network becomes null).
  void without_network_list() { services.network = nullptr; }
};

}  // namespace vexa::test
