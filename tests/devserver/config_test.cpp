/*
 * Checks how the development server gets its configuration: generated as a demo, read from JSON,
 * written back, and overridden from the command line. Parsers return a result holding either a
 * value or an error text, so tests assert the value before dereferencing it and look in the error
 * for the name of the offending setting. Several tests serialize a configuration and parse it
 * again, to show that nothing they compare is lost on the way. The last test covers the random
 * tokens and password hashes.
 */
#include <gtest/gtest.h>

#include <set>

#include "devserver/config/command_line.hpp"
#include "devserver/config/config.hpp"
#include "devserver/config/demo_config.hpp"
#include "devserver/base/secret.hpp"

namespace devserver {
namespace {

// a is compared with its own parsed copy c to test the round trip, and with b, a second demo, to
// test that the secrets are newly made.
TEST(Config, DemoConfigurationRoundTripsAndHasFreshSecrets) {
  const Config a = make_demo_config();
  const Config b = make_demo_config();
  ConfigResult parsed = parse_config(serialize_config(a));
  ASSERT_TRUE(parsed.config) << parsed.error;
  const Config& c = *parsed.config;
  // Stops the test here on a wrong count, because the accounts are indexed below.
  ASSERT_EQ(c.accounts.size(), 3u);
  EXPECT_EQ(c.accounts[0].user, "demo");
  EXPECT_EQ(c.accounts[0].password, a.accounts[0].password);
  EXPECT_EQ(c.accounts[0].titles.size(), 2u);
  EXPECT_TRUE(c.accounts[0].titles[1].is_live_mp4);
  // The remote-assistance pair: both printed, both allowed, each with a stream of its own.
  EXPECT_EQ(c.accounts[1].user, "field");
  EXPECT_EQ(c.accounts[2].user, "instructor");
  std::set<std::string> streams;
  for (const Account& account : c.accounts) {
    EXPECT_TRUE(account.demo && account.remote_assist) << account.user;
    EXPECT_EQ(account.password.size(), 16u) << account.user;
    // The set spans all accounts, so a stream name used twice fails even when the two titles
    // belong to different accounts.
    for (const Title& t : account.titles) EXPECT_TRUE(streams.insert(t.s_name).second) << t.s_name;
  }
  // The keys differ from run to run, so only their lengths can be compared with constants.
  EXPECT_EQ(c.monitor_key.size(), 20u);
  EXPECT_EQ(c.map_key.size(), 39u);
  EXPECT_EQ(c.rtmp_ports, (std::vector<int>{1935, 80}));
  EXPECT_EQ(c.web_port, 8080);
  EXPECT_EQ(c.bind, "127.0.0.1");
  // Nothing secret is shared between two installations.
  EXPECT_NE(a.accounts[0].password, b.accounts[0].password);
  EXPECT_NE(a.accounts[0].account_key, b.accounts[0].account_key);
  EXPECT_NE(a.monitor_key, b.monitor_key);
  EXPECT_NE(a.map_key, b.map_key);
}

// The name is cut where "_receiver" begins, and whatever follows is dropped: "abc_receiver_x"
// gives "abc_zadmin" for receiving and "abc" for live. A name without that marker, or with nothing
// in front of it, comes back unchanged.
TEST(Config, ApplicationNamesFollowTheReceiverRule) {
  struct Case {
    const char* publish;
    const char* receive;
    const char* live;
  };
  const Case cases[] = {
      {"live_receiver", "live_zadmin", "live"},
      {"abc_receiver_x", "abc_zadmin", "abc"},
      {"_receiver", "_receiver", "_receiver"},
      {"plain", "plain", "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(receiving_application_for(c.publish), c.receive) << c.publish;
    EXPECT_EQ(live_application_for(c.publish), c.live) << c.publish;
  }
}

// Wraps one account in an otherwise valid file, so that a refusal can only come from the account
// itself.
std::string with_account(const std::string& account_json) {
  return R"({"media":{"monitor_key":"abcdefghij0123456789","applications":[{"publish":"live_receiver"}]},
              "accounts":[)" +
         account_json + "]}";
}

// Each reason is a fragment that must occur in the error text; a refusal for some other cause
// fails the case.
TEST(Config, InvalidFilesAreRefusedWithAReason) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // A valid title list for cases whose fault lies elsewhere in the account.
  const std::string title = R"("titles":[{"l_title":"t","s_name":"s"}])";
  // The large numbers are chosen for what they would become if cut to 32 bits: 4294967297 is 2^32
  // + 1 and would pass as port 1, and 4294967296 would become 0. The cases with only a listen
  // section lack the media section too, yet the error must still name the listen setting.
  const Case cases[] = {
      {"not json", "{", "not valid JSON"},
      {"no monitor key", R"({"media":{"applications":[{"publish":"a"}]}})", "monitor_key"},
      {"short monitor key", R"({"media":{"monitor_key":"short","applications":[{"publish":"a"}]}})",
       "monitor_key"},
      {"no application", R"({"media":{"monitor_key":"abcdefghij0123456789"}})",
       "at least one application"},
      {"app with a slash",
       R"({"media":{"monitor_key":"abcdefghij0123456789","applications":[{"publish":"a/b"}]}})",
       "publish"},
      {"no password", with_account(R"({"user":"u","account_key":"k1",)" + title + "}"), "password"},
      {"stream with a blank",
       with_account(
           R"({"user":"u","password":"p","account_key":"k1","titles":[{"l_title":"t","s_name":"a b"}]})"),
       "s_name"},
      {"stream ending _flv",
       with_account(
           R"({"user":"u","password":"p","account_key":"k1","titles":[{"l_title":"t","s_name":"x_flv"}]})"),
       "s_name"},
      {"key with symbols",
       with_account(R"({"user":"u","password":"p","account_key":"k-1",)" + title + "}"),
       "account_key"},
      {"wrong type",
       with_account(R"({"user":"u","password":"p","account_key":"k1","expired":"yes",)" + title +
                    "}"),
       "wrong type"},
      {"port out of range", R"({"listen":{"web_port":70000}})", "web_port"},
      {"listen as a list", R"({"listen":[1935]})", "listen must be an object"},
      {"applications as an object",
       R"({"media":{"monitor_key":"abcdefghij0123456789","applications":{"publish":"a"}}})",
       "media.applications must be an array"},
      {"no handshake time",
       R"({"limits":{"rtmp_handshake_timeout_ms":0},"media":{"monitor_key":"abcdefghij0123456789","applications":[{"publish":"a"}]}})",
       "limits.rtmp_handshake_timeout_ms"},
      // Numbers that would wrap or be cut in the server's types are refused by name.
      {"body limit of -1",
       R"({"limits":{"http_max_body_bytes":-1},"media":{"monitor_key":"abcdefghij0123456789","applications":[{"publish":"a"}]}})",
       "limits.http_max_body_bytes must be a whole number"},
      {"port past 32 bits", R"({"listen":{"web_port":4294967297}})", "listen.web_port"},
      {"fraction of a millisecond",
       R"({"limits":{"http_idle_timeout_ms":1.5},"media":{"monitor_key":"abcdefghij0123456789","applications":[{"publish":"a"}]}})",
       "limits.http_idle_timeout_ms"},
      {"media port as a text", R"({"listen":{"rtmp_ports":[1935,"80"]}})", "listen.rtmp_ports[1]"},
      {"application limit past 32 bits",
       R"({"media":{"monitor_key":"abcdefghij0123456789","applications":[{"publish":"a","max_connections":4294967296}]}})",
       "media.applications[0].max_connections"},
      {"no silent-peer time",
       R"({"limits":{"rtmp_silent_peer_timeout_ms":-1},"media":{"monitor_key":"abcdefghij0123456789","applications":[{"publish":"a"}]}})",
       "limits.rtmp_silent_peer_timeout_ms"},
      {"no handshake places",
       R"({"limits":{"rtmp_max_handshakes_per_address":0},"media":{"monitor_key":"abcdefghij0123456789","applications":[{"publish":"a"}]}})",
       "rtmp_max_handshakes_per_address"},
      {"map key with a query",
       R"({"web":{"map_key":"k&x=1"},"media":{"monitor_key":"abcdefghij0123456789","applications":[{"publish":"a"}]}})",
       "map_key"},
  };
  for (const Case& c : cases) {
    ConfigResult r = parse_config(c.text);
    EXPECT_FALSE(r.config) << c.name;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
  }
}

// A missing port becomes 1935 and a trailing slash is dropped, while an inner one stays, as in
// "a/b". An IPv6 host loses its brackets. A port that is written must be from 1 to 65535, so
// "origin:" and "origin:0" are refused instead of falling back to the default.
TEST(Config, RelayTargetsAreRtmpUrlsOfAnApplication) {
  struct Case {
    const char* url;
    const char* host;  // nullptr: refused
    int port;
    const char* app;
  };
  const Case cases[] = {
      {"rtmp://origin/live", "origin", 1935, "live"},
      {"rtmp://127.0.0.1:19350/live/", "127.0.0.1", 19350, "live"},
      {"rtmp://[::1]:1936/a/b", "::1", 1936, "a/b"},
      {"rtmp://origin:0/live", nullptr, 0, ""},
      {"rtmp://origin:/live", nullptr, 0, ""},
      {"rtmp://origin:99999/live", nullptr, 0, ""},
      {"rtmp://origin", nullptr, 0, ""},
      {"rtmp://origin/", nullptr, 0, ""},
      {"rtmp:///live", nullptr, 0, ""},
      {"rtmps://origin/live", nullptr, 0, ""},
      {"http://origin/live", nullptr, 0, ""},
      {"rtmp://origin/live?x=1", nullptr, 0, ""},
      {"rtmp://origin/live/../x", nullptr, 0, ""},
      {"rtmp://ori gin/live", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    const auto u = parse_upstream_url(c.url);
    if (c.host == nullptr) {
      EXPECT_FALSE(u) << c.url;
      // A refused URL has no value to look into, and the port and app in its row are mere fillers.
      continue;
    }
    // ASSERT, not EXPECT, since the lines below dereference u.
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->app, c.app) << c.url;
  }

  // Deliberately ends after the relay_to key; each use appends an array and the two closing
  // braces.
  const std::string media = R"({"media":{"monitor_key":"abcdefghij0123456789",)"
                            R"("applications":[{"publish":"a"}],"relay_to":)";
  ConfigResult r = parse_config(media + R"(["rtmp://127.0.0.1:19350/live","rtmp://[::1]/edge"]}})");
  ASSERT_TRUE(r.config) << r.error;
  ASSERT_EQ(r.config->relay_to.size(), 2u);
  // url() writes the default port out and puts the brackets back, so the text differs from the
  // input but parses to the same target.
  EXPECT_EQ(r.config->relay_to[1].url(), "rtmp://[::1]:1935/edge");
  ConfigResult again = parse_config(serialize_config(*r.config));
  ASSERT_TRUE(again.config) << again.error;
  EXPECT_EQ(again.config->relay_to[0].url(), "rtmp://127.0.0.1:19350/live");
  // The error gives the index of the bad entry. An entry of the wrong JSON type, the 7 below, is
  // reported in the same way as an unsupported scheme.
  EXPECT_NE(parse_config(media + R"(["ftp://x/live"]}})").error.find("media.relay_to[0]"),
            std::string::npos);
  EXPECT_NE(parse_config(media + R"([7]}})").error.find("media.relay_to[0]"), std::string::npos);
}

// Hyphen and underscore are accepted here, whereas "k&x=1" is refused in the table of invalid
// files.
TEST(Config, MapKeyTakesTheClientsDefaultAlphabet) {
  ConfigResult r = parse_config(
      R"({"web":{"map_key":"vexa-map-key_0"},"media":{"monitor_key":"abcdefghij0123456789","applications":[{"publish":"a"}]}})");
  ASSERT_TRUE(r.config) << r.error;
  EXPECT_EQ(r.config->map_key, "vexa-map-key_0");
}

TEST(Config, CommandLineOverridesTheFile) {
  auto parsed = parse_command_line(
      {"--config", "x.json", "--web-port", "0", "--rtmp-ports", "1936,8081", "--bind", "::1"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  Config c = make_demo_config();
  apply_options(*parsed.options, c);
  EXPECT_EQ(*parsed.options->config_path, "x.json");
  EXPECT_EQ(c.web_port, 0);
  EXPECT_EQ(c.rtmp_ports, (std::vector<int>{1936, 8081}));
  EXPECT_EQ(c.bind, "::1");
  // An IPv6 address is put in brackets, which keeps its colons apart from the one before the port.
  EXPECT_EQ(c.web_address(), "[::1]:0");

  // In turn: a value left out, not a number, one past the highest port, an empty item after the
  // comma, two empty values and an unknown option.
  const std::vector<std::vector<std::string>> bad = {
      {"--web-port"},       {"--web-port", "x"}, {"--web-port", "65536"}, {"--rtmp-ports", "1,"},
      {"--rtmp-ports", ""}, {"--bind", ""},      {"--frobnicate"},
  };
  for (const auto& args : bad) EXPECT_FALSE(parse_command_line(args).options) << args.front();
}

// Unset and 0 are different states: an unset port is left out of the written file, while a port of
// 0 is kept and survives the round trip.
TEST(Config, TlsPortsAreOffUntilGivenAndRoundTrip) {
  Config c = make_demo_config();
  EXPECT_FALSE(c.rtmps_port);
  EXPECT_FALSE(c.https_port);
  EXPECT_EQ(serialize_config(c).find("rtmps_port"), std::string::npos);
  auto parsed = parse_command_line({"--rtmps-port", "8443", "--https-port", "0"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  apply_options(*parsed.options, c);
  // Comparing the optional directly with a number fails the check when it is empty, so no separate
  // test for a value is needed.
  EXPECT_EQ(c.rtmps_port, 8443);
  EXPECT_EQ(c.https_port, 0);
  auto again = parse_config(serialize_config(c));
  ASSERT_TRUE(again.config) << again.error;
  EXPECT_EQ(again.config->rtmps_port, 8443);
  EXPECT_EQ(again.config->https_port, 0);
  // The rest of the file is valid, so the refusal comes from the port alone: one is out of range,
  // the other is a number written as text.
  for (const char* bad : {R"("rtmps_port": 70000)", R"("https_port": "443")"}) {
    const std::string text = std::string(R"({"listen": {)") + bad +
                             R"(}, "media": {"monitor_key": "abcdefghij0123456789",
                             "applications": [{"publish": "a"}]}})";
    EXPECT_FALSE(parse_config(text).config) << bad;
  }
  EXPECT_FALSE(parse_command_line({"--rtmps-port", "x"}).options);
}

// A hundred tokens of 20 letters and digits must all differ; with 62 possible characters per
// place, a chance repeat is practically ruled out.
TEST(Secret, TokensAndPasswordHashes) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string t = random_token(20);
    EXPECT_EQ(t.size(), 20u);
    EXPECT_EQ(t.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
              std::string::npos);
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_TRUE(constant_time_equals("abc", "abc"));
  EXPECT_FALSE(constant_time_equals("abc", "abd"));
  // Unequal lengths must compare as different even though the shorter text is a prefix of the
  // longer.
  EXPECT_FALSE(constant_time_equals("abc", "abcd"));

  // 1000 is a low iteration count that keeps the test quick. The password mixes Japanese and ASCII
  // text, and a change of case in one letter must be enough to fail it.
  const std::string hash = hash_password("秘密 pass", 1000);
  EXPECT_TRUE(verify_password_hash(hash, "秘密 pass"));
  EXPECT_FALSE(verify_password_hash(hash, "秘密 Pass"));
  // Malformed hashes must give false instead of throwing: an empty text, zero iterations, another
  // algorithm, characters outside Base64 and a missing last field.
  for (const char* broken : {"", "pbkdf2-sha256$0$AAAA$AAAA", "md5$1000$AAAA$AAAA",
                             "pbkdf2-sha256$1000$!!$AAAA", "pbkdf2-sha256$1000$AAAA"}) {
    EXPECT_FALSE(verify_password_hash(broken, "x")) << broken;
  }
}

}  // namespace
}  // namespace devserver
