#pragma once
// A wire on a descriptor of its own, watched by a socket loop: responses go out in one
// gathered write (head and shared body, no copy of the body) straight from the call, and only
// what the kernel did not take waits for the descriptor to be writable. What arrives is read
// into a small buffer; reading pauses while it is full.

#include <deque>

#include "devserver/base/socket_loop.hpp"
#include "devserver/http/wire.hpp"

namespace devserver::http {

class DescriptorWire final : public Wire, private SocketLoop::Watcher {
 public:
  /// Takes ownership of `fd` (a connected, non-blocking TCP socket).
  DescriptorWire(int fd, SocketLoop& loop);
  ~DescriptorWire() override;
  DescriptorWire(const DescriptorWire&) = delete;
  DescriptorWire& operator=(const DescriptorWire&) = delete;

  /// False when the descriptor could not join the loop (the wire has ended).
  bool valid() const noexcept { return fd_ >= 0; }

  std::size_t read(std::string& into, std::size_t max_bytes) override;
  void send(std::string_view head, const SharedBody& body) override;
  std::size_t unsent_bytes() const override { return unsent_; }
  void close_when_sent() override;
  void abort() override;

 private:
  struct Piece {
    std::string own;  // empty: the bytes are the shared body's
    SharedBody shared;
    std::size_t offset = 0;
    std::span<const std::uint8_t> rest() const;
  };
  void ready(std::uint32_t events) override;
  void receive();
  /// Writes from the queue until it is empty or the kernel takes no more.
  void flush();
  void queue(std::span<const std::uint8_t> bytes, const std::string_view* own,
             const SharedBody& shared);
  void watch();
  void end();

  int fd_;
  SocketLoop& loop_;
  std::string inbound_;
  std::deque<Piece> queue_;
  std::size_t unsent_ = 0;
  std::uint32_t watching_ = 0;
  bool peer_done_ = false;  // the peer closed its side
  bool closing_ = false;    // close once the queue is out
};

}  // namespace devserver::http
