#pragma once
// The started App with two cameras and one microphone, the fake video surfaces and a fake
// publishing connection; the platform class is chosen before start().

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "session/app.hpp"
#include "tests/support/fake_capture.hpp"
#include "tests/support/fake_rtmp.hpp"
#include "tests/support/test_app.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

class CaptureFixture : public ::testing::Test {
 protected:
  CaptureFixture();

  // "PC" unless a phone description is given (e.g. "iPhone5,2", "Linux; Android 12").
  void start(const std::string& phone_description = "");

  ui::Element& at(ui::Name name) { return test_app.screen()[name]; }
  ui::Element& at_path(std::string_view path) { return test_app.screen()[path]; }
  ui::Element& win(std::string_view child) {
    return at_path(std::string("window3/") + std::string(child));
  }
  int pos(std::string_view child) { return win(child).selected_index(); }
  void choose(std::string_view child, int index);  // as the user picks it, change event included
  void click(std::string_view path);
  // Channel "ch01" for user "alice", or remote assistance off ("NO").
  void remote_assist(bool on);
  // Joins the five remote-assistance objects' "os_so" on the fake connection.
  void join_os_so();

  std::optional<platform::StoredValue> stored(std::string_view key) {
    return platform.record.get(key);
  }

  TestApp test_app;
  TestPlatform& platform = test_app.platform;
  App& app = test_app.app;
  State& st = app.state;
  FakeCaptureService capture{{"cam0", "cam1"}, {"mic0"}};
  FakeVideoSurfaces surfaces;
  FakeRtmpService rtmp{platform.events};
  std::unique_ptr<platform::RtmpConnection> nc;
};

}  // namespace vexa::test
