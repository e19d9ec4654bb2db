// Remembering the sign-in: the two toggles, restoring at start, and the next run.

#include "sign_in_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using platform::StoredValue;

// Spells out the string kind of a stored value. The record can hold numbers as well, as the 1.0 in
// a table below shows, and the comparisons need the same kind on both sides.
StoredValue text(const char* t) { return StoredValue(std::string(t)); }

TEST_F(SignInTest, RememberOnStoresTheInputsAndTheNextRunSignsInWithThem) {
  start();
  type("山田", "pw1", "web.example");
  // The encrypted toggle stores nothing by itself. It is clicked first so that the click on the
  // remember toggle finds it on and writes "ON" for both.
  ASSERT_TRUE(ui::user_click(screen(), "window_fast/rtmpe_check_mc"));
  ASSERT_TRUE(ui::user_click(screen(), "window_fast/param_check_mc"));
  EXPECT_EQ(field("param_check_mc").state(), el::window_fast.param_check_mc.active.name);
  EXPECT_EQ(prompt(), "初期設定情報を保存しました.");
  // flushed() is what has reached the disk, whereas values() also holds changes that exist only in
  // memory.
  const auto& disk = platform().record.flushed();
  EXPECT_EQ(disk.at("param_check"), text("ON"));
  EXPECT_EQ(disk.at("rtmpe_check"), text("ON"));
  EXPECT_EQ(disk.at("server_url"), text("web.example"));
  EXPECT_EQ(disk.at("userId"), text("山田"));
  EXPECT_EQ(disk.count("Passwordtext"), 0u);  // never in the record
  // The password goes to the credential store in queued work, so it can be read there only after
  // this call.
  platform().run_pending();
  EXPECT_EQ(platform().credentials.secrets().at(password_key), "pw1");

  restart();
  start();
  EXPECT_EQ(field("server_url").text(), "web.example");
  EXPECT_EQ(field("userId").text(), "山田");
  EXPECT_EQ(field("Passwordtext").text(), "pw1");
  EXPECT_EQ(field("param_check_mc").state(), el::window_fast.param_check_mc.active.name);
  EXPECT_EQ(field("rtmpe_check_mc").state(), el::window_fast.rtmpe_check_mc.active.name);
  EXPECT_TRUE(state().secure);
  // Exactly one request: the restored inputs were enough to sign in without a press. The assertion
  // also protects the read of the last request that follows.
  ASSERT_EQ(platform().http.sent().size(), 1u);
  EXPECT_EQ(loader().last_request().form[2].second, "pw1");
}

TEST_F(SignInTest, AnAcceptedSignInStoresTheInputsWithoutFlushing) {
  remember("web.example", "u", "old");
  start();
  field("Passwordtext").set_text("new");
  // The accepted reply updates the record in memory, while the flushed copy keeps "u" from the
  // earlier run. Losing the process before the next flush would bring the old user name back.
  sign_in(ok_reply(two_titles), "u2", "new", "web2.example");
  EXPECT_EQ(platform().record.values().at("userId"), text("u2"));
  EXPECT_EQ(platform().record.values().at("server_url"), text("web2.example"));
  EXPECT_EQ(platform().record.flushed().at("userId"), text("u"));
  EXPECT_EQ(t->app.core.settings.get_text("Passwordtext"), "new");
}

TEST_F(SignInTest, RememberOffClearsTheSignInAndTheNextRunAsksForInput) {
  remember("web.example", "u", "pw");
  start();
  // The remembered settings start the toggle as active, so a single click turns it off.
  ASSERT_TRUE(ui::user_click(screen(), "window_fast/param_check_mc"));
  EXPECT_EQ(field("param_check_mc").state(), el::window_fast.param_check_mc.passive.name);
  EXPECT_EQ(prompt(), "初期設定情報の保存を無効にしました.");
  const auto& disk = platform().record.flushed();
  // The address is cleared here too, unlike after a refused sign-in, which keeps it. With "OFF"
  // stored, the next run shows the default address and the first-start prompt.
  EXPECT_EQ(disk.at("server_url"), text(""));
  EXPECT_EQ(disk.at("param_check"), text("OFF"));
  EXPECT_EQ(disk.at("userId"), text(""));
  EXPECT_EQ(disk.at("rtmpe_check"), text(""));
  platform().run_pending();
  EXPECT_EQ(platform().credentials.secrets().count(password_key), 0u);

  restart();
  state().secure = true;  // as a start parameter would leave it
  start();
  EXPECT_EQ(prompt(), "ユーザー名,パスワードを入力してログインしてください.");
  EXPECT_EQ(field("server_url").text(), state().default_server_url);
  EXPECT_EQ(field("userId").text(), "");
  EXPECT_TRUE(platform().http.sent().empty());
}

// Turning the toggle off clears the record but leaves the login inputs filled, and the second
// click stores from those inputs. The encrypted option is written as "OFF" again, not left empty.
TEST_F(SignInTest, RememberOffAndOnAgainStoresTheInputsAgain) {
  remember("web.example", "u", "pw");
  start();
  ASSERT_TRUE(ui::user_click(screen(), "window_fast/param_check_mc"));
  ASSERT_TRUE(ui::user_click(screen(), "window_fast/param_check_mc"));
  const auto& disk = platform().record.flushed();
  EXPECT_EQ(disk.at("param_check"), text("ON"));
  EXPECT_EQ(disk.at("rtmpe_check"), text("OFF"));
  EXPECT_EQ(disk.at("server_url"), text("web.example"));
  EXPECT_EQ(disk.at("userId"), text("u"));
  // Both clicks queue work for the credential store, one removing the password and one saving it.
  // They must take effect in click order, or the removal would win.
  platform().run_pending();
  EXPECT_EQ(platform().credentials.secrets().at(password_key), "pw");
}

TEST_F(SignInTest, TheEncryptedToggleStoresNothing) {
  start();
  // Counted after start(), so flushes made by start-up do not disturb the comparison at the end.
  const int flushes = platform().record.flush_count();
  ASSERT_TRUE(ui::user_click(screen(), "window_fast/rtmpe_check_mc"));
  EXPECT_EQ(field("rtmpe_check_mc").state(), el::window_fast.rtmpe_check_mc.active.name);
  EXPECT_TRUE(state().secure);
  ASSERT_TRUE(ui::user_click(screen(), "window_fast/rtmpe_check_mc"));
  EXPECT_EQ(field("rtmpe_check_mc").state(), el::window_fast.rtmpe_check_mc.passive.name);
  EXPECT_FALSE(state().secure);
  EXPECT_EQ(platform().record.flush_count(), flushes);
}

TEST_F(SignInTest, AFailedWriteOfTheToggleIsReported) {
  start();
  // The reason given here reappears in brackets at the end of the message.
  platform().record.set_flush_failure("disk full");
  ASSERT_TRUE(ui::user_click(screen(), "window_fast/param_check_mc"));
  EXPECT_EQ(prompt(), "エラーが発生しました.記憶域設定をご確認ください.(disk full)");
  // The values stay in memory for the next flush.
  EXPECT_EQ(platform().record.values().at("param_check"), text("ON"));
}

TEST_F(SignInTest, RestoringSetsTheQuickChoiceAndTheAutomaticMode) {
  struct Case {
    const char *motion, *quality;
    bool motion_selected, quality_selected;
    StoredValue automatic;
    int auto_index;
  };
  // Motion "OFF" with quality "ON" selects quality, the reverse selects motion, and equal values
  // match neither rule. The automatic mode may be stored as text or as a number: "1" and 1.0 both
  // lead to index 1.
  const Case cases[] = {
      {"OFF", "ON", false, true, text("1"), 1},
      {"ON", "OFF", true, false, text("0"), 0},
      {"ON", "ON", false, false, StoredValue(1.0), 1},  // neither rule: both stay as laid out
  };
  for (const Case& c : cases) {
    make();
    remember("web.example", "u", "pw");
    // A copy of what remember() stored, extended and loaded back whole, so that the remembered
    // sign-in stays next to the three added values.
    auto values = platform().record.values();
    values["ugoki_fast_bt"] = text(c.motion);
    values["hinshitsu_fast_bt"] = text(c.quality);
    values["broadcastautomode"] = c.automatic;
    platform().record.preload(values);
    auto& modes = screen()[el::mail_and_copy_window.broadcastautomode_mc];
    // The entries must exist before start(), because restoring selects one of them.
    modes.set_items({{"手動", "0"}, {"自動", "1"}});
    start();
    EXPECT_EQ(screen()[el::window3.ugoki_fast_bt].selected(), c.motion_selected) << c.motion;
    EXPECT_EQ(screen()[el::window3.hinshitsu_fast_bt].selected(), c.quality_selected) << c.motion;
    EXPECT_EQ(modes.selected_index(), c.auto_index);
    EXPECT_EQ(state().publish_encode_fast_auto, c.auto_index == 1);
  }
}

TEST_F(SignInTest, InTheSignedInLookWithoutARememberedSignInTheInputsAreSentAsTheyAre) {
  start();
  type("u", "pw", "web.example");
  // Showing this element is what gives the signed-in look. In that look paramater_set() sends the
  // typed inputs, where the first-start path would have asked for them.
  screen()[el::doSubscribe_mc].set_visible(true);
  t->app.account.login.paramater_set();
  ASSERT_EQ(loader().loads(), 1);
  EXPECT_EQ(loader().last_request().form[1].second, "u");
}

}  // namespace
}  // namespace vexa::test
