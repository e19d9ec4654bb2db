/*
 * Passes one link per connection: the sender writes a line, the receiver answers with a line of
 * its own and disconnects. hand_over() blocks in the later start, while listen() only sets up
 * signal handlers, so links arrive once the event loop of the running client turns.
 */
#include "platform/qt/desktop/launch_link_channel.hpp"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <QTimer>

namespace vexa::platform::qt {

namespace {

constexpr int answer_wait_ms = 2000;
const QByteArray taken_answer = "ok\n";
const QByteArray refused_answer = "refused\n";

}  // namespace

QString LaunchLinkChannel::default_name() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
    return QDir(QString::fromLocal8Bit(runtime)).filePath("vexa-encoder.links");
  }
  // Without a usable runtime folder the user id keeps users apart: id 1000 gives
  // vexa-encoder-links-1000.
  return QStringLiteral("vexa-encoder-links-%1").arg(::getuid());
}

LaunchLinkChannel::HandOver LaunchLinkChannel::hand_over(const QString& name,
                                                         const std::string& link, int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(timeout_ms)) return HandOver::no_client;
  QByteArray message = QByteArray::fromStdString(link);
  message.replace('\n', ' ');  // one line: a link holds no line break
  message.append('\n');
  socket.write(message);
  if (!socket.waitForBytesWritten(timeout_ms)) return HandOver::no_client;
  // The answer may come in pieces, so reading goes on up to its newline. A wait that fails before
  // then leaves a partial answer such as "o", which counts as no_client.
  QByteArray answer;
  while (!answer.contains('\n') && socket.waitForReadyRead(timeout_ms)) answer += socket.readAll();
  if (answer.startsWith(taken_answer)) return HandOver::taken;
  if (answer.startsWith(refused_answer)) return HandOver::refused;
  return HandOver::no_client;
}

bool LaunchLinkChannel::listen(std::function<void(const std::string&)> on_link) {
  on_link_ = std::move(on_link);
  // Listening would replace a running client's socket: ask first whether one answers there.
  {
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(200)) {
      error_ = QStringLiteral("another client listens on %1").arg(name_);
      return false;
    }
  }
  // Must follow the failed probe, since it deletes the socket file whoever made it.
  QLocalServer::removeServer(name_);  // a socket left by a client that crashed
  server_ = std::make_unique<QLocalServer>();
  // Takes effect only when set before listen().
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    error_ = server_->errorString();
    server_.reset();
    return false;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      auto* buffer = new QByteArray;
      auto* deadline = new QTimer(socket);
      deadline->setSingleShot(true);
      // Tied to the socket's destruction, so the buffer is freed whichever way the connection
      // ends.
      QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
      // Ends a connection whose sender never completes its line; as a child of the socket, the
      // timer goes with it.
      QObject::connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
      });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // Reads at most 8194 bytes in total, which bounds the memory one sender can take. A link of
      // 8192 bytes has its newline at index 8192 and is taken; 8193 bytes without a newline are
      // refused without waiting for more.
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
        *buffer += socket->read(static_cast<qint64>(max_link_bytes + 2 - buffer->size()));
        const auto end = buffer->indexOf('\n');
        if (end < 0 && static_cast<std::size_t>(buffer->size()) <= max_link_bytes)
          return;  // more to come
        socket->readAll();
        if (end < 0 || static_cast<std::size_t>(end) > max_link_bytes) {
          socket->write(refused_answer);
        } else {
          socket->write(taken_answer);
          const std::string link = buffer->left(end).toStdString();
          if (on_link_) on_link_(link);
        }
        socket->flush();
        socket->disconnectFromServer();
      });
      deadline->start(answer_wait_ms);
    }
  });
  return true;
}

}  // namespace vexa::platform::qt
