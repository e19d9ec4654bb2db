#include "devserver/transport/media_listener.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <fmt/format.h>

#include "devserver/transport/monitor.hpp"
#include "devserver/transport/rtmpt_service.hpp"
#include "devserver/media/send_queue.hpp"

namespace devserver {
namespace {

constexpr qint64 read_chunk_bytes = 256 * 1024;
constexpr int close_grace_ms = 5'000;

// Keep-alive probes from 10 s of silence on, and the kernel's user timeout, end a connection
// whose peer answers nothing for `timeout_ms`: a peer lost to the network sends no close, and a
// server with nothing to send would otherwise keep it until the machine restarts.
void end_silent_peers(int fd, int timeout_ms) {
  const int on = 1, idle_s = 10, interval_s = 5;
  // The user timeout decides when probes have failed; the count only has to outlast it.
  const int count = std::max(1, timeout_ms / 1000 / interval_s + 1);
  const auto user_timeout = static_cast<unsigned>(timeout_ms);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout, sizeof user_timeout);
}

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

/// A plain or encrypted RTMP connection on its own descriptor, taken from the socket that was
/// sniffed. Readiness comes from the listener's socket loop; output is written straight to
/// the descriptor, gathered, with no copy into a socket buffer of Qt.
class MediaListener::TcpClient final : public media::Transport, private SocketLoop::Watcher {
 public:
  /// `slot` is held until the handshake is over; a handshake not over by `deadline` ends the
  /// connection.
  TcpClient(int fd, std::string local, SocketLoop& loop, std::vector<std::uint8_t>& read_buffer,
            media::MediaServer& server, std::function<void()> on_done,
            std::unique_ptr<HandshakeSlots::Slot> slot, QDeadlineTimer deadline,
            std::unique_ptr<HandshakeSlots::Slot> address_slot, int connect_timeout_ms)
      : fd_(fd),
        loop_(loop),
        read_buffer_(read_buffer),
        server_(server),
        on_done_(std::move(on_done)),
        handshake_slot_(std::move(slot)),
        address_slot_(std::move(address_slot)),
        connect_timeout_ms_(connect_timeout_ms) {
    // Media goes out message by message; Nagle would hold each message's tail.
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    id_ = server_.add_client(*this, media::Carrier::tcp, std::move(local));
    grace_.setSingleShot(true);
    QObject::connect(&grace_, &QTimer::timeout, &grace_, [this] { finish(); });
    handshake_deadline_.setSingleShot(true);
    // Precise: a coarse timer of seconds may fire up to 5% before the deadline.
    handshake_deadline_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&handshake_deadline_, &QTimer::timeout, &handshake_deadline_, [this] {
      if (handshake_slot_) lost();
    });
    handshake_deadline_.start(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
  }
  ~TcpClient() {
    if (!gone_) server_.transport_closed(id_);
    shut();
  }

  /// `first`: what the sniffing socket had already read.
  void start(const QByteArray& first) {
    if (!first.isEmpty()) {
      server_.receive(id_, std::span(reinterpret_cast<const std::uint8_t*>(first.constData()),
                                     static_cast<std::size_t>(first.size())));
      handshake_progress();
    }
    if (fd_ < 0 || !loop_.add(fd_, *this, EPOLLIN)) return finish();
    watching_ = EPOLLIN;
    // The handshake's answer may not have gone out in full before the descriptor was watched.
    if (closing_ || !queue_.empty()) send_queued();
  }

  void write(std::vector<std::uint8_t>& bytes) override {
    if (!closing_) queue_.append(bytes);
    bytes.clear();
  }
  void write_shared(const media::SharedBytes& bytes) override {
    if (!closing_) queue_.append(bytes);
  }
  void send() override { send_queued(); }
  void send_shared(const media::SharedBytes& bytes) override {
    if (closing_) return;
    // Nothing waiting (the usual case): straight from the shared buffer, queued only when
    // the kernel does not take it all.
    if (!queue_.empty() || fd_ < 0 || watching_ == 0) {
      queue_.append(bytes);
      return send_queued();
    }
    ssize_t sent;
    do {
      sent = ::send(fd_, bytes.bytes().data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      QMetaObject::invokeMethod(
          &grace_, [this] { lost(); }, Qt::QueuedConnection);
      return;
    }
    queue_.append(bytes, sent < 0 ? 0 : static_cast<std::size_t>(sent));
    if (!queue_.empty()) send_queued();
  }
  std::size_t queued_bytes() const override { return queue_.size(); }
  void close() override {
    if (closing_) return;
    closing_ = true;
    gone_ = true;  // the server has already let go of this client
    // What is queued still goes out; a peer that reads nothing is cut off after a while.
    grace_.start(close_grace_ms);
    send_queued();
  }

 private:
  void ready(std::uint32_t events) override {
    if (fd_ < 0) return;
    if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) read();
    if (fd_ >= 0 && (events & EPOLLOUT)) send_queued();
  }

  void read() {
    // Bounded per round, so one busy publisher cannot starve the others.
    for (int round = 0; round < 4 && fd_ >= 0; ++round) {
      const ssize_t n = ::recv(fd_, read_buffer_.data(), read_buffer_.size(), 0);
      if (n > 0) {
        // After close() the server has let go: what the peer still sends is dropped.
        if (!closing_) {
          server_.receive(id_, std::span(read_buffer_.data(), static_cast<std::size_t>(n)));
          handshake_progress();
        }
        if (static_cast<std::size_t>(n) < read_buffer_.size()) return;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      return lost();
    }
  }

  /// The handshake slot is held until the connect is accepted; the connect has its own
  /// deadline from the end of the handshake.
  void handshake_progress() {
    if (!handshake_slot_ || gone_) return;
    if (!handshake_over_ && server_.handshake_done(id_)) {
      handshake_over_ = true;
      handshake_deadline_.start(connect_timeout_ms_);
    }
    if (handshake_over_ && server_.connect_done(id_)) {
      handshake_slot_.reset();
      handshake_deadline_.stop();
    }
  }

  /// Writes what is queued as far as the kernel takes it; the rest waits for EPOLLOUT.
  void send_queued() {
    if (fd_ >= 0 && queue_.write_to(fd_) == media::SendQueue::WriteResult::failed) {
      // The peer is gone: told to the server from the event loop, never from inside it.
      QMetaObject::invokeMethod(
          &grace_, [this] { lost(); }, Qt::QueuedConnection);
      return;
    }
    if (fd_ < 0 || watching_ == 0) return;
    if (queue_.empty() && closing_) return finish();
    const std::uint32_t wanted = queue_.empty() ? EPOLLIN : EPOLLIN | EPOLLOUT;
    if (wanted != watching_ && loop_.modify(fd_, *this, wanted)) watching_ = wanted;
  }

  /// The peer closed or the connection broke.
  void lost() {
    if (!gone_) {
      gone_ = true;
      closing_ = true;
      server_.transport_closed(id_);
    }
    finish();
  }

  /// Closes the descriptor and has the listener drop this client.
  void finish() {
    shut();
    if (on_done_) {
      auto done = std::move(on_done_);
      on_done_ = nullptr;
      done();
    }
  }

  void shut() {
    grace_.stop();
    handshake_deadline_.stop();
    handshake_slot_.reset();
    address_slot_.reset();
    queue_.clear();
    if (fd_ < 0) return;
    if (watching_ != 0) loop_.remove(fd_);
    watching_ = 0;
    ::close(fd_);
    fd_ = -1;
  }

  int fd_;
  SocketLoop& loop_;
  std::vector<std::uint8_t>& read_buffer_;
  media::MediaServer& server_;
  std::function<void()> on_done_;
  media::ClientId id_ = 0;
  std::unique_ptr<HandshakeSlots::Slot> handshake_slot_;
  std::unique_ptr<HandshakeSlots::Slot> address_slot_;  // for the connection's whole life
  int connect_timeout_ms_;
  media::SendQueue queue_;
  QTimer grace_;
  QTimer handshake_deadline_;   // then the connect's deadline
  std::uint32_t watching_ = 0;  // epoll events asked for; 0 = not in the loop
  bool closing_ = false;
  bool gone_ = false;
  bool handshake_over_ = false;
};

/// An RTMP connection inside TLS (an RTMPS port): it stays on its Qt socket, which does the TLS.
class MediaListener::TlsClient final : public media::Transport {
 public:
  /// `slot` is held until the handshake is over; a handshake not over by `deadline` ends the
  /// connection.
  TlsClient(QTcpSocket* socket, media::MediaServer& server, std::function<void()> on_done,
            std::unique_ptr<HandshakeSlots::Slot> slot, QDeadlineTimer deadline,
            media::Carrier carrier, std::unique_ptr<HandshakeSlots::Slot> address_slot,
            int connect_timeout_ms)
      : socket_(socket),
        tls_(qobject_cast<QSslSocket*>(socket)),
        server_(server),
        on_done_(std::move(on_done)),
        handshake_slot_(std::move(slot)),
        address_slot_(std::move(address_slot)),
        connect_timeout_ms_(connect_timeout_ms) {
    socket_->setParent(nullptr);
    socket_->setReadBufferSize(read_chunk_bytes * 4);
    // Media goes out message by message; Nagle would hold each message's tail.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    id_ = server_.add_client(*this, carrier, local_text(*socket_));
    QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { read(); });
    QObject::connect(socket_, &QTcpSocket::disconnected, socket_, [this] { gone(); });
    QObject::connect(socket_, &QTcpSocket::errorOccurred, socket_, [this] {
      if (socket_->state() != QAbstractSocket::ConnectedState) gone();
    });
    // A timer of this object's own: the socket outlives it until its deferred delete.
    handshake_deadline_.setSingleShot(true);
    handshake_deadline_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&handshake_deadline_, &QTimer::timeout, socket_, [this] {
      if (!handshake_slot_) return;
      socket_->abort();
      gone();
    });
    handshake_deadline_.start(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
  }
  ~TlsClient() {
    if (!gone_) server_.transport_closed(id_);
    delete_socket(socket_);
  }

  void start() { read(); }

  void write(std::vector<std::uint8_t>& bytes) override {
    if (!closing_) queue_.append(bytes);
    bytes.clear();
  }
  void write_shared(const media::SharedBytes& bytes) override {
    if (!closing_) queue_.append(bytes);
  }
  void send() override { send_queued(); }
  std::size_t queued_bytes() const override {
    return queue_.size() +
           (tls_ ? static_cast<std::size_t>(tls_->bytesToWrite() + tls_->encryptedBytesToWrite())
                 : 0);
  }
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
    while (!closing_ && socket_->bytesAvailable() > 0) {
      const QByteArray bytes = socket_->read(read_chunk_bytes);
      if (bytes.isEmpty()) break;
      server_.receive(id_, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size())));
    }
    if (!handshake_slot_) return;
    if (!handshake_over_ && server_.handshake_done(id_)) {
      handshake_over_ = true;
      handshake_deadline_.start(connect_timeout_ms_);
    }
    if (handshake_over_ && server_.connect_done(id_)) {
      handshake_slot_.reset();
      handshake_deadline_.stop();
    }
  }
  /// Writes straight to the socket, gathered: no copy into the socket's own buffer and no
  /// round through the event loop per write. What the kernel does not take waits for the
  /// socket to become writable.
  void send_queued() {
    if (tls_) {
      send_encrypted();
      return;
    }
    const int fd = static_cast<int>(socket_->socketDescriptor());
    if (fd >= 0 && queue_.write_to(fd) == media::SendQueue::WriteResult::failed) {
      // The peer is gone; reading reports it, this makes sure (from the event loop).
      QMetaObject::invokeMethod(
          socket_, [s = socket_] { s->abort(); }, Qt::QueuedConnection);
    }
    if (fd >= 0 && !queue_.empty() && !writable_) {
      writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
      QObject::connect(writable_.get(), &QSocketNotifier::activated, socket_,
                       [this] { send_queued(); });
    }
    if (writable_) writable_->setEnabled(!queue_.empty());
    if (queue_.empty() && closing_ && !disconnecting_) {
      disconnecting_ = true;
      QMetaObject::invokeMethod(
          socket_, [s = socket_] { s->disconnectFromHost(); }, Qt::QueuedConnection);
    }
  }

  /// On an RTMPS port the bytes go through TLS: never past it to the descriptor.
  void send_encrypted() {
    while (!queue_.empty()) {
      iovec pieces[64];
      const std::size_t n = queue_.gather(pieces, std::size(pieces));
      std::size_t taken = 0;
      for (std::size_t i = 0; i < n; ++i) {
        tls_->write(static_cast<const char*>(pieces[i].iov_base),
                    static_cast<qint64>(pieces[i].iov_len));
        taken += pieces[i].iov_len;
      }
      queue_.consume(taken);
    }
    if (closing_ && !disconnecting_) {
      disconnecting_ = true;
      QMetaObject::invokeMethod(
          socket_, [s = socket_] { s->disconnectFromHost(); }, Qt::QueuedConnection);
    }
  }

  void gone() {
    handshake_slot_.reset();
    address_slot_.reset();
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
  QSslSocket* tls_;  // the same socket on an RTMPS port, else null
  media::MediaServer& server_;
  std::function<void()> on_done_;
  std::unique_ptr<HandshakeSlots::Slot> handshake_slot_;
  std::unique_ptr<HandshakeSlots::Slot> address_slot_;  // for the connection's whole life
  int connect_timeout_ms_;
  QTimer handshake_deadline_;  // then the connect's deadline
  bool handshake_over_ = false;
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
      read_buffer_(read_chunk_bytes),
      handshake_slots_(static_cast<std::size_t>(config.limits.rtmp_max_handshakes_per_address)),
      address_slots_(static_cast<std::size_t>(config.limits.rtmp_max_connections_per_address)),
      http_connections_(&server_) {
  http_options_.limits.max_header_bytes = config.limits.http_max_header_bytes;
  http_options_.limits.max_body_bytes = config.limits.rtmpt_max_body_bytes;
  http_options_.idle_timeout_ms = config.limits.http_idle_timeout_ms;
  http_options_.header_timeout_ms = config.limits.http_header_timeout_ms;
  http_options_.body_timeout_ms = config.limits.http_body_timeout_ms;
  // After the handshake on a TLS port (newConnection comes before it, with nothing pending).
  QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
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
  server_.close();
  sniffing_.clear();
  tcp_clients_.clear();
  tls_clients_.clear();
  http_connections_.clear();
}

std::size_t MediaListener::connection_count() const {
  return tcp_clients_.size() + tls_clients_.size() + sniffing_.size() + http_connections_.size();
}

void MediaListener::accept(QTcpSocket* socket) {
  if (static_cast<int>(connection_count() + rtmpt_.tunnel_count()) >=
      config_.limits.rtmp_max_connections) {
    delete_socket(socket);
    return;
  }
  // One address with many half-open handshakes, or many connections, must not take every
  // place.
  const std::string peer = socket->peerAddress().toString().toStdString();
  auto address_slot = address_slots_.take(peer);
  auto slot = address_slot ? handshake_slots_.take(peer) : nullptr;
  if (!slot) {
    delete_socket(socket);
    return;
  }
  socket->setParent(nullptr);
  end_silent_peers(static_cast<int>(socket->socketDescriptor()),
                   config_.limits.rtmp_silent_peer_timeout_ms);
  const int timeout_ms = config_.limits.rtmp_handshake_timeout_ms;
  sniffing_.emplace(
      socket, Sniffing{std::unique_ptr<QTcpSocket, void (*)(QTcpSocket*)>(socket, delete_socket),
                       std::move(slot), QDeadlineTimer(timeout_ms), std::move(address_slot)});
  QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { sniff(socket); });
  QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
    QMetaObject::invokeMethod(
        &server_, [this, socket] { sniffing_.erase(socket); }, Qt::QueuedConnection);
  });
  QTimer::singleShot(timeout_ms, Qt::PreciseTimer, socket, [this, socket] {
    QMetaObject::invokeMethod(
        &server_, [this, socket] { sniffing_.erase(socket); }, Qt::QueuedConnection);
  });
}

void MediaListener::sniff(QTcpSocket* socket) {
  auto it = sniffing_.find(socket);
  if (it == sniffing_.end()) return;
  char first = 0;
  if (socket->peek(&first, 1) != 1) return;
  // Hand the socket over: the sniffing handlers must not run again.
  it->second.socket.release();
  auto slot = std::move(it->second.slot);
  auto address_slot = std::move(it->second.address_slot);
  const QDeadlineTimer deadline = it->second.deadline;
  const int connect_timeout_ms = config_.limits.rtmp_connect_timeout_ms;
  sniffing_.erase(it);
  socket->disconnect();
  const auto byte = static_cast<unsigned char>(first);
  if ((byte == 0x03 || byte == 0x06 || byte == 0x08 || byte == 0x09) && server_.tls()) {
    auto holder = std::make_shared<TlsClient*>(nullptr);
    auto client = std::make_unique<TlsClient>(
        socket, media_,
        [this, holder] {
          QMetaObject::invokeMethod(
              &server_, [this, holder] { tls_clients_.erase(*holder); }, Qt::QueuedConnection);
        },
        std::move(slot), deadline, media::Carrier::tls, std::move(address_slot),
        connect_timeout_ms);
    TlsClient* raw = client.get();
    *holder = raw;
    tls_clients_.emplace(raw, std::move(client));
    raw->start();
    return;
  }
  if (byte == 0x03 || byte == 0x06 || byte == 0x08 || byte == 0x09) {
    // The connection leaves Qt's socket for a descriptor of its own in the socket loop;
    // closing the socket's descriptor leaves the connection open on the duplicate.
    const QByteArray buffered = socket->readAll();
    const std::string local = local_text(*socket);
    const int fd = ::fcntl(static_cast<int>(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    delete_socket(socket);
    if (fd < 0) return;
    auto holder = std::make_shared<TcpClient*>(nullptr);
    auto client = std::make_unique<TcpClient>(
        fd, local, loop_, read_buffer_, media_,
        [this, holder] {
          QMetaObject::invokeMethod(
              &server_, [this, holder] { tcp_clients_.erase(*holder); }, Qt::QueuedConnection);
        },
        std::move(slot), deadline, std::move(address_slot), connect_timeout_ms);
    TcpClient* raw = client.get();
    *holder = raw;
    tcp_clients_.emplace(raw, std::move(client));
    raw->start(buffered);
    return;
  }
  // The web side of a media port: one address gets its share of places, as on the web port.
  if (static_cast<int>(http_connections_.count_from(socket->peerAddress())) >=
      config_.limits.http_max_connections_per_address) {
    delete_socket(socket);
    return;
  }
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
