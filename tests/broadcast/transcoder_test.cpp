// The transcoder of an MP4 broadcast: the probe after the capacity check, the start request in
// the web view 5000 ms later with its message, the 60 s notice, and the view's show/hide rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/broadcast/broadcast_fixture.hpp"
#include "views/web_views.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Lines = std::vector<std::string>;

// The transcoder's messages are appended to this line, so the prompt checks build on it.
constexpr const char* started = "本放送を開始しました.LOCKボタンで画面が固定されます.";
// A capacity reply with no one connected and limits of 9999, so the check passes and the start
// goes on to the probe.
const std::string room =
    "<r><data><connectionCounter.current>0</connectionCounter.current>"
    "<jp.co.dorn.mediaManager.connectionLimit.maxConnections>9999</"
    "jp.co.dorn.mediaManager.connectionLimit.maxConnections>"
    "<jp.co.dorn.mediaManager.connectionLimit.maxStreams>9999</"
    "jp.co.dorn.mediaManager.connectionLimit.maxStreams>"
    "</data></r>";

// Each test starts an MP4 broadcast with start_to_probe, answers the transcoder probe by hand and
// moves the virtual clock over the 5000 ms to the page request. The fake web view records the
// loaded addresses, and its rectangle tells whether it is shown. Start parameters, flags and
// timers are read from the shared state st.
class TranscoderTest : public BroadcastFixture {
 protected:
  // The transcoder is switched on before title 1, the MP4 one, is chosen; the tests pick the codec
  // later.
  void SetUp() override {
    start();
    transcoder(true);
    choose_title(1);
  }
  // An MP4 broadcast whose capacity check passed: the probe is in flight.
  void start_to_probe(int codec) {
    // Codec 0 is Sorenson and 1 is H.264. The newest client is looked up again for the second
    // reply, and the last address sent proves that the probe went out.
    select("video_codec", codec);
    press();
    ASSERT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
    platform.http.clients().back()->complete(room);
    platform.http.clients().back()->complete(room);
    ASSERT_EQ(platform.http.sent_urls().back(), "http://tc.example/start.php");
  }
  // Looked up by its loader at each call, so it doesn't depend on how many clients were made
  // before.
  ScriptedHttpClient& probe() { return platform.http.client(st.FFMPEGloader.get()); }
  FakeWebView& view() { return *platform.web_views.view("webView"); }
  // Visibility is judged by size: a view with no width or no height counts as hidden.
  bool view_shown() { return view().rect().width > 0 && view().rect().height > 0; }
};

// The text "tr param error" is the marker of a working transcoder, not a failure: the probe sends
// no parameters, and transcoder_erro stays false. The page address is the probe's with the
// parameters added; oc carries the published name movie_flv and ec the name without _flv.
TEST_F(TranscoderTest, AnH264TitleIsTransratedFiveSecondsAfterTheProbeWithNoNotice) {
  start_to_probe(1);
  probe().complete("<html>tr param error</html>");
  EXPECT_TRUE(st.ffmpeg_tanscoderenabled);
  EXPECT_FALSE(st.transcoder_erro);
  platform.advance_ms(4999);
  EXPECT_TRUE(view().loads().empty());
  platform.advance_ms(1);
  EXPECT_EQ(view().loads(),
            (Lines{"http://tc.example/start.php?tr=transrate&os=media.example&oa=live&oc=movie_flv"
                   "&es=media.example&ea=live&ec=movie"}));
  EXPECT_EQ(st.ffmpeg_param,
            "tr=transrate&os=media.example&oa=live&oc=movie_flv&es=media.example&ea=live&ec=movie");
  EXPECT_EQ(prompt(), std::string(started) + " Transrateを開始しました.");
  // Transrating has no one-minute wait to announce, so neither notice timer may run.
  EXPECT_FALSE(st.Transcode_textTimer_ID->running());
  EXPECT_FALSE(st.Transcode_textTimer2_ID->running());
  EXPECT_FALSE(st.FFMPEG_transcoderurl_ID->running());
  // Shown over the monitor video while it loads.
  const ui::Rect monitor = at(el::videoresive).rect();
  EXPECT_EQ(view().rect().x, monitor.x);
  EXPECT_EQ(view().rect().width, monitor.width);
}

// The frame rate chooses which of the two notice timers runs: 30 fps takes Transcode_textTimer_ID,
// 7 fps takes Transcode_textTimer2_ID.
struct NoticeCase {
  int fps_position;  // 0: 30 fps, 3: 7 fps
  bool short_timer;  // Transcode_textTimer2_ID
};

class TranscodeNotice : public TranscoderTest, public ::testing::WithParamInterface<NoticeCase> {};

// The minute counts from the page request, not from the probe's reply. Both timers last 60000 ms
// here and lead to the same text, so the cases differ just in which one is running.
TEST_P(TranscodeNotice, ASorensonTitleIsTranscodedAndTheNoticeFollowsAMinuteLater) {
  select("fps_mc", GetParam().fps_position);
  start_to_probe(0);
  probe().complete("tr param error");
  platform.advance_ms(5000);
  EXPECT_EQ(st.ffmpeg_param.rfind("tr=transcode&", 0), 0u);
  EXPECT_EQ(prompt(), std::string(started) +
                          " Transcodeを開始しました.\n約1分間そのままで,しばらくお待ちください..");
  EXPECT_EQ(st.Transcode_textTimer2_ID->running(), GetParam().short_timer);
  EXPECT_EQ(st.Transcode_textTimer_ID->running(), !GetParam().short_timer);
  platform.advance_ms(59999);
  EXPECT_NE(prompt().find("約1分間"), std::string::npos);
  platform.advance_ms(1);
  EXPECT_EQ(prompt(),
            std::string(started) + " Transcodeを開始しました.\nモニター受信および視聴が可能です.");
  EXPECT_FALSE(st.Transcode_textTimer_ID->running());
  EXPECT_FALSE(st.Transcode_textTimer2_ID->running());
}

INSTANTIATE_TEST_SUITE_P(Table, TranscodeNotice,
                         ::testing::Values(NoticeCase{0, false}, NoticeCase{3, true}));

// Without the marker the broadcast stays on air under its _flv name, with no conversion and no
// message.
TEST_F(TranscoderTest, AProbeReplyWithoutTheMarkerStartsNothingAndShowsNothing) {
  start_to_probe(1);
  take_prompts();
  probe().complete("<html>Not Found</html>");
  platform.advance_ms(60000);
  EXPECT_TRUE(view().loads().empty());
  EXPECT_TRUE(take_prompts().empty());
  EXPECT_FALSE(st.ffmpeg_tanscoderenabled);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  EXPECT_EQ(stream()->name, "movie_flv");
}

// A security error gives code 4 and an I/O error code 5. Both put the button back to start, which
// lets the second half of the test begin a new broadcast.
TEST_F(TranscoderTest, ProbeErrorsStopTheBroadcastWithCodes4And5) {
  start_to_probe(1);
  probe().security_error();
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_EQ(prompt(),
            "Error#4.変換処理に問題が発生しています.しばらく待ってから放送を開始してください.");
  start_to_probe(1);
  probe().io_error();
  EXPECT_EQ(prompt(),
            "Error#5.変換処理に問題が発生しています.しばらく待ってから放送を開始してください.");
}

// The reply carries the marker but comes after the stop, so it must not arm the 5000 ms start.
TEST_F(TranscoderTest, AProbeAnsweredAfterTheStopStartsNoConversion) {
  start_to_probe(1);
  press();
  probe().complete("tr param error");
  platform.advance_ms(5000);
  EXPECT_TRUE(view().loads().empty());
  EXPECT_FALSE(st.ffmpeg_tanscoderenabled);
}

// The window opens after the probe's reply, so whether the view is shown is decided when the page
// is requested, not earlier. The request itself goes out in either case.
TEST_F(TranscoderTest, WithTheSettingsWindowOpenThePageLoadsUnseen) {
  start_to_probe(1);
  probe().complete("tr param error");
  at(el::window3).set_visible(true);
  platform.advance_ms(5000);
  EXPECT_EQ(view().loads().size(), 1u);
  EXPECT_FALSE(view_shown());
}

TEST_F(TranscoderTest, WithRemoteAssistanceThePageLoadsUnseen) {
  remote_assist(true);
  start_to_probe(1);
  probe().complete("tr param error");
  platform.advance_ms(5000);
  EXPECT_EQ(view().loads().size(), 1u);
  EXPECT_FALSE(view_shown());
}

// Hiding for the settings window can be undone as long as ffmpeg_tanscoderenabled is set. The
// finished load clears that flag, and from then on webView_visible_true shows nothing.
TEST_F(TranscoderTest, ALoadedPageHidesTheViewForGood) {
  start_to_probe(1);
  probe().complete("tr param error");
  platform.advance_ms(5000);
  ASSERT_TRUE(view_shown());
  webView_visible_false(app.ctx);  // the settings window opened
  EXPECT_FALSE(view_shown());
  webView_visible_true(app.ctx);  // and closed again
  EXPECT_TRUE(view_shown());
  view().finish_load();
  EXPECT_FALSE(view_shown());
  EXPECT_FALSE(st.ffmpeg_tanscoderenabled);
  webView_visible_true(app.ctx);
  EXPECT_FALSE(view_shown());
}

// The 60 s at the end outlast the notice: had its timer survived the stop, its text would have
// replaced the stop message.
TEST_F(TranscoderTest, TheStopHidesTheViewAndEndsTheTimers) {
  start_to_probe(0);
  probe().complete("tr param error");
  platform.advance_ms(5000);
  ASSERT_TRUE(st.Transcode_textTimer_ID->running());
  press();
  EXPECT_FALSE(view_shown());
  EXPECT_FALSE(st.ffmpeg_tanscoderenabled);
  EXPECT_FALSE(st.Transcode_textTimer_ID->running());
  platform.advance_ms(60000);
  EXPECT_EQ(prompt(),
            "放送を一次停止しました.放送を終了する場合は,切断してください.録画設定をしている場合は,"
            "切断で終了となります.");
}

// Values are percent-encoded one by one, & as %26 and = as %3D. Left raw, this name would add a
// second tr parameter to the address.
TEST_F(TranscoderTest, StartParametersCannotAddParametersToThePage) {
  st.sname = "media.example&tr=x";
  start_to_probe(1);
  probe().complete("tr param error");
  platform.advance_ms(5000);
  EXPECT_EQ(st.ffmpeg_param,
            "tr=transrate&os=media.example%26tr%3Dx&oa=live&oc=movie_flv&es=media.example%26tr%3Dx&"
            "ea=live&ec=movie");
}

// The page hasn't finished loading here, so each way of hiding the view must bring it back when it
// is undone.
TEST_F(TranscoderTest, TheFullScreenAndTheSettingsWindowHideAndShowTheView) {
  start_to_probe(1);
  probe().complete("tr param error");
  platform.advance_ms(5000);
  app.views.full_screen.fullscreen_switch();
  EXPECT_FALSE(view_shown());
  app.views.full_screen.fullscreen_switch();
  EXPECT_TRUE(view_shown());
  app.capture.window.fl_window3_mat();
  EXPECT_FALSE(view_shown());
  app.capture.window.window3_mat_close_enabled();
  EXPECT_TRUE(view_shown());
}

}  // namespace
}  // namespace vexa::test
