#pragma once
// A started client on the test platform, with helpers for the sign-in road: the login window's
// inputs, the named HTTP clients, scripted replies and the calls into other subsystems.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/status_line.hpp"
#include "tests/support/fake_rtmp.hpp"
#include "tests/support/test_app.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

struct Title {
  std::string l_title, s_name;
  bool mp4 = false;
};

// A sign-in reply the web service would send.
inline std::string ok_reply(const std::vector<Title>& titles, std::string num_lives = "",
                            std::string app = "live_receiver") {
  if (num_lives.empty()) num_lives = std::to_string(titles.size());
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response><status>ok</status>"
      "<host>media.example</host><host_secure>secure.example</host_secure><app>" +
      app + "</app><api_key>KEY1</api_key><num_lives>" + num_lives + "</num_lives><live_list>";
  for (const Title& t : titles) {
    xml += "<item><l_title>" + t.l_title + "</l_title><s_name>" + t.s_name +
           "</s_name><is_live_mp4>" + (t.mp4 ? "true" : "false") + "</is_live_mp4></item>";
  }
  return xml + "</live_list></response>";
}

inline std::string refusal(const std::string& code) {
  return "<response><status>ng</status><code>" + code + "</code></response>";
}

inline const std::vector<Title> two_titles = {{"朝の会議", "s1"}, {"夜の会議", "s2", true}};

constexpr const char* password_key = "conectiontoken_param_setup7/Passwordtext";

class SignInTest : public ::testing::Test {
 protected:
  // Builds the client; start() runs the start-up and its queued turns.
  SignInTest() { make(); }

  void make() {
    t = std::make_unique<TestApp>();
    rtmp = std::make_unique<FakeRtmpService>(t->platform.events);
    t->platform.services.rtmp = rtmp.get();
  }
  // The next run of the client on this run's disk: the flushed record and the keyring.
  void restart() {
    auto record = t->platform.record.flushed();
    auto secrets = t->platform.credentials.secrets();
    make();
    t->platform.record.preload(record);
    for (const auto& [key, secret] : secrets) t->platform.credentials.preload(key, secret);
  }
  void start() { t->start(); }

  ui::Screen& screen() { return t->screen(); }
  State& state() { return t->state(); }
  TestPlatform& platform() { return t->platform; }
  ui::Element& field(const char* name) { return screen()[el::window_fast][name]; }
  std::string prompt() { return screen()[el::prompt].text(); }

  ScriptedHttpClient& loader() { return platform().http.client(state().loader.get()); }
  ScriptedHttpClient& rights_client() {
    return platform().http.client(state().TOKEN_SETINGloader.get());
  }
  ScriptedHttpClient& address_client() {
    return platform().http.client(state().FFMPEG_URLloader.get());
  }
  ScriptedHttpClient& version_client() {
    return platform().http.client(state().BROADCASTER_Vertionloader.get());
  }
  std::vector<std::string> sent_urls() { return platform().http.sent_urls(); }

  void type(const std::string& user, const std::string& password, const std::string& server) {
    field("userId").set_text(user);
    field("Passwordtext").set_text(password);
    field("server_url").set_text(server);
  }
  void press_login() { ASSERT_TRUE(ui::user_click(screen(), "window_fast/webconnec_mc")); }
  // Types, presses the login button and answers with the status and the reply.
  void sign_in(const std::string& reply, const std::string& user = "山田&太郎",
               const std::string& password = "pw", const std::string& server = "web.example") {
    type(user, password, server);
    press_login();
    loader().http_status(200);
    loader().complete(reply);
  }
  // Answers the rights and address requests of a sign-in.
  void answer_road(const std::string& rights, const std::string& address) {
    rights_client().complete(rights);
    address_client().complete(address);
  }
  // A remembered sign-in on "disk", as a previous run left it.
  void remember(const std::string& server, const std::string& user, const std::string& password) {
    platform().record.preload(
        {{"server_url", server}, {"userId", user}, {"param_check", "ON"}, {"rtmpe_check", "OFF"}});
    platform().credentials.preload(password_key, password);
  }

  // Probe connections made so far: the end of the sign-in road is the probe's first step.
  int probes() const { return static_cast<int>(rtmp->connections().size()); }
  // The share window's link choice the rights reply left: "broadcaster" or "player".
  std::string link_choice() {
    auto& box = screen()[el::mail_and_copy_window];
    if (box[el::mail_and_copy_window.broadcaster_url_bt].selected() &&
        !box[el::mail_and_copy_window.player_url_bt].selected())
      return "broadcaster";
    if (box[el::mail_and_copy_window.player_url_bt].selected() &&
        !box[el::mail_and_copy_window.broadcaster_url_bt].selected())
      return "player";
    return "none";
  }

  std::unique_ptr<TestApp> t;
  std::unique_ptr<FakeRtmpService> rtmp;
};

}  // namespace vexa::test
