#include "devserver/transport/media_connection.hpp"

#include <QTcpSocket>

#include <algorithm>

namespace devserver {
namespace {
constexpr int close_grace_ms = 5'000;
}  // namespace

void delete_socket(QTcpSocket* socket) {
  socket->disconnect();
  socket->abort();
  socket->deleteLater();
}

MediaConnection::MediaConnection(media::MediaServer& server, Done on_done,
                                 std::unique_ptr<HandshakeSlots::Slot> slot,
                                 QDeadlineTimer deadline)
    : server_(server), on_done_(std::move(on_done)), handshake_slot_(std::move(slot)) {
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

MediaConnection::~MediaConnection() {
  if (hold_) hold_->forget(*this);
}

void MediaConnection::join(media::Carrier carrier, std::string local, bool same_host) {
  id_ = server_.add_client(*this, carrier, std::move(local), same_host);
}

void MediaConnection::leave() {
  if (!gone_) {
    gone_ = true;
    server_.transport_closed(id_);
  }
}

void MediaConnection::write(std::vector<std::uint8_t>& bytes) {
  if (!closing_) queue_.append(bytes);
  bytes.clear();
}

void MediaConnection::write_shared(const media::SharedBytes& bytes) {
  if (!closing_) queue_.append(bytes);
}

void MediaConnection::send_shared(const media::SharedBytes& bytes) {
  if (closing_) return;
  // Nothing waiting (the usual case): straight from the shared buffer, queued only when the
  // carrier does not take it all.
  if (!queue_.empty()) {
    queue_.append(bytes);
    return flush();
  }
  const std::optional<std::size_t> taken = put(bytes.bytes());
  if (!taken) return lost_later();
  queue_.append(bytes, *taken);
  if (!queue_.empty()) flush();
}

void MediaConnection::send_soon() {
  if (closing_ || queue_.empty()) return;
  if (hold_ == nullptr) return flush();
  hold_->hold(*this, WriteHold::Clock::now());
}

void MediaConnection::close() {
  if (closing_) return;
  closing_ = true;
  gone_ = true;  // the server has already let go of this connection
  // What is queued still goes out; a peer that reads nothing is cut off after a while.
  grace_.start(close_grace_ms);
  flush();
}

void MediaConnection::received(std::span<const std::uint8_t> bytes) {
  if (closing_) return;
  server_.receive(id_, bytes);
  handshake_progress();
}

void MediaConnection::handshake_progress() {
  if (!handshake_slot_ || gone_) return;
  // The handshake alone earns no place: the connect must follow within its own deadline.
  if (!handshake_over_ && server_.handshake_done(id_)) {
    handshake_over_ = true;
    handshake_deadline_.start(connect_timeout_ms_);
  }
  if (handshake_over_ && server_.connect_done(id_)) {
    handshake_slot_.reset();
    handshake_deadline_.stop();
  }
}

void MediaConnection::flush() {
  // Whatever it held goes now (or waits for the socket, not for the hold).
  if (hold_) hold_->written(*this);
  if (put(queue_) == media::OutgoingBytes::WriteResult::failed) return lost_later();
  if (queue_.empty() && closing_) return hang_up();
  wait_writable(!queue_.empty());
}

void MediaConnection::lost() {
  if (!gone_) {
    closing_ = true;
    leave();
  }
  finish();
}

void MediaConnection::lost_later() {
  QMetaObject::invokeMethod(
      &grace_, [this] { lost(); }, Qt::QueuedConnection);
}

void MediaConnection::finish() {
  grace_.stop();
  handshake_deadline_.stop();
  handshake_slot_.reset();
  address_slot_.reset();
  if (hold_) hold_->forget(*this);
  queue_.clear();
  release();
  if (on_done_) {
    auto done = std::move(on_done_);
    on_done_ = nullptr;
    done(this);
  }
}

}  // namespace devserver
