#pragma once
// The web service's HTTP listener, or its HTTPS one. Plain connections are served from an
// epoll loop of the listener's own; TLS ones on Qt's sockets.

#include <memory>

#include <QSslConfiguration>

#include "devserver/base/socket_loop.hpp"
#include "devserver/http/http_connection.hpp"
#include "devserver/tls/tls_server.hpp"

namespace devserver {

class WebService;

class WebListener {
 public:
  /// At most max_connections at once, and max_per_address of them from one peer address.
  WebListener(WebService& service, http::ConnectionOptions options, int max_connections,
              int max_per_address);
  ~WebListener();

  /// Before listen(): HTTPS.
  void use_tls(const QSslConfiguration& config) { server_.use_tls(config); }
  bool listen(const QHostAddress& address, quint16 port, std::string& error);
  quint16 port() const { return server_.serverPort(); }
  void close();

 private:
  /// Takes ownership of `socket`; null when the connection is already lost.
  std::unique_ptr<http::Wire> make_wire(QTcpSocket* socket);

  WebService& service_;
  http::ConnectionOptions options_;
  int max_connections_;
  int max_per_address_;
  SocketLoop loop_;  // before the connections: their wires leave it as they go
  // Declared before the server so that the server (the context of the deferred removals)
  // goes first.
  http::ConnectionSet connections_;
  TlsCapableServer server_;
};

}  // namespace devserver
