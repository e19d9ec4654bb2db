/*
 * Runs one media connection over a QSslSocket. Decrypted bytes go from read() to received() in the
 * base class, and outgoing bytes reach the socket through the two put() overloads, which leave
 * nothing behind in the caller's queue, so any backlog shows only in carrier_queued_bytes().
 * start() has to follow construction, since bytes buffered before the signals were connected may
 * raise no further readyRead.
 */
#include "devserver/transport/tls_connection.hpp"

#include <sys/uio.h>

#include <iterator>

#include <QSslSocket>

namespace devserver {
namespace {
constexpr qint64 read_chunk_bytes = 256 * 1024;
}  // namespace

TlsConnection::TlsConnection(QSslSocket* socket, std::string local, media::MediaServer& server,
                             Done on_done, std::unique_ptr<HandshakeSlots::Slot> slot,
                             QDeadlineTimer deadline)
    : MediaConnection(server, std::move(on_done), std::move(slot), deadline), socket_(socket) {
  socket_->setParent(nullptr);
  // Caps undelivered input at 4 x 256 KiB = 1 MiB; beyond that Qt stops reading and TCP slows the
  // sender.
  socket_->setReadBufferSize(read_chunk_bytes * 4);
  // Media goes out message by message; Nagle would hold each message's tail.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  join(media::Carrier::tls, std::move(local));
  QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { read(); });
  QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] { lost(); });
  // An error that leaves the socket connected does not end the connection.
  QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_, [this] {
    if (socket_->state() != QAbstractSocket::ConnectedState) lost();
  });
}

TlsConnection::~TlsConnection() {
  leave();
  delete_socket(socket_);
}

void TlsConnection::read() {
  // closing() is asked again on each pass, because handling the last chunk may have ended the
  // connection.
  while (!closing() && socket_->bytesAvailable() > 0) {
    const QByteArray bytes = socket_->read(read_chunk_bytes);
    if (bytes.isEmpty()) break;
    received(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                       static_cast<std::size_t>(bytes.size())));
  }
}

/// Through TLS, never past it to the descriptor: the socket takes everything.
media::OutgoingBytes::WriteResult TlsConnection::put(media::OutgoingBytes& queue) {
  // Each round takes at most 64 pieces and consumes them whole, since the socket buffers whatever
  // it is given.
  while (!queue.empty()) {
    iovec pieces[64];
    const std::size_t n = queue.gather(pieces, std::size(pieces));
    std::size_t taken = 0;
    for (std::size_t i = 0; i < n; ++i) {
      socket_->write(static_cast<const char*>(pieces[i].iov_base),
                     static_cast<qint64>(pieces[i].iov_len));
      taken += pieces[i].iov_len;
    }
    queue.consume(taken);
  }
  return media::OutgoingBytes::WriteResult::drained;
}

std::optional<std::size_t> TlsConnection::put(std::span<const std::uint8_t> bytes) {
  socket_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  return bytes.size();
}

// Queued calls keep the disconnect out of the caller's stack; the flag lets only the first request
// through.
void TlsConnection::hang_up() {
  if (disconnecting_) return;
  disconnecting_ = true;
  // The socket closes once TLS has sent what it holds.
  QMetaObject::invokeMethod(
      socket_, [s = socket_] { s->disconnectFromHost(); }, Qt::QueuedConnection);
}

void TlsConnection::release() {
  // Inside one of the socket's signals, perhaps: no more of them.
  socket_->disconnect();
  socket_->abort();
}

// Adds plain bytes not yet encrypted to encrypted bytes not yet sent: 1000 and 500 give 1500.
std::size_t TlsConnection::carrier_queued_bytes() const {
  return static_cast<std::size_t>(socket_->bytesToWrite() + socket_->encryptedBytesToWrite());
}

}  // namespace devserver
