/*
 * Ends TLS in front of a plain server and relays the decrypted bytes over a second socket, in the
 * event loop of the thread that owns it. The server hands accept() its connections after the
 * handshake; each becomes a Pipe whose signal handlers copy data both ways, and the client's side
 * is also appended to received_.
 */
#include "tests/rtmp_interop/tls_frontend.hpp"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>

namespace vexa::test {

struct TlsFrontend::Pipe {
  std::unique_ptr<QSslSocket> client;
  std::unique_ptr<QTcpSocket> upstream;
};

TlsFrontend::TlsFrontend(const std::string& cert_path, const std::string& key_path,
                         std::uint16_t upstream_port, const QHostAddress& address)
    : upstream_port_(upstream_port) {
  QFile cert(QString::fromStdString(cert_path)), key(QString::fromStdString(key_path));
  cert.open(QIODevice::ReadOnly);
  key.open(QIODevice::ReadOnly);
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificateChain(QSslCertificate::fromData(cert.readAll()));
  // The key file has to hold an elliptic curve key; an RSA key would not load.
  config.setPrivateKey(QSslKey(&key, QSsl::Ec));
  config.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(config);
  QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_,
                   [this] { accept(); });
  // Port 0 lets the system choose; port() then reports the choice, or 0 when listening failed.
  server_.listen(address, 0);
}

TlsFrontend::~TlsFrontend() {
  server_.close();
  for (auto& p : pipes_) {
    // Drops the handlers first, so that closing one socket during destruction cannot call into the
    // other or into received_.
    p->client->disconnect();
    p->upstream->disconnect();
  }
}

void TlsFrontend::accept() {
  while (auto* socket = server_.nextPendingConnection()) {
    ++handshakes_;
    auto pipe = std::make_unique<Pipe>();
    pipe->client.reset(static_cast<QSslSocket*>(socket));
    // Takes the socket away from the server, leaving the unique_ptr as its sole owner.
    pipe->client->setParent(nullptr);
    pipe->upstream = std::make_unique<QTcpSocket>();
    QSslSocket* c = pipe->client.get();
    QTcpSocket* u = pipe->upstream.get();
    QObject::connect(c, &QSslSocket::readyRead, c, [this, c, u] {
      const QByteArray bytes = c->readAll();
      received_.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      u->write(bytes);
    });
    QObject::connect(u, &QTcpSocket::readyRead, u, [c, u] { c->write(u->readAll()); });
    QObject::connect(c, &QSslSocket::disconnected, u, [u] { u->disconnectFromHost(); });
    QObject::connect(u, &QTcpSocket::disconnected, c, [c] { c->disconnectFromHost(); });
    u->connectToHost(QHostAddress::LocalHost, upstream_port_);  // writes wait for the connect
    pipes_.push_back(std::move(pipe));
  }
}

}  // namespace vexa::test
