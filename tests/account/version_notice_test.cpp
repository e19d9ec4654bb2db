// The glasses build's version notice before the sign-in.

#include "sign_in_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

// Follows the road from the version request to the sign-in. The remembered account makes each
// sign-in visible as one more load of loader(), so the load count tells when, and how often, the
// client went on.
class VersionNoticeTest : public SignInTest {
 protected:
  // The record, the password and the flag must all be in place before start(), which acts on them.
  void start_glasses() {
    remember("web.example", "u", "pw");  // each sign-in then shows as a login request
    state().bt350_app = true;
    start();
  }
  ui::Element& box() { return screen()[el::broadcast_versionmat_mc]; }
};

TEST_F(VersionNoticeTest, TheSameVersionSignsInAtOnce) {
  start_glasses();
  EXPECT_EQ(sent_urls(), (std::vector<std::string>{
                             "https://" + state().update_host +
                             "/_vexa_standard/tools/transcoder//broadcaster_version_android.php"}));
  EXPECT_EQ(loader().loads(), 0);  // nothing before the answer
  version_client().complete("2.7.0");
  EXPECT_FALSE(box().visible());
  EXPECT_EQ(loader().loads(), 1);
}

TEST_F(VersionNoticeTest, AnyOtherVersionShowsTheBoxWhichClosesItself) {
  // The reply is compared as an exact string: an older number, an empty reply, a leading space or
  // a trailing newline each count as another version.
  for (const char* reply : {"2.7.1", "2.6.9", "", " 2.7.0", "2.7.0\n"}) {
    make();
    start_glasses();
    version_client().complete(reply);
    EXPECT_TRUE(box().visible()) << reply;
    EXPECT_EQ(box()[el::broadcast_versionmat_mc.bbcast_vertion_text].text(),
              std::string("現在のバージョンは,Ver2.7.0です。\n新しいバージョンVer") + reply +
                  "がありますので、APKファイルをダウンロードして更新してください。\nなお、このアラ"
                  "ートは、自動的に閉じます。");
    EXPECT_EQ(box()[el::broadcast_versionmat_mc.bbcast_vertion_text].format(), state().tf4);
    EXPECT_EQ(loader().loads(), 0);
    // The box stays for 10000 ms: still open at 9999, closed one millisecond later.
    platform().advance_ms(9999);
    EXPECT_TRUE(box().visible());
    platform().advance_ms(1);
    EXPECT_FALSE(box().visible());
    EXPECT_EQ(loader().loads(), 1);
    platform().advance_ms(60000);  // the timer stopped itself
    EXPECT_EQ(loader().loads(), 1);
  }
}

TEST_F(VersionNoticeTest, ClosingByHandSignsInAndTheTimerSignsInOnceMore) {
  start_glasses();
  version_client().complete("3.0.0");
  platform().advance_ms(4000);
  ASSERT_TRUE(ui::user_click(screen(), "broadcast_versionmat_mc/subwindow_close"));
  EXPECT_FALSE(box().visible());
  EXPECT_EQ(loader().loads(), 1);
  // Closing by hand leaves the timer running: 4000 + 6000 ms reach its 10000, and the second load
  // follows.
  platform().advance_ms(6000);
  EXPECT_EQ(loader().loads(), 2);
}

TEST_F(VersionNoticeTest, DownloadOpensThePackageAndCloses) {
  start_glasses();
  version_client().complete("3.0.0");
  ASSERT_TRUE(ui::user_click(screen(), "broadcast_versionmat_mc/get_broadcaster_url_bt"));
  EXPECT_EQ(platform().links.opened(),
            (std::vector<std::string>{"https://" + state().update_host +
                                      "/dorn/broadcaster/vexabroadcaster.apk"}));
  EXPECT_FALSE(box().visible());
  // The sign-in follows the click at once, with no time advanced.
  EXPECT_EQ(loader().loads(), 1);
}

TEST_F(VersionNoticeTest, AFailedVersionRequestGoesOnWithTheSignIn) {
  // A security error and an I/O error arrive as separate events, so both are tried; neither may
  // hold up the sign-in.
  for (bool tls : {false, true}) {
    make();
    start_glasses();
    if (tls) {
      version_client().security_error();
    } else {
      version_client().io_error();
    }
    EXPECT_FALSE(box().visible());
    EXPECT_EQ(loader().loads(), 1);
  }
}

TEST_F(VersionNoticeTest, TheDeliveredBuildAsksForNoVersion) {
  // Started without start_glasses(), so bt350_app keeps its default.
  start();
  EXPECT_EQ(version_client().loads(), 0);
}

}  // namespace
}  // namespace vexa::test
