#pragma once
// The web service's HTTP listener, or its HTTPS one.

#include <QSslConfiguration>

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
  WebService& service_;
  http::ConnectionOptions options_;
  int max_connections_;
  int max_per_address_;
  // Declared before the server so that the server (the context of the deferred removals)
  // goes first.
  http::ConnectionSet connections_;
  TlsCapableServer server_;
};

}  // namespace devserver
