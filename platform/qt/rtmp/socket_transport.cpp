/*
 * Carries received bytes from one QTcpSocket to on_data and settles who frees that socket at the
 * end. closed_ stops further reads and a second close report; handed_off_ tells the destructor
 * that the socket is no longer its to abort.
 */
#include "platform/qt/rtmp/socket_transport.hpp"

#include <QCoreApplication>
#include <QTimer>

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace vexa::platform::qt {

SocketTransport::SocketTransport(QTcpSocket* socket) : socket_(socket) {}

SocketTransport::~SocketTransport() {
  if (handed_off_) return;  // hand_off() left the socket to finish and delete itself
  socket_->disconnect();
  socket_->abort();
  socket_->deleteLater();  // we may be inside one of its signals
}

void SocketTransport::tune_connected_socket() {
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, socket_send_buffer_bytes);
}

std::size_t SocketTransport::kernel_unsent_bytes() const {
#ifdef __linux__
  // The descriptor is -1 without an open socket; that or a failed ioctl falls through to 0.
  const auto fd = socket_->socketDescriptor();
  int queued = 0;
  if (fd >= 0 && ::ioctl(static_cast<int>(fd), SIOCOUTQNSD, &queued) == 0 && queued > 0)
    return static_cast<std::size_t>(queued);
#endif
  return 0;
}

void SocketTransport::read_chunks(const std::function<void(std::span<const std::uint8_t>)>& take) {
  // closed_ is tested again for each chunk because take may close the transport.
  while (!closed_ && socket_->bytesAvailable() > 0) {
    const qint64 n = socket_->read(reinterpret_cast<char*>(buffer_), sizeof buffer_);
    if (n <= 0) break;
    // The span points into buffer_, which the next read overwrites, so take must copy what it
    // keeps.
    take(std::span<const std::uint8_t>(buffer_, static_cast<std::size_t>(n)));
  }
}

void SocketTransport::pass_data_on() {
  QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] {
    read_chunks([this](std::span<const std::uint8_t> bytes) {
      if (on_data) on_data(bytes);
    });
  });
  QObject::connect(socket_, &QTcpSocket::disconnected, socket_,
                   [this] { close_for("closed by peer"); });
}

void SocketTransport::close_for(const std::string& reason) {
  if (closed_) return;
  // Set before on_closed runs, so a nested call returns above.
  closed_ = true;
  socket_->disconnect();
  if (on_closed) on_closed(reason);
}

void SocketTransport::hand_off(int linger_ms) {
  closed_ = true;
  handed_off_ = true;
  QTcpSocket* socket = socket_;
  // Drops the old signal connections, not the link; it must precede the new ones below.
  socket->disconnect();
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
  // Owned by the application from now on, so that an exit within the linger frees it.
  if (auto* app = QCoreApplication::instance()) socket->setParent(app);
  // Captures the socket, not this, since the transport may be gone by then.
  QTimer::singleShot(linger_ms, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  // Comes last because disconnected may fire at once.
  socket->disconnectFromHost();
}

}  // namespace vexa::platform::qt
