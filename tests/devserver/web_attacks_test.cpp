// Attacks on the web port and on the tunnel of a media port, each from 127.0.0.2: they are
// refused or bounded, and a client from 127.0.0.1 is still served.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "devserver/base/secret.hpp"
#include "devserver/base/text_codec.hpp"
#include "test_support.hpp"

namespace devserver::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* attacker = "127.0.0.2";
constexpr const char* sign_in_path = "/_vexa_standard/_api_apps/mobile.php";

std::string post(const std::string& target, const std::string& body) {
  return "POST " + target +
         " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string sign_in_form(const std::string& user, const std::string& password) {
  return "a=vexa_broadcaster_auth&i=" + percent_encode(user) + "&p=" + percent_encode(password);
}

/// The <code> of a sign-in reply, "ok" for a success.
std::string sign_in_code(const std::optional<HttpReply>& reply) {
  if (!reply) return "no reply";
  pugi::xml_document doc;
  if (!doc.load_string(reply->body.c_str())) return "not xml";
  const auto root = doc.document_element();
  return std::string(root.child_value("status")) == "ok" ? "ok" : root.child_value("code");
}

std::string sign_in(int port, const std::string& user, const std::string& password,
                    const char* from = "127.0.0.1") {
  RawConnection c(port, 10s, from);
  if (!c.connected() || !c.send(post(sign_in_path, sign_in_form(user, password))))
    return "no connection";
  return sign_in_code(c.read_reply());
}

// ------------------------------------------------------------------ slots and deadlines

constexpr int header_deadline_ms = 1500;
constexpr int body_deadline_ms = 1500;
constexpr int per_address = 16;

Config slot_config() {
  Config c = test_config();
  c.limits.http_header_timeout_ms = header_deadline_ms;
  c.limits.http_body_timeout_ms = body_deadline_ms;
  c.limits.http_idle_timeout_ms = 20'000;
  c.limits.http_max_connections_per_address = per_address;
  c.limits.rtmpt_max_tunnels_per_address = per_address;
  return c;
}

// What a trickling peer sends on one connection, a byte at a time: it never finishes, and
// each byte arrives well within any idle time.
struct Trickle {
  const char* name;
  std::string start;  // sent at once
  int deadline_ms;    // the one that must close it
};

TEST(WebAttacks, ATrickleEndsAtItsDeadlineHoweverOftenItSends) {
  ServerThread server(slot_config());
  const Trickle trickles[] = {
      {"header", "GET / HTTP/1.1\r\nX-Slow: ", header_deadline_ms},
      {"body", post(sign_in_path, std::string(4000, 'a')).substr(0, 200), body_deadline_ms},
  };
  for (const Trickle& t : trickles) {
    SCOPED_TRACE(t.name);
    RawConnection c(server.web_port(), 200ms, attacker);
    ASSERT_TRUE(c.send(t.start));
    const auto started = Clock::now();
    bool closed = false;
    while (!closed && Clock::now() - started < 4 * std::chrono::milliseconds(t.deadline_ms)) {
      closed = !c.send("a") || c.closed_by_peer();  // the read waits 200 ms
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(t.deadline_ms) + 1500ms);
  }
}

// Every place one address may have, held by unfinished requests or by idle keep-alive
// connections, on the web port and on a media port's web side: that address gets no more, and
// another address is served at once.
TEST(WebAttacks, OneAddressHoldsNoMoreThanItsShareOfTheWebPlaces) {
  Config c = slot_config();
  c.limits.http_max_connections = per_address + 4;
  c.limits.rtmp_max_connections = per_address + 4;
  c.limits.http_header_timeout_ms = 20'000;  // they are held for the whole test
  ServerThread server(c);
  struct Case {
    const char* name;
    int port;
    const char* held_with[2];  // what every other connection sends, by turns
  };
  const Case cases[] = {
      {"web port", server.web_port(), {"", "GET / HTTP/1.1\r\n"}},
      // A media port tells the web side by the first byte.
      {"media port", server.media_port(), {"G", "GET / HTTP/1.1\r\n"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < per_address + 8; ++i) {
      held.push_back(std::make_unique<RawConnection>(k.port, 150ms, attacker));
      ASSERT_TRUE(held.back()->connected());
      held.back()->send(k.held_with[i % 2]);
    }
    int refused = 0;
    for (auto& h : held) refused += h->closed_by_peer() ? 1 : 0;
    EXPECT_EQ(refused, 8);
  }
  EXPECT_EQ(sign_in(server.web_port(), "demo", "demo-password"), "ok");
  RawConnection tunnel(server.media_port());
  ASSERT_TRUE(tunnel.send(post("/open/1", std::string(1, '\0'))));
  auto opened = tunnel.read_reply();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->status, 200);
}

std::string open_tunnel() { return post("/open/1", std::string(1, '\0')); }

TEST(WebAttacks, PipelinedTunnelOpensAreLimitedPerAddressAndCountedOnce) {
  Config c = slot_config();
  c.limits.rtmp_max_connections = 3 * per_address;
  ServerThread server(c);
  // One keep-alive connection asks for far more tunnels than the server holds in all.
  RawConnection flood(server.media_port(), 5s, attacker);
  std::string requests;
  for (int i = 0; i < 10 * per_address; ++i) requests += open_tunnel();
  ASSERT_TRUE(flood.send(requests));
  int opened = 0, refused = 0;
  for (int i = 0; i < 10 * per_address; ++i) {
    auto reply = flood.read_reply();
    ASSERT_TRUE(reply) << i << " opened " << opened << " refused " << refused;
    (reply->status == 200 ? opened : refused) += 1;
  }
  EXPECT_EQ(opened, per_address);
  EXPECT_EQ(refused, 9 * per_address);

  // The others: every remaining place of the server takes a tunnel, each counted once; then
  // the server is full (refused with 503, or the connection itself).
  const std::pair<const char*, int> others[] = {
      {"127.0.0.3", per_address}, {"127.0.0.4", per_address}, {"127.0.0.1", 0}};
  for (const auto& [from, expected] : others) {
    RawConnection peer(server.media_port(), 5s, from);
    std::string opens;
    for (int i = 0; i < per_address; ++i) opens += open_tunnel();
    peer.send(opens);
    int got = 0;
    for (int i = 0; i < per_address; ++i) {
      auto reply = peer.read_reply();
      if (!reply) break;
      got += reply->status == 200 ? 1 : 0;
    }
    EXPECT_EQ(got, expected) << from;
  }
}

TEST(WebAttacks, ATunnelThatNeverSendsItsFirstSequenceHoldsLittle) {
  ServerThread server(slot_config());
  RawConnection c(server.media_port(), 5s, attacker);
  ASSERT_TRUE(c.send(open_tunnel()));
  auto opened = c.read_reply();
  ASSERT_TRUE(opened && opened->status == 200);
  const std::string id = opened->body.substr(0, opened->body.find('\n'));
  const std::string body(512 * 1024, 'x');
  int accepted = 0;
  std::optional<HttpReply> reply;
  for (int seq = 1; seq <= 63; ++seq) {
    ASSERT_TRUE(c.send(post("/send/" + id + "/" + std::to_string(seq), body)));
    reply = c.read_reply();
    if (!reply || reply->status != 200) break;
    ++accepted;
  }
  // A megabyte at most is held; then the tunnel is gone.
  EXPECT_LE(accepted * body.size(), 1024u * 1024u);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  RawConnection again(server.media_port(), 5s, attacker);
  ASSERT_TRUE(again.send(post("/idle/" + id + "/0", std::string(1, '\0'))));
  auto after = again.read_reply();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 404);
}

// ------------------------------------------------------------------ sign-in

constexpr int hash_iterations = 20'000;

Config hashed_config() {
  Config c = test_config();
  c.accounts[0].password.clear();
  c.accounts[0].password_hash = hash_password("demo-password", hash_iterations);
  return c;
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

TEST(WebAttacks, AnUnknownUserCostsWhatAWrongPasswordCosts) {
  Config c = hashed_config();
  c.limits.sign_in_free_failures_per_user = 1000;
  c.limits.sign_in_free_failures_per_address = 1000;
  ServerThread server(c);
  std::vector<double> known, unknown;
  for (int i = 0; i < 7; ++i) {
    for (auto [user, times] : {std::pair{"demo", &known}, std::pair{"nobody", &unknown}}) {
      const auto t0 = Clock::now();
      EXPECT_EQ(sign_in(server.web_port(), user, "wrong"), "-2");
      times->push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
  }
  // Both hash; before, the unknown name answered some fifty times sooner.
  EXPECT_GT(median_ms(unknown), 0.5 * median_ms(known))
      << "known " << median_ms(known) << " ms, unknown " << median_ms(unknown) << " ms";
}

TEST(WebAttacks, AHashingSignInDoesNotStallTheWebService) {
  Config c = test_config();
  c.accounts[0].password.clear();
  c.accounts[0].password_hash = hash_password("demo-password", 3'000'000);
  ServerThread server(c);
  RawConnection slow(server.web_port(), 30s);
  ASSERT_TRUE(slow.send(post(sign_in_path, sign_in_form("demo", "wrong"))));
  std::this_thread::sleep_for(50ms);  // the hash is under way
  auto version = http_get(server.web_port(),
                          "/_vexa_standard/tools/transcoder/broadcaster_version_android.php");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->body, "2.7.0");
  // The version came back while the hash still ran.
  EXPECT_FALSE(slow.reply_ready());
  EXPECT_EQ(sign_in_code(slow.read_reply()), "-2");
}

// A stream of sign-ins from one address cannot fill the queue of checks for everyone.
TEST(WebAttacks, OneAddressWaitsForFewChecksAtOnce) {
  Config c = test_config();
  c.accounts[0].password.clear();
  c.accounts[0].password_hash = hash_password("demo-password", 400'000);
  c.limits.sign_in_free_failures_per_address = 1000;
  c.limits.sign_in_free_failures_per_user = 1000;
  ServerThread server(c);
  std::vector<std::unique_ptr<RawConnection>> flood;
  for (int i = 0; i < 12; ++i) {
    flood.push_back(std::make_unique<RawConnection>(server.web_port(), 30s, attacker));
    ASSERT_TRUE(flood.back()->send(post(sign_in_path, sign_in_form("demo", "guess"))));
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sign_in(server.web_port(), "demo", "demo-password"), "ok");
  int checked = 0, turned_away = 0;
  for (auto& f : flood) {
    auto reply = f->read_reply();
    ASSERT_TRUE(reply);
    (reply->status == 503 ? turned_away : checked) += 1;
  }
  EXPECT_EQ(checked, 4);
  EXPECT_EQ(turned_away, 8);
}

TEST(WebAttacks, FailedSignInsWaitLongerPerUserAndPerAddress) {
  Config c = test_config();
  c.limits.sign_in_free_failures_per_user = 3;
  c.limits.sign_in_free_failures_per_address = 6;
  c.limits.sign_in_first_wait_ms = 1500;
  ServerThread server(c);
  const int port = server.web_port();
  // Guesses at one name: past the free ones even the right password waits, from anywhere.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sign_in(port, "demo", "guess", attacker), "-2");
  EXPECT_EQ(sign_in(port, "demo", "demo-password", "127.0.0.3"), "ok");  // resets the name
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sign_in(port, "demo", "guess", "127.0.0.4"), "-2");
  EXPECT_EQ(sign_in(port, "demo", "demo-password", "127.0.0.3"), "-2");
  // Guesses at many names from one address: that address waits for every name.
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(sign_in(port, "user" + std::to_string(i), "x", "127.0.0.5"), "-2");
  EXPECT_EQ(sign_in(port, "plain", "demo-password", "127.0.0.5"), "-2");
  EXPECT_EQ(sign_in(port, "plain", "demo-password", "127.0.0.6"), "ok");
  // The waits end.
  std::this_thread::sleep_for(1600ms);
  EXPECT_EQ(sign_in(port, "demo", "demo-password", "127.0.0.3"), "ok");
  EXPECT_EQ(sign_in(port, "plain", "demo-password", "127.0.0.5"), "ok");
}

// ------------------------------------------------------------------ transcoder page

TEST(WebAttacks, TheTranscoderPageStartsOnlyTheKeyHoldersOwnStreams) {
  Config c = test_config();
  c.ffmpeg = "/nonexistent/ffmpeg";  // a start that passes the checks says ffmpeg is missing
  Account other = c.accounts[0];
  other.user = "other";
  other.account_key = "OtherKey1";
  other.demo = false;
  other.titles = {Title{.l_title = "他", .s_name = "other_mp4", .is_live_mp4 = true}};
  c.accounts.push_back(other);
  ServerThread server(c);
  const std::string page = "/_vexa_standard/tools/transcoder/transcoder.php";
  auto query = [](const std::string& stream) {
    return "?tr=transcode&os=127.0.0.1&oa=live&oc=" + stream +
           "_flv&es=127.0.0.1&ea=live_receiver&ec=" + stream;
  };
  auto address =
      http_get(server.web_port(), "/_vexa_standard/tools/transcoder/geturl.php?a=DemoKey1");
  ASSERT_TRUE(address);
  const std::string prefix = "http://" + server.config().web_address();
  ASSERT_TRUE(address->body.starts_with(prefix + page)) << address->body;
  const std::string own = address->body.substr(prefix.size());
  struct Case {
    const char* name;
    std::string target;
    int status;
  };
  const Case cases[] = {
      {"the probe of the given address", own, 200},
      {"the own stream", own + query("demo_mp4"), 503},
      {"no key", page + query("demo_mp4"), 403},
      {"another key", page + "/WrongKey" + query("demo_mp4"), 403},
      {"another account's stream", own + query("other_mp4"), 400},
      {"an expired account's key", page + "/ExpiredKey1" + query("demo_mp4"), 403},
  };
  for (const Case& k : cases) {
    auto reply = http_get(server.web_port(), k.target);
    ASSERT_TRUE(reply) << k.name;
    EXPECT_EQ(reply->status, k.status) << k.name;
  }
}

}  // namespace
}  // namespace devserver::test
