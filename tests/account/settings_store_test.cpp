/*
 * Drives the settings store inside a complete test client and checks where each value ends up. A
 * value passed to set() is readable at once, but it reaches the fake record only on flush(). The
 * password takes another road: a flush queues it for the credential store, and run_pending() has
 * to run before the result can be seen. Failures come back in the flush result, on the prompt, or
 * both, depending on which store failed and which flush was called. The defaults table at the end
 * needs no client at all.
 */
#include <gtest/gtest.h>

#include "core/settings_keys.hpp"
#include "core/status_line.hpp"
#include "tests/support/test_app.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

// The credential store knows the password by this whole string, while the settings store uses only
// the last part, Passwordtext.
const char* const password_entry = "conectiontoken_param_setup7/Passwordtext";

// Each test gets a client that has already started, so the start-up read of the stores is over
// before the first set().
struct SettingsStoreTest : ::testing::Test {
  void SetUp() override { t.start(); }
  SettingsStore& store() { return t.app.core.settings; }
  TestApp t;
};

TEST_F(SettingsStoreTest, KindsAndAbsenceSurviveARestart) {
  store().set("size_mc", 2.0);
  store().set("cameradevice", 0.0);  // 0 is a stored value
  store().set("cameradevice_text", "");
  store().set("param_check", "ON");
  EXPECT_TRUE(store().flush().ok);
  t.platform.record.restart();
  EXPECT_EQ(store().get_number("size_mc"), 2.0);
  EXPECT_EQ(store().get_number("cameradevice"), 0.0);
  EXPECT_EQ(store().get_text("cameradevice_text"), "");  // "" is distinct from absent
  EXPECT_EQ(store().get_text("param_check"), "ON");
  // EXPECT_FALSE asks whether a value is present, not what it holds; a stored "" would count as
  // present and fail here.
  EXPECT_FALSE(store().get_text("size_mc"));  // a number never reads as a text
  EXPECT_FALSE(store().get("userId"));
}

TEST_F(SettingsStoreTest, WritesAreSharedAtOnceAndFlushStatusGoesToRes) {
  EXPECT_FALSE(t.state().res);
  store().set("userId", "field-user");
  EXPECT_EQ(store().get_text("userId"), "field-user");  // unflushed, visible to every reader
  // flushed() holds only what was committed. That it is empty here also shows that the start-up
  // commits nothing by itself.
  EXPECT_TRUE(t.platform.record.flushed().empty());
  store().flush();
  EXPECT_EQ(t.state().res, "flushed");
  EXPECT_EQ(t.platform.record.flushed().count("userId"), 1u);
}

TEST_F(SettingsStoreTest, FailedFlushShowsTheStoresMessageAndKeepsTheValues) {
  show_prompt(t.app.ctx, "before");
  // Taken after the first prompt and before the failure, so a failure path that resets the format
  // would show up in the comparison below.
  const auto format_before = t.screen()[el::prompt].format();
  store().set("size_mc", 5.0);
  t.platform.record.set_flush_failure("Permission denied");
  auto r = store().flush();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(prompt_text(t.app.ctx),
            "エラーが発生しました.記憶域設定をご確認ください.(Permission denied)");
  EXPECT_EQ(t.screen()[el::prompt].format(), format_before);  // keeps the current format
  EXPECT_FALSE(t.state().res);                                // res holds successes only
  EXPECT_EQ(store().get_number("size_mc"), 5.0);
  t.platform.record.set_flush_failure("");
  EXPECT_TRUE(store().flush().ok);  // the next flush of any writer commits it
  // at() throws if the key is missing and std::get throws on another kind, so this line checks
  // presence and kind as well as the number.
  EXPECT_EQ(std::get<double>(t.platform.record.flushed().at("size_mc")), 5.0);
}

TEST_F(SettingsStoreTest, QuietFlushLeavesTheWordingToTheCaller) {
  show_prompt(t.app.ctx, "before");
  t.platform.record.set_flush_failure("disk full");
  // The caller gets the bare reason in status, without the sentence flush() puts around it.
  EXPECT_EQ(store().flush_quietly().status, "disk full");
  EXPECT_EQ(prompt_text(t.app.ctx), "before");
}

TEST_F(SettingsStoreTest, PasswordGoesOnlyToTheCredentialStoreAndOnlyOnFlush) {
  store().set("Passwordtext", "s3cret");
  EXPECT_EQ(store().get_text("Passwordtext"), "s3cret");
  EXPECT_TRUE(t.platform.credentials.secrets().empty());  // not before the flush
  store().flush();
  // The flush only queues the credential write; without this turn the entry would not be there
  // yet.
  t.platform.run_pending();
  EXPECT_EQ(t.platform.credentials.secrets().at(password_entry), "s3cret");
  EXPECT_EQ(t.platform.record.flushed().count("Passwordtext"), 0u);
  EXPECT_EQ(t.platform.record.values().count("Passwordtext"), 0u);
  // Emptied: the entry goes away.
  store().set("Passwordtext", "");
  store().flush();
  t.platform.run_pending();
  EXPECT_TRUE(t.platform.credentials.secrets().empty());
  EXPECT_EQ(store().get_text("Passwordtext"), "");
  // A flush with the password unchanged does not touch the credential store.
  const auto calls = t.platform.credentials.calls().size();
  store().flush();
  EXPECT_EQ(t.platform.credentials.calls().size(), calls);
}

TEST_F(SettingsStoreTest, NoKeyringMeansThePasswordIsNotSavedAndTheUserIsTold) {
  t.platform.credentials.set_failure("Cannot autolaunch D-Bus");
  store().set("userId", "u");
  store().set("Passwordtext", "s3cret");
  // The result covers the record alone. The keyring answers later, so its failure can reach the
  // user only through the prompt, once the queue has run.
  EXPECT_TRUE(store().flush().ok);  // the record itself was written
  EXPECT_TRUE(store().busy());
  t.platform.run_pending();
  EXPECT_FALSE(store().busy());
  EXPECT_EQ(prompt_text(t.app.ctx),
            "エラーが発生しました.記憶域設定をご確認ください.(Cannot autolaunch D-Bus)");
  EXPECT_TRUE(t.platform.credentials.secrets().empty());
  EXPECT_EQ(t.platform.record.flushed().count("Passwordtext"), 0u);
  EXPECT_EQ(store().get_text("Passwordtext"), "s3cret");  // the run goes on with it
  // The flushes of the run go on trying, and say it only once: the status line keeps what the
  // client shows by then.
  show_prompt(t.app.ctx, "回線スピードの測定中です.");
  store().flush();
  t.platform.run_pending();
  EXPECT_EQ(prompt_text(t.app.ctx), "回線スピードの測定中です.");
  EXPECT_TRUE(t.platform.credentials.secrets().empty());
  // Once the keyring answers, the next flush saves it.
  t.platform.credentials.set_failure("");
  // The password is not set again here: the store still counts it as unsaved after the failed
  // tries and sends it once more.
  store().flush();
  t.platform.run_pending();
  EXPECT_EQ(t.platform.credentials.secrets().at(password_entry), "s3cret");
}

// Does without the fixture because its SetUp would finish the read. The write has to fall between
// the start of the read and its answer.
TEST(SettingsStoreOpen, AWriteDuringTheReadWins) {
  TestApp t;
  t.platform.credentials.preload(password_entry, "old");
  t.app.session.startup.run();  // the read is on its way
  t.app.core.settings.set("Passwordtext", "new");
  // The read delivers "old" here, after "new" was set, and must not overwrite it.
  t.platform.run_pending();
  EXPECT_EQ(t.app.core.settings.get_text("Passwordtext"), "new");
}

}  // namespace
}  // namespace vexa::test

namespace vexa {
namespace {

TEST(SettingsDefaults, CaptureDefaultsByPlatform) {
  using V = platform::StoredValue;
  // The flags go by position: phone and desktop differ in the first, phone and phone_no_camera in
  // the second, desktop and desktop_tc in the third. Swapping two still compiles.
  const DefaultsContext desktop{false, true, false}, desktop_tc{false, true, true},
      phone{true, true, false}, phone_no_camera{true, false, false};
  struct Case {
    std::string_view key;
    DefaultsContext context;
    // nullopt means the key has no default, which is not the same as a default of empty text.
    std::optional<V> value;
  };
  // The kind can change with the context, not just the value: cameradevice is a text on the
  // desktop but the number 0 on a phone with a camera.
  const Case cases[] = {
      {settings_key::cameradevice, desktop, V(std::string())},
      {settings_key::cameradevice, phone, V(0.0)},
      {settings_key::cameradevice, phone_no_camera, V(std::string())},
      {settings_key::fps_mc, phone, V(3.0)},
      {settings_key::fps_mc, desktop, V(0.0)},
      {settings_key::video_codec, desktop, V(0.0)},
      {settings_key::video_codec, desktop_tc, V(2.0)},
      {settings_key::video_codec, phone, V(0.0)},
      {settings_key::qvalue_mc, desktop, V(1.0)},
      {settings_key::qvalue_mc, phone, V(2.0)},
      {settings_key::bps_mc, desktop, V(2.0)},
      {settings_key::keyf_level_list_value, desktop, V(24.0)},
      {settings_key::input_level_list_data, desktop, V(60.0)},
      {settings_key::kihon_mode, desktop, V(std::string("true"))},
      {settings_key::preset_number, desktop, std::nullopt},
      {settings_key::userId, desktop, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(capture_default(c.key, c.context), c.value) << c.key;
}

}  // namespace
}  // namespace vexa
