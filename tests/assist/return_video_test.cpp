// The return video: connection, delayed playback, status texts, metadata with the slow-peer
// warning, recovery; and the position map.

#include <cmath>
#include <string>
#include <vector>

#include "assist/position_map.hpp"
#include "core/status_line.hpp"
#include "tests/assist/assist_fixture.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using platform::AmfValue;
using Lines = std::vector<std::string>;

// Drives the return view through fake connections, streams and surfaces, with a clock the tests
// advance by hand. Announcing Bob creates a connection, its success starts a five second wait, and
// only then is a stream created whose play_start status attaches the view. From there the tests
// send statuses or metadata and read the result from the screen elements, the shared state and the
// log of the fake connections. MapTest builds on the same steps to check the position map, which
// opens from a button in instructor mode.
class ReturnVideoTest : public AssistFixture {
 protected:
  // Yields the newest connection at the time of the call, so after a reconnect it is a different
  // object. A test that still needs the old one must keep a reference or use its index.
  ConnectionRecord& return_connection() { return *rtmp.connections().back(); }
  // Bob found, his stream playing in the return view.
  PlayedStreamRecord& play_bob() {
    // The order matters: the connection exists only after the announcement, the delay runs from
    // its success, and played_stream() is null until the 5000 ms are over, yet it is dereferenced
    // here unchecked.
    announce_bob();
    return_connection().succeed();
    test_app.platform.advance_ms(5000);
    auto& stream = *return_connection().played_stream();
    stream.status(platform::rtmp_code::play_start);
    return stream;
  }
  static AmfValue metadata(double width, double height, double framerate) {
    // Width, height and frame rate go in as AMF numbers; tests that need text or missing fields
    // build their own array.
    return AmfValue::ecma_array({{"width", width},
                                 {"height", height},
                                 {"framerate", framerate},
                                 {"videocodecid", 7},
                                 {"audiocodecid", "mp4a"}});
  }
  FakeVideoSurface& view() { return surfaces.fake("videoremote"); }
};

TEST_F(ReturnVideoTest, ConnectsThenPlaysThePeersStreamFiveSecondsLaterWithoutBuffer) {
  announce_bob();
  auto& connection = return_connection();
  EXPECT_EQ(connection.id, "c2");
  connection.succeed();
  EXPECT_EQ(at(el::prompt).text(), "bob_ch01のストリームに接続中です.");
  EXPECT_EQ(at(el::prompt).format(), st().tf4);
  // Empties the log, so that the comparison below sees just what the timer tick causes.
  rtmp.take_log();
  // 4999 ms and then 1 ms pin the delay to exactly 5000 ms; a single longer step would also pass
  // with a shorter delay.
  test_app.platform.advance_ms(4999);
  EXPECT_EQ(connection.played_stream(), nullptr);
  test_app.platform.advance_ms(1);
  EXPECT_EQ(rtmp.take_log(), (Lines{"c2.v1 create", "c2.v1 buffer_time 0", "c2.v1 play bob_s"}));
  // The timer fires once; left running, it would come due again during playback.
  EXPECT_FALSE(st().nsPlayremote_timer_ID->running());

  // Shown by hand, so that play_start has something to hide.
  at(el::moni_mat).set_visible(true);
  auto& stream = *connection.played_stream();
  stream.status(platform::rtmp_code::play_start);
  EXPECT_EQ(at(el::prompt).text(), "bob_ch01のストリームに接続できました.");
  EXPECT_TRUE(view().attached());
  EXPECT_TRUE(at(el::videoremote).visible());
  EXPECT_TRUE(at(el::remotemoni_mat).visible());
  EXPECT_FALSE(at(el::moni_mat).visible());
  EXPECT_TRUE(st().updateStreamValues2_ID->running());
  EXPECT_NE(st().nsPlayremote, nullptr);
}

TEST_F(ReturnVideoTest, AClosedReturnConnectionEndsInstructorModeAndReconnectsAtOnce) {
  play_bob();
  // Instructor mode and a caption are set up first; otherwise the checks after the close would
  // hold without any clean-up.
  app().views.full_screen.remote_fullscreen_switch();
  at(el::remote_video_fps_bft_view.fpsText).set_text("15fps");
  return_connection().status(platform::rtmp_code::connect_closed);

  EXPECT_EQ(at(el::prompt).text(), "bob_ch01のストリームが切断されました.");
  EXPECT_FALSE(st().remote_fullScreen);
  EXPECT_FALSE(view().attached());
  EXPECT_FALSE(st().updateStreamValues2_ID->running());
  EXPECT_EQ(at(el::remote_video_fps_bft_view.fpsText).text(), "");
  EXPECT_FALSE(at(el::remotemoni_mat).visible());
  EXPECT_TRUE(at(el::moni_mat).visible());
  for (const char* hidden : {"remote_video_fps_bft_view", "remote_pointer_mat_r", "remote_text_r",
                             "remote_video_view_updown"}) {
    EXPECT_FALSE(at_path(hidden).visible()) << hidden;
  }
  // Bob's presence slot is still there: a new return connection right away.
  EXPECT_EQ(return_connection().id, "c3");
  EXPECT_EQ(return_connection().uri, "rtmp://127.0.0.1:1935/live_zadmin");
  // The new connection has not succeeded yet, so there is no stream to point to.
  EXPECT_EQ(st().nsPlayremote, nullptr);
}

TEST_F(ReturnVideoTest, AMissingStreamDropsTheConnectionAndWaitsForTheNextPresenceSync) {
  announce_bob();
  return_connection().succeed();
  test_app.platform.advance_ms(5000);
  rtmp.take_log();
  return_connection().played_stream()->status(platform::rtmp_code::play_stream_not_found);
  EXPECT_EQ(at(el::prompt).text(), "bob_ch01の映像が受信できません.");
  EXPECT_EQ(rtmp.take_log(), (Lines{"c2.v1 close", "c2 close"}));
  // Delivers the status queued by the close. If it were still heard, the prompt would change to
  // the disconnected text and a new connection would follow at once, as after a close from the
  // server.
  test_app.platform.run_pending();  // the close's own status is not heard
  EXPECT_EQ(at(el::prompt).text(), "bob_ch01の映像が受信できません.");
  EXPECT_EQ(rtmp.connections().size(), 2u);
  // The changed slot is neither Bob's nor on this channel. Bob's own slot is still present, so the
  // sync alone is enough to connect to him again.
  so("test_so").remote_change("carol_ch02;x", "Streamed");  // any sync of the presence object
  EXPECT_EQ(return_connection().id, "c3");
}

TEST_F(ReturnVideoTest, FailedOrRejectedConnectsKeepTheConnectionObject) {
  announce_bob();
  return_connection().status(platform::rtmp_code::connect_rejected);
  return_connection().status(platform::rtmp_code::connect_failed);
  // A sync makes a connection only when none is held. Unlike a close, a rejection or failure
  // leaves nc_remote set, so the count stays at 2 even though Bob's stream name has changed.
  so("test_so").remote_change("bob_ch01;bob_s2", "Streamed");
  EXPECT_EQ(rtmp.connections().size(), 2u);
  EXPECT_NE(st().nc_remote, nullptr);
}

TEST_F(ReturnVideoTest, APlaybackStartStillDueIsDroppedWithItsConnection) {
  announce_bob();
  return_connection().succeed();
  // Leaves 3000 ms of the first delay. The 5000 ms advanced after the close run past that point,
  // so a start left over from c2 would show up on c3.
  test_app.platform.advance_ms(2000);
  return_connection().status(platform::rtmp_code::connect_closed);
  auto& next = return_connection();
  EXPECT_EQ(next.id, "c3");
  test_app.platform.advance_ms(5000);
  EXPECT_EQ(next.played_stream(), nullptr);  // not before its own success
  next.succeed();
  test_app.platform.advance_ms(5000);
  ASSERT_NE(next.played_stream(), nullptr);
  EXPECT_EQ(next.played_stream()->name, "bob_s");
}

TEST_F(ReturnVideoTest, NothingPlaysWhenTheConnectionIsGoneAtTheTick) {
  announce_bob();
  return_connection().succeed();
  app().assist.return_video.close_return_video();
  test_app.platform.advance_ms(5000);
  // Indexes count from zero, so 1 is c2, the connection that had succeeded before the close.
  EXPECT_EQ(rtmp.connection(1).played_stream(), nullptr);
}

TEST_F(ReturnVideoTest, MetadataSetsTheSizeCaptionAndTheHomeHeight) {
  auto& stream = play_bob();
  stream.metadata(metadata(320, 240, 15));
  EXPECT_EQ(at(el::remote_video_fps_bft_view.SizeText).text(), "320x240 15fps");
  // The home width stays fixed and the height follows the picture's proportions: 320x240 gives
  // three quarters of the width.
  EXPECT_DOUBLE_EQ(st().remote_fast_heght, st().remote_fast_width * 240 / 320);
  EXPECT_DOUBLE_EQ(at(el::videoremote).height(), st().remote_fast_width * 240 / 320);
  EXPECT_EQ(at(el::videoremote).width(), st().remote_fast_width);
  EXPECT_EQ(at(el::remotemoni_mat).x(), st().remote_fast_x);

  // A frame rate of 61 or more is not taken; halves round upward.
  stream.metadata(metadata(320, 240, 61));
  EXPECT_EQ(st().remoteF, 15);
  stream.metadata(metadata(320, 240, 29.97));
  // Rates are kept to one decimal: 29.97 becomes 30.0, and 7.45 below becomes 7.5.
  EXPECT_EQ(st().remoteF, 30);
  stream.metadata(metadata(320, 240, 7.45));
  EXPECT_EQ(st().remoteF, 7.5);
  // Fields that are missing or not numbers keep what was there; no NaN sizes.
  stream.metadata(AmfValue::ecma_array({{"width", "wide"}, {"height", 0}}));
  // "wide" is no number, so 320 stays, while a height of 0 is a number and is taken. The missing
  // frame rate leaves 7.5.
  EXPECT_EQ(st().remoteW, 320);
  EXPECT_EQ(st().remoteH, 0);
  EXPECT_EQ(at(el::remote_video_fps_bft_view.SizeText).text(), "320x0 7.5fps");
  // Our own publisher writes the three as text.
  stream.metadata(
      AmfValue::ecma_array({{"width", "640"}, {"height", " 360"}, {"framerate", "15"}}));
  // The leading space in " 360" is accepted here, whereas parse_peer_number refuses one.
  EXPECT_EQ(at(el::remote_video_fps_bft_view.SizeText).text(), "640x360 15fps");
  EXPECT_DOUBLE_EQ(at(el::videoremote).height(), st().remote_fast_width * 360 / 640);
  // A width of 0 would make the proportion 240 / 0, which is infinite; the stored and shown
  // heights must stay finite.
  stream.metadata(AmfValue::ecma_array({{"width", 0}, {"height", 240}}));
  EXPECT_TRUE(std::isfinite(st().remote_fast_heght));
  EXPECT_TRUE(std::isfinite(at(el::videoremote).height()));
}

TEST_F(ReturnVideoTest, ASlowPeerIsReportedAfterThePromptText) {
  auto& stream = play_bob();
  const std::string change =
      "の受信が低速です.品質設定で低品質(Low quality)に変更してから放送してください.";
  const std::string keep = "の受信が低速です.品質設定は,そのままで放送してください.";
  struct Case {
    std::string prompt;
    int preset;  // the highlighted video preset
    double fps, width, height;
    std::string shown;
  };
  // The warning follows the prompt after a space, or stands alone when the prompt is empty. The
  // connected text is dropped but its space remains, hence the leading blank in the first case.
  const Case cases[] = {
      {"bob_ch01のストリームに接続できました.", 2, 7, 320, 240, " bob_ch01" + change},
      {"通信中", 2, 7, 384, 216, "通信中 bob_ch01" + change},
      {"", 1, 1, 640, 360, "bob_ch01" + keep},
      {"", 4, 1, 640, 480, "bob_ch01" + keep},
      {"", 3, 7, 320, 180, "bob_ch01" + change},
      {"a", 2, 7, 320, 288, "a bob_ch01" + change},
      // Not a slow form: the prompt stays.
      {"通信中", 2, 15, 320, 240, "通信中"},
      {"通信中", 2, 1, 320, 240, "通信中"},
  };
  for (const auto& c : cases) {
    // Highlights exactly one preset and clears the one left from the case before, since all cases
    // share one screen.
    for (int i = 1; i <= 6; ++i)
      at_path("window3/video_preset" + std::to_string(i)).set_emphasized(i == c.preset);
    // Set anew each time, because the metadata of the previous case may have added its warning to
    // the prompt.
    show_prompt(app().ctx, c.prompt);
    stream.metadata(metadata(c.width, c.height, c.fps));
    EXPECT_EQ(at(el::prompt).text(), c.shown) << c.prompt << " " << c.fps << " " << c.width;
  }
}

TEST_F(ReturnVideoTest, MetadataInTheModesLaysTheReturnViewOut) {
  auto& stream = play_bob();
  app().views.full_screen.remote_fullscreen_switch();
  stream.metadata(metadata(320, 240, 15));
  EXPECT_TRUE(st().remote_fullScreen);
  EXPECT_EQ(at(el::videoremote).x(), st().remote_fast_x);
  EXPECT_EQ(at(el::videoremote).y(), st().remote_fast_y);
  EXPECT_EQ(at(el::videoremote).width(), st().remote_fast_width);
  app().views.full_screen.remote_fullscreen_switch();

  enter_field_user_mode();
  stream.metadata(metadata(320, 240, 15));
  EXPECT_EQ(at(el::videoremote).x(), st().fast_x);
  EXPECT_EQ(at(el::remote_video_view_updown).x(), st().fast_x);
  // Three divisions by 1.14 leave about 0.675 of the home height. The tolerance absorbs the
  // rounding of repeated division.
  EXPECT_NEAR(at(el::videoremote).height(), st().remote_fast_heght / 1.14 / 1.14 / 1.14, 1e-9);
}

// ---------------------------------------------------------------- position map

class MapTest : public ReturnVideoTest {
 protected:
  FakeWebView& map() { return *test_app.platform.web_views.view("gpsView"); }
  // Goes through the user's click on the button, so the tests cover its wiring as well as the
  // handler.
  bool press() { return ui::user_click(test_app.screen(), "remote_gps_msg"); }
};

TEST_F(MapTest, TheMapRequestCarriesThePositionTwice) {
  const std::string query =
      "/maps/api/staticmap?key=KEY%201&center=35.6581,139.7017&zoom=16"
      "&size=512x512&sensor=false&markers=35.6581,139.7017";
  // A bare address is reached over HTTPS; one with its own scheme (a development server) keeps it.
  const struct {
    const char* address;
    std::string url;
  } cases[] = {
      {"maps.example:8443", "https://maps.example:8443" + query},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080" + query},
      {"https://maps.example", "https://maps.example" + query},
  };
  // The space in the key is encoded as %20, while the comma between latitude and longitude stays
  // as it is, in both center and markers.
  for (const auto& c : cases)
    EXPECT_EQ(static_map_url(c.address, "KEY 1", "35.6581,139.7017"), c.url) << c.address;
}

TEST_F(MapTest, ThePositionButtonOpensA512SquareAtTheBottomLeftAndClosesIt) {
  play_bob();
  app().views.full_screen.remote_fullscreen_switch();
  // Only the first two fields make up the position; the map is asked for "35.6581,139.7017".
  receive_gps("35.6581,139.7017,0,5,5,0,0,1");
  ASSERT_TRUE(press());
  EXPECT_TRUE(st().gps_view_flag);
  EXPECT_EQ(map().rect().x, 0);
  // The top edge is at 208, so the square ends at the bottom of a screen 720 high.
  EXPECT_EQ(map().rect().y, 720 - 512);
  EXPECT_EQ(map().rect().width, 512);
  EXPECT_EQ(map().rect().height, 512);
  EXPECT_EQ(map().loads(), (std::vector<std::string>{static_map_url(
                               st().map_service_address, st().map_image_key, "35.6581,139.7017")}));
  // A new position while open reloads at once.
  receive_gps("35.7,139.8,0,5,5,0,0,2");
  EXPECT_EQ(map().url(),
            static_map_url(st().map_service_address, st().map_image_key, "35.7,139.8"));
  ASSERT_TRUE(press());
  EXPECT_FALSE(st().gps_view_flag);
  EXPECT_EQ(map().rect().width, 0);
  // Still the two loads from opening and from the new position: closing shrinks the view without
  // loading anything.
  EXPECT_EQ(map().loads().size(), 2u);
}

TEST_F(MapTest, AButtonThatIsNotOnOnlyClosesTheMap) {
  play_bob();
  app().views.full_screen.remote_fullscreen_switch();
  for (auto state : {el::remote_gps_msg.off, el::remote_gps_msg.disabled}) {
    app().screen.set_state(state);
    // A position is at hand, so only the button's state can be what keeps the map from loading.
    st().gps_value_string = "1,2";
    ASSERT_TRUE(press());
    EXPECT_FALSE(st().gps_view_flag) << state.name;
    EXPECT_TRUE(map().loads().empty()) << state.name;
  }
  receive_gps("35.6,139.7,0,0,0,0,0,0");
  ASSERT_TRUE(press());
  // This message in place of a position closes a map that is open, without a press.
  receive_gps("gps_cls");
  EXPECT_FALSE(st().gps_view_flag);
  EXPECT_EQ(map().rect().height, 0);
}

TEST_F(MapTest, TheMapOpensOnlyInInstructorMode) {
  receive_gps("35.6,139.7,0,0,0,0,0,0");
  // Calls the handler directly, with a position received, so that the missing instructor mode is
  // what holds it back.
  app().assist.map.remote_gps_msg_func();
  EXPECT_FALSE(st().gps_view_flag);
  EXPECT_EQ(map().rect().width, 0);
  EXPECT_TRUE(map().loads().empty());
}

// The instructor's controls as the layout and instructor mode place them on the design canvas:
// each whole on the screen, none over another, the position button clear of the map's square.
TEST_F(MapTest, InInstructorModeTheControlsAreOnTheScreenApartAndBesideTheMap) {
  play_bob();
  app().views.full_screen.remote_fullscreen_switch();
  // Opens the text entry, so that its controls take part in the comparison too.
  ASSERT_TRUE(ui::user_click(test_app.screen(), "remote_text_mc"));
  const char* controls[] = {"remote_stop_move", "remote_text_mc", "remote_pointer_l",
                            "remote_pointer_s", "remote_gps_msg", "remote_text_s",
                            "remote_level",     "lock_bt"};
  const auto overlap = [](const ui::Rect& a, const ui::Rect& b) {
    // Strict comparisons let rectangles touch: one that ends at x 512 does not overlap one that
    // starts there.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
  };
  std::vector<std::pair<std::string, ui::Rect>> shown;
  for (const char* name : controls) {
    if (at_path(name).visible()) shown.emplace_back(name, at_path(name).rect());
  }
  // Without this the loops below would pass on an empty list. One of the eight controls may be
  // hidden.
  ASSERT_GE(shown.size(), 7u);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto& [name, r] = shown[i];
    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= st().xsize && r.y + r.height <= st().ysize)
        << name << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
    // Starting at i + 1 compares each pair once and never a control with itself.
    for (std::size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_FALSE(overlap(r, shown[j].second)) << name << " / " << shown[j].first;
  }
  // The same square the map takes when open, at the bottom left, so the button that closes the map
  // stays in reach.
  EXPECT_FALSE(overlap(at(el::remote_gps_msg).rect(), ui::Rect{0, st().ysize - 512, 512, 512}));
}

}  // namespace
}  // namespace vexa::test
