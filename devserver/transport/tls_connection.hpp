#pragma once
// A media connection inside TLS (an RTMPS port): it stays on its Qt socket, which does the TLS.

#include "devserver/transport/media_connection.hpp"

class QSslSocket;

namespace devserver {

class TlsConnection final : public MediaConnection {
 public:
  TlsConnection(QSslSocket* socket, std::string local, media::MediaServer& server, Done on_done,
                std::unique_ptr<HandshakeSlots::Slot> slot, QDeadlineTimer deadline);
  ~TlsConnection();

  void start() { read(); }

 private:
  void read();

  media::OutgoingBytes::WriteResult put(media::OutgoingBytes& queue) override;
  std::optional<std::size_t> put(std::span<const std::uint8_t> bytes) override;
  void wait_writable(bool) override {}  // TLS buffers what it is given
  void hang_up() override;
  void release() override;
  std::size_t carrier_queued_bytes() const override;

  QSslSocket* socket_;
  bool disconnecting_ = false;
};

}  // namespace devserver
