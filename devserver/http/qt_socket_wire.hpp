#pragma once
// A wire on a Qt socket: what a TLS connection needs (QSslSocket does the encryption).

#include "devserver/http/wire.hpp"

class QTcpSocket;

namespace devserver::http {

class QtSocketWire final : public Wire {
 public:
  /// Takes ownership of `socket`.
  explicit QtSocketWire(QTcpSocket* socket);
  ~QtSocketWire() override;

  std::size_t read(std::string& into, std::size_t max_bytes) override;
  void send(std::string head, const SharedBody& body,
            const std::shared_ptr<const MemoryFile>& file) override;
  std::size_t unsent_bytes() const override;
  void close_when_sent() override;
  void abort() override;

 private:
  void ended();
  QTcpSocket* socket_;
  bool ended_ = false;
};

}  // namespace devserver::http
