/*
 * Carries a connection's bytes over a QTcpSocket and turns the socket's signals into the Wire
 * callbacks. Reads pull from Qt's buffer and writes join Qt's queue. A disconnect, an error that
 * leaves the socket unconnected and abort() all meet in ended(), which lets on_ended run once.
 */
#include "devserver/http/qt_socket_wire.hpp"

#include <QTcpSocket>

#include <algorithm>

namespace devserver::http {
namespace {
constexpr qint64 read_buffer_bytes = 64 * 1024;
}

QtSocketWire::QtSocketWire(QTcpSocket* socket) : socket_(socket) {
  // Without a parent, no other QObject deletes the socket, and the destructor alone releases it.
  socket_->setParent(nullptr);
  socket_->setReadBufferSize(read_buffer_bytes);
  QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] {
    if (on_readable) on_readable();
  });
  QObject::connect(socket_, &QTcpSocket::bytesWritten, socket_, [this] {
    if (on_sent) on_sent();
  });
  QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] { ended(); });
  QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_, [this] {
    if (socket_->state() != QAbstractSocket::ConnectedState) ended();
  });
}

QtSocketWire::~QtSocketWire() {
  // The signals are cut first: abort() can emit disconnected, which would call into a wire being
  // destroyed. deleteLater() also allows destruction from inside one of the socket's own signals.
  socket_->disconnect();
  socket_->abort();
  socket_->deleteLater();
}

void QtSocketWire::ended() {
  if (ended_) return;
  ended_ = true;
  if (on_ended) on_ended();
}

std::size_t QtSocketWire::read(std::string& into, std::size_t max_bytes) {
  // What is there, not a whole buffer: a request is small.
  const qint64 n = std::min(static_cast<qint64>(max_bytes), socket_->bytesAvailable());
  if (n <= 0) return 0;
  const std::size_t at = into.size();
  into.resize(at + static_cast<std::size_t>(n));
  const qint64 got = socket_->read(into.data() + at, n);
  // A failed read returns -1, so the string shrinks back to its old length.
  into.resize(at + static_cast<std::size_t>(std::max<qint64>(got, 0)));
  return into.size() - at;
}

void QtSocketWire::send(std::string head, const SharedBody& body,
                        const std::shared_ptr<const MemoryFile>& /*file*/) {
  if (!head.empty()) socket_->write(head.data(), static_cast<qint64>(head.size()));
  if (body && !body->empty()) {
    socket_->write(reinterpret_cast<const char*>(body->data()), static_cast<qint64>(body->size()));
  }
}

std::size_t QtSocketWire::unsent_bytes() const {
  return static_cast<std::size_t>(socket_->bytesToWrite());
}

void QtSocketWire::close_when_sent() { socket_->disconnectFromHost(); }

void QtSocketWire::abort() {
  socket_->abort();
  ended();
}

}  // namespace devserver::http
