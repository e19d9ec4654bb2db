#pragma once
// The started App on the virtual-clock platform, with user "alice" paired with "bob" on channel
// "ch01" (unless a test changes it) and the presence object joined on a fake connection.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/app.hpp"
#include "tests/support/fake_rtmp.hpp"
#include "tests/support/test_app.hpp"
#include "tests/support/test_platform.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

class ViewsFixture : public ::testing::Test {
 protected:
  ViewsFixture();

  ui::Element& at(ui::Name name) { return (*screen)[name]; }
  ui::Element& at_path(std::string_view path) { return (*screen)[path]; }
  void select(std::string_view list, int index) {
    at_path(std::string("mail_and_copy_window/") + std::string(list)).set_selected_index(index);
  }
  void set_glasses(const std::string& code);  // selects the grass_type entry with that data
  void set_channel_off() { select("remote_type", 0); }
  // Gives the sent view a home size (as the capture configuration does) and records it.
  void set_send_home(double width, double height);
  void set_return_home(double width, double height);
  struct Home {
    double width, height, x, y, aspect;
  };
  Home set_home(std::string_view view, std::string_view backing, std::string_view bar, double width,
                double height);

  // Texts of the "remote_msg" sends since the last call, decoded; other log lines are skipped.
  std::vector<std::string> take_sent();
  // Whole "remote_msg" argument lists since the last call: {addressee, encoded text, sender}.
  std::vector<std::vector<std::string>> take_send_args(const std::string& handler = "remote_msg");

  TestApp test_app;
  TestPlatform& platform = test_app.platform;
  ui::Screen* screen = &test_app.screen();
  App* app = &test_app.app;
  FakeRtmpService rtmp{platform.events};
  std::unique_ptr<platform::RtmpConnection> connection;
};

}  // namespace vexa::test
