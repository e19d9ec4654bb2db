#include "devserver/transport/media_listener.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <fmt/format.h>

#include "devserver/http/qt_socket_wire.hpp"
#include "devserver/transport/descriptor_connection.hpp"
#include "devserver/transport/monitor.hpp"
#include "devserver/transport/rtmpt_service.hpp"
#include "devserver/transport/tls_connection.hpp"

namespace devserver {
namespace {

constexpr qint64 read_chunk_bytes = 256 * 1024;
// The longest a player's sound waits for the next picture: under a frame at 25 fps, well under
// what a player buffers.
constexpr auto sound_hold = std::chrono::milliseconds(40);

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

std::string local_text(const QTcpSocket& socket) {
  QString host = socket.localAddress().toString();
  if (socket.localAddress().protocol() == QAbstractSocket::IPv6Protocol) host = "[" + host + "]";
  return fmt::format("{}:{}", host.toStdString(), socket.localPort());
}

}  // namespace

MediaListener::MediaListener(media::MediaServer& server, RtmptService& rtmpt, const Config& config)
    : media_(server),
      rtmpt_(rtmpt),
      config_(config),
      read_buffer_(read_chunk_bytes),
      write_hold_(sound_hold,
                  [this](WriteHold::Clock::time_point at) {
                    if (at == WriteHold::Clock::time_point::max()) return hold_timer_.stop();
                    const auto wait =
                        std::chrono::ceil<std::chrono::milliseconds>(at - WriteHold::Clock::now());
                    hold_timer_.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
                  }),
      handshake_slots_(static_cast<std::size_t>(config.limits.rtmp_max_handshakes_per_address)),
      address_slots_(static_cast<std::size_t>(config.limits.rtmp_max_connections_per_address)),
      http_connections_(&server_) {
  http_options_.limits.max_header_bytes = config.limits.http_max_header_bytes;
  http_options_.limits.max_body_bytes = config.limits.rtmpt_max_body_bytes;
  http_options_.idle_timeout_ms = config.limits.http_idle_timeout_ms;
  http_options_.header_timeout_ms = config.limits.http_header_timeout_ms;
  http_options_.body_timeout_ms = config.limits.http_body_timeout_ms;
  hold_timer_.setSingleShot(true);
  hold_timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&hold_timer_, &QTimer::timeout, &hold_timer_,
                   [this] { write_hold_.release_due(WriteHold::Clock::now()); });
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
  connections_.clear();
  http_connections_.clear();
}

std::size_t MediaListener::connection_count() const {
  return connections_.size() + sniffing_.size() + http_connections_.size();
}

void MediaListener::accept(QTcpSocket* socket) {
  if (static_cast<int>(connection_count() + rtmpt_.tunnel_count()) >=
      config_.limits.rtmp_max_connections) {
    delete_socket(socket);
    return;
  }
  // One address with many half-open handshakes must not take every place. Its media
  // connections are counted once they show they are RTMP (sniff): an HTTP socket on this port
  // (a tunnel, the monitor) counts among its web connections and tunnels instead.
  const std::string peer = socket->peerAddress().toString().toStdString();
  auto slot = handshake_slots_.take(peer);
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
                       std::move(slot), QDeadlineTimer(timeout_ms)});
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
  const QDeadlineTimer deadline = it->second.deadline;
  sniffing_.erase(it);
  socket->disconnect();
  const auto byte = static_cast<unsigned char>(first);
  if (byte == 0x03 || byte == 0x06 || byte == 0x08 || byte == 0x09) {
    auto address_slot = address_slots_.take(socket->peerAddress().toString().toStdString());
    if (!address_slot) {
      delete_socket(socket);
      return;
    }
    // Dropped from the event loop: never from inside the connection's own calls.
    auto done = [this](MediaConnection* connection) {
      QMetaObject::invokeMethod(
          &server_, [this, connection] { connections_.erase(connection); }, Qt::QueuedConnection);
    };
    if (server_.tls()) {
      auto connection =
          std::make_unique<TlsConnection>(qobject_cast<QSslSocket*>(socket), local_text(*socket),
                                          media_, std::move(done), std::move(slot), deadline);
      TlsConnection* raw = connection.get();
      raw->keep_places(std::move(address_slot), config_.limits.rtmp_connect_timeout_ms);
      raw->hold_writes_in(write_hold_);
      connections_.emplace(raw, std::move(connection));
      raw->start();
      return;
    }
    // The connection leaves Qt's socket for a descriptor of its own in the socket loop;
    // closing the socket's descriptor leaves the connection open on the duplicate.
    const QByteArray buffered = socket->readAll();
    const std::string local = local_text(*socket);
    const int fd = ::fcntl(static_cast<int>(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    delete_socket(socket);
    if (fd < 0) return;
    auto connection = std::make_unique<DescriptorConnection>(
        fd, local, loop_, read_buffer_, media_, std::move(done), std::move(slot), deadline);
    DescriptorConnection* raw = connection.get();
    raw->keep_places(std::move(address_slot), config_.limits.rtmp_connect_timeout_ms);
    raw->hold_writes_in(write_hold_);
    connections_.emplace(raw, std::move(connection));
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
  const http::ConnectionInfo info{socket->localAddress(), socket->localPort(),
                                  socket->peerAddress()};
  http_connections_.add(
      std::make_unique<http::QtSocketWire>(socket), info,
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
