#pragma once
// A network that lets only HTTP through: a loopback listener that forwards a connection to the
// real port unless its first byte opens an RTMP or RTMPE handshake, which it drops.

#include <QObject>
#include <QTcpServer>

namespace vexa::test {

class HttpOnlyRelay : public QObject {
 public:
  bool listen(quint16 port, quint16 upstream_port);

 private:
  void accept();

  QTcpServer server_;
  quint16 upstream_port_ = 0;
};

}  // namespace vexa::test
