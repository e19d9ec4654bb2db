#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexa::platform {

struct HttpRequest {
  enum class Method { get, post };
  Method method = Method::get;
  std::string url;  // complete, query values already percent-encoded
  // URL-encoded form variables for POST, in order; the client encodes them as UTF-8.
  std::vector<std::pair<std::string, std::string>> form;
};

// One loader: a new load() cancels the one in flight. Events arrive on the event thread.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual void load(const HttpRequest& request) = 0;
  virtual void close() = 0;

  std::function<void(const std::string& body)> on_complete;
  std::function<void(int status)> on_http_status;
  std::function<void(const std::string& message)> on_security_error;  // TLS failures
  std::function<void(const std::string& message)> on_io_error;        // everything else
  std::function<void()> on_open;
  std::function<void(std::uint64_t loaded, std::uint64_t total)> on_progress;
};

class HttpService {
 public:
  virtual ~HttpService() = default;
  virtual std::unique_ptr<HttpClient> create_client() = 0;
};

}  // namespace vexa::platform
