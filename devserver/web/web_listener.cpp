#include "devserver/web/web_listener.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QTcpSocket>

#include "devserver/http/descriptor_wire.hpp"
#include "devserver/http/qt_socket_wire.hpp"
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
      const http::ConnectionInfo info{socket->localAddress(), socket->localPort(),
                                      socket->peerAddress()};
      auto wire = make_wire(socket);
      if (!wire) continue;
      connections_.add(
          std::move(wire), info,
          [this](const http::Request& r, const http::ConnectionInfo& info, http::Respond respond) {
            service_.handle(r, info, std::move(respond));
          },
          options_);
    }
  });
}

WebListener::~WebListener() { close(); }

std::unique_ptr<http::Wire> WebListener::make_wire(QTcpSocket* socket) {
  if (server_.tls() || !loop_.valid()) return std::make_unique<http::QtSocketWire>(socket);
  // Plain TCP leaves Qt's socket for a descriptor of its own in the socket loop: one epoll
  // wait for all connections instead of a poll over each, and responses written straight
  // from their buffers.
  const int fd = ::fcntl(static_cast<int>(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
  // Closing the socket's own descriptor leaves the connection open on the duplicate.
  socket->abort();
  socket->deleteLater();
  if (fd < 0) return nullptr;
  // A response goes out in one write; Nagle would only hold the next one back.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto wire = std::make_unique<http::DescriptorWire>(fd, loop_);
  if (!wire->valid()) return nullptr;
  return wire;
}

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
