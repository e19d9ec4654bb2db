// What the web service and the settings record may hand the sign-in road when they are broken or
// hostile: every case ends as the client defines it (nothing changed, a refusal, the error box,
// or a sign-in with what could be read), never a crash.

#include <cmath>

#include "sign_in_fixture.hpp"
#include "ui/element_names.hpp"

namespace vexa::test {
namespace {

using platform::StoredValue;

std::string repeat(const std::string& piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Shown after ignored replies and after successful ones alike, so the tests also check titles and
// rights requests to tell the two apart.
constexpr const char* answered = "認証処理を開始しました.";

TEST_F(SignInTest, RepliesThatAreNotPlainXmlChangeNothing) {
  // Each level repeats the one before ten times, so &lol3; would grow to 1000 copies of "lol",
  // 3000 characters. Apart from its declarations this is a good reply with one title, so an empty
  // title list shows that the whole reply was refused and not just the entity.
  const std::string billion_laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY lol \"lol\">"
      "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
      "<r><status>ok</status><num_lives>1</num_lives><live_list><item><l_title>&lol3;</l_title>"
      "<s_name>s</s_name></item></live_list></r>";
  const std::string ok = ok_reply(two_titles);
  // The binary case gives its length, 7, because it starts with a zero byte that would otherwise
  // end the text at once. The noise is 10 bytes repeated 100,000 times, 1,000,000 bytes in all.
  const std::string cases[] = {
      billion_laughs,
      // External entities and parameter entities: refused with their declaration.
      "<!DOCTYPE r [<!ENTITY x SYSTEM "
      "\"file:///etc/passwd\">]><r><status>ok</status><host>&x;</host></r>",
      "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/evil.dtd\"><r><status>ok</status></r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"http://127.0.0.1:9/p\"> %p;]><r><status>ok</status></r>",
      // Cut short anywhere.
      ok.substr(0, ok.size() / 2),
      ok.substr(0, ok.size() - 3),
      "<",
      // No root at all.
      "<?xml version=\"1.0\"?>",
      "<!-- only a comment -->",
      // Not XML at all: JSON, binary, a megabyte of noise.
      "{\"status\": \"ok\"}",
      std::string("\0\xff\xfe<r>\0", 7),
      repeat("\x01\x80garbage ", 100'000),
  };
  // One client takes all the replies in turn, so anything a reply leaves behind would also show in
  // the cases after it.
  start();
  for (const std::string& reply : cases) {
    // Cut to 60 bytes, as the longest case would flood the failure message with a megabyte.
    SCOPED_TRACE(reply.substr(0, 60));
    sign_in(reply);
    EXPECT_EQ(prompt(), answered);
    EXPECT_TRUE(state().publishName_list_array.empty());
    EXPECT_EQ(state().sname, "");
    EXPECT_TRUE(screen()[el::window_fast].visible());
    EXPECT_FALSE(screen()[el::error_msg].visible());
  }
  // These counts cover the whole loop: a single reply that got through would raise them.
  EXPECT_EQ(rights_client().loads(), 0);
  EXPECT_EQ(probes(), 0);
  EXPECT_FALSE(state().webconnec_retry_ID->running());
}

// Without a declaration an entity name has nothing to stand for and is kept letter by letter,
// while built-in and numeric references are still decoded.
TEST_F(SignInTest, EntitiesWithoutADeclarationStayAsText) {
  start();
  sign_in(
      "<r><status>ok</status><host>&lol9;</host><num_lives>1</num_lives><live_list><item>"
      "<l_title>&amp;lt;&#x41;&#12354;</l_title><s_name>&xxe;</s_name></item></live_list></r>");
  EXPECT_EQ(state().sname, "&lol9;");
  // Decoding runs once: "&amp;" becomes "&", and the "&lt;" this forms is not decoded again.
  // &#x41; is "A" and &#12354; is "あ".
  EXPECT_EQ(state().publishName_list_array, (std::vector<std::string>{"&lt;Aあ"}));
  EXPECT_EQ(state().publishName_list_data_array, (std::vector<std::string>{"&xxe;"}));
  // The probe waits for the rights and address replies, which this test never gives, so the road
  // stands at its one rights request.
  EXPECT_EQ(probes(), 0);
  EXPECT_EQ(rights_client().loads(), 1);
}

// Well-formed replies with missing or odd elements: read as far as they go.
TEST_F(SignInTest, MissingAndWrongTypedElementsAreReadAsTheyStand) {
  struct Case {
    const char* what;
    std::string reply;
    std::vector<std::string> labels;  // titles taken
    bool error_box;
    // Empty in exactly the cases that expect the error box.
    std::string prompt_after;
  };
  // Always three items, so the number of labels a case expects shows how num_lives limits them.
  const std::string items3 =
      "<live_list><item><l_title>A</l_title><s_name>a</s_name></item><item><l_title>B</l_title>"
      "<s_name>b</s_name></item><item><l_title>C</l_title><s_name>c</s_name></item></live_list>";
  // Takes the complete num_lives element rather than its value, so that an empty argument leaves
  // the element out.
  auto ok_with = [&](const std::string& num_lives) {
    return "<r><status>ok</status><host>h</host><app>live_receiver</app><api_key>K</api_key>" +
           num_lives + items3 + "</r>";
  };
  // A bad status never raises the error box; an ok status that yields no titles does. "-2x" is not
  // read as a code, so the prompt stays, while "-1" has its own message. A count of 1.5 takes two
  // titles, since positions 0 and 1 both lie below it, and a count above the items takes the three
  // there are. Items without fields still count as titles, with empty labels.
  const Case cases[] = {
      {"no status: a refusal without a code", "<r><code>-2x</code></r>", {}, false, answered},
      {"status as an element tree",
       "<r><status><b>ok</b></status><code>-1</code></r>",
       {},
       false,
       "パラメータが不正のため,処理ができません."},
      {"status in an attribute only", "<r status=\"ok\"/>", {}, false, answered},
      {"no num_lives", ok_with(""), {}, true, ""},
      {"num_lives not a number", ok_with("<num_lives>three</num_lives>"), {}, true, ""},
      {"num_lives negative", ok_with("<num_lives>-5</num_lives>"), {}, true, ""},
      {"num_lives NaN", ok_with("<num_lives>NaN</num_lives>"), {}, true, ""},
      {"num_lives a fraction", ok_with("<num_lives>1.5</num_lives>"), {"A", "B"}, false, answered},
      {"num_lives above the items",
       ok_with("<num_lives>99999999999</num_lives>"),
       {"A", "B", "C"},
       false,
       answered},
      {"num_lives infinite", ok_with("<num_lives>1e999</num_lives>"), {}, true, ""},
      {"num_lives hex", ok_with("<num_lives>0x2</num_lives>"), {}, true, ""},
      {"num_lives padded", ok_with("<num_lives> 2 </num_lives>"), {"A", "B"}, false, answered},
      {"items without fields",
       "<r><status>ok</status><num_lives>2</num_lives><live_list><item/><item><x/></item></"
       "live_list></r>",
       {"", ""},
       false,
       answered},
      {"items outside live_list",
       "<r><status>ok</status><num_lives>1</num_lives><item><l_title>A</l_title></item></r>",
       {},
       true,
       ""},
  };
  for (const Case& c : cases) {
    // Every case starts over; the rights count below is 0 or 1 per case and would otherwise add
    // up.
    make();
    start();
    sign_in(c.reply);
    EXPECT_EQ(state().publishName_list_array, c.labels) << c.what;
    EXPECT_EQ(screen()[el::error_msg].visible(), c.error_box) << c.what;
    EXPECT_EQ(prompt(), c.prompt_after) << c.what;
    // Rights are requested only when at least one title was taken.
    EXPECT_EQ(rights_client().loads(), c.labels.empty() ? 0 : 1) << c.what;
  }
}

TEST_F(SignInTest, HugeRepliesAreReadWhole) {
  start();
  // Ten thousand titles, as many as announced.
  std::vector<Title> many;
  for (int i = 0; i < 10'000; ++i)
    many.push_back({"t" + std::to_string(i), "s" + std::to_string(i)});
  sign_in(ok_reply(many));
  EXPECT_EQ(state().publishName_list_array.size(), 10'000u);
  // The state's list and the drop-down have to agree, as one index is used for both.
  EXPECT_EQ(screen()[el::publishName_list].items().size(), 10'000u);
  EXPECT_EQ(rights_client().loads(), 1);

  // Nesting two hundred thousand deep and a host name of half a megabyte.
  make();
  start();
  // The nested elements stand before live_list, so the reader must get through all 200,000 levels
  // to reach the title. One that calls itself per level could run out of stack here.
  const std::string deep =
      "<r><status>ok</status><host>" + std::string(500'000, 'h') +
      "</host><num_lives>1</num_lives>" + repeat("<a>", 200'000) + repeat("</a>", 200'000) +
      "<live_list><item><l_title>T</l_title><s_name>s</s_name></item></live_list></r>";
  sign_in(deep);
  EXPECT_EQ(state().sname.size(), 500'000u);
  EXPECT_EQ(state().publishName_list_array, (std::vector<std::string>{"T"}));
}

TEST_F(SignInTest, OddRightsAndAddressRepliesRefuseOrNameTheAddressAsTheyStand) {
  const std::string huge(900'000, 'u');
  // Only the exact text "true" grants remote assistance. The second case is five bytes long,
  // "true" and a zero byte, and would pass if it were compared as a C string.
  for (const std::string& rights :
       {std::string("TRUE"), std::string("true\0", 5), huge, std::string("\xff\xfe")}) {
    make();
    start();
    sign_in(ok_reply(two_titles));
    rights_client().complete(rights);
    EXPECT_FALSE(screen()[el::mail_and_copy_window.broadcaster_url_bt].enabled())
        << rights.substr(0, 20);
    EXPECT_EQ(link_choice(), "player");
    // The address is asked for and used even though the rights were refused.
    address_client().complete("http://transcoder.example/" + huge);
    EXPECT_TRUE(state().FFMPEG_transcodeenabled);
    EXPECT_EQ(state().transcoder_url.size(), huge.size() + 26);
    EXPECT_EQ(probes(), 1);
  }
  // An address reply that names no web page: no transcoder, and the road goes on.
  for (const std::string& address :
       {huge, std::string("\0http://x", 9), std::string("ftp://x"), std::string()}) {
    make();
    start();
    sign_in(ok_reply(two_titles));
    rights_client().complete("true");
    address_client().complete(address);
    EXPECT_FALSE(state().FFMPEG_transcodeenabled) << address.substr(0, 20);
    EXPECT_EQ(probes(), 1);
  }
}

// A settings record another version or a hand edit left: values of the wrong kind count as
// texts that are not there, so the road asks for what it lacks or signs in with the rest.
TEST_F(SignInTest, ARememberedSignInOfWrongKindsAsksForWhatItLacks) {
  struct Case {
    const char* what;
    std::map<std::string, StoredValue, std::less<>> record;
    std::string asked;  // the status text, or "" when the sign-in is sent
    // Expected state().secure: only the text "ON" switches it on, and the flag true does not.
    bool secure = false;
  };
  // Starts from a record that is enough to sign in and replaces or adds the given entries, so each
  // case differs from a working one only in what it names.
  auto with = [](std::map<std::string, StoredValue, std::less<>> changes) {
    std::map<std::string, StoredValue, std::less<>> r = {{"server_url", std::string("web.example")},
                                                         {"userId", std::string("u")},
                                                         {"param_check", std::string("ON")},
                                                         {"rtmpe_check", std::string("OFF")}};
    for (auto& [k, v] : changes) r[k] = v;
    return r;
  };
  const Case cases[] = {
      {"address a number", with({{"server_url", 5.0}}), "サーバのアドレスを入力してください."},
      {"user a number", with({{"userId", 12.0}}), "ユーザー名を入力してください."},
      {"user a flag", with({{"userId", true}}), "ユーザー名を入力してください."},
      {"remember a number", with({{"param_check", 1.0}}), ""},
      {"encrypted a flag", with({{"rtmpe_check", true}}), "", false},
      {"encrypted ON", with({{"rtmpe_check", std::string("ON")}}), "", true},
      {"title a number", with({{"publishName_list_data", 1.0}}), ""},
      {"quick choices of wrong kinds", with({{"ugoki_fast_bt", 0.0}, {"hinshitsu_fast_bt", true}}),
       ""},
      {"automatic mode a NaN", with({{"broadcastautomode", std::nan("")}}), ""},
      {"automatic mode out of range", with({{"broadcastautomode", std::string("7")}}), ""},
  };
  for (const Case& c : cases) {
    make();
    // Record and password go in before start(), because the remembered sign-in is sent during
    // start-up without any click. The password is kept apart from the record, in the credentials.
    platform().record.preload(c.record);
    platform().credentials.preload(password_key, "pw");
    start();
    EXPECT_EQ(state().secure, c.secure) << c.what;
    if (c.asked.empty()) {
      // Asserted, since the lines below answer this request and make no sense without it.
      ASSERT_EQ(loader().loads(), 1) << c.what << ": " << prompt();
      EXPECT_EQ(prompt(), "サーバと通信中です.しばらくお待ちください.") << c.what;
      loader().http_status(200);
      loader().complete(ok_reply(two_titles));
      // A stored title of 1.0 is not taken for position 1: the first title is chosen.
      EXPECT_EQ(state().publishName_list_selectedIndex, 0) << c.what;
      EXPECT_EQ(rights_client().loads(), 1) << c.what;
    } else {
      EXPECT_EQ(prompt(), c.asked) << c.what;
      // With an entry missing, nothing may go out, not even a request that would be refused.
      EXPECT_TRUE(platform().http.sent().empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace vexa::test
