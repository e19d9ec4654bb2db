#pragma once
// A listener that speaks TLS once given a configuration and plain TCP otherwise: new
// connections reach nextPendingConnection() only after their handshake, so the code above
// reads plain bytes either way.

#include <QSslConfiguration>
#include <QSslServer>

namespace devserver {

class TlsCapableServer final : public QSslServer {
 public:
  void use_tls(const QSslConfiguration& config) {
    setSslConfiguration(config);
    tls_ = true;
  }
  bool tls() const { return tls_; }

 protected:
  void incomingConnection(qintptr descriptor) override {
    if (tls_) {
      QSslServer::incomingConnection(descriptor);
    } else {
      QTcpServer::incomingConnection(descriptor);  // NOLINT: skips QSslServer on purpose
    }
  }

 private:
  bool tls_ = false;
};

/// The server side of a TLS identity: the certificate and key files, no client certificates.
/// False with why when either cannot be read.
bool load_server_tls(const std::string& cert_path, const std::string& key_path,
                     QSslConfiguration& config, std::string& why);

}  // namespace devserver
