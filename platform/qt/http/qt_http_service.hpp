#pragma once
// platform::HttpService on QNetworkAccessManager. Every client shares one manager (and so its
// connections); events are delivered on the thread that owns the service, never inside load().

#include <cstddef>
#include <memory>

#include "platform/http.hpp"

class QNetworkAccessManager;

namespace vexa::platform::qt {

struct HttpLimits {
  // A request with no complete answer by then ends as an I/O error.
  int timeout_ms = 30000;
  // A reply body above this ends as an I/O error; the rest is not read.
  std::size_t max_reply_bytes = std::size_t{1} << 20;
};

class QtHttpService final : public HttpService {
 public:
  explicit QtHttpService(HttpLimits limits = {});
  ~QtHttpService() override;
  QtHttpService(const QtHttpService&) = delete;
  QtHttpService& operator=(const QtHttpService&) = delete;

  std::unique_ptr<HttpClient> create_client() override;

 private:
  HttpLimits limits_;
  std::shared_ptr<QNetworkAccessManager> manager_;
};

}  // namespace vexa::platform::qt
