// The capture configuration: permission steps, the apply step on camera, microphone, panels and
// store, the preset marks, and the remote-assistance extras.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/camera_control.hpp"
#include "core/encoding.hpp"
#include "tests/capture/capture_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using platform::PermissionStatus;

// Applies the capture window's choices to fake devices, panels and a fake store, and checks what
// arrives at each. SetUp gives every fixture test the same choices; a test changes the few it is
// about and applies again. startCamera goes through the permission steps first, while
// startCamera_pumition is called where only the applied result matters. Device counters add up
// over a test, and taking the RTMP log empties it, so the order of applies and reads is part of
// what is checked. The encoder choice at the end is a plain function and needs no fixture.
class CaptureConfigTest : public CaptureFixture {
 protected:
  void SetUp() override {
    start();
    // Two titles with the second selected, so a stored "live_b" proves that the selection was used
    // and not just the first entry.
    st.publishName_list_data_array = {"live_a", "live_b"};
    st.publishName_list_selectedIndex = 1;
    // 640x480, 16:9 panels, 30 fps, size priority, image priority at 80, 24-frame key frames.
    at(el::window3.size_mc).set_selected_index(5);
    at(el::window3.size_hosei_mc).set_selected_index(1);
    at(el::window3.fps_mc).set_selected_index(0);
    at(el::window3.setmode_mc).set_selected_index(0);
    at(el::window3.quority_mc).set_selected_index(0);
    at(el::window3.qvalue_mc).set_selected_index(2);
    at(el::window3.bps_mc).set_selected_index(2);
    at(el::window3.keyf_level_list).set_selected_index(4);
    at(el::window3.keyf_Slider).set_value(24);
    at(el::window3.aSlider).set_value(70);
    at(el::window3.input_level_list).set_selected_index(3);
  }

  FakeCamera& cam() { return capture.fake_camera(0); }
  FakeMicrophone& mic() { return capture.fake_microphone(0); }
  // A missing key or a value of another type gives -99. Zero would not do as the fallback, because
  // several keys are rightly stored as 0.
  double number(std::string_view key) {
    auto v = stored(key);
    return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : -99;
  }
  std::string text(std::string_view key) {
    auto v = stored(key);
    return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "<none>";
  }
  // Decoded texts of the "remote_msg" sends logged since the last call.
  std::vector<std::string> sent_messages() {
    std::vector<std::string> out;
    for (const auto& line : rtmp.take_log()) {
      const std::string prefix = "c1/test_so send remote_msg(";
      if (line.rfind(prefix, 0) != 0) continue;
      // The four characters `", "` end the first quoted argument and open the second, so adding 4
      // lands on the second one's first character. The message is URI-encoded and cannot hold a
      // bare quote, so the next quote ends it. Text that does not decode is reported as "?".
      const auto first = line.find("\", \"") + 4;
      out.push_back(
          decode_uri_component(line.substr(first, line.find('"', first) - first)).value_or("?"));
    }
    return out;
  }
  // sent_messages reads only lines of this shared object, so the remote-assistance tests join it
  // before they apply.
  void join_test_so() {
    st.myRemoteSO = nc->get_shared_object("test_so");
    st.myRemoteSO->connect();
  }
};

TEST_F(CaptureConfigTest, AppliesTheWindowToCameraMicrophonePanelsAndStore) {
  // Both buttons are put into a known state first; the connect button must then be seen to change
  // to disconnection.
  at(el::connectButton_mc).set_state(el::connectButton_mc.connection.name);
  at(el::doPublish_mc).set_state(el::doPublish_mc.broadcast_start.name);
  // The count before applying is kept because the test asks for exactly one flush: all keys are
  // saved together.
  const int flushes = platform.record.flush_count();
  app.capture.config.startCamera();

  EXPECT_EQ(at(el::connectButton_mc).state(), el::connectButton_mc.disconnection.name);
  // The list positions from SetUp are resolved here: size 5 is 640x480, fps 0 is 30 and setmode 0
  // is size priority.
  EXPECT_EQ(cam().mode(), (platform::CaptureMode{640, 480, 30, platform::SizePriority::keep_size}));
  EXPECT_EQ(cam().bandwidth_bytes_per_s(), 0);  // image priority: no bandwidth limit
  EXPECT_EQ(cam().quality(), 80);
  EXPECT_EQ(cam().key_frame_interval(), 24);
  EXPECT_EQ(at(el::send_video_fps_bft_q_view.q_seting_TEXT).text(), "80");
  EXPECT_EQ(st.size_w_h, (std::vector<std::string>{"640", "480"}));
  EXPECT_EQ(st.fps_value, 30);
  EXPECT_TRUE(st.setmode);
  EXPECT_EQ(st.fps_mc_selectdata_value, 30);
  // Compared by address: the panel must show the very device that was configured.
  EXPECT_EQ(surfaces.fake("videoCamera").source(), &cam());

  // "16:9" panels although the capture is 4:3.
  const auto& view = at(el::videoCamera);
  EXPECT_DOUBLE_EQ(view.height(), view.width() * 9 / 16);
  EXPECT_EQ(at(el::video_mat).rect(), view.rect());
  EXPECT_EQ(at(el::moni_mat).rect(), at(el::videoresive).rect());
  EXPECT_DOUBLE_EQ(at(el::videoresive).height(), at(el::videoresive).width() * 9 / 16);
  // The bar lies along the bottom edge of the camera panel, so it has to move whenever the panel
  // is resized.
  const auto& bar = at(el::send_video_fps_bft_q_view);
  EXPECT_EQ(bar.x(), view.x());
  EXPECT_DOUBLE_EQ(bar.y() + bar.height(), view.y() + view.height());
  // The state must hold the geometry after resizing, not the laid-out one, and the aspect as
  // height over width: 9 / 16 = 0.5625.
  EXPECT_EQ(st.fast_width, view.width());
  EXPECT_EQ(st.fast_heght, view.height());
  EXPECT_DOUBLE_EQ(st.aspect_mat, 9.0 / 16);
  EXPECT_EQ(st.fast_x, view.x());

  EXPECT_EQ(mic().form(), platform::MicrophoneForm::echo_cancelling);
  EXPECT_EQ(mic().codec(), platform::AudioCodec::nellymoser);
  EXPECT_EQ(mic().rate_khz(), 11);
  EXPECT_EQ(mic().gain(), 70);
  EXPECT_EQ(mic().silence_level(), 0);
  EXPECT_EQ(mic().echo_sets, 0);  // remote assistance off: options left alone
  EXPECT_FALSE(platform.position.running());

  // The store holds list positions, so fps_mc is 0 and not 30. Key frames and input level have a
  // slider beside the list and are saved twice, as position and as value: 4 with 24, and 3 with
  // 70.
  for (const auto& [key, value] :
       std::vector<std::pair<std::string, double>>{{"cameradevice", 0},
                                                   {"size_mc", 5},
                                                   {"fps_mc", 0},
                                                   {"setmode_mc", 0},
                                                   {"keyf_level_list", 4},
                                                   {"keyf_level_list_value", 24},
                                                   {"quority_mc", 0},
                                                   {"bps_mc", 2},
                                                   {"qvalue_mc", 2},
                                                   {"size_hosei_mc", 1},
                                                   {"sounddevice", 0},
                                                   {"audiocodec_mc", 0},
                                                   {"audioreate_mc", 1},
                                                   {"input_level_list_index", 3},
                                                   {"input_level_list_data", 70}}) {
    EXPECT_EQ(number(key), value) << key;
  }
  EXPECT_EQ(text("publishName_list_data"), "live_b");
  EXPECT_EQ(text("ugoki_fast_bt"), "ON");
  EXPECT_EQ(text("hinshitsu_fast_bt"), "OFF");
  EXPECT_EQ(platform.record.flush_count(), flushes + 1);
  EXPECT_EQ(at(el::prompt).text(), "タイトル名を選択し,放送開始ボタンで本放送が始まります.");
}

TEST_F(CaptureConfigTest, TheQuickChoiceIsSavedAsTheOppositePair) {
  struct Case {
    bool motion, quality;
    const char *ugoki, *hinshitsu;
  };
  // Neither chosen yet (a first run) saves motion, the column the presets used.
  for (const auto& c : {Case{true, false, "ON", "OFF"}, Case{false, true, "OFF", "ON"},
                        Case{false, false, "ON", "OFF"}}) {
    // Both buttons are set in every round, since the window still holds the choice of the round
    // before.
    at(el::window3.ugoki_fast_bt).set_selected(c.motion);
    at(el::window3.hinshitsu_fast_bt).set_selected(c.quality);
    app.capture.config.startCamera_pumition();
    EXPECT_EQ(text("ugoki_fast_bt"), c.ugoki);
    EXPECT_EQ(text("hinshitsu_fast_bt"), c.hinshitsu);
  }
}

TEST_F(CaptureConfigTest, QualityModesSetBandwidthAndWorkingQuality) {
  struct Case {
    int mode;
    std::int64_t bandwidth;
    int quality;
    const char* shown;
  };
  // bps position 2 is 1450 kbit/s: 181250 bytes per second.
  for (const auto& c : {Case{0, 0, 80, "80"}, Case{1, 181250, 0, "0"}, Case{2, 181250, 80, "80"}}) {
    at(el::window3.quority_mc).set_selected_index(c.mode);
    app.capture.config.startCamera_pumition();
    EXPECT_EQ(cam().bandwidth_bytes_per_s(), c.bandwidth) << c.mode;
    EXPECT_EQ(cam().quality(), c.quality) << c.mode;
    EXPECT_EQ(at(el::send_video_fps_bft_q_view.q_seting_TEXT).text(), c.shown) << c.mode;
  }
}

TEST_F(CaptureConfigTest, OneToOnePanelsFollowTheCaptureSize) {
  at(el::window3.size_hosei_mc).set_selected_index(0);
  app.capture.config.startCamera_pumition();
  // Position 0 takes the ratio from the capture itself, 480 / 640 = 0.75.
  EXPECT_DOUBLE_EQ(at(el::videoCamera).height(), at(el::videoCamera).width() * 480 / 640);
  at(el::window3.size_hosei_mc).set_selected_index(2);
  at(el::window3.size_mc).set_selected_index(9);
  app.capture.config.startCamera_pumition();
  // Position 2 is a fixed 4:3, whatever the capture size. The width of 1280 checked next shows
  // that the new size did reach the camera.
  EXPECT_DOUBLE_EQ(at(el::videoCamera).height(), at(el::videoCamera).width() * 3 / 4);
  EXPECT_EQ(cam().mode().width, 1280);
}

// Whatever the picture's shape, a panel stays in the box it was laid out in: a 4:3 picture in the
// 16:9 camera panel is fitted into it, and nothing the user must reach (the title, its field and
// ▼ below the camera, the return panel below the monitor) is covered.
TEST_F(CaptureConfigTest, APanelKeepsItsBoxWhateverThePictureShape) {
  struct Case {
    const char* hosei;  // data of size_hosei_mc
    const char* size;   // the capture size, as its entry shows it
    double aspect;      // the panel's height / width
  };
  // Finds an entry by part of its label or by its exact data, and the first hit wins. An unknown
  // text fails the test but returns 0, so the remaining cases still run.
  const auto index_of = [&](std::string_view list, std::string_view text) {
    const auto& items = win(list).items();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].label.find(text) != std::string::npos || items[i].data == text)
        return static_cast<int>(i);
    }
    ADD_FAILURE() << list << " has no " << text;
    return 0;
  };
  // Both boxes are taken before the first apply. Read later, they would be the already fitted
  // panels and the limits would shrink from case to case.
  const ui::Rect camera = at(el::videoCamera).rect(), monitor = at(el::videoresive).rect();
  for (const Case& c :
       {Case{"4:3", "640x480", 0.75}, Case{"1:1", "320x240", 0.75}, Case{"1:1", "160x120", 0.75},
        Case{"16:9", "640x480", 9.0 / 16}, Case{"1:1", "640x360", 9.0 / 16}}) {
    at(el::window3.size_hosei_mc).set_selected_index(index_of("size_hosei_mc", c.hosei));
    at(el::window3.size_mc).set_selected_index(index_of("size_mc", c.size));
    app.capture.config.startCamera_pumition();
    for (const auto& [name, box] : {std::pair{"videoCamera", camera}, {"videoresive", monitor}}) {
      const ui::Rect r = at_path(name).rect();
      const std::string what = std::string(name) + " " + c.hosei + " " + c.size;
      // For "1:1" the expected ratio follows the capture, so 640x360 gives 360 / 640 = 0.5625.
      EXPECT_NEAR(r.height / r.width, c.aspect, 1e-9) << what;
      EXPECT_GE(r.x, box.x) << what;
      // The tolerance absorbs rounding from the division. In a 16:9 box of width w the height is
      // 0.5625w, so a 4:3 panel can be at most 0.5625w / 0.75 = 0.75w wide.
      EXPECT_LE(r.x + r.width, box.x + box.width + 1e-9) << what;
      // The top edge is fixed; a panel gives up room only at its sides and bottom.
      EXPECT_EQ(r.y, box.y) << what;
      EXPECT_LE(r.height, box.height + 1e-9) << what;
    }
    const ui::Rect frame = at(el::video_mat).rect();
    EXPECT_LE(frame.y + frame.height, at(el::title_info).y()) << c.hosei << " " << c.size;
    EXPECT_LE(at(el::moni_mat).y() + at(el::moni_mat).height(), at(el::remotemoni_mat).y())
        << c.hosei << " " << c.size;
  }
}

TEST_F(CaptureConfigTest, PermissionsAreAskedInTurnAndARefusalAppliesNothing) {
  // An unknown status makes the chain ask and wait, so the test can answer step by step.
  cam().status = PermissionStatus::unknown;
  mic().status = PermissionStatus::unknown;
  app.capture.config.startCamera();
  EXPECT_TRUE(cam().pending());
  EXPECT_FALSE(mic().pending());
  cam().answer(PermissionStatus::granted);
  EXPECT_TRUE(mic().pending());
  // The granted camera alone changes nothing; settings wait until the microphone is answered too.
  EXPECT_EQ(cam().mode_sets, 0);
  mic().answer(PermissionStatus::denied);
  EXPECT_EQ(cam().mode_sets, 0);
  // A refusal leaves the store as it was: no key written and no flush.
  EXPECT_FALSE(stored("size_mc"));
  EXPECT_EQ(platform.record.flush_count(), 0);

  app.capture.config.startCamera();  // granted camera: straight to the microphone
  // The count is still 1, so the granted camera was not asked again, while the refused microphone
  // is.
  EXPECT_EQ(cam().requests, 1);
  ASSERT_TRUE(mic().pending());
  mic().answer(PermissionStatus::granted);
  EXPECT_EQ(cam().mode_sets, 1);
}

TEST_F(CaptureConfigTest, WithoutCameraSupportTheChainEndsAtOnce) {
  capture.camera_support = false;
  app.capture.config.startCamera();
  EXPECT_EQ(platform.record.flush_count(), 0);
  // SetUp put the slider at 70, so a gain of 50 shows that the microphone was never configured.
  EXPECT_EQ(mic().gain(), 50);
}

TEST_F(CaptureConfigTest, AMissingCameraIsReportedAndTheMicrophoneStillConfigured) {
  at(el::window3.cameradevice).set_items({});  // no camera at any position
  app.capture.config.startCamera();
  EXPECT_EQ(st.camera, nullptr);
  EXPECT_EQ(at(el::prompt).text(), "ビデオ入力がありません。");
  EXPECT_EQ(mic().gain(), 70);
  // No video key is written without a camera, yet the sound keys are, and the flush still happens
  // once.
  EXPECT_FALSE(stored("size_mc"));
  EXPECT_EQ(number("sounddevice"), 0);
  EXPECT_EQ(platform.record.flush_count(), 1);

  // The camera list is still empty here, so both inputs are missing. The microphone's message is
  // the one left in the prompt.
  at(el::window3.sounddevice).set_items({});
  app.capture.config.startCamera();
  EXPECT_EQ(at(el::prompt).text(), "サウンド入力がありません。");
}

TEST_F(CaptureConfigTest, ApplyingOnTheDetailedPageClearsBothMarks) {
  // The marks are set before changing to the detailed page, so that applying has something to
  // clear.
  app.capture.presets.video_preset5_set();
  app.capture.presets.audio_preset1_set();
  app.capture.window.syousai_mode_change();
  app.capture.config.startCamera();
  EXPECT_EQ(st.preset_number_value, "");
  EXPECT_EQ(st.preset_number_Audio_value, "");
  EXPECT_EQ(text("kihon_mode"), "false");
  EXPECT_EQ(text("preset_number"), "");
  EXPECT_EQ(text("preset_number_Audio"), "");
  EXPECT_TRUE(at(el::window3.syousai_mode).emphasized());
  EXPECT_FALSE(at(el::window3.kihon_mode).emphasized());
  for (int i = 1; i <= 6; ++i) EXPECT_FALSE(win("video_preset" + std::to_string(i)).emphasized());
}

TEST_F(CaptureConfigTest, ApplyingOnTheBasicPageKeepsAndStoresTheMarks) {
  app.capture.presets.video_preset5_set();
  app.capture.presets.audio_preset2_set();
  // The same steps as in the test before except for the page, which alone decides whether the
  // marks survive the apply.
  app.capture.window.kihon_mode_change();
  app.capture.config.startCamera();
  EXPECT_EQ(text("kihon_mode"), "true");
  EXPECT_EQ(text("preset_number"), "NO5");
  EXPECT_EQ(text("preset_number_Audio"), "NO2");
  EXPECT_TRUE(at(el::window3.video_preset5).emphasized());
  EXPECT_TRUE(at(el::window3.kihon_mode).emphasized());
  EXPECT_FALSE(at(el::window3.syousai_mode).emphasized());
}

TEST_F(CaptureConfigTest, RemoteAssistanceAddsPositionEchoCancellingAndThePlatformSlot) {
  remote_assist(true);
  join_test_so();
  join_os_so();
  st.conectionid = "conn42";
  // A return video plays (its connection and stream exist).
  st.nc_remote = rtmp.create_connection();
  st.nsPlayremote = st.nc_remote->create_played_stream();
  platform.position.set_available(true);
  // Drops the lines logged while joining, so the messages read below come from the apply alone.
  rtmp.take_log();

  app.capture.config.startCamera();
  EXPECT_TRUE(platform.position.running());
  EXPECT_EQ(platform.position.interval_ms(), 10000);
  // These options are set only with remote assistance on; the first test of this fixture expects
  // no such call without it.
  EXPECT_EQ(mic().echo_cancel_options(),
            (platform::EchoCancelOptions{platform::EchoCancelMode::full_duplex, false, 128, true}));
  ASSERT_NE(rtmp.connection(0).shared_object("os_so"), nullptr);
  // The slot's key ends in the connection id set above, joined by a semicolon. The value is the
  // string PC, shown with its quotes.
  EXPECT_EQ(amf_text(rtmp.connection(0).shared_object("os_so")->data.at("alice_ch01;conn42")),
            "\"PC\"");
  // The whole list is compared, so the order of the three messages counts and a further one would
  // fail.
  EXPECT_EQ(sent_messages(),
            (std::vector<std::string>{"all_reset", "remote_pointer_off", "msg_cls"}));

  // Without a played return stream the same apply sends none of these messages. The log was
  // emptied by the read above, so old lines cannot show up here.
  st.nsPlayremote.reset();
  app.capture.config.startCamera_pumition();
  EXPECT_TRUE(sent_messages().empty());

  // Each position update goes to the peer as eight numbers.
  platform::Position p;
  // Seven of the eight numbers are filled in; the one left unset is expected as NaN in fifth
  // place, between accuracy and speed.
  p.latitude = 35.5;
  p.longitude = 139.25;
  p.altitude = 12;
  p.horizontal_accuracy = 5;
  p.speed = 0;
  p.heading = 90;
  p.timestamp_ms = 1700000000000;
  platform.position.on_update(p);
  // The loop checks only matching lines and would pass on an empty log, so the flag proves that an
  // update was sent.
  bool found = false;
  for (const auto& line : rtmp.take_log()) {
    if (line.find("send remote_gps(") == std::string::npos) continue;
    found = true;
    // The text is compared in its encoded form, commas included, and the timestamp must appear
    // with all its digits, not in exponent form.
    EXPECT_NE(line.find(encode_uri_component("35.5,139.25,12,5,NaN,0,90,1700000000000")),
              std::string::npos)
        << line;
  }
  EXPECT_TRUE(found);
}

TEST_F(CaptureConfigTest, APositionRefusedOrAbsentSkipsOrEndsTheChain) {
  remote_assist(true);
  join_test_so();
  // No sensor: the peer hears "gps_disabled" and the settings are applied.
  app.capture.config.startCamera();
  // mode_sets is a running total over the three applies of this test: 1 after the first, still 1
  // after the refusal, then 2.
  EXPECT_EQ(cam().mode_sets, 1);
  bool disabled = false;
  for (const auto& line : rtmp.take_log())
    disabled |= line.find("send remote_gps(\"gps_disabled\"") != std::string::npos;
  EXPECT_TRUE(disabled);

  // A sensor that exists but is refused ends the chain, unlike an absent one, which is only
  // reported to the peer.
  platform.position.set_available(true);
  platform.position.set_permission_refused(true);
  app.capture.config.startCamera();
  EXPECT_EQ(cam().mode_sets, 1);  // refused: nothing applied
  st.connectGPS_cansel = true;    // refused once at connect: skipped from then on
  app.capture.config.startCamera();
  EXPECT_EQ(cam().mode_sets, 2);
}

TEST(EncoderChoice, CodecProfileLevelAndMetadataLabel) {
  using platform::H264Profile;
  using platform::VideoCodec;
  // The level number is ten times the level, so 31 is level 3.1. Baseline gets it at width 1280,
  // while 640 and 720 both stay at 30.
  EXPECT_EQ(encoder_choice("H264Baseline", 1280),
            (EncoderChoice{{VideoCodec::h264, H264Profile::baseline, 31}, "H.264 BASELINE"}));
  EXPECT_EQ(encoder_choice("H264Baseline", 640).settings.level_idc, 30);
  EXPECT_EQ(encoder_choice("H264Baseline", 720).settings.level_idc, 30);
  // Main has level 32 already at width 640, where Baseline has 30.
  EXPECT_EQ(encoder_choice("H264Main", 640),
            (EncoderChoice{{VideoCodec::h264, H264Profile::main, 32}, "H.264 MAIN"}));
  EXPECT_EQ(encoder_choice("Sorenson", 1920).settings.codec, VideoCodec::sorenson_spark);
  // The label here is a number in text form: 2 is the FLV codec id of Sorenson Spark. An empty
  // choice selects the same codec.
  EXPECT_EQ(encoder_choice("Sorenson", 1920).videocodecid, "2");
  EXPECT_EQ(encoder_choice("", 640).settings.codec, VideoCodec::sorenson_spark);
}

}  // namespace
}  // namespace vexa::test
