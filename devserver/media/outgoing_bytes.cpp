/*
 * Queues a connection's unsent bytes as an ordered list of ranges that point either into one
 * private buffer or into a buffer shared with other connections, so fan-out data is not copied per
 * player. The appends add ranges at the back, write_to() gathers from the front, and consume()
 * advances the front by what the kernel took. bytes_ stays equal to the sum of the unsent ranges,
 * and reaching zero resets the whole queue.
 */
#include "devserver/media/outgoing_bytes.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace devserver::media {
namespace {
constexpr std::size_t keep_bytes = 2048;
constexpr std::size_t keep_pieces = 64;
}  // namespace

void OutgoingBytes::append(std::span<const std::uint8_t> own) {
  if (own.empty()) return;
  const std::size_t at = own_.size();
  own_.insert(own_.end(), own.begin(), own.end());
  bytes_ += own.size();
  // Own bytes after own bytes: one piece.
  if (pieces_.size() > front_ && pieces_.back().shared.empty() && pieces_.back().end == at) {
    pieces_.back().end = own_.size();
    return;
  }
  pieces_.push_back(Piece{{}, at, own_.size()});
}

void OutgoingBytes::append(const SharedBytes& shared, std::size_t from) {
  // Also turns away an empty buffer, which must not become a piece: an empty `shared` marks a
  // range of own_. From byte 20 of 100, 80 bytes are queued.
  if (from >= shared.size()) return;
  bytes_ += shared.size() - from;
  pieces_.push_back(Piece{shared, from, shared.size()});
}

std::span<const std::uint8_t> OutgoingBytes::bytes_of(const Piece& p) const {
  const std::span<const std::uint8_t> all = p.shared.empty() ? own_ : p.shared.bytes();
  return all.subspan(p.begin, p.end - p.begin);
}

// The entries point into own_ and the shared buffers without copying, so they hold only until the
// next append, consume or clear.
std::size_t OutgoingBytes::gather(iovec* out, std::size_t max) const {
  std::size_t n = 0;
  for (std::size_t i = front_; i < pieces_.size() && n < max; ++i, ++n) {
    const auto b = bytes_of(pieces_[i]);
    out[n].iov_base = const_cast<std::uint8_t*>(b.data());
    out[n].iov_len = b.size();
  }
  return n;
}

void OutgoingBytes::consume(std::size_t n) {
  n = std::min(n, bytes_);
  bytes_ -= n;
  while (n > 0 && front_ < pieces_.size()) {
    Piece& p = pieces_[front_];
    const std::size_t take = std::min(n, p.end - p.begin);
    p.begin += take;
    n -= take;
    if (p.begin < p.end) break;
    p.shared = SharedBytes();  // sent: let the buffer go back to its pool
    ++front_;
  }
  if (bytes_ == 0) {
    clear();
  } else if (front_ >= 64 && front_ * 2 >= pieces_.size()) {
    // Waiting until at least half the list is sent keeps the cost of moving the rest low: 64 sent
    // of 128 compacts, 64 of 200 does not yet.
    compact();
  }
}

void OutgoingBytes::clear() {
  pieces_.clear();
  own_.clear();
  // Kept for reuse when small: a large one (a handshake, a burst) is not held per player.
  // (Assigning {} would keep the storage: it assigns an empty list.)
  if (own_.capacity() > keep_bytes) own_ = decltype(own_)();
  if (pieces_.capacity() > keep_pieces) pieces_ = decltype(pieces_)();
  front_ = 0;
  bytes_ = 0;
}

void OutgoingBytes::compact() {
  // A queue that never drains (a slow reader) must not keep what it has sent.
  pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(front_));
  front_ = 0;
  // Own ranges lie in own_ in queue order, so what precedes the first remaining one is sent. With
  // no own range left, this start value empties own_.
  std::size_t first_own = own_.size();
  for (const Piece& p : pieces_) {
    if (p.shared.empty()) first_own = std::min(first_own, p.begin);
  }
  own_.erase(own_.begin(), own_.begin() + static_cast<std::ptrdiff_t>(first_own));
  for (Piece& p : pieces_) {
    if (!p.shared.empty()) continue;
    p.begin -= first_own;
    p.end -= first_own;
  }
}

OutgoingBytes::WriteResult OutgoingBytes::write_to(int fd) {
  while (!empty()) {
    iovec pieces[64];
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = gather(pieces, std::size(pieces));
    // The flags keep a closed peer from raising SIGPIPE and the call from blocking, whatever mode
    // the descriptor is in.
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return WriteResult::blocked;
    if (sent < 0) {
      clear();
      return WriteResult::failed;
    }
    consume(static_cast<std::size_t>(sent));
  }
  return WriteResult::drained;
}

}  // namespace devserver::media
