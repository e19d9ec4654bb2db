/*
 * Lets a test play the HTTP server. Each load is noted in its client and in the service's common
 * list, and the test's answer runs the matching handler at once. The caller owns the clients; the
 * service holds plain pointers that a client's destructor removes, so the service must outlive
 * them.
 */
#include "tests/support/fake_http.hpp"

#include <algorithm>
#include <stdexcept>

namespace vexa::test {

ScriptedHttpClient::~ScriptedHttpClient() {
  auto& v = service_.clients_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void ScriptedHttpClient::load(const platform::HttpRequest& request) {
  last_ = request;
  in_flight_ = true;  // a new load replaces the one in flight
  ++loads_;
  service_.sent_.push_back({id_, request});
}

const platform::HttpRequest& ScriptedHttpClient::last_request() const {
  // Before the first load there is only an empty default request, which a test could mistake for a
  // real one.
  if (loads_ == 0) throw std::logic_error("HTTP client " + std::to_string(id_) + " sent nothing");
  return last_;
}

void ScriptedHttpClient::require_in_flight(const char* answer) const {
  if (!in_flight_) {
    throw std::logic_error(std::string("HTTP ") + answer + " for client " + std::to_string(id_) +
                           " with no request in flight");
  }
}

void ScriptedHttpClient::complete(const std::string& body) {
  require_in_flight("completion");
  // Cleared before the handler runs, so a load started inside it stays in flight.
  in_flight_ = false;
  if (on_complete) on_complete(body);
}

void ScriptedHttpClient::http_status(int status) {
  // A final answer can still follow, for example http_status(404) and then io_error().
  require_in_flight("status");
  if (on_http_status) on_http_status(status);
}

void ScriptedHttpClient::io_error(const std::string& message) {
  require_in_flight("I/O error");
  in_flight_ = false;
  if (on_io_error) on_io_error(message);
}

void ScriptedHttpClient::security_error(const std::string& message) {
  require_in_flight("security error");
  in_flight_ = false;
  if (on_security_error) on_security_error(message);
}

std::unique_ptr<platform::HttpClient> ScriptedHttpService::create_client() {
  // Ids are not reused after a client is destroyed.
  auto c = std::make_unique<ScriptedHttpClient>(*this, created_++);
  clients_.push_back(c.get());
  return c;
}

ScriptedHttpClient& ScriptedHttpService::client(const platform::HttpClient* c) const {
  for (ScriptedHttpClient* s : clients_) {
    // Only addresses are compared, so null throws as well.
    if (s == c) return *s;
  }
  throw std::logic_error("not an HTTP client of this test platform");
}

std::vector<std::string> ScriptedHttpService::sent_urls() const {
  std::vector<std::string> urls;
  for (const auto& s : sent_) urls.push_back(s.request.url);
  return urls;
}

}  // namespace vexa::test
