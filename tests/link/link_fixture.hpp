#pragma once
// The started client on the virtual clock with a fake RTMP client, two cameras and a
// microphone, and a scripted web service: helpers walk the sign-in road to the probe, find
// the server and connect; every text the status line shows is recorded in order.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "session/app.hpp"
#include "tests/support/fake_capture.hpp"
#include "tests/support/fake_rtmp.hpp"
#include "tests/support/test_app.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

inline constexpr const char* kHost = "media.example";
inline constexpr const char* kDirect1935 = "rtmp://media.example:1935/live_receiver";

class LinkFixture : public ::testing::Test {
 protected:
  LinkFixture();

  // Start-up on "PC", or on the phone a description names ("iPhone5,2").
  void start(const std::string& phone_description = "");
  // The sign-in road up to the probe's first step: sign-in reply with one title "live_a",
  // rights granted or refused, no transcoder unless given.
  void sign_in(bool remote_assist_granted = false, bool transcoder = false);
  // Signed in and the first probe step answered: the signed-in screen.
  void found();
  // Presses the connect button; the fake connection it made (null when none).
  ConnectionRecord* press_connect();
  // Found, connected and the connection up.
  ConnectionRecord& connected();
  // Channel 1 for user "alice" (rights must have been granted), or "NO".
  void remote_assist(bool on);

  ui::Element& at(ui::Name name) { return test_app.screen()[name]; }
  ui::Element& at_path(std::string_view path) { return test_app.screen()[path]; }
  ui::Element& win(std::string_view child) {
    return at_path(std::string("window3/") + std::string(child));
  }
  std::string prompt();
  bool running(const CoreState::TimerPtr& timer) const { return timer && timer->running(); }
  std::optional<platform::StoredValue> stored(std::string_view key) {
    return platform.record.get(key);
  }
  // Connections created since the first probe step, as "c1 rtmp://..." (uri empty before
  // connect()).
  std::vector<std::string> connects() const;

  TestApp test_app;
  TestPlatform& platform = test_app.platform;
  App& app = test_app.app;
  State& st = app.state;
  FakeRtmpService rtmp{platform.events};
  FakeCaptureService capture{{"cam0", "cam1"}, {"mic0"}};
  FakeVideoSurfaces surfaces;
  std::vector<std::string> prompts;  // each text the status line showed, in order

 private:
  std::string last_prompt_;
};

}  // namespace vexa::test
