#pragma once
// The started App on the virtual-clock platform as user "alice" on channel "ch01", publishing
// "alice_s", with the five objects joined on a fake publishing connection "c1". The test plays
// the server and the peer "bob_ch01" through the object records.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/app.hpp"
#include "tests/support/fake_capture.hpp"
#include "tests/support/fake_rtmp.hpp"
#include "tests/support/test_app.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

class AssistFixture : public ::testing::Test {
 protected:
  AssistFixture();

  ui::Element& at(ui::Name name) { return test_app.screen()[name]; }
  ui::Element& at_path(std::string_view path) { return test_app.screen()[path]; }
  State& st() { return test_app.state(); }
  App& app() { return test_app.app; }

  void select_channel(const std::string& code) { select_data("remote_type", code); }
  void select_glasses(const std::string& code) { select_data("grass_type", code); }
  void select_data(const std::string& list, const std::string& data);

  SharedObjectRecord& so(const std::string& name);
  // The peer (or anyone) sends on test_so, as the server delivers it to this client.
  void receive_msg(const std::string& text, const std::string& addressee = "alice_ch01",
                   const std::string& sender = "bob_ch01");
  void receive_gps(const std::string& text, const std::string& sender = "bob_ch01");
  // Bob announced on the channel: his presence slot, his stream "bob_s".
  void announce_bob();

  // Decoded texts of the "remote_msg" sends since the last call (checking both tags).
  std::vector<std::string> take_sent();
  // Log lines that start with prefix ("c1/pointer set ...") since the last call. Both take
  // their lines out of the log and leave the others.
  std::vector<std::string> take_lines(const std::string& prefix);

  // A fixed mode as the views make it, without the messages they send.
  void enter_field_user_mode();
  void enter_instructor_mode();

  TestApp test_app;
  FakeRtmpService rtmp{test_app.platform.events};
  FakeVideoSurfaces surfaces;
  std::unique_ptr<platform::RtmpConnection> nc;
  std::string own_stream = "alice_s";
};

}  // namespace vexa::test
