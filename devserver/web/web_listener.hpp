#pragma once
// The web service's HTTP listener, or its HTTPS one.

#include <QSslConfiguration>

#include "devserver/http/http_connection.hpp"
#include "devserver/tls/tls_server.hpp"

namespace devserver {

class WebService;

class WebListener {
 public:
  WebListener(const WebService& service, http::ConnectionOptions options, int max_connections);
  ~WebListener();

  /// Before listen(): HTTPS.
  void use_tls(const QSslConfiguration& config) { server_.use_tls(config); }
  bool listen(const QHostAddress& address, quint16 port, std::string& error);
  quint16 port() const { return server_.serverPort(); }
  void close();

 private:
  const WebService& service_;
  http::ConnectionOptions options_;
  int max_connections_;
  // Declared before the server so that the server (the context of the deferred removals)
  // goes first.
  http::ConnectionSet connections_;
  TlsCapableServer server_;
};

}  // namespace devserver
