// The "remote_msg" and "remote_gps" sends on test_so, and the URI-component form they carry.

#include <string>
#include <vector>

#include "assist/remote_send.hpp"
#include "core/encoding.hpp"
#include "tests/views/views_fixture.hpp"

namespace vexa::test {
namespace {

using Args = std::vector<std::vector<std::string>>;

TEST(UriComponent, LeavesOnlyLettersDigitsAndItsMarks) {
  struct Case {
    std::string text, encoded;
  };
  const std::vector<Case> cases{
      {"stop_right_enter", "stop_right_enter"},
      {"send_video_view_height_210.5263157894737", "send_video_view_height_210.5263157894737"},
      {"-_.!~*'()", "-_.!~*'()"},
      {" \"#$%&+,/:;<=>?@[\\]^`{|}", "%20%22%23%24%25%26%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
      {"右へ", "%E5%8F%B3%E3%81%B8"},
      {"a\nb", "a%0Ab"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},  // four-byte character
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_uri_component(c.text), c.encoded) << c.text;
    EXPECT_EQ(decode_uri_component(c.encoded), c.text) << c.encoded;
  }
}

TEST(UriComponent, DecodingRejectsBrokenEscapes) {
  EXPECT_EQ(decode_uri_component("%e5%8f%b3"), "右");  // lower-case hex is fine
  for (const std::string bad : {"%", "%4", "%G0", "abc%2", "%E5%8F", "%C0%AF", "%ED%A0%80", "%FF"}) {
    EXPECT_FALSE(decode_uri_component(bad).has_value()) << bad;
  }
}

TEST_F(ViewsFixture, MessageGoesToThePeerEncodedWithTheOwnTag) {
  myRemoteSO_sendmsg(*app, "こんにちは 50%");
  EXPECT_EQ(take_send_args(),
            (Args{{"bob_ch01", "%E3%81%93%E3%82%93%E3%81%AB%E3%81%A1%E3%81%AF%2050%25",
                   "alice_ch01"}}));
}

TEST_F(ViewsFixture, PositionGoesToEveryoneWithTheOwnTag) {
  myRemoteSO_sendgps(*app, "35.6,139.7,0,5,5,0,0,1700000000000");
  EXPECT_EQ(take_send_args("remote_gps"),
            (Args{{"35.6%2C139.7%2C0%2C5%2C5%2C0%2C0%2C1700000000000", "alice_ch01"}}));
}

TEST_F(ViewsFixture, SendsWithoutAJoinedObjectAreDropped) {
  app->state.myRemoteSO.reset();
  rtmp.take_log();
  myRemoteSO_sendmsg(*app, "all_reset");
  myRemoteSO_sendgps(*app, "gps_cls");
  app->views.full_screen.fullscreen_switch();  // a mode change while not connected
  EXPECT_TRUE(rtmp.take_log().empty());
  EXPECT_TRUE(app->state.fullScreen);
}

}  // namespace
}  // namespace vexa::test
