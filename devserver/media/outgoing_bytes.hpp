#pragma once
// What one connection still has to send, in order: its own bytes (copied in) and bytes
// shared with other connections (held by reference). Handed to the socket as one gathered
// write; a partial write leaves the rest queued. Storage is kept for reuse once drained.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devserver/media/shared_bytes.hpp"

namespace devserver::media {

class OutgoingBytes {
 public:
  void append(std::span<const std::uint8_t> own);
  /// From byte `from` of the shared bytes on.
  void append(const SharedBytes& shared, std::size_t from = 0);

  std::size_t size() const noexcept { return bytes_; }
  /// Storage the queue holds, whether for bytes still to send or kept for reuse.
  std::size_t storage_bytes() const noexcept {
    return own_.capacity() + pieces_.capacity() * sizeof(Piece);
  }
  bool empty() const noexcept { return bytes_ == 0; }
  /// Fills up to `max` entries from the front; returns how many.
  std::size_t gather(iovec* out, std::size_t max) const;
  /// Drops `n` bytes from the front (what a write took).
  void consume(std::size_t n);
  void clear();

  enum class WriteResult { drained, blocked, failed };
  /// Hands the queue to a non-blocking descriptor in gathered writes until it is empty or the
  /// kernel takes no more; on a failed write the queue is cleared (the peer is gone).
  WriteResult write_to(int fd);

 private:
  struct Piece {
    SharedBytes shared;     // empty: the range is in own_
    std::size_t begin = 0;  // range not yet sent
    std::size_t end = 0;
  };
  std::span<const std::uint8_t> bytes_of(const Piece& p) const;
  void compact();

  std::vector<Piece> pieces_;
  std::size_t front_ = 0;  // first piece not yet sent
  std::vector<std::uint8_t> own_;
  std::size_t bytes_ = 0;
};

}  // namespace devserver::media
