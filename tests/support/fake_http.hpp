#pragma once
// Scripted HTTP: every load is recorded; the test answers the one in flight.

#include <memory>
#include <string>
#include <vector>

#include "platform/http.hpp"

namespace vexa::test {

class ScriptedHttpService;

class ScriptedHttpClient : public platform::HttpClient {
 public:
  explicit ScriptedHttpClient(ScriptedHttpService& service, int id) : service_(service), id_(id) {}
  ~ScriptedHttpClient() override;
  void load(const platform::HttpRequest& request) override;
  void close() override {
    in_flight_ = false;
    ++closes_;
  }

  int id() const { return id_; }  // creation order, from 0
  bool in_flight() const { return in_flight_; }
  const platform::HttpRequest& last_request() const;
  int loads() const { return loads_; }
  int closes() const { return closes_; }

  // Answers to the load in flight; each throws std::logic_error when none is in flight.
  void complete(const std::string& body);
  void http_status(int status);  // status event only; the load stays in flight
  void io_error(const std::string& message = "Error #2032");
  void security_error(const std::string& message = "Error #2048");

 private:
  void require_in_flight(const char* answer) const;

  ScriptedHttpService& service_;
  int id_;
  bool in_flight_ = false;
  int loads_ = 0;
  int closes_ = 0;
  platform::HttpRequest last_;
};

class ScriptedHttpService : public platform::HttpService {
 public:
  struct Sent {
    int client_id;
    platform::HttpRequest request;
  };

  std::unique_ptr<platform::HttpClient> create_client() override;

  // The client behind a pointer the controller holds; throws std::logic_error for a stranger.
  ScriptedHttpClient& client(const platform::HttpClient* c) const;
  const std::vector<ScriptedHttpClient*>& clients() const { return clients_; }
  const std::vector<Sent>& sent() const { return sent_; }
  std::vector<std::string> sent_urls() const;
  int created() const { return created_; }

 private:
  friend class ScriptedHttpClient;
  std::vector<ScriptedHttpClient*> clients_;
  std::vector<Sent> sent_;
  int created_ = 0;
};

}  // namespace vexa::test
