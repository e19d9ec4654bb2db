#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for client tests: each request is answered by a script.

#include <QByteArray>
#include <QTcpServer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSslServer;
class QTcpSocket;

namespace vexa::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;                          // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct ScriptedReply {
  enum class Kind { respond, hang, close };
  Kind kind = Kind::respond;
  std::string bytes;       // written for respond (raw response bytes)
  bool keep_open = false;  // respond: leave the connection open after writing
};

// A complete response with Content-Length and Connection: close.
ScriptedReply http_reply(int status, std::string_view body,
                         std::string_view content_type = "text/plain; charset=utf-8");
ScriptedReply no_answer();
ScriptedReply drop_connection();

class LoopbackHttpServer {
 public:
  using Script = std::function<ScriptedReply(const ReceivedRequest&)>;

  // tls: serve HTTPS with a freshly made self-signed certificate nobody trusts.
  explicit LoopbackHttpServer(Script script, bool tls = false);
  // HTTPS with the certificate and key of these PEM files.
  LoopbackHttpServer(Script script, const std::string& cert_path, const std::string& key_path);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string url(std::string_view path_and_query) const;
  const std::vector<ReceivedRequest>& requests() const { return requests_; }

 private:
  void start();
  void accept(QTcpSocket* socket);
  void on_data(QTcpSocket* socket);

  Script script_;
  bool tls_;
  std::unique_ptr<QTcpServer> server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
  std::vector<ReceivedRequest> requests_;
};

}  // namespace vexa::testing
