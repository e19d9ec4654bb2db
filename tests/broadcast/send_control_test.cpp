// Adaptive send control on the published stream's buffer events, on the virtual clock: the
// gate, the image-priority quality and frame-rate ladder, the step-ups, the motion-priority
// bandwidth ladder, custom mode and the two roads that give up on the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/broadcast/broadcast_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Lines = std::vector<std::string>;

// Each test puts a broadcast on air with on_air, sets the fake stream's buffer_length, and fires
// Buffer.Full or Buffer.Empty to make the control act. What it did is read back from the status
// line prompts, the quality text, the fake camera and the stream's call log. Time moves only
// through platform.advance_ms, so the gate and the step-up timers can be tested to the
// millisecond.
class SendControlTest : public BroadcastFixture {
 protected:
  // quality mode position (0 image, 1 motion, 2 custom), quality position (2: 80, 0: 100),
  // bandwidth position (2: 1450).
  void on_air(int mode, int quality = 2, int bandwidth = 2) {
    // The start's own prompts and stream calls are dropped at the end, so a test that compares a
    // whole list sees just what the send control added.
    start();
    select("quority_mc", mode);
    select("qvalue_mc", quality);
    select("bps_mc", bandwidth);
    ASSERT_TRUE(press());
    take_prompts();
    stream_log();
  }
  void full() { stream()->status("NetStream.Buffer.Full"); }
  void empty() { stream()->status("NetStream.Buffer.Empty"); }
  // One check: the gate's 3000 ms have passed since the last.
  void check_after_gate() {
    // The gate opens strictly after 3000 ms, so 3001 is the shortest wait that lets the next check
    // through.
    platform.advance_ms(3001);
    full();
  }
  std::string q() { return at(el::send_video_fps_bft_q_view.q_seting_TEXT).text(); }
  // Writing the text moves the ladder to another rung, because the control takes the current
  // quality from it: with "50" the next climb gives 60. The selected quality and the camera stay
  // as they were.
  void set_q(const std::string& text) {
    at(el::send_video_fps_bft_q_view.q_seting_TEXT).set_text(text);
  }
  FakeCamera& camera() { return capture.fake_camera(0); }
};

// A length of 12 s stays above the buffer time even at its 11 s cap, so each check finds the queue
// too long. The third check shows two prompts: the step from 60 to 50, then the trade back to 80
// at a lower frame rate.
TEST_F(SendControlTest, ImagePriorityLowersQualityThenTradesFrameRateForTheSelectedQuality) {
  on_air(0);
  ASSERT_EQ(q(), "80");
  stream()->buffer_length = 12;
  full();
  check_after_gate();
  check_after_gate();
  EXPECT_EQ(take_prompts(),
            (Lines{"品質を70にしました.", "品質を60にしました.", "品質を50にしました.",
                   "品質を80に,フレームを24fpsにダウンしました."}));
  // Starts at 5 s and gains one second in each of the three checks.
  EXPECT_EQ(stream()->buffer_time, 8);
  EXPECT_EQ(q(), "80");
  EXPECT_EQ(st.fps_mc_selectdata_value, 24);
  EXPECT_EQ(camera().mode().fps, 24);
  EXPECT_EQ(camera().quality(), 80);
  // Image priority steers by quality and leaves the bandwidth at 0; motion priority does the
  // reverse.
  EXPECT_EQ(camera().bandwidth_bytes_per_s(), 0);
  EXPECT_TRUE(st.ReStart_ID->running());
  EXPECT_TRUE(st.pfb_fpsup_ID->running());

  // The buffer time grows by a second per check and stops at 11 s; the cool-down holds the
  // next frame-rate step for 5000 ms.
  for (int i = 0; i < 4; ++i) check_after_gate();
  // Four checks give five prompts, since the third again reaches 50 and trades in one go. That
  // trade comes 9003 ms after the first one, so the 5000 ms cool-down is over.
  EXPECT_EQ(take_prompts(),
            (Lines{"品質を70にしました.", "品質を60にしました.", "品質を50にしました.",
                   "品質を80に,フレームを15fpsにダウンしました.", "品質を70にしました."}));
  EXPECT_EQ(stream()->buffer_time, 11);
  EXPECT_EQ(st.fps_mc_selectdata_value, 15);
}

// The event at exactly 3000 ms is refused and doesn't restart the wait: one more millisecond is
// enough for the next check.
TEST_F(SendControlTest, TheGateTakesOneCheckPer3000Ms) {
  on_air(0);
  stream()->buffer_length = 12;
  full();
  platform.advance_ms(3000);
  full();
  EXPECT_EQ(take_prompts(), (Lines{"品質を70にしました."}));
  platform.advance_ms(1);
  full();
  EXPECT_EQ(take_prompts(), (Lines{"品質を60にしました."}));
}

// Both sides are rounded to a tenth before the comparison, and equal values take no step. The
// buffer time doesn't grow either.
TEST_F(SendControlTest, NothingHappensWhileTheBufferIsWithinTheBufferTime) {
  on_air(0);
  stream()->buffer_length = 5.04;  // r(5.04) = 5.0, not above r(T)
  full();
  EXPECT_TRUE(take_prompts().empty());
  EXPECT_EQ(q(), "80");
  EXPECT_EQ(stream()->buffer_time, 5);
}

// No Buffer.Empty event is fired here: the frame-rate timer looks at the buffer length itself when
// it runs out. At 30 fps the selected rate is reached again and the timer ends.
TEST_F(SendControlTest, TheFrameRateComesBackEvery30sOnceQualityIsBackAndTheBufferEmpty) {
  on_air(0);
  stream()->buffer_length = 12;
  full();
  check_after_gate();
  check_after_gate();
  ASSERT_EQ(st.fps_mc_selectdata_value, 24);
  take_prompts();
  stream()->buffer_length = 0;
  platform.advance_ms(30000);
  EXPECT_EQ(take_prompts(), (Lines{"フレームを30fpsにアップしました."}));
  EXPECT_EQ(camera().mode().fps, 30);
  EXPECT_FALSE(st.pfb_fpsup_ID->running());
}

// With 70 shown against 80 selected the timer's turn passes without a step, but it keeps running
// so that a later turn can try again.
TEST_F(SendControlTest, TheFrameRateStepUpWaitsForTheSelectedQuality) {
  on_air(0);
  stream()->buffer_length = 12;
  full();
  check_after_gate();
  check_after_gate();
  take_prompts();
  stream()->buffer_length = 0;
  set_q("70");
  platform.advance_ms(30000);
  EXPECT_TRUE(take_prompts().empty());
  EXPECT_EQ(st.fps_mc_selectdata_value, 24);
  EXPECT_TRUE(st.pfb_fpsup_ID->running());
}

// The event itself takes the first step at once and puts the buffer time back to 5; the 10 s timer
// takes the later ones. Of the last two periods the first reaches 80 and the second adds nothing.
TEST_F(SendControlTest, AnEmptyBufferClimbsQualityBy10Every10sUpToTheSelectedOne) {
  on_air(0);
  set_q("50");
  stream()->buffer_time = 9;
  empty();
  EXPECT_EQ(q(), "60");
  EXPECT_EQ(stream()->buffer_time, 5);
  EXPECT_EQ(camera().quality(), 60);
  platform.advance_ms(9999);
  EXPECT_EQ(q(), "60");
  platform.advance_ms(1);
  EXPECT_EQ(q(), "70");
  platform.advance_ms(10000);
  platform.advance_ms(10000);
  EXPECT_EQ(take_prompts(),
            (Lines{"品質を60に,BufferTimeを5秒にしました.", "品質を70に,BufferTimeを5秒にしました.",
                   "品質を80に,BufferTimeを5秒にしました."}));
  EXPECT_EQ(q(), "80");
  EXPECT_FALSE(st.pfb_ID->running());
}

// The emptiness test uses the rounded length, so 0.06 s counts as queued and 0.04 s as empty.
// Three more periods could carry 80 past 100, yet it ends at 90 although 100 is selected.
TEST_F(SendControlTest, QualityClimbsOnlyWhileTheBufferIsEmptyAndStopsAt90) {
  on_air(0, 0);  // Q = 100
  set_q("70");
  stream()->buffer_length = 0.06;  // r = 0.1
  empty();
  EXPECT_EQ(q(), "70");
  stream()->buffer_length = 0.04;  // r = 0
  empty();
  EXPECT_EQ(q(), "80");
  platform.advance_ms(10000);
  platform.advance_ms(10000);
  platform.advance_ms(10000);
  EXPECT_EQ(q(), "90");
}

// The camera is taken off by hand to stand for a stream that stopped sending video. The log order
// matters: the buffer time is set before the camera goes back on.
TEST_F(SendControlTest, AtOneFrameASecondTheStepUpReattachesTheCamera) {
  on_air(0);
  st.fps_mc_selectdata_value = 1;
  set_q("10");
  stream()->camera = nullptr;
  empty();
  EXPECT_EQ(take_prompts(), (Lines{"品質を20に,BufferTimeを5秒,1fpsで映像送信中."}));
  EXPECT_EQ(stream_log(), (Lines{"c1.p1 buffer_time 5", "c1.p1 attach_camera cam0"}));
}

// At 1 fps and quality 10 neither ladder has a step left, so a single overfull check is enough to
// give up.
TEST_F(SendControlTest, ImagePriorityAtOneFrameAndLowestQualityGivesUpAndReconnects) {
  on_air(0);
  st.fps_mc_selectdata_value = 1;
  set_q("10");
  stream()->buffer_length = 12;
  full();
  // The camera comes off, then the teardown lets the stream go.
  EXPECT_EQ(stream_log(), (Lines{"c1.p1 attach_camera none", "c1.p1 attach_camera none",
                                 "c1.p1 attach_microphone none", "c1.p1 close"}));
  EXPECT_TRUE(torn_down());
  EXPECT_EQ(take_prompts().front(), "回線速度が低下したので、映像の送信を一時停止しました");
  // The reconnect road: the login window, the names emptied, a new sign-in in 3000 ms.
  EXPECT_EQ(prompt(), "ログアウトまたはシステムから切断しました.再接続中です.");
  EXPECT_TRUE(at(el::window_fast).visible());
  EXPECT_EQ(st.sname, "");
  EXPECT_EQ(st.apname, "");
  EXPECT_EQ(st.cname, "");
  EXPECT_TRUE(st.next_paramater_set_ID->running());
  EXPECT_TRUE(st.publish_encode);  // the broadcast is resumed after the sign-in
  // The same road as a lost connection's.
  EXPECT_EQ(app.session.reconnect.stage(), Reconnect::Stage::torn_down);
}

// publish_encode decides between the two roads: when it is false the teardown still runs, but no
// sign-in is scheduled and the user is asked to reconnect by hand.
TEST_F(SendControlTest, GivingUpWithoutAWantedBroadcastOnlyTearsDown) {
  on_air(0);
  st.fps_mc_selectdata_value = 1;
  set_q("10");
  st.publish_encode = false;
  stream()->buffer_length = 12;
  full();
  EXPECT_TRUE(torn_down());
  EXPECT_FALSE(st.next_paramater_set_ID->running());
  EXPECT_EQ(app.session.reconnect.stage(), Reconnect::Stage::idle);
  EXPECT_FALSE(at(el::window_fast).visible());
  EXPECT_EQ(take_prompts(),
            (Lines{"回線速度が低下したので、映像の送信を一時停止しました",
                   "システムから切断しました.接続をタッチして再接続してください."}));
}

// Position 2 is 1450 kbit/s, 3 is 1250 and 4 is the lowest step. The camera takes bytes per
// second: 1250000 / 8 = 156250, which the prompt rounds to 1.3 Mb/s.
TEST_F(SendControlTest, MotionPriorityStepsBandwidthDown1450To1250ThenAfter15sTo1024) {
  on_air(1);
  ASSERT_EQ(q(), "0");
  stream()->buffer_length = 6;
  full();
  EXPECT_EQ(take_prompts(), (Lines{"帯域を1.3Mb/sにダウンしました."}));
  EXPECT_EQ(at(el::window3.bps_mc).selected_index(), 3);
  EXPECT_EQ(camera().bandwidth_bytes_per_s(), 156250);
  EXPECT_EQ(camera().quality(), 0);

  // The 3000 ms gate is long open here, so it is the 15 s wait between bandwidth steps that holds
  // this check back.
  platform.advance_ms(15000);  // exactly 15 s: not yet
  full();
  EXPECT_TRUE(take_prompts().empty());
  check_after_gate();
  EXPECT_EQ(take_prompts(), (Lines{"帯域を1.0Mb/sにダウンしました."}));
  EXPECT_EQ(at(el::window3.bps_mc).selected_index(), 4);
  EXPECT_EQ(camera().bandwidth_bytes_per_s(), 125000);
  EXPECT_EQ(q(), "0");
  EXPECT_FALSE(torn_down());

  // On the lowest step the control gives up from a queue of 9 s. This doesn't wait for another 15
  // s: the teardown comes 6002 ms after the last step.
  stream()->buffer_length = 8.9;
  check_after_gate();
  EXPECT_FALSE(torn_down());
  stream()->buffer_length = 9;
  check_after_gate();
  EXPECT_TRUE(torn_down());
  EXPECT_TRUE(st.next_paramater_set_ID->running());
}

// The give-up test follows the step within the same check, so a 9 s queue moves the selection to
// position 4 and tears down at once.
TEST_F(SendControlTest, MotionPriorityTakesTheLastTwoStepsInOneCheckWhenTheQueueIsLong) {
  on_air(1);
  stream()->buffer_length = 6;
  full();
  platform.advance_ms(15001);
  stream()->buffer_length = 9;
  full();
  EXPECT_EQ(at(el::window3.bps_mc).selected_index(), 4);
  EXPECT_TRUE(torn_down());
}

TEST_F(SendControlTest, MotionPriorityNeedsAQueueOfFiveSeconds) {
  on_air(1);
  stream()->buffer_time = 4;
  stream()->buffer_length = 4.9;  // above the buffer time, below 5
  full();
  EXPECT_TRUE(take_prompts().empty());
  EXPECT_EQ(at(el::window3.bps_mc).selected_index(), 2);
}

// The ladder starts from 1450, so at 3000 kbit/s even a 12 s queue neither steps down nor gives
// up. An empty buffer leaves the quality at 0 too.
TEST_F(SendControlTest, MotionPriorityAtAnotherBandwidthTakesNoStep) {
  on_air(1, 2, 0);  // 3000 kbit/s
  stream()->buffer_length = 12;
  full();
  check_after_gate();
  EXPECT_TRUE(take_prompts().empty());
  EXPECT_EQ(q(), "0");
  EXPECT_EQ(at(el::window3.bps_mc).selected_index(), 0);
  EXPECT_FALSE(torn_down());
  empty();
  EXPECT_EQ(q(), "0");
}

// Quality steps down while the bandwidth stays at the selected 1450 kbit/s, 1450000 / 8 = 181250
// bytes per second. On an empty buffer the camera gets 80 directly, while the text keeps 70 and no
// prompt is shown.
TEST_F(SendControlTest, CustomLowersQualityWithTheBandwidthAndAnEmptyBufferAppliesTheSelectedOne) {
  on_air(2);
  ASSERT_EQ(q(), "80");
  stream()->buffer_length = 6;
  full();
  EXPECT_EQ(take_prompts(), (Lines{"品質を70にしました."}));
  EXPECT_EQ(camera().bandwidth_bytes_per_s(), 181250);
  EXPECT_EQ(camera().quality(), 70);
  stream()->buffer_length = 0;
  empty();
  EXPECT_EQ(camera().bandwidth_bytes_per_s(), 181250);
  EXPECT_EQ(camera().quality(), 80);
  EXPECT_EQ(q(), "70");
  EXPECT_TRUE(take_prompts().empty());
}

// The stop has to wait for the queue, so the buffer is emptied and 500 ms pass before the button
// is back at start. The new broadcast then inherits the old check time and its first event is
// refused.
TEST_F(SendControlTest, TheGateOutlivesAStop) {
  on_air(0);
  stream()->buffer_length = 12;
  full();
  press();  // buffer queued: draining; the check time stays
  stream()->buffer_length = 0;
  platform.advance_ms(500);
  ASSERT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  press();
  take_prompts();
  stream()->buffer_length = 12;
  full();  // 500 ms after the last check of the previous broadcast
  EXPECT_TRUE(take_prompts().empty());
}

// The frame-rate timer is started by hand because no frame-rate step came before; the stop must
// end both timers.
TEST_F(SendControlTest, AStopCancelsTheStepUpTimers) {
  on_air(0);
  set_q("50");
  empty();
  ASSERT_TRUE(st.pfb_ID->running());
  st.pfb_fpsup_ID->start();
  press();
  EXPECT_FALSE(st.pfb_ID->running());
  EXPECT_FALSE(st.pfb_fpsup_ID->running());
}

}  // namespace
}  // namespace vexa::test
