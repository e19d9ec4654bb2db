// The publish button on the virtual clock: the refusal, the start road with its stream settings,
// name and metadata, the refused starts, the stop road with its drain poll, the glasses lock and
// the automatic start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/broadcast/broadcast_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* started_no_glasses = "本放送を開始しました.LOCKボタンで画面が固定されます.";
constexpr const char* paused =
    "放送を一次停止しました.放送を終了する場合は,切断してください.録画設定をしている場合は,"
    "切断で終了となります.";

// Starts off air with the button usable; the tests in this group press it themselves.
class Publish : public BroadcastFixture {
 protected:
  void SetUp() override { start(); }
};

// The log order is part of the expectation: buffer and codec are set before the publish, the
// metadata goes out right after it, and the devices are attached last. The metadata height is not
// that of the chosen size: 640x480 with the 16:9 correction gives 640 * 9 / 16 = 360.
TEST_F(Publish, StartRoadPublishesTheTitleWithItsMetadataAndDevicesAndLocksTheSettings) {
  select("size_mc", 5);        // 640x480
  select("size_hosei_mc", 1);  // "16:9"
  st.cname = "工場 A";
  ASSERT_TRUE(press());

  EXPECT_EQ(stream_log(),
            (Lines{"c1.p1 create", "c1.p1 buffer_time 5", "c1.p1 video sorenson",
                   "c1.p1 publish live_a live",
                   "c1.p1 send @setDataFrame(\"onMetaData\", {description: \"工場 A\", width: "
                   "\"640\", height: \"360\", "
                   "videocodecid: \"2\", framerate: \"30\", audiocodecid: \"Nellymoser\"})",
                   "c1.p1 attach_camera cam0", "c1.p1 attach_microphone mic0"}));
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  EXPECT_EQ(monitor_state(), el::doSubscribe_mc.active_recive_monitor.name);
  EXPECT_EQ(prompt(), started_no_glasses);
  EXPECT_EQ(at(el::maskmat_mc).state(), el::maskmat_mc.red.name);
  EXPECT_TRUE(at(el::lock_bt).visible());
  EXPECT_TRUE(st.publish_encode);
  EXPECT_EQ(st.publishName_list_name, "live_a");
  EXPECT_EQ(st.publishName_list_text_text, "Live A");
  EXPECT_FALSE(st.mp4_publishName);
  EXPECT_TRUE(st.updateStreamSendValues_ID->running());
  EXPECT_TRUE(st.myRemoteSO3_setPropertyID->running());
  EXPECT_FALSE(st.encoderlock_timer_ID->running());  // no glasses

  // Locked: everything but the camera list (desktop), the preset in use and the lists of the
  // other modes; the title picker does not open.
  for (const char* locked :
       {"size_mc", "video_codec", "fps_mc", "keyf_Slider", "audiocodec_mc", "audioreate_mc",
        "size_hosei_mc", "setmode_mc", "quority_mc", "bps_mc", "qvalue_mc", "video_preset2",
        "audio_preset2", "ugoki_fast_bt", "hinshitsu_fast_bt"}) {
    EXPECT_FALSE(win(locked).enabled()) << locked;
  }
  EXPECT_TRUE(at(el::window3.cameradevice).enabled());
  EXPECT_TRUE(at(el::window3.video_preset1).enabled());
  EXPECT_TRUE(at(el::window3.audio_preset1).enabled());
  EXPECT_FALSE(st.publishName_list_enabled);
  EXPECT_TRUE(platform.list_dialog.shown().empty());
  click("publishName_droplist_mc");
  EXPECT_TRUE(platform.list_dialog.shown().empty());
}

// Without a camera the metadata has no width, height, codec or frame rate, and no camera is
// attached. An empty description is still sent, as an empty text.
TEST_F(Publish, MetadataLeavesOutWhatIsAbsent) {
  st.camera = nullptr;  // a configuration that found no camera
  // The start applies the camera configuration again, so camera support is switched off too;
  // clearing the pointer alone would not keep the camera away.
  capture.camera_support = false;
  st.cname = "";
  press();
  EXPECT_EQ(stream_log(),
            (Lines{"c1.p1 create", "c1.p1 buffer_time 5", "c1.p1 video sorenson",
                   "c1.p1 publish live_a live",
                   "c1.p1 send @setDataFrame(\"onMetaData\", {description: \"\", audiocodecid: "
                   "\"Nellymoser\"})",
                   "c1.p1 attach_microphone mic0"}));
}

struct CodecCase {
  int codec;  // video_codec position
  int size;   // size_mc position
  std::string video_line;
  std::string videocodecid;
};

class PublishCodec : public Publish, public ::testing::WithParamInterface<CodecCase> {};

// Lines are picked by position: 2 is the video setting and 4 the metadata, after create, buffer
// time and publish. The size check before them ends the test if the log is shorter, instead of
// reading past its end.
TEST_P(PublishCodec, StreamVideoSettingsAndMetadataLabelFollowTheCodecList) {
  const CodecCase& c = GetParam();
  select("video_codec", c.codec);
  select("size_mc", c.size);
  app.capture.config.startCamera();  // the start re-applies it; here only the size matters
  rtmp.take_log();
  press();
  const Lines log = stream_log();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[2], "c1.p1 " + c.video_line);
  EXPECT_NE(log[4].find("videocodecid: \"" + c.videocodecid + "\""), std::string::npos) << log[4];
  EXPECT_EQ(st.videocodecid, c.videocodecid);
}

// For baseline the level follows the size: 640x360 gets 30, while 960x540 and 1280x720 get 31.
// Main gets 32 even at 640x360. Sorenson has neither profile nor level, and its label is "2".
INSTANTIATE_TEST_SUITE_P(
    Table, PublishCodec,
    ::testing::Values(CodecCase{1, 8, "video h264 baseline 31", "H.264 BASELINE"},  // 960x540
                      CodecCase{1, 9, "video h264 baseline 31", "H.264 BASELINE"},  // 1280x720
                      CodecCase{1, 6, "video h264 baseline 30", "H.264 BASELINE"},  // 640x360
                      CodecCase{2, 6, "video h264 main 32", "H.264 MAIN"},
                      CodecCase{0, 9, "video sorenson", "2"}));

// The published name is the title's data with "_flv" added, so "movie" goes out as "movie_flv".
// The one request made by the press is the first monitor query; a second one would need its
// answer.
TEST_F(Publish, AnMp4TitleWithTheTranscoderIsPublishedUnderItsFlvNameAndTheCapacityCheckStarts) {
  transcoder(true);
  choose_title(1);
  press();
  EXPECT_EQ(stream()->name, "movie_flv");
  EXPECT_EQ(st.publishName_list_name, "movie_flv");
  EXPECT_TRUE(st.mp4_publishName);
  ASSERT_EQ(platform.http.sent_urls().size(), 1u);
  EXPECT_EQ(
      platform.http.sent_urls()[0],
      "http://media.example/jp-co-dorn-_media_application_monitor?api_key=vexaMonitorKey000001"
      "&action=getApplicationInformation&app=live");
}

// The name ending and the capacity check depend on the title as well as on the transcoder; having
// a transcoder is not enough.
TEST_F(Publish, AnFlvTitleIsPublishedUnderItsPlainNameEvenWithTheTranscoder) {
  transcoder(true);
  press();
  EXPECT_EQ(stream()->name, "live_a");
  EXPECT_TRUE(platform.http.sent_urls().empty());
}

struct RefusedStartCase {
  std::string name;
  bool transcoder_available;
  int error_code;
  int title;
  bool remote_assist;
  std::string message;
};

class RefusedStart : public Publish, public ::testing::WithParamInterface<RefusedStartCase> {};

// The stream is created before the start is refused, so it exists and has to be found closed. The
// instructor's title is set for each row but matters only in the one that turns remote assistance
// on.
TEST_P(RefusedStart, EndsAtOnceWithItsMessagePublishesNothingAndLeavesTheButtonReady) {
  const auto& c = GetParam();
  transcoder(c.transcoder_available, c.error_code);
  choose_title(c.title);
  remote_assist(c.remote_assist);
  st.remote_stream = "Live A";  // the instructor publishes a stream under this title
  press();
  const Lines log = stream_log();
  // The trailing space matters: "c1.p1 publish live_a live" would match, while the closing line
  // "c1.p1 unpublish" ends without one and does not.
  for (const auto& line : log) EXPECT_EQ(line.find("publish "), std::string::npos) << line;
  EXPECT_TRUE(stream()->closed);
  EXPECT_EQ(prompt(), c.message);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_EQ(monitor_state(), el::doSubscribe_mc.passive_recive_monitor.name);
  EXPECT_FALSE(st.publish_encode);
  EXPECT_TRUE(st.publishName_list_enabled);
  EXPECT_FALSE(at(el::lock_bt).visible());
}

// Without a transcoder an MP4 title is refused, with the maintenance text for code 9 and the
// unregistered text for code 0. The last row has the same flags as the second, but its FLV title
// gets past that refusal and fails on the instructor's title instead.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedStart,
    ::testing::Values(
        RefusedStartCase{"Maintenance", false, 9, 1, false,
                         "MP4形式のライブ配信オプションは現在メンテナンス中のため,\n放送できません."
                         "しばらく待ってから放送を開始してください."},
        RefusedStartCase{"Unregistered", false, 0, 1, false,
                         "MP4形式のライブ配信オプションが未登録のため,ご利用できません."
                         "FVL形式のタイトルを選択してください."},
        RefusedStartCase{"SameTitleAsTheInstructor", false, 0, 0, true,
                         "同じタイトル名では、放送できません.放送を停止しました."}),
    [](const auto& info) { return info.param.name; });

// The counterpart of the refused row: the same title is taken, but with remote assistance off the
// broadcast starts.
TEST_F(Publish, SameTitleCountsOnlyWithRemoteAssistance) {
  st.remote_stream = "Live A";
  press();
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
}

// Goes through three presses with the presence flag set. The first is refused before a stream is
// even created, unlike the refusals above, which leave a closed one. With remote assistance off
// the flag is ignored and the start goes through. The last press finds the broadcast on air and
// must stop it although the flag still stands.
TEST_F(Publish, AnotherStreamingDeviceOfTheAccountRefusesEveryPressOnTheChannel) {
  remote_assist(true);
  st.myconection_cpunter = 1;
  st.myconection_stremed_flag = true;
  press();
  EXPECT_EQ(take_prompts(), (Lines{"既にこのアカウントで放送中のため,利用できません."}));
  EXPECT_EQ(stream(), nullptr);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);

  remote_assist(false);
  press();
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  // On air, the own presence slot counts: the stop is never refused.
  remote_assist(true);
  press();
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
}

// Takes back what the fixture's set-up opened. The press then leaves no trace, not even a message.
TEST_F(Publish, TheButtonDoesNothingBeforeTheSpeedTest) {
  app.broadcast.publisher.close_publishing();
  press();
  EXPECT_EQ(stream(), nullptr);
  EXPECT_TRUE(take_prompts().empty());
}

// With nothing queued the stop runs through within the press, without moving the clock. The
// devices are detached before the stream is unpublished and closed, and the stream, both timers
// and the settings lock are released.
TEST_F(Publish, AStopWithAnEmptyBufferCompletesAtOnce) {
  press();
  stream_log();
  take_prompts();
  press();
  EXPECT_EQ(stream_log(), (Lines{"c1.p1 attach_camera none", "c1.p1 attach_microphone none",
                                 "c1.p1 unpublish", "c1.p1 close"}));
  EXPECT_EQ(take_prompts(), (Lines{paused}));
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_EQ(monitor_state(), el::doSubscribe_mc.passive_recive_monitor.name);
  EXPECT_EQ(at(el::maskmat_mc).state(), el::maskmat_mc.green.name);
  EXPECT_FALSE(st.nsPublish);
  EXPECT_FALSE(st.publish_encode);
  EXPECT_FALSE(st.stopcounter_ID->running());
  EXPECT_FALSE(st.updateStreamSendValues_ID->running());
  EXPECT_FALSE(at(el::lock_bt).visible());
  EXPECT_EQ(at(el::send_video_fps_bft_q_view.q_seting_TEXT).text(), "");
  EXPECT_TRUE(st.publishName_list_enabled);
  for (const char* unlocked :
       {"size_mc", "video_codec", "fps_mc", "keyf_Slider", "audiocodec_mc", "audioreate_mc",
        "size_hosei_mc", "setmode_mc", "quority_mc", "qvalue_mc", "video_preset2", "audio_preset2",
        "ugoki_fast_bt", "hinshitsu_fast_bt"}) {
    EXPECT_TRUE(win(unlocked).enabled()) << unlocked;
  }
  EXPECT_FALSE(at(el::window3.bps_mc).enabled());  // "Image priority" keeps the bandwidth list off
}

// The press splits the stop in two: the devices are detached at once, but the stream stays
// published until its queue is empty, so the data still waiting can go out.
TEST_F(Publish,
       AStopWithQueuedDataDetachesAtOnceAndCompletesAtTheFirstPollThatFindsTheBufferEmpty) {
  press();
  stream()->buffer_length = 2.5;
  stream_log();
  take_prompts();
  press();
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop_processing.name);
  EXPECT_EQ(stream_log(), (Lines{"c1.p1 attach_camera none", "c1.p1 attach_microphone none"}));
  EXPECT_TRUE(st.publish_encode);
  EXPECT_TRUE(st.stopcounter_ID->running());
  EXPECT_TRUE(at(el::window3.size_mc).enabled());  // unlocked while draining

  // Emptying the buffer does not finish the stop by itself. It empties 500 ms after the press,
  // nothing has changed at 999 ms, and the poll at 1000 ms completes it.
  platform.advance_ms(500);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop_processing.name);
  stream()->buffer_length = 0;
  platform.advance_ms(499);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop_processing.name);
  platform.advance_ms(1);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  // The completion goes through the detaching again, so the two detach lines appear a second time
  // before the unpublish.
  EXPECT_EQ(stream_log(), (Lines{"c1.p1 attach_camera none", "c1.p1 attach_microphone none",
                                 "c1.p1 unpublish", "c1.p1 close"}));
  EXPECT_EQ(take_prompts(), (Lines{paused}));
  EXPECT_FALSE(st.stopcounter_ID->running());
  EXPECT_FALSE(st.publish_encode);
}

// A press while draining never starts a new broadcast; it tries the stop again. With data queued
// it changes nothing, with an empty buffer it completes the stop at once, before the next poll,
// and ends the polling.
TEST_F(Publish, APressWhileDrainingCompletesTheStopOnceTheBufferIsEmpty) {
  press();
  stream()->buffer_length = 1;
  press();
  press();  // still queued: the stop road again
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop_processing.name);
  stream()->buffer_length = 0;
  press();
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_FALSE(st.stopcounter_ID->running());
}

// The button changes with the press, but the announcement has to wait: until the server answers,
// the name may still be refused.
TEST_F(Publish, TheStartMessageWaitsForTheServerToAcceptThePublish) {
  take_prompts();
  press(false);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  for (const auto& line : take_prompts())
    EXPECT_EQ(line.find("本放送を開始しました"), std::string::npos);
  stream()->status("NetStream.Publish.Start", "Publishing live_a.");
  EXPECT_EQ(take_prompts(), (Lines{started_no_glasses}));
}

// The default code and text describe a name already in use; a row gives its own only for another
// kind of refusal.
struct RefusalCase {
  double queued_s;  // what the engine still holds for the refused stream
  bool stop_pressed_first;
  const char* code = "NetStream.Publish.BadName";
  const char* description = "Stream already publishing";
};

class PublishRefused : public Publish, public ::testing::WithParamInterface<RefusalCase> {};

// The server refuses the name (another publisher has it): never announced as on air, stopped at
// once whatever is queued (it would never drain), and the server's reason stays on the line.
TEST_P(PublishRefused, ShowsTheReasonAndCompletesTheStopAtOnce) {
  take_prompts();
  press(false);
  stream()->buffer_length = GetParam().queued_s;
  // Needs something queued, since a stop with an empty buffer would complete right here and leave
  // no stream to refuse.
  if (GetParam().stop_pressed_first) {
    press();
    ASSERT_EQ(publish_state(), el::doPublish_mc.broadcast_stop_processing.name);
  }
  // Drops the lines of the start and of an earlier stop, so the same four lines are expected for
  // each row.
  stream_log();
  stream()->status(GetParam().code, GetParam().description, "error");
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_FALSE(st.publish_encode);
  EXPECT_FALSE(st.stopcounter_ID->running());
  EXPECT_FALSE(st.updateStreamSendValues_ID->running());
  EXPECT_FALSE(st.nsPublish);
  EXPECT_EQ(stream_log(), (Lines{"c1.p1 attach_camera none", "c1.p1 attach_microphone none",
                                 "c1.p1 unpublish", "c1.p1 close"}));
  const Lines shown = take_prompts();
  ASSERT_FALSE(shown.empty());
  // The stop may show texts of its own, but the server's reason has to be the last one, the one
  // left for the user to read.
  EXPECT_EQ(shown.back(), GetParam().description);
  for (const auto& line : shown) EXPECT_EQ(line.find("本放送を開始しました"), std::string::npos);
  EXPECT_TRUE(at(el::window3.size_mc).enabled());
  // A new press starts again.
  press();
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  EXPECT_EQ(prompt(), started_no_glasses);
}

// Covers an empty queue, a full one, and a refusal that arrives while the stop is already
// draining. The last row uses another code, with "publish" in small letters, and its own
// description.
INSTANTIATE_TEST_SUITE_P(Queues, PublishRefused,
                         ::testing::Values(RefusalCase{0, false}, RefusalCase{3.5, false},
                                           RefusalCase{3.5, true},
                                           RefusalCase{0, false, "NetStream.publish.Unauthorized",
                                                       "Authorization required."}));

// The queue stays at 4 seconds, so the polls never find it empty. At 29999 ms the stop is still
// waiting, at 30000 ms it completes anyway, with the usual pause message and not an error.
TEST_F(Publish, AStreamThatNeverDrainsIsStoppedThirtySecondsAfterThePress) {
  press();
  stream()->buffer_length = 4;
  take_prompts();
  press();
  platform.advance_ms(29999);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop_processing.name);
  EXPECT_TRUE(st.publish_encode);
  platform.advance_ms(1);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_FALSE(st.publish_encode);
  EXPECT_FALSE(st.stopcounter_ID->running());
  EXPECT_EQ(take_prompts(), (Lines{paused}));
}

// A failure reported on the published stream is shown in the server's own words. The repeated
// start notice adds no text, so exactly the two failures are recorded, in their order.
TEST_F(Publish, StreamFailuresShowTheirDescriptionOtherCodesAreIgnored) {
  press();
  take_prompts();
  stream()->status("NetStream.Publish.Start", "Publishing live_a.");
  stream()->status("NetStream.Play.Failed", "Play failed.");
  stream()->status("NetStream.Play.StreamNotFound", "No such stream.");
  EXPECT_EQ(take_prompts(), (Lines{"Play failed.", "No such stream."}));
}

// Stopping the monitor by its own button empties the status line. When the broadcast's stop ends
// it, the pause message has to survive that, and the monitor button becomes passive instead of
// ready.
TEST_F(Publish, AStopEndsAPlayingMonitorAndKeepsItsMessage) {
  press();
  click("doSubscribe_mc");
  auto& receive = rtmp.connection(1);
  receive.succeed();
  ASSERT_EQ(monitor_state(), el::doSubscribe_mc.stop_recive_monitor.name);
  press();
  EXPECT_EQ(monitor_state(), el::doSubscribe_mc.passive_recive_monitor.name);
  EXPECT_TRUE(receive.closed);
  EXPECT_TRUE(receive.played_stream()->closed);
  EXPECT_FALSE(st.nsPlay);
  EXPECT_FALSE(st.nc_r);
  EXPECT_FALSE(surfaces.fake("videoresive").attached());
  EXPECT_EQ(prompt(), paused);
}

// The code of a glasses type, the message it gives at the start, and whether the mask covers the
// screen when the delay is over.
struct GlassesCase {
  std::string code;
  std::string start_message;
  bool mask_after_5s;
};

class GlassesLock : public Publish, public ::testing::WithParamInterface<GlassesCase> {};

// Nothing happens up to 4999 ms; at 5000 ms the screen goes full and the title information
// disappears in each row. Only the mask depends on the glasses. The lock timer has stopped
// afterwards, so this happens once per start.
TEST_P(GlassesLock, FiveSecondsAfterTheStartTheScreenIsLockedOrFullScreen) {
  const auto& c = GetParam();
  glasses(c.code);
  press();
  EXPECT_EQ(prompt(), c.start_message);
  // The start uses this same timer. Stopping it here makes sure that finding it running below is
  // the work of the lock.
  st.myRemoteSO3_setPropertyID->stop();  // the start's own announcement has gone out
  platform.advance_ms(4999);
  EXPECT_FALSE(st.fullScreen);
  EXPECT_FALSE(at(el::maskmat_mc).visible());
  platform.advance_ms(1);
  EXPECT_TRUE(st.fullScreen);
  EXPECT_EQ(at(el::maskmat_mc).visible(), c.mask_after_5s);
  EXPECT_FALSE(at(el::title_info).visible());
  EXPECT_TRUE(st.myRemoteSO3_setPropertyID->running());  // the lock state is announced
  EXPECT_FALSE(st.encoderlock_timer_ID->running());
}

INSTANTIATE_TEST_SUITE_P(
    Table, GlassesLock,
    ::testing::Values(
        GlassesCase{"EMBT30", "本放送を開始しました.自動的に画面がLOCKされます.", true},
        GlassesCase{"EMBT35", "本放送を開始しました.自動的に画面がLOCKされます.", true},
        GlassesCase{"other", "本放送を開始しました.自動的に全画面表示されます.", false}),
    [](const auto& info) { return info.param.code; });

// Gets to the locked state by the automatic way, then undoes both halves of it, the mask and the
// full screen.
TEST_F(Publish, TheUnlockButtonHidesTheMaskAndLeavesFullScreen) {
  glasses("EMBT35");
  press();
  platform.advance_ms(5000);
  ASSERT_TRUE(at(el::maskmat_mc).visible());
  // Stopped again so that the check at the end sees the announcement of the unlocking and not that
  // of the locking.
  st.myRemoteSO3_setPropertyID->stop();
  ASSERT_TRUE(click("maskmat_mc/unlock_bt"));
  EXPECT_FALSE(at(el::maskmat_mc).visible());
  EXPECT_FALSE(st.fullScreen);
  EXPECT_TRUE(st.myRemoteSO3_setPropertyID->running());
}

// No glasses are chosen, so no lock timer runs; the mask and the full screen come from the button
// alone, without moving the clock.
TEST_F(Publish, TheLockButtonLocksAtOnce) {
  press();
  ASSERT_TRUE(click("lock_bt"));
  EXPECT_TRUE(at(el::maskmat_mc).visible());
  EXPECT_TRUE(st.fullScreen);
}

// The first tick comes 2000 ms after the timer's start, and the timer stops itself there. A
// further tick would press the same button and end the broadcast, so ten more seconds have to
// leave a single published stream on air.
TEST_F(Publish, TheAutoPublishTimerPressesOnceAtItsFirstTick) {
  st.auto_publish_ID->start();
  platform.advance_ms(1999);
  EXPECT_EQ(stream(), nullptr);
  platform.advance_ms(1);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  EXPECT_FALSE(st.auto_publish_ID->running());
  platform.advance_ms(10000);
  EXPECT_EQ(rtmp.connection(0).published.size(), 1u);
}

// The start by hand comes at 500 ms, the tick at 2000 ms. A blind press at the tick would stop the
// running broadcast, so the timer has to end without pressing.
TEST_F(Publish, ABroadcastStartedByHandBeforeTheAutoPublishTickGoesOn) {
  st.auto_publish_ID->start();
  platform.advance_ms(500);
  press();
  ASSERT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  platform.advance_ms(1500);
  EXPECT_FALSE(st.auto_publish_ID->running());
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  EXPECT_EQ(rtmp.connection(0).published.size(), 1u);
}

// With no publishing connection in the state the press has to end quietly: the button stays ready
// and the lock button hidden.
TEST_F(Publish, NoConnectionNoStart) {
  st.nc.reset();
  press();
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_FALSE(at(el::lock_bt).visible());
}

}  // namespace
}  // namespace vexa::test
