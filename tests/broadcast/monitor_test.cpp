// The self-monitor and the once-a-second statistics: the receive connection, the played
// stream and its buffer rule, the button states, the stream-not-found message, the panel texts,
// the lock-mask colour and the "sound" slot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/broadcast/broadcast_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Lines = std::vector<std::string>;

// Shown both when the stream is not found and when playing fails. A new monitor start removes
// exactly this text, so the tests compare against the full wording.
constexpr const char* no_picture = "映像が受信できません.しばらくして,モニターを開始してください.";

class MonitorTest : public BroadcastFixture {
 protected:
  void SetUp() override { start(); }
  bool press_monitor() { return click("doSubscribe_mc"); }
  // The publishing connection is index 0, so the first one the monitor opens is index 1, "c2" in
  // the log. A test that opens another reaches it as index 2.
  ConnectionRecord& receive() { return rtmp.connection(1); }
};

// The start has two halves. The press only opens a connection and leaves the button as it was; the
// stream is created and played when the connection succeeds. Only then do the statistics timer run
// and the monitor's frame take the place of the return video's elements.
TEST_F(MonitorTest, APressOpensAReceiveConnectionAndItsSuccessPlaysTheTitle) {
  press();
  rtmp.take_log();
  press_monitor();
  EXPECT_EQ(rtmp.take_log(), (Lines{"c2 create", "c2 connect rtmp://media.example:1935/live"}));
  EXPECT_EQ(monitor_state(),
            el::doSubscribe_mc.active_recive_monitor.name);  // until the connection succeeds

  receive().succeed();
  EXPECT_EQ(rtmp.take_log(), (Lines{"c2.v1 create", "c2.v1 buffer_time 0.1", "c2.v1 play live_a"}));
  EXPECT_EQ(monitor_state(), el::doSubscribe_mc.stop_recive_monitor.name);
  EXPECT_TRUE(surfaces.fake("videoresive").attached());
  EXPECT_TRUE(st.updateStreamValues_ID->running());
  EXPECT_FALSE(at(el::videoremote).visible());
  EXPECT_FALSE(at(el::remotemoni_mat).visible());
  EXPECT_FALSE(at(el::remote_video_fps_bft_view).visible());
  EXPECT_TRUE(at(el::moni_mat).visible());
}

// The buffer is 0 here and 0.1 without remote assistance; the title and the rest of the start are
// the same.
TEST_F(MonitorTest, WithRemoteAssistanceTheMonitorPlaysWithoutBuffer) {
  remote_assist(true);
  press();
  press_monitor();
  receive().succeed();
  EXPECT_EQ(receive().played_stream()->buffer_time, 0);
}

// The broadcast goes out as "movie_flv", but the monitor asks for "movie". If that stream is
// missing, both the stream and its connection are closed and forgotten, the timer stops, and the
// button returns to the state from which a new press can start the monitor.
TEST_F(MonitorTest, AnMp4TitleIsMonitoredUnderItsPlainNameAndAMissingStreamEndsTheMonitor) {
  transcoder(true);
  choose_title(1);
  press();
  ASSERT_EQ(stream()->name, "movie_flv");
  press_monitor();
  receive().succeed();
  auto* played = receive().played_stream();
  EXPECT_EQ(played->name, "movie");
  played->status("NetStream.Play.StreamNotFound", "no movie");
  EXPECT_EQ(prompt(), no_picture);
  EXPECT_EQ(monitor_state(), el::doSubscribe_mc.active_recive_monitor.name);
  EXPECT_TRUE(played->closed);
  EXPECT_TRUE(receive().closed);
  EXPECT_FALSE(st.nsPlay);
  EXPECT_FALSE(st.nc_r);
  EXPECT_FALSE(st.updateStreamValues_ID->running());
  EXPECT_FALSE(surfaces.fake("videoresive").attached());
}

// Runs the monitor twice. The first start leaves a foreign text alone, then the failure writes the
// no-picture message, which the second start removes. The second stop clears the line even though
// a foreign text stands there.
TEST_F(MonitorTest, StartingClearsOnlyTheNoPictureMessageStoppingClearsAny) {
  press();
  at(el::prompt).set_text("other text");
  press_monitor();
  EXPECT_EQ(prompt(), "other text");
  receive().succeed();
  receive().played_stream()->status("NetStream.Play.Failed");
  ASSERT_EQ(prompt(), no_picture);
  press_monitor();
  EXPECT_EQ(prompt(), "");
  // The failed attempt used up index 1, so the second attempt is the third connection.
  rtmp.connection(2).succeed();
  at(el::prompt).set_text("other text");
  press_monitor();
  EXPECT_EQ(prompt(), "");
  EXPECT_EQ(monitor_state(), el::doSubscribe_mc.active_recive_monitor.name);
  EXPECT_TRUE(rtmp.connection(2).closed);
  EXPECT_TRUE(rtmp.connection(2).played_stream()->closed);
}

// Starting the monitor hid the return video. The stop brings it back because a return connection
// and stream are present in the state; they are put there by hand, after the monitor has started.
TEST_F(MonitorTest, StoppingTheMonitorShowsAPlayingReturnVideoAgain) {
  press();
  press_monitor();
  receive().succeed();
  // A return video plays (its connection and stream exist).
  st.nc_remote = rtmp.create_connection();
  st.nsPlayremote = st.nc_remote->create_played_stream();
  press_monitor();
  EXPECT_TRUE(at(el::videoremote).visible());
  EXPECT_TRUE(at(el::remotemoni_mat).visible());
}

// The failure changes neither button nor state, so the user can simply press again. The three
// connections are the publishing one, the failed one and the new one.
TEST_F(MonitorTest, AFailedConnectionIsIgnoredAndANewPressOpensAnother) {
  press();
  press_monitor();
  receive().status("NetConnection.Connect.Failed");
  EXPECT_EQ(monitor_state(), el::doSubscribe_mc.active_recive_monitor.name);
  press_monitor();
  EXPECT_EQ(rtmp.connections().size(), 3u);
  rtmp.connection(2).succeed();
  EXPECT_EQ(monitor_state(), el::doSubscribe_mc.stop_recive_monitor.name);
}

// The fixture leaves the button passive, and a press then opens nothing: the single connection is
// the publishing one. In the option state the same button opens the share window, also without a
// broadcast.
TEST_F(MonitorTest, WithoutABroadcastThePressDoesNothingUnlessItOpensTheShareWindow) {
  press_monitor();
  EXPECT_EQ(rtmp.connections().size(), 1u);
  EXPECT_FALSE(at(el::mail_and_copy_window).visible());
  at(el::doSubscribe_mc).set_state(el::doSubscribe_mc.option.name);
  press_monitor();
  EXPECT_TRUE(at(el::mail_and_copy_window).visible());
}

// The broadcast ends before the receive connection has succeeded. A success arriving afterwards
// must find nobody waiting, or a monitor would start playing with no broadcast on air.
TEST_F(MonitorTest, AStopWhileTheMonitorConnectsDropsTheConnection) {
  press();
  press_monitor();
  press();
  // Either outcome will do: closed explicitly, or let go by its owner.
  EXPECT_TRUE(receive().closed || !receive().live);
  receive().succeed();
  EXPECT_EQ(monitor_state(), el::doSubscribe_mc.passive_recive_monitor.name);
  EXPECT_EQ(receive().played_stream(), nullptr);
}

TEST_F(MonitorTest, MonitorStatisticsShowTheStreamOnceASecond) {
  press();
  press_monitor();
  receive().succeed();
  auto* played = receive().played_stream();
  played->current_fps = 14.96;
  played->buffer_length = 0.25;
  platform.advance_ms(1000);
  EXPECT_EQ(at(el::resive_video_fps_bft_view.fpsText).text(), "15 fps");
  EXPECT_EQ(at(el::resive_video_fps_bft_view.bufferLenText).text(), "0.3 s");
  press_monitor();
  EXPECT_EQ(at(el::resive_video_fps_bft_view.fpsText).text(), "");
  EXPECT_FALSE(st.updateStreamValues_ID->running());
}

// Begins on air, so the statistics timer is already running and one advance of 1000 ms gives one
// update.
class SendStatistics : public BroadcastFixture {
 protected:
  void SetUp() override {
    start();
    press();
  }
  std::string text(const char* child) {
    return at_path(std::string("send_video_fps_bft_q_view/") + child).text();
  }
};

// The figure before the bracket is the stream's buffer time of 5 seconds, the one inside is what
// is queued. 0.35 is the delicate case: as a double it lies slightly below the half and must still
// show as 0.4. A zero is shown without a decimal.
TEST_F(SendStatistics, TextsRoundToOneDecimalWithHalvesUp) {
  struct Case {
    double length;
    std::string buffer_text;
  };
  for (const Case& c : {Case{0.35, "5(0.4)s"}, Case{0.45, "5(0.5)s"}, Case{0.34, "5(0.3)s"},
                        Case{0, "5(0)s"}, Case{12.25, "5(12.3)s"}}) {
    stream()->buffer_length = c.length;
    platform.advance_ms(1000);
    EXPECT_EQ(text("bufferLenText_send"), c.buffer_text) << c.length;
  }
  EXPECT_EQ(text("fpsText_send"), "30 fps");
}

// The limit itself does not count: 5.01 turns the mask yellow, exactly 5 turns it back to red on
// the next tick.
TEST_F(SendStatistics, TheLockMaskTurnsYellowAboveFiveSecondsQueued) {
  stream()->buffer_length = 5.01;
  platform.advance_ms(1000);
  EXPECT_EQ(at(el::maskmat_mc).state(), el::maskmat_mc.yerow.name);
  stream()->buffer_length = 5;
  platform.advance_ms(1000);
  EXPECT_EQ(at(el::maskmat_mc).state(), el::maskmat_mc.red.name);
}

// The slot exists from the beginning, so the empty log of the first tick shows that remote
// assistance decides about writing, not the slot's presence. The meter is drawn at 1.1 per level,
// 42 giving 46.2. The key joins user and channel with an underscore, then a semicolon and the
// published name.
TEST_F(SendStatistics, TheMicrophoneLevelIsShownAndWrittenToSoundOnlyWithRemoteAssistance) {
  st.myRemoteSO5 = st.nc->get_shared_object("sound");
  capture.fake_microphone(0).activity = 42;
  rtmp.take_log();
  platform.advance_ms(1000);
  EXPECT_EQ(at(el::micsoundlevel_Text).text(), "42");
  EXPECT_DOUBLE_EQ(at(el::level.mask).height(), 42 * 1.1);
  EXPECT_TRUE(rtmp.take_log().empty());

  remote_assist(true);
  capture.fake_microphone(0).activity = 7;
  platform.advance_ms(1000);
  EXPECT_EQ(rtmp.take_log(), (Lines{"c1/sound set alice_ch01;live_a = 7"}));
}

// A tick with a level of 42 runs first, so there is something on the screen for the stop to clear.
TEST_F(SendStatistics, AStopClearsTheOverlayAndTheMeter) {
  capture.fake_microphone(0).activity = 42;
  platform.advance_ms(1000);
  press();
  for (const char* child : {"fpsText_send", "bufferLenText_send", "q_seting_TEXT"})
    EXPECT_EQ(text(child), "") << child;
  EXPECT_EQ(at(el::micsoundlevel_Text).text(), "");
  EXPECT_EQ(at(el::level.mask).height(), 0);
  EXPECT_FALSE(st.updateStreamSendValues_ID->running());
}

// The method is called directly, since the point is that one update with no stream empties texts
// an earlier tick had filled.
TEST_F(SendStatistics, WithoutAStreamTheTickClearsTheTexts) {
  platform.advance_ms(1000);
  st.nsPublish.reset();  // a teardown forgot it
  app.broadcast.stats.updateStreamSendValues();
  for (const char* child : {"fpsText_send", "bufferLenText_send", "q_seting_TEXT"})
    EXPECT_EQ(text(child), "") << child;
}

// The return stream is placed in the state by hand and the update called directly. The frame rate
// is set on the record behind it, found as the newest connection's played stream; its buffer was
// not touched and shows as 0. Once the stream is forgotten, the next update clears the text.
TEST_F(SendStatistics, ReturnVideoStatisticsFollowTheInstructorsStream) {
  auto conn = rtmp.create_connection();
  st.nsPlayremote = conn->create_played_stream();
  rtmp.connections().back()->played_stream()->current_fps = 24;
  app.broadcast.stats.updateStreamValues2();
  EXPECT_EQ(at(el::remote_video_fps_bft_view.fpsText).text(), "24 fps");
  EXPECT_EQ(at(el::remote_video_fps_bft_view.bufferLenText).text(), "0 s");
  st.nsPlayremote.reset();
  app.broadcast.stats.updateStreamValues2();
  EXPECT_EQ(at(el::remote_video_fps_bft_view.fpsText).text(), "");
}

}  // namespace
}  // namespace vexa::test
