/*
 * Takes connections on one port and sorts them by their first byte into RTMP and HTTP. A new
 * socket passes the total limit and the per-address handshake limit, waits in sniffing_ until a
 * byte arrives, then moves to tcp_clients_ or to the HTTP connections, which serve the monitor and
 * the RTMP tunnels. An RTMP client feeds what it reads to the media server and sends the server's
 * output from its own queue. When a socket ends, its entry is erased from the event loop, not
 * inside the socket's own signal.
 */
#include "devserver/media_listener.hpp"

#include <sys/socket.h>

#include <cerrno>

#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <fmt/format.h>

#include "devserver/monitor.hpp"
#include "devserver/rtmpt_service.hpp"
#include "devserver/send_queue.hpp"

namespace devserver {
namespace {

constexpr qint64 read_chunk_bytes = 256 * 1024;
constexpr int close_grace_ms = 5'000;

// Signals are cut first, so that abort() doesn't call handlers whose owner is going away. Deletion
// is deferred because this may run while one of the socket's signals is being handled.
void delete_socket(QTcpSocket* socket) {
  socket->disconnect();
  socket->abort();
  socket->deleteLater();
}

std::string local_text(const QTcpSocket& socket) {
  QString host = socket.localAddress().toString();
  if (socket.localAddress().protocol() == QAbstractSocket::IPv6Protocol) host = "[" + host + "]";
  return fmt::format("{}:{}", host.toStdString(), socket.localPort());
}

}  // namespace

/// A plain or encrypted RTMP connection on a socket.
class MediaListener::TcpClient final : public media::Transport {
 public:
  /// `slot` is held until the handshake is over; a handshake not over by `deadline` ends the
  /// connection.
  TcpClient(QTcpSocket* socket, media::MediaServer& server, std::function<void()> on_done,
            std::unique_ptr<HandshakeSlots::Slot> slot, QDeadlineTimer deadline)
      : socket_(socket),
        server_(server),
        on_done_(std::move(on_done)),
        handshake_slot_(std::move(slot)) {
    socket_->setParent(nullptr);
    // Caps what Qt buffers at 256 KiB * 4 = 1 MiB; beyond that, data stays in the kernel and TCP
    // slows the sender.
    socket_->setReadBufferSize(read_chunk_bytes * 4);
    // Media goes out message by message; Nagle would hold each message's tail.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    id_ = server_.add_client(*this, media::Carrier::tcp, local_text(*socket_));
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { read(); });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] { gone(); });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_, [this] {
      if (socket_->state() != QAbstractSocket::ConnectedState) gone();
    });
    // The deadline was set on accept, so the wait for the first byte counts: with 10 s allowed and
    // 4 s spent sniffing, 6 s are left. A slot already given up means the handshake is over.
    QTimer::singleShot(std::max<qint64>(deadline.remainingTime(), 0), socket_, [this] {
      if (!handshake_slot_) return;
      socket_->abort();
      gone();
    });
  }
  ~TcpClient() {
    if (!gone_) server_.transport_closed(id_);
    delete_socket(socket_);
  }

  // The bytes that decided the sniffing have already arrived and need not raise another readyRead.
  void start() { read(); }

  void write(std::vector<std::uint8_t>& bytes) override {
    if (!closing_) queue_.append(bytes);
    bytes.clear();
  }
  void write_shared(const media::SharedBytes& bytes) override {
    if (!closing_) queue_.append(bytes);
  }
  void send() override { send_queued(); }
  std::size_t queued_bytes() const override { return queue_.size(); }
  // From here on reading stops and new output is dropped. Setting gone_ keeps gone() and the
  // destructor from reporting the id to the server again.
  void close() override {
    if (closing_) return;
    closing_ = true;
    gone_ = true;  // the server has already let go of this client
    // What is queued still goes out; the socket is shut once it has.
    send_queued();
    // A peer that reads nothing would keep the socket open forever.
    QTimer::singleShot(close_grace_ms, socket_, [s = socket_] { s->abort(); });
  }

 private:
  void read() {
    // closing_ is checked each round in case receive() leads to close().
    while (!closing_ && socket_->bytesAvailable() > 0) {
      const QByteArray bytes = socket_->read(read_chunk_bytes);
      if (bytes.isEmpty()) break;
      server_.receive(id_, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size())));
    }
    // Giving up the slot ends this connection's claim on its address's handshake limit and also
    // disarms the deadline timer.
    if (handshake_slot_ && server_.handshake_done(id_)) handshake_slot_.reset();
  }
  /// Writes straight to the socket, gathered: no copy into the socket's own buffer and no
  /// round through the event loop per write. What the kernel does not take waits for the
  /// socket to become writable.
  void send_queued() {
    const int fd = static_cast<int>(socket_->socketDescriptor());
    while (!queue_.empty() && fd >= 0) {
      iovec pieces[64];
      msghdr message{};
      message.msg_iov = pieces;
      message.msg_iovlen = queue_.gather(pieces, std::size(pieces));
      // The kernel may take only part: of 100,000 queued bytes it may accept 60,000, and the loop
      // then offers the rest until it gets EAGAIN. MSG_NOSIGNAL turns a broken pipe into an error
      // instead of a SIGPIPE, which by default ends the process.
      const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (sent < 0) {
        // The peer is gone; reading reports it, this makes sure (from the event loop).
        queue_.clear();
        QMetaObject::invokeMethod(
            socket_, [s = socket_] { s->abort(); }, Qt::QueuedConnection);
        break;
      }
      queue_.consume(static_cast<std::size_t>(sent));
    }
    if (fd >= 0 && !queue_.empty() && !writable_) {
      writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
      QObject::connect(writable_.get(), &QSocketNotifier::activated, socket_,
                       [this] { send_queued(); });
    }
    // Enabled only while something waits; a writable socket would otherwise keep waking the event
    // loop.
    if (writable_) writable_->setEnabled(!queue_.empty());
    // Reached from close() itself or from a later writable event, whichever finds the queue empty;
    // disconnecting_ keeps it to one request.
    if (queue_.empty() && closing_ && !disconnecting_) {
      disconnecting_ = true;
      QMetaObject::invokeMethod(
          socket_, [s = socket_] { s->disconnectFromHost(); }, Qt::QueuedConnection);
    }
  }

  // Disconnect, error and timeout can all lead here for the same connection, so the server is told
  // once and on_done_ is moved out before its single call.
  void gone() {
    handshake_slot_.reset();
    if (!gone_) {
      gone_ = true;
      closing_ = true;
      server_.transport_closed(id_);
    }
    if (on_done_) {
      auto done = std::move(on_done_);
      on_done_ = nullptr;
      done();
    }
  }

  QTcpSocket* socket_;
  media::MediaServer& server_;
  std::function<void()> on_done_;
  std::unique_ptr<HandshakeSlots::Slot> handshake_slot_;
  media::ClientId id_ = 0;
  media::SendQueue queue_;
  std::unique_ptr<QSocketNotifier> writable_;
  bool closing_ = false;
  bool disconnecting_ = false;
  bool gone_ = false;
};

MediaListener::MediaListener(media::MediaServer& server, RtmptService& rtmpt, const Config& config)
    : media_(server),
      rtmpt_(rtmpt),
      config_(config),
      handshake_slots_(static_cast<std::size_t>(config.limits.rtmp_max_handshakes_per_address)),
      http_connections_(&server_) {
  http_options_.limits.max_header_bytes = config.limits.http_max_header_bytes;
  http_options_.limits.max_body_bytes = config.limits.rtmpt_max_body_bytes;
  http_options_.idle_timeout_ms = config.limits.http_idle_timeout_ms;
  // One signal can stand for several waiting connections, hence the loop.
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) accept(socket);
  });
}

MediaListener::~MediaListener() { close(); }

bool MediaListener::listen(const QHostAddress& address, quint16 port, std::string& error) {
  if (server_.listen(address, port)) return true;
  error = server_.errorString().toStdString();
  return false;
}

void MediaListener::close() {
  // Listening stops first, so nothing new is accepted while the containers are emptied.
  server_.close();
  sniffing_.clear();
  tcp_clients_.clear();
  http_connections_.clear();
}

std::size_t MediaListener::connection_count() const {
  return tcp_clients_.size() + sniffing_.size() + http_connections_.size();
}

void MediaListener::accept(QTcpSocket* socket) {
  // Tunnels count towards the same limit: at 100, 70 connections and 30 tunnels refuse the next
  // socket.
  if (static_cast<int>(connection_count() + rtmpt_.tunnel_count()) >=
      config_.limits.rtmp_max_connections) {
    delete_socket(socket);
    return;
  }
  // One address with many half-open handshakes must not take every place.
  auto slot = handshake_slots_.take(socket->peerAddress().toString().toStdString());
  if (!slot) {
    delete_socket(socket);
    return;
  }
  socket->setParent(nullptr);
  const int timeout_ms = config_.limits.rtmp_handshake_timeout_ms;
  sniffing_.emplace(
      socket, Sniffing{std::unique_ptr<QTcpSocket, void (*)(QTcpSocket*)>(socket, delete_socket),
                       std::move(slot), QDeadlineTimer(timeout_ms)});
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { sniff(socket); });
  QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
    // Posted, since erasing the entry disposes of the very socket whose signal is running.
    QMetaObject::invokeMethod(
        &server_, [this, socket] { sniffing_.erase(socket); }, Qt::QueuedConnection);
  });
  // Still fires after a hand-over, when the erase finds no entry and does nothing.
  QTimer::singleShot(timeout_ms, socket, [this, socket] {
    QMetaObject::invokeMethod(
        &server_, [this, socket] { sniffing_.erase(socket); }, Qt::QueuedConnection);
  });
}

void MediaListener::sniff(QTcpSocket* socket) {
  auto it = sniffing_.find(socket);
  if (it == sniffing_.end()) return;
  char first = 0;
  // Peeking leaves the byte for whichever protocol reads the socket next.
  if (socket->peek(&first, 1) != 1) return;
  // Hand the socket over: the sniffing handlers must not run again.
  it->second.socket.release();
  auto slot = std::move(it->second.slot);
  const QDeadlineTimer deadline = it->second.deadline;
  sniffing_.erase(it);
  socket->disconnect();
  const auto byte = static_cast<unsigned char>(first);
  // An HTTP request starts with a letter, such as 'G' (0x47), so it doesn't match these four
  // values.
  if (byte == 0x03 || byte == 0x06 || byte == 0x08 || byte == 0x09) {
    // The callback needs the client's address before the client exists. The holder is filled right
    // after construction, and the erase that reads it runs later, from the event loop.
    auto holder = std::make_shared<TcpClient*>(nullptr);
    auto client = std::make_unique<TcpClient>(
        socket, media_,
        [this, holder] {
          QMetaObject::invokeMethod(
              &server_, [this, holder] { tcp_clients_.erase(*holder); }, Qt::QueuedConnection);
        },
        std::move(slot), deadline);
    TcpClient* raw = client.get();
    *holder = raw;
    tcp_clients_.emplace(raw, std::move(client));
    raw->start();
    return;
  }
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // The handshake slot isn't passed on; it ends with this function, so an HTTP connection doesn't
  // keep one.
  http_connections_.add(
      socket,
      [this](const http::Request& r, const http::ConnectionInfo& info, http::Respond respond) {
        answer_http(r, info, std::move(respond));
      },
      http_options_);
}

void MediaListener::answer_http(const http::Request& request, const http::ConnectionInfo& info,
                                http::Respond respond) {
  if (request.path == monitor_path) {
    return respond(monitor_response(request, config_,
                                    [this](std::string_view app) { return media_.counts(app); }));
  }
  if (RtmptService::is_tunnel_path(request.path))
    return rtmpt_.handle(request, info, std::move(respond));
  respond(http::error_response(404));
}

}  // namespace devserver
