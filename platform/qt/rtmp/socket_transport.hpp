#pragma once
// What the plain, the TLS and the tunnelled transport share: one QTcpSocket (a QSslSocket for
// TLS), read in chunks, tuned on connect, and left to finish by itself when the transport closes.

#include <QTcpSocket>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/qt/rtmp/transport.hpp"

namespace vexa::platform::qt {

class SocketTransport : public Transport {
 public:
  // As the plain and the TLS transport count: what is here, in the socket, or in the kernel not
  // yet sent. Bytes in flight are not counted: on a real line they are a round trip of media,
  // and counting them would keep the buffer length from ever coming down to 0.
  std::size_t undelivered() const override {
    return handed_off_ ? 0 : backlog() + kernel_unsent_bytes();
  }
  // Writes what is pending first; a peer that reads nothing more gets cut off.
  void close() override {
    if (!handed_off_) hand_off(linger_ms);
  }

 protected:
  static constexpr int linger_ms = 5000;

  // Takes ownership of socket.
  explicit SocketTransport(QTcpSocket* socket = new QTcpSocket);
  ~SocketTransport() override;

  // Small writes go out at once; the kernel keeps only a little (socket_send_buffer_bytes).
  void tune_connected_socket();
  // Bytes written to the kernel that it has not sent yet (0 where unknown).
  std::size_t kernel_unsent_bytes() const;
  // Hands each chunk that has arrived to take while the transport is open.
  void read_chunks(const std::function<void(std::span<const std::uint8_t>)>& take);
  // The plain and the TLS stream: each chunk that arrives goes to on_data, and the peer leaving
  // closes the transport.
  void pass_data_on();
  // Closes once, telling on_closed why; no signal of the socket reaches this object again.
  void close_for(const std::string& reason);
  // Closes for good: the socket sends what is pending and deletes itself once closed, or after
  // linger_ms when the peer reads nothing more. No signal of it reaches this object again.
  void hand_off(int linger_ms);

  QTcpSocket* socket_;
  bool closed_ = false;
  bool handed_off_ = false;

 private:
  std::uint8_t buffer_[64 * 1024];
};

}  // namespace vexa::platform::qt
