#pragma once
// The byte pipe under one RTMP session: plain TCP, TLS (RTMPS), or RTMPT (RTMP in HTTP POSTs).
// Events arrive from Qt's event loop; none fires inside open(), write() or close().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace vexa::platform::qt {

class Transport {
 public:
  virtual ~Transport() = default;
  virtual void open(const std::string& host, std::uint16_t port) = 0;
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  // Bytes accepted by write() and not yet handed to the operating system (or, tunnelled,
  // not yet answered by the server). Publishers write only while this is small, so that the
  // backlog stays in their own queue, measured in seconds.
  virtual std::size_t backlog() const = 0;
  // Bytes given to write() so far, and of those the ones not yet on the wire: still here, in
  // the socket, or in the kernel unsent. A publisher's lag is measured so.
  std::uint64_t written_bytes() const { return written_; }
  virtual std::size_t undelivered() const = 0;
  // TLS: the peer's certificate failed the check (the reason on_closed gave).
  virtual bool certificate_refused() const { return false; }
  // Sends what is pending, then closes. No on_closed follows.
  virtual void close() = 0;

  std::function<void()> on_open;
  std::function<void(std::span<const std::uint8_t> bytes)> on_data;
  std::function<void()> on_drained;  // the backlog went down
  // The peer closed, or an error; reason is for diagnostics only.
  std::function<void(const std::string& reason)> on_closed;

 protected:
  void count_written(std::size_t n) { written_ += n; }

 private:
  std::uint64_t written_ = 0;
};

// Kernel send buffer asked for on every socket (Linux doubles it): small enough that little
// media is out of the discard rule's reach on a slow link (what it holds counts into the
// publisher's buffer length anyway), big enough for a few Mbit/s at typical round trips.
inline constexpr int socket_send_buffer_bytes = 64 * 1024;

std::unique_ptr<Transport> make_tcp_transport();
std::unique_ptr<Transport> make_tunnel_transport();
// TLS with the peer's certificate and host name checked against the system's CAs and the extra
// ones of trust_ca_file(); a failed check closes the transport like any connect error.
std::unique_ptr<Transport> make_tls_transport();

}  // namespace vexa::platform::qt
