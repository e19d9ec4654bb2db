// RTMPS: the RTMP byte stream in TLS. The certificate check is Qt's own (the system's CAs and
// the host name), or the extra CAs' (tls_trust.hpp); a peer that fails both never sees a byte
// of RTMP.

#include <QSslError>
#include <QSslSocket>

#include "platform/qt/rtmp/socket_transport.hpp"
#include "platform/qt/tls/tls_trust.hpp"

namespace vexa::platform::qt {

namespace {

class TlsTransport final : public SocketTransport {
 public:
  TlsTransport() : SocketTransport(new QSslSocket), tls_(static_cast<QSslSocket*>(socket_)) {
    QObject::connect(tls_, &QSslSocket::connected, tls_, [this] { tune_connected_socket(); });
    QObject::connect(tls_, &QSslSocket::encrypted, tls_, [this] {
      if (on_open) on_open();
    });
    pass_data_on();
    QObject::connect(tls_, &QSslSocket::encryptedBytesWritten, tls_, [this](qint64) {
      if (on_drained) on_drained();
    });
    QObject::connect(tls_, &QSslSocket::sslErrors, tls_, [this](const QList<QSslError>& errors) {
      // A private service's CA (install.json) may vouch where the system's store does not.
      if (trusted_by_extra_cas(tls_->peerCertificateChain(), host_)) {
        tls_->ignoreSslErrors(errors);
        return;
      }
      // Not ignored: the handshake fails after this signal and errorOccurred follows.
      certificate_refused_ = true;
      tls_errors_.clear();
      for (const auto& e : errors) {
        if (!tls_errors_.empty()) tls_errors_ += "; ";
        tls_errors_ += e.errorString().toStdString();
      }
    });
    QObject::connect(tls_, &QSslSocket::errorOccurred, tls_, [this](QAbstractSocket::SocketError) {
      close_for(tls_errors_.empty() ? tls_->errorString().toStdString() : tls_errors_);
    });
  }

  void open(const std::string& host, std::uint16_t port) override {
    host_ = QString::fromStdString(host);
    tls_->setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls_->connectToHostEncrypted(host_, port);
  }

  void write(std::span<const std::uint8_t> bytes) override {
    if (closed_ || bytes.empty() || !tls_->isEncrypted()) return;
    tls_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    count_written(bytes.size());
  }

  // Plain bytes not yet encrypted plus encrypted ones not yet in the kernel.
  std::size_t backlog() const override {
    return handed_off_
               ? 0
               : static_cast<std::size_t>(tls_->bytesToWrite() + tls_->encryptedBytesToWrite());
  }

  bool certificate_refused() const override { return certificate_refused_; }

  // undelivered(): the kernel counts unsent record bytes, a little more than the plain bytes
  // they carry, so a slight overestimate of the lag, never an under one.

 private:
  QSslSocket* tls_;
  QString host_;
  std::string tls_errors_;
  bool certificate_refused_ = false;
};

}  // namespace

std::unique_ptr<Transport> make_tls_transport() { return std::make_unique<TlsTransport>(); }

}  // namespace vexa::platform::qt
