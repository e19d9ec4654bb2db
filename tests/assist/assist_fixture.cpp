/*
 * Brings the app to a joined state and then lets a test act as the server and the peer. The
 * constructor plugs the fakes into the platform services, starts the app, fills in user, channel
 * and server address, and joins on a fake connection. The receive helpers push messages in through
 * test_so, while the take helpers remove the client's sends from the shared rtmp.log, so each look
 * sees only newer lines.
 */
#include "tests/assist/assist_fixture.hpp"

#include <functional>
#include <regex>

#include "core/encoding.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

AssistFixture::AssistFixture() {
  auto& services = test_app.platform.services;
  services.rtmp = &rtmp;
  services.surfaces = &surfaces;
  test_app.start();
  st().publishName_list_name = own_stream;
  at(el::window_fast.userId).set_text("alice");
  select_channel("ch01");
  at(el::connect_r_server_text).set_text("rtmp://127.0.0.1:1935/live_zadmin");
  nc = rtmp.create_connection();
  app().assist.channels.join(*nc);
  // Drops what the join logged, so a test's first look finds only its own traffic.
  rtmp.take_log();
}

// Searches by the entry's data and selects the first match; a missing entry fails the test but
// does not stop it.
void AssistFixture::select_data(const std::string& list, const std::string& data) {
  auto& e = at_path("mail_and_copy_window/" + list);
  for (std::size_t i = 0; i < e.items().size(); ++i) {
    if (e.items()[i].data == data) {
      e.set_selected_index(static_cast<int>(i));
      return;
    }
  }
  ADD_FAILURE() << "no entry " << data << " in " << list;
}

SharedObjectRecord& AssistFixture::so(const std::string& name) {
  auto* rec = rtmp.connection(0).shared_object(name);
  // A reference cannot stand for "not found", so a wrong name throws.
  if (!rec) throw std::runtime_error("no shared object " + name);
  return *rec;
}

void AssistFixture::receive_msg(const std::string& text, const std::string& addressee,
                                const std::string& sender) {
  // Only the text is URI-encoded, matching the decoding in take_sent(); the tags go as they are.
  so("test_so").send("remote_msg", {addressee, encode_uri_component(text), sender});
}

void AssistFixture::receive_gps(const std::string& text, const std::string& sender) {
  so("test_so").send("remote_gps", {encode_uri_component(text), sender});
}

void AssistFixture::announce_bob() { so("test_so").remote_change("bob_ch01;bob_s", "Streamed"); }

// Takes the lines that match out of the log and leaves the others for the next look.
static std::vector<std::string> take_matching(
    std::vector<std::string>& log, const std::function<bool(const std::string&)>& match) {
  std::vector<std::string> taken, kept;
  // Both lists keep the log's order.
  for (auto& line : log) (match(line) ? taken : kept).push_back(std::move(line));
  log = std::move(kept);
  return taken;
}

std::vector<std::string> AssistFixture::take_sent() {
  static const std::regex send(
      R"re(^c1/test_so send remote_msg\("([^"]*)", "([^"]*)", "([^"]*)"\)$)re");
  std::vector<std::string> texts;
  for (const auto& line :
       take_matching(rtmp.log, [](const std::string& l) { return std::regex_match(l, send); })) {
    std::smatch m;
    std::regex_match(line, m, send);
    // Compared with the peer selected now, so take the sends before changing remote_user.
    EXPECT_EQ(m[1], st().remote_user) << line;
    EXPECT_EQ(m[3], "alice_ch01") << line;
    texts.push_back(decode_uri_component(m[2].str()).value_or("<undecodable>"));
  }
  return texts;
}

std::vector<std::string> AssistFixture::take_lines(const std::string& prefix) {
  return take_matching(rtmp.log, [&prefix](const std::string& l) { return l.starts_with(prefix); });
}

void AssistFixture::enter_field_user_mode() {
  // The flag and the full-size rectangle together make the mode.
  st().fullScreen = true;
  at(el::videoCamera).set_rect({0, 0, st().xsize, st().ysize});
}

void AssistFixture::enter_instructor_mode() {
  st().remote_fullScreen = true;
  at(el::videoremote).set_rect({0, 0, st().xsize, st().ysize});
}

}  // namespace vexa::test
