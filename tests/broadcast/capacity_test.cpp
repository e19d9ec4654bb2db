// The capacity check of an MP4 broadcast against the media host's monitor, and how its failure
// reports reach the stop message (every row of the stop-message table is here).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broadcast/capacity_check.hpp"
#include "tests/broadcast/broadcast_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Lines = std::vector<std::string>;

// Builds a monitor answer from the two limits (C connections, S streams) and the two current
// counts (c connections, s streams). The numbers are cut to whole ones because std::to_string on a
// double would write 10 as "10.000000". The client count is a fixed 3 whatever the case, so it has
// no part in the expected results.
std::string monitor_reply(double C, double S, double c, double s) {
  auto n = [](double v) { return std::to_string(static_cast<long long>(v)); };
  return "<?xml version=\"1.0\"?><result><data><connectionCounter.current>" + n(c) +
         "</connectionCounter.current><streamCount>" + n(s) +
         "</streamCount><clientCount>3</clientCount>"
         "<jp.co.dorn.mediaManager.connectionLimit.maxConnections>" +
         n(C) +
         "</"
         "jp.co.dorn.mediaManager.connectionLimit.maxConnections><jp.co.dorn.mediaManager."
         "connectionLimit.maxStreams>" +
         n(S) + "</jp.co.dorn.mediaManager.connectionLimit.maxStreams></data></result>";
}

// Start of the address expected while no tunnel port is set. The application name is the last
// parameter, so a test appends it to get the full address.
const std::string monitor =
    "http://media.example/jp-co-dorn-_media_application_monitor?api_key=vexaMonitorKey000001"
    "&action=getApplicationInformation&app=";

// Sets up the combination that makes a start run the check: an available transcoder and the MP4
// title. An FLV title would send no request at all.
class Capacity : public BroadcastFixture {
 protected:
  void SetUp() override {
    start();
    transcoder(true);
    choose_title(1);
  }
  // Leaves the broadcast on air with the first monitor query still unanswered; the test decides
  // how it ends through last_query().
  void start_mp4() {
    press();
    ASSERT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  }
  // The latest client the check made (the transcoder probe's loader is older).
  ScriptedHttpClient& last_query() { return *platform.http.clients().back(); }
  std::vector<std::string> urls() { return platform.http.sent_urls(); }
};

// One monitor answer, in the argument order of monitor_reply(), and whether the check goes on
// after it.
struct StageCase {
  std::string name;
  double C, S, c, s;
  bool passes;
};

class FirstStage : public Capacity, public ::testing::WithParamInterface<StageCase> {};

// A passing first answer shows as a second request for the same application, with the broadcast
// still on air. A failing one sends nothing more, sets code 1 and takes the broadcast off air with
// the 1A message.
TEST_P(FirstStage, RoomOfTwoOrNoConnectionsLetsTheSecondQueryGoElseCode1) {
  const auto& t = GetParam();
  start_mp4();
  last_query().complete(monitor_reply(t.C, t.S, t.c, t.s));
  if (t.passes) {
    EXPECT_EQ(urls(), (Lines{monitor + "live", monitor + "live"}));
    EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  } else {
    EXPECT_EQ(urls(), (Lines{monitor + "live"}));
    EXPECT_EQ(st.FFMPEG_transcode_error, 1);
    EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
    EXPECT_EQ(prompt(),
              "Error#1A.同時接続数が上限を超えるため,放送を中止しました.切断後,"
              "しばらく待ってから接続し,放送を開始してください.");
  }
}

// 9999 stands for "no limit", and the room left has to be at least two. With streams limited to
// 10, 8 in use leave 2 and pass, while 9 leave 1 and fail. With only connections limited, 50 - 49
// = 1 fails. With both unlimited the connections count: 9999 - 9997 = 2 passes although the stream
// count alone would leave 0. With both limited there is no room figure, so the case fails despite
// 49 free connections. No current connection passes in either situation.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstStage,
    ::testing::Values(StageCase{"StreamRoomTwo", 9999, 10, 5, 8, true},
                      StageCase{"StreamRoomOne", 9999, 10, 5, 9, false},
                      StageCase{"StreamRoomOneButNoConnections", 9999, 10, 0, 9, true},
                      StageCase{"ConnectionRoomOne", 50, 9999, 49, 1, false},
                      StageCase{"BothUnlimitedConnectionsCount", 9999, 9999, 9997, 9999, true},
                      StageCase{"BothUnlimitedRoomOne", 9999, 9999, 9998, 0, false},
                      StageCase{"NeitherUnlimitedNoConnections", 50, 50, 0, 0, true},
                      StageCase{"NeitherUnlimited", 50, 50, 1, 0, false}),
    [](const auto& info) { return info.param.name; });

class SecondStage : public Capacity, public ::testing::WithParamInterface<StageCase> {};

// The first answer reports no connections and so always lets the check go on; last_query() then
// means the client of the second query. Passing here shows as a third request, to the transcoder's
// address. Failing sets code 6, which the user sees as 1B, so the two stages can be told apart.
TEST_P(SecondStage, RoomOfTwoProbesTheTranscoderElseCode6WithoutTheNoConnectionException) {
  const auto& t = GetParam();
  start_mp4();
  last_query().complete(monitor_reply(9999, 9999, 0, 0));
  last_query().complete(monitor_reply(t.C, t.S, t.c, t.s));
  if (t.passes) {
    EXPECT_EQ(urls(), (Lines{monitor + "live", monitor + "live", "http://tc.example/start.php"}));
  } else {
    EXPECT_EQ(urls().size(), 2u);
    EXPECT_EQ(st.FFMPEG_transcode_error, 6);
    EXPECT_EQ(prompt(),
              "Error#1B.同時接続数が上限を超えるため,放送を中止しました.切断後,"
              "しばらく待ってから接続し,放送を開始してください.");
  }
}

// The second row has the same figures as a passing row of the first stage: 10 - 9 leaves 1, and
// having no connections no longer excuses it. The last row fails for the same reason, since two
// real limits give no room figure.
INSTANTIATE_TEST_SUITE_P(Table, SecondStage,
                         ::testing::Values(StageCase{"StreamRoomTwo", 9999, 10, 5, 8, true},
                                           StageCase{"NoConnectionsRoomOne", 9999, 10, 0, 9, false},
                                           StageCase{"NeitherUnlimited", 50, 50, 0, 0, false}),
                         [](const auto& info) { return info.param.name; });

// The fields are connection limit, stream limit, connections, streams. The limited side is the one
// counted: 10 - 7 = 3 streams in the second line, 10 - 4 = 6 connections in the third. Two real
// limits give no value, which is different from a room of 0.
TEST(AfterCount, BothLimitsAtNoLimitCountConnections) {
  EXPECT_EQ(after_count({9999, 9999, 40, 7}), 9999 - 40);
  EXPECT_EQ(after_count({9999, 10, 40, 7}), 3);
  EXPECT_EQ(after_count({10, 9999, 4, 7}), 6);
  EXPECT_FALSE(after_count({10, 10, 0, 0}));
}

// A reply with a data element is readable even if numbers are missing in it; those become 0.
// Without a data element, or when the text is not XML or is empty, there is no result at all, and
// the caller can tell that from a count of zero.
TEST(MonitorReply, MissingNumbersCountAsZeroAndUnreadableRepliesGiveNone) {
  const auto counts = parse_monitor_reply(
      "<r><data><streamCount>4</streamCount></data><data><streamCount>9</streamCount></data></r>");
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->streams, 4);  // the first data element
  EXPECT_EQ(counts->connections, 0);
  EXPECT_EQ(counts->max_connections, 0);
  EXPECT_FALSE(parse_monitor_reply("<r><nodata/></r>"));
  EXPECT_FALSE(parse_monitor_reply("503 Service Unavailable"));
  EXPECT_FALSE(parse_monitor_reply(""));
}

// The cut is made at the first ending, not the last, so "a_receiver_receiver" becomes "a". An
// ending at the very start is left alone, because cutting there would leave an empty name.
TEST(LiveApplication, CutBeforeTheFirstReceiverEndingThatStandsAfterTheFirstCharacter) {
  EXPECT_EQ(live_application("live_receiver"), "live");
  EXPECT_EQ(live_application("a_receiver_receiver"), "a");
  EXPECT_EQ(live_application("_receiver"), "_receiver");
  EXPECT_EQ(live_application("live"), "live");
}

// Both queries come from the same state value: "acme_receiver" is shortened to "acme" for the
// first and sent unchanged for the second. With a name that has no such ending, as in the other
// tests, the two addresses are equal.
TEST_F(Capacity, TheFirstQueryNamesTheLiveApplicationTheSecondTheWholeName) {
  st.apname = "acme_receiver";
  start_mp4();
  last_query().complete(monitor_reply(9999, 9999, 0, 0));
  EXPECT_EQ(urls(), (Lines{monitor + "acme", monitor + "acme_receiver"}));
}

// The second client is created while the first reply is being handled, so the count is read just
// before that reply. The consecutive ids show that no other client was made between the two
// queries.
TEST_F(Capacity, EachQueryHasItsOwnClient) {
  start_mp4();
  const int before = platform.http.created();
  last_query().complete(monitor_reply(9999, 9999, 0, 0));
  EXPECT_EQ(platform.http.created(), before + 1);
  EXPECT_EQ(platform.http.sent().at(0).client_id + 1, platform.http.sent().at(1).client_id);
}

// The second entry of the port list ends up in the address and the first does not. The key is read
// from the state as well and takes the place of the one in the usual prefix.
TEST_F(Capacity, TheMonitorIsAskedOnTheTunnelPortAndPort80StaysImplicit) {
  st.rtmp_ports = {19350, 8080};
  st.monitor_key = "ABCDEFGHIJ0123456789";
  start_mp4();
  EXPECT_EQ(urls(), (Lines{"http://media.example:8080/"
                           "jp-co-dorn-_media_application_monitor?api_key=ABCDEFGHIJ0123456789"
                           "&action=getApplicationInformation&app=live"}));
}

// The ampersand and the equals sign are percent-encoded as %26 and %3D, so the whole text remains
// the value of the app parameter and the action parameter before it stays the only one.
TEST_F(Capacity, AnApplicationNameCannotAddQueryParameters) {
  st.apname = "live&action=drop";
  start_mp4();
  EXPECT_EQ(urls(), (Lines{monitor + "live%26action%3Ddrop"}));
}

// The start message is taken away first, so an empty list afterwards proves that the reply itself
// showed nothing. Unlike a failed count, an unreadable answer sets no code and leaves the
// broadcast on air.
TEST_F(Capacity, AnUnreadableReplyEndsTheCheckSilentlyAndTheBroadcastGoesOn) {
  start_mp4();
  take_prompts();
  last_query().complete("<html>gateway error</html>");
  EXPECT_EQ(urls().size(), 1u);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_stop.name);
  EXPECT_TRUE(take_prompts().empty());
  EXPECT_EQ(st.FFMPEG_transcode_error, 0);
}

// Covers both queries: the security error hits the second one and gives code 2, the I/O error hits
// the first one of a new start and gives code 3.
TEST_F(Capacity, QueryErrorsStopTheBroadcastWithCodes2And3) {
  start_mp4();
  last_query().complete(monitor_reply(9999, 9999, 0, 0));
  last_query().security_error();
  EXPECT_EQ(prompt(),
            "Error#2.配信サーバーで問題が発生しています.ログアウト後,"
            "しばらく待ってから再接続してください.");
  EXPECT_TRUE(st.transcoder_erro);

  // The error flag is still set from the failure above, yet the press starts a broadcast and a
  // fresh check.
  press();
  last_query().io_error();
  EXPECT_EQ(prompt(),
            "Error#3.配信サーバーで問題が発生しています.ログアウト後,"
            "しばらく待ってから再接続してください.");
}

// The buffer is empty, so the second press completes the stop at once while the query is still
// open. Its late answer leaves no room (10 - 10 = 0) and is still recorded, but it must not touch
// the button, the status line or the stream.
TEST_F(Capacity, AFailureAfterTheUserStoppedChangesOnlyTheCodeAndFlag) {
  start_mp4();
  press();
  ASSERT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  take_prompts();
  stream_log();
  // Lowered by hand so that finding it raised below can only come from the late answer.
  st.transcoder_erro = false;
  last_query().complete(monitor_reply(9999, 10, 5, 10));
  EXPECT_EQ(st.FFMPEG_transcode_error, 1);
  EXPECT_TRUE(st.transcoder_erro);
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_TRUE(take_prompts().empty());
  EXPECT_TRUE(stream_log().empty());  // in particular no new broadcast
}

// The late answer has plenty of room, but with the broadcast over there is nothing left to check,
// so the request count stays at one.
TEST_F(Capacity, RoomAfterTheUserStoppedStartsNoSecondQuery) {
  start_mp4();
  press();
  last_query().complete(monitor_reply(9999, 9999, 0, 0));
  EXPECT_EQ(urls().size(), 1u);
}

// One queued second keeps the stop from completing. The buffer is then emptied without moving the
// clock, so no drain poll can finish the job: it is the failed check (50 - 49 = 1) that runs the
// stop again, finds nothing queued and completes it with its own message.
TEST_F(Capacity, AFailureWhileDrainingRepeatsTheStopRoad) {
  start_mp4();
  stream()->buffer_length = 1;
  press();
  ASSERT_EQ(publish_state(), el::doPublish_mc.broadcast_stop_processing.name);
  stream()->buffer_length = 0;
  last_query().complete(monitor_reply(50, 9999, 49, 0));
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_NE(prompt().find("Error#1A."), std::string::npos);
}

// Every row of the stop-message table, reached as a user would: flags and code as the sign-in
// and the checks left them, then a start and a stop.
struct StopMessageCase {
  std::string name;
  bool available;   // FFMPEG_transcodeenabled
  bool erro;        // transcoder_erro
  int code;         // FFMPEG_transcode_error
  int title;        // 0 FLV, 1 MP4
  bool same_title;  // remote assistance on and the instructor publishes the title
  std::string message;
};

class StopMessage : public BroadcastFixture,
                    public ::testing::WithParamInterface<StopMessageCase> {};

// Rows end in one of two ways: a refused start shows its message on the first press, a running
// broadcast shows it on the stop. The monitor query of an MP4 start is left unanswered, so the
// code stays as the row set it.
TEST_P(StopMessage, IsChosenWhenTheStopCompletes) {
  const auto& c = GetParam();
  start();
  // Written directly and not through transcoder(), which would raise the error flag whenever the
  // transcoder is unavailable; one row needs it unavailable with the flag down.
  st.FFMPEG_transcodeenabled = c.available;
  st.transcoder_url = "http://tc.example/start.php";
  choose_title(c.title);
  if (c.same_title) {
    remote_assist(true);
    st.remote_stream = "Live A";
  }
  st.transcoder_erro = c.erro;
  st.FFMPEG_transcode_error = c.code;
  press();
  // Pressing again after a refused start would start over, so the stop is pressed only when the
  // broadcast is on air.
  if (publish_state() == el::doPublish_mc.broadcast_stop.name) press();
  EXPECT_EQ(publish_state(), el::doPublish_mc.broadcast_start.name);
  EXPECT_EQ(prompt(), c.message);
}

const std::string paused =
    "放送を一次停止しました.放送を終了する場合は,切断してください.録画設定をしている場合は,"
    "切断で終了となります.";
// Shared by codes 1 and 6, which differ in the prefix alone: 1A for the first query, 1B for the
// second.
const std::string crowded =
    "同時接続数が上限を超えるため,放送を中止しました.切断後,しばらく待ってから接続し,"
    "放送を開始してください.";
// Shared by codes 2 and 3, told apart by the number in the prefix.
const std::string server =
    "配信サーバーで問題が発生しています.ログアウト後,しばらく待ってから再接続してください.";
const std::string conversion =
    "変換処理に問題が発生しています.しばらく待ってから放送を開始してください.";

// The rows narrow down step by step. With the flag down the code is ignored, so code 4 still gives
// the pause text. With the flag up an FLV title also gives the pause text, whatever the code. For
// an MP4 title without a transcoder, code 9 means maintenance and code 2 gives the unregistered
// text. With a transcoder, codes 1 to 6 have their own texts and code 0 falls through to the
// general one.
INSTANTIATE_TEST_SUITE_P(
    Table, StopMessage,
    ::testing::Values(StopMessageCase{"NoFlagPaused", true, false, 4, 1, false, paused},
                      StopMessageCase{"NoFlagSameTitle", false, false, 0, 0, true,
                                      "同じタイトル名では、放送できません.放送を停止しました."},
                      StopMessageCase{"Maintenance", false, true, 9, 1, false,
                                      "MP4形式のライブ配信オプションは現在メンテナンス中のため,"
                                      "\n放送できません.しばらく待ってから放送を開始してください."},
                      StopMessageCase{"Unregistered", false, true, 2, 1, false,
                                      "MP4形式のライブ配信オプションが未登録のため,"
                                      "ご利用できません.FVL形式のタイトルを選択してください."},
                      StopMessageCase{"FlvTitleAnyCode", true, true, 3, 0, false, paused},
                      StopMessageCase{"FlvTitleNoTranscoder", false, true, 9, 0, false, paused},
                      StopMessageCase{"Code1", true, true, 1, 1, false, "Error#1A." + crowded},
                      StopMessageCase{"Code2", true, true, 2, 1, false, "Error#2." + server},
                      StopMessageCase{"Code3", true, true, 3, 1, false, "Error#3." + server},
                      StopMessageCase{"Code4", true, true, 4, 1, false, "Error#4." + conversion},
                      StopMessageCase{"Code5", true, true, 5, 1, false, "Error#5." + conversion},
                      StopMessageCase{"Code6", true, true, 6, 1, false, "Error#1B." + crowded},
                      StopMessageCase{"OtherCode", true, true, 0, 1, false,
                                      "変換ができないため,放送を中止しました."}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vexa::test
