#pragma once
// A signed-in, connected App right after the speed test: one camera and one microphone, an FLV
// and an MP4 title, the fake publishing connection "c1", the publish button usable. Every text
// the status line shows is recorded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "session/app.hpp"
#include "tests/support/fake_capture.hpp"
#include "tests/support/fake_rtmp.hpp"
#include "tests/support/test_app.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

class BroadcastFixture : public ::testing::Test {
 protected:
  BroadcastFixture();

  // Settings window positions of a connection that restored the defaults: 640x360, 30 fps,
  // "Image priority" with quality 80, 1450 kbit/s, Sorenson, Nellymoser 11 kHz.
  void start();

  ui::Element& at(ui::Name name) { return test_app.screen()[name]; }
  ui::Element& at_path(std::string_view path) { return test_app.screen()[path]; }
  ui::Element& win(std::string_view child) {
    return at_path(std::string("window3/") + std::string(child));
  }
  void select(std::string_view child, int index) { win(child).set_selected_index(index); }
  bool click(std::string_view path);
  // A press; a publish it made is accepted at once ("NetStream.Publish.Start") unless told not.
  bool press(bool server_answers = true);

  // Channel "ch01" for user "alice", or remote assistance off.
  void remote_assist(bool on);
  void glasses(std::string_view code);
  // 0: the FLV title "Live A" (live_a), 1: the MP4 title (movie).
  void choose_title(int index);
  // The account's transcoder as the address reply left it.
  void transcoder(bool available, int error_code = 0);

  // The published stream of the last start; null when none was created.
  PublishedStreamRecord* stream() { return rtmp.connection(0).published_stream(); }
  // Lines of the RTMP log about the published streams, without the connection's own.
  std::vector<std::string> stream_log();
  std::string prompt() { return at(el::prompt).text(); }
  // Every status-line text since the last call.
  std::vector<std::string> take_prompts();
  std::string publish_state() { return at(el::doPublish_mc).state(); }
  std::string monitor_state() { return at(el::doSubscribe_mc).state(); }

  TestApp test_app;
  TestPlatform& platform = test_app.platform;
  App& app = test_app.app;
  State& st = app.state;
  FakeCaptureService capture{{"cam0"}, {"mic0"}};
  FakeVideoSurfaces surfaces;
  FakeRtmpService rtmp{platform.events};
  // The real teardown ran: it closed the publishing connection.
  bool torn_down() const { return rtmp.connection(0).closed; }
  std::vector<std::string> prompts;
};

}  // namespace vexa::test
