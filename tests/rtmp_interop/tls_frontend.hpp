#pragma once
// A TLS front on 127.0.0.x for a plain server, in process: it completes the handshake with its
// certificate, pipes the plain bytes both ways and keeps what clients sent it in the clear. As
// a man in the middle with a certificate the client does not trust, what it keeps is what it
// could read.

#include <QSslConfiguration>
#include <QSslServer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vexa::test {

class TlsFrontend {
 public:
  TlsFrontend(const std::string& cert_path, const std::string& key_path,
              std::uint16_t upstream_port, const QHostAddress& address = QHostAddress::LocalHost);
  ~TlsFrontend();
  TlsFrontend(const TlsFrontend&) = delete;
  TlsFrontend& operator=(const TlsFrontend&) = delete;

  std::uint16_t port() const { return server_.serverPort(); }
  const std::string& plain_received() const { return received_; }
  int handshakes_done() const { return handshakes_; }

 private:
  struct Pipe;
  void accept();

  QSslServer server_;
  std::uint16_t upstream_port_;
  std::string received_;
  int handshakes_ = 0;
  std::vector<std::unique_ptr<Pipe>> pipes_;
};

}  // namespace vexa::test
