/*
 * Brings up a started app paired with a remote user over a fake connection, and gives tests
 * helpers to lay out video views and read back what was sent. The constructor starts the app
 * before it touches the screen or the app state. The send helpers build on each other: take_sent
 * checks and decodes what take_send_args parses out of the connection log.
 */
#include "tests/views/views_fixture.hpp"

#include <regex>
#include <tuple>

#include "core/encoding.hpp"
#include "views/panels.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

ViewsFixture::ViewsFixture() {
  test_app.start();
  at(el::window_fast.userId).set_text("alice");
  select("remote_type", 1);  // "ch01"
  // This addressee and the sender "alice_ch01" are what take_sent expects, so a test that changes
  // the user, channel or partner should read its sends through take_send_args.
  app->state.remote_user = "bob_ch01";
  connection = rtmp.create_connection();
  app->state.myRemoteSO = connection->get_shared_object("test_so");
  // Drops what joining logged, so that the first read in a test starts after the set-up.
  rtmp.take_log();
}

void ViewsFixture::set_glasses(const std::string& code) {
  auto& list = at(el::mail_and_copy_window.grass_type);
  for (std::size_t i = 0; i < list.items().size(); ++i) {
    if (list.items()[i].data == code) {
      list.set_selected_index(static_cast<int>(i));
      return;
    }
  }
  // FAIL returns from this helper only; the calling test carries on with the old selection.
  FAIL() << "no glasses entry " << code;
}

// Lays a view out at its home size and records the home as the start-up does.
ViewsFixture::Home ViewsFixture::set_home(std::string_view view_name, std::string_view backing,
                                          std::string_view bar, double width, double height) {
  auto& view = at_path(view_name);
  view.set_width(width);
  view.set_height(height);
  at_path(backing).set_rect(view.rect());
  views::place_at_bottom_left(at_path(bar), at_path(backing));
  // The aspect is height over width: 320 by 240 gives 0.75.
  return {width, height, view.x(), view.y(), height / width};
}

void ViewsFixture::set_send_home(double width, double height) {
  auto& s = app->state;
  const Home h = set_home("videoCamera", "video_mat", "send_video_fps_bft_q_view", width, height);
  // Fields are paired by position, so both lists must keep the same order.
  std::tie(s.fast_width, s.fast_heght, s.fast_x, s.fast_y, s.aspect_mat) =
      std::tie(h.width, h.height, h.x, h.y, h.aspect);
}

void ViewsFixture::set_return_home(double width, double height) {
  auto& s = app->state;
  const Home h =
      set_home("videoremote", "remotemoni_mat", "remote_video_fps_bft_view", width, height);
  std::tie(s.remote_fast_width, s.remote_fast_heght, s.remote_fast_x, s.remote_fast_y,
           s.remote_aspect_mat) = std::tie(h.width, h.height, h.x, h.y, h.aspect);
  at(el::remote_video_view_updown).set_x(s.remote_fast_x);
}

std::vector<std::vector<std::string>> ViewsFixture::take_send_args(const std::string& handler) {
  static const std::regex quoted("\"([^\"]*)\"");
  const std::string prefix = "c1/test_so send " + handler + "(";
  std::vector<std::vector<std::string>> out;
  for (const auto& line : rtmp.take_log()) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::vector<std::string> args;
    // An empty pair of quotes still yields an argument, so later arguments keep their positions.
    for (std::sregex_iterator it(line.begin(), line.end(), quoted), end; it != end; ++it) {
      args.push_back((*it)[1]);
    }
    out.push_back(args);
  }
  return out;
}

std::vector<std::string> ViewsFixture::take_sent() {
  std::vector<std::string> texts;
  for (const auto& args : take_send_args()) {
    EXPECT_EQ(args.size(), 3u);
    // EXPECT does not stop the function, so a list of the wrong length is skipped before it is
    // indexed.
    if (args.size() != 3) continue;
    EXPECT_EQ(args[0], "bob_ch01");
    EXPECT_EQ(args[2], "alice_ch01");
    texts.push_back(decode_uri_component(args[1]).value_or("<undecodable>"));
  }
  return texts;
}

}  // namespace vexa::test
