/*
 * Stateless helpers for a QTcpSocket: options for a connected one, a count of the bytes still in
 * the kernel, and a close after which the socket frees itself.
 */
#include "platform/qt/rtmp/socket_helpers.hpp"

#include <QCoreApplication>
#include <QTimer>

#include "platform/qt/rtmp/transport.hpp"

#ifdef __linux__
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace vexa::platform::qt {

void tune_connected_socket(QTcpSocket& socket) {
  socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, socket_send_buffer_bytes);
}

std::size_t kernel_unacked_bytes(const QTcpSocket& socket) {
#ifdef __linux__
  const auto fd = socket.socketDescriptor();
  int queued = 0;
  if (fd >= 0 && ::ioctl(static_cast<int>(fd), SIOCOUTQ, &queued) == 0 && queued > 0)
    return static_cast<std::size_t>(queued);
#else
  (void)socket;
#endif
  return 0;
}

void linger_and_close(QTcpSocket* socket, int linger_ms) {
  // Connected before disconnectFromHost(), which can emit disconnected at once when nothing is
  // pending.
  QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
  // Owned by the application from now on, so that an exit within the linger frees it.
  if (auto* app = QCoreApplication::instance()) socket->setParent(app);
  // The socket is the timer's context, so the timer lapses if the socket is deleted first. It also
  // frees a socket that was not connected and so emits nothing.
  QTimer::singleShot(linger_ms, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  socket->disconnectFromHost();
}

}  // namespace vexa::platform::qt
