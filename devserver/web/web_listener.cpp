#include "devserver/web/web_listener.hpp"

#include <QTcpSocket>

#include "devserver/web/web_service.hpp"

namespace devserver {

WebListener::WebListener(WebService& service, http::ConnectionOptions options, int max_connections,
                         int max_per_address)
    : service_(service),
      options_(options),
      max_connections_(max_connections),
      max_per_address_(max_per_address),
      connections_(&server_) {
  // After the handshake on a TLS port (newConnection comes before it, with nothing pending).
  QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // One address must not take every place, however slowly it sends.
      if (static_cast<int>(connections_.size()) >= max_connections_ ||
          static_cast<int>(connections_.count_from(socket->peerAddress())) >= max_per_address_) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      connections_.add(
          socket,
          [this](const http::Request& r, const http::ConnectionInfo& info, http::Respond respond) {
            service_.handle(r, info, std::move(respond));
          },
          options_);
    }
  });
}

WebListener::~WebListener() { close(); }

bool WebListener::listen(const QHostAddress& address, quint16 port, std::string& error) {
  if (server_.listen(address, port)) return true;
  error = server_.errorString().toStdString();
  return false;
}

void WebListener::close() {
  server_.close();
  connections_.clear();
}

}  // namespace devserver
