/*
 * Builds the signed-in, connected application that the broadcast tests start from, running on fake
 * capture, surface and RTMP services. The constructor hands the fakes to the platform; start() has
 * to follow before a test acts, because it starts the application, fills the state and opens the
 * publishing connection. From then on a test clicks on the screen, plays the server's part through
 * the fake connection, and reads the state, the RTMP log and the recorded prompts. Log and prompts
 * are emptied when taken, so a take covers just what happened since the one before.
 */
#include "tests/broadcast/broadcast_fixture.hpp"

#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {

BroadcastFixture::BroadcastFixture() {
  platform.services.capture = &capture;
  platform.services.surfaces = &surfaces;
  platform.services.rtmp = &rtmp;
  platform.devices.cameras = capture.camera_names();
  platform.devices.microphones = capture.microphone_names();
}

void BroadcastFixture::start() {
  test_app.start();
  at(el::window_fast.userId).set_text("alice");
  st.sname = "media.example";
  st.apname = "live";
  st.apname_recive = "live";
  st.live_list = {{"Live A", "live_a", "false"}, {"Movie", "movie", "true"}};
  st.publishName_list_array = {"Live A", "MP4:Movie"};
  st.publishName_list_data_array = {"live_a", "movie"};
  // Reads the title array by index, so the lists above have to be filled first.
  choose_title(0);
  at(el::connect_server_text).set_text("rtmp://media.example:1935/live");
  at(el::connect_r_server_text).set_text("rtmp://media.example:1935/live");

  select("cameradevice", 0);
  select("sounddevice", 0);
  select("size_mc", 6);
  select("fps_mc", 0);
  select("setmode_mc", 0);
  select("size_hosei_mc", 0);
  select("video_codec", 0);
  select("quority_mc", 0);
  select("qvalue_mc", 2);
  select("bps_mc", 2);
  select("audiocodec_mc", 0);
  // Runs between the two selections so that the rate index is set after whatever the codec handler
  // changes.
  app.capture.window.audiocodec_change();
  select("audioreate_mc", 1);
  st.preset_number_value = "NO1";  // the configuration emphasizes video_preset1
  st.preset_number_Audio_value = "NO1";

  at(el::window_fast).set_visible(false);  // signed in
  app.link.main_screen.log_in();
  // The publishing connection as the link keeps it: the real teardown closes it.
  st.nc = rtmp.create_connection();
  st.nc->connect("rtmp://media.example:1935/live");
  // Index 0 is the connection just created, "c1" in the log; those opened later follow as index 1
  // ("c2") and so on.
  rtmp.connection(0).succeed();
  at(el::connectButton_mc).set_state(el::connectButton_mc.disconnection.name);
  at(el::doSubscribe_mc).set_state(el::doSubscribe_mc.passive_recive_monitor.name);
  // The end of the speed test: capture configured, buttons usable.
  app.capture.config.startCamera();
  at(el::setup_mc).set_state(el::setup_mc.active.name);
  app.broadcast.publisher.open_publishing();
  // Drops the log lines of the set-up, so a test sees only what it caused itself.
  rtmp.take_log();

  // Installed last, so the set-up's own texts are not recorded. A text equal to the last recorded
  // one is skipped: A, A, B, A is kept as A, B, A.
  test_app.screen().set_change_listener([this](const ui::Element& e) {
    if (e.name() == "prompt" && (prompts.empty() || prompts.back() != e.text()))
      prompts.push_back(e.text());
  });
}

bool BroadcastFixture::click(std::string_view path) {
  return ui::user_click(test_app.screen(), path);
}

// Compares the stream record before and after the click. A stop or an ignored press brings no new
// record, and a refused start brings one that is not on air, so neither gets an acceptance.
bool BroadcastFixture::press(bool server_answers) {
  const PublishedStreamRecord* before = stream();
  const bool pressed = click("doPublish_mc");
  PublishedStreamRecord* after = stream();
  if (server_answers && after && after != before && after->publishing && after->live)
    after->status("NetStream.Publish.Start", "Publishing " + after->name + ".");
  return pressed;
}

void BroadcastFixture::remote_assist(bool on) {
  at(el::mail_and_copy_window.remote_type).set_selected_index(on ? 1 : 0);
}

// Selects by the item's code, not its position. An unknown code leaves the selection as it was and
// fails the assertion, which ends this helper but not the calling test.
void BroadcastFixture::glasses(std::string_view code) {
  auto& list = at(el::mail_and_copy_window.grass_type);
  for (int i = 0; i < static_cast<int>(list.items().size()); ++i) {
    if (list.items()[static_cast<std::size_t>(i)].data == code) list.set_selected_index(i);
  }
  ASSERT_EQ(list.selected_item()->data, code);
}

// Index and shown text are set together so that they agree; an index outside the title array
// throws from at().
void BroadcastFixture::choose_title(int index) {
  st.publishName_list_selectedIndex = index;
  at(el::publishName_list_text)
      .set_text(st.publishName_list_array.at(static_cast<std::size_t>(index)));
}

// An unavailable transcoder raises the error flag even with code 0; an available one raises it
// only with a code other than 0.
void BroadcastFixture::transcoder(bool available, int error_code) {
  st.FFMPEG_transcodeenabled = available;
  st.transcoder_url = available ? "http://tc.example/start.php" : "";
  st.transcoder_erro = !available || error_code != 0;
  st.FFMPEG_transcode_error = error_code;
}

// Empties the whole RTMP log and keeps the matching part: "c1.p1 create" stays, while "c1 connect"
// and "c1/sound set" are lost to later calls.
std::vector<std::string> BroadcastFixture::stream_log() {
  std::vector<std::string> out;
  for (const auto& line : rtmp.take_log()) {
    if (line.rfind("c1.p", 0) == 0) out.push_back(line);
  }
  return out;
}

std::vector<std::string> BroadcastFixture::take_prompts() {
  auto out = std::move(prompts);
  // A moved-from vector has no guaranteed content, so it is cleared explicitly.
  prompts.clear();
  return out;
}

}  // namespace vexa::test
