#include "loopback_http_server.hpp"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <stdexcept>

namespace vexa::testing {
namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The bytes are copied out of the BIO's own memory, so the result stays valid after BIO_free.
QByteArray bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return QByteArray(data, static_cast<qsizetype>(size));
}

// A self-signed certificate for 127.0.0.1, made at run time so no key lives in the repository.
QSslConfiguration self_signed_configuration() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("cannot make a test certificate");
  // X.509 counts versions from zero: 2 means version 3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equals subject and the key signs its own certificate, which makes it self-signed. The
  // signature covers the fields above, so they must all be set before X509_sign.
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());

  BIO* cert_bio = BIO_new(BIO_s_mem());
  BIO* key_bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(cert_bio, cert);
  PEM_write_bio_PrivateKey(key_bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(QSslCertificate(bio_text(cert_bio), QSsl::Pem));
  configuration.setPrivateKey(QSslKey(bio_text(key_bio), QSsl::Ec, QSsl::Pem));
  // On the server side this means clients are not asked for a certificate; it does not affect how
  // a client judges this one.
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  BIO_free(cert_bio);
  BIO_free(key_bio);
  X509_free(cert);
  EVP_PKEY_free(key);
  return configuration;
}

}  // namespace

ScriptedReply http_reply(int status, std::string_view body, std::string_view content_type) {
  std::string bytes = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n";
  bytes += "Content-Type: " + std::string(content_type) + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  bytes += "Connection: close\r\n\r\n";
  bytes += body;
  return {ScriptedReply::Kind::respond, bytes};
}

ScriptedReply no_answer() { return {ScriptedReply::Kind::hang, {}}; }
ScriptedReply drop_connection() { return {ScriptedReply::Kind::close, {}}; }

LoopbackHttpServer::LoopbackHttpServer(Script script, bool tls)
    : script_(std::move(script)), tls_(tls) {
  if (tls_) {
    // Kept as QSslServer until it is configured, because server_ is a plain QTcpServer pointer
    // without setSslConfiguration.
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(self_signed_configuration());
    server_ = std::move(server);
  } else {
    server_ = std::make_unique<QTcpServer>();
  }
  start();
}

LoopbackHttpServer::LoopbackHttpServer(Script script, const std::string& cert_path,
                                       const std::string& key_path)
    : script_(std::move(script)), tls_(true) {
  QFile cert(QString::fromStdString(cert_path)), key(QString::fromStdString(key_path));
  if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read the test certificate");
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(QSslCertificate(cert.readAll(), QSsl::Pem));
  configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  auto server = std::make_unique<QSslServer>();
  server->setSslConfiguration(configuration);
  server_ = std::move(server);
  start();
}

void LoopbackHttpServer::start() {
  // One run of the loop empties the queue until nextPendingConnection() gives null. Using server_
  // as the context object ends the connection together with the server.
  QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
    while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
  });
  // Port 0 lets the system pick a free port, which url() reads back, so servers can run side by
  // side.
  if (!server_->listen(QHostAddress::LocalHost, 0))
    throw std::runtime_error("cannot listen on loopback");
}

LoopbackHttpServer::~LoopbackHttpServer() {
  for (auto& [socket, buffer] : buffers_) {
    // Must come before abort(): that call emits disconnected, whose handler would erase from
    // buffers_ while this loop walks it.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
  }
}

std::string LoopbackHttpServer::url(std::string_view path_and_query) const {
  return std::string(tls_ ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(server_->serverPort()) + std::string(path_and_query);
}

void LoopbackHttpServer::accept(QTcpSocket* socket) {
  // Makes an empty entry, so the destructor also finds sockets that never sent a byte.
  buffers_[socket];
  QObject::connect(socket, &QTcpSocket::readyRead, server_.get(),
                   [this, socket] { on_data(socket); });
  QObject::connect(socket, &QTcpSocket::disconnected, server_.get(), [this, socket] {
    buffers_.erase(socket);
    socket->deleteLater();
  });
}

void LoopbackHttpServer::on_data(QTcpSocket* socket) {
  QByteArray& buffer = buffers_[socket];
  buffer += socket->readAll();
  const qsizetype head_end = buffer.indexOf("\r\n\r\n");
  // The head is still incomplete; what has arrived stays in the buffer for the next readyRead.
  if (head_end < 0) return;

  ReceivedRequest request;
  // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes below.
  const QList<QByteArray> lines = buffer.left(head_end).split('\n');
  const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
  request.method = start.value(0).toStdString();
  request.target = start.value(1).toStdString();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    // Skips lines with no colon or no name before it. A repeated header keeps its last value.
    if (colon <= 0) continue;
    request.headers[lower(lines[i].left(colon).trimmed().toStdString())] =
        lines[i].mid(colon + 1).trimmed().toStdString();
  }
  const auto length_header = request.headers.find("content-length");
  const qsizetype length =
      length_header == request.headers.end() ? 0 : std::stoll(length_header->second);
  // With head_end 50 and a length of 20, 74 bytes are needed; at 73 the method returns and parses
  // from the start again next time.
  if (buffer.size() < head_end + 4 + length) return;
  request.body = buffer.mid(head_end + 4, length).toStdString();
  buffer.clear();
  // Recorded before the script runs, so requests that are hung or dropped count too.
  requests_.push_back(request);

  const ScriptedReply reply = script_(request);
  switch (reply.kind) {
    case ScriptedReply::Kind::respond:
      socket->write(QByteArray::fromStdString(reply.bytes));
      // Unlike abort(), this closes only after the pending bytes are written.
      if (!reply.keep_open) socket->disconnectFromHost();
      break;
    case ScriptedReply::Kind::close:
      // abort() emits disconnected at once and so erases this socket's buffer entry; the buffer
      // reference must not be used from here on.
      socket->abort();
      break;
    case ScriptedReply::Kind::hang:
      break;
  }
}

}  // namespace vexa::testing
