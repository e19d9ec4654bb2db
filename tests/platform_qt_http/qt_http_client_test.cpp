// The Qt HTTP client against a real HTTP server on loopback.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "loopback_http_server.hpp"
#include "devserver/tls/tls_identity.hpp"
#include "platform/qt/http/qt_http_service.hpp"
#include "platform/qt/tls/tls_trust.hpp"

namespace vexa::testing {
namespace {

using platform::HttpClient;
using platform::HttpRequest;
using platform::qt::HttpLimits;
using platform::qt::QtHttpService;
using Events = std::vector<std::string>;

// Every event of one client, in order ("progress" left out: its count depends on the network).
struct Recorder {
  // The handlers capture this, so the Recorder must stay at one address and outlive any event the
  // client can still send. A test that assigns a handler itself replaces the recording one for
  // that event.
  explicit Recorder(HttpClient& client) {
    client.on_open = [this] { events.push_back("open"); };
    client.on_http_status = [this](int status) {
      events.push_back("status " + std::to_string(status));
    };
    client.on_complete = [this](const std::string& body) { events.push_back("complete " + body); };
    // The error text is dropped, so expected lists compare the kind of failure and not its
    // wording.
    client.on_io_error = [this](const std::string&) { events.push_back("io_error"); };
    client.on_security_error = [this](const std::string&) { events.push_back("security_error"); };
  }
  // True when the latest event is neither "open" nor a status: {"open", "status 200"} is still
  // running, and adding "complete 2.7.1" ends it. An empty list has not ended.
  bool ended() const {
    return !events.empty() && events.back() != "open" && events.back().rfind("status", 0) != 0;
  }
  Events events;
};

HttpRequest get(std::string url) { return {HttpRequest::Method::get, std::move(url), {}}; }

class QtHttpClientTest : public ::testing::Test {
 protected:
  // Starts over with an empty event list. The old client is destroyed before its recorder is, so
  // its handlers do not outlive what they point to.
  void make(HttpLimits limits = {}) {
    service = std::make_unique<QtHttpService>(limits);
    client = service->create_client();
    recorder = std::make_unique<Recorder>(*client);
  }
  // Loads and waits (bounded) for the request's last event.
  Events run(const HttpRequest& request) {
    // Needs a recorder whose last event is not an ending one. Otherwise the wait below can return
    // at once on the old ending, which is why tests with several runs call make() before each.
    client->load(request);
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value. After a
    // timeout the caller still compares the events so far.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->ended(); }, 10000));
    return recorder->events;
  }

  // Members are destroyed in reverse order, so the client goes before the service that created it.
  std::unique_ptr<QtHttpService> service;
  std::unique_ptr<HttpClient> client;
  std::unique_ptr<Recorder> recorder;
};

TEST_F(QtHttpClientTest, GetDeliversStatusThenTheReplyText) {
  make();
  LoopbackHttpServer server([](const ReceivedRequest&) { return http_reply(200, "2.7.1"); });
  EXPECT_EQ(run(get(server.url("/v?a=1"))), (Events{"open", "status 200", "complete 2.7.1"}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/v?a=1");
}

TEST_F(QtHttpClientTest, PostSendsTheFormPercentEncodedAsUtf8) {
  make();
  LoopbackHttpServer server([](const ReceivedRequest&) { return http_reply(200, "<r/>"); });
  HttpRequest request{
      HttpRequest::Method::post,
      server.url("/login"),
      {{"a", "vexa_broadcaster_auth"}, {"i", "山田&太郎 +=%"}, {"p", "p@ss/word~"}}};
  run(request);
  ASSERT_EQ(server.requests().size(), 1u);
  const ReceivedRequest& received = server.requests()[0];
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.headers.at("content-type"), "application/x-www-form-urlencoded");
  // A space becomes %20 and a plus %2B, because form decoding reads a bare plus as a space. The
  // ampersand inside the value becomes %26 and so does not start a new field. 山 is the three UTF-8
  // bytes E5 B1 B1, and ~ needs no encoding.
  EXPECT_EQ(received.body,
            "a=vexa_broadcaster_auth&i=%E5%B1%B1%E7%94%B0%26%E5%A4%AA%E9%83%8E%20%2B%3D%25"
            "&p=p%40ss%2Fword~");
}

TEST_F(QtHttpClientTest, ErrorStatusesArriveAsStatusThenIoError) {
  for (int status : {404, 500, 503}) {
    SCOPED_TRACE(status);
    make();
    LoopbackHttpServer server(
        [status](const ReceivedRequest&) { return http_reply(status, "nope"); });
    // The body "nope" is not delivered: an error status gives no "complete" event.
    EXPECT_EQ(run(get(server.url("/x"))),
              (Events{"open", "status " + std::to_string(status), "io_error"}));
  }
}

TEST_F(QtHttpClientTest, FailuresWithoutAnAnswerAreIoErrors) {
  make();
  LoopbackHttpServer dropping([](const ReceivedRequest&) { return drop_connection(); });
  // "open" marks the start of a load, not a connection or an answer, so it also comes before the
  // refused connection below.
  EXPECT_EQ(run(get(dropping.url("/x"))), (Events{"open", "io_error"}));

  quint16 closed_port = 0;
  {
    // Port 0 lets the system pick a free port. The probe stops listening at the end of this block,
    // so the request then meets a port that was free a moment ago.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closed_port = probe.serverPort();
  }
  make();
  EXPECT_EQ(run(get("http://127.0.0.1:" + std::to_string(closed_port) + "/x")),
            (Events{"open", "io_error"}));
}

TEST_F(QtHttpClientTest, UntrustedCertificateIsASecurityError) {
  make();
  LoopbackHttpServer server([](const ReceivedRequest&) { return http_reply(200, "secret"); },
                            /*tls=*/true);
  EXPECT_EQ(run(get(server.url("/x"))), (Events{"open", "security_error"}));
}

// A private service's CA file (install.json's ca_file) vouches for its own certificate, and
// for nothing else: another self-signed one is still a security error.
TEST_F(QtHttpClientTest, ACaFileVouchesForItsCertificateOnly) {
  QTemporaryDir dir;
  std::string error;
  const auto ours = devserver::ensure_tls_identity((dir.path() + "/ours").toStdString(), {}, error);
  const auto other =
      devserver::ensure_tls_identity((dir.path() + "/other").toStdString(), {}, error);
  ASSERT_TRUE(ours && other) << error;
  ASSERT_TRUE(platform::qt::trust_ca_file(ours->cert_path, error)) << error;
  const auto script = [](const ReceivedRequest&) { return http_reply(200, "secret"); };
  make();
  LoopbackHttpServer trusted(script, ours->cert_path, ours->key_path);
  EXPECT_EQ(run(get(trusted.url("/x"))), (Events{"open", "status 200", "complete secret"}));
  make();
  LoopbackHttpServer stranger(script, other->cert_path, other->key_path);
  EXPECT_EQ(run(get(stranger.url("/x"))), (Events{"open", "security_error"}));
  // The handshake fails before the request is sent, so the stranger does not even see the path.
  EXPECT_TRUE(stranger.requests().empty());
}

TEST_F(QtHttpClientTest, ARequestWithoutAnswerEndsAsIoErrorAfterTheTimeout) {
  // Far below the 10 seconds that run() waits, so the client's own limit has to end the request.
  make({.timeout_ms = 300});
  LoopbackHttpServer server([](const ReceivedRequest&) { return no_answer(); });
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(run(get(server.url("/x"))), (Events{"open", "io_error"}));
  EXPECT_GE(elapsed.elapsed(), 300);
}

TEST_F(QtHttpClientTest, AReplyAboveTheCapIsAnIoError) {
  struct Case {
    std::size_t body_bytes;
    bool announce_length;
    Events expected;
  };
  // The cap is inclusive: 1000 bytes complete and 1001 fail. The status comes first in each case,
  // since the headers arrive before the body is counted.
  const Case cases[] = {
      {1000, true, {"open", "status 200", "complete " + std::string(1000, 'x')}},
      {1001, true, {"open", "status 200", "io_error"}},
      // No length and the connection stays open: the cap, not the timeout, ends it.
      {5000, false, {"open", "status 200", "io_error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body_bytes);
    // The timeout is longer than run()'s wait of 10 seconds. A client that ignored the cap would
    // fail that wait instead of passing with a late io_error.
    make({.timeout_ms = 20000, .max_reply_bytes = 1000});
    LoopbackHttpServer server([&c](const ReceivedRequest&) {
      if (c.announce_length) return http_reply(200, std::string(c.body_bytes, 'x'));
      // Written by hand because http_reply() adds a Content-Length. Without one, only closing the
      // connection would mark the end of the body.
      ScriptedReply reply{
          ScriptedReply::Kind::respond,
          "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + std::string(c.body_bytes, 'x')};
      reply.keep_open = true;
      return reply;
    });
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(run(get(server.url("/big"))), c.expected);
    EXPECT_LT(elapsed.elapsed(), 20000);
  }
}

TEST_F(QtHttpClientTest, ANewLoadReplacesTheOneInFlight) {
  make();
  LoopbackHttpServer server([](const ReceivedRequest& request) {
    return request.target == "/slow" ? no_answer() : http_reply(200, "second");
  });
  client->load(get(server.url("/slow")));
  // Waits until the server holds the slow request, so the next load replaces one that is really in
  // flight.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
  // The first request opened; it never ends, the second does.
  EXPECT_EQ(run(get(server.url("/fast"))),
            (Events{"open", "open", "status 200", "complete second"}));
}

TEST_F(QtHttpClientTest, CloseSilencesTheRequestAndItsTimeout) {
  make({.timeout_ms = 200});
  LoopbackHttpServer server([](const ReceivedRequest&) { return no_answer(); });
  client->load(get(server.url("/x")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
  client->close();
  // Keeps the event loop turning well past the 200 ms limit, so a timer left running would add an
  // io_error here.
  QTest::qWait(500);
  EXPECT_EQ(recorder->events, (Events{"open"}));
}

TEST_F(QtHttpClientTest, OnlyWebAddressesAreLoadedAndFailuresArriveLater) {
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "http://", "not a url"}) {
    SCOPED_TRACE(url);
    make();
    client->load(get(url));
    EXPECT_TRUE(recorder->events.empty());  // never inside load()
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->ended(); }, 5000));
    // No "open" here, unlike a refused connection: the address is rejected before a request
    // starts.
    EXPECT_EQ(recorder->events, (Events{"io_error"}));
  }
}

TEST_F(QtHttpClientTest, OneClientServesRequestAfterRequestEvenFromItsOwnHandler) {
  make();
  int served = 0;
  LoopbackHttpServer server(
      [&](const ReceivedRequest&) { return http_reply(200, std::to_string(++served)); });
  // Replaces the Recorder's handler, so it must record the event itself, and it must be set after
  // make(). The body is the server's count, so only the first reply triggers another load.
  client->on_complete = [&](const std::string& body) {
    recorder->events.push_back("complete " + body);
    if (body == "1") client->load(get(server.url("/again")));
  };
  client->load(get(server.url("/first")));
  // Both conditions are needed: ended() already holds after "complete 1", and served reaches 2
  // before the second reply has arrived.
  ASSERT_TRUE(QTest::qWaitFor([&] { return served == 2 && recorder->ended(); }, 10000));
  EXPECT_EQ(recorder->events,
            (Events{"open", "status 200", "complete 1", "open", "status 200", "complete 2"}));
}

}  // namespace
}  // namespace vexa::testing

int main(int argc, char** argv) {
  // Sockets, timers and qWaitFor need an application object, so it is created before the tests run
  // and lives until they are done.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
