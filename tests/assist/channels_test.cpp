// The five objects, the presence scan, the slot readers, the two incoming sends and the
// glasses-state writer.

#include <string>
#include <vector>

#include "core/status_line.hpp"
#include "tests/assist/assist_fixture.hpp"
#include "ui/input.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using platform::AmfSlots;
using platform::AmfValue;
using Lines = std::vector<std::string>;

// Each object is fetched and connected before the next one is fetched. The two sends then show
// that both handlers sit on the presence object of the connection that was passed to join.
TEST_F(AssistFixture, JoinsTheFiveObjectsInOrderWithTheSendHandlersOnThePresenceObject) {
  auto second = rtmp.create_connection();
  rtmp.take_log();
  app().assist.channels.join(*second);
  EXPECT_EQ(rtmp.take_log(),
            (Lines{"c2/test_so get", "c2/test_so connect", "c2/pointer get", "c2/pointer connect",
                   "c2/grasstype_so get", "c2/grasstype_so connect", "c2/os_so get",
                   "c2/os_so connect", "c2/sound get", "c2/sound connect"}));
  // The index counts from zero while the log counts from one, so connection(1) is the one logged
  // as c2.
  auto& presence = *rtmp.connection(1).shared_object("test_so");
  EXPECT_TRUE(presence.send("remote_msg", {"alice_ch01", "hello", "bob_ch01"}));
  EXPECT_TRUE(presence.send("remote_gps", {"gps_disabled", "bob_ch01"}));
  EXPECT_EQ(at(el::prompt).text(), "hello");
  EXPECT_EQ(at(el::remote_gps_msg).state(), el::remote_gps_msg.disabled.name);
}

// A slot key is a user id, an underscore, the channel, then a semicolon and the stream. Among
// slots with the value Streamed, a key that contains the own id raises the own count whatever its
// channel; another one that contains _ch01 becomes the peer. So bob_ch01;bob_s gives own count 0,
// peer bob_ch01 and stream bob_s.
TEST_F(AssistFixture, PresenceScanCountsOwnSlotsByContainmentAndFindsThePeer) {
  struct Case {
    AmfSlots slots;
    double own_count;
    std::string peer, stream;
  };
  const Case cases[] = {
      {{{"bob_ch01;bob_s", "Streamed"}}, 0, "bob_ch01", "bob_s"},
      // The own user id on another device.
      {{{"alice_ch01;alice_tab", "Streamed"}}, 1, "", ""},
      // "alice" occurs inside "malice": that participant counts as own, on any channel.
      {{{"malice_ch01;m_s", "Streamed"}, {"malice_ch02;m_s", "Streamed"}}, 2, "", ""},
      {{{"bob_ch02;bob_s", "Streamed"}}, 0, "", ""},
      {{{"bob_ch01;bob_s", "Published"}, {"carol_ch01;c_s", 1}}, 0, "", ""},
      // No stream part: still a peer, with an empty stream name.
      {{{"bob_ch01", "Streamed"}}, 0, "bob_ch01", ""},
      // "_ch010" contains "_ch01": the channel is matched by containment too.
      {{{"bob_ch010;bob_s", "Streamed"}}, 0, "bob_ch010", "bob_s"},
  };
  for (const auto& c : cases) {
    st().remote_user.clear();
    st().remote_stream.clear();
    // An open return connection is kept when the peer's stream changes, so without this reset the
    // later peer rows would open none.
    st().nc_remote.reset();
    st().fast_syncHandler_pass = false;
    select_channel("ch01");  // a duplicate before switched it off
    // Slots stay in the object between changes; left in, bob from the first row would be scanned
    // again in the second.
    so("test_so").data.clear();
    const auto before = rtmp.connections().size();
    so("test_so").remote_changes(c.slots);

    const std::string label = c.slots.begin()->first;
    EXPECT_EQ(st().myconection_cpunter, c.own_count) << label;
    EXPECT_EQ(st().myconection_stremed_flag, c.own_count > 0) << label;
    EXPECT_EQ(st().remote_user, c.peer) << label;
    EXPECT_EQ(st().remote_stream, c.stream) << label;
    // A peer opens the return connection to the receiving URI, with no connect argument.
    ASSERT_EQ(rtmp.connections().size() - before, c.peer.empty() ? 0u : 1u) << label;
    // Without a peer the last connection in the list comes from an earlier step and says nothing
    // about this row.
    if (c.peer.empty()) continue;
    EXPECT_EQ(rtmp.connections().back()->uri, "rtmp://127.0.0.1:1935/live_zadmin");
    EXPECT_TRUE(rtmp.connections().back()->args.empty());
  }
}

// As long as the check has not passed, two own slots in one scan count as a duplicate. The scan
// then locks the channel list at its off entry, shows the error and looks for no peer: bob is in
// the same change, yet no return connection opens.
TEST_F(AssistFixture, TwoOwnPresenceSlotsOnTheFirstScanSwitchTheChannelOff) {
  at(el::mail_and_copy_window.broadcaster_url_bt).set_enabled(true);
  at(el::loupex_title_mc).set_visible(true);
  app().assist.channels.remote_type_change();
  so("test_so").remote_changes({{"alice_ch01;a1", "Streamed"},
                                {"alice_ch01;a2", "Streamed"},
                                {"bob_ch01;bob_s", "Streamed"}});

  EXPECT_EQ(at(el::remote_stat_txt).text(), "[DL Error]");
  auto& channels = at(el::mail_and_copy_window.remote_type);
  EXPECT_EQ(channels.selected_index(), 0);
  EXPECT_FALSE(channels.enabled());
  EXPECT_FALSE(at(el::mail_and_copy_window.broadcaster_url_bt).enabled());
  EXPECT_TRUE(at(el::mail_and_copy_window.player_url_bt).selected());
  EXPECT_EQ(at(el::remote_ch_txt).text(), "");
  EXPECT_FALSE(at(el::loupex_title_mc).visible());
  EXPECT_FALSE(st().fast_syncHandler_pass);
  EXPECT_EQ(st().remote_user, "");
  EXPECT_EQ(st().nc_remote, nullptr);
  EXPECT_EQ(st().myconection_cpunter, 2);
}

// The clearing sync must not count as the passed first check. If it did, the two own slots that
// follow would be let through, as they are once the flag is up.
TEST_F(AssistFixture, TheDuplicateCheckSeesTheSlotsThatComeWithTheJoin) {
  // The join's answer: a sync that only clears, then one with the slots.
  so("test_so").join_sync({{"alice_ch01;a1", "Streamed"}, {"alice_ch01;a2", "Streamed"}});
  EXPECT_EQ(at(el::remote_stat_txt).text(), "[DL Error]");
  EXPECT_FALSE(st().fast_syncHandler_pass);
}

// The flag is still up when the join's first sync arrives without slots. That sync must not lower
// it; the message comes from the slots that follow, where one iOS value gives the 1 in the text.
TEST_F(AssistFixture, AJoinDoesNotReportTheIosParticipantsOfTheLastConnectionAsGone) {
  st().Capabilities_os = "PC";
  st().iOS_detected = true;
  at(el::prompt).set_text("-");
  so("os_so").join_sync({{"bob_ch01;c1", "iOS"}});
  EXPECT_EQ(at(el::prompt).text(), "iOSユーザー1名になりました.");
  EXPECT_TRUE(st().iOS_detected);
}

// A single own slot passes the check and raises the flag. After that a second one is still
// counted, giving 2, but neither shows the error nor stops the search for the peer.
TEST_F(AssistFixture, TwoOwnSlotsAfterThePassedCheckStillFindThePeer) {
  so("test_so").remote_change("alice_ch01;a1", "Streamed");
  EXPECT_TRUE(st().fast_syncHandler_pass);
  so("test_so").remote_changes({{"alice_ch01;a2", "Streamed"}, {"bob_ch01;bob_s", "Streamed"}});
  EXPECT_EQ(at(el::remote_stat_txt).text(), "");
  EXPECT_EQ(st().remote_user, "bob_ch01");
  EXPECT_EQ(st().myconection_cpunter, 2);
}

// NO is the channel value for off. Matched like a channel name, the _NO keys would give a
// duplicate and the peer bob, so the off state has to win over both.
TEST_F(AssistFixture, WithTheChannelOffTwoOwnSlotsShowNothingAndFindNobody) {
  select_channel("NO");
  so("test_so").remote_changes(
      {{"alice_NO;a1", "Streamed"}, {"alice_NO;a2", "Streamed"}, {"bob_NO;b", "Streamed"}});
  EXPECT_EQ(at(el::remote_stat_txt).text(), "");
  EXPECT_EQ(st().remote_user, "");
  EXPECT_TRUE(at(el::mail_and_copy_window.remote_type).enabled());
}

// The stored stream name follows the slots while the open connection is reused. The old slot goes
// first, so bob has a single slot when the new stream arrives.
TEST_F(AssistFixture, AnOpenReturnConnectionStaysWhenThePeersStreamChanges) {
  announce_bob();
  const auto connections = rtmp.connections().size();
  so("test_so").remote_delete("bob_ch01;bob_s");
  so("test_so").remote_change("bob_ch01;bob_s2", "Streamed");
  EXPECT_EQ(rtmp.connections().size(), connections);
  EXPECT_EQ(st().remote_stream, "bob_s2");
}

// The key holds the sender and, after the semicolon, the stream the pointer is meant for. That
// stream is compared whole: alice_s2 does not match although it contains alice_s. Parts of the
// value after x and y are ignored, so -3,4,9 places the icon at -3,4.
TEST_F(AssistFixture, PointerSlotsOfThePeerForTheOwnStreamPlaceTheIcon) {
  auto& icon = at(el::remote_pointer_mat_r.remote_pointer_icon);
  icon.set_x(7);
  icon.set_y(7);
  struct Case {
    const char* slot;
    AmfValue value;
    double x, y;
  };
  // The order of the rows matters: those that must move nothing expect the -3,4 left by the second
  // one.
  const Case cases[] = {
      {"bob_ch01;alice_s", "10,20.5", 10, 20.5},
      {"bob_ch01;alice_s", "-3,4,9", -3, 4},
      // Not two numbers: nothing moves (and no NaN position).
      {"bob_ch01;alice_s", "abc,5", -3, 4},
      {"bob_ch01;alice_s", "10", -3, 4},
      {"bob_ch01;alice_s", "10,", -3, 4},
      {"bob_ch01;alice_s", 12, -3, 4},
      // Another stream, an own slot, another channel.
      {"bob_ch01;alice_s2", "1,1", -3, 4},
      {"alice_ch01;alice_s", "1,1", -3, 4},
      {"bob_ch02;alice_s", "1,1", -3, 4},
  };
  for (const auto& c : cases) {
    so("pointer").data.clear();
    so("pointer").remote_change(c.slot, c.value);
    EXPECT_EQ(icon.x(), c.x) << c.slot << " " << amf_text(c.value);
    EXPECT_EQ(icon.y(), c.y) << c.slot << " " << amf_text(c.value);
  }
}

TEST_F(AssistFixture, CalibrationOffsetsApplyOnlyOnTheLockedFullScreenView) {
  st().remote_pointer_mat_r_offset_x = 5;
  st().remote_pointer_mat_r_offset_y = -3;
  auto& icon = at(el::remote_pointer_mat_r.remote_pointer_icon);
  const auto place = [&](const char* value) {
    so("pointer").data.clear();
    so("pointer").remote_change("bob_ch01;alice_s", value);
    return std::pair{icon.x(), icon.y()};
  };
  at(el::remote_pointer_mat_r).set_visible(true);
  at(el::maskmat_mc).set_visible(true);
  EXPECT_EQ(place("10,20"), (std::pair{10.0, 20.0}));  // not full screen
  enter_field_user_mode();
  // Full screen, layer and mask now come together and the offsets are added: 10 + 5 is 15 and 21 -
  // 3 is 18.
  EXPECT_EQ(place("10,21"), (std::pair{15.0, 18.0}));
  at(el::maskmat_mc).set_visible(false);
  EXPECT_EQ(place("10,22"), (std::pair{10.0, 22.0}));
}

// The value joins system, model and lock state. Glasses mode needs both LOCK and a known model:
// PC_other_LOCK leaves it off and falls back to EMBT30. In glasses mode the pad takes the model's
// own rectangle, otherwise that of the return video.
TEST_F(AssistFixture, GlassesStateOfTheWatchedStreamSetsModeModelAndPad) {
  announce_bob();
  struct Case {
    const char* value;
    bool mode;
    const char* model;
    ui::Rect pad;
  };
  const ui::Rect home = at(el::videoremote).rect();
  const Case cases[] = {
      {"iOS_EMBT35E_LOCK", true, "EMBT35E", {340, 230, 290, 163}},
      {"PC_other_LOCK", false, "EMBT30", home},
      {"Android_EMBT30_LOCK", true, "EMBT30", {356, 235, 290, 163}},
      {"Android_EMBT35_LOCK", true, "EMBT35", {366, 180, 290, 163}},
      {"Android_EMBT35_UNLOCK", false, "EMBT35", home},
      {"PC_NO_UNLOCK", false, "EMBT30", home},
  };
  for (const auto& c : cases) {
    so("grasstype_so").remote_change("bob_ch01;bob_s", c.value);
    EXPECT_EQ(st().remote_pointer_mat_s_grass_mode, c.mode) << c.value;
    EXPECT_EQ(st().remote_pointer_mat_s_grass_embt3, c.model) << c.value;
    EXPECT_EQ(at(el::remote_pointer_mat_s).rect(), c.pad) << c.value;
    EXPECT_EQ(at(el::remote_pointer_mat_s.remote_pointer_mat_backline).visible(), c.mode)
        << c.value;
  }
  // Slots of other streams or of this client change nothing.
  so("grasstype_so")
      .remote_changes(
          {{"bob_ch01;other", "PC_EMBT35_LOCK"}, {"alice_ch01;bob_s", "PC_EMBT35_LOCK"}});
  // The last row left the mode off and both slots say LOCK with a known model, so taking either
  // would turn it on.
  EXPECT_FALSE(st().remote_pointer_mat_s_grass_mode);
}

// The level is held within 0 to 100 and multiplied by 1.1: 50 gives 55, 250 gives 110 and -5 gives
// 0. A level sent as text is not converted.
TEST_F(AssistFixture, SoundLevelOfThePeerSetsTheMeterMask) {
  announce_bob();
  auto& mask = at(el::remote_level.mask);
  struct Case {
    AmfValue value;
    double height;
  };
  const Case cases[] = {{50, 55}, {0, 0}, {100, 110}, {"80", 0}, {250, 110}, {-5, 0}};
  for (const auto& c : cases) {
    mask.set_height(0);
    so("sound").remote_change("bob_ch01;bob_s", c.value);
    EXPECT_DOUBLE_EQ(mask.height(), c.height) << amf_text(c.value);
  }
  so("sound").remote_change("alice_ch01;bob_s", 40);
  EXPECT_DOUBLE_EQ(mask.height(), 0);
}

// Two conditions must hold: the addressee contains alice_ch01, and the sender is on channel ch01.
// So malice_ch01 passes as addressee, while a sender on ch02 fails even with the right one.
TEST_F(AssistFixture, RemoteMessagesAreAcceptedByContainmentOfTheTags) {
  struct Case {
    const char* addressee;
    const char* sender;
    bool accepted;
  };
  const Case cases[] = {
      {"alice_ch01", "bob_ch01", true},
      // The own user id inside another participant's: accepted as well.
      {"malice_ch01", "bob_ch01", true},
      {"bob_ch01", "alice_ch01", false},
      {"alice_ch02", "bob_ch01", false},
      {"alice_ch01", "bob_ch02", false},
      // Before a peer is found the addressee is empty: nobody takes it.
      {"", "bob_ch01", false},
  };
  for (const auto& c : cases) {
    show_prompt(app().ctx, "before");
    receive_msg("hello", c.addressee, c.sender);
    EXPECT_EQ(at(el::prompt).text(), c.accepted ? "hello" : "before")
        << c.addressee << " from " << c.sender;
  }
}

// The text travels percent-encoded and has to decode to valid UTF-8. A bad one is dropped whole,
// so the prompt keeps its old text.
TEST_F(AssistFixture, AMessageThatDoesNotDecodeOrIsNotTextIsDropped) {
  show_prompt(app().ctx, "before");
  for (const auto& args : std::vector<platform::AmfArgs>{
           {"alice_ch01", "%E3%81", "bob_ch01"},  // cut-off UTF-8
           {"alice_ch01", "50%", "bob_ch01"},     // a lone "%"
           {"alice_ch01", "%FF%FE", "bob_ch01"},  // not UTF-8
           {"alice_ch01", 5, "bob_ch01"},         // not a text
           {"alice_ch01", "hello"},               // no sender
       }) {
    // Sent raw, because receive_msg encodes its text and could not produce these arguments.
    so("test_so").send("remote_msg", args);
    EXPECT_EQ(at(el::prompt).text(), "before") << amf_args_text(args);
  }
  receive_msg("50% ✓");
  EXPECT_EQ(at(el::prompt).text(), "50% ✓");
}

// The first two comma-separated fields are kept as the position, and they stay stored after
// gps_cls turns the button off. An exponent as in 1e3 is refused although it denotes a number.
TEST_F(AssistFixture, PositionSendsFromThePeerDriveThePositionButton) {
  auto& button = at(el::remote_gps_msg);
  receive_gps("35.6581,139.7017,40,5,5,0,0,1700000000000");
  EXPECT_EQ(st().gps_value_string, "35.6581,139.7017");
  EXPECT_EQ(button.state(), el::remote_gps_msg.on.name);
  receive_gps("gps_disabled");
  EXPECT_EQ(button.state(), el::remote_gps_msg.disabled.name);
  receive_gps("gps_cls");
  EXPECT_EQ(button.state(), el::remote_gps_msg.off.name);
  // An own send, another channel, and coordinates that are not plain numbers change nothing.
  receive_gps("1,2", "alice_ch01");
  receive_gps("1,2", "bob_ch02");
  receive_gps("35.6&markers=1,139.7");
  receive_gps("35.6");
  receive_gps("1e3,2");
  EXPECT_EQ(button.state(), el::remote_gps_msg.off.name);
  EXPECT_EQ(st().gps_value_string, "35.6581,139.7017");
}

// The timer is one-shot: 1000 ms after its start it writes one slot and stops, so the next write
// needs a new start. The key is the own tag and stream; the value joins system, glasses model, and
// LOCK or UNLOCK depending on whether the mask is visible.
TEST_F(AssistFixture, GlassesStateWriteComesOnceATickAndNeverWithTheChannelOff) {
  st().Capabilities_os = "Android";
  select_glasses("EMBT30");
  at(el::maskmat_mc).set_visible(true);
  st().myRemoteSO3_setPropertyID->start();
  test_app.platform.advance_ms(999);
  EXPECT_EQ(take_lines("c1/grasstype_so"), Lines{});
  test_app.platform.advance_ms(1);
  EXPECT_EQ(take_lines("c1/grasstype_so"),
            (Lines{R"(c1/grasstype_so set alice_ch01;alice_s = "Android_EMBT30_LOCK")"}));
  EXPECT_FALSE(st().myRemoteSO3_setPropertyID->running());

  at(el::maskmat_mc).set_visible(false);
  st().myRemoteSO3_setPropertyID->start();
  test_app.platform.advance_ms(1000);
  EXPECT_EQ(take_lines("c1/grasstype_so"),
            (Lines{R"(c1/grasstype_so set alice_ch01;alice_s = "Android_EMBT30_UNLOCK")"}));

  select_channel("NO");
  st().myRemoteSO3_setPropertyID->start();
  test_app.platform.advance_ms(3000);
  EXPECT_EQ(take_lines("c1/grasstype_so"), Lines{});
}

// The choices go in as user input on the lists, so the link from list to handler is covered too.
// Entry 0 means off in both lists.
TEST_F(AssistFixture, ChannelCaptionAndAutomaticModeFollowTheShareWindowLists) {
  at(el::mail_and_copy_window).set_visible(true);
  ASSERT_TRUE(ui::user_choose(test_app.screen(), "mail_and_copy_window/remote_type", 2));
  EXPECT_EQ(at(el::remote_ch_txt).text(), "[CH ch02]");
  EXPECT_EQ(at(el::remote_ch_txt).format(), st().tf4);
  ASSERT_TRUE(ui::user_choose(test_app.screen(), "mail_and_copy_window/remote_type", 0));
  EXPECT_EQ(at(el::remote_ch_txt).text(), "");

  ASSERT_TRUE(ui::user_choose(test_app.screen(), "mail_and_copy_window/broadcastautomode_mc", 1));
  EXPECT_TRUE(st().publish_encode_fast_auto);
  ASSERT_TRUE(ui::user_choose(test_app.screen(), "mail_and_copy_window/broadcastautomode_mc", 0));
  EXPECT_FALSE(st().publish_encode_fast_auto);
}

}  // namespace
}  // namespace vexa::test
