#include "tests/link/link_fixture.hpp"

#include "core/status_line.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

LinkFixture::LinkFixture() {
  platform.services.rtmp = &rtmp;
  platform.services.capture = &capture;
  platform.services.surfaces = &surfaces;
  platform.devices.cameras = capture.camera_names();
  platform.devices.microphones = capture.microphone_names();
}

void LinkFixture::start(const std::string& phone_description) {
  // The device must be set before the client starts; an empty description leaves the default
  // alone.
  if (!phone_description.empty()) platform.os.set_device(phone_description);
  test_app.start();
  test_app.screen().set_change_listener([this](const ui::Element& e) {
    if (e.path() != "prompt") return;
    const std::string shown = e.shown_text();
    // Consecutive repeats are dropped: the texts A, A, B, A are recorded as A, B, A.
    if (shown == last_prompt_) return;
    last_prompt_ = shown;
    prompts.push_back(shown);
  });
}

std::string LinkFixture::prompt() { return prompt_text(app.ctx); }

void LinkFixture::sign_in(bool remote_assist_granted, bool transcoder) {
  auto& window = at(el::window_fast);
  window[el::window_fast.userId].set_text("alice");
  window[el::window_fast.Passwordtext].set_text("pw");
  window[el::window_fast.server_url].set_text("web.example");
  ASSERT_TRUE(ui::user_click(test_app.screen(), "window_fast/webconnec_mc"));
  auto& http = platform.http;
  http.client(st.loader.get()).http_status(200);
  http.client(st.loader.get())
      .complete(
          "<response><status>ok</status><host>media.example</host><host_secure>media.example</"
          "host_secure>"
          "<app>live_receiver</app><api_key>KEY1</api_key><num_lives>1</num_lives><live_list><item>"
          "<l_title>朝の会議</l_title><s_name>live_a</s_name><is_live_mp4>false</is_live_mp4></"
          "item>"
          "</live_list></response>");
  http.client(st.TOKEN_SETINGloader.get()).complete(remote_assist_granted ? "true" : "false");
  http.client(st.FFMPEG_URLloader.get()).complete(transcoder ? "http://web.example/tr" : "error");
}

void LinkFixture::found() {
  sign_in(true);
  ASSERT_FALSE(rtmp.connections().empty());
  rtmp.connection(0).succeed();
}

ConnectionRecord* LinkFixture::press_connect() {
  const std::size_t before = rtmp.connections().size();
  ui::user_click(test_app.screen(), "connectButton_mc");
  // Comparing the counts tells a fresh connection from an older probe connection, which back()
  // would return if the press made none.
  if (rtmp.connections().size() == before) return nullptr;
  return &*rtmp.connections().back();
}

ConnectionRecord& LinkFixture::connected() {
  found();
  ConnectionRecord* nc = press_connect();
  EXPECT_NE(nc, nullptr);
  platform.run_pending();  // the probe connection's closure
  nc->succeed();
  return *nc;
}

void LinkFixture::remote_assist(bool on) {
  at(el::mail_and_copy_window.remote_type).set_selected_index(on ? 1 : 0);
}

std::vector<std::string> LinkFixture::connects() const {
  std::vector<std::string> out;
  for (const auto& c : rtmp.connections()) out.push_back(c->id + " " + c->uri);
  return out;
}

}  // namespace vexa::test
