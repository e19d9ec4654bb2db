/*
 * Checks the scripted HTTP client, the in-memory record and the credential store that a
 * TestPlatform carries. The test plays the server: it pushes statuses, bodies and errors through
 * the scripted view of a client, and they reach that client's callbacks in the order pushed.
 * Record values survive a restart only if a flush succeeded after they were set. Credential
 * results arrive through callbacks that wait for run_pending().
 */
#include <gtest/gtest.h>

#include "tests/support/test_platform.hpp"

namespace vexa::test {
namespace {

TEST(ScriptedHttp, RecordsRequestsAndAnswersTheOneInFlight) {
  TestPlatform p;
  auto client = p.http.create_client();
  std::vector<std::string> got;
  client->on_complete = [&](const std::string& body) { got.push_back("complete " + body); };
  client->on_io_error = [&](const std::string& m) { got.push_back("io " + m); };
  client->on_http_status = [&](int s) { got.push_back("status " + std::to_string(s)); };
  auto& scripted = p.http.client(client.get());
  EXPECT_THROW(scripted.complete("x"), std::logic_error);  // nothing in flight
  client->load({platform::HttpRequest::Method::post, "http://127.0.0.1/login", {{"u", "me"}}});
  // A status does not end the load, so complete() on the next line still finds it in flight.
  scripted.http_status(200);
  scripted.complete("<ok/>");
  client->load({platform::HttpRequest::Method::get, "http://127.0.0.1/b", {}});
  scripted.io_error("refused");
  EXPECT_EQ(got, (std::vector<std::string>{"status 200", "complete <ok/>", "io refused"}));
  EXPECT_EQ(p.http.sent_urls(),
            (std::vector<std::string>{"http://127.0.0.1/login", "http://127.0.0.1/b"}));
  // sent() keeps the whole request, so form fields can be read after the load has ended.
  EXPECT_EQ(p.http.sent()[0].request.form[0].second, "me");
  client->load({});
  client->close();
  EXPECT_THROW(scripted.complete("late"), std::logic_error);  // a closed load answers nothing
}

TEST(InMemoryStores, FlushFailureAndRestart) {
  TestPlatform p;
  p.record.set("size_mc", 2.0);
  p.record.set("userId", std::string("u"));
  p.record.set_flush_failure("disk full");
  EXPECT_FALSE(p.record.flush().ok);
  p.record.restart();  // nothing reached the disk
  EXPECT_FALSE(p.record.get("size_mc"));
  // The restart dropped the earlier value, so it has to be set again before a flush can keep it.
  p.record.set("size_mc", 2.0);
  p.record.set_flush_failure("");
  auto r = p.record.flush();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, "flushed");
  p.record.restart();
  EXPECT_EQ(std::get<double>(*p.record.get("size_mc")), 2.0);
}

TEST(InMemoryStores, CredentialsCompleteOnALaterTurn) {
  TestPlatform p;
  std::vector<std::string> log;
  p.credentials.write("k", "secret",
                      [&](bool ok, std::string) { log.push_back(ok ? "written" : "failed"); });
  EXPECT_TRUE(log.empty());
  p.run_pending();
  p.credentials.read(
      "k", [&](std::optional<std::string> v, std::string) { log.push_back(v.value_or("none")); });
  // The first read is already queued and still yields "secret": a failure set now affects later
  // requests, not results waiting for delivery.
  p.credentials.set_failure("no keyring");
  p.credentials.read(
      "k", [&](std::optional<std::string> v, std::string e) { log.push_back(v ? *v : e); });
  p.run_pending();
  EXPECT_EQ(log, (std::vector<std::string>{"written", "secret", "no keyring"}));
}

}  // namespace
}  // namespace vexa::test
