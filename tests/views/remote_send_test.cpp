// The "remote_msg" and "remote_gps" sends on test_so (the encoders have their own tests).

#include <string>
#include <vector>

#include "core/remote_send.hpp"
#include "tests/views/views_fixture.hpp"

namespace vexa::test {
namespace {

using Args = std::vector<std::vector<std::string>>;

TEST_F(ViewsFixture, MessageGoesToThePeerEncodedWithTheOwnTag) {
  myRemoteSO_sendmsg(app->ctx, "こんにちは 50%");
  EXPECT_EQ(
      take_send_args(),
      (Args{{"bob_ch01", "%E3%81%93%E3%82%93%E3%81%AB%E3%81%A1%E3%81%AF%2050%25", "alice_ch01"}}));
}

TEST_F(ViewsFixture, PositionGoesToEveryoneWithTheOwnTag) {
  myRemoteSO_sendgps(app->ctx, "35.6,139.7,0,5,5,0,0,1700000000000");
  EXPECT_EQ(take_send_args("remote_gps"),
            (Args{{"35.6%2C139.7%2C0%2C5%2C5%2C0%2C0%2C1700000000000", "alice_ch01"}}));
}

TEST_F(ViewsFixture, SendsWithoutAJoinedObjectAreDropped) {
  app->state.myRemoteSO.reset();
  rtmp.take_log();
  myRemoteSO_sendmsg(app->ctx, "all_reset");
  myRemoteSO_sendgps(app->ctx, "gps_cls");
  app->views.full_screen.fullscreen_switch();  // a mode change while not connected
  EXPECT_TRUE(rtmp.take_log().empty());
  EXPECT_TRUE(app->state.fullScreen);
}

}  // namespace
}  // namespace vexa::test
