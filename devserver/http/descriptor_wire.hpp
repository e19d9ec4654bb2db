#pragma once
// A wire on a descriptor of its own, watched by a socket loop: responses go out straight from
// the call, in one gathered write of head and shared body (no copy of the body), or the head
// and then the body's memory file by sendfile (no copy at all); only what the kernel did not
// take waits for the descriptor to be writable. What arrives is read into a small buffer;
// reading pauses while it is full.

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
  void send(std::string head, const SharedBody& body,
            const std::shared_ptr<const MemoryFile>& file) override;
  std::size_t unsent_bytes() const override { return unsent_; }
  void close_when_sent() override;
  void abort() override;

 private:
  struct Piece {
    std::string own;  // used when neither of the two below is set
    SharedBody shared;
    std::shared_ptr<const MemoryFile> file;
    std::size_t offset = 0;  // sent so far
    std::size_t size() const;
    std::span<const std::uint8_t> rest() const;  // not for a file
  };
  void ready(std::uint32_t events) override;
  void receive();
  /// Writes from the queue until it is empty or the kernel takes no more; whether any went.
  bool flush();
  void queue(Piece piece);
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
