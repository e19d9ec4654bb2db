#pragma once
// One media connection of a listener, whatever carries its bytes: the queue of what it still
// has to send, its handshake's place and deadline, and the one way it writes and closes. A
// carrier (its own descriptor, or a TLS socket) only hands bytes on and hangs up.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QDeadlineTimer>
#include <QTimer>

#include "devserver/media/media_server.hpp"
#include "devserver/media/outgoing_bytes.hpp"
#include "devserver/transport/handshake_slots.hpp"
#include "devserver/transport/write_hold.hpp"

class QTcpSocket;

namespace devserver {

/// Ends a Qt socket that may be inside one of its own signals: no more signals, deleted later.
void delete_socket(QTcpSocket* socket);

class MediaConnection : public media::Transport, private WriteHold::Held {
 public:
  /// Called once, from the event loop's side, when the connection is over: the owner drops it.
  using Done = std::function<void(MediaConnection*)>;
  virtual ~MediaConnection();
  MediaConnection(const MediaConnection&) = delete;
  MediaConnection& operator=(const MediaConnection&) = delete;

  void write(std::vector<std::uint8_t>& bytes) final;
  void write_shared(const media::SharedBytes& bytes) final;
  void send() final { flush(); }
  void send_shared(const media::SharedBytes& bytes) final;
  /// Held in the connection's write hold, if it has one; else sent at once.
  void send_soon() final;
  std::size_t queued_bytes() const final { return queue_.size() + carrier_queued_bytes(); }
  void close() final;

  /// Before the first bytes: the connection's place among its address's connections, held
  /// for its life, and the time it has from the end of its handshake to its connect (the
  /// handshake's place is held until then).
  void keep_places(std::unique_ptr<HandshakeSlots::Slot> address_slot, int connect_timeout_ms) {
    address_slot_ = std::move(address_slot);
    connect_timeout_ms_ = connect_timeout_ms;
  }
  /// Bytes that may wait are held there (it must outlive the connection's end).
  void hold_writes_in(WriteHold& hold) { hold_ = &hold; }

 protected:
  /// `slot` is held until the handshake is over; a handshake not over by `deadline` ends the
  /// connection.
  MediaConnection(media::MediaServer& server, Done on_done,
                  std::unique_ptr<HandshakeSlots::Slot> slot, QDeadlineTimer deadline);

  /// From the derived constructor, once the carrier can take bytes.
  void join(media::Carrier carrier, std::string local, bool same_host = false);
  /// From the derived destructor, before the carrier goes.
  void leave();
  /// Bytes from the peer. After close() the server has let go: they are dropped.
  void received(std::span<const std::uint8_t> bytes);
  /// Hands the queue to the carrier; what it does not take waits for it to become writable.
  void flush();
  /// The peer closed or the connection broke.
  void lost();
  /// The same, told from the event loop: never from inside the server's round.
  void lost_later();
  bool closing() const noexcept { return closing_; }

  /// Hands on what it takes of `queue` (and consumes it).
  virtual media::OutgoingBytes::WriteResult put(media::OutgoingBytes& queue) = 0;
  /// Hands on what it takes of `bytes` at once; nullopt when the peer is gone.
  virtual std::optional<std::size_t> put(std::span<const std::uint8_t> bytes) = 0;
  /// Whether to be told when more can be written (flush() again then).
  virtual void wait_writable(bool wanted) = 0;
  /// Closing, and all is handed on: end the connection once the carrier has sent it.
  virtual void hang_up() = 0;
  /// Lets go of the carrier for good.
  virtual void release() = 0;
  virtual std::size_t carrier_queued_bytes() const { return 0; }

  /// Stops the timers, releases the carrier and has the owner drop this connection.
  void finish();

 private:
  void handshake_progress();
  void release_held() override { flush(); }

  media::MediaServer& server_;
  Done on_done_;
  media::ClientId id_ = 0;
  std::unique_ptr<HandshakeSlots::Slot> handshake_slot_;
  std::unique_ptr<HandshakeSlots::Slot> address_slot_;
  int connect_timeout_ms_ = 10'000;
  media::OutgoingBytes queue_;
  WriteHold* hold_ = nullptr;
  QTimer grace_;
  QTimer handshake_deadline_;  // then the connect's deadline
  bool handshake_over_ = false;
  bool closing_ = false;
  bool gone_ = false;  // the server has let go of this connection
};

}  // namespace devserver
