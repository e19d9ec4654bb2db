// The web service over real loopback sockets, read the way the client reads it.

#include <gtest/gtest.h>

#include <ctime>

#include <QImage>
#include <pugixml.hpp>

#include "devserver/web/share_link.hpp"
#include "devserver/base/text_codec.hpp"
#include "test_support.hpp"

namespace devserver::test {
namespace {

// Sends HTTP requests to a running devserver and checks the status codes, texts, XML, HTML and PNG
// that come back. One server is started for the whole suite and its configuration is read but not
// changed, while a test that needs other settings starts a server of its own. Most tests walk a
// table of cases, naming the case in the failure message. Link pages get their query packed into a
// single parameter by two small helpers, and the viewer page in turn hands out the token that its
// media addresses ask for. The last tests write raw bytes, for requests that are malformed,
// pipelined or left unfinished.
constexpr const char* sign_in_path = "/_vexa_standard/_api_apps/mobile.php";

class WebService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Config c = test_config();
    // A path that does not exist lets a valid transcoder start query pass its checks and end in a
    // 503, without a process being launched.
    c.ffmpeg = "/nonexistent/ffmpeg";
    server_ = new ServerThread(c);
  }
  static void TearDownTestSuite() {
    // The suite owns the server through a plain pointer, so it has to be deleted here, after the
    // last test has used it.
    delete server_;
    server_ = nullptr;
  }
  static int port() { return server_->web_port(); }
  static std::string web_address() { return server_->config().web_address(); }

  static ServerThread* server_;
};
ServerThread* WebService::server_ = nullptr;

// Both values are percent-encoded, so an "&", "=" or "%" inside a password cannot split the form
// or be read as an escape.
std::string sign_in_form(const std::string& user, const std::string& password) {
  return "a=vexa_broadcaster_auth&i=" + percent_encode(user) + "&p=" + percent_encode(password) +
         "&m=encoder";
}

TEST_F(WebService, SignInReplyCarriesTheIdentityAndTheTitles) {
  // The form is written by hand with its fields in another order than sign_in_form uses, so the
  // server has to find them by name and not by position.
  auto reply =
      http_post(port(), sign_in_path, "m=encoder&p=demo-password&i=demo&a=vexa_broadcaster_auth");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(reply->body.c_str()));
  pugi::xml_node root = doc.document_element();
  EXPECT_STREQ(root.child_value("status"), "ok");
  EXPECT_STREQ(root.child_value("host"), "127.0.0.1");
  EXPECT_STREQ(root.child_value("host_secure"), "127.0.0.1");
  // The session's secret stands in front of the application, and the client's derivation
  // of the receiving application keeps it; every sign-in has its own.
  const std::string app = root.child_value("app");
  // The 33 characters are 32 of secret and the hyphen that the next check asks for. With the 13 of
  // "live_receiver" the name is 46 long.
  ASSERT_EQ(app.size(), 33 + std::string_view("live_receiver").size()) << app;
  EXPECT_TRUE(app.ends_with("-live_receiver")) << app;
  // The derivation swaps only the part after the hyphen: "<secret>-live_receiver" becomes
  // "<secret>-live_zadmin".
  EXPECT_EQ(receiving_app(app), app.substr(0, 33) + "live_zadmin");
  EXPECT_NE(sign_in_app(*server_, "demo"), app);
  EXPECT_STREQ(root.child_value("api_key"), "DemoKey1");
  EXPECT_STREQ(root.child_value("num_lives"), "2");
  std::vector<std::array<std::string, 3>> items;
  for (pugi::xml_node item : root.child("live_list").children("item")) {
    items.push_back(
        {item.child_value("l_title"), item.child_value("s_name"), item.child_value("is_live_mp4")});
  }
  // The parser has already undone the XML escapes, so the markup in the first title must come back
  // literally. Comparing whole vectors also fixes the number and order of the titles.
  const std::vector<std::array<std::string, 3>> expected = {{"デモ <b>&\"配信\"", "demo", "false"},
                                                            {"MP4デモ", "demo_mp4", "true"}};
  EXPECT_EQ(items, expected);
}

TEST_F(WebService, SignInRefusalsCarryTheirCodes) {
  struct Case {
    const char* name;
    std::string form;
    const char* code;
  };
  // A wrong password and an unknown user share -2, so the reply does not tell which of the two was
  // wrong. Missing or undecodable fields and a wrong action give -1. The expired account signs in
  // with its right password and still gets -3.
  const Case cases[] = {
      {"wrong password", sign_in_form("demo", "nope"), "-2"},
      {"unknown user", sign_in_form("nobody", "demo-password"), "-2"},
      {"password of another case", sign_in_form("demo", "DEMO-PASSWORD"), "-2"},
      {"missing password", "a=vexa_broadcaster_auth&i=demo&m=encoder", "-1"},
      {"wrong action", "a=other&i=demo&p=demo-password", "-1"},
      {"broken escape", "a=vexa_broadcaster_auth&i=demo&p=%zz", "-1"},
      {"expired account", sign_in_form("expired", "demo-password"), "-3"},
  };
  for (const Case& c : cases) {
    auto reply = http_post(port(), sign_in_path, c.form);
    ASSERT_TRUE(reply) << c.name;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(reply->body.c_str())) << c.name;
    EXPECT_STRNE(doc.document_element().child_value("status"), "ok") << c.name;
    EXPECT_STREQ(doc.document_element().child_value("code"), c.code) << c.name;
  }
  // Signing in works by POST only; a GET on the same path is refused by its HTTP status and not by
  // a code in the XML.
  auto get = http_get(port(), sign_in_path);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);
}

TEST_F(WebService, RightsAndTranscoderAddressFollowTheAccount) {
  struct Case {
    std::string target;
    std::string body;
  };
  const std::string tools = "/_vexa_standard/tools/transcoder/";
  // The right needs a matching key and user and also an account that has it: "plain" with its own
  // key is still refused. A granted address ends in the account key as a path segment, as in
  // ".../transcoder.php/DemoKey1". The last target has a double slash, because the prefix already
  // ends in one, and must be served all the same.
  const Case cases[] = {
      {tools + "getremote.php?a=DemoKey1&i=demo", "true"},
      {tools + "getremote.php?a=DemoKey1&i=plain", "error"},
      {tools + "getremote.php?a=PlainKey1&i=plain", "error"},
      {tools + "getremote.php?a=ExpiredKey1&i=expired", "error"},
      {tools + "getremote.php?a=&i=demo", "error"},
      {tools + "getremote.php", "error"},
      {tools + "geturl.php?a=DemoKey1",
       "http://" + web_address() + tools + "transcoder.php/DemoKey1"},
      {tools + "geturl.php?a=PlainKey1", "error"},
      {tools + "geturl.php?a=unknown", "error"},
      {tools + "/broadcaster_version_android.php", "2.7.0"},
  };
  for (const Case& c : cases) {
    auto reply = http_get(port(), c.target);
    ASSERT_TRUE(reply) << c.target;
    // Refusals come with 200 as well, so the body alone carries the answer.
    EXPECT_EQ(reply->status, 200) << c.target;
    EXPECT_EQ(reply->body, c.body) << c.target;
  }
}

TEST_F(WebService, RightsAcceptAPercentEncodedUtf8UserName) {
  Config c = test_config();
  // The name has a blank and multibyte characters, so the query must be decoded to the exact UTF-8
  // bytes before it is compared. Only the user changes; the account keeps the key DemoKey1.
  c.accounts[0].user = "山田 太郎";
  ServerThread server(c);
  auto reply =
      http_get(server.web_port(), "/_vexa_standard/tools/transcoder/getremote.php?a=DemoKey1&i=" +
                                      percent_encode("山田 太郎"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "true");
}

TEST_F(WebService, TranscoderAddressSaysMaintenance) {
  Config c = test_config();
  // DemoKey1 gets an address from the shared server, so the different answer here comes from this
  // switch alone.
  c.transcoder_maintenance = true;
  ServerThread server(c);
  auto reply =
      http_get(server.web_port(), "/_vexa_standard/tools/transcoder/geturl.php?a=DemoKey1");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "maintenance");
}

TEST_F(WebService, TranscoderPageAnswersTheProbeAndChecksTheStartQuery) {
  const std::string page = "/_vexa_standard/tools/transcoder/transcoder.php";
  auto probe = http_get(port(), page);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->status, 200);
  EXPECT_NE(probe->body.find("tr param error"), std::string::npos);

  // The output name oc must be the source title ec with "_flv" added, here demo_mp4 and
  // demo_mp4_flv, and the title must be an MP4 one.
  const std::string good =
      "?tr=transcode&os=127.0.0.1&oa=live&oc=demo_mp4_flv&es=127.0.0.1&ea=live_receiver&ec=demo_"
      "mp4";
  // ffmpeg is configured missing here: the page still loads and says so.
  const std::string keyed = page + "/DemoKey1";
  auto start = http_get(port(), keyed + good);
  ASSERT_TRUE(start);
  // A 503 shows that the query was accepted, since a bad one gets 400 before ffmpeg matters.
  EXPECT_EQ(start->status, 503);
  EXPECT_NE(start->body.find("ffmpeg is not installed"), std::string::npos);

  // In order: an unknown action, a foreign host, an output name that does not fit its source, a
  // title that is not MP4, a name with shell characters and an unknown application. The shell name
  // is used in both oc and ec, so the pair fits and the name itself has to be refused.
  const char* bad[] = {
      "?tr=rm&os=127.0.0.1&oa=live&oc=demo_mp4_flv&es=127.0.0.1&ea=live_receiver&ec=demo_mp4",
      "?tr=transcode&os=10.0.0.1&oa=live&oc=demo_mp4_flv&es=127.0.0.1&ea=live_receiver&ec=demo_mp4",
      "?tr=transcode&os=127.0.0.1&oa=live&oc=other_flv&es=127.0.0.1&ea=live_receiver&ec=demo_mp4",
      "?tr=transcode&os=127.0.0.1&oa=live&oc=demo_flv&es=127.0.0.1&ea=live_receiver&ec=demo",
      "?tr=transcode&os=127.0.0.1&oa=live&oc=x%3B%20rm_flv&es=127.0.0.1&ea=live_receiver&ec=x%3B%"
      "20rm",
      "?tr=transcode&os=127.0.0.1&oa=zzz&oc=demo_mp4_flv&es=127.0.0.1&ea=live_receiver&ec=demo_mp4",
  };
  for (const char* q : bad) {
    auto reply = http_get(port(), keyed + q);
    ASSERT_TRUE(reply) << q;
    EXPECT_EQ(reply->status, 400) << q;
    EXPECT_EQ(reply->body.find("<script"), std::string::npos);
  }
}

// The whole inner query travels base64-encoded in the one parameter p, so its own "&" and "=" do
// not mix with those of the address.
std::string viewer_target(const std::string& text) {
  return "/_vexa_standard/tools/flvplay/?p=" + encode_link_parameter(text);
}

std::string assist_target(const std::string& text) {
  return "/_vexa_standard/tools/loupex/?p=" + encode_link_parameter(text);
}

TEST_F(WebService, LinkPagesDecodeCheckTheExpiryAndEscape) {
  const long now = static_cast<long>(std::time(nullptr));
  const std::string later = std::to_string(now + 3600);
  // Ten seconds in the past is clearly expired, while an hour ahead leaves room for a slow run.
  const std::string earlier = std::to_string(now - 10);
  struct Case {
    std::string target;
    int status;
    std::string contains;
  };
  // A case looks for a single fragment, so the same valid link stands here three times. A wrong
  // key and an unknown title give the same 404 text, an expired link gives 410, and text that does
  // not decode or holds a bad number gives 400.
  const Case cases[] = {
      {viewer_target("a=DemoKey1&c=demo&s=1&e=" + later), 200,
       "デモ &lt;b&gt;&amp;&quot;配信&quot;"},
      {viewer_target("a=DemoKey1&c=demo&s=1&e=" + later), 200, "<video id=\"video\""},
      {viewer_target("a=DemoKey1&c=demo&s=1&e=" + later), 200, "パスワード付き"},
      {viewer_target("a=DemoKey1&c=demo&s=<i>&e=" + later), 200, "&lt;i&gt;"},
      {viewer_target("a=DemoKey1&c=demo&s=1&e=" + earlier), 410, "視聴期限が過ぎました"},
      {viewer_target("a=DemoKey1&c=nosuch&s=1&e=" + later), 404, "配信はありません"},
      {viewer_target("a=WrongKey&c=demo&s=1&e=" + later), 404, "配信はありません"},
      {viewer_target("a=DemoKey1&c=demo&s=1&e=soon"), 400, "読み取れません"},
      {"/_vexa_standard/tools/flvplay/?p=!!notbase64!!", 400, "読み取れません"},
      {"/_vexa_standard/tools/flvplay/", 400, "読み取れません"},
      {assist_target("tokench=2&e=" + later), 200,
       "vexaencoder://tokench=2&amp;sname=" + web_address()},
      {assist_target("tokench=2&e=" + earlier), 410, "expired"},
      {assist_target("tokench=-1&e=" + later), 400, "cannot be read"},
      {assist_target("tokench=<b>&e=" + later), 400, "cannot be read"},
  };
  for (const Case& c : cases) {
    auto reply = http_get(port(), c.target);
    ASSERT_TRUE(reply) << c.target;
    EXPECT_EQ(reply->status, c.status) << c.target;
    EXPECT_NE(reply->body.find(c.contains), std::string::npos) << c.target << "\n" << reply->body;
    // Checked for error pages too: neither the title's own markup nor markup from the link may
    // reach the page unescaped.
    EXPECT_EQ(reply->body.find("<b>"), std::string::npos) << c.target;
    EXPECT_EQ(reply->body.find("<i>"), std::string::npos) << c.target;
  }
}

TEST_F(WebService, ViewerLinkKeepsAPlusOfTheBase64Text) {
  // Base64 goes into the link unescaped, so "+" must not turn into a blank.
  const long later = static_cast<long>(std::time(nullptr)) + 3600;
  std::string text;
  // A ">" is 0x3E, and its low six bits are 62, the value that base64 writes as "+". That happens
  // when the byte is the third of its group of three, so lengthening the run moves the bytes until
  // one fits.
  for (int pad = 0; pad < 64; ++pad) {
    text = "a=DemoKey1&c=demo&s=" + std::string(static_cast<std::size_t>(pad), '>') +
           "&e=" + std::to_string(later);
    if (encode_link_parameter(text).find('+') != std::string::npos) break;
  }
  // The loop can also end without a "+", and the request would then prove nothing.
  ASSERT_NE(encode_link_parameter(text).find('+'), std::string::npos);
  auto reply = http_get(port(), viewer_target(text));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

TEST_F(WebService, TheViewerPageHoldsATokenThatAloneOpensItsMediaAndNoSecret) {
  const long later = static_cast<long>(std::time(nullptr)) + 3600;
  auto page = http_get(port(), viewer_target("a=DemoKey1&c=demo&s=0&e=" + std::to_string(later)));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  for (const std::string& secret :
       {std::string("DemoKey1"), std::string("demo-password"), server_->config().monitor_key})
    EXPECT_EQ(page->body.find(secret), std::string::npos) << secret;
  const auto at = page->body.find("data-token=\"");
  ASSERT_NE(at, std::string::npos);
  // The opening text data-token=" is 12 characters long. Found at 100, with the closing quote at
  // 150, it gives 150 - 100 - 12 = 38 characters from position 112.
  const std::string token = page->body.substr(at + 12, page->body.find('"', at + 12) - at - 12);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // expiry in the token is the one of the link.
  EXPECT_EQ(token.rfind("demo.demo." + std::to_string(later) + ".", 0), 0u) << token;

  const std::string base = "/_vexa_standard/tools/flvplay/";
  std::string altered = token;
  // Picks a letter that differs from the last one, so the token keeps its length and its readable
  // fields and only its end is wrong.
  altered.back() = altered.back() == 'A' ? 'B' : 'A';
  struct Case {
    std::string target;
    int status;
    std::string contains;
  };
  // With the good token a 404 means that it was accepted and there is no stream, whereas a bad or
  // absent token stops at 403. An empty text is found in any body, so those cases check the status
  // alone. The script needs no token.
  const Case cases[] = {
      {base + "status?t=" + token, 200, "\"on_air\":false"},
      {base + "live.flv?t=" + token, 404, ""},  // not on air
      {base + "live.m3u8?t=" + token, 404, ""},
      {base + "status?t=" + altered, 403, ""},
      {base + "live.flv?t=" + altered, 403, ""},
      {base + "live.m3u8?t=" + altered, 403, ""},
      {base + "seg/x-1.ts?t=" + altered, 403, ""},
      {base + "live.flv", 403, ""},
      {base + "viewer.js", 200, "mpegts.createPlayer"},
      {base + "player/../../config.json", 404, ""},
  };
  for (const Case& c : cases) {
    auto reply = http_get(port(), c.target);
    ASSERT_TRUE(reply) << c.target;
    EXPECT_EQ(reply->status, c.status) << c.target;
    EXPECT_NE(reply->body.find(c.contains), std::string::npos) << c.target << "\n" << reply->body;
  }
}

TEST_F(WebService, StaticMapDrawsAPinAtTheCentre) {
  const std::string key = server_->config().map_key;
  auto reply = http_get(port(), "/maps/api/staticmap?key=" + key +
                                    "&center=35.681236,139.767125&zoom=16&size=512x512&sensor=false"
                                    "&markers=35.681236,139.767125");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->headers["content-type"], "image/png");
  QImage image =
      QImage::fromData(QByteArray(reply->body.data(), static_cast<int>(reply->body.size())), "PNG");
  // Stops here if the PNG did not decode, because a null image has no pixels to read below.
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(512, 512));
  // The pin stands on the centre: red just above it, none in a corner.
  const QColor pin = image.pixelColor(256, 256 - 14);
  EXPECT_GT(pin.red(), 150);
  EXPECT_LT(pin.green(), 100);
  // The corner may be a light colour with much red in it, so the excess of red over green is
  // measured: a grey of 240/240 gives 0, a pin of 200/40 would give 160.
  EXPECT_LT(image.pixelColor(5, 5).red() - image.pixelColor(5, 5).green(), 40);

  // The first two have a valid centre, so only the key can be at fault. Latitude ends at 90, and
  // an image of 100000x100000 would need 10 billion pixels, so the size must be refused before
  // drawing.
  const std::pair<std::string, int> refused[] = {
      {"/maps/api/staticmap?key=wrong&center=35,139", 403},
      {"/maps/api/staticmap?center=35,139", 403},
      {"/maps/api/staticmap?key=" + key + "&center=91,139", 400},
      {"/maps/api/staticmap?key=" + key + "&center=abc", 400},
      {"/maps/api/staticmap?key=" + key + "&center=35,139&size=100000x100000", 400},
  };
  for (const auto& [target, status] : refused) {
    auto r = http_get(port(), target);
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, status) << target;
  }
}

TEST_F(WebService, BadRequestsGetAClearStatusAndTheServiceGoesOn) {
  struct Case {
    const char* name;
    std::string raw;
    int status;
  };
  // The garbage holds zero bytes and needs its length of 11 spelled out, or the string would end
  // at the first of them. The oversized and chunked requests send no body, so the server must
  // answer from the head alone and not wait for more.
  const Case cases[] = {
      {"garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\r\n\r\n", 11), 400},
      {"unknown path", "GET /etc/passwd HTTP/1.1\r\n\r\n", 404},
      {"traversal", "GET /_vexa_standard/tools/../../x HTTP/1.1\r\n\r\n", 404},
      {"wrong method", "DELETE /_vexa_standard/tools/loupex/ HTTP/1.1\r\n\r\n", 405},
      {"oversized body",
       "POST /_vexa_standard/_api_apps/mobile.php HTTP/1.1\r\nContent-Length: 10000000\r\n\r\n",
       413},
      {"oversized head", "GET /" + std::string(40000, 'a') + " HTTP/1.1\r\n\r\n", 431},
      {"chunked body",
       "POST /_vexa_standard/_api_apps/mobile.php HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
       501},
  };
  for (const Case& c : cases) {
    // A fresh connection for each case, since a request that cannot be parsed ends its connection.
    RawConnection conn(port());
    ASSERT_TRUE(conn.send(c.raw)) << c.name;
    auto reply = conn.read_reply();
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name;
  }
  auto after =
      http_get(port(), "/_vexa_standard/tools/transcoder//broadcaster_version_android.php");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "2.7.0");
}

TEST_F(WebService, KeepAliveAnswersPipelinedRequestsInOrderAndParseErrorsClose) {
  RawConnection conn(port());
  const std::string version =
      "GET /_vexa_standard/tools/transcoder//broadcaster_version_android.php HTTP/1.1\r\n\r\n";
  // Three requests leave in one write before any reply is read. The 404 in the middle must neither
  // close the connection nor upset the order.
  ASSERT_TRUE(conn.send(version + "GET /nothing HTTP/1.1\r\n\r\n" + version));
  const int expected[] = {200, 404, 200};
  for (int status : expected) {
    auto reply = conn.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, status);
  }
  // After a request that cannot be parsed the server does not know where the next one starts, so
  // it answers and closes.
  ASSERT_TRUE(conn.send("BROKEN\r\n\r\n"));
  auto reply = conn.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  EXPECT_EQ(reply->headers["connection"], "close");
  EXPECT_TRUE(conn.closed_by_peer());
}

TEST_F(WebService, AnIdleConnectionIsClosed) {
  RawConnection conn(port(), std::chrono::seconds(10));
  ASSERT_TRUE(conn.send("GET / HTTP/1.1\r\nHost: x"));  // never finished
  // Taken after the send, so the eight seconds limit how long the server waits for the rest of the
  // head and do not include connecting.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(conn.closed_by_peer());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

}  // namespace
}  // namespace devserver::test
