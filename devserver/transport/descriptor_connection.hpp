#pragma once
// A plain or RTMPE media connection on a descriptor of its own, taken from the socket that was
// sniffed. Readiness comes from the listener's socket loop; output goes straight to the
// descriptor, gathered, with no copy into a socket buffer of Qt.

#include <cstdint>
#include <vector>

#include <QByteArray>

#include "devserver/transport/media_connection.hpp"
#include "devserver/base/socket_loop.hpp"

namespace devserver {

class DescriptorConnection final : public MediaConnection, private SocketLoop::Watcher {
 public:
  /// `read_buffer` is shared by the connections of a listener: reads are handled at once.
  DescriptorConnection(int fd, std::string local, SocketLoop& loop,
                       std::vector<std::uint8_t>& read_buffer, media::MediaServer& server,
                       Done on_done, std::unique_ptr<HandshakeSlots::Slot> slot,
                       QDeadlineTimer deadline);
  ~DescriptorConnection();

  /// `first`: what the sniffing socket had already read.
  void start(const QByteArray& first);

 private:
  void ready(std::uint32_t events) override;
  void read();

  media::OutgoingBytes::WriteResult put(media::OutgoingBytes& queue) override;
  std::optional<std::size_t> put(std::span<const std::uint8_t> bytes) override;
  void wait_writable(bool wanted) override;
  void hang_up() override;
  void release() override;

  int fd_;
  SocketLoop& loop_;
  std::vector<std::uint8_t>& read_buffer_;
  std::uint32_t watching_ = 0;  // epoll events asked for; 0 = not in the loop
};

}  // namespace devserver
