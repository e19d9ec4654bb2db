/*
 * Gives the capture tests a started App on fake devices. The constructor plugs the fakes into the
 * platform, start() then runs the App and puts the window3 lists into a known selection, and the
 * other helpers act on that screen. The connection is made at the end of start(), so join_os_so()
 * must come after it.
 */
#include "tests/capture/capture_fixture.hpp"

#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

CaptureFixture::CaptureFixture() {
  platform.services.capture = &capture;
  platform.services.surfaces = &surfaces;
  platform.devices.cameras = capture.camera_names();
  platform.devices.microphones = capture.microphone_names();
}

void CaptureFixture::start(const std::string& phone_description) {
  if (!phone_description.empty()) platform.os.set_device(phone_description);
  test_app.start();
  at(el::window_fast.userId).set_text("alice");
  at(el::window3.cameradevice).set_selected_index(0);
  at(el::window3.sounddevice).set_selected_index(0);
  at(el::window3.size_mc).set_selected_index(6);
  at(el::window3.audiocodec_mc).set_selected_index(0);
  // The codec's change handler refills the rate list and leaves it without a selection, so a rate
  // can be set only afterwards.
  app.capture.window.audiocodec_change();
  at(el::window3.audioreate_mc).set_selected_index(1);
  nc = rtmp.create_connection();
}

void CaptureFixture::choose(std::string_view child, int index) {
  ASSERT_TRUE(
      ui::user_choose(test_app.screen(), std::string("window3/") + std::string(child), index))
      << child;
}

void CaptureFixture::click(std::string_view path) { ui::user_click(test_app.screen(), path); }

void CaptureFixture::remote_assist(bool on) {
  at(el::mail_and_copy_window.remote_type).set_selected_index(on ? 1 : 0);
}

void CaptureFixture::join_os_so() {
  st.myRemoteSO4 = nc->get_shared_object("os_so");
  st.myRemoteSO4->connect();
}

}  // namespace vexa::test
