// The web sign-in: inputs, request, reply, refusals, network errors and the retry.

#include "sign_in_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// With nothing stored there is nothing to sign in with, so start-up fills in the default address,
// shows the login window and waits.
TEST_F(SignInTest, AFirstStartAsksForInputWithTheDefaultAddress) {
  start();
  EXPECT_TRUE(screen()[el::window_fast].visible());
  EXPECT_EQ(prompt(), "ユーザー名,パスワードを入力してログインしてください.");
  EXPECT_EQ(field("server_url").text(), state().default_server_url);
  EXPECT_TRUE(platform().http.sent().empty());
}

// The check goes user name, password, address and stops at the first empty one, so three empty
// inputs still give just the user name message.
TEST_F(SignInTest, EmptyInputsAreNamedInOrderAndNothingIsSent) {
  start();
  struct Case {
    const char *user, *password, *server, *message;
  };
  const Case cases[] = {
      {"", "", "", "ユーザー名を入力してください."},
      {"", "pw", "web.example", "ユーザー名を入力してください."},
      {"u", "", "", "パスワードを入力してください."},
      {"u", "pw", "", "サーバのアドレスを入力してください."},
  };
  for (const Case& c : cases) {
    // Both windows are put in the opposite of the expected state before each row, so the checks
    // prove that webconnec() itself shows the login window and closes the other one.
    screen()[el::window_fast].set_visible(false);
    screen()[el::mail_and_copy_window].set_visible(true);
    type(c.user, c.password, c.server);
    t->app.account.login.webconnec();
    EXPECT_EQ(prompt(), c.message);
    EXPECT_TRUE(screen()[el::window_fast].visible());
    EXPECT_FALSE(screen()[el::mail_and_copy_window].visible());
  }
  EXPECT_TRUE(platform().http.sent().empty());
}

TEST_F(SignInTest, TheSignInPostsTheInputsAndReportsProgress) {
  start();
  // The ampersand and the Japanese characters test the encoding: the form pairs hold the text as
  // typed, while the query of the rights request needs it escaped. An unescaped & would end the i
  // parameter there, so it becomes %26.
  type("山田&太郎", "p&ss", "https://web.example");
  press_login();
  EXPECT_EQ(prompt(), "サーバと通信中です.しばらくお待ちください.");
  const auto& request = loader().last_request();
  EXPECT_EQ(request.method, platform::HttpRequest::Method::post);
  EXPECT_EQ(request.url, "https://web.example/_vexa_standard/_api_apps/mobile.php");
  // The order of the pairs is part of the expectation. Other tests read the user name as form[1]
  // and the password as form[2].
  EXPECT_EQ(
      request.form,
      (Form{{"a", "vexa_broadcaster_auth"}, {"i", "山田&太郎"}, {"p", "p&ss"}, {"m", "encoder"}}));
  EXPECT_EQ(state().userID_text, "山田&太郎");
  EXPECT_EQ(state().password_text, "p&ss");
  EXPECT_EQ(state().url_text, request.url);

  // The status comes before the body, as in a real exchange, and moves the status line on its own.
  // Refusals with an unknown code later leave this very text standing.
  loader().http_status(200);
  EXPECT_EQ(prompt(), "認証処理を開始しました.");
  loader().complete(ok_reply(two_titles));
  // The rights request follows, the user name encoded as UTF-8.
  EXPECT_EQ(rights_client().last_request().url,
            "https://web.example/_vexa_standard/tools/transcoder/getremote.php?a=KEY1&i="
            "%E5%B1%B1%E7%94%B0%26%E5%A4%AA%E9%83%8E");
}

// Labels and stream names go into two parallel arrays: index 1 is "MP4:夜の会議" in one and "s2" in
// the other. The list element holds the same pairs, so the three must be filled in the same order.
TEST_F(SignInTest, AnAcceptedSignInFillsTheIdentityAndTheTitles) {
  start();
  sign_in(ok_reply(two_titles));
  EXPECT_EQ(state().sname, "media.example");
  EXPECT_EQ(state().apname, "live_receiver");
  EXPECT_EQ(state().apname_recive, "live_zadmin");
  EXPECT_EQ(state().apikey, "KEY1");
  EXPECT_EQ(state().num_lives, "2");
  EXPECT_EQ(state().publishName_list_array, (std::vector<std::string>{"朝の会議", "MP4:夜の会議"}));
  EXPECT_EQ(state().publishName_list_data_array, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(screen()[el::publishName_list].items(),
            (std::vector<ui::ListItem>{{"朝の会議", "s1"}, {"MP4:夜の会議", "s2"}}));
  // No title is stored in this test, so the first one is chosen.
  EXPECT_EQ(state().publishName_list_selectedIndex, 0);
  EXPECT_EQ(screen()[el::publishName_list_text].text(), "朝の会議");
  // The login window stays until the probe finds a connection.
  EXPECT_TRUE(screen()[el::window_fast].visible());
  // An accepted reply starts the rights request, the first of the follow-up steps.
  EXPECT_TRUE(rights_client().in_flight());
}

TEST_F(SignInTest, SecureSignInTakesTheSecureHost) {
  start();
  // Clicked before the sign-in, because both the request's scheme and the choice of host depend on
  // the toggle.
  ASSERT_TRUE(ui::user_click(screen(), "window_fast/rtmpe_check_mc"));
  EXPECT_TRUE(state().secure);
  sign_in(ok_reply(two_titles));
  // The same reply gives media.example when the toggle is off.
  EXPECT_EQ(state().sname, "secure.example");
  // The requests that carry the account key follow the sign-in over HTTPS.
  EXPECT_EQ(rights_client().last_request().url.rfind("https://web.example/", 0), 0u);
  // The transcoder address is requested once the rights are answered, so this reply is needed
  // before the next check.
  rights_client().complete("true");
  EXPECT_EQ(address_client().last_request().url.rfind("https://web.example/", 0), 0u);
}

TEST_F(SignInTest, TheEncryptedOptionSendsThePasswordOnlyOverHttps) {
  struct Case {
    bool secure;
    const char* typed;
    const char* url;
  };
  const Case cases[] = {
      {true, "web.example", "https://web.example/_vexa_standard/_api_apps/mobile.php"},
      {false, "web.example", "http://web.example/_vexa_standard/_api_apps/mobile.php"},
      {true, "http://web.example", "http://web.example/_vexa_standard/_api_apps/mobile.php"},
  };
  for (const auto& c : cases) {
    // A click flips the toggle, so each row needs a client whose toggle is still off.
    make();
    start();
    if (c.secure) {
      ASSERT_TRUE(ui::user_click(screen(), "window_fast/rtmpe_check_mc"));
    }
    type("u", "pw", c.typed);
    press_login();
    EXPECT_EQ(loader().last_request().url, c.url) << c.typed;
    if (!c.secure) continue;
    // No HTTPS there: the security error, and no later request at all, least of all over http.
    loader().security_error();
    EXPECT_EQ(prompt(), "認証処理でセキュリティエラーエラーが発生しています.");
    // Long enough for two periods of the thirty-second retry, which a security error must not
    // start.
    platform().advance_ms(60000);
    EXPECT_EQ(loader().loads(), 1) << c.typed;
  }
}

TEST_F(SignInTest, ReceivingApplicationNames) {
  // The name is cut at the first "_receiver" and "_zadmin" is appended: "abc_receiver_x" becomes
  // "abc" plus "_zadmin", and the rest is dropped. If that first match is at the very start the
  // name stays whole, even with another match later on, as in the fifth row.
  const std::pair<const char*, const char*> cases[] = {
      {"live_receiver", "live_zadmin"},
      {"abc_receiver_x", "abc_zadmin"},
      {"a_receiver_b_receiver", "a_zadmin"},
      {"_receiver", "_receiver"},
      {"_receiver_x_receiver", "_receiver_x_receiver"},
      {"live", "live"},
  };
  start();
  for (const auto& [app, receiving] : cases) {
    // The rows share one client, so each sign-in also has to replace the name that the previous
    // one left.
    sign_in(ok_reply(two_titles, "", app));
    EXPECT_EQ(state().apname_recive, receiving) << app;
  }
}

TEST_F(SignInTest, TheStoredTitleIsChosenWhenTheListHasIt) {
  struct Case {
    std::optional<std::string> stored;
    std::vector<Title> titles;
    std::string num_lives;
    int chosen;
    std::vector<std::string> labels;
  };
  const std::vector<Title> repeated = {{"A", "s1"}, {"B", "s2"}, {"C", "s1"}};
  // The stored stream name is looked up in the new list, and its index is expected: "s2" gives 1,
  // an unknown name falls back to 0. With "s1" at indexes 0 and 2, the result is 2.
  const Case cases[] = {
      {std::nullopt, two_titles, "", 0, {"朝の会議", "MP4:夜の会議"}},
      {"s2", two_titles, "", 1, {"朝の会議", "MP4:夜の会議"}},
      {"gone", two_titles, "", 0, {"朝の会議", "MP4:夜の会議"}},
      {"s1", repeated, "", 2, {"A", "B", "C"}},  // the later of two equal stream names
      // Only as many titles as announced; a stored title beyond them is not chosen.
      {"s2", two_titles, "1", 0, {"朝の会議"}},
  };
  for (const Case& c : cases) {
    make();
    // The record must be filled before start(), which reads it. An empty optional leaves the key
    // out altogether, which differs from storing an empty string.
    if (c.stored) platform().record.preload({{"publishName_list_data", *c.stored}});
    start();
    sign_in(ok_reply(c.titles, c.num_lives));
    EXPECT_EQ(state().publishName_list_array, c.labels);
    EXPECT_EQ(state().publishName_list_selectedIndex, c.chosen);
    EXPECT_EQ(screen()[el::publishName_list_text].text(),
              c.labels[static_cast<std::size_t>(c.chosen)]);
  }
}

TEST_F(SignInTest, TheDropDownVariantSelectsTheStoredTitleAndShowsAtMostTwelveRows) {
  platform().record.preload({{"publishName_list_data", "s13"}});
  start();
  // This switch selects the drop-down variant, where the choice is read from the list element's
  // own selected index.
  state().app64 = true;
  std::vector<Title> many;
  // Fourteen titles, s0 to s13, so the stored "s13" is at the last index, 13, beyond the twelve
  // rows shown at once.
  for (int i = 0; i < 14; ++i) many.push_back({"T" + std::to_string(i), "s" + std::to_string(i)});
  sign_in(ok_reply(many));
  EXPECT_EQ(screen()[el::publishName_list].selected_index(), 13);
  EXPECT_EQ(screen()[el::publishName_list].row_count(), 12);
  sign_in(ok_reply(two_titles));
  // The row count follows the current list, the smaller of its length and twelve, so a shorter
  // list has to shrink it again.
  EXPECT_EQ(screen()[el::publishName_list].row_count(), 2);
}

TEST_F(SignInTest, NoTitlesShowTheErrorBoxAndNoProbe) {
  struct Case {
    std::string reply;
    std::string message;
  };
  const std::string drawn = "drawn text";
  const Case cases[] = {
      {ok_reply({}, "0"),
       "ライブがシステムに登録されていません.管理ツールにログインし,"
       "ライブを新規に登録してください."},
      // Titles announced but none listed: the box keeps its text.
      {ok_reply({}, "3"), drawn},
  };
  for (const Case& c : cases) {
    make();
    start();
    // Known text put in beforehand, to tell a message that was written from one that was left
    // alone.
    screen()[el::error_msg.msg_text].set_text(drawn);
    sign_in(c.reply);
    EXPECT_FALSE(screen()[el::window_fast].visible());
    EXPECT_TRUE(screen()[el::error_msg].visible());
    EXPECT_EQ(screen()[el::error_msg.msg_text].text(), c.message);
    EXPECT_EQ(prompt(), "");
    EXPECT_FALSE(rights_client().in_flight());
    // No request was in flight and none had been made either: without titles the road after the
    // sign-in is not entered.
    EXPECT_EQ(rights_client().loads(), 0);
    EXPECT_EQ(probes(), 0);
    // The text format is applied together with the message, so the row that keeps its text has no
    // format to check.
    if (c.message != drawn) {
      EXPECT_EQ(screen()[el::error_msg.msg_text].format(), state().tf4);
    }
  }
  // OK leads back to the login window with the inputs as they were.
  ASSERT_TRUE(ui::user_click(screen(), "error_msg/msg_ok"));
  EXPECT_TRUE(screen()[el::window_fast].visible());
  EXPECT_EQ(field("userId").text(), "山田&太郎");
}

TEST_F(SignInTest, RefusalsShowTheirCodesMessage) {
  const std::pair<const char*, const char*> cases[] = {
      {"-1", "パラメータが不正のため,処理ができません."},
      {"-2", "ユーザー名またはパスワードが違います.再度入力してください."},
      {"-3", "エリアまたはアカウントの期限が切れており、ご利用いただけません."},
      {"-4", "データベースでエラーが発生しています.システム管理者に相談してください."},
      {"-99", "その他エラーが発生しています.システム管理者に相談してください."},
      {"-5", "認証処理を開始しました."},  // an unknown code leaves the status line
      {"", "認証処理を開始しました."},
  };
  start();
  for (const auto& [code, message] : cases) {
    // Each sign-in passes through the progress text again, which replaces the previous row's
    // message. That is why "-5" ends on the progress text and not on the message of "-99".
    sign_in(refusal(code));
    EXPECT_EQ(prompt(), message) << code;
    EXPECT_TRUE(screen()[el::window_fast].visible());
  }
  EXPECT_EQ(rights_client().loads(), 0);
  // A refusal is a definite answer, so unlike an I/O error it starts no retry timer.
  EXPECT_FALSE(state().webconnec_retry_ID->running());
}

TEST_F(SignInTest, ARefusalForgetsTheRememberedUserAndPassword) {
  remember("web.example", "u", "secret");
  start();
  loader().http_status(200);
  loader().complete(refusal("-2"));
  // The toggle on the screen goes off, while the record checked below keeps "ON" with an empty
  // user name. The next start therefore still follows the remembered path and asks for the user
  // name, instead of showing the first-start prompt with the default address.
  EXPECT_EQ(field("param_check_mc").state(), el::window_fast.param_check_mc.passive.name);
  const auto& disk = platform().record.flushed();
  EXPECT_EQ(disk.at("userId"), platform::StoredValue(std::string()));
  EXPECT_EQ(disk.at("rtmpe_check"), platform::StoredValue(std::string("OFF")));
  EXPECT_EQ(disk.at("server_url"), platform::StoredValue(std::string("web.example")));
  EXPECT_EQ(disk.at("param_check"), platform::StoredValue(std::string("ON")));
  // The password is removed from the credential store in queued work, so the store is read after
  // the queue has run.
  platform().run_pending();
  EXPECT_EQ(platform().credentials.secrets().count(password_key), 0u);

  // The next start shows the address and asks for the user name.
  restart();
  start();
  EXPECT_EQ(field("server_url").text(), "web.example");
  EXPECT_EQ(field("userId").text(), "");
  EXPECT_EQ(field("Passwordtext").text(), "");
  EXPECT_EQ(prompt(), "ユーザー名を入力してください.");
  EXPECT_TRUE(platform().http.sent().empty());
}

TEST_F(SignInTest, AReplyThatIsNotXmlChangesNothing) {
  start();
  sign_in(ok_reply(two_titles));
  // The first sign-in has already made a rights request, so the later check compares with this
  // count and not with zero.
  const int rights_loads = rights_client().loads();
  // Three kinds of unusable reply: empty, markup that is cut off, and a text with a document type
  // declaration, which is turned down although it says "ok".
  for (const char* text :
       {"", "<html><body>Bad gateway", "<!DOCTYPE r><r><status>ok</status></r>"}) {
    type("u", "pw", "web.example");
    press_login();
    loader().http_status(502);
    loader().complete(text);
    EXPECT_EQ(prompt(), "認証処理を開始しました.");
    EXPECT_EQ(state().publishName_list_array.size(), 2u);
    EXPECT_EQ(state().sname, "media.example");
  }
  EXPECT_EQ(rights_client().loads(), rights_loads);
}

TEST_F(SignInTest, IoErrorTextsDependOnPlatformAndNetwork) {
  struct Case {
    const char* os;
    bool list;
    bool active;
    const char* message;
  };
  const char* server_down = "認証サーバエラーが発生しています.30秒後に再接続を試みます.";
  const char* line_down = "通信回線が切断されています.30秒後に再接続を試みます.";
  // On PC and Android the list of interfaces decides: with no active one the line is blamed,
  // otherwise the server. A PC that has no such list also blames the line. iOS names the server in
  // both of its rows, although the interface is inactive.
  const Case cases[] = {
      {"PC", true, true, server_down},     {"PC", true, false, line_down},
      {"Android", true, false, line_down}, {"iOS", true, false, server_down},
      {"PC", false, false, line_down},     {"iOS", false, false, server_down},
  };
  for (const Case& c : cases) {
    make();
    if (!c.list) platform().without_network_list();
    start();
    state().Capabilities_os = c.os;
    platform().network.set_interfaces({{"eth0", c.active}});
    type("u", "pw", "web.example");
    press_login();
    loader().io_error();
    EXPECT_EQ(prompt(), c.message) << c.os << c.list << c.active;
    EXPECT_TRUE(state().webconnec_retry_ID->running());
  }
}

TEST_F(SignInTest, AnIoErrorRetriesEveryThirtySecondsWithTheCurrentInputs) {
  start();
  type("u", "pw", "web.example");
  press_login();
  loader().io_error();
  // One millisecond short of the period, then the last one: the retry must come at exactly 30000.
  platform().advance_ms(29999);
  EXPECT_EQ(loader().loads(), 1);
  // Changed while the timer runs, to show that the retry reads the inputs when it fires and does
  // not repeat the earlier request.
  field("userId").set_text("u2");
  platform().advance_ms(1);
  EXPECT_EQ(loader().loads(), 2);
  EXPECT_EQ(loader().last_request().form[1].second, "u2");
  EXPECT_FALSE(state().webconnec_retry_ID->running());  // the attempt stopped its timer
  // No limit: every failure schedules the next attempt.
  for (int attempt = 3; attempt <= 5; ++attempt) {
    loader().io_error();
    platform().advance_ms(30000);
    EXPECT_EQ(loader().loads(), attempt);
  }
  // A sign-in that succeeds leaves no retry behind.
  loader().complete(ok_reply(two_titles));
  // Four retry periods, in which a leftover timer would have sent further requests.
  platform().advance_ms(120000);
  EXPECT_EQ(loader().loads(), 5);
}

TEST_F(SignInTest, APressDuringAWaitingRetryReplacesIt) {
  start();
  type("u", "pw", "web.example");
  press_login();
  loader().io_error();
  // Twenty seconds of the first wait remain. If the press did not stop that timer, it would fire
  // within the sixty seconds below and raise the count to three.
  platform().advance_ms(10000);
  press_login();
  loader().complete(ok_reply(two_titles));
  platform().advance_ms(60000);
  EXPECT_EQ(loader().loads(), 2);
}

TEST_F(SignInTest, ASecurityErrorIsReportedWithoutRetry) {
  start();
  type("u", "pw", "https://web.example");
  press_login();
  loader().security_error();
  EXPECT_EQ(prompt(), "認証処理でセキュリティエラーエラーが発生しています.");
  platform().advance_ms(60000);
  EXPECT_EQ(loader().loads(), 1);
}

TEST_F(SignInTest, EverySignInUsesTheOneLoginClient) {
  start();
  sign_in(ok_reply(two_titles));
  sign_in(refusal("-2"));
  EXPECT_EQ(loader().loads(), 2);
  // The total covers the clients for all purposes, not just the login. One more client for a
  // second sign-in would push it past five.
  EXPECT_EQ(platform().http.created(), 5);
}

}  // namespace
}  // namespace vexa::test
