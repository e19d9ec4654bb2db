/*
 * Relays loopback connections to another loopback port, choosing from the client's first byte
 * whether to drop the connection or dial upstream. After dialling, signal handlers on the Qt event
 * loop copy bytes both ways. The upstream socket is a child of its client, so deleting the client
 * deletes both.
 */
#include "tests/link_integration/http_only_relay.hpp"

#include <QTcpSocket>

namespace vexa::test {

namespace {

bool opens_rtmp_handshake(char first) {
  const auto c = static_cast<unsigned char>(first);
  // An HTTP request line starts with a letter, such as P (0x50), so it can't match these control
  // values.
  return c == 0x03 || c == 0x06 || c == 0x08 || c == 0x09;
}

}  // namespace

bool HttpOnlyRelay::listen(quint16 port, quint16 upstream_port) {
  upstream_port_ = upstream_port;
  QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
  return server_.listen(QHostAddress::LocalHost, port);
}

void HttpOnlyRelay::accept() {
  while (QTcpSocket* client = server_.nextPendingConnection()) {
    client->setParent(this);
    auto* upstream = new QTcpSocket(client);
    QObject::connect(client, &QTcpSocket::readyRead, client, [client, upstream, this] {
      // A socket that is connecting or connected skips the check, so later data that happens to
      // begin with a handshake value still passes.
      if (upstream->state() == QAbstractSocket::UnconnectedState) {
        char first = 0;
        if (client->peek(&first, 1) != 1) return;
        if (opens_rtmp_handshake(first)) {
          client->abort();
          client->deleteLater();
          return;
        }
        upstream->connectToHost(QHostAddress::LocalHost, upstream_port_);
      }
      upstream->write(client->readAll());  // kept until the upstream connection is up
    });
    QObject::connect(upstream, &QTcpSocket::readyRead, client,
                     [client, upstream] { client->write(upstream->readAll()); });
    QObject::connect(upstream, &QTcpSocket::disconnected, client,
                     [client] { client->disconnectFromHost(); });
    QObject::connect(client, &QTcpSocket::disconnected, client,
                     [client] { client->deleteLater(); });
  }
}

}  // namespace vexa::test
