// Slot names, the containment rule and the reading of numbers from peers.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/identity.hpp"
#include "assist/peer_values.hpp"
#include "views/arrows.hpp"
#include "views/full_screen.hpp"
#include "tests/assist/assist_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

// Feeds literal inputs to three kinds of helper and checks the results: a slot name is split at
// semicolons, a name is matched against the user and channel by substring, and text from a peer is
// read as a number only in strict forms. None of these needs a running application. The last test
// does: it runs on the assist fixture and checks what a few display actions leave on the screen
// and in the shared state.
TEST(SlotName, SplitsAtTheFirstSemicolonAndStopsAtTheSecond) {
  struct Case {
    const char* slot;
    const char* name;
    std::optional<std::string> stream;
  };
  const Case cases[] = {
      {"bob_ch01;bob_s", "bob_ch01", "bob_s"},
      {"bob_ch01", "bob_ch01", std::nullopt},
      {"bob_ch01;", "bob_ch01", ""},
      {";s", "", "s"},
      {"a;b;c", "a", "b"},
  };
  for (const auto& c : cases) {
    const SlotName n = split_slot_name(c.slot);
    EXPECT_EQ(n.name_part, c.name) << c.slot;
    // The optional tells no stream part from an empty one: "bob_ch01" gives nullopt, "bob_ch01;"
    // gives "".
    EXPECT_EQ(
        n.stream_part ? std::optional<std::string>(std::string(*n.stream_part)) : std::nullopt,
        c.stream)
        << c.slot;
  }
  EXPECT_FALSE(split_slot_name("bob_ch01").stream_is(""));  // no stream part passes no stream test
  EXPECT_TRUE(split_slot_name("bob_ch01;").stream_is(""));
}

TEST(Viewpoint, OwnAndChannelAreTestedByContainment) {
  const Viewpoint me{"bob", "ch01"};
  EXPECT_TRUE(me.own("bob_ch01"));
  EXPECT_TRUE(me.own("bobby_ch02"));
  EXPECT_TRUE(me.own("jimbob"));
  EXPECT_FALSE(me.own("Bob_ch01"));
  EXPECT_TRUE(me.on_my_channel("carol_ch01"));
  EXPECT_TRUE(me.on_my_channel("carol_ch012"));
  // The underscore is part of the match: "_ch01" occurs in "carol_ch012" but not in "carolch01".
  EXPECT_FALSE(me.on_my_channel("carolch01"));
  EXPECT_TRUE(me.peer("carol_ch01"));
  // On the channel, yet no peer, because "bobby" contains "bob".
  EXPECT_FALSE(me.peer("bobby_ch01"));
  EXPECT_TRUE((Viewpoint{"bob", "NO"}).on_my_channel("carol_NO"));
}

TEST(PeerValues, NumbersMustBeWholeFiniteDecimals) {
  EXPECT_EQ(parse_peer_number("208.5"), 208.5);
  EXPECT_EQ(parse_peer_number("-3"), -3);
  EXPECT_EQ(parse_peer_number("1e3"), 1000);
  // The whole text must be consumed, so a space on either side fails, and 1e999 fails because it
  // overflows a double.
  for (const char* bad : {"", " 1", "1 ", "1px", "abc", "nan", "inf", "1e999", "0x10", "+5"}) {
    EXPECT_EQ(parse_peer_number(bad), std::nullopt) << bad;
  }
  for (const char* ok : {"35", "35.6581", "-0.5", "-139.7017"})
    EXPECT_TRUE(is_plain_decimal(ok)) << ok;
  // Stricter than parse_peer_number: no exponent, and a point needs digits on both sides.
  for (const char* bad : {"", "-", "1.", ".5", "1e3", "1,2", "1&x=2", "+1", "1.2.3"}) {
    EXPECT_FALSE(is_plain_decimal(bad)) << bad;
  }
}

TEST_F(AssistFixture, ArrowResetMapCloseAndCaption) {
  for (const auto& child : at(el::Arrow_mc).children())
    EXPECT_FALSE(child->visible()) << child->name();
  EXPECT_EQ(at(el::Arrow_mc).children().size(), 18u);
  // Shown first, so that the reset has something to hide.
  at(el::Arrow_mc.move_dwon_enter).set_visible(true);
  arrows::Arrow_all_reset(test_app.screen());
  EXPECT_FALSE(at(el::Arrow_mc.move_dwon_enter).visible());
  app().assist.channels.remote_type_change();
  EXPECT_EQ(at(el::remote_ch_txt).text(), "[CH ch01]");
  st().gps_view_flag = true;
  app().views.full_screen.gpsView_visible_false();
  EXPECT_FALSE(st().gps_view_flag);
  EXPECT_EQ(st().nsPlayremote, nullptr);
  EXPECT_EQ(st().my_myRemoteSO.count("remote_msg") + st().my_myRemoteSO.count("remote_gps"), 2u);
}

}  // namespace
}  // namespace vexa::test
