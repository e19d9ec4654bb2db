// The line speed test on the virtual clock with a fake speed-test object: timing, the five steps,
// the early end, the watchdog, the verdict, the preset choice and the closing steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/speed_measurement.hpp"
#include "tests/capture/capture_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

// Plays the server's part in a speed test: begin() opens the test object and answers the join, and
// run_uploads() then acknowledges the uploads. join() alone leaves the run waiting for an answer,
// which the watchdog tests need.
class SpeedTestRun : public CaptureFixture {
 protected:
  void begin(const InMemoryRecordStore::Values& stored_values = {}) {
    join(stored_values);
    so->join_sync();
  }

  // Joins without the server's answer.
  void join(const InMemoryRecordStore::Values& stored_values = {}) {
    // The record has to be filled before start(), so that the App finds the values as those of an
    // earlier session.
    if (!stored_values.empty()) platform.record.preload(stored_values);
    start();
    st.publishName_list_data_array = {"live_a"};
    at(el::speed_mat_mc).set_visible(true);  // the connection step shows it
    app.capture.speed_test.open_test_object(*nc, "live_a");
    so = rtmp.connection(0).shared_object("live_a");
    ASSERT_NE(so, nullptr);
  }

  // Waits the first upload's 1000 ms, then acknowledges each upload after the time that gives
  // its speed; stops early when the test sets no further slot.
  void run_uploads(const std::vector<int>& speeds_kbps) {
    platform.advance_ms(1000);
    for (const int speed : speeds_kbps) {
      // st.count is the number of the upload now under way and also its slot's name. The next
      // upload is made inside success(), so the count is read afresh on each pass.
      const std::string slot = std::to_string(st.count);
      ASSERT_TRUE(so->data.count(slot)) << "upload " << slot << " was not made";
      // A payload counts as 800000 bits, and bits per millisecond are kbit/s. For 500 the wait is
      // 800000 / 500.5 = 1598.4 ms, which works back to 500.5 and is cut to 500; aiming at 500
      // itself could fall just below and give 499.
      platform.advance_ms(800000.0 / (speed + 0.5));  // whole part: exactly `speed`
      so->success(slot);
    }
  }

  std::vector<std::string> slots_set() {
    std::vector<std::string> out;
    for (const auto& line : rtmp.log) {
      const std::string prefix = "c1/live_a set ";
      if (line.rfind(prefix, 0) == 0)
        out.push_back(line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size()));
    }
    return out;
  }

  std::string text(std::string_view child) {
    return at_path(std::string("speed_mat_mc/") + std::string(child)).text();
  }

  // Points into the fake service. Null until join(), and to be fetched again when a test opens a
  // new object.
  SharedObjectRecord* so = nullptr;
};

TEST_F(SpeedTestRun, JoinWaitsOneSecondThenUploadsAHundredThousandBytePayload) {
  begin();
  EXPECT_EQ(text("progres_txt"), "□□□□□");
  EXPECT_EQ(text("upload_txt"), "0");
  platform.advance_ms(999);
  EXPECT_TRUE(so->data.empty());
  platform.advance_ms(1);
  ASSERT_EQ(so->data.count("1"), 1u);
  const std::string payload = so->data.at("1").text();
  // The payload is a row of numbers of up to ten digits each, so its length varies with the draws.
  // The speed formula takes the elapsed time alone, so a shorter payload does not change the
  // result.
  EXPECT_GT(payload.size(), 80000u);
  EXPECT_LE(payload.size(), 100000u);
  EXPECT_TRUE(
      std::all_of(payload.begin(), payload.end(), [](char c) { return c >= '0' && c <= '9'; }));
  EXPECT_EQ(st.count, 1);
  EXPECT_EQ(st.startDate_gt, platform.now_ms());
  EXPECT_TRUE(st.connect_eventTimer->running());
  EXPECT_FALSE(st.connect_eventTimer_fast->running());
}

struct VerdictCase {
  std::vector<int> speeds;
  std::string verdict;
  std::string average;  // "" when the test ends after two uploads
  int video_preset;
  int audio_preset;
};

class SpeedVerdicts : public SpeedTestRun, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(SpeedVerdicts, AverageVerdictAndPresets) {
  const auto& c = GetParam();
  begin();
  run_uploads(c.speeds);
  EXPECT_EQ(text("hante_txt"), c.verdict);
  EXPECT_EQ(text("ave_txt"), c.average);
  // The bar is full even for {180, 20}, which ends after two uploads; the number of slots set is
  // what shows that no third upload was made.
  EXPECT_EQ(text("progres_txt"), "■■■■■");
  EXPECT_EQ(slots_set().size(), c.speeds.size());
  EXPECT_EQ(st.preset_number_value, "NO" + std::to_string(c.video_preset));
  EXPECT_EQ(st.preset_number_Audio_value, "NO" + std::to_string(c.audio_preset));
  EXPECT_TRUE(win("video_preset" + std::to_string(c.video_preset)).emphasized());
  EXPECT_EQ(text("upload_txt"), std::to_string(c.speeds.back()));
  const auto& rows = at(el::speed_mat_mc.soGrid).grid_rows();
  ASSERT_EQ(rows.size(), c.speeds.size());
  EXPECT_EQ(rows.back().at("No"), std::to_string(c.speeds.size()));
  EXPECT_EQ(rows.back().at("speed"), std::to_string(c.speeds.back()));
}

// The average leaves out the slowest and the fastest upload: {300, 500, 600, 700, 2000} gives
// (4100 - 300 - 2000) / 3 = 600. {180, 21, 200, 200, 200} gives 580 / 3, cut to 193. The upload at
// 10 takes about 76 s without ending the test, as the watchdog covers the first upload and not the
// later ones.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, SpeedVerdicts,
    ::testing::Values(VerdictCase{{300, 500, 600, 700, 2000}, "中", "600", 2, 1},
                      VerdictCase{{400, 400, 400, 400, 400}, "低", "400", 1, 1},
                      VerdictCase{{200, 401, 401, 401, 9000}, "中", "401", 2, 1},
                      VerdictCase{{750, 750, 750, 10, 750}, "中", "750", 2, 1},
                      VerdictCase{{751, 751, 751, 751, 751}, "高", "751", 3, 2},
                      // The early end at an average of 100 over two uploads. (A first upload below
                      // 160 kbit/s takes over 5 s, so the watchdog would end the test first.)
                      VerdictCase{{180, 20}, "低", "", 1, 1},
                      VerdictCase{{180, 21, 200, 200, 200}, "低", "193", 1, 1}));  // 100.5: goes on

TEST_F(SpeedTestRun, AFirstUploadSlowerThanTheWatchdogEndsTheTestLow) {
  begin();
  run_uploads({80});  // 10 s: the watchdog answered at 5 s
  EXPECT_EQ(text("hante_txt"), "低");
  EXPECT_TRUE(st.waite_time_out);
  EXPECT_EQ(slots_set(), (std::vector<std::string>{"1"}));
}

TEST_F(SpeedTestRun, StoresEachSpeedAndTheExtremes) {
  begin();
  run_uploads({300, 500, 600, 700, 2000});
  EXPECT_EQ((std::vector<std::string>{st.speed1, st.speed2, st.speed3, st.speed4, st.speed5}),
            (std::vector<std::string>{"300", "500", "600", "700", "2000"}));
  EXPECT_EQ(st.speed_min, 300);
  EXPECT_EQ(st.speed_max, 2000);
  EXPECT_EQ(st.speed_total, 4100);
}

TEST_F(SpeedTestRun, ProgressShowsOneSquarePerUpload) {
  begin();
  platform.advance_ms(1000);
  for (const char* bar : {"■□□□□", "■■□□□", "■■■□□", "■■■■□", "■■■■■"}) {
    // Half a second is 1600 kbit/s, far above the average of 100 that would end the test after two
    // uploads and fill the bar early.
    platform.advance_ms(500);
    so->success(std::to_string(st.count));
    EXPECT_EQ(text("progres_txt"), bar);
  }
}

// Loopback answers within the millisecond the upload started in: the fastest line, not "低".
TEST_F(SpeedTestRun, AnswersWithinTheSameMillisecondGiveHigh) {
  begin();
  platform.advance_ms(1000);
  for (int upload = 1; upload <= 5; ++upload) {
    ASSERT_EQ(st.count, upload);
    so->success(std::to_string(upload));
  }
  EXPECT_EQ(text("upload_txt"), "800000");
  EXPECT_EQ(text("ave_txt"), "800000");
  EXPECT_EQ(text("hante_txt"), "高");
  EXPECT_EQ(st.preset_number_value, "NO3");
}

TEST(SpeedTestPresets, TheStoredFamilyDecidesBetweenPresetsOneToThreeAndFourToSix) {
  struct Case {
    std::optional<std::string> stored;
    const char* verdict;
    int preset;
  };
  // The verdict gives 1, 2 or 3 for low, middle and high, and a stored NO4 to NO6 adds 3: NO5 with
  // 高 gives 6. The stored number matters just for its family, so NO3 with 低 gives 1. Absent, empty
  // and unknown marks such as NO9 count as the first family.
  const Case cases[] = {{"NO5", "高", 6},        {"NO4", "低", 4}, {"NO6", "中", 5},
                        {"NO2", "高", 3},        {"NO3", "低", 1}, {"", "中", 2},
                        {std::nullopt, "高", 3}, {"NO9", "高", 3}};
  for (const auto& c : cases)
    EXPECT_EQ(preset_for_verdict(c.verdict, c.stored), c.preset) << c.stored.value_or("-");
}

struct StoredFamilyCase {
  platform::StoredValue stored;
  int preset;
};

class StoredFamily : public SpeedTestRun, public ::testing::WithParamInterface<StoredFamilyCase> {};

TEST_P(StoredFamily, AFastLineAppliesTheFastPresetOfTheStoredFamily) {
  begin({{"preset_number", GetParam().stored}});
  run_uploads({900, 900, 900, 900, 900});
  EXPECT_EQ(text("hante_txt"), "高");
  const std::string mark = "NO" + std::to_string(GetParam().preset);
  EXPECT_EQ(st.preset_number_value, mark);
  EXPECT_TRUE(win("video_preset" + std::to_string(GetParam().preset)).emphasized());
  // The stored mark is both input and output: it picks the family and is then overwritten with the
  // preset applied, so NO1 turns into NO3.
  EXPECT_EQ(std::get<std::string>(*stored("preset_number")), mark);  // saved by the configuration
}

// A number is no preset mark: it counts as absent.
INSTANTIATE_TEST_SUITE_P(Kinds, StoredFamily,
                         ::testing::Values(StoredFamilyCase{std::string("NO5"), 6},
                                           StoredFamilyCase{std::string("NO1"), 3},
                                           StoredFamilyCase{5.0, 3}));

TEST_F(SpeedTestRun, AStoredDetailedPageGoesBackToTheBasicPage) {
  // The stored value is the text "false", not a boolean; the next test stores a number under the
  // same key and expects the page to stay.
  begin({{"kihon_mode", std::string("false")}});
  app.capture.window.syousai_mode_change();
  run_uploads({500, 500, 500, 500, 500});
  EXPECT_EQ(at(el::window3).state(), el::window3.page1.name);
  EXPECT_TRUE(at(el::window3.kihon_mode).emphasized() || at(el::window3.syousai_mode).emphasized());
}

TEST_F(SpeedTestRun, AStoredKihonModeOfTheWrongKindLeavesThePage) {
  begin({{"kihon_mode", 0.0}});
  app.capture.window.syousai_mode_change();
  run_uploads({500, 500, 500, 500, 500});
  EXPECT_EQ(at(el::window3).state(), el::window3.page2.name);
}

TEST_F(SpeedTestRun, ClosingStepsConfigureTheCaptureAndStartAnAutomaticBroadcast) {
  begin();
  st.publish_encode = true;
  run_uploads({500, 500, 500, 500, 500});
  EXPECT_FALSE(at(el::speed_mat_mc).visible());
  EXPECT_EQ(at(el::setup_mc).state(), el::setup_mc.active.name);
  EXPECT_EQ(at(el::doPublish_mc).state(), el::doPublish_mc.broadcast_start.name);
  // mode_sets counts how often the camera was configured, so 1 means the closing steps did it
  // exactly once.
  EXPECT_EQ(capture.fake_camera(0).mode_sets, 1);
  EXPECT_EQ(at(el::prompt).text(), "タイトル名を選択し,放送開始ボタンで本放送が始まります.");
  EXPECT_TRUE(st.auto_publish_ID->running());
  EXPECT_EQ(st.auto_publish_ID->delay_ms(), 2000);
}

TEST_F(SpeedTestRun, SyncsAfterTheEndRunNothingAgain) {
  begin();
  st.publish_encode = true;
  run_uploads({500, 500, 500, 500, 500});
  // Stopping the timer by hand makes a second run of the closing steps visible, since that would
  // start it again.
  st.auto_publish_ID->stop();  // the broadcast started
  so->remote_change("5", platform::AmfValue("someone else's upload"));
  EXPECT_EQ(capture.fake_camera(0).mode_sets, 1);
  EXPECT_FALSE(st.auto_publish_ID->running());
  // A new test (after the teardown's reset and a new connection) runs again.
  app.capture.speed_test.reset();
  // The end of a run is remembered until reset(), so a second test needs the whole sequence:
  // reset, open, join answer, uploads. The record is then fetched again to point at the newly
  // opened object.
  app.capture.speed_test.open_test_object(*nc, "live_a");
  so = rtmp.connection(0).shared_object("live_a");
  so->join_sync();
  run_uploads({500, 500, 500, 500, 500});
  EXPECT_EQ(capture.fake_camera(0).mode_sets, 2);
}

TEST_F(SpeedTestRun, NoAutomaticBroadcastUnlessOneIsWanted) {
  begin();
  run_uploads({500, 500, 500, 500, 500});
  EXPECT_FALSE(st.auto_publish_ID->running());
}

TEST_F(SpeedTestRun, AnIosViewerHoldsTheCodecAtSorenson) {
  begin();
  // With transcoding on, the desktop presets would pick codec position 2; iOS_detected overrides
  // that and keeps 0.
  st.FFMPEG_transcodeenabled = true;
  st.iOS_detected = true;
  run_uploads({500, 500, 500, 500, 500});
  EXPECT_EQ(pos("video_codec"), 0);
}

TEST_F(SpeedTestRun, TheWatchdogGivesLowAfterFiveSecondsAndIgnoresALateAnswer) {
  begin();
  platform.advance_ms(1000);
  // Stops 1 ms short of the limit: the five seconds run from the upload at 1000 ms, not from the
  // join.
  platform.advance_ms(4999);
  EXPECT_EQ(text("hante_txt"), "");
  EXPECT_EQ(at(el::setup_mc).state(), el::setup_mc.passive.name);
  platform.advance_ms(1);
  EXPECT_TRUE(st.waite_time_out);
  EXPECT_EQ(text("hante_txt"), "低");
  EXPECT_EQ(st.preset_number_value, "NO1");
  EXPECT_EQ(at(el::setup_mc).state(), el::setup_mc.active.name);
  EXPECT_FALSE(st.connect_eventTimer->running());
  EXPECT_FALSE(at(el::speed_mat_mc).visible());
  const int configured = capture.fake_camera(0).mode_sets;

  so->success("1");  // too late
  EXPECT_EQ(slots_set(), (std::vector<std::string>{"1"}));
  EXPECT_EQ(capture.fake_camera(0).mode_sets, configured);
  platform.advance_ms(20000);
  EXPECT_EQ(capture.fake_camera(0).mode_sets, configured);
}

// A server without shared objects never answers the join: the watchdog runs from the join too.
TEST_F(SpeedTestRun, AnUnansweredJoinEndsTheTestLowAfterFiveSeconds) {
  join();
  st.publish_encode = true;
  EXPECT_TRUE(st.connect_eventTimer->running());
  platform.advance_ms(4999);
  EXPECT_EQ(at(el::setup_mc).state(), el::setup_mc.passive.name);
  EXPECT_TRUE(so->data.empty());
  platform.advance_ms(1);
  EXPECT_TRUE(st.waite_time_out);
  EXPECT_EQ(text("hante_txt"), "低");
  EXPECT_EQ(st.preset_number_value, "NO1");
  EXPECT_EQ(st.preset_number_Audio_value, "NO1");
  EXPECT_EQ(at(el::setup_mc).state(), el::setup_mc.active.name);
  EXPECT_EQ(at(el::doPublish_mc).state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_FALSE(at(el::speed_mat_mc).visible());
  EXPECT_FALSE(st.connect_eventTimer->running());
  EXPECT_EQ(capture.fake_camera(0).mode_sets, 1);
  EXPECT_TRUE(st.auto_publish_ID->running());

  // Stopped so that the check at the end can tell whether the late join started the broadcast
  // timer again.
  st.auto_publish_ID->stop();
  so->join_sync();  // too late: no uploads start and nothing is configured again
  platform.advance_ms(20000);
  EXPECT_TRUE(slots_set().empty());
  EXPECT_EQ(text("hante_txt"), "低");
  EXPECT_EQ(capture.fake_camera(0).mode_sets, 1);
  EXPECT_FALSE(st.auto_publish_ID->running());
}

TEST_F(SpeedTestRun, AnAnsweredJoinHandsTheWatchdogToTheFirstUpload) {
  join();
  // Leaves 1 s of the join's limit. Were the watchdog not stopped by the answer, it would come due
  // just as the first upload starts and could end the run low.
  platform.advance_ms(4000);
  so->join_sync();
  EXPECT_FALSE(st.connect_eventTimer->running());
  run_uploads({500, 500, 500, 500, 500});  // 1 s wait and 8 s of uploads: past the join's 5 s
  EXPECT_FALSE(st.waite_time_out);
  EXPECT_EQ(text("hante_txt"), "中");
}

TEST_F(SpeedTestRun, TheSyncLogListsEachChange) {
  begin();
  // A change with a name is written as name=code and one without a name as the code alone, each
  // after three spaces.
  so->sync({{"change", "x", {}}, {"clear", "", {}}});
  EXPECT_EQ(text("onSyncArea"), "計測モードON\n   x=change   clear");
}

TEST_F(SpeedTestRun, ResetClearsTheObjectAndTheCounters) {
  begin();
  // The two answers average 500, so a third upload is already under way and reset() is called in
  // the middle of a run.
  run_uploads({500, 500});
  app.capture.speed_test.reset();
  EXPECT_EQ(st.test_speed, nullptr);
  EXPECT_EQ(rtmp.log.back(), "c1/live_a clear");
  EXPECT_EQ(st.count, 0);
  EXPECT_EQ(st.speed_total, 0);
  EXPECT_EQ(st.startDate_gt, 0);
  EXPECT_FALSE(st.waite_time_out);
  EXPECT_EQ(text("progres_txt"), "");
  app.capture.speed_test.doUpdateValue();  // no object: nothing is counted or sent
  EXPECT_EQ(st.count, 0);
}

TEST(SpeedTestMath, PayloadPiecesWrapToThirtyTwoBitsAndTakeTheirMagnitude) {
  // A draw is scaled by 100000000000, wrapped to a signed 32-bit number and stripped of its sign.
  // 0.5 gives 50000000000; less 11 times 4294967296 that leaves 2755359744, which as a signed
  // number is -1539607552. 0.0214748364 gives 2147483640, just inside the range, and passes
  // unchanged.
  const std::vector<double> draws = {0.0, 0.5, 0.999999, 0.0214748364};
  std::size_t next = 0;
  const std::string payload = speed_test_payload(4, [&] { return draws[next++]; });
  EXPECT_EQ(payload,
            "0"
            "1539607552"
            "1215652192"
            "2147483640");
}

TEST(SpeedTestMath, SpeedIsWholeKilobitsPerSecondWithAtLeastOneMillisecondElapsed) {
  EXPECT_EQ(upload_speed_kbps(1000), 800);
  // 800000 / 3 = 266666.67 is cut, not rounded. Times from 0 up to 1 ms are raised to 1, which
  // also avoids a division by zero, while a negative time gives 0 instead of a negative speed.
  EXPECT_EQ(upload_speed_kbps(3), 266666);
  EXPECT_EQ(upload_speed_kbps(1), 800000);
  EXPECT_EQ(upload_speed_kbps(0.4), 800000);
  EXPECT_EQ(upload_speed_kbps(0), 800000);  // answered within the clock's millisecond
  EXPECT_EQ(upload_speed_kbps(-5), 0);      // the clock went back
  EXPECT_EQ(speed_verdict(400), "低");
  EXPECT_EQ(speed_verdict(401), "中");
  EXPECT_EQ(speed_verdict(750), "中");
  EXPECT_EQ(speed_verdict(751), "高");
}

}  // namespace
}  // namespace vexa::test
