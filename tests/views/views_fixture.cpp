#include "tests/views/views_fixture.hpp"

#include <regex>

#include "core/encoding.hpp"
#include "views/panels.hpp"

namespace vexa::test {

ViewsFixture::ViewsFixture() {
  test_app.start();
  el("window_fast/userId").set_text("alice");
  select("remote_type", 1);  // "ch01"
  app->state.remote_user = "bob_ch01";
  connection = rtmp.create_connection();
  app->state.myRemoteSO = connection->get_shared_object("test_so");
  rtmp.take_log();
}

void ViewsFixture::set_glasses(const std::string& code) {
  auto& list = el("mail_and_copy_window/grass_type");
  for (std::size_t i = 0; i < list.items().size(); ++i) {
    if (list.items()[i].data == code) {
      list.set_selected_index(static_cast<int>(i));
      return;
    }
  }
  FAIL() << "no glasses entry " << code;
}

void ViewsFixture::set_send_home(double width, double height) {
  auto& s = app->state;
  auto& view = el("videoCamera");
  view.set_width(width);
  view.set_height(height);
  el("video_mat").set_rect(view.rect());
  s.fast_width = width;
  s.fast_heght = height;
  s.fast_x = view.x();
  s.fast_y = view.y();
  s.aspect_mat = height / width;
  views::place_at_bottom_left(el("send_video_fps_bft_q_view"), el("video_mat"));
}

void ViewsFixture::set_return_home(double width, double height) {
  auto& s = app->state;
  auto& view = el("videoremote");
  view.set_width(width);
  view.set_height(height);
  el("remotemoni_mat").set_rect(view.rect());
  s.remote_fast_width = width;
  s.remote_fast_heght = height;
  s.remote_fast_x = view.x();
  s.remote_fast_y = view.y();
  s.remote_aspect_mat = height / width;
  views::place_at_bottom_left(el("remote_video_fps_bft_view"), el("remotemoni_mat"));
  el("remote_video_view_updown").set_x(s.remote_fast_x);
}

std::vector<std::vector<std::string>> ViewsFixture::take_send_args(const std::string& handler) {
  static const std::regex quoted("\"([^\"]*)\"");
  const std::string prefix = "c1/test_so send " + handler + "(";
  std::vector<std::vector<std::string>> out;
  for (const auto& line : rtmp.take_log()) {
    if (line.rfind(prefix, 0) != 0) continue;
    std::vector<std::string> args;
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
    if (args.size() != 3) continue;
    EXPECT_EQ(args[0], "bob_ch01");
    EXPECT_EQ(args[2], "alice_ch01");
    texts.push_back(decode_uri_component(args[1]).value_or("<undecodable>"));
  }
  return texts;
}

}  // namespace vexa::test
