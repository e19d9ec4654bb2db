// The share window on the started client: opening, link choice, the six share channels (what
// reaches the clipboard and what is handed to the system) and what is stored on closing.

#include <ostream>
#include <variant>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/status_line.hpp"
#include "tests/support/test_app.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Strings = std::vector<std::string>;

class ShareWindowTest : public ::testing::Test {
 protected:
  ShareWindowTest() {
    t.start();
    auto& s = t.state();
    s.apikey = "K3y";
    s.publishName_list_array = {"Live A", "MP4:Demo"};
    s.publishName_list_data_array = {"live_a", "demo"};
    s.publishName_list_selectedIndex = 1;
    at(el::window_fast.userId).set_text("alice");
    at(el::window_fast.server_url).set_text("h.example");
    s.signed_in_address = "h.example";                            // as the sign-in left it
    at(el::mail_and_copy_window.limit_mc).set_selected_index(1);  // 60 minutes
    at(el::mail_and_copy_window.remote_type).set_selected_index(2);
    t.platform.clock.set_ms(1'700'000'000'000.0);
    t.app.share.window.mail_and_copyopen();
  }

  ui::Element& at(ui::Name name) { return t.screen()[name]; }
  ui::Element& at_path(std::string_view path) { return t.screen()[path]; }
  void click(const std::string& name) {
    ASSERT_TRUE(t.screen().deliver("mail_and_copy_window/" + name, {})) << name;
  }
  std::string stored(const std::string& key) const {
    const auto& flushed = t.platform.record.flushed();
    const auto it = flushed.find(key);
    if (it == flushed.end()) return "<absent>";
    const auto* text = std::get_if<std::string>(&it->second);
    return text ? *text : "<not a text>";
  }

  TestApp t;
};

// Subject and link of each kind for the fixture's values, escaped where the table says so
// (expected texts computed independently of the client).
const std::string viewer_subject = "MP4:Demoライブのご案内";
// Carries the key, the stream name, the security choice 0 and the expiry, the same values as the
// viewer link in the share link tests.
const std::string viewer_link =
    "http://h.example/_vexa_standard/tools/flvplay/?p=YT1LM3kmYz1kZW1vJnM9MCZlPTE3MDAwMDM2MDA=";
// Here the colon is escaped as %3A, which the mail form of the same subject leaves alone; that is
// why the mail case spells out its own text.
const std::string viewer_subject_esc =
    "MP4%3ADemo%E3%83%A9%E3%82%A4%E3%83%96%E3%81%AE%E3%81%94%E6%A1%88%E5%86%85";
// Slashes, dots and underscores stay, while ":", "?" and "=" turn into %3A, %3F and %3D. The
// closing %3D is the Base64 padding.
const std::string viewer_link_esc =
    "http%3A//h.example/_vexa_standard/tools/flvplay/"
    "%3Fp%3DYT1LM3kmYz1kZW1vJnM9MCZlPTE3MDAwMDM2MDA%3D";
const std::string assist_subject = "alice方からリモート接続用アドレスのご連絡";
const std::string assist_link =
    "http://h.example/_vexa_standard/tools/loupex/?p=dG9rZW5jaD0yJmU9MTcwMDAwMzYwMA==";
const std::string assist_subject_esc =
    "alice%E6%96%B9%E3%81%8B%E3%82%89%E3%83%AA%E3%83%A2%E3%83%BC%E3%83%88%E6%8E%A5%E7%B6%9A%E7%94%"
    "A8"
    "%E3%82%A2%E3%83%89%E3%83%AC%E3%82%B9%E3%81%AE%E3%81%94%E9%80%A3%E7%B5%A1";
// The shorter text pads to two "=" signs, hence %3D%3D at the end.
const std::string assist_link_esc =
    "http%3A//h.example/_vexa_standard/tools/loupex/%3Fp%3DdG9rZW5jaD0yJmU9MTcwMDAwMzYwMA%3D%3D";

// One press of a share button: viewer picks the kind of link, clipboard is the exact text left
// behind, and opened lists the addresses handed to the system, empty when the channel only copies.
struct ActionCase {
  const char* name;
  const char* button;
  bool viewer;
  std::string clipboard;
  Strings opened;
};
// GoogleTest finds this by the namespace of the type and prints the case name in failures instead
// of the raw bytes of the struct.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

// The window fixture is constructed anew for every case, so one action's clipboard or opened links
// cannot leak into the next.
class ShareActionTest : public ShareWindowTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ShareActionTest, ClipboardAndHandedLinkFollowTheChannel) {
  const auto& c = GetParam();
  click(c.viewer ? "player_url_bt" : "broadcaster_url_bt");
  click(c.button);
  EXPECT_EQ(t.platform.clipboard.text(), c.clipboard);
  EXPECT_EQ(t.platform.links.opened(), c.opened);
  EXPECT_EQ(t.state().play_url, c.viewer ? viewer_link : assist_link);
  EXPECT_DOUBLE_EQ(t.state().unix_time, 1700003600);

  // Every action ends by storing the title and closing the window with its choices.
  EXPECT_FALSE(at(el::mail_and_copy_window).visible());
  EXPECT_TRUE(at(el::title_info).visible());
  EXPECT_EQ(stored("publishName_list_data"), "demo");
  EXPECT_EQ(stored("remote_type_data"), "2");
  EXPECT_EQ(stored("grass_type_data"), "0");
  EXPECT_EQ(stored("broadcastautomode"), "0");
}

// Six channels for each of the two kinds of link. Copy opens nothing, and SMS copies the link
// without its subject and hands over a bare "sms:". Mail keeps the link unescaped in the body,
// while LINE and Twitter join escaped subject and link with %0A. Facebook takes the link first,
// and for remote assist its subject ends in an extra %0A. The case names become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Channels, ShareActionTest,
    ::testing::Values(
        ActionCase{"viewer_mail",
                   "mailto_bt",
                   true,
                   viewer_subject + "\n" + viewer_link,
                   {"mailto:?subject=" +
                    std::string(
                        "MP4:Demo%E3%83%A9%E3%82%A4%E3%83%96%E3%81%AE%E3%81%94%E6%A1%88%E5%86%85") +
                    "&body=" + viewer_link}},
        ActionCase{"viewer_copy", "clipcopy_bt", true, viewer_subject + "\n" + viewer_link, {}},
        ActionCase{"viewer_sms", "sms_bt", true, viewer_link, {"sms:"}},
        ActionCase{"viewer_line",
                   "line_bt",
                   true,
                   viewer_subject + "\n" + viewer_link,
                   {"line://msg/text/" + viewer_subject_esc + "%0A" + viewer_link_esc}},
        ActionCase{"viewer_facebook",
                   "facebook_bt",
                   true,
                   viewer_subject + "\n" + viewer_link,
                   {"http://www.facebook.com/sharer.php?u=" + viewer_link_esc +
                    "&t=" + viewer_subject_esc}},
        ActionCase{"viewer_twitter",
                   "twittet_bt",
                   true,
                   viewer_subject + "\n" + viewer_link,
                   {"twitter://post?message=" + viewer_subject_esc + "%0A" + viewer_link_esc}},
        ActionCase{"assist_mail",
                   "mailto_bt",
                   false,
                   assist_subject + "\n" + assist_link,
                   {"mailto:?subject=" + assist_subject_esc + "&body=" + assist_link}},
        ActionCase{"assist_copy", "clipcopy_bt", false, assist_subject + "\n" + assist_link, {}},
        ActionCase{"assist_sms", "sms_bt", false, assist_link, {"sms:"}},
        ActionCase{"assist_line",
                   "line_bt",
                   false,
                   assist_subject + "\n" + assist_link,
                   {"line://msg/text/" + assist_subject_esc + "%0A" + assist_link_esc}},
        ActionCase{"assist_facebook",
                   "facebook_bt",
                   false,
                   assist_subject + "\n" + assist_link,
                   {"http://www.facebook.com/sharer.php?u=" + assist_link_esc +
                    "&t=" + assist_subject_esc + "%0A"}},
        ActionCase{"assist_twitter",
                   "twittet_bt",
                   false,
                   assist_subject + "\n" + assist_link,
                   {"twitter://post?message=" + assist_subject_esc + "%0A" + assist_link_esc}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShareWindowTest, OpeningHidesTheCaptionAndNamesTheTitle) {
  EXPECT_TRUE(at(el::mail_and_copy_window).visible());
  EXPECT_FALSE(at(el::title_info).visible());
  const auto& title = at(el::mail_and_copy_window.title_option);
  EXPECT_EQ(title.text(), "【 MP4:Demo 】");
  EXPECT_EQ(title.format(), t.state().tf5);
}

TEST_F(ShareWindowTest, LinkChoiceResetsAndLocksTheSecurityListForRemoteAssist) {
  auto& secure = at(el::mail_and_copy_window.secure_mc);
  secure.set_selected_index(1);
  click("broadcaster_url_bt");
  EXPECT_TRUE(at(el::mail_and_copy_window.broadcaster_url_bt).selected());
  EXPECT_FALSE(at(el::mail_and_copy_window.player_url_bt).selected());
  EXPECT_EQ(secure.selected_index(), 0);
  EXPECT_FALSE(secure.enabled());
  secure.set_selected_index(1);
  click("player_url_bt");
  EXPECT_TRUE(at(el::mail_and_copy_window.player_url_bt).selected());
  EXPECT_FALSE(at(el::mail_and_copy_window.broadcaster_url_bt).selected());
  EXPECT_TRUE(secure.enabled());
  EXPECT_EQ(secure.selected_index(), 1);  // the viewer link keeps the entry
}

// A link is built with the scheme the sign-in reached the service over: over http a link to the
// HTTPS port opens nothing.
TEST_F(ShareWindowTest, LinksFollowTheSchemeOfTheSignIn) {
  struct Case {
    const char* signed_in_address;
    const char* sign_in_url;
    const char* link_start;
  };
  for (const Case& c : {
           Case{"h.example", "http://h.example/_vexa_standard/api/login", "http://h.example/"},
           Case{"h.example", "https://h.example/_vexa_standard/api/login", "https://h.example/"},
           Case{"https://h.example:8443", "https://h.example:8443/_vexa_standard/api/login",
                "https://h.example:8443/"},
       }) {
    t.state().signed_in_address = c.signed_in_address;
    t.state().url_text = c.sign_in_url;
    for (const char* kind : {"broadcaster_url_bt", "player_url_bt"}) {
      click(kind);
      click("clipcopy_bt");
      const std::string copied = t.platform.clipboard.text();
      const std::string link = copied.substr(copied.find('\n') + 1);
      EXPECT_EQ(link.rfind(c.link_start, 0), 0u) << c.sign_in_url << " " << kind << ": " << link;
    }
  }
}

TEST_F(ShareWindowTest, ExpiryIsTakenAfreshAtEveryPress) {
  click("broadcaster_url_bt");
  click("clipcopy_bt");
  t.platform.clock.set_ms(1'700'000'600'500.0);  // ten minutes and half a second later
  t.app.share.window.mail_and_copyopen();
  at(el::mail_and_copy_window.limit_mc).set_selected_index(0);  // 30 minutes
  click("clipcopy_bt");
  EXPECT_DOUBLE_EQ(t.state().unix_time, 1700000600 + 30 * 60);
}

TEST_F(ShareWindowTest, ClosingStoresTheChoicesAsPositionTexts) {
  at(el::mail_and_copy_window.grass_type).set_selected_index(3);
  at(el::mail_and_copy_window.broadcastautomode_mc).set_selected_index(1);
  click("subwindow_close");
  EXPECT_FALSE(at(el::mail_and_copy_window).visible());
  EXPECT_TRUE(at(el::title_info).visible());
  EXPECT_EQ(stored("remote_type_data"), "2");
  EXPECT_EQ(stored("grass_type_data"), "3");
  EXPECT_EQ(stored("broadcastautomode"), "1");
  EXPECT_EQ(stored("publishName_list_data"), "<absent>");  // only share actions store the title
  EXPECT_TRUE(t.platform.links.opened().empty());
}

TEST_F(ShareWindowTest, AFailedFlushIsReportedAndTheActionStillEnds) {
  t.platform.record.set_flush_failure("disk full");
  click("line_bt");
  EXPECT_EQ(t.platform.links.opened().size(), 1u);
  EXPECT_FALSE(at(el::mail_and_copy_window).visible());
  EXPECT_EQ(prompt_text(t.app.ctx).rfind("エラーが発生しました.記憶域設定をご確認ください.(", 0),
            0u)
      << prompt_text(t.app.ctx);
  // Kept in memory for the next flush.
  EXPECT_EQ(std::get<std::string>(*t.platform.record.get("publishName_list_data")), "demo");
}

TEST_F(ShareWindowTest, NoTitleYieldsEmptyValuesInsteadOfAFault) {
  t.state().publishName_list_array.clear();
  t.state().publishName_list_data_array.clear();
  t.app.share.window.mail_and_copyopen();
  EXPECT_EQ(at(el::mail_and_copy_window.title_option).text(), "【  】");
  click("clipcopy_bt");
  EXPECT_EQ(t.platform.clipboard.text().rfind("ライブのご案内\n", 0), 0u);
}

}  // namespace
}  // namespace vexa::test
