// Launch links, deactivation, activation and network changes.

#include <cmath>

#include "sign_in_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

// Fixture for tests that drive the client through platform events instead of button presses. Each
// test brings the client to a known state with the base fixture's helpers, fires an event, then
// reads the login inputs, the status line and the recorded requests to see what the event changed
// and whether anything was sent.
class LifecycleTest : public SignInTest {
 protected:
  void launch(const std::string& link) { platform().lifecycle.launch(link); }
  // Signed in with the given inputs, and the login window hidden as the probe leaves it.
  void signed_in(const std::string& server = "web.example") {
    // sign_in() comes first because the rights request goes out only after an accepted reply.
    // answer_road() then answers the two requests that follow: "true" grants the rights, "error"
    // means no transcoder address.
    sign_in(ok_reply(two_titles), "u", "pw", server);
    answer_road("true", "error");
    screen()[el::window_fast].set_visible(false);
    t->app.link.main_screen.log_in();
  }
};

TEST_F(LifecycleTest, ALaunchLinkSetsTheChannelAndTheAddressAndSignsNothingIn) {
  struct Case {
    const char* os;
    const char* link;
    const char* tokench;
    const char* server;
  };
  const Case cases[] = {
      {"PC", "vexaencoder://tokench=2&sname=link.example", "2", "link.example"},
      {"PC", "vexaencoder://sname=link.example&tokench=2", "2", "link.example"},
      {"Android", "vexaencoder://tokench=1&sname=link.example://param/x", "1", "link.example"},
      {"PC", "vexaencoder://tokench=1&sname=link.example://param/x", "1", "link.example://param/x"},
      {"PC", "tokench=1&sname=link.example", "", "typed.example"},  // ignored
      {"PC", "other://tokench=1&sname=link.example", "", "typed.example"},
  };
  for (const Case& c : cases) {
    // A new client for each row: the ignored links expect an empty channel, which a value left by
    // an earlier row would spoil.
    make();
    start();
    state().Capabilities_os = c.os;
    field("server_url").set_text("typed.example");
    // Counted after start(), so the comparison below sees just what the link itself would send.
    const auto sent = platform().http.sent().size();
    launch(c.link);
    EXPECT_EQ(state().get_tokench, c.tokench) << c.link;
    EXPECT_EQ(field("server_url").text(), c.server) << c.link;
    EXPECT_EQ(platform().http.sent().size(), sent);
  }
}

TEST_F(LifecycleTest, ALinkToAnotherAddressWaitsForTheUsersLoginPress) {
  remember("web.example", "u", "secret");
  // run() leaves the sign-in step queued until run_pending(), so the link arrives between the two.
  t->app.session.startup.run();
  launch("vexaencoder://tokench=1&sname=other.example");  // delivered before the sign-in step
  platform().run_pending();
  EXPECT_TRUE(platform().http.sent().empty());  // the stored password went nowhere
  EXPECT_TRUE(screen()[el::window_fast].visible());
  EXPECT_EQ(field("server_url").text(), "other.example");
  EXPECT_EQ(field("userId").text(), "u");
  // The stored password belongs to web.example, so a link to another address empties the input.
  // The user name may stay: without a password no sign-in is sent.
  EXPECT_EQ(field("Passwordtext").text(), "");
  EXPECT_EQ(prompt(), "ユーザー名,パスワードを入力してログインしてください.");

  // Activation, a retry or the network coming back do not send it either.
  platform().lifecycle.activate();
  platform().network.change({{"eth0", true}});
  // Sixty seconds cover two retry periods of thirty, so a retry timer left running would show up
  // as a request.
  platform().advance_ms(60000);
  EXPECT_TRUE(platform().http.sent().empty());

  // The user's own press does.
  field("Passwordtext").set_text("typed");
  press_login();
  EXPECT_EQ(loader().last_request().url,
            "http://other.example/_vexa_standard/_api_apps/mobile.php");
  // The form pairs are ordered a, i, p, m, so index 2 is the password.
  EXPECT_EQ(loader().last_request().form[2].second, "typed");
}

// The counterpart of the test above: the link names the stored address, so the automatic sign-in
// goes ahead once with the stored password.
TEST_F(LifecycleTest, ALinkThatKeepsTheAddressChangesNothing) {
  remember("web.example", "u", "secret");
  t->app.session.startup.run();
  launch("vexaencoder://tokench=1&sname=web.example");
  platform().run_pending();
  ASSERT_EQ(loader().loads(), 1);
  EXPECT_EQ(loader().last_request().url, "http://web.example/_vexa_standard/_api_apps/mobile.php");
  EXPECT_EQ(loader().last_request().form[2].second, "secret");
}

TEST_F(LifecycleTest, ALinkWhileSignedInHoldsTheNextAutomaticSignIn) {
  start();
  signed_in();
  launch("vexaencoder://tokench=1&sname=other.example");
  // Taken after the link, so that only a request caused by activation could raise it. With user
  // and password both filled in, activation would sign in again; the link has emptied the
  // password.
  const int loads = loader().loads();
  platform().lifecycle.activate();
  EXPECT_EQ(loader().loads(), loads);
  EXPECT_EQ(field("Passwordtext").text(), "");
  EXPECT_TRUE(screen()[el::window_fast].visible());
}

// A link handed to a signed-in client (here between the sign-in and its reply) rewrites the
// login window's address only: the session's requests that carry the account key, and its
// share links, keep the address it signed in with; the link's address serves the next sign-in.
TEST_F(LifecycleTest, ALinkLeavesTheRunningSessionOnTheAddressItSignedInWith) {
  start();
  type("u", "pw", "web.example");
  press_login();
  launch("vexaencoder://tokench=1&sname=evil.example");
  // The reply arrives when the address input already shows evil.example. The follow-up requests
  // must therefore take their address from the sign-in that was sent, not from the input.
  loader().http_status(200);
  loader().complete(ok_reply(two_titles));
  answer_road("true", "http://web.example/_vexa_standard/tools/transcoder/transcoder.php/KEY1");
  const auto urls = sent_urls();
  // Stops the test on a short list, since the loop below would pass without checking anything if
  // the list were empty.
  ASSERT_GE(urls.size(), 3u);  // sign-in, rights, transcoder address
  for (const std::string& url : urls) {
    // rfind() with position 0 can match only at the start, so this is a prefix test. The slash
    // after the host also rejects a longer host name such as web.example.other.
    EXPECT_EQ(url.rfind("http://web.example/", 0), 0u) << url;
  }
  EXPECT_EQ(field("server_url").text(), "evil.example");

  t->app.share.window.mail_and_copyopen();
  ASSERT_TRUE(screen().deliver("mail_and_copy_window/clipcopy_bt", {}));
  EXPECT_NE(platform().clipboard.text().find("http://web.example/_vexa_standard/tools/"),
            std::string::npos)
      << platform().clipboard.text();
  EXPECT_EQ(platform().clipboard.text().find("evil.example"), std::string::npos);

  // A new press reads the input again, and this is where the link's address takes effect.
  press_login();
  EXPECT_EQ(loader().last_request().url, "http://evil.example/_vexa_standard/_api_apps/mobile.php");
}

// Nothing is stored here, so start-up would show the default address. A link delivered before the
// sign-in step has to win over it.
TEST_F(LifecycleTest, AFirstRunKeepsTheLinksAddressForTheUser) {
  t->app.session.startup.run();
  launch("vexaencoder://tokench=0&sname=link.example");
  platform().run_pending();
  EXPECT_EQ(field("server_url").text(), "link.example");
  EXPECT_EQ(prompt(), "ユーザー名,パスワードを入力してログインしてください.");
}

TEST_F(LifecycleTest, DeactivationSignsOutAndEndsTheClientUnlessBroadcasting) {
  for (bool broadcasting : {false, true}) {
    // Inside this block the name hides the remember() helper that other tests call; here it is the
    // toggle with its two states.
    const auto& remember = el::window_fast.param_check_mc;
    for (auto remember_toggle : {remember.passive, remember.active}) {
      make();
      start();
      signed_in();
      state().publish_encode = broadcasting;
      state().fullScreen = true;
      // Any number will do: it makes the later NaN check prove a reset, not a value that was NaN
      // from the start.
      state().buffer_ivent_gasits_endDate = 1234;
      // Set directly and not by a click, because a click would also store or clear the sign-in.
      // The state at the moment of deactivation decides whether the inputs are kept.
      screen().set_state(remember_toggle);
      platform().lifecycle.deactivate();
      EXPECT_FALSE(state().fullScreen);  // full screen left before the teardown
      EXPECT_EQ(screen()[el::connectButton_mc].state(), el::connectButton_mc.connection.name);
      EXPECT_TRUE(screen()[el::window_fast].visible());
      EXPECT_FALSE(screen()[el::doSubscribe_mc].visible());
      EXPECT_EQ(prompt(), "ログアウトまたはシステムから切断しました.");
      EXPECT_EQ(state().sname, "");
      EXPECT_EQ(state().apname, "");
      EXPECT_EQ(state().cname, "");
      EXPECT_TRUE(std::isnan(state().buffer_ivent_gasits_endDate));
      const bool kept = remember_toggle == remember.active;
      EXPECT_EQ(field("userId").text(), kept ? "u" : "");
      EXPECT_EQ(field("Passwordtext").text(), kept ? "pw" : "");
      // The sign-out happens in all four combinations. A running broadcast prevents just the quit,
      // and its publish_encode flag is left as it was.
      EXPECT_EQ(platform().lifecycle.quits(), broadcasting ? 0 : 1);
      EXPECT_EQ(state().publish_encode, broadcasting);
    }
  }
}

TEST_F(LifecycleTest, ActivationSignsInAgainWhenTheInputsHoldAUserOrPassword) {
  struct Case {
    const char *user, *password;
    int loads;
    const char* prompt;
  };
  // Activation sends a request only when both inputs are filled. With one of them the status line
  // names the missing one, and with neither it keeps the general prompt from start().
  const Case cases[] = {
      {"", "", 0,
       "ユーザー名,パスワードを入力してログインしてください."},  // only the monitor button changes
      {"u", "", 0, "パスワードを入力してください."},
      {"", "pw", 0, "ユーザー名を入力してください."},
      {"u", "pw", 1, "サーバと通信中です.しばらくお待ちください."},
  };
  for (const Case& c : cases) {
    make();
    start();
    type(c.user, c.password, "web.example");
    state().buffer_ivent_gasits_endDate = 1234;
    platform().lifecycle.activate();
    EXPECT_EQ(loader().loads(), c.loads) << c.user << "/" << c.password;
    EXPECT_EQ(prompt(), c.prompt);
    // An empty string begins with the null character, so the right side is true when either input
    // has text. The date is thus reset even in the two rows that send nothing: "u" with no
    // password gives NaN, while two empty inputs keep 1234.
    EXPECT_EQ(std::isnan(state().buffer_ivent_gasits_endDate), c.user[0] || c.password[0]);
    EXPECT_EQ(screen()[el::doSubscribe_mc].state(), el::doSubscribe_mc.option.name);
  }
}

TEST_F(LifecycleTest, NetworkChanges) {
  remember("web.example", "u", "pw");
  start();
  // Ends the automatic sign-in that start() sent with the remembered values, so the load counted
  // further down is a new one.
  loader().io_error();
  for (const char* button : {"connection", "disconnection"}) {
    screen()[el::connectButton_mc].set_state(button);
    // The event carries the list of interfaces; with none of them active the line counts as cut.
    platform().network.change({{"eth0", false}});
    EXPECT_EQ(prompt(), "通信回線が切断されています.");
    // Only the "connection" look turns to "passive". A button showing "disconnection" keeps its
    // look when the line is lost.
    EXPECT_EQ(screen()[el::connectButton_mc].state(),
              std::string(button) == "connection" ? "passive" : "disconnection");
  }
  // Filled by hand so that the empty values expected below prove the return of the network cleared
  // them.
  state().sname = "media.example";
  state().apname = "live";
  state().cname = "desc";
  const int loads = loader().loads();
  // One active interface is enough: eth0 is still down, yet wlan0 brings the client back.
  platform().network.change({{"eth0", false}, {"wlan0", true}});
  // Back: start over from the saved settings.
  EXPECT_EQ(state().sname, "");
  EXPECT_EQ(state().apname, "");
  EXPECT_EQ(state().cname, "");
  EXPECT_EQ(loader().loads(), loads + 1);
  EXPECT_EQ(prompt(), "サーバと通信中です.しばらくお待ちください.");
}

}  // namespace
}  // namespace vexa::test
